// Program entry: starts the application, shows the main window and runs until it closes.
#include "Startup.h"
#include "UpgradeSoftdog.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetUpApplication();
    TDeploymentSettings settings;
    LockDriverEntry entry = nullptr;
    if (!LoadStartupSettings(settings, entry)) {
        return 1;
    }
    const std::unique_ptr<Tmain> window = CreateMainWindow(settings, entry);
    window->show();
    QApplication::exec();
    return 0;
}
