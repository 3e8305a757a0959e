// upsoftdog history reconcile FILE: the locks an orders file lists held against the history (the
// station's file, or the central database's stations): each done (when, where, how often),
// failed, interrupted or missing, and the locks upgraded meanwhile that it does not list.
#pragma once

#include "DeploymentSettings.h"

// What history reconcile is asked.
struct THistoryReconciling {
    QString OrdersFile;
    QString Host;     // the central database: the stations of this host name
    bool All = false; // the central database: every station
    enum class TFormat { Table, Json, Csv } Format = TFormat::Table;
};

// Reads the orders file, reconciles its locks with the history and prints one row (or JSON
// object) per lock, the unexpected locks after them, and the summary; answers 0 when every listed
// lock is done, ExitCode::NotAllDone when one is not, 2 when the orders file cannot be used, 1
// when the history cannot be read.
int ReconcileHistory(const THistorySettings& settings, const THistoryReconciling& reconciling);
