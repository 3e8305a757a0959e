// upsoftdog's options and help, with the exit-code table from ExitCodes.h.
#include "CliOptions.h"

#include "CliOptionTable.h"
#include "ExitCodes.h"
#include "ToolkitTexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTranslator>

#include <map>

namespace {

constexpr const char* CommandName = "upsoftdog";

QString TryHelp() {
    return QStringLiteral("请运行“%1 --help”查看可用的选项。").arg(QLatin1String(CommandName));
}

TCliAnswer Failure(const QString& problem) {
    return {ExitCode::Usage,
            QStringLiteral("%1: %2\n%3\n").arg(QLatin1String(CommandName), problem, TryHelp()),
            true};
}

QString ExitCodeHelp() {
    QString text = QStringLiteral("\n退出码：\n");
    for (const TExitCodeRow& row : ExitCodeTable) {
        text += QStringLiteral("  %1  %2\n").arg(row.Code, 3).arg(QString::fromUtf8(row.Meaning));
    }
    return text;
}

// What an option with an optional value was written with: --wait, or --wait=SECONDS.
struct TOptionalValue {
    QString Value;        // the last value written
    bool Written = false; // whether one was, an empty one (--wait=) included
};
using TOptionalValues = std::map<QString, TOptionalValue>;

// The parser takes no optional value: --NAME=VALUE of such an option is split off first, and
// the option goes on as --NAME.
QStringList SplitOptionalValues(const QStringList& arguments, TOptionalValues& values) {
    QStringList args = arguments;
    for (const TCliOption& option : CliOptionTable()) {
        if (option.Value != TCliValue::Optional) {
            continue;
        }
        const QString name = QStringLiteral("--") + QLatin1String(option.Name);
        TOptionalValue& value = values[QLatin1String(option.Name)];
        for (QString& argument : args) {
            if (argument.startsWith(name + u'=')) {
                value.Value = argument.mid(name.size() + 1);
                argument = name;
            }
        }
        value.Written = !value.Value.isEmpty() || arguments.contains(name + u'=');
    }
    return args;
}

void AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QString::fromUtf8(CliDescription.Chinese));
    QStringList verbs;
    for (const TCliVerbName& verb : CliVerbNames()) {
        verbs << CliVerbWords(verb).join(u' ');
    }
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QString::fromUtf8(CliCommandHelp.Chinese), verbs.join(u'|'));
    for (const TCliOption& option : CliOptionTable()) {
        QStringList names;
        if (option.Short != nullptr) {
            names << QLatin1String(option.Short);
        }
        names << QLatin1String(option.Name);
        const bool takesValue = option.Value == TCliValue::Required;
        parser.addOption(
            QCommandLineOption(names, QString::fromUtf8(option.Help.Chinese),
                               takesValue ? QLatin1String(option.ValueName) : QString()));
    }
}

// central's own command and the login it names, when it names one; or the problem.
std::optional<QString> ReadCentralCommand(const QStringList& positional, TCliOptions& options) {
    const QString wanted = QStringLiteral(
        "应为 init、maintain、add-station、add-reader、list-stations 或 remove-station");
    if (positional.size() < 2) {
        return QStringLiteral("缺少 central 的命令：%1。").arg(wanted);
    }
    for (const TCliVerbName& verb : CliVerbNames()) {
        const QStringList words = CliVerbWords(verb);
        if (positional.mid(0, 2) != words) {
            continue;
        }
        const qsizetype used = TakesLoginName(verb.Command) ? 3 : 2;
        if (positional.size() < used) {
            return QStringLiteral("%1 需要一个登录名。").arg(words.join(u' '));
        }
        if (positional.size() > used) {
            return QStringLiteral("多余的参数“%1”。").arg(positional.at(used));
        }
        options.Command = verb.Command;
        options.LoginName = used == 3 ? positional.at(2) : QString();
        return std::nullopt;
    }
    return QStringLiteral("未知的 central 命令“%1”：%2。").arg(positional.at(1), wanted);
}

// The command of the words that are no option: one command, or one and a command of its own
// (history verify), and the file it names (history reconcile FILE); or the problem.
std::optional<QString> ReadCommand(const QStringList& positional, TCliOptions& options) {
    if (positional.isEmpty()) {
        return QStringLiteral("缺少命令：view 或 upgrade。");
    }
    if (positional.first() == QLatin1String("central")) {
        return ReadCentralCommand(positional, options);
    }
    const TCliVerbName* found = nullptr;
    for (const TCliVerbName& verb : CliVerbNames()) {
        const QStringList words = CliVerbWords(verb);
        if (positional.mid(0, words.size()) == words &&
            (found == nullptr || words.size() > CliVerbWords(*found).size())) {
            found = &verb;
        }
    }
    if (found == nullptr) {
        return QStringLiteral("未知的命令“%1”：应为 view、upgrade、history 或 central。")
            .arg(positional.first());
    }
    const qsizetype words = CliVerbWords(*found).size();
    const qsizetype used = words + (TakesOrdersFile(found->Command) ? 1 : 0);
    if (positional.size() < used) {
        return QStringLiteral("%1 需要一个订单文件。").arg(CliVerbWords(*found).join(u' '));
    }
    if (positional.size() > used) {
        return found->Command == TCliCommand::History
                   ? QStringLiteral(
                         "未知的 history 命令“%1”：应为 key、verify、reconcile 或 report。")
                         .arg(positional.at(1))
                   : QStringLiteral("多余的参数“%1”。").arg(positional.at(used));
    }
    options.Command = found->Command;
    options.OrdersFile = used > words ? positional.at(words) : QString();
    return std::nullopt;
}

// The first option, in the table's order, given to a command it does not belong to.
std::optional<QString> ReadVerbs(const QCommandLineParser& parser, TCliCommand command) {
    const TCliVerb verb = CliVerbName(command).Verb;
    for (const TCliOption& option : CliOptionTable()) {
        if ((option.Verbs & verb) == 0 && parser.isSet(QLatin1String(option.Name))) {
            return CliVerbProblem(option, command);
        }
    }
    return std::nullopt;
}

// Each option given, in the table's order, into the options; the first problem ends it.
std::optional<QString> ReadValues(const QCommandLineParser& parser,
                                  const TOptionalValues& optionalValues, TCliOptions& options) {
    const auto given = [&parser](const char* name) { return parser.isSet(QLatin1String(name)); };
    for (const TCliOption& option : CliOptionTable()) {
        if (option.Read == nullptr || !given(option.Name)) {
            continue;
        }
        TCliOptionReading reading{parser.value(QLatin1String(option.Name)), false, given, options};
        if (option.Value == TCliValue::Optional) {
            const TOptionalValue& written = optionalValues.at(QLatin1String(option.Name));
            reading.Value = written.Value;
            reading.ValueWritten = written.Written;
        }
        if (std::optional<QString> problem = option.Read(reading)) {
            return problem;
        }
    }
    return std::nullopt;
}

// The answer of a command line the parser could not read: its problem, in Chinese.
TCliAnswer ParserFailure(QCommandLineParser& parser, const QStringList& args) {
    // The toolkit's own texts are wanted only now: the parser says it again in Chinese.
    static QTranslator toolkitTexts;
    if (LoadToolkitTranslation(toolkitTexts)) {
        QCoreApplication::installTranslator(&toolkitTexts);
        parser.parse(args);
    }
    return Failure(parser.errorText());
}

// The command line into options; asksForJson tells whether --json was among the options read.
TCliAnswer ReadOptions(const QStringList& arguments, TCliOptions& options, bool& asksForJson) {
    TOptionalValues optionalValues;
    const QStringList args = SplitOptionalValues(arguments, optionalValues);
    QCommandLineParser parser;
    AddOptions(parser);
    const bool parsed = parser.parse(args);
    asksForJson = parser.isSet(QStringLiteral("json"));
    if (parser.isSet(QStringLiteral("help"))) {
        return {ExitCode::Done, parser.helpText() + ExitCodeHelp(), false};
    }
    if (parser.isSet(QStringLiteral("version"))) {
        return {ExitCode::Done,
                QStringLiteral("%1 %2\n").arg(QLatin1String(CommandName),
                                              QLatin1String(LOCKUTIL_PRODUCT_VERSION)),
                false};
    }
    if (!parsed) {
        return ParserFailure(parser, args);
    }
    std::optional<QString> problem = ReadCommand(parser.positionalArguments(), options);
    if (!problem) {
        problem = ReadVerbs(parser, options.Command);
    }
    if (!problem) {
        problem = ReadValues(parser, optionalValues, options);
    }
    if (!problem && options.Command == TCliCommand::HistoryReport && options.PdfFile.isEmpty()) {
        problem = QStringLiteral("history report 需要 --pdf OUT.pdf：回执写到哪个文件。");
    }
    if (!problem && IsCentralCommand(options.Command) && options.Database.isEmpty()) {
        problem = QStringLiteral("%1 需要 --database。")
                      .arg(CliVerbWords(CliVerbName(options.Command)).join(u' '));
    }
    return problem ? Failure(*problem) : TCliAnswer{};
}

} // namespace

TCliAnswer ReadCliCommandLine(const QStringList& arguments, TCliOptions& options) {
    bool json = false;
    TCliAnswer answer = ReadOptions(arguments, options, json);
    answer.Json = json;
    return answer;
}
