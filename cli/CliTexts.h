// upsoftdog's own command-line texts beside its tables: the help's headings and the usage
// errors, each written once in each language. The options' and the commands' help stand in
// their tables (CliOptionTable.h).
#pragma once

#include "ProgramLanguage.h"

struct TCliTexts {
    const char* TryHelp;           // %1: the program; %2: the command, with a space after it
    const char* Commands;          // the heading of the commands in --help
    const char* CommandArgument;   // what the command is, under the toolkit's "Arguments:"
    const char* Settings;          // where the settings are looked for
    const char* ExitStatus;        // the heading of the exit codes
    const char* ListSeparator;     // between the names of a list
    const char* ListLast;          // before its last name
    const char* NoCommand;         // %1: the commands
    const char* UnknownCommand;    // %1: the word; %2: the commands
    const char* NoSubcommand;      // %1: history or central; %2: its commands
    const char* UnknownSubcommand; // %1: history or central; %2: the word; %3: its commands
    const char* NeedsLogin;        // %1: the command
    const char* NeedsOrdersFile;   // %1: the command
    const char* ExtraArgument;     // %1: the argument
    const char* ReportNeedsPdf;
    const char* NeedsDatabase; // %1: the command
    const char* OnlyFor;       // %1: the option; %2: its command
    const char* NotFor;        // %1: the option; %2: the command
    const char* Together;      // %1, %2: two options that exclude each other
    const char* NotWith;       // %1: the option; %2: the other
    const char* SettingsNeedsFile;
    const char* LockNeedsNumber;
    const char* WaitNeedsSeconds;
    const char* CountOnlyWithEach;
    const char* CountNeedsNumber;
    const char* OrdersNeedsFile;
    const char* DateNeeded;     // %1: since or until
    const char* UnknownOutcome; // %1: the word; %2: the outcomes
    const char* HostNeedsName;
    const char* DatabaseNeeded;
    const char* KeyNeedsFile;
    const char* KeysNeedsPath;
    const char* FileNeedsPath;
    const char* FileNeedsKeys;
    const char* PdfNeedsFile;
    const char* PlanNotWithEach;
};

// The texts in language.
const TCliTexts& CliTexts(TLanguage language);
