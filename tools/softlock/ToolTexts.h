// The softlock tool's command-line texts in the locale's language: its usage errors and the
// hints after them, each written once in each language. Its help is in Help.cpp, the same way.
#pragma once

#include "ProgramLanguage.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace softlocktool {

struct TToolTexts {
    const char* TryCommand;     // %1: the command
    const char* TryTool;        // the hint without a command
    const char* NeedsValue;     // %1: the option
    const char* TakesNoValue;   // %1: the option
    const char* UnknownOption;  // %1: the option
    const char* Missing;        // %1: what is missing
    const char* Unexpected;     // %1: the argument
    const char* NotALockName;   // %1: the name
    const char* PortsNeedsDir;  //
    const char* CommandNeeded;  //
    const char* UnknownCommand; // %1: the word
    const char* ListSeparator;  // between the names of a list
    const char* ListLast;       // before its last name
    const char* OffsetRange;    // %1: the memory's size
    const char* CountRange;     // %1: the largest count; %2: the memory's size
    const char* IdNeeded;
    const char* IdDigits;
    const char* HexPairs;
    const char* DoesNotFit; // %1: the bytes; %2: the offset; %3: the memory's size
    const char* KindOneOf;
    const char* KindOneOfOrAll;
    const char* NRange;
    const char* CodeRange;
    const char* Together; // %1, %2: two options that exclude each other
    // A secret the command needs: %1 what (one of the five after); %2 the key; %3 its section;
    // %4 where it was looked for (one of the three after them).
    const char* Needed;
    const char* LegacyWords;
    const char* CurrentWords;
    const char* UpgradeText;
    const char* LegacyWordsOf;  // %1: the lock
    const char* CurrentWordsOf; // %1: the upgraded lock
    const char* FromInput;
    const char* FromFile;
    const char* FromSettings;
    const char* FromProgram; // the program's settings alone
    // %1: the key; %2: its section; %3: where it was looked for.
    const char* KeyNeeded;
    // %1: the option; %2: the key; %3: its section.
    const char* SecretRefused;
    // A value for a company field: %1 what it is (one of the three after, or an argument's
    // name), %2 and %3 its sizes.
    const char* HoldsTerminator;
    const char* TooLong; // %1: what; %2: its bytes; %3: the most the field holds
    const char* NotGbk;  // %1: what; %2: the text
    const char* EncryptedCode;
    const char* InGbk; // %1: what
    // %1: its bytes; %2: InGbkSuffix or nothing; %3: the most that fit; %4: the field's digits;
    // %5: the block's size.
    const char* CodeTooLong;
    const char* InGbkSuffix;
};

// The language of the tool's command-line texts: the locale's (LanguageFromEnvironment).
TLanguage ToolLanguage();

// The texts in the tool's language.
const TToolTexts& ToolTexts();

// text with %1, %2, ... replaced by the arguments in order.
std::string Fill(std::string_view text, std::initializer_list<std::string> arguments);

// Names as a list in the tool's language: "NAME, OFFSET or COUNT", "NAME、OFFSET 或 COUNT".
std::string ToolList(std::initializer_list<const char*> names);

} // namespace softlocktool
