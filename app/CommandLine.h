// The program's command line, read before any window or display is needed.
#pragma once

#include "ProgramLanguage.h"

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

// Reads the arguments (the program's name first). Qt's own options for the window (-platform,
// -style and the like) are accepted and left to the application; anything else unknown, a
// missing value or a stray argument is an error. Needs a QCoreApplication (for the usage line
// and the toolkit's translations). --help and the errors are in language.
TCommandLineAnswer ReadProgramCommandLine(const QStringList& arguments, TProgramOptions& options,
                                          TLanguage language = TLanguage::English);

// The whole step for main(): reads the command line under a core application of its own (no
// display), prints any answer, and gives the exit code when the program should end there. The
// answer is in the locale's language (LanguageFromEnvironment), the toolkit's headings too; the
// window's own texts are Chinese whatever the locale.
std::optional<int> AnswerCommandLine(int& argc, char** argv, TProgramOptions& options);
