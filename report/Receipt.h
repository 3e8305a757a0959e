// The receipt of a batch of work orders as plain data: what the PDF shows, filled by whoever
// knows the orders and the history (the command line), rendered by the report module alone.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// How a listed lock came through the batch (history reconcile's states).
enum class TReceiptOutcome {
    Done,             // done once: upgraded, finished, or found needing nothing
    DoneMoreThanOnce, // done more than once
    Failed,           // its last upgrade failed
    Interrupted,      // its last upgrade was cut short and not finished
    Missing,          // never came through
};

// One work order and its customer.
struct TReceiptOrder {
    QString Number;
    QString Customer;
    int Locks = 0; // the locks it lists
};

// One lock of the table: a listed lock, or one upgraded in the time span without being listed.
struct TReceiptLock {
    QString LockNumber; // 8 upper-case hexadecimal digits
    QString Order;      // the order that lists it; empty for a lock not listed
    TReceiptOutcome Outcome = TReceiptOutcome::Missing;
    QString Detail;      // what failed (outcome and step), or how many times it was done; or empty
    QDateTime Time;      // UTC, when its deciding press started; invalid when missing
    QString Station;     // the host name of the station that pressed it; empty when missing
    qint64 Sequence = 0; // the sequence number of that press's last entry; 0: none
};

// What the table adds up to, as history reconcile's summary counts it.
struct TReceiptTotals {
    int Listed = 0;
    int Done = 0;     // done, once or more than once
    int Repeated = 0; // of the done, those done more than once
    int Failed = 0;
    int Interrupted = 0;
    int Missing = 0;
    int Unexpected = 0; // upgraded in the time span, listed by no order
};

// A station's last entry, as its signed chain ends, and the command line that checks the chain.
struct TReceiptStationTip {
    QString Station; // the station's id (a UUID)
    QString Host;    // its host name
    qint64 Sequence = 0;
    QString Hash;          // SHA-256 of that entry, lower-case hexadecimal
    QString VerifyCommand; // one line, as typed
};

struct TReceipt {
    QString OrdersFile; // as the operator named it
    std::vector<TReceiptOrder> Orders;
    QStringList Stations; // the host names of the stations of the table's presses (of Tips)
    // UTC: the first and the last start of a press of a listed lock; invalid when none.
    QDateTime From;
    QDateTime To;
    QString Source; // where the history was read: the station's file, or the central database
    std::vector<TReceiptLock> Locks;      // every listed lock, in the orders' order
    std::vector<TReceiptLock> Unexpected; // the unexpected locks
    TReceiptTotals Totals;
    std::vector<TReceiptStationTip> Tips;
    QDateTime Made;  // UTC, when the receipt was made
    QString Version; // the program's
};
