// upsoftdog history report FILE --pdf OUT: the receipt of the work orders FILE lists, as an A4
// PDF, written whole or not at all.
#pragma once

#include "DeploymentSettings.h"

// What the receipt is asked of.
struct THistoryReporting {
    QString OrdersFile;
    QString PdfFile;
    QString Host;      // the central database: the stations of this host name
    bool All = false;  // the central database: every station
    bool Json = false; // one JSON object on standard output
    QString Version;   // the program's
};

// Reconciles the orders file with the history as history reconcile does (ReconcileOrdersFile),
// renders that result as the receipt in the report module and writes it to PdfFile through a
// temporary file beside it. 0 when written, whatever the locks came to (history reconcile's exit
// code tells whether every one is done);
// 2 when the orders file or PdfFile cannot be used as given (a PdfFile there that is no regular
// file); 1 when the history cannot be read, the module cannot render or the PDF cannot be
// written (PdfFile is left as it was). Ends the run's Qt Core application object before the
// module renders.
int ReportHistory(const THistorySettings& settings, const THistoryReporting& reporting);
