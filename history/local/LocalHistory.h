// The station's history when the settings name no central database: its SQLite file alone,
// answering the central calls as the station's history does without one, with nothing of libpq.
#pragma once

#include "SqliteHistory.h"

// How a central database named by central would be called in messages (libpq's reading of the
// environment decides it), from the central library, loaded only when asked.
using TCentralServerCall = QString (*)(const THistoryCentral* central);

// The history file of file, signed with keyFile's key (empty: the station's own); central names
// no database to send to nor to read from.
class TLocalHistory : public TSqliteHistory {
public:
    TLocalHistory(QString file, THistoryCentral central, QString keyFile,
                  TCentralServerCall server);

    bool ListCentral(const THistoryFilter& filter, std::vector<THistoryRecord>& records) override;
    bool CentralEntries(const QString& host, std::vector<THistoryEntry>& entries,
                        TChainKnowledge& known) override;
    bool ReconcileCentral(const QString& host, const QStringList& locks,
                          THistoryReconcileRows& rows) override;
    QString Server() const override;

private:
    THistoryCentral Central_;
    TCentralServerCall ServerCall_;
};
