// upsoftdog history: the presses recorded, as a table on a terminal, JSON Lines or CSV, and the
// records sent to the central database on demand.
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
