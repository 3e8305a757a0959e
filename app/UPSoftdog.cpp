// Program entry: starts the application, shows the main window and runs until it closes.
#include "Startup.h"
#include "UpgradeSoftdog.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetUpApplication();
    const std::unique_ptr<Tmain> window = StartMainWindow();
    if (window == nullptr) {
        return 1;
    }
    QApplication::exec();
    return 0;
}
