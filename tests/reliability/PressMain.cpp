// One program instance for the tests: the main window over the deployment settings file it is
// given, one button pressed when the test says go, the memo printed. No display needed.
#include "BoundedWork.h"
#include "BoxAnswerer.h"
#include "OffscreenMain.h"
#include "Startup.h"
#include "Station.h"
#include "UpgradeSoftdog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>
#include <cstring>

// Usage: reliability_press SETTINGS_FILE view|upgrade. Prints "ready", waits for a line on
// standard input, presses, then prints each memo line and "boxes N".
int main(int argc, char* argv[]) {
    testsupport::UseOffscreenPlatform();
    QApplication app(argc, argv);
    if (argc != 3 || (std::strcmp(argv[2], "view") != 0 && std::strcmp(argv[2], "upgrade") != 0)) {
        std::fprintf(stderr, "usage: %s SETTINGS_FILE view|upgrade\n", argv[0]);
        return 2;
    }
    // Started as the program starts: the settings, the driver and the sleep inhibitor's module.
    TStation station;
    std::optional<TStartupProblem> problem = station.ReadSettings(QString::fromLocal8Bit(argv[1]));
    if (!problem) {
        problem = station.LoadDriver();
    }
    if (problem) {
        std::fprintf(stderr, "%s\n", problem->Message.toUtf8().constData());
        return 2;
    }
    const std::unique_ptr<Tmain> window = CreateMainWindow(station.Settings(), station.Driver());
    TBoxAnswerer answerer;

    std::printf("ready\n");
    std::fflush(stdout);
    char go[16];
    if (std::fgets(go, sizeof go, stdin) == nullptr) {
        return 2;
    }
    (std::strcmp(argv[2], "view") == 0 ? window->Btn_View : window->Btn_Upgrade)->click();
    std::printf("%s\nboxes %zu\n", window->Memo->toPlainText().toUtf8().constData(),
                answerer.Seen.size());
    // As the program ends: without waiting for work left running past its bound (a system bus
    // that never answered).
    return EndProgram(0);
}
