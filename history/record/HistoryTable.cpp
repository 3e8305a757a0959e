// The history's table in SQL both engines speak: migrations, records in and out, the queue.
#include "HistoryTable.h"

#include <QSqlQuery>
#include <QUuid>

namespace {

// The order of these names is binding: Insert pairs them with the values by position, and FromRow
// reads them back by position. A column added or moved here must move in both.
const QString Columns = QString::fromLatin1(HistoryRecordColumns);
// Whether a later press on an interrupted press's lock ended it (upgraded, finished, or found
// nothing to do): the interrupted upgrade is resolved.
const QString Resolved = QStringLiteral(
    "CASE WHEN outcome = 'interrupted' AND EXISTS (SELECT 1 FROM press AS later"
    " WHERE upper(later.lock_number) = upper(press.lock_number) AND later.started > press.started"
    " AND later.outcome IN ('upgraded', 'finished', 'nothing-to-do')) THEN 1 ELSE 0 END");
// Gives each row 22 values: the id at 0, the record's own columns at 1 to 19, sent at 20 and the
// computed resolved flag at 21. FromRow counts on exactly this layout.
const QString Selected = QStringLiteral("id, ") + Columns + QStringLiteral(", sent, ") + Resolved;
// Ended and not yet sent: a record still started is sent once its press ends or is found
// interrupted.
const QString Waiting = QStringLiteral("sent IS NULL AND outcome <> 'started'");

// Builds a record from the row q stands on, taking the values strictly in Selected's order;
// swapping two reads would put values in the wrong fields without an error. A NULL text comes back
// empty and a NULL number as 0.
THistoryRecord FromRow(const QSqlQuery& q) {
    THistoryRecord r;
    int c = 0;
    r.Id = q.value(c++).toLongLong();
    r.RecordId = q.value(c++).toString();
    r.Started = HistoryTime(q.value(c++));
    r.Ended = HistoryTime(q.value(c++));
    r.Command = q.value(c++).toString();
    r.User = q.value(c++).toString();
    r.Host = q.value(c++).toString();
    r.Version = q.value(c++).toString();
    r.LockNumber = q.value(c++).toString();
    r.Category = q.value(c++).toString();
    r.Code = q.value(c++).toString();
    r.Outcome = q.value(c++).toString();
    r.FailedStep = q.value(c++).toInt();
    r.DriverOperation = q.value(c++).toInt();
    r.DriverResult = q.value(c++).toInt();
    r.Lines = HistoryLines(q.value(c++).toString());
    r.Pid = q.value(c++).toLongLong();
    r.BootId = q.value(c++).toString();
    r.ProcessStart = q.value(c++).toLongLong();
    r.PidNamespace = q.value(c++).toLongLong();
    r.Sent = HistoryTime(q.value(c++));
    r.Resolved = q.value(c++).toInt() != 0;
    return r;
}

// A record sent again keeps its one row. Only an interrupted press's row is replaced, by the
// end its process wrote after all (it ran on where it was taken for dead): an outcome that
// ended a press never changes again, so a late copy of an earlier version changes nothing.
const QString Replaced = QStringLiteral(
    "DO UPDATE SET ended = excluded.ended, command = excluded.command,"
    " lock_number = excluded.lock_number, category = excluded.category, code = excluded.code,"
    " outcome = excluded.outcome, failed_step = excluded.failed_step,"
    " driver_operation = excluded.driver_operation, driver_result = excluded.driver_result,"
    " lines = excluded.lines"
    " WHERE press.outcome = 'interrupted' AND excluded.outcome <> 'interrupted'");

// A count of 3 gives "?, ?, ?", one mark for each value that Insert then binds.
QString Placeholders(int count) {
    QStringList marks;
    for (int i = 0; i < count; ++i) {
        marks << QStringLiteral("?");
    }
    return marks.join(QStringLiteral(", "));
}

} // namespace

// Prefers the database's own words, which name the actual cause, to the driver's general text; a
// text of spaces alone counts as none.
QString HistoryErrorText(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) {
        text = error.driverText().trimmed();
    }
    return text.isEmpty() ? error.text() : text;
}

// Returns false in every case, so that a failing step can record its error and leave in one
// statement: return Fail(...).
bool THistoryTable::Fail(const QSqlError& error) {
    Error_ = error;
    Problem_ = HistoryErrorText(error);
    return false;
}

// Keeps one statement per SQL text, so a repeated call skips the parsing. A statement that failed
// to prepare stays marked unprepared and is tried again at the next call. The result is shared:
// two callers of the same text get the same query, so one must be done with its rows before the
// other starts. Null means failure, with the error already recorded.
QSqlQuery* THistoryTable::Prepared(const QString& sql) {
    auto at = Statements_->find(sql);
    if (at == Statements_->end()) {
        at = Statements_->emplace(sql, THistoryStatement{QSqlQuery(Db_)}).first;
    }
    THistoryStatement& statement = at->second;
    if (!statement.Prepared) {
        // Must be set before prepare to take effect. Rows are read once from first to last, so Qt
        // need not cache them for going back.
        statement.Query.setForwardOnly(true);
        statement.Prepared = statement.Query.prepare(sql);
        if (!statement.Prepared) {
            Fail(statement.Query.lastError());
            return nullptr;
        }
    }
    return &statement.Query;
}

// Does not report its own failure through Fail, so Problem_ keeps the error that led to the
// rollback.
void THistoryTable::RollBack() {
    if (Db_.isOpen()) {
        QSqlQuery(Db_).exec(QStringLiteral("ROLLBACK"));
    }
}

// Reads the store's schema version. max() yields a row even from an empty table, so a table just
// made reads as NULL and gives version 0, from which every migration runs.
bool THistoryTable::ReadVersion(int& version) {
    QSqlQuery q(Db_);
    if (q.exec(QStringLiteral("SELECT max(version) FROM history_schema")) && q.next()) {
        version = q.value(0).toInt();
        return true;
    }
    // A file of the first version kept its version in its header alone.
    version = 0;
    if (Engine_.Sqlite) {
        if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
            return Fail(q.lastError());
        }
        version = q.value(0).toInt();
    }
    return true;
}

// Checks the version without a lock first, then again inside the transaction, where no other
// process can change it, and applies the missing steps. The steps and the new version are
// committed together, so a failure leaves the store at its old version.
bool THistoryTable::Migrate() {
    // Set again only when the store turns out to be of a later schema; a caller can so tell that
    // refusal from an ordinary failure, as both return false.
    Newer_ = 0;
    int version = 0;
    // A store at this version costs no write (and no lock on the central database).
    if (ReadVersion(version) && version == HistorySchemaVersion) {
        return true;
    }
    QSqlQuery q(Db_);
    const QString schemaTable =
        QStringLiteral("CREATE TABLE IF NOT EXISTS history_schema (version INTEGER NOT NULL)");
    // PostgreSQL locks the version's table for the migration, so it is made first; two
    // stations making it at once leave one, and the loser finds it in the transaction.
    if (!Engine_.Sqlite) {
        q.exec(schemaTable);
    }
    // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would wait until the first write,
    // and two processes could both read the old version and both migrate.
    if (!q.exec(Engine_.Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))) {
        return Fail(q.lastError());
    }
    // The version is read anew because another process may have migrated since the first read.
    // PostgreSQL's EXCLUSIVE mode holds off other migrations but still lets plain reads of the
    // table through.
    bool done =
        (Engine_.Sqlite || q.exec(QStringLiteral("LOCK TABLE history_schema IN EXCLUSIVE MODE"))) &&
        ReadVersion(version);
    if (done && version > HistorySchemaVersion) {
        Newer_ = version;
        RollBack();
        return false;
    }
    const auto& migrations = HistoryMigrations();
    // Steps count from 1 and the vector from 0: a store at version 1 runs steps 2 and 3, which are
    // migrations[1] and migrations[2].
    for (int step = version + 1; done && step <= HistorySchemaVersion; ++step) {
        const THistoryMigration& migration = migrations[static_cast<std::size_t>(step - 1)];
        for (const QString& statement : migration.Statements) {
            // Works on a copy, since replace changes the string in place and the migrations are
            // shared. Once done is false nothing more is executed, so q still holds the error of
            // the statement that failed.
            done = done && q.exec(QString(statement).replace(QStringLiteral("%ID%"),
                                                             QLatin1String(Engine_.Id)));
        }
        done = done && (!migration.GiveRecordIds || GiveRecordIds());
        for (const QString& statement : migration.AfterIds) {
            done = done && q.exec(statement);
        }
    }
    // False when another process finished the migration while this one waited for the lock; the
    // transaction then wrote nothing and is ended with ROLLBACK.
    const bool needed = version < HistorySchemaVersion;
    if (done && needed) {
        // On SQLite the table is made here, as the creation above is for PostgreSQL alone. DELETE
        // before INSERT leaves a single row with the current version.
        done = q.exec(schemaTable) && q.exec(QStringLiteral("DELETE FROM history_schema")) &&
               q.exec(QStringLiteral("INSERT INTO history_schema (version) VALUES (%1)")
                          .arg(HistorySchemaVersion));
        // The file's header says it too: a program of the first version reads it there and
        // leaves a later file alone.
        if (Engine_.Sqlite) {
            done = done &&
                   q.exec(QStringLiteral("PRAGMA application_id = %1").arg(HistoryApplicationId)) &&
                   q.exec(QStringLiteral("PRAGMA user_version = %1").arg(HistorySchemaVersion));
        }
    }
    if (!done) {
        // GiveRecordIds runs queries of its own and records its own error. When it fails, q's last
        // statement had succeeded and has no error, so the problem already recorded must not be
        // overwritten.
        if (Problem_.isEmpty() || q.lastError().isValid()) {
            Fail(q.lastError());
        }
        RollBack();
        return false;
    }
    if (!q.exec(needed ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"))) {
        return Fail(q.lastError());
    }
    return true;
}

// Touches only rows without a record id, so an id once given is never replaced.
bool THistoryTable::GiveRecordIds() {
    QSqlQuery q(Db_);
    if (!q.exec(QStringLiteral("SELECT id FROM press WHERE record_id IS NULL"))) {
        return Fail(q.lastError());
    }
    // The ids are collected and the SELECT finished before the first UPDATE, so the table is not
    // changed under an open read of it.
    std::vector<qint64> ids;
    while (q.next()) {
        ids.push_back(q.value(0).toLongLong());
    }
    q.finish();
    QSqlQuery* give = Prepared(QStringLiteral("UPDATE press SET record_id = ? WHERE id = ?"));
    if (give == nullptr) {
        return false;
    }
    for (const qint64 id : ids) {
        // Values bind in the order of the marks, and exec starts the positions over, so the one
        // statement serves every row.
        give->addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
        give->addBindValue(id);
        if (!give->exec()) {
            return Fail(give->lastError());
        }
    }
    return true;
}

// Fills in a missing RecordId but keeps one already there, by which a record sent again is
// recognised. With orNothing, a record id already in the table is no error: Replaced decides
// whether that row changes. Without it, such a conflict fails.
bool THistoryTable::Insert(THistoryRecord& record, bool orNothing) {
    if (record.RecordId.isEmpty()) {
        record.RecordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    const QVariantList values = HistoryRecordValues(record);
    QSqlQuery* q = Prepared(
        QStringLiteral("INSERT INTO press (%1) VALUES (%2)%3")
            .arg(Columns, Placeholders(static_cast<int>(values.size())),
                 orNothing ? QStringLiteral(" ON CONFLICT (record_id) ") + Replaced : QString()));
    if (q == nullptr) {
        return false;
    }
    for (const QVariant& value : values) {
        q->addBindValue(value);
    }
    if (!q->exec()) {
        return Fail(q->lastError());
    }
    // When a conflict leaves the row as it is, no row is affected and the last insert id would
    // belong to an earlier insert, so Id is left alone. On PostgreSQL Id is not filled at all.
    if (Engine_.Sqlite && q->numRowsAffected() > 0) {
        record.Id = q->lastInsertId().toLongLong();
    }
    return true;
}

// Commits when body returns true and rolls back otherwise. The body must record its own error, as
// none is recorded for it here. Calls must not nest: SQLite refuses a BEGIN inside a transaction.
bool THistoryTable::InTransaction(const std::function<bool()>& body) {
    QSqlQuery q(Db_);
    if (!q.exec(QStringLiteral("BEGIN"))) {
        return Fail(q.lastError());
    }
    if (!body()) {
        RollBack();
        return false;
    }
    if (!q.exec(QStringLiteral("COMMIT"))) {
        // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail, so
        // it is rolled back.
        const QSqlError error = q.lastError();
        RollBack();
        return Fail(error);
    }
    return true;
}

bool THistoryTable::InsertAll(const std::vector<THistoryRecord>& records) {
    return InTransaction([&] {
        // Copied on purpose: Insert may write RecordId and Id, and the caller's records must keep
        // the Id by which MarkSent finds their rows.
        for (THistoryRecord record : records) {
            if (!Insert(record, true)) {
                return false;
            }
        }
        return true;
    });
}

// Rewrites only what a press's end changes; the record id, start, user, host and process fields
// stay as inserted. Clearing sent puts an ended record back in the queue. An id that matches no
// row still returns true.
bool THistoryTable::Update(const THistoryRecord& record) {
    QSqlQuery* q = Prepared(QStringLiteral(
        "UPDATE press SET ended = ?, command = ?, lock_number = ?, category = ?, code = ?,"
        " outcome = ?, failed_step = ?, driver_operation = ?, driver_result = ?, lines = ?,"
        " sent = NULL WHERE id = ?"));
    if (q == nullptr) {
        return false;
    }
    // The order follows the marks above: ten columns, then the id for the WHERE.
    for (const QVariant& value :
         {NullWhenEmpty(HistoryUtc(record.Ended)), NotNullText(record.Command),
          NullWhenEmpty(record.LockNumber), NullWhenEmpty(record.Category),
          NullWhenEmpty(record.Code), NotNullText(record.Outcome), QVariant(record.FailedStep),
          QVariant(record.DriverOperation), QVariant(record.DriverResult),
          QVariant(HistoryLinesJson(record.Lines)), QVariant(record.Id)}) {
        q->addBindValue(value);
    }
    return q->exec() || Fail(q->lastError());
}

// Puts tail into the SQL as it stands, so values from outside belong in values, bound to its
// marks. Out is emptied first and stays empty when the statement fails.
bool THistoryTable::Select(const QString& tail, const QVariantList& values,
                           std::vector<THistoryRecord>& out) {
    out.clear();
    QSqlQuery* q = Prepared(QStringLiteral("SELECT %1 FROM press WHERE %2").arg(Selected, tail));
    if (q == nullptr) {
        return false;
    }
    for (const QVariant& value : values) {
        q->addBindValue(value);
    }
    if (!q->exec()) {
        return Fail(q->lastError());
    }
    while (q->next()) {
        out.push_back(FromRow(*q));
    }
    // The rows read, the statement stays prepared and holds no read open.
    q->finish();
    return true;
}

bool THistoryTable::List(const THistoryFilter& filter, bool byTime,
                         std::vector<THistoryRecord>& records) {
    // Always true, so that each condition can begin with AND. A lock number and a Since give "1 =
    // 1 AND upper(lock_number) = upper(?) AND started >= ?" and two values.
    QString where = QStringLiteral("1 = 1");
    QVariantList values;
    // Adds a condition and its value together, which keeps marks and values in step.
    auto add = [&](bool given, const char* condition, const QVariant& value) {
        if (given) {
            where += QLatin1String(" AND ") + QLatin1String(condition);
            values << value;
        }
    };
    // Ignores case on both sides; SQLite's built-in upper changes ASCII letters only.
    add(!filter.LockNumber.isEmpty(), "upper(lock_number) = upper(?)", filter.LockNumber);
    add(filter.Since.isValid(), "started >= ?", HistoryUtc(filter.Since));
    add(filter.Until.isValid(), "started < ?", HistoryUtc(filter.Until));
    add(!filter.Outcome.isEmpty(), "outcome = ?", filter.Outcome);
    add(!filter.Host.isEmpty(), "host = ?", filter.Host);
    where += byTime ? QStringLiteral(" ORDER BY started, id") : QStringLiteral(" ORDER BY id");
    return Select(where, values, records);
}

// Gives the next batch in row order. Rows leave the queue only through MarkSent, so a batch that
// was not marked comes again.
bool THistoryTable::Unsent(int limit, std::vector<THistoryRecord>& records) {
    return Select(Waiting + QStringLiteral(" ORDER BY id LIMIT %1").arg(limit), {}, records);
}

bool THistoryTable::MarkSent(const std::vector<THistoryRecord>& records, const QDateTime& when) {
    // A record rewritten since it was read (its outcome changed) waits for the next send.
    QSqlQuery* q =
        Prepared(QStringLiteral("UPDATE press SET sent = ? WHERE id = ? AND outcome = ?"));
    if (q == nullptr) {
        return false;
    }
    // Marks the batch as a whole or not at all. A record read as interrupted and since updated to
    // upgraded matches no row here: it keeps sent as NULL, and its next send replaces the
    // interrupted row through Replaced.
    return InTransaction([&] {
        for (const THistoryRecord& record : records) {
            q->addBindValue(HistoryUtc(when));
            q->addBindValue(record.Id);
            q->addBindValue(record.Outcome);
            if (!q->exec()) {
                return Fail(q->lastError());
            }
        }
        return true;
    });
}

// The aggregates give one row even when nothing waits: count is then 0 and min is NULL, which
// leaves oldest invalid.
bool THistoryTable::CountUnsent(qint64& count, QDateTime& oldest) {
    QSqlQuery q(Db_);
    if (!q.exec(QStringLiteral("SELECT count(*), min(started) FROM press WHERE ") + Waiting) ||
        !q.next()) {
        return Fail(q.lastError());
    }
    count = q.value(0).toLongLong();
    oldest = HistoryTime(q.value(1));
    return true;
}
