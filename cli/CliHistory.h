// upsoftdog history: the presses recorded, as a table on a terminal, JSON Lines or CSV (with the
// seals that let anyone check them), the records sent to the central database on demand, the
// station's public key, and the check of the stations' signed chains.
#pragma once

#include "DeploymentSettings.h"
#include "HistoryRecord.h"

// How the history is listed.
struct THistoryListing {
    enum class TFormat { Table, Json, Csv } Format = TFormat::Table;
    THistoryFilter Filter;
    bool Local = false; // the station's file even when a central database is set
};

// Prints the records of the history settings name that listing's filter lets through, the
// interrupted upgrades first; answers the exit code (1 when the history cannot be read).
// With a central database set and not Local, every station's records from it, and how many of
// this station's wait to be sent on standard error.
int ListHistory(const THistorySettings& settings, const THistoryListing& listing);

// upsoftdog history --sync: sends the records not yet sent now and says how many went and how
// many wait; 0 when none waits, 1 with the problem when the database cannot take them.
int SyncHistory(const THistorySettings& settings, bool json);

// How the history's chains are checked: the station's file by default.
struct THistoryVerifying {
    QString Host;       // the central database: the stations of this host name
    bool All = false;   // the central database: every station
    QString Keys;       // the public keys trusted (a file or a folder); empty: the history's own
    QString ExportFile; // an export to check instead of a database (with Keys)
    bool Json = false;  // one JSON object per station
};

// upsoftdog history key: prints the station's public key as --keys reads it back (its id, its
// fingerprint and the PEM), made when missing; 0, or 1 when it cannot be read or made.
int PrintStationKey(const THistorySettings& settings, bool json);

// upsoftdog history verify: checks each station's chain and prints one line (or JSON object)
// per station, with its first break; 0 when every chain holds, ExitCode::ChainBroken when one
// breaks or cannot be checked for want of its key, 1 when the entries or keys cannot be read.
int VerifyHistory(const THistorySettings& settings, const THistoryVerifying& verifying);
