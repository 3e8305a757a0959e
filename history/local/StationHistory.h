// The station's history as the front ends get it: its SQLite file, and the team's central
// database that the file's records are sent on to when the settings name one.
#pragma once

#include "SqliteHistory.h"

// The history file of file, with the central database central names (none when its Database is
// empty: the file alone), its entries signed with keyFile's key (empty: the station's own).
class TStationHistory : public TSqliteHistory {
public:
    TStationHistory(QString file, THistoryCentral central, QString keyFile = QString());

    bool ListCentral(const THistoryFilter& filter, std::vector<THistoryRecord>& records) override;
    bool CentralEntries(const QString& host, std::vector<THistoryEntry>& entries,
                        TChainKnowledge& known) override;
    bool ReconcileCentral(const QString& host, const QStringList& locks,
                          THistoryReconcileRows& rows) override;
    QString Server() const override;
    QString CentralProblem() const override;
    std::unique_ptr<THistorySender> NewSender() override;

private:
    THistoryCentral Central_;
    QString KeyFile_;
};
