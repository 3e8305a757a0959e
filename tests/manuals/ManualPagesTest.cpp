// The manual pages against the programs' own tables (options, exit codes, settings keys), and each
// Chinese page against its English one: the same sections, options, exit codes, keys and pages
// pointed to.
#include "CliOptionTable.h"
#include "DeploymentSettings.h"
#include "SoftLockTool.h"
#include "app/CommandLine.h"
#include "cli/ExitCodes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Names as standard strings, which a failure prints readably.
using TNames = std::set<std::string>;

// Whose options and exit codes a page documents.
enum class TProgram { None, Window, CommandLine, Tool };

struct TManualPage {
    const char* Name; // its file name in docs/, without .scd
    TProgram Program; // the program it documents
    bool Translated;  // a Chinese page in docs/zh_CN/ is compared with it
};

// A page as a failure names it.
void PrintTo(const TManualPage& page, std::ostream* out) {
    *out << page.Name;
}

// Every manual page, one a line.
const TManualPage ManualPages[] = {
    {"UPSoftdog.1", TProgram::Window, true},
    {"softlock.1", TProgram::Tool, true},
    {"UPSoftdog.ini.5", TProgram::None, true},
    {"upsoftdog.1", TProgram::CommandLine, true},
};

// The Chinese heading of each English one. A subsection named after a settings section
// ("[History]") keeps its name in both languages.
const std::map<std::string, std::string> ChineseHeadings = {
    {"NAME", "名称"},
    {"SYNOPSIS", "用法"},
    {"DESCRIPTION", "说明"},
    {"COMMANDS", "命令"},
    {"OPTIONS", "选项"},
    {"DEPLOYMENT SETTINGS", "部署设置"},
    {"HISTORY", "历史记录"},
    {"LOCATION", "位置"},
    {"FORMAT", "格式"},
    {"KEYS", "设置项"},
    {"ERRORS", "错误"},
    {"PLAN", "计划"},
    {"CENTRAL HISTORY", "中央历史记录"},
    {"SIGNED HISTORY", "签名的历史记录"},
    {"ORDERS FILE", "工作单文件"},
    {"RECONCILING ORDERS", "按工作单核对"},
    {"SIGNALS AND SLEEP", "信号与休眠"},
    {"JSON", "JSON"},
    {"Plans", "计划对象"},
    {"Error objects", "错误对象"},
    {"FILES", "文件"},
    {"ENVIRONMENT", "环境变量"},
    {"EXIT STATUS", "退出状态"},
    {"EXAMPLES", "示例"},
    {"SEE ALSO", "参见"},
};

// The heading a Chinese page gives the English heading, or nothing when the table lacks it.
std::optional<std::string> ChineseHeading(const std::string& english) {
    if (english.starts_with('[')) {
        return english;
    }
    const auto found = ChineseHeadings.find(english);
    return found == ChineseHeadings.end() ? std::nullopt : std::optional(found->second);
}

// One section (# HEADING) or subsection (## HEADING) of a page, its lines outside code blocks.
struct TSection {
    std::string Heading;
    int Level = 1;
    QStringList Lines;
};

// A page's scdoc source in its sections; the text before the first heading is left out.
struct TPage {
    std::vector<TSection> Sections;

    // Where the page is, for failures.
    std::string File;

    // The sections at level 1 with their subsections, as one text (the heading's own lines
    // left out).
    QString Text(const std::string& heading) const {
        QStringList lines;
        bool in = false;
        for (const TSection& section : Sections) {
            if (section.Level == 1) {
                in = section.Heading == heading;
            }
            if (in) {
                lines << section.Lines;
            }
        }
        return lines.join(u'\n');
    }

    QString All() const {
        QStringList lines;
        for (const TSection& section : Sections) {
            lines << section.Lines;
        }
        return lines.join(u'\n');
    }
};

std::optional<TPage> ReadPage(const QString& file) {
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    TPage page;
    page.File = file.toStdString();
    bool code = false;
    for (const QString& line : QString::fromUtf8(source.readAll()).split(u'\n')) {
        if (line.startsWith(QLatin1String("```"))) {
            code = !code;
            continue;
        }
        if (code) {
            continue;
        }
        const int level = line.startsWith(QLatin1String("## "))  ? 2
                          : line.startsWith(QLatin1String("# ")) ? 1
                                                                 : 0;
        if (level != 0) {
            page.Sections.push_back({line.mid(level + 1).trimmed().toStdString(), level, {}});
        } else if (!page.Sections.empty()) {
            page.Sections.back().Lines << line;
        }
    }
    return page;
}

QString EnglishFile(const TManualPage& manual) {
    return QStringLiteral(MANUAL_DIR "/%1.scd").arg(QLatin1String(manual.Name));
}

QString ChineseFile(const TManualPage& manual) {
    return QStringLiteral(MANUAL_DIR "/zh_CN/%1.scd").arg(QLatin1String(manual.Name));
}

TNames Captured(const QRegularExpression& pattern, const QString& text, int group = 1) {
    TNames names;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(text)) {
        names.insert(match.captured(group).toStdString());
    }
    return names;
}

// The options a text writes in bold, as a command line writes them: *--settings*, *-h*, *-?*.
TNames Options(const QString& text) {
    static const QRegularExpression option(QStringLiteral("\\*(--?[A-Za-z?][A-Za-z0-9-]*)\\*"));
    return Captured(option, text);
}

// The lines that name an entry: not indented, bold, the entry's text indented below.
QStringList TermLines(const QString& text) {
    const QStringList lines = text.split(u'\n');
    QStringList terms;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].startsWith(u'*') && lines[i + 1].startsWith(u'\t')) {
            terms << lines[i];
        }
    }
    return terms;
}

// The options a page documents for its program: those of its synopsis and those its commands'
// and options' entries name.
TNames DocumentedOptions(const TPage& page, const std::string& synopsis,
                         const std::vector<std::string>& entries) {
    TNames options = Options(page.Text(synopsis));
    for (const std::string& heading : entries) {
        const TNames named = Options(TermLines(page.Text(heading)).join(u'\n'));
        options.insert(named.begin(), named.end());
    }
    return options;
}

// The exit codes a page's EXIT STATUS (under the heading given) lists: its entries *N*.
std::set<int> ExitCodes(const TPage& page, const std::string& heading) {
    static const QRegularExpression code(QStringLiteral("^\\*([0-9]+)\\*$"));
    std::set<int> codes;
    for (const QString& line : TermLines(page.Text(heading))) {
        if (const QRegularExpressionMatch match = code.match(line); match.hasMatch()) {
            codes.insert(match.captured(1).toInt());
        }
    }
    return codes;
}

// The settings keys a page names, "[Section] Name": written so (*[History] Required=true*), as the
// keys in bold of a *[Section]* entry, or as the entries *Name* = ... of a ## [Section].
TNames SettingsKeys(const TPage& page) {
    static const QRegularExpression written(QStringLiteral("\\*\\[([A-Za-z]+)\\]\\s+([A-Za-z]+)"));
    // Not a page pointed to: *UPSoftdog*(1).
    static const QRegularExpression capitalised(QStringLiteral("\\*([A-Z][A-Za-z]+)\\*(?!\\()"));
    static const QRegularExpression assigned(QStringLiteral("\\*([A-Za-z]+)\\* ="));
    static const QRegularExpression sectionEntry(QStringLiteral("^\\*\\[([A-Za-z]+)\\]\\*$"));
    TNames keys;
    const auto add = [&](const QString& section, const QString& name) {
        keys.insert(QStringLiteral("[%1] %2").arg(section, name).toStdString());
    };
    for (const QRegularExpressionMatch& match : written.globalMatch(page.All())) {
        add(match.captured(1), match.captured(2));
    }
    for (const TSection& section : page.Sections) {
        const QString heading = QString::fromStdString(section.Heading);
        if (section.Level == 2 && heading.startsWith(u'[') && heading.endsWith(u']')) {
            const QString name = heading.mid(1, heading.size() - 2);
            for (const QString& term : TermLines(section.Lines.join(u'\n'))) {
                for (const QRegularExpressionMatch& match : assigned.globalMatch(term)) {
                    add(name, match.captured(1));
                }
            }
        }
        // An entry *[Section]* and its indented text.
        QString entrySection;
        for (const QString& line : section.Lines) {
            if (const QRegularExpressionMatch match = sectionEntry.match(line); match.hasMatch()) {
                entrySection = match.captured(1);
            } else if (!line.startsWith(u'\t')) {
                entrySection.clear();
            } else if (!entrySection.isEmpty()) {
                for (const QRegularExpressionMatch& key : capitalised.globalMatch(line)) {
                    add(entrySection, key.captured(1));
                }
            }
        }
    }
    return keys;
}

// The other pages a page points to: *name*(N).
TNames PagesPointedTo(const TPage& page) {
    static const QRegularExpression reference(QStringLiteral("\\*([A-Za-z.]+)\\*\\(([0-9])\\)"));
    TNames pages;
    for (const QRegularExpressionMatch& match : reference.globalMatch(page.All())) {
        pages.insert(match.captured(0).toStdString());
    }
    return pages;
}

// Every key the settings reader knows, as messages name it.
TNames ReaderKeys() {
    TNames keys;
    for (std::size_t i = 0; i < SettingsKeyCount; ++i) {
        keys.insert(SettingsKeyName(static_cast<TSettingsKey>(i)).toStdString());
    }
    return keys;
}

// The window's options as its --help lists them (in English): "  -h, --help, -?  Show ...".
std::optional<TNames> WindowOptions() {
#ifdef WINDOW_PROGRAM
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_US"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(WINDOW_PROGRAM), {QStringLiteral("--help")});
    if (!program.waitForFinished(30000) || program.exitCode() != 0) {
        return std::nullopt;
    }
    static const QRegularExpression entry(QStringLiteral("^ +(-\\S.*?)(?: {2,}|$)"));
    TNames options;
    for (const QString& line :
         QString::fromLocal8Bit(program.readAllStandardOutput()).split(u'\n')) {
        if (const QRegularExpressionMatch match = entry.match(line); match.hasMatch()) {
            for (const QString& spelling : match.captured(1).split(QStringLiteral(", "))) {
                options.insert(spelling.section(u' ', 0, 0).toStdString());
            }
        }
    }
    return options;
#else
    return std::nullopt;
#endif
}

TNames CommandLineOptions() {
    TNames options;
    for (const TCliOption& option : CliOptionTable()) {
        options.insert(std::string("--") + option.Name);
        if (option.Short != nullptr) {
            options.insert(std::string("-") + option.Short);
        }
    }
    return options;
}

TNames Of(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

// Every option of every program, and the tool's refused ones, which the pages may mention.
TNames AnyProgramsOption() {
    TNames options = CommandLineOptions();
    const TSoftlockOptions tool = SoftlockOptions();
    options.insert(tool.Taken.begin(), tool.Taken.end());
    options.insert(tool.Refused.begin(), tool.Refused.end());
    if (const std::optional<TNames> window = WindowOptions()) {
        options.insert(window->begin(), window->end());
    }
    return options;
}

std::string TestName(const ::testing::TestParamInfo<TManualPage>& info) {
    std::string name = info.param.Name;
    for (char& c : name) {
        c = c == '.' ? '_' : c;
    }
    return name;
}

// The page in the language, read; a failure when it cannot be.
TPage Read(const QString& file) {
    std::optional<TPage> page = ReadPage(file);
    EXPECT_TRUE(page) << file.toStdString();
    return page.value_or(TPage{});
}

// Each page against the code, in each of its languages.
class ManualPage : public ::testing::TestWithParam<TManualPage> {
protected:
    std::vector<TPage> Languages() const {
        std::vector<TPage> pages{Read(EnglishFile(GetParam()))};
        if (GetParam().Translated) {
            pages.push_back(Read(ChineseFile(GetParam())));
        }
        return pages;
    }
};

// A page of a program against the program.
class ProgramPage : public ManualPage {};

// The synopsis and the entries of COMMANDS and OPTIONS name exactly the program's options. The
// tool's options that are only refused may be told of, never as an entry.
TEST_P(ProgramPage, DocumentsTheProgramsOptions) {
    std::optional<TNames> program;
    switch (GetParam().Program) {
    case TProgram::None:
        FAIL() << "a page of no program";
    case TProgram::Window:
#ifndef WINDOW_PROGRAM
        GTEST_SKIP() << "the window is not built (LOCKUTIL_BUILD_APP=OFF)";
#endif
        program = WindowOptions();
        ASSERT_TRUE(program) << "UPSoftdog --help did not answer";
        break;
    case TProgram::CommandLine:
        program = CommandLineOptions();
        break;
    case TProgram::Tool:
        program = Of(SoftlockOptions().Taken);
        break;
    }
    for (const TPage& page : Languages()) {
        SCOPED_TRACE(page.File);
        const bool chinese = page.File.find("/zh_CN/") != std::string::npos;
        const auto heading = [&](const std::string& english) {
            return chinese ? ChineseHeading(english).value_or(english) : english;
        };
        EXPECT_EQ(
            DocumentedOptions(page, heading("SYNOPSIS"), {heading("COMMANDS"), heading("OPTIONS")}),
            *program);
    }
}

// EXIT STATUS lists the program's exit codes.
TEST_P(ProgramPage, ListsTheProgramsExitCodes) {
    std::set<int> program;
    switch (GetParam().Program) {
    case TProgram::None:
        FAIL() << "a page of no program";
    case TProgram::Window:
        // Its start-up failure is main's 1; the command line's code is the parser's.
        program = {0, 1, BadCommandLineExitCode};
        break;
    case TProgram::CommandLine:
        for (const TExitCodeRow& row : ExitCodeTable) {
            program.insert(row.Code);
        }
        break;
    case TProgram::Tool:
        program = {SoftlockExitOk, SoftlockExitFailed, SoftlockExitUsage};
        break;
    }
    for (const TPage& page : Languages()) {
        SCOPED_TRACE(page.File);
        const bool chinese = page.File.find("/zh_CN/") != std::string::npos;
        EXPECT_EQ(ExitCodes(page, chinese ? *ChineseHeading("EXIT STATUS") : "EXIT STATUS"),
                  program);
    }
}

// Every settings key a page names is one the reader knows; UPSoftdog.ini(5) has an entry for
// each of them.
TEST_P(ManualPage, NamesTheReadersSettingsKeys) {
    const TNames reader = ReaderKeys();
    for (const TPage& page : Languages()) {
        SCOPED_TRACE(page.File);
        TNames unknown;
        for (const std::string& key : SettingsKeys(page)) {
            if (!reader.contains(key)) {
                unknown.insert(key);
            }
        }
        EXPECT_EQ(unknown, TNames{});
        if (GetParam().Name == std::string("UPSoftdog.ini.5")) {
            EXPECT_EQ(SettingsKeys(page), reader);
        }
    }
}

// Every long option a page writes in bold, in any section, is some program's: no option that is
// gone or misspelt.
TEST_P(ManualPage, MentionsOnlyOptionsThatExist) {
#ifndef WINDOW_PROGRAM
    GTEST_SKIP() << "the window is not built (LOCKUTIL_BUILD_APP=OFF): its options are unknown";
#endif
    const TNames known = AnyProgramsOption();
    for (const TPage& page : Languages()) {
        SCOPED_TRACE(page.File);
        TNames unknown;
        for (const std::string& option : Options(page.All())) {
            if (option.starts_with("--") && !known.contains(option)) {
                unknown.insert(option);
            }
        }
        EXPECT_EQ(unknown, TNames{});
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualPage, ::testing::ValuesIn(ManualPages), TestName);

std::vector<TManualPage> ProgramPages() {
    std::vector<TManualPage> pages;
    for (const TManualPage& page : ManualPages) {
        if (page.Program != TProgram::None) {
            pages.push_back(page);
        }
    }
    return pages;
}

INSTANTIATE_TEST_SUITE_P(Pages, ProgramPage, ::testing::ValuesIn(ProgramPages()), TestName);

std::vector<TManualPage> TranslatedPages() {
    std::vector<TManualPage> pages;
    for (const TManualPage& page : ManualPages) {
        if (page.Translated) {
            pages.push_back(page);
        }
    }
    return pages;
}

// Each Chinese page against its English one.
class TranslatedPage : public ::testing::TestWithParam<TManualPage> {
protected:
    void SetUp() override {
        English_ = Read(EnglishFile(GetParam()));
        Chinese_ = Read(ChineseFile(GetParam()));
    }
    TPage English_;
    TPage Chinese_;
};

// The same sections and subsections in the same order, each heading as the table translates it.
TEST_P(TranslatedPage, HasTheSameSections) {
    std::vector<std::string> expected;
    std::vector<std::string> chinese;
    for (const TSection& section : English_.Sections) {
        const std::optional<std::string> heading = ChineseHeading(section.Heading);
        EXPECT_TRUE(heading) << "the heading table has no Chinese for " << section.Heading;
        expected.push_back(std::string(static_cast<std::size_t>(section.Level), '#') + ' ' +
                           heading.value_or(section.Heading));
    }
    for (const TSection& section : Chinese_.Sections) {
        chinese.push_back(std::string(static_cast<std::size_t>(section.Level), '#') + ' ' +
                          section.Heading);
    }
    EXPECT_EQ(chinese, expected);
}

// Each section writes the same options, the same settings keys and the same exit codes.
TEST_P(TranslatedPage, EachSectionSaysTheSame) {
    for (const TSection& english : English_.Sections) {
        if (english.Level != 1) {
            continue;
        }
        SCOPED_TRACE(english.Heading);
        const std::string heading = ChineseHeading(english.Heading).value_or(english.Heading);
        EXPECT_EQ(Options(Chinese_.Text(heading)), Options(English_.Text(english.Heading)));
    }
    EXPECT_EQ(SettingsKeys(Chinese_), SettingsKeys(English_));
    EXPECT_EQ(ExitCodes(Chinese_, *ChineseHeading("EXIT STATUS")),
              ExitCodes(English_, "EXIT STATUS"));
    EXPECT_EQ(PagesPointedTo(Chinese_), PagesPointedTo(English_));
}

// Each entry of a ## [Section] (a settings key's) gives the same numbers in both languages: its
// range, its default, its sizes.
TEST_P(TranslatedPage, EachKeyHasTheSameNumbers) {
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    const auto entries = [](const TPage& page) {
        std::map<std::string, TNames> numbers;
        for (const TSection& section : page.Sections) {
            if (section.Level != 2 || !section.Heading.starts_with('[')) {
                continue;
            }
            std::string entry;
            for (const QString& line : section.Lines) {
                if (line.startsWith(u'*')) {
                    entry = section.Heading + ' ' + line.section(u'*', 1, 1).toStdString();
                } else if (line.startsWith(u'\t') && !entry.empty()) {
                    const TNames found = Captured(number, line, 0);
                    numbers[entry].insert(found.begin(), found.end());
                } else {
                    entry.clear();
                }
            }
        }
        return numbers;
    };
    EXPECT_EQ(entries(Chinese_), entries(English_));
}

INSTANTIATE_TEST_SUITE_P(Pages, TranslatedPage, ::testing::ValuesIn(TranslatedPages()), TestName);

// Every Chinese page is compared with its English one: none is added without its row above.
TEST(ManualPages, EveryChinesePageIsCompared) {
    TNames translated;
    for (const TManualPage& page : TranslatedPages()) {
        translated.insert(std::string(page.Name) + ".scd");
    }
    TNames chinese;
    for (const QString& file :
         QDir(QStringLiteral(MANUAL_DIR "/zh_CN")).entryList({QStringLiteral("*.scd")})) {
        chinese.insert(file.toStdString());
    }
    EXPECT_EQ(chinese, translated);
}

// The ranges UPSoftdog.ini(5) gives a whole number ("a whole number from 1 to 60") are the
// reader's: both ends taken, one beyond either end refused.
TEST(ManualPages, SettingsRangesAreTheReaders) {
    const std::optional<TPage> page = ReadPage(QStringLiteral(MANUAL_DIR "/UPSoftdog.ini.5.scd"));
    ASSERT_TRUE(page);
    static const QRegularExpression range(QStringLiteral("whole number\\s+from\\s+([0-9]+)\\s+to"
                                                         "\\s+([0-9]+)"));
    int checked = 0;
    for (const TSection& section : page->Sections) {
        if (section.Level != 2 || !section.Heading.starts_with('[')) {
            continue;
        }
        const QString name = QString::fromStdString(section.Heading).mid(1).chopped(1);
        const QString text = section.Lines.join(u'\n');
        for (const QString& entry : text.split(QRegularExpression(QStringLiteral("\n(?=\\*)")))) {
            const QRegularExpressionMatch match = range.match(entry);
            if (!match.hasMatch()) {
                continue;
            }
            const QString key = entry.section(u'*', 1, 1);
            SCOPED_TRACE(QStringLiteral("[%1] %2").arg(name, key).toStdString());
            const int low = match.captured(1).toInt();
            const int high = match.captured(2).toInt();
            const std::pair<int, bool> values[] = {
                {low, true}, {high, true}, {low - 1, false}, {high + 1, false}};
            for (const auto& [value, taken] : values) {
                const QByteArray file =
                    QStringLiteral("[%1]\n%2=%3\n").arg(name, key).arg(value).toUtf8();
                TDeploymentSettings settings;
                TSettingsError error;
                EXPECT_EQ(ReadSettingsBytes(QStringLiteral("page"), file, settings, error), taken)
                    << value;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0) << "no range found: the test reads nothing";
}

} // namespace
