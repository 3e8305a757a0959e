// The station's history without a central database: what the station's history answers then.
#include "LocalHistory.h"

// Opens nothing yet: the base opens the file at the first call that needs it. server may be null,
// which Server() checks for.
TLocalHistory::TLocalHistory(QString file, THistoryCentral central, QString keyFile,
                             TCentralServerCall server)
    : TSqliteHistory(std::move(file), std::move(keyFile)), Central_(std::move(central)),
      ServerCall_(server) {}

// Fails without opening the local file; records is emptied first, so rows left from an earlier
// call can't pass for central ones.
bool TLocalHistory::ListCentral(const THistoryFilter&, std::vector<THistoryRecord>& records) {
    records.clear();
    return Fail(CentralNoReaderProblem());
}

bool TLocalHistory::CentralEntries(const QString&, std::vector<THistoryEntry>& entries,
                                   TChainKnowledge& known) {
    entries.clear();
    known = TChainKnowledge();
    return Fail(CentralNoReaderProblem());
}

bool TLocalHistory::ReconcileCentral(const QString&, const QStringList&,
                                     THistoryReconcileRows& rows) {
    rows = THistoryReconcileRows();
    return Fail(CentralNoReaderProblem());
}

// Works the name out anew at each call and keeps nothing; a null ServerCall_ gives an empty name.
QString TLocalHistory::Server() const {
    return ServerCall_ != nullptr ? ServerCall_(&Central_) : QString();
}
