// The station's history: the file's own work is TSqliteHistory's; the central database's
// listing, its problems and the sender that feeds it are made here from the settings.
#include "StationHistory.h"

#include "CentralHistory.h"

TStationHistory::TStationHistory(QString file, THistoryCentral central, QString keyFile)
    : TSqliteHistory(std::move(file), keyFile), Central_(std::move(central)),
      KeyFile_(std::move(keyFile)) {}

bool TStationHistory::ListCentral(const THistoryFilter& filter,
                                  std::vector<THistoryRecord>& records) {
    records.clear();
    if (!Central_.ReaderInUse()) {
        return Fail(CentralNoReaderProblem());
    }
    TCentralHistory central(Central_.Reader());
    if (!central.List(filter, records)) {
        return Fail(central.Problem());
    }
    return true;
}

bool TStationHistory::CentralEntries(const QString& host, std::vector<THistoryEntry>& entries,
                                     TChainKnowledge& known) {
    entries.clear();
    known = TChainKnowledge();
    if (!Central_.ReaderInUse()) {
        return Fail(CentralNoReaderProblem());
    }
    // Bounded as the listing is: every call on the server within the statements' bound.
    TCentralHistory central(Central_.Reader());
    if (!central.Entries(host, entries, known)) {
        return Fail(central.Problem());
    }
    return true;
}

bool TStationHistory::ReconcileCentral(const QString& host, const QStringList& locks,
                                       THistoryReconcileRows& rows) {
    rows = THistoryReconcileRows();
    if (!Central_.ReaderInUse()) {
        return Fail(CentralNoReaderProblem());
    }
    TCentralHistory central(Central_.Reader());
    if (!central.Reconcile(host, locks, rows)) {
        return Fail(central.Problem());
    }
    return true;
}

QString TStationHistory::Server() const {
    return TCentralHistory(Central_).Server();
}

QString TStationHistory::CentralProblem() const {
    return Central_.InUse() ? TCentralHistory(Central_).TargetProblem() : QString();
}

std::unique_ptr<THistorySender> TStationHistory::NewSender() {
    if (!Central_.InUse()) {
        return nullptr;
    }
    return std::make_unique<TCentralSender>(File(), Central_, KeyFile_);
}
