// upsoftdog history reconcile FILE: the locks an orders file lists held against the history (the
// station's file, or the central database's stations): each done (when, where, how often),
// failed, interrupted or missing, and the locks upgraded meanwhile that it does not list.
#pragma once

#include "DeploymentSettings.h"
#include "HistoryReconcile.h"

// What history reconcile is asked.
struct THistoryReconciling {
    QString OrdersFile;
    QString Host;     // the central database: the stations of this host name
    bool All = false; // the central database: every station
    enum class TFormat { Table, Json, Csv } Format = TFormat::Table;
};

// What ReconcileOrdersFile read and decided: the one result that history reconcile prints and
// the receipt is made of, and where the history was read.
struct TReconciledOrders {
    THistoryReconcile Result;
    bool Central = false; // the central database (else the station's file)
    // The station's file, or the central database's server as messages name it (host/dbname).
    QString Where;
};

// Reads the orders file and reconciles its locks with the history reconciling names (the
// station's file, or the central database's stations) into reconciled: what history reconcile
// prints, and the receipt too. The orders file is read by the orders file's one reader
// (Orders.h). False with problem and the exit code it calls for: 2 when the orders file cannot
// be used (problem is the reader's, naming the file, line and column), 1 when the history cannot
// be read. A history not yet written holds
// nothing: every lock is missing (and a notice says so on standard error).
bool ReconcileOrdersFile(const THistorySettings& settings, const THistoryReconciling& reconciling,
                         TReconciledOrders& reconciled, QString& problem, int& exitCode);

// history reconcile: ReconcileOrdersFile, then one row (or JSON object) per lock, the unexpected
// locks after them, and the summary; answers 0 when every listed lock is done,
// ExitCode::NotAllDone when one is not, 2 when the orders file cannot be used, 1 when the
// history cannot be read.
int ReconcileHistory(const THistorySettings& settings, const THistoryReconciling& reconciling);
