// Program start-up: the application's identity and the building of the main window.
#include "Startup.h"

#include "AVelmCompanySoftDog.h"
#include "CodePage936.h"
#include "EnterpriseCode.h"
#include "LockDriverLoader.h"
#include "ProgramIcon.h"
#include "SkinEngine.h"
#include "UpgradeSoftdog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>

bool LoadToolkitTranslation(QTranslator& translator) {
    return translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QString ExampleSettingsFile() {
    const QString file = QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' +
                                         QStringLiteral(LOCKUTIL_EXAMPLE_SETTINGS_FROM_PROGRAM));
    return QFileInfo(file).isFile() ? file : QString();
}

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

namespace {

// The start-up message for settings that cannot be used; when there are none at all, it also
// tells where the example is and where to put it.
QString SettingsErrorMessage(const TSettingsError& error) {
    QString message = error.Message();
    if (error.Kind != TSettingsProblem::NoFile || error.LookedAt.isEmpty()) {
        return message;
    }
    if (const QString example = ExampleSettingsFile(); !example.isEmpty()) {
        message += QStringLiteral("\n示例设置文件：%1。请复制到 %2，填入本单位的值后重新启动。")
                       .arg(EscapedText(example), EscapedText(error.LookedAt.first()));
    }
    return message;
}

} // namespace

bool LoadStartupSettings(TDeploymentSettings& settings, LockDriverEntry& entry,
                         const TProgramOptions& options) {
    const bool skinned = !options.NoSkin;
    // Checked first: without them the window would show undecoded bytes as if they were values.
    if (const QString missing = MissingDecoding(); !missing.isEmpty()) {
        ShowStartupError(missing, skinned);
        return false;
    }
    TSettingsError error;
    const bool loaded = options.SettingsFile.isEmpty()
                            ? LoadDeploymentSettings(settings, error)
                            : LoadDeploymentSettingsFile(options.SettingsFile, settings, error);
    if (!loaded) {
        ShowStartupError(SettingsErrorMessage(error), skinned);
        return false;
    }
    if (options.NoSkin) {
        settings.SkinActive = false;
    }
    entry = ResolveLockDriver(settings, settings.SettingsFile, error);
    if (entry == nullptr) {
        ShowStartupError(error.Message(), skinned);
        return false;
    }
    return true;
}

void ShowStartupError(const QString& message, bool skinned) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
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
    window->show();
    return window;
}

std::unique_ptr<Tmain> CreateMainWindow(const TDeploymentSettings& settings,
                                        LockDriverEntry entry) {
    return std::make_unique<Tmain>(settings, entry);
}
