// The receipt's data, made from the orders file's locks (as its one reader, Orders.h, gives them)
// and each listed lock's outcome taken from its recorded upgrades. The one place that knows how a
// receipt is made: the history's reconciliation takes the place of what is here, and the receipt
// (Receipt.h) and its rendering stay as they are.
#pragma once

#include "HistoryEntry.h"
#include "HistoryRecord.h"
#include "Orders.h"
#include "Receipt.h"

#include <vector>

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
TReceipt BuildReceipt(const QString& ordersFile, const std::vector<TOrderLine>& lines,
                      const TReceiptHistory& history, const QDateTime& made,
                      const QString& version);
