// Program entry: answers the command line, then starts the application, shows the main window
// and runs until it closes.
#include "BoundedWork.h"
#include "CommandLine.h"
#include "SecretProcess.h"
#include "Startup.h"
#include "UpgradeSoftdog.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Before anything reads a secret: no core dump or other process of the user gets them.
    if (!KeepSecretsInProcess()) {
        std::fputs("UPSoftdog: cannot make the process non-dumpable\n", stderr);
        return 1;
    }
    // --help, --version and a command line it does not understand end here, without a display.
    TProgramOptions options;
    if (const std::optional<int> exitCode = AnswerCommandLine(argc, argv, options)) {
        return *exitCode;
    }
    QApplication app(argc, argv);
    SetUpApplicationForFirstPaint();
    std::unique_ptr<Tmain> window = StartMainWindow(options);
    if (window == nullptr) {
        return 1;
    }
    // 1 when a check after the first paint stopped the program.
    const int code = QApplication::exec();
    // The window's history waits, within its bound, for a send it began.
    window.reset();
    return EndProgram(code);
}
