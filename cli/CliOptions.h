// upsoftdog's command line: the command, its options, and the answers that end a run at once.
#pragma once

#include "ProgramLanguage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// The two commands, as the window's two buttons, the listing of their history, the station's
// public key and the check of the history's chains; and the administrator's commands on the
// central database.
enum class TCliCommand {
    View,
    Upgrade,
    History,
    HistoryKey,
    HistoryVerify,
    HistoryReconcile,
    HistoryReport,
    CentralInit,
    CentralMaintain,
    CentralAddStation,
    CentralAddReader,
    CentralListStations,
    CentralRemoveStation,
};

// Whether command is one of the administrator's central commands, which read no settings.
inline bool IsCentralCommand(TCliCommand command) {
    return command >= TCliCommand::CentralInit;
}
// Whether command names an orders file after it (history reconcile FILE, history report FILE).
inline bool TakesOrdersFile(TCliCommand command) {
    return command == TCliCommand::HistoryReconcile || command == TCliCommand::HistoryReport;
}
// Whether command names a login after it (central add-station NAME).
inline bool TakesLoginName(TCliCommand command) {
    return command == TCliCommand::CentralAddStation || command == TCliCommand::CentralAddReader ||
           command == TCliCommand::CentralRemoveStation;
}

// What the command line asks for.
struct TCliOptions {
    TCliCommand Command = TCliCommand::View;
    QString SettingsFile;       // the one settings file (absolute), or empty: the usual places
    bool Json = false;          // one JSON object per lock on standard output, never a prompt
    std::optional<bool> Finish; // --finish / --no-finish: the answer to the question
    std::string LockNumber;     // 8 upper-case hexadecimal digits, or empty: any lock
    bool Wait = false;          // wait for a lock to answer before running
    int WaitSeconds = 0;        // how long; 0 without end
    bool Each = false;          // the production loop
    int Count = 0;              // --each: stop after this many locks; 0 without end
    bool Verify = true;         // read the upgrade back
    bool Plan = false;          // a dry run: read the lock, print what the command would do
    // The work orders file (as given), or empty: none. view and upgrade (--orders): the orders
    // the run is for; history reconcile and report: the orders they hold the history against
    // (the central database's with Host or All).
    QString OrdersFile;
    // history: CSV instead of the table (Json: JSON Lines), and its filters (LockNumber too).
    bool Csv = false;
    QDateTime Since;
    QDateTime Until;
    QString Outcome;
    QString Host;       // history: one station's records
    bool Local = false; // history: the station's own file, not the central database
    bool Sync = false;  // history: send the records not yet sent, instead of a listing
    // history verify: every station of the central database (Host: one), the public keys to
    // trust (a key file or a folder of them), and an export to check instead of a database.
    bool All = false;
    QString Keys;
    QString ExportFile;
    // history report: the PDF it writes (OrdersFile: the orders it is the receipt of).
    QString PdfFile;
    // central: the database as the administrator reaches it (a libpq connection string or
    // service=NAME, never with a password), the login a command names, the station's public key
    // to register, and whether the station logs in with a certificate instead of a password.
    QString Database;
    QString LoginName;
    QString StationKeyFile;
    bool Certificate = false;
};

// What reading the command line answered: go on (no exit code), or print Output (to standard
// error when Error, as a JSON error object on standard output when Json) and end.
struct TCliAnswer {
    std::optional<int> ExitCode;
    QString Output;
    bool Error = false;
    // Whether the options, as far as they could be read, ask for JSON: a usage error is a JSON
    // object too then (an argument after "--", or an option's value, is no option).
    bool Json = false;
};

// Reads the arguments (the program's name first), each as its bytes turn into a path (a path
// that is not UTF-8 stays the same file). --help and the usage errors are in language, the
// toolkit's headings and errors too. Needs a QCoreApplication.
TCliAnswer ReadCliCommandLine(const QStringList& arguments, TCliOptions& options,
                              TLanguage language = LanguageFromEnvironment());

// The outcomes a history record can have, as --outcome takes them.
QStringList HistoryOutcomes();
