// The receipt's data (Receipt.h) from what history reconcile decided for an orders file: its
// rows, totals, stations, time span, unlisted locks and each station's last entry are
// ReconcileOrdersFile's, so that the receipt and history reconcile never disagree. What is here
// only says it as a receipt does: the outcome's name, the detail, the verify command.
#pragma once

#include "CliReconcile.h"
#include "Receipt.h"

// The receipt of reconciled, the orders of ordersFile held against the history asked names (host:
// the central database's stations of that host name). made is when, version the program's.
TReceipt ReceiptOfReconcile(const QString& ordersFile, const THistoryReconciling& asked,
                            const TReconciledOrders& reconciled, const QDateTime& made,
                            const QString& version);
