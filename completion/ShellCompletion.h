// A program's command line as the shells complete it (its commands, their options, what follows
// an option and what a command names after it), and the bash and fish completion files made
// from it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What a shell offers for an option's value, or for the argument a command names after it.
enum class TShellValue {
    None,        // an option without a value; no argument
    Optional,    // --wait=SECONDS: a value only when written with '='; nothing offered for it
    Text,        // a value of the user's own (a number, a name): nothing offered
    Files,       // a file or a folder: both, a folder with its '/'
    Directories, // a folder alone, with its '/'
    Words,       // one of a list of words
    Listed,      // a command's argument: the first word of each line that the program prints
                 // when run with the command's ArgumentWords (softlock list: the lock names)
};

struct TShellOption {
    QString Name;       // the long name, without "--"
    QString Short = {}; // the one-letter name, or empty
    TShellValue Value = TShellValue::None;
    QStringList Words = {}; // for TShellValue::Words
    QString Help = {};      // one line in English, or empty
};

// A command, named by the words that give it ("history verify"); the program itself, before any
// command word, is the command with no words.
struct TShellCommand {
    QString Path;
    QString Help = {}; // one line in English, or empty
    QList<TShellOption> Options = {};
    // What the command names after it, once (history reconcile FILE).
    TShellValue Argument = TShellValue::None;
    QStringList ArgumentWords = {}; // for TShellValue::Words and Listed
};

struct TShellProgram {
    QString Name;
    // The program without a command (its path empty), and every command; the words before a
    // command's last are a command too (history, before history verify), or a word that only
    // leads to commands (central), listed with no options.
    QList<TShellCommand> Commands = {};
};

// The bash completion file: a function _NAME bound to the program with complete -F.
QString BashCompletion(const TShellProgram& program);

// The fish completion file: complete lines, conditioned on the command given so far.
QString FishCompletion(const TShellProgram& program);
