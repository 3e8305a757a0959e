// Program start-up: the application's identity and the building of the main window.
#include "Startup.h"

#include "AVelmCompanySoftDog.h"
#include "LockDriverLoader.h"
#include "ProgramIcon.h"
#include "SkinEngine.h"
#include "UpgradeSoftdog.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>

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
    QApplication::setWindowIcon(ProgramIcon());
    // The program speaks Chinese (PRC) whatever the desktop's language: the toolkit's own texts
    // (a message box's 确定 button) follow it where the translations are installed.
    static QTranslator toolkitTexts;
    if (LoadToolkitTranslation(toolkitTexts)) {
        QCoreApplication::installTranslator(&toolkitTexts);
    }
}

bool LoadStartupSettings(TDeploymentSettings& settings, LockDriverEntry& entry,
                         const TProgramOptions& options) {
    const bool skinned = !options.NoSkin;
    QString message;
    QString whole;
    if (LoadProgramSettings(options.SettingsFile, settings, message, &whole) !=
        TStartupProblem::None) {
        ShowStartupError(message, skinned, whole);
        return false;
    }
    if (options.NoSkin) {
        settings.SkinActive = false;
    }
    TSettingsError error;
    entry = ResolveLockDriver(settings, settings.SettingsFile, error);
    if (entry == nullptr) {
        ShowStartupError(error.Message(), skinned);
        return false;
    }
    return true;
}

void ShowStartupError(const QString& message, bool skinned, const QString& standardError) {
    const QString line = standardError.isEmpty() ? message : standardError;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    // No window exists yet: a skin engine of its own draws the box like every other dialog.
    TSkinEngine skin(nullptr);
    skin.SetActive(skinned);
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(CloseFailedCaption), message,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("StartupErrorBox"));
    box.exec();
}

std::unique_ptr<Tmain> StartMainWindow(const TProgramOptions& options) {
    TDeploymentSettings settings;
    LockDriverEntry entry = nullptr;
    if (!LoadStartupSettings(settings, entry, options)) {
        return nullptr;
    }
    std::unique_ptr<Tmain> window = CreateMainWindow(settings, entry);
    window->SetHistory(settings.History, QString::fromUtf8(AppInfo::ProductVersion));
    window->show();
    return window;
}

std::unique_ptr<Tmain> CreateMainWindow(const TDeploymentSettings& settings,
                                        LockDriverEntry entry) {
    return std::make_unique<Tmain>(settings, entry);
}
