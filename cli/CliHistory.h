// upsoftdog history: the presses recorded, as a table on a terminal, JSON Lines or CSV.
#pragma once

#include "DeploymentSettings.h"
#include "HistoryRecord.h"

// How the history is listed.
struct THistoryListing {
    enum class TFormat { Table, Json, Csv } Format = TFormat::Table;
    THistoryFilter Filter;
};

// Prints the records of the history settings name that listing's filter lets through, the
// interrupted upgrades first; answers the exit code (1 when the history cannot be read).
int ListHistory(const THistorySettings& settings, const THistoryListing& listing);
