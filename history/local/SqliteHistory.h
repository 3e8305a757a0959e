// The history in an SQLite file through Qt SQL: the station's own record of its presses.
#pragma once

#include "HistoryRecord.h"
#include "HistorySchema.h"
#include "PressTable.h"
#include "StationChain.h"

#include <QSqlDatabase>
#include <QSqlQuery>

struct stat;

// How long a press waits for another instance's commit before the history counts as unusable.
inline constexpr int HistoryBusyTimeoutMs = 3000;

// One history file, opened on the first call that needs it. Every record is written as entries
// of the station's chain, sealed with the station's key.
class TSqliteHistory : public THistory {
public:
    // keyFile: the private key the settings name ([History] Key=); empty: the station's own,
    // made beside the file on first use.
    explicit TSqliteHistory(QString file, QString keyFile = QString());
    ~TSqliteHistory() override;
    TSqliteHistory(const TSqliteHistory&) = delete;
    TSqliteHistory& operator=(const TSqliteHistory&) = delete;

    bool Open() override;
    QString File() const override { return File_; }
    QString Problem() const override { return Problem_; }
    QString TakeNotice() override;
    QString TakeChainNotice() override { return std::exchange(ChainNotice_, QString()); }
    bool Add(THistoryRecord& record) override;
    bool Update(const THistoryRecord& record) override;
    bool List(const THistoryFilter& filter, std::vector<THistoryRecord>& records) override;
    bool Unsent(qint64& count, QDateTime& oldest) override;
    bool OldestUnsent(QDateTime& oldest) override;
    bool Entries(std::vector<THistoryEntry>& entries, TChainKnowledge& known) override;
    bool Reconcile(const QStringList& locks, THistoryReconcileRows& rows) override;
    bool KeyText(QByteArray& text) override;

    // Up to limit ended records whose latest entry is not yet sent, oldest first.
    bool UnsentRecords(int limit, std::vector<THistoryRecord>& records);
    // Marks the latest entry of each of records sent now, and the station's entries before it:
    // a record with a later entry since (its outcome changed) still waits.
    bool MarkSent(const std::vector<THistoryRecord>& records);
    // Up to limit of the station's entries not yet sent, by sequence number.
    bool UnsentEntries(int limit, std::vector<THistoryEntry>& entries);
    // Marks entries sent now, and the station's entries before them.
    bool MarkEntriesSent(const std::vector<THistoryEntry>& entries);
    // The station's key, loaded by Open.
    const TStationKey& StationKey() const { return Chain_.Key(); }

protected:
    // Notes problem as the last failure's; answers false.
    bool Fail(const QString& problem);

private:
    // What opening found.
    enum class TCheck { Usable, Damaged, Unusable };

    // What the file's header and schema say, read in one snapshot.
    struct THeader {
        qint64 ApplicationId = 0;
        int Version = 0;
        int Objects = 0;
    };

    TCheck OpenOnce(bool readOnly);
    // Makes the folders, makes the file private, and sees that a regular file stands at the
    // path, noting which; false with Problem().
    bool LookAtPath(bool readOnly);
    // Opens the connection to the file; false with Problem().
    bool Connect(bool readOnly);
    TCheck CheckFile(bool readOnly);
    // Runs sql on q (q's prepared statement when sql is empty); false with q's error.
    static bool Run(QSqlQuery& q, const QString& sql);
    bool ReadHeader(QSqlQuery& q, THeader& header);
    // Whether the header is this program's history, of a schema it may use.
    TCheck JudgeHeader(const THeader& header);
    // The problem of a query on the file that failed: damage when SQLite says so.
    TCheck ReadFailed(const QSqlQuery& q);
    // Puts the file in write-ahead-log mode, waiting out another instance doing the same.
    bool SwitchToWal(QSqlQuery& q);
    bool Migrate();
    // In the migration's transaction: the old rows as migrated entries after the chain's key.
    bool ChainPresses();
    // Settles the chain as opening finds it (Settle) and marks the records of presses whose
    // process is gone interrupted, in one transaction.
    bool SettleChain();
    bool MarkInterrupted(TEntryTable& table);
    // Takes into an ending record what its press's earlier entries say of all but its end.
    bool KeepUnended(TEntryTable& table, THistoryRecord& record);
    // Appends an entry of kind for record, filling its Id (when new), Station and Seq; ending:
    // the end of a press added before, which keeps what its earlier entries say (KeepUnended).
    bool Append(const QString& kind, THistoryRecord& record, bool ending);
    // Marks the station's entries up to the highest of seqs sent now.
    bool MarkSeqsSent(const std::vector<qint64>& seqs);
    // Opens the file, read only when it cannot be written; false with Problem().
    bool OpenToRead();
    void Close();
    // Narrows the mode of the file (fd, st) to 0600 when it is this user's and others can read
    // or write it, else notes that it cannot; notes a folder dir anyone can write. Once.
    void GuardModes(int fd, const struct stat& st, const QString& dir);
    // Renames the damaged file (and its write-ahead log) aside under a name no file has; false
    // when that failed.
    bool MoveAside(const QString& why);

    QString File_;
    QString Connection_;
    QSqlDatabase Db_;
    bool Open_ = false;
    bool Writable_ = false;
    // Whether what opening finds (a break at the file's end, presses cut short) has been
    // written; a check of the chain opens the file without writing it, and the next press does.
    bool Settled_ = false;
    bool Checking_ = false;
    // The file checked, so that a file another instance put in place is never moved aside.
    quint64 Device_ = 0;
    quint64 Inode_ = 0;
    QString Problem_;
    QString Notice_;
    QString ChainNotice_;
    bool ModesChecked_ = false;
    TStationChain Chain_;
    // The entries' statements, prepared once for the connection's life: a press prepares none.
    THistoryStatements Statements_;
};
