// The three programs' command-line texts under each locale: --help, its headings and a usage
// error are Chinese under a Chinese locale and English under any other, the first of LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG that is set counting.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pairs a program with a command line it must refuse and the texts expected in each language.
// Every row is run under every locale, and both help lists are used each time: the one for the
// locale's language must be found in full, the other must not appear at all. A text that occurs in
// the help of both languages therefore fits in neither list.
struct TProgram {
    const char* Name;
    const char* Path;
    QStringList BadLine; // a usage error of the program's own
    // What the help and the usage error say, in English and in Chinese.
    QStringList EnglishHelp;
    // Looked for anywhere in the output; the line breaks around a heading make it match only on a
    // line of its own.
    QStringList ChineseHelp;
    // Only the beginning of the message: standard error must start with it, and more may follow.
    QString EnglishError;
    QString ChineseError;
};

// Built once, on the first call, so the reference stays valid for the whole run. The window
// program has a row only in builds that define WINDOW_PROGRAM. The toolkit row starts the same
// program as the first, with a bad option after a good command instead of a bad command.
const std::vector<TProgram>& Programs() {
    static const std::vector<TProgram> programs{
        {"upsoftdog",
         UPSOFTDOG_PROGRAM,
         {QStringLiteral("frobnicate")},
         {QStringLiteral("Usage: "), QStringLiteral("\nOptions:\n"),
          QStringLiteral("\nArguments:\n"), QStringLiteral("\nExit status:\n")},
         {QStringLiteral("用法："), QStringLiteral("\n选项：\n"), QStringLiteral("\n参数：\n"),
          QStringLiteral("\n退出码：\n")},
         QStringLiteral("upsoftdog: Unknown command 'frobnicate': the commands are view, "),
         QStringLiteral("upsoftdog: 未知的命令“frobnicate”：应为 view、")},
        {"upsoftdog's toolkit",
         UPSOFTDOG_PROGRAM,
         {QStringLiteral("view"), QStringLiteral("--bogus")},
         {QStringLiteral("Usage: "), QStringLiteral("Show this help and exit.")},
         {QStringLiteral("用法："), QStringLiteral("显示此帮助并退出。")},
         QStringLiteral("upsoftdog: Unknown option 'bogus'.\nTry 'upsoftdog view --help'"),
         QStringLiteral("upsoftdog: 未知选项“bogus”。\n请运行“upsoftdog view --help”")},
#ifdef WINDOW_PROGRAM
        {"UPSoftdog",
         WINDOW_PROGRAM,
         {QStringLiteral("--bogus")},
         {QStringLiteral("Usage: "), QStringLiteral("\nOptions:\n"),
          QStringLiteral("Show this help and exit.")},
         {QStringLiteral("用法："), QStringLiteral("\n选项：\n"),
          QStringLiteral("显示此帮助并退出。")},
         QStringLiteral("UPSoftdog: Unknown option 'bogus'.\nTry 'UPSoftdog --help'"),
         QStringLiteral("UPSoftdog: 未知选项“bogus”。\n请运行“UPSoftdog --help”")},
#endif
        {"softlock",
         SOFTLOCK_PROGRAM,
         {QStringLiteral("read"), QStringLiteral("a")},
         {QStringLiteral("Usage: softlock COMMAND"), QStringLiteral("\nCommands:\n"),
          QStringLiteral("Exit status: 0 done")},
         {QStringLiteral("用法：softlock 命令"), QStringLiteral("\n命令：\n"),
          QStringLiteral("退出码：0 完成")},
         QStringLiteral("softlock: missing NAME, OFFSET or COUNT\nTry 'softlock read --help'."),
         QStringLiteral("softlock: 缺少 NAME、OFFSET 或 COUNT\n请运行“softlock read --help”。")},
    };
    return programs;
}

struct TLocale {
    const char* Name;
    // Set after all four locale variables are removed, so an empty list means that none of them is
    // set.
    std::vector<std::pair<const char*, const char*>> Variables;
    bool Chinese;
};

// Rows with two variables show which one wins: LC_ALL=POSIX over a Chinese LANG gives English, and
// LANGUAGE=en:zh_CN over a Chinese LC_ALL gives English too, because the first name in the list
// decides.
const TLocale Locales[] = {
    {"C", {{"LANG", "C"}}, false},
    {"English", {{"LANG", "en_US.UTF-8"}}, false},
    {"Chinese", {{"LANG", "zh_CN.UTF-8"}}, true},
    {"Nothing", {}, false},
    {"POSIX", {{"LC_ALL", "POSIX"}, {"LANG", "zh_CN.UTF-8"}}, false},
    {"German", {{"LANG", "de_DE.UTF-8"}}, false},
    {"Chinese messages", {{"LC_MESSAGES", "zh_TW.UTF-8"}, {"LANG", "C.UTF-8"}}, true},
    {"Chinese first in LANGUAGE", {{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, true},
    {"English first in LANGUAGE", {{"LANGUAGE", "en:zh_CN"}, {"LC_ALL", "zh_CN.UTF-8"}}, false},
};

struct TRunResult {
    // Stays -1 when the program crashed or did not end, which matches neither expected code, 0 or
    // 2.
    int Exit = -1;
    QString Out;
    QString Err;
};

// Runs the program once and collects both outputs. A run that does not finish records a failure
// and returns the default result, so the caller goes on to the next check.
TRunResult RunUnder(const char* program, const QStringList& args, const TLocale& locale) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is inherited, but a LANGUAGE left over from the shell running
    // the tests would outrank a row that sets only LANG.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        environment.remove(QLatin1String(variable));
    }
    for (const auto& [name, value] : locale.Variables) {
        environment.insert(QLatin1String(name), QLatin1String(value));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(program), args);
    TRunResult run;
    // False after 30 seconds, and also when the program could not be started.
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << program << " did not end";
        process.kill();
        process.waitForFinished();
        return run;
    }
    // An exit code means something only after a normal exit.
    run.Exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(HelpLanguage, HelpHeadingsAndUsageErrorsFollowTheLocale) {
    for (const TProgram& program : Programs()) {
        for (const TLocale& locale : Locales) {
            SCOPED_TRACE(std::string(program.Name) + " under " + locale.Name);
            const TRunResult help = RunUnder(program.Path, {QStringLiteral("--help")}, locale);
            EXPECT_EQ(help.Exit, 0);
            for (const QString& text : locale.Chinese ? program.ChineseHelp : program.EnglishHelp) {
                EXPECT_TRUE(help.Out.contains(text)) << text.toStdString() << "\n"
                                                     << help.Out.toStdString();
            }
            // Catches help that is only partly translated, which the loop above would let pass if
            // the expected texts were there.
            for (const QString& text : locale.Chinese ? program.EnglishHelp : program.ChineseHelp) {
                EXPECT_FALSE(help.Out.contains(text)) << text.toStdString();
            }
            const TRunResult error = RunUnder(program.Path, program.BadLine, locale);
            EXPECT_EQ(error.Exit, 2);
            EXPECT_TRUE(error.Out.isEmpty()) << error.Out.toStdString();
            // The message must come first, so a warning printed ahead of it fails the test as
            // well.
            EXPECT_TRUE(
                error.Err.startsWith(locale.Chinese ? program.ChineseError : program.EnglishError))
                << error.Err.toStdString();
        }
    }
}

} // namespace
