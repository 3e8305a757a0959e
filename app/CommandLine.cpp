// The program's command line, read before any window or display is needed.
#include "CommandLine.h"

#include "SettingsFiles.h"

#include "AppVersion.h"
#include "Startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>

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

QString TryHelp() {
    return QStringLiteral("请运行“%1 --help”查看可用的选项。").arg(QLatin1String(CommandName));
}

TCommandLineAnswer Failure(const QString& problem) {
    return {BadCommandLineExitCode,
            QStringLiteral("%1: %2\n%3\n").arg(QLatin1String(CommandName), problem, TryHelp()),
            true};
}

} // namespace

TCommandLineAnswer ReadProgramCommandLine(const QStringList& arguments, TProgramOptions& options) {
    QCommandLineParser parser;
    // Qt's options are written with one dash and a whole word ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "数字安全锁升级：查看安全锁的锁号、企业类别和企业编码，升级旧锁并写入在线"
        "升级服务的设置。\n部署设置依次在 $XDG_CONFIG_HOME 和 $XDG_CONFIG_DIRS 下的 "
        "SecurityLock/UPSoftdog.ini 中查找。Qt 的窗口选项（如 -platform）也可使用。"));
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
        QStringLiteral("显示此帮助并退出。"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("显示版本并退出。"));
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("只读取这一个部署设置文件，不在通常的位置查找。"), QStringLiteral("FILE"));
    const QCommandLineOption noSkin(QStringLiteral("no-skin"),
                                    QStringLiteral("使用桌面平台自身的外观，不用程序的皮肤。"));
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
        return Failure(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty()) {
        return Failure(
            QStringLiteral("多余的参数“%1”。").arg(parser.positionalArguments().first()));
    }
    if (parser.isSet(settings)) {
        const QString file = parser.value(settings);
        if (file.isEmpty()) {
            return Failure(QStringLiteral("--settings 需要一个设置文件的路径。"));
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
    QTranslator toolkitTexts;
    if (LoadToolkitTranslation(toolkitTexts)) {
        QCoreApplication::installTranslator(&toolkitTexts);
    }
    // The arguments as their bytes: a path that is not UTF-8 is used as given, not another one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << PathFromBytes(QByteArray(argv[i]));
    }
    const TCommandLineAnswer answer = ReadProgramCommandLine(arguments, options);
    if (!answer.ExitCode) {
        return std::nullopt;
    }
    const QByteArray text = answer.Output.toLocal8Bit();
    std::FILE* stream = answer.Error ? stderr : stdout;
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
    std::fflush(stream);
    return answer.ExitCode;
}
