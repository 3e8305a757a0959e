// Program start-up: the application's identity and the building of the main window.
#include "Startup.h"

#include "AVelmCompanySoftDog.h"
#include "CodePage936.h"
#include "EnterpriseCode.h"
#include "LockDriverLoader.h"
#include "SkinEngine.h"
#include "UpgradeSoftdog.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>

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
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/UPSoftdog.ico")));
    // The program speaks Chinese (PRC) whatever the desktop's language: the toolkit's own texts
    // (a message box's 确定 button) follow it where the translations are installed.
    static QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&toolkitTexts);
    }
}

QString MissingDecoding() {
    if (!DesWorks()) {
        return QStringLiteral("程序无法启动：DES 解密不可用，无法解码企业编码（OpenSSL 的 legacy "
                              "提供者无法加载，或其结果有误）。");
    }
    if (!CodePage936Available()) {
        return QStringLiteral("程序无法启动：缺少代码页 936（GBK）的文字转换器，无法显示锁中的"
                              "文字。");
    }
    return {};
}

bool LoadStartupSettings(TDeploymentSettings& settings, LockDriverEntry& entry) {
    // Checked first: without them the window would show undecoded bytes as if they were values.
    if (const QString missing = MissingDecoding(); !missing.isEmpty()) {
        ShowStartupError(missing);
        return false;
    }
    TSettingsError error;
    if (!LoadDeploymentSettings(settings, error)) {
        ShowStartupError(error.Message());
        return false;
    }
    entry = ResolveLockDriver(settings, settings.SettingsFile, error);
    if (entry == nullptr) {
        ShowStartupError(error.Message());
        return false;
    }
    return true;
}

void ShowStartupError(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    // No window exists yet: a skin engine of its own draws the box like every other dialog.
    TSkinEngine skin(nullptr);
    skin.SetActive(true);
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(CloseFailedCaption), message,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("StartupErrorBox"));
    box.exec();
}

std::unique_ptr<Tmain> StartMainWindow() {
    TDeploymentSettings settings;
    LockDriverEntry entry = nullptr;
    if (!LoadStartupSettings(settings, entry)) {
        return nullptr;
    }
    std::unique_ptr<Tmain> window = CreateMainWindow(settings, entry);
    window->show();
    return window;
}

std::unique_ptr<Tmain> CreateMainWindow(const TDeploymentSettings& settings,
                                        LockDriverEntry entry) {
    return std::make_unique<Tmain>(settings, entry);
}
