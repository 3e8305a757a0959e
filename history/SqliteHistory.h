// The history in an SQLite file through Qt SQL: the one implementation of THistory.
#pragma once

#include "HistoryRecord.h"

#include <QSqlDatabase>

// The application id in the file's header, by which a history file is told from other SQLite
// files ("LKHS").
inline constexpr qint32 HistoryApplicationId = 0x4C4B4853;
// The schema this program writes; a file of a later one is left as it is.
inline constexpr int HistorySchemaVersion = 1;
// How long a press waits for another instance's commit before the history counts as unusable.
inline constexpr int HistoryBusyTimeoutMs = 3000;

// One history file, opened on the first call that needs it.
class TSqliteHistory : public THistory {
public:
    explicit TSqliteHistory(QString file);
    ~TSqliteHistory() override;
    TSqliteHistory(const TSqliteHistory&) = delete;
    TSqliteHistory& operator=(const TSqliteHistory&) = delete;

    bool Open() override;
    QString File() const override { return File_; }
    QString Problem() const override { return Problem_; }
    QString TakeNotice() override;
    bool Add(THistoryRecord& record) override;
    bool Update(const THistoryRecord& record) override;
    bool List(const THistoryFilter& filter, std::vector<THistoryRecord>& records) override;

private:
    // What opening found.
    enum class TCheck { Usable, Damaged, Unusable };

    TCheck OpenOnce(bool readOnly);
    TCheck CheckFile(bool readOnly);
    bool Migrate();
    bool MarkInterrupted();
    void Close();
    // Renames the damaged file (and its write-ahead log) aside; false when that failed.
    bool MoveAside(const QString& why);
    bool Fail(const QString& problem);

    QString File_;
    QString Connection_;
    QSqlDatabase Db_;
    bool Open_ = false;
    bool Writable_ = false;
    // The file checked, so that a file another instance put in place is never moved aside.
    quint64 Device_ = 0;
    quint64 Inode_ = 0;
    QString Problem_;
    QString Notice_;
};
