// Program start-up: the application's identity and the building of the main window.
#include "Startup.h"

#include "UpgradeSoftdog.h"

#include <QApplication>
#include <QIcon>

void SetUpApplication() {
    // The application name, not the display name: Qt appends a display name to every window
    // caption, and the main window's caption must stay exactly as it is.
    QApplication::setApplicationName(QString::fromUtf8(AppInfo::Title));
    QApplication::setApplicationVersion(QString::fromUtf8(AppInfo::ProductVersion));
    qApp->setProperty("fileDescription", QString::fromUtf8(AppInfo::FileDescription));
    qApp->setProperty("fileVersion", QString::fromUtf8(AppInfo::FileVersion));
    qApp->setProperty("languageId", AppInfo::LanguageId);
    // Lets the desktop match the windows to the desktop entry (its name and icon).
    QGuiApplication::setDesktopFileName(QString::fromUtf8(AppInfo::DesktopName));
    // Message boxes and any other window carry the program's icon too.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/UPSoftdog.ico")));
}

std::unique_ptr<Tmain> CreateMainWindow() {
    return std::make_unique<Tmain>();
}
