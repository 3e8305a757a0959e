// The program's command line, read before any window or display is needed.
#include "CommandLine.h"

#include "SettingsFiles.h"

#include "AppVersion.h"
#include "ProgramOptions.h"
#include "Startup.h"
#include "ToolkitTexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// The name the program answers --help and --version under (its file name).
constexpr const char* CommandName = LOCKUTIL_APP_NAME;

// Qt's own command-line options for a window application: the application takes them out of
// the arguments itself, so the parser only has to know them (and which take a value).
constexpr const char* QtOptionsWithValue[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "display",
    "geometry",
    "style",
    "stylesheet",
    "session",
    "name",
    "title",
    "visual",
    "qmljsdebugger",
};
constexpr const char* QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb"};

// The texts of --help and of the command line's errors, in each language they are written in.
struct THelpTexts {
    const char* Description;
    const char* Help;
    const char* Version;
    const char* Settings;
    const char* NoSkin;
    const char* TryHelp;
    const char* StrayArgument;
    const char* SettingsWithoutFile;
};

constexpr THelpTexts ChineseTexts{
    "数字安全锁升级：查看安全锁的锁号、企业类别和企业编码，升级旧锁并写入在线升级服务的设置。\n"
    "部署设置依次在 $XDG_CONFIG_HOME 和 $XDG_CONFIG_DIRS 下的 SecurityLock/UPSoftdog.ini 中查找。"
    "Qt 的窗口选项（如 -platform）也可使用。",
    "显示此帮助并退出。",
    "显示版本并退出。",
    "只读取这一个部署设置文件，不在通常的位置查找。",
    "使用桌面平台自身的外观，不用程序的皮肤。",
    "请运行“%1 --help”查看可用的选项。",
    "多余的参数“%1”。",
    "--settings 需要一个设置文件的路径。",
};

constexpr THelpTexts EnglishTexts{
    "Security Lock Upgrade: view a security lock's number, enterprise category and enterprise "
    "code; upgrade an old lock and write the online-update service's settings into it.\n"
    "The deployment settings are looked for in SecurityLock/UPSoftdog.ini under $XDG_CONFIG_HOME, "
    "then under $XDG_CONFIG_DIRS. Qt's window options (such as -platform) work too.",
    "Show this help and exit.",
    "Show the version and exit.",
    "Read only this deployment settings file instead of looking in the usual places.",
    "Use the desktop platform's own look instead of the program's skin.",
    "Try '%1 --help' for the options.",
    "Unexpected argument '%1'.",
    "--settings needs the path of a settings file.",
};

const THelpTexts& TextsIn(TLanguage language) {
    return language == TLanguage::Chinese ? ChineseTexts : EnglishTexts;
}

TCommandLineAnswer Failure(const QString& problem, const THelpTexts& texts) {
    const QString tryHelp = QString::fromUtf8(texts.TryHelp).arg(QLatin1String(CommandName));
    return {BadCommandLineExitCode,
            QStringLiteral("%1: %2\n%3\n").arg(QLatin1String(CommandName), problem, tryHelp), true};
}

} // namespace

TCommandLineAnswer ReadProgramCommandLine(const QStringList& arguments, TProgramOptions& options,
                                          TLanguage language) {
    const THelpTexts& texts = TextsIn(language);
    QCommandLineParser parser;
    // Qt's options are written with one dash and a whole word ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(texts.Description));
    const QCommandLineOption help({QLatin1String(ProgramHelpOption.Short),
                                   QLatin1String(ProgramHelpOption.Name), QStringLiteral("?")},
                                  QString::fromUtf8(texts.Help));
    const QCommandLineOption version(
        {QLatin1String(ProgramVersionOption.Short), QLatin1String(ProgramVersionOption.Name)},
        QString::fromUtf8(texts.Version));
    const QCommandLineOption settings(QLatin1String(ProgramSettingsOption.Name),
                                      QString::fromUtf8(texts.Settings),
                                      QLatin1String(ProgramSettingsOption.ValueName));
    const QCommandLineOption noSkin(QLatin1String(ProgramNoSkinOption.Name),
                                    QString::fromUtf8(texts.NoSkin));
    parser.addOptions({help, version, settings, noSkin});
    for (const char* name : QtOptionsWithValue) {
        QCommandLineOption option(QLatin1String(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : QtFlags) {
        QCommandLineOption option{QString::fromLatin1(name)};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const bool parsed = parser.parse(arguments);
    // Help and version answer whatever else the line holds, as most programs do.
    if (parser.isSet(help)) {
        return {0, parser.helpText(), false};
    }
    if (parser.isSet(version)) {
        return {0,
                QStringLiteral("%1 %2\n").arg(QLatin1String(CommandName),
                                              QLatin1String(LOCKUTIL_PRODUCT_VERSION)),
                false};
    }
    if (!parsed) {
        return Failure(parser.errorText(), texts);
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Failure(
            QString::fromUtf8(texts.StrayArgument).arg(parser.positionalArguments().first()),
            texts);
    }
    if (parser.isSet(settings)) {
        const QString file = parser.value(settings);
        if (file.isEmpty()) {
            return Failure(QString::fromUtf8(texts.SettingsWithoutFile), texts);
        }
        options.SettingsFile = QFileInfo(file).absoluteFilePath();
    }
    options.NoSkin = parser.isSet(noSkin);
    return {};
}

std::optional<int> AnswerCommandLine(int& argc, char** argv, TProgramOptions& options) {
    // Started from the menu: nothing to read, and no second application object to pay for.
    if (argc <= 1) {
        return std::nullopt;
    }
    // A core application only: --help and --version must answer without a display.
    QCoreApplication::setApplicationName(QLatin1String(CommandName));
    QCoreApplication::setApplicationVersion(QLatin1String(LOCKUTIL_PRODUCT_VERSION));
    const QCoreApplication application(argc, argv);
    // The help is the only text in the user's language; the toolkit's own (its headings, its
    // errors) follow it.
    const TLanguage language = LanguageFromEnvironment();
    const TToolkitLanguage toolkitTexts(language);
    // The arguments as their bytes: a path that is not UTF-8 is used as given, not another one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << PathFromBytes(QByteArray(argv[i]));
    }
    const TCommandLineAnswer answer = ReadProgramCommandLine(arguments, options, language);
    if (!answer.ExitCode) {
        return std::nullopt;
    }
    const QByteArray text = answer.Output.toLocal8Bit();
    std::FILE* stream = answer.Error ? stderr : stdout;
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
    std::fflush(stream);
    return answer.ExitCode;
}
