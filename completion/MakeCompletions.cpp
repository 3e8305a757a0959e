// Writes the bash and fish completion of upsoftdog, softlock and the window program at build
// time, each from the program's own option table.
#include "CliOptionTable.h"
#include "ShellCompletion.h"
#include "SoftLockTool.h"
#ifdef LOCKUTIL_WITH_WINDOW
#include "ProgramOptions.h"
#endif

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

TShellOption FromCli(const TCliOption& option) {
    TShellOption shell{QLatin1String(option.Name),
                       option.Short != nullptr ? QString::fromLatin1(option.Short) : QString()};
    shell.Help = QString::fromUtf8(option.Help.English);
    if (option.Value == TCliValue::Optional) {
        shell.Value = TShellValue::Optional;
    } else if (option.Value == TCliValue::Required) {
        switch (option.Completion) {
        case TCliCompletion::Files:
            shell.Value = TShellValue::Files;
            break;
        case TCliCompletion::Outcomes:
            shell.Value = TShellValue::Words;
            shell.Words = HistoryOutcomes();
            break;
        case TCliCompletion::Nothing:
            shell.Value = TShellValue::Text;
            break;
        }
    }
    return shell;
}

// The options of the commands verb stands for (bits of TCliVerb).
QList<TShellOption> CliOptionsOf(unsigned verb) {
    QList<TShellOption> options;
    for (const TCliOption& option : CliOptionTable()) {
        if ((option.Verbs & verb) != 0) {
            options << FromCli(option);
        }
    }
    return options;
}

// upsoftdog: without a command it runs the first one, with that command's options; a word that
// only leads to commands (central) has none of its own.
TShellProgram Upsoftdog() {
    TShellProgram program{QStringLiteral("upsoftdog"), {}};
    const std::span<const TCliVerbName> verbs = CliVerbNames();
    program.Commands << TShellCommand{QString(), QString(), CliOptionsOf(verbs.front().Verb)};
    QStringList paths;
    for (const TCliVerbName& verb : verbs) {
        paths << CliVerbWords(verb).join(u' ');
    }
    for (const TCliVerbName& verb : verbs) {
        if (verb.Parent != nullptr && !paths.contains(QLatin1String(verb.Parent))) {
            paths << QLatin1String(verb.Parent);
            program.Commands << TShellCommand{QLatin1String(verb.Parent)};
        }
        TShellCommand command{CliVerbWords(verb).join(u' '), QString(), CliOptionsOf(verb.Verb)};
        if (TakesOrdersFile(verb.Command)) {
            command.Argument = TShellValue::Files;
        }
        program.Commands << command;
    }
    return program;
}

const TShellOption Help{QStringLiteral("help"), QStringLiteral("h")};

// softlock: a command first (or help COMMAND, --help, --version), then its options.
TShellProgram Softlock() {
    using softlocktool::OptionCompletion;
    TShellProgram program{QStringLiteral("softlock"), {}};
    program.Commands << TShellCommand{
        QString(), QString(), {Help, {QStringLiteral("version"), QStringLiteral("v")}}};
    QStringList names;
    for (const softlocktool::CommandOptions& command : softlocktool::CommandsAndOptions()) {
        TShellCommand shell{QLatin1String(command.Name), QString(), {Help}};
        names << shell.Path;
        // The lock names, as softlock list prints them first on each line.
        if (command.Lock != softlocktool::LockArgument::None) {
            shell.Argument = TShellValue::Listed;
            shell.ArgumentWords =
                command.Lock == softlocktool::LockArgument::InDrawer
                    ? QStringList{QStringLiteral("list"), QStringLiteral("--drawer")}
                    : QStringList{QStringLiteral("list")};
        }
        for (const softlocktool::OptionSpec& option : command.Options) {
            TShellOption converted{QLatin1String(option.Name)};
            switch (option.Completion) {
            case OptionCompletion::Never:
                continue;
            case OptionCompletion::File:
                converted.Value = TShellValue::Files;
                break;
            case OptionCompletion::Directory:
                converted.Value = TShellValue::Directories;
                break;
            case OptionCompletion::Text:
                converted.Value = option.TakesValue ? TShellValue::Text : TShellValue::None;
                break;
            }
            shell.Options << converted;
        }
        program.Commands << shell;
    }
    TShellCommand help{QStringLiteral("help")};
    help.Argument = TShellValue::Words;
    help.ArgumentWords = names;
    program.Commands << help;
    return program;
}

#ifdef LOCKUTIL_WITH_WINDOW
// The window program: options alone.
TShellProgram Window() {
    TShellCommand command;
    for (const TProgramOption& option : ProgramOptionTable) {
        TShellOption shell{QLatin1String(option.Name),
                           option.Short != nullptr ? QString::fromLatin1(option.Short) : QString()};
        if (option.ValueName != nullptr) {
            shell.Value = option.Path ? TShellValue::Files : TShellValue::Text;
        }
        command.Options << shell;
    }
    return {QStringLiteral(LOCKUTIL_WINDOW_NAME), {command}};
}
#endif

bool Write(const QString& path, const QString& text) {
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "shell_completions: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

// shell_completions FOLDER: writes FOLDER/bash/NAME and FOLDER/fish/NAME.fish for each program,
// where bash-completion and fish look for them.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: shell_completions FOLDER\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("bash")) || !folder.mkpath(QStringLiteral("fish"))) {
        std::fprintf(stderr, "shell_completions: cannot make the folders in %s\n", argv[1]);
        return 1;
    }
    QList<TShellProgram> programs{Upsoftdog(), Softlock()};
#ifdef LOCKUTIL_WITH_WINDOW
    programs << Window();
#endif
    for (const TShellProgram& program : programs) {
        if (!Write(folder.filePath(QStringLiteral("bash/") + program.Name),
                   BashCompletion(program)) ||
            !Write(
                folder.filePath(QStringLiteral("fish/") + program.Name + QStringLiteral(".fish")),
                FishCompletion(program))) {
            return 1;
        }
    }
    return 0;
}
