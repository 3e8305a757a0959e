// What the administrator's `upsoftdog central` commands ask of the history library, and what it
// answers: the command line reads the words and prints the answer, the library speaks to the
// database.
#pragma once

#include <QByteArray>
#include <QString>

// The administrator's commands on the central database.
enum class TCentralVerb { Init, Maintain, AddStation, AddReader, ListStations, RemoveStation };

struct TCentralAdminRequest {
    TCentralVerb Verb = TCentralVerb::Init;
    QString Database; // a libpq connection string or service=NAME, without a password
    QString Password; // asked on the terminal when the database wanted one; else empty
    QString Name;     // add-station, add-reader, remove-station: the login
    QString KeyFile;  // add-station --key: the station's public key as `history key` printed it
    bool Certificate = false; // add-station: the station logs in with a certificate, no password
    bool Json = false;        // list-stations: JSON Lines
};

struct TCentralAdminReport {
    enum class TResult {
        Done,
        NeedsPassword, // the database asks for a password that nothing gave
        BadInput,      // the name or the key file is wrong: nothing was changed
        Failed,        // the database could not be reached or refused: nothing was changed
    };
    TResult Result = TResult::Failed;
    QByteArray Output; // for standard output (UTF-8)
    QString Problem;   // why, when not Done: names the server, never the password
    // NeedsPassword: the server (host/dbname) and the user the password is asked for.
    QString Server;
    QString User;
};

// The history library's export that runs one request.
using TCentralAdminRun = void (*)(const TCentralAdminRequest*, TCentralAdminReport*);
