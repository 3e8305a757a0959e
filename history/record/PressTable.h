// The history's one SQL table, press, on either engine: its schema brought up to date, and the
// records written and read in SQL that SQLite and PostgreSQL both speak. (HistoryTable() is
// another thing: the records as a table for a terminal.)
#pragma once

#include "HistoryRecord.h"
#include "HistorySchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <map>
#include <vector>

// Statements prepared on one connection, by their SQL, each prepared once and run again.
struct THistoryStatement {
    QSqlQuery Query;
    bool Prepared = false;
};
using THistoryStatements = std::map<QString, THistoryStatement>;

// The press table of an open connection; every call answers, the failure's text in Problem().
class TPressTable {
public:
    // statements: where the connection keeps its prepared statements beyond this table; by
    // default the table keeps them and they go with it. Qt's PostgreSQL driver frees a statement
    // on the server when its query goes, and warns when the server has dropped the connection:
    // the central store keeps them for the connection's life and lets them go after it.
    TPressTable(const QSqlDatabase& db, const THistoryEngine& engine,
                THistoryStatements* statements = nullptr)
        : Db_(db), Engine_(engine), Statements_(statements != nullptr ? statements : &Own_) {}

    // Brings the schema up to date in one write transaction, applied once however many stores
    // start at once. False with Problem(), or with Newer() set when the schema is a later one.
    bool Migrate();
    // The later version found by the last Migrate; 0 when none.
    int Newer() const { return Newer_; }
    // Adds record (Id filled on the station's file). orNothing: a record whose RecordId is there
    // already is left as it is, no error, unless it is interrupted there and record says how its
    // press ended after all.
    bool Insert(THistoryRecord& record, bool orNothing = false);
    // Adds each of records in one transaction, each one's RecordId once.
    bool InsertAll(const std::vector<THistoryRecord>& records);
    // Rewrites the record of record.Id; it waits to be sent again.
    bool Update(const THistoryRecord& record);
    // The records filter lets through, in the order they were added, or by start time.
    bool List(const THistoryFilter& filter, bool byTime, std::vector<THistoryRecord>& records);
    // Up to limit ended records not yet sent, oldest first.
    bool Unsent(int limit, std::vector<THistoryRecord>& records);
    // Marks records sent at when, each only while its outcome is still the one sent.
    bool MarkSent(const std::vector<THistoryRecord>& records, const QDateTime& when);
    // How many ended records wait to be sent, and the start of the oldest.
    bool CountUnsent(qint64& count, QDateTime& oldest);

    // Why the last call failed.
    QString Problem() const { return Problem_; }
    // The driver's error of the last failure.
    QSqlError Error() const { return Error_; }

private:
    bool ReadVersion(int& version);
    // Opens the migration's write transaction.
    bool BeginMigration(QSqlQuery& q);
    // Keeps other stores out of the migration (PostgreSQL's lock on the version's table).
    bool LockVersions(QSqlQuery& q);
    // Applies the steps after version, in order.
    bool ApplyMigrations(QSqlQuery& q, int version);
    // Notes this program's version as the store's.
    bool WriteVersion(QSqlQuery& q);
    bool GiveRecordIds();
    bool Fail(const QSqlError& error);
    // Runs sql on q (q's prepared statement when sql is empty); false with Problem().
    bool Run(QSqlQuery& q, const QString& sql = QString());
    // The statement for sql, prepared; null with Problem() when it cannot be.
    QSqlQuery* Prepared(const QString& sql);
    // Runs body in one transaction: committed when it answers true, else rolled back (body
    // notes its own failure).
    bool InTransaction(const std::function<bool()>& body);
    // Ends the transaction a failure left open; a connection the server dropped has none left.
    void RollBack();
    bool Select(const QString& where, const QVariantList& values, std::vector<THistoryRecord>& out);

    QSqlDatabase Db_;
    const THistoryEngine& Engine_;
    int Newer_ = 0;
    QString Problem_;
    QSqlError Error_;
    THistoryStatements Own_;
    THistoryStatements* Statements_;
};

// The text of a driver's error for the operator: the database's own words when it gave some.
QString HistoryErrorText(const QSqlError& error);

// Runs sql on q (q's prepared statement when sql is empty); false with error. Every statement
// of the history, on either engine, is run through it, its failure noted or said to be none.
bool RunStatement(QSqlQuery& q, QSqlError& error, const QString& sql = QString());

// Prepares sql on q; false with error.
bool PrepareStatement(QSqlQuery& q, const QString& sql, QSqlError& error);

// Closes db and removes its connection name: the handle let go first, as Qt asks.
void DropConnection(QSqlDatabase& db, const QString& name);
