// upsoftdog's options as one table: each option once, with the commands it belongs to, how its
// value is read and its help in both languages. The parser, --help, the bash completion and the
// manual page's test all read it.
#pragma once

#include "CliOptions.h"
#include "CliTexts.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>

// The commands, as bits: the commands an option belongs to are a set of them.
enum TCliVerb : unsigned {
    CliView = 1U,
    CliUpgrade = 2U,
    CliHistory = 4U,
    CliHistoryKey = 8U,
    CliHistoryVerify = 16U,
    CliCentralInit = 32U,
    CliCentralMaintain = 64U,
    CliCentralAddStation = 128U,
    CliCentralAddReader = 256U,
    CliCentralListStations = 512U,
    CliCentralRemoveStation = 1024U,
    CliHistoryReport = 2048U,
    CliHistoryReconcile = 4096U,
};
// The administrator's commands on the central database.
constexpr unsigned CliCentral = CliCentralInit | CliCentralMaintain | CliCentralAddStation |
                                CliCentralAddReader | CliCentralListStations |
                                CliCentralRemoveStation;
// The commands of a station, which read its settings.
constexpr unsigned CliStationVerbs = CliView | CliUpgrade | CliHistory | CliHistoryKey |
                                     CliHistoryVerify | CliHistoryReport | CliHistoryReconcile;
constexpr unsigned CliEveryVerb = CliStationVerbs | CliCentral;

// A text in both languages.
using TCliText = TProgramText;

// A command's name on the command line (a command of another, history key, follows its name),
// what it does and the argument it names after it, as its help shows them.
struct TCliVerbName {
    TCliVerb Verb;
    TCliCommand Command;
    const char* Name;
    const char* Parent;      // the command it belongs to, or nullptr
    TCliText Summary;        // what the command does
    const char* Argument;    // what it names after it (FILE, NAME), or nullptr
    TCliText ArgumentHelp{}; // what that is
};
std::span<const TCliVerbName> CliVerbNames();
const TCliVerbName& CliVerbName(TCliCommand command);
// The words that give a command on the command line: "view", "history verify".
QStringList CliVerbWords(const TCliVerbName& verb);

// What follows an option: nothing, a value (--lock NUMBER), or a value only when written
// --wait=SECONDS.
enum class TCliValue { None, Required, Optional };

// What the bash completion offers for an option's value.
enum class TCliCompletion { Nothing, Files, Outcomes };

// What an option's reader has to hand: the option's value (empty for a flag, and for an optional
// value not written), whether its optional value was written, whether another option was given,
// the options to fill, and the texts of its problems.
struct TCliOptionReading {
    QString Value;
    bool ValueWritten = false;
    std::function<bool(const char* name)> Given;
    TCliOptions& Options;
    const TCliTexts& Texts;
};

// Reads one given option into the options; answers the problem, or nothing.
using TCliOptionReader = std::optional<QString> (*)(const TCliOptionReading& reading);

struct TCliOption {
    const char* Name;      // the long name, without "--"
    const char* Short;     // the one-letter name, or nullptr
    TCliValue Value;       // what follows it
    const char* ValueName; // its value as the help and the manual name it, or nullptr
    unsigned Verbs;        // the commands it belongs to (TCliVerb bits)
    TCliText Help;         // one line of help
    TCliOptionReader Read; // nullptr for the options that end the run at once
    TCliCompletion Completion = TCliCompletion::Nothing;
    const char* Mention = nullptr; // how problems name it, when not as --Name alone
};

// Every option, in the order the help lists them.
std::span<const TCliOption> CliOptionTable();

// How problems name an option: its Mention, or --Name.
QString CliMention(const TCliOption& option);

// The problem of an option given to a command it does not belong to.
QString CliVerbProblem(const TCliOption& option, TCliCommand command, const TCliTexts& texts);

// Names as a list in the texts' language: "a、b 或 c", "a, b or c".
QString CliList(const QStringList& names, const TCliTexts& texts);

// The program's description, as the help shows it before its commands.
extern const TCliText CliDescription;
