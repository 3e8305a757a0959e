// The receipt's data, made from what the history gives today: a plain read of the orders file's
// lock, order and customer columns, and each listed lock's outcome taken from its recorded
// upgrades. The one place that knows how a receipt is made: the orders file's own reader and the
// history's reconciliation take the place of what is here, and the receipt (Receipt.h) and its
// rendering stay as they are.
#pragma once

#include "HistoryEntry.h"
#include "HistoryRecord.h"
#include "Receipt.h"

#include <vector>

// One line of the orders file: a lock and the order that lists it.
struct TReceiptOrderLine {
    QString Lock; // 8 upper-case hexadecimal digits
    QString Order;
    QString Customer;
};

// Reads the orders file (CSV, UTF-8, RFC 4180 quoting, a header row naming at least the lock,
// order and customer columns); false with problem, which names the file and the line.
bool ReadReceiptOrders(const QString& file, std::vector<TReceiptOrderLine>& lines,
                       QString& problem);

// What the history gives to the receipt: each press's record (oldest first), the stations'
// entries, and where they were read.
struct TReceiptHistory {
    std::vector<THistoryRecord> Records;
    std::vector<THistoryEntry> Entries;
    bool Central = false; // read from the central database (else the station's file)
    QString Source;       // as the receipt names it
};

// Where the history was read, as the receipt names it: the station's file, or the central
// database (server as messages name it, host/dbname) with the station asked for (empty: all).
QString LocalReceiptSource(const QString& file);
QString CentralReceiptSource(const QString& server, const QString& host);

// The receipt of the orders file's lines against the history. made is when, version the program's.
TReceipt BuildReceipt(const QString& ordersFile, const std::vector<TReceiptOrderLine>& lines,
                      const TReceiptHistory& history, const QDateTime& made,
                      const QString& version);
