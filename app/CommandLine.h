// The program's command line, read before any window or display is needed.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of a run that goes on to the window.
struct TProgramOptions {
    QString SettingsFile; // the one settings file to read (absolute), or empty for the usual places
    bool NoSkin = false;  // the platform's own look instead of the skin
};

// What reading the command line answered: go on (no exit code), or print Output (to standard
// error when Error) and end with ExitCode.
struct TCommandLineAnswer {
    std::optional<int> ExitCode;
    QString Output;
    bool Error = false;
};

// The exit code of a command line the program does not understand.
inline constexpr int BadCommandLineExitCode = 2;

// The language of --help and of the command line's errors: Chinese unless the user's locale is
// English. The window is Chinese whatever the locale.
enum class THelpLanguage { Chinese, English };

// The help's language for a locale name ("en_US.UTF-8", "en", "zh_CN.UTF-8", "C").
THelpLanguage HelpLanguageOf(const QString& localeName);

// The help's language from LANGUAGE, LC_ALL, LC_MESSAGES or LANG, the first one set.
THelpLanguage HelpLanguageFromEnvironment();

// Reads the arguments (the program's name first). Qt's own options for the window (-platform,
// -style and the like) are accepted and left to the application; anything else unknown, a
// missing value or a stray argument is an error. Needs a QCoreApplication (for the usage line
// and the toolkit's translations).
TCommandLineAnswer ReadProgramCommandLine(const QStringList& arguments, TProgramOptions& options,
                                          THelpLanguage language = THelpLanguage::Chinese);

// The whole step for main(): reads the command line under a core application of its own (no
// display), prints any answer, and gives the exit code when the program should end there.
std::optional<int> AnswerCommandLine(int& argc, char** argv, TProgramOptions& options);
