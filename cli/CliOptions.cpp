// upsoftdog's options and help, with the exit-code table from ExitCodes.h.
#include "CliOptions.h"

#include "CliOptionTable.h"
#include "ExitCodes.h"
#include "ToolkitTexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <span>
#include <vector>

namespace {

constexpr const char* CommandName = "upsoftdog";

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

// A usage error: the problem, and where to look; the hint names the command when one was read.
TCliAnswer Failure(const QString& problem, const TCliTexts& texts, const QString& command = {}) {
    const QString tryHelp =
        Text(texts.TryHelp)
            .arg(QLatin1String(CommandName), command.isEmpty() ? QString() : command + u' ');
    return {ExitCode::Usage,
            QStringLiteral("%1: %2\n%3\n").arg(QLatin1String(CommandName), problem, tryHelp), true};
}

// text broken at its spaces into lines of at most width columns, all but the first indented
// by indent; a text without spaces (Chinese) as it is.
QString Wrapped(const QString& text, qsizetype indent, qsizetype width) {
    QString wrapped;
    qsizetype column = indent;
    for (const QString& word : text.split(u' ')) {
        if (column > indent && column + 1 + word.size() > width) {
            wrapped += u'\n' + QString(indent, u' ');
            column = indent;
        } else if (column > indent) {
            wrapped += u' ';
            ++column;
        }
        wrapped += word;
        column += word.size();
    }
    return wrapped;
}

QString ExitCodeHelp(TLanguage language) {
    QString text = u'\n' + Text(CliTexts(language).ExitStatus) + u'\n';
    for (const TExitCodeRow& row : ExitCodeTable) {
        text += QStringLiteral("  %1  %2\n")
                    .arg(row.Code, 3)
                    .arg(Wrapped(Text(language == TLanguage::Chinese ? row.Chinese : row.English),
                                 7, 79));
    }
    return text;
}

QString VerbText(const TCliVerbName& verb) {
    return CliVerbWords(verb).join(u' ');
}

// Every command, as the help and the problems name them: "view", ..., "central remove-station".
QStringList EveryCommand() {
    QStringList commands;
    for (const TCliVerbName& verb : CliVerbNames()) {
        commands << VerbText(verb);
    }
    return commands;
}

// The commands of one that has its own (history, central), by their own names.
QStringList CommandsOf(const char* parent) {
    QStringList commands;
    for (const TCliVerbName& verb : CliVerbNames()) {
        if (verb.Parent != nullptr && qstrcmp(verb.Parent, parent) == 0) {
            commands << QLatin1String(verb.Name);
        }
    }
    return commands;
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

// The options of the commands in verbs (TCliVerb bits), in the table's order.
void AddOptions(QCommandLineParser& parser, unsigned verbs, TLanguage language) {
    for (const TCliOption& option : CliOptionTable()) {
        if ((option.Verbs & verbs) == 0) {
            continue;
        }
        QStringList names;
        if (option.Short != nullptr) {
            names << QLatin1String(option.Short);
        }
        names << QLatin1String(option.Name);
        const bool takesValue = option.Value == TCliValue::Required;
        parser.addOption(
            QCommandLineOption(names, Text(option.Help.In(language)),
                               takesValue ? QLatin1String(option.ValueName) : QString()));
    }
}

// The commands' words, each with its argument, and what each does, under the commands' heading.
QString CommandList(const std::vector<const TCliVerbName*>& verbs, TLanguage language) {
    const auto words = [](const TCliVerbName& verb) {
        return VerbText(verb) +
               (verb.Argument != nullptr ? u' ' + QLatin1String(verb.Argument) : QString());
    };
    qsizetype width = 0;
    for (const TCliVerbName* verb : verbs) {
        width = std::max(width, words(*verb).size());
    }
    QString list = Text(CliTexts(language).Commands) + u'\n';
    for (const TCliVerbName* verb : verbs) {
        list += QStringLiteral("  %1  %2\n")
                    .arg(words(*verb), -static_cast<int>(width))
                    .arg(Wrapped(Text(verb->Summary.In(language)), width + 4, 79));
    }
    return list;
}

QString CommandList(const std::span<const TCliVerbName> verbs, TLanguage language) {
    std::vector<const TCliVerbName*> all;
    for (const TCliVerbName& verb : verbs) {
        all.push_back(&verb);
    }
    return CommandList(all, language);
}

// The parser of the whole command line: every option, and the command as its argument.
void AddEverything(QCommandLineParser& parser, TLanguage language) {
    const TCliTexts& texts = CliTexts(language);
    QString description = Text(CliDescription.In(language)) + QStringLiteral("\n\n") +
                          CommandList(CliVerbNames(), language) + u'\n' + Text(texts.Settings);
    parser.setApplicationDescription(description);
    parser.addPositionalArgument(QStringLiteral("command"), Text(texts.CommandArgument),
                                 QStringLiteral("command"));
    AddOptions(parser, CliEveryVerb, language);
}

// The help of one command: its usage line, what it does, the argument it names and its options
// alone. The toolkit's usage line gets the command's words after its options.
QString VerbHelp(const TCliVerbName& verb, TLanguage language) {
    QCommandLineParser parser;
    // A command that others go on from (history: history key, history verify...) names them.
    const QStringList own = CliVerbWords(verb);
    std::vector<const TCliVerbName*> further;
    for (const TCliVerbName& other : CliVerbNames()) {
        const QStringList words = CliVerbWords(other);
        if (words.size() > own.size() && words.mid(0, own.size()) == own) {
            further.push_back(&other);
        }
    }
    QString description = Text(verb.Summary.In(language));
    if (!further.empty()) {
        description += QStringLiteral("\n\n") + CommandList(further, language);
    }
    parser.setApplicationDescription(description);
    if (verb.Argument != nullptr) {
        parser.addPositionalArgument(QLatin1String(verb.Argument),
                                     Text(verb.ArgumentHelp.In(language)),
                                     QLatin1String(verb.Argument));
    }
    AddOptions(parser, verb.Verb, language);
    QString help = parser.helpText();
    const qsizetype firstLine = help.indexOf(u'\n');
    const QString usage = help.left(firstLine);
    const QString argument =
        verb.Argument != nullptr ? u' ' + QLatin1String(verb.Argument) : QString();
    help.replace(0, firstLine,
                 usage.left(usage.size() - argument.size()) + u' ' + VerbText(verb) + argument);
    return help;
}

// The command the words that are no option begin with, the longest one; or nothing.
const TCliVerbName* FindVerb(const QStringList& positional) {
    const TCliVerbName* found = nullptr;
    for (const TCliVerbName& verb : CliVerbNames()) {
        const QStringList words = CliVerbWords(verb);
        if (positional.mid(0, words.size()) == words &&
            (found == nullptr || words.size() > CliVerbWords(*found).size())) {
            found = &verb;
        }
    }
    return found;
}

// central's own command and the login it names, when it names one; or the problem.
std::optional<QString> ReadCentralCommand(const QStringList& positional, TCliOptions& options,
                                          const TCliTexts& texts) {
    const QString central = QStringLiteral("central");
    const QString wanted = CliList(CommandsOf("central"), texts);
    if (positional.size() < 2) {
        return Text(texts.NoSubcommand).arg(central, wanted);
    }
    for (const TCliVerbName& verb : CliVerbNames()) {
        const QStringList words = CliVerbWords(verb);
        if (positional.mid(0, 2) != words) {
            continue;
        }
        const qsizetype used = TakesLoginName(verb.Command) ? 3 : 2;
        if (positional.size() < used) {
            return Text(texts.NeedsLogin).arg(words.join(u' '));
        }
        if (positional.size() > used) {
            return Text(texts.ExtraArgument).arg(positional.at(used));
        }
        options.Command = verb.Command;
        options.LoginName = used == 3 ? positional.at(2) : QString();
        return std::nullopt;
    }
    return Text(texts.UnknownSubcommand).arg(central, positional.at(1), wanted);
}

// The command of the words that are no option: one command, or one and a command of its own
// (history verify), and the file it names (history reconcile FILE); or the problem.
std::optional<QString> ReadCommand(const QStringList& positional, TCliOptions& options,
                                   const TCliTexts& texts) {
    if (positional.isEmpty()) {
        return Text(texts.NoCommand).arg(CliList(EveryCommand(), texts));
    }
    if (positional.first() == QLatin1String("central")) {
        return ReadCentralCommand(positional, options, texts);
    }
    const TCliVerbName* found = FindVerb(positional);
    if (found == nullptr) {
        return Text(texts.UnknownCommand).arg(positional.first(), CliList(EveryCommand(), texts));
    }
    const qsizetype words = CliVerbWords(*found).size();
    const qsizetype used = words + (TakesOrdersFile(found->Command) ? 1 : 0);
    if (positional.size() < used) {
        return Text(texts.NeedsOrdersFile).arg(VerbText(*found));
    }
    if (positional.size() > used) {
        return found->Command == TCliCommand::History
                   ? Text(texts.UnknownSubcommand)
                         .arg(QStringLiteral("history"), positional.at(1),
                              CliList(CommandsOf("history"), texts))
                   : Text(texts.ExtraArgument).arg(positional.at(used));
    }
    options.Command = found->Command;
    options.OrdersFile = used > words ? positional.at(words) : QString();
    return std::nullopt;
}

// The first option, in the table's order, given to a command it does not belong to.
std::optional<QString> ReadVerbs(const QCommandLineParser& parser, TCliCommand command,
                                 const TCliTexts& texts) {
    const TCliVerb verb = CliVerbName(command).Verb;
    for (const TCliOption& option : CliOptionTable()) {
        if ((option.Verbs & verb) == 0 && parser.isSet(QLatin1String(option.Name))) {
            return CliVerbProblem(option, command, texts);
        }
    }
    return std::nullopt;
}

// Each option given, in the table's order, into the options; the first problem ends it.
std::optional<QString> ReadValues(const QCommandLineParser& parser,
                                  const TOptionalValues& optionalValues, TCliOptions& options,
                                  const TCliTexts& texts) {
    const auto given = [&parser](const char* name) { return parser.isSet(QLatin1String(name)); };
    for (const TCliOption& option : CliOptionTable()) {
        if (option.Read == nullptr || !given(option.Name)) {
            continue;
        }
        TCliOptionReading reading{parser.value(QLatin1String(option.Name)), false, given, options,
                                  texts};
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

// The command line into options; asksForJson tells whether --json was among the options read.
TCliAnswer ReadOptions(const QStringList& arguments, TCliOptions& options, bool& asksForJson,
                       TLanguage language) {
    const TCliTexts& texts = CliTexts(language);
    TOptionalValues optionalValues;
    const QStringList args = SplitOptionalValues(arguments, optionalValues);
    QCommandLineParser parser;
    AddEverything(parser, language);
    const bool parsed = parser.parse(args);
    asksForJson = parser.isSet(QStringLiteral("json"));
    const TCliVerbName* verb = FindVerb(parser.positionalArguments());
    if (parser.isSet(QStringLiteral("help"))) {
        // The toolkit's own texts are wanted only now: its headings are in the help's language.
        const TToolkitLanguage toolkitTexts(language);
        return {ExitCode::Done,
                verb != nullptr ? VerbHelp(*verb, language)
                                : parser.helpText() + ExitCodeHelp(language),
                false};
    }
    if (parser.isSet(QStringLiteral("version"))) {
        return {ExitCode::Done,
                QStringLiteral("%1 %2\n").arg(QLatin1String(CommandName),
                                              QLatin1String(LOCKUTIL_PRODUCT_VERSION)),
                false};
    }
    const QString command = verb != nullptr ? VerbText(*verb) : QString();
    if (!parsed) {
        // The parser says it again in the help's language.
        const TToolkitLanguage toolkitTexts(language);
        static_cast<void>(parser.parse(args));
        return Failure(parser.errorText(), texts, command);
    }
    std::optional<QString> problem = ReadCommand(parser.positionalArguments(), options, texts);
    if (!problem) {
        problem = ReadVerbs(parser, options.Command, texts);
    }
    if (!problem) {
        problem = ReadValues(parser, optionalValues, options, texts);
    }
    if (!problem && options.Command == TCliCommand::HistoryReport && options.PdfFile.isEmpty()) {
        problem = Text(texts.ReportNeedsPdf);
    }
    if (!problem && IsCentralCommand(options.Command) && options.Database.isEmpty()) {
        problem = Text(texts.NeedsDatabase).arg(VerbText(CliVerbName(options.Command)));
    }
    return problem ? Failure(*problem, texts, command) : TCliAnswer{};
}

} // namespace

TCliAnswer ReadCliCommandLine(const QStringList& arguments, TCliOptions& options,
                              TLanguage language) {
    bool json = false;
    TCliAnswer answer = ReadOptions(arguments, options, json, language);
    answer.Json = json;
    return answer;
}
