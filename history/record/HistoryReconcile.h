// A batch of work orders held against the history: for each listed lock whether it is done (and
// how often), failed, interrupted or missing, and which locks were upgraded meanwhile without
// being listed. The store reads the rows in one query (THistory::Reconcile, ReconcileCentral);
// ReconcileOrders decides; `history reconcile` and the receipt print what it decided.
#pragma once

#include "HistoryRecord.h"

#include <optional>
#include <vector>

// One listed lock of the batch: its number (8 hexadecimal digits; any case), its work order and
// the order's customer.
struct THistoryOrder {
    QString Lock;
    QString Order;
    QString Customer;
};

// A station's last entry, as a receipt names it for the one-line check of the chain.
struct THistoryStationTip {
    QString Station;
    QString Host;
    qint64 Seq = 0;
    QString Hash;
};

// What the history holds of a batch, read in one query: records as the listing has them (each
// its press's latest entry, with Station and Seq) but without the lines the press printed, oldest
// first (by start, then as stored).
struct THistoryReconcileRows {
    // Every upgrade or finish of a listed lock, but those refused before they wrote (a refusal
    // did nothing to the lock).
    std::vector<THistoryRecord> Listed;
    // Every press of a lock not listed that ended upgraded or finished between the first and the
    // last start of a press in Listed (none when Listed is empty).
    std::vector<THistoryRecord> Unexpected;
    // The last entry of each station that made a press above, by station.
    std::vector<THistoryStationTip> Tips;
};

// What became of a listed lock; Unexpected: a lock upgraded in the batch's time that it does not
// list.
enum class TReconcileState { Done, Failed, Interrupted, Missing, Unexpected };

// The state's stable name, as JSON and CSV give it: done, failed, interrupted, missing,
// unexpected.
QString ReconcileStateName(TReconcileState state);

// One lock as reconcile found it.
struct TReconciledLock {
    // The lock as listed (an unexpected lock: its number, and the order and customer its first
    // press recorded).
    THistoryOrder Listed;
    TReconcileState State = TReconcileState::Missing;
    // How many of its presses left it done: upgraded, finished, or found needing nothing (an
    // unexpected lock: upgraded or finished). Done with more than one: done more than once.
    int Times = 0;
    // How many presses of it the history holds (upgrades and finishes not refused).
    int Presses = 0;
    // The press that decides: done (and unexpected): the first that left it done; failed and
    // interrupted: its last press (its outcome and step); none when missing.
    std::optional<THistoryRecord> Press;
};

// A batch reconciled.
struct THistoryReconcile {
    std::vector<TReconciledLock> Locks;      // each listed lock, in the order listed
    std::vector<TReconciledLock> Unexpected; // each lock not listed, by its first press
    std::vector<THistoryStationTip> Tips;    // as the rows give them
    // The batch's time: the first and the last start of a press of a listed lock; invalid when
    // no listed lock has a press.
    QDateTime First;
    QDateTime Last;
    int Done = 0;
    int Repeated = 0; // of the done, those done more than once
    int Failed = 0;
    int Interrupted = 0;
    int Missing = 0;

    // Whether every listed lock is done (done more than once is done).
    bool AllDone() const { return Done == static_cast<int>(Locks.size()); }
};

// Decides each listed lock's state from rows (as a store's Reconcile reads them for these
// orders' locks), and gathers the unexpected locks and the counts.
THistoryReconcile ReconcileOrders(const std::vector<THistoryOrder>& orders,
                                  const THistoryReconcileRows& rows);

// The listed locks' numbers as the store's query takes them: upper case, each once.
QStringList ReconcileLocks(const std::vector<THistoryOrder>& orders);
