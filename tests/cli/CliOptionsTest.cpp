// upsoftdog's option table against what is made from it and written beside it: the bash
// completion built from it, and the manual page's OPTIONS.
#include "CliOptionTable.h"
#include "ExitCodes.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Names as standard strings, which a failure prints readably.
using TNames = std::set<std::string>;

TNames Sorted(const QStringList& list) {
    TNames names;
    for (const QString& name : list) {
        names.insert(name.toStdString());
    }
    return names;
}

QString LongName(const TCliOption& option) {
    return QStringLiteral("--") + QLatin1String(option.Name);
}

// The options the table gives one command, with --NAME= beside an optional value.
TNames TableOptions(unsigned verb) {
    TNames names;
    for (const TCliOption& option : CliOptionTable()) {
        if ((option.Verbs & verb) != 0) {
            names.insert(LongName(option).toStdString());
            if (option.Value == TCliValue::Optional) {
                names.insert(LongName(option).toStdString() + '=');
            }
        }
    }
    return names;
}

// What the built completion offers for the command line words, the last one being completed,
// run in folder.
TNames Offered(const QStringList& words, const QString& folder) {
    QProcess bash;
    bash.setWorkingDirectory(folder);
    const QStringList script{
        QStringLiteral("-c"),
        QStringLiteral("source \"$0\"; COMP_WORDS=(\"${@}\"); COMP_CWORD=$(($# - 1)); "
                       "_upsoftdog 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\""),
        QStringLiteral(CLI_COMPLETION), QStringLiteral("upsoftdog")};
    bash.start(QStringLiteral("bash"), script + words);
    EXPECT_TRUE(bash.waitForFinished(30000));
    return Sorted(QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts));
}

// The completion offers each command exactly the options the table gives it, and for an
// option's value what the table says follows it.
TEST(CliOptionTable, TheBuiltCompletionFollowsTheTable) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile settings(folder.filePath(QStringLiteral("station.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.close();

    // The first words, and the commands that follow each word that leads to some (history,
    // central).
    TNames verbs;
    std::map<std::string, TNames> following;
    for (const TCliVerbName& verb : CliVerbNames()) {
        SCOPED_TRACE(verb.Name);
        verbs.insert(verb.Parent == nullptr ? verb.Name : verb.Parent);
        if (verb.Parent != nullptr) {
            following[verb.Parent].insert(verb.Name);
        }
        EXPECT_EQ(Offered(CliVerbWords(verb) << QStringLiteral("--"), folder.path()),
                  TableOptions(verb.Verb));
    }
    // Before the command: the commands, or the first command's options; after history, its own
    // commands beside its options; after central, which is no command, its commands alone.
    EXPECT_EQ(Offered({QString()}, folder.path()), verbs);
    TNames afterHistory = TableOptions(CliHistory);
    afterHistory.insert(following["history"].begin(), following["history"].end());
    EXPECT_EQ(Offered({QStringLiteral("history"), QString()}, folder.path()), afterHistory);
    EXPECT_EQ(Offered({QStringLiteral("central"), QString()}, folder.path()), following["central"]);
    EXPECT_EQ(Offered({QStringLiteral("--")}, folder.path()),
              TableOptions(CliVerbNames().front().Verb));

    // The file a command names after it (history reconcile FILE): files until it is given,
    // wherever it stands among the options (an option's value is no file of the command); the
    // command's options after it, and before it for a word that starts with a dash.
    for (const TCliVerbName& verb : CliVerbNames()) {
        if (!TakesOrdersFile(verb.Command)) {
            continue;
        }
        SCOPED_TRACE(verb.Name);
        const QStringList words = CliVerbWords(verb);
        const TNames files{"station.ini"};
        const struct {
            QStringList Given;
            TNames Offered;
        } cases[] = {
            {{QString()}, files},
            {{QStringLiteral("st")}, files},
            {{QStringLiteral("--json"), QString()}, files},
            {{QStringLiteral("--host"), QStringLiteral("bench-2"), QString()}, files},
            {{QStringLiteral("orders.csv"), QString()}, TableOptions(verb.Verb)},
            {{QStringLiteral("--")}, TableOptions(verb.Verb)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Given.join(u' ').toStdString());
            EXPECT_EQ(Offered(words + c.Given, folder.path()), c.Offered);
        }
    }

    for (const TCliOption& option : CliOptionTable()) {
        if (option.Value != TCliValue::Required) {
            continue;
        }
        SCOPED_TRACE(option.Name);
        TNames expected;
        if (option.Completion == TCliCompletion::Files) {
            expected = {"station.ini"};
        } else if (option.Completion == TCliCompletion::Outcomes) {
            expected = Sorted(HistoryOutcomes());
        }
        EXPECT_EQ(Offered({QStringLiteral("history"), QStringLiteral("verify"), LongName(option),
                           QString()},
                          folder.path()),
                  expected);
    }
}

// A value each kind of option value takes.
QString GoodValue(const TCliOption& option) {
    static const std::map<std::string, QString> values{{"FILE", QStringLiteral("station.ini")},
                                                       {"NUMBER", QStringLiteral("00A3F27C")},
                                                       {"N", QStringLiteral("2")},
                                                       {"DATE", QStringLiteral("2026-12-13")},
                                                       {"KIND", QStringLiteral("upgraded")},
                                                       {"NAME", QStringLiteral("bench-2")},
                                                       {"PATH", QStringLiteral("keys")},
                                                       {"EXPORT", QStringLiteral("h.jsonl")},
                                                       {"OUT", QStringLiteral("receipt.pdf")},
                                                       {"CONNINFO", QStringLiteral("service=h")}};
    return option.Value == TCliValue::Required ? values.at(option.ValueName) : QString();
}

// Each option is taken by the commands the table gives it, and refused by the others with a
// usage error that names it.
TEST(CliOptionTable, EachOptionIsTakenByItsCommandsAlone) {
    int argc = 1;
    char name[] = "upsoftdog";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    for (const TCliOption& option : CliOptionTable()) {
        if (option.Read == nullptr) {
            continue;
        }
        for (const TCliVerbName& verb : CliVerbNames()) {
            SCOPED_TRACE(std::string(option.Name) + " with " + verb.Name);
            QStringList arguments = QStringList{QStringLiteral("upsoftdog")} + CliVerbWords(verb);
            // What a command needs beside the option: the login or the orders file it names, the
            // central commands' database.
            if (TakesLoginName(verb.Command)) {
                arguments << QStringLiteral("bench_2");
            }
            // What history reconcile and report need beside the option: the orders file, and
            // report's PDF.
            if (TakesOrdersFile(verb.Command)) {
                arguments << QStringLiteral("orders.csv");
            }
            if (verb.Command == TCliCommand::HistoryReport && option.Name != std::string("pdf")) {
                arguments << QStringLiteral("--pdf") << QStringLiteral("receipt.pdf");
            }
            if (IsCentralCommand(verb.Command) && option.Name != std::string("database")) {
                arguments << QStringLiteral("--database") << QStringLiteral("service=h");
            }
            arguments << LongName(option);
            if (option.Value == TCliValue::Required) {
                arguments << GoodValue(option);
            }
            const bool belongs = (option.Verbs & verb.Verb) != 0;
            if (belongs && option.Name == std::string("count")) {
                arguments << QStringLiteral("--each");
            }
            if (belongs && option.Name == std::string("file")) {
                arguments << QStringLiteral("--keys") << QStringLiteral("keys");
            }
            TCliOptions options;
            const TCliAnswer answer = ReadCliCommandLine(arguments, options);
            if (belongs) {
                EXPECT_FALSE(answer.ExitCode) << answer.Output.toStdString();
                continue;
            }
            EXPECT_EQ(answer.ExitCode, 2);
            EXPECT_TRUE(
                answer.Output.startsWith(QStringLiteral("upsoftdog: ") + CliMention(option)))
                << answer.Output.toStdString();
        }
    }
}

// The manual page's OPTIONS section, up to the next one.
QString ManualOptions() {
    QFile manual(QStringLiteral(CLI_MANUAL_PAGE));
    if (!manual.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString page = QString::fromUtf8(manual.readAll());
    return page.section(QStringLiteral("\n# OPTIONS\n"), 1).section(QStringLiteral("\n# "), 0, 0);
}

// The manual page's OPTIONS name every option of the table, with the value the help names, and
// no option the table lacks.
TEST(CliOptionTable, TheManualPageNamesEachOption) {
    const QString options = ManualOptions();
    ASSERT_FALSE(options.isEmpty());

    static const QRegularExpression optionName(QStringLiteral("\\*(--?[a-z][a-z-]*)\\*"));
    static const QRegularExpression valueName(QStringLiteral("_([A-Z]+)_"));
    TNames documented;
    // Each entry's first line (the one not indented) names its options and their values.
    for (const QString& line : options.split(u'\n')) {
        if (!line.startsWith(u'*')) {
            continue;
        }
        SCOPED_TRACE(line.toStdString());
        TNames named;
        TNames values;
        for (const QRegularExpressionMatch& match : optionName.globalMatch(line)) {
            named.insert(match.captured(1).toStdString());
        }
        for (const QRegularExpressionMatch& match : valueName.globalMatch(line)) {
            values.insert(match.captured(1).toStdString());
        }
        TNames tableValues;
        for (const TCliOption& option : CliOptionTable()) {
            if (named.contains(LongName(option).toStdString()) && option.ValueName != nullptr) {
                tableValues.insert(option.ValueName);
            }
        }
        EXPECT_EQ(values, tableValues);
        documented.insert(named.begin(), named.end());
    }
    TNames table;
    for (const TCliOption& option : CliOptionTable()) {
        table.insert(LongName(option).toStdString());
        if (option.Short != nullptr) {
            table.insert(std::string("-") + option.Short);
        }
    }
    EXPECT_EQ(documented, table);
}

} // namespace

// The words of the option names a help lists, each option line's first column ("-h, --help",
// "--lock <NUMBER>"), and nothing of what the lines say.
TNames HelpOptionNames(const QString& help) {
    static const QRegularExpression optionLine(QStringLiteral("^  (-[^ ].*?)(  |$)"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression longName(QStringLiteral("--[a-z][a-z-]*"));
    TNames names;
    for (const QRegularExpressionMatch& line : optionLine.globalMatch(help)) {
        for (const QRegularExpressionMatch& name : longName.globalMatch(line.captured(1))) {
            names.insert(name.captured(0).toStdString());
        }
    }
    return names;
}

// The options a command's help lists: the table's, each by its name alone.
TNames HelpOptions(unsigned verb) {
    TNames names;
    for (const std::string& name : TableOptions(verb)) {
        if (!name.ends_with('=')) {
            names.insert(name);
        }
    }
    return names;
}

// The answer to the words after the program's name, in language.
TCliAnswer Answer(const QStringList& words, TLanguage language) {
    TCliOptions options;
    return ReadCliCommandLine(QStringList{QStringLiteral("upsoftdog")} + words, options, language);
}

class CliHelpTest : public ::testing::TestWithParam<TLanguage> {
protected:
    static void SetUpTestSuite() { Application = new QCoreApplication(Argc, Argv); }
    static void TearDownTestSuite() { delete Application; }

private:
    static inline int Argc = 1;
    static inline char Name[] = "upsoftdog";
    static inline char* Argv[] = {Name, nullptr};
    static inline QCoreApplication* Application = nullptr;
};

// Each command's help has its usage line (the command's words and the argument it names), what
// it does, and its own options alone; in both languages.
TEST_P(CliHelpTest, EachCommandsHelpListsItsOwnOptions) {
    for (const TCliVerbName& verb : CliVerbNames()) {
        const QString words = CliVerbWords(verb).join(u' ');
        SCOPED_TRACE(words.toStdString());
        const TCliAnswer help = Answer(CliVerbWords(verb) << QStringLiteral("--help"), GetParam());
        EXPECT_EQ(help.ExitCode, 0);
        EXPECT_FALSE(help.Error);
        const QString usage = help.Output.section(u'\n', 0, 0);
        EXPECT_TRUE(usage.endsWith(QStringLiteral(" [options] ") + words +
                                   (verb.Argument != nullptr ? u' ' + QLatin1String(verb.Argument)
                                                             : QString())) ||
                    usage.endsWith(QStringLiteral(" [选项] ") + words +
                                   (verb.Argument != nullptr ? u' ' + QLatin1String(verb.Argument)
                                                             : QString())))
            << usage.toStdString();
        EXPECT_TRUE(help.Output.contains(QString::fromUtf8(verb.Summary.In(GetParam()))));
        EXPECT_EQ(HelpOptionNames(help.Output), HelpOptions(verb.Verb));
    }
}

// A command that others go on from names each of them in its help, and only those.
TEST_P(CliHelpTest, HistorysHelpNamesTheCommandsThatGoOnFromIt) {
    const TCliAnswer help =
        Answer({QStringLiteral("history"), QStringLiteral("--help")}, GetParam());
    EXPECT_EQ(help.ExitCode, 0);
    for (const TCliVerbName& verb : CliVerbNames()) {
        const QStringList words = CliVerbWords(verb);
        const bool further = words.size() > 1 && words.first() == QStringLiteral("history");
        // Each line has the command's words and argument, then at least two spaces.
        const QString line =
            QStringLiteral("\n  ") + words.join(u' ') +
            (verb.Argument != nullptr ? u' ' + QLatin1String(verb.Argument) : QString()) +
            QStringLiteral("  ");
        EXPECT_EQ(help.Output.contains(line), further) << verb.Name;
    }
}

// The whole help names every command with what it does, and every option.
TEST_P(CliHelpTest, TheHelpNamesEveryCommand) {
    const TCliAnswer help = Answer({QStringLiteral("--help")}, GetParam());
    EXPECT_EQ(help.ExitCode, 0);
    for (const TCliVerbName& verb : CliVerbNames()) {
        const QString words = CliVerbWords(verb).join(u' ');
        EXPECT_TRUE(help.Output.contains(QStringLiteral("\n  ") + words + u' ')) << verb.Name;
        EXPECT_TRUE(help.Output.contains(
            QString::fromUtf8(verb.Summary.In(GetParam())).section(u' ', 0, 2)))
            << verb.Name;
    }
    EXPECT_EQ(HelpOptionNames(help.Output), HelpOptions(CliEveryVerb));
}

// Without a command, the usage error names every command, and so does an unknown one.
TEST_P(CliHelpTest, AMissingCommandNamesEveryCommand) {
    for (const QStringList& words : {QStringList{}, QStringList{QStringLiteral("frobnicate")}}) {
        SCOPED_TRACE(words.join(u' ').toStdString());
        const TCliAnswer answer = Answer(words, GetParam());
        EXPECT_EQ(answer.ExitCode, 2);
        EXPECT_TRUE(answer.Error);
        const QString problem = answer.Output.section(u'\n', 0, 0);
        for (const TCliVerbName& verb : CliVerbNames()) {
            EXPECT_TRUE(problem.contains(CliVerbWords(verb).join(u' '))) << verb.Name;
        }
    }
}

// The help's exit codes are the table's, one line each in its order, with the table's text in
// the help's language; the manual's EXIT STATUS documents the same codes.
TEST_P(CliHelpTest, TheExitCodesAreTheTablesInTheHelpAndTheManual) {
    const TCliAnswer help = Answer({QStringLiteral("--help")}, GetParam());
    // The exit codes' part, each line's continuations joined to it.
    const QString heading = QString::fromUtf8(CliTexts(GetParam()).ExitStatus);
    QString codesPart = help.Output.section(u'\n' + heading + u'\n', 1);
    codesPart.replace(QStringLiteral("\n       "), QStringLiteral(" "));
    QStringList expected;
    TNames codes;
    for (const TExitCodeRow& row : ExitCodeTable) {
        expected << QStringLiteral("  %1  %2")
                        .arg(row.Code, 3)
                        .arg(QString::fromUtf8(GetParam() == TLanguage::Chinese ? row.Chinese
                                                                                : row.English));
        codes.insert(std::to_string(row.Code));
    }
    EXPECT_EQ(codesPart.split(u'\n', Qt::SkipEmptyParts), expected) << help.Output.toStdString();

    QFile manual(QStringLiteral(CLI_MANUAL_PAGE));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString exitStatus = QString::fromUtf8(manual.readAll())
                                   .section(QStringLiteral("\n# EXIT STATUS\n"), 1)
                                   .section(QStringLiteral("\n# "), 0, 0);
    static const QRegularExpression documentedCode(QStringLiteral("^\\*(\\d+)\\*$"),
                                                   QRegularExpression::MultilineOption);
    TNames documented;
    for (const QRegularExpressionMatch& match : documentedCode.globalMatch(exitStatus)) {
        documented.insert(match.captured(1).toStdString());
    }
    EXPECT_EQ(documented, codes);
}

INSTANTIATE_TEST_SUITE_P(Languages, CliHelpTest,
                         ::testing::Values(TLanguage::English, TLanguage::Chinese),
                         [](const ::testing::TestParamInfo<TLanguage>& language) {
                             return language.param == TLanguage::Chinese ? "Chinese" : "English";
                         });
