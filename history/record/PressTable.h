// The history's schema on either engine brought up to date, and the statements run in SQL that
// SQLite and PostgreSQL both speak. (HistoryTable() is another thing: the records as a table for
// a terminal.)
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

// The history tables of an open connection; every call answers, the failure's text in Problem().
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
    // start at once. chainPresses: on the station's file, turns its press rows into entries
    // within that transaction (ChainPresses). False with Problem(), or with Newer() set when the
    // schema is a later one.
    bool Migrate(const std::function<bool()>& chainPresses = {});
    // The later version found by the last Migrate; 0 when none.
    int Newer() const { return Newer_; }

    // Why the last call failed.
    QString Problem() const { return Problem_; }
    // The driver's error of the last failure.
    QSqlError Error() const { return Error_; }
    // Runs body in one write transaction: committed when it answers true, else rolled back
    // (body notes its own failure).
    bool InTransaction(const std::function<bool()>& body);

protected:
    bool Fail(const QSqlError& error);
    // Notes problem as the last failure's; answers false.
    bool Fail(const QString& problem);
    // Runs sql on q (q's prepared statement when sql is empty); false with Problem().
    bool Run(QSqlQuery& q, const QString& sql = QString());
    // The statement for sql, prepared; null with Problem() when it cannot be.
    QSqlQuery* Prepared(const QString& sql);
    // Ends the transaction a failure left open; a connection the server dropped has none left.
    void RollBack();
    const THistoryEngine& Engine() const { return Engine_; }
    QSqlDatabase& Db() { return Db_; }

private:
    bool ReadVersion(int& version);
    // Opens the migration's write transaction.
    bool BeginMigration(QSqlQuery& q);
    // Keeps other stores out of the migration (PostgreSQL's lock on the version's table).
    bool LockVersions(QSqlQuery& q);
    // Applies the steps after version, in order.
    bool ApplyMigrations(QSqlQuery& q, int version, const std::function<bool()>& chainPresses);
    // Runs statements, "%ID%" the engine's row number type.
    bool RunAll(QSqlQuery& q, const std::vector<QString>& statements);
    // Notes this program's version as the store's.
    bool WriteVersion(QSqlQuery& q);
    bool GiveRecordIds();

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
