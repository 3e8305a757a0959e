// The history's table in SQL both engines speak: migrations, records in and out, the queue.
#include "PressTable.h"

#include <QSqlQuery>
#include <QUuid>

namespace {

const QString Columns = HistoryColumnNames();
// Whether a later press on an interrupted press's lock ended it (upgraded, finished, or found
// nothing to do): the interrupted upgrade is resolved.
const QString Resolved = QStringLiteral(
    "CASE WHEN outcome = 'interrupted' AND EXISTS (SELECT 1 FROM press AS later"
    " WHERE upper(later.lock_number) = upper(press.lock_number) AND later.started > press.started"
    " AND later.outcome IN ('upgraded', 'finished', 'nothing-to-do')) THEN 1 ELSE 0 END");
const QString Selected = QStringLiteral("id, ") + Columns + QStringLiteral(", sent, ") + Resolved;
// Ended and not yet sent: a record still started is sent once its press ends or is found
// interrupted.
const QString Waiting = QStringLiteral("sent IS NULL AND outcome <> 'started'");

// The columns the press's end rewrites, each as format gives it ("%1" its name), joined.
QString EndingColumns(const char* format) {
    QStringList parts;
    for (const THistoryColumn& column : HistoryColumns()) {
        if (column.Ending) {
            parts << QString::fromLatin1(format).arg(QLatin1String(column.Name));
        }
    }
    return parts.join(QStringLiteral(", "));
}

THistoryRecord FromRow(const QSqlQuery& q) {
    THistoryRecord r;
    int c = 0;
    r.Id = q.value(c++).toLongLong();
    for (const THistoryColumn& column : HistoryColumns()) {
        column.Read(r, q.value(c++));
    }
    r.Sent = HistoryTime(q.value(c++));
    r.Resolved = q.value(c++).toInt() != 0;
    return r;
}

// A record sent again keeps its one row. Only an interrupted press's row is replaced, by the
// end its process wrote after all (it ran on where it was taken for dead): an outcome that
// ended a press never changes again, so a late copy of an earlier version changes nothing.
const QString Replaced = QStringLiteral("DO UPDATE SET ") + EndingColumns("%1 = excluded.%1") +
                         QStringLiteral(" WHERE press.outcome = 'interrupted' AND excluded.outcome"
                                        " <> 'interrupted'");

QString Placeholders(int count) {
    QStringList marks;
    for (int i = 0; i < count; ++i) {
        marks << QStringLiteral("?");
    }
    return marks.join(QStringLiteral(", "));
}

} // namespace

QString HistoryErrorText(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) {
        text = error.driverText().trimmed();
    }
    return text.isEmpty() ? error.text() : text;
}

bool RunStatement(QSqlQuery& q, QSqlError& error, const QString& sql) {
    if (sql.isEmpty() ? q.exec() : q.exec(sql)) {
        return true;
    }
    error = q.lastError();
    return false;
}

bool PrepareStatement(QSqlQuery& q, const QString& sql, QSqlError& error) {
    if (q.prepare(sql)) {
        return true;
    }
    error = q.lastError();
    return false;
}

void DropConnection(QSqlDatabase& db, const QString& name) {
    if (db.isOpen()) {
        db.close();
    }
    db = QSqlDatabase();
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::removeDatabase(name);
    }
}

bool TPressTable::Fail(const QSqlError& error) {
    Error_ = error;
    Problem_ = HistoryErrorText(error);
    return false;
}

bool TPressTable::Run(QSqlQuery& q, const QString& sql) {
    QSqlError error;
    return RunStatement(q, error, sql) || Fail(error);
}

QSqlQuery* TPressTable::Prepared(const QString& sql) {
    auto at = Statements_->find(sql);
    if (at == Statements_->end()) {
        at = Statements_->emplace(sql, THistoryStatement{QSqlQuery(Db_)}).first;
    }
    THistoryStatement& statement = at->second;
    if (!statement.Prepared) {
        statement.Query.setForwardOnly(true);
        QSqlError error;
        statement.Prepared = PrepareStatement(statement.Query, sql, error);
        if (!statement.Prepared) {
            Fail(error);
            return nullptr;
        }
    }
    return &statement.Query;
}

void TPressTable::RollBack() {
    if (Db_.isOpen()) {
        // Its own failure says nothing: the failure that led here is the one told.
        QSqlQuery q(Db_);
        QSqlError ignored;
        RunStatement(q, ignored, QStringLiteral("ROLLBACK"));
    }
}

bool TPressTable::ReadVersion(int& version) {
    QSqlQuery q(Db_);
    // Asked, not required: a store of the first version has no table of versions.
    QSqlError absent;
    if (RunStatement(q, absent, QStringLiteral("SELECT max(version) FROM history_schema")) &&
        q.next()) {
        version = q.value(0).toInt();
        return true;
    }
    // A file of the first version kept its version in its header alone.
    version = 0;
    if (Engine_.Sqlite) {
        if (!Run(q, QStringLiteral("PRAGMA user_version")) || !q.next()) {
            return Fail(q.lastError());
        }
        version = q.value(0).toInt();
    }
    return true;
}

bool TPressTable::Migrate() {
    Newer_ = 0;
    int version = 0;
    // A store at this version costs no write (and no lock on the central database).
    if (ReadVersion(version) && version == HistorySchemaVersion) {
        return true;
    }
    QSqlQuery q(Db_);
    if (!BeginMigration(q)) {
        return false;
    }
    bool done = LockVersions(q) && ReadVersion(version);
    if (done && version > HistorySchemaVersion) {
        Newer_ = version;
        RollBack();
        return false;
    }
    const bool needed = version < HistorySchemaVersion;
    done = done && ApplyMigrations(q, version) && (!needed || WriteVersion(q));
    if (!done) {
        RollBack();
        return false;
    }
    return Run(q, needed ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
}

namespace {
const QString SchemaTable =
    QStringLiteral("CREATE TABLE IF NOT EXISTS history_schema (version INTEGER NOT NULL)");
} // namespace

bool TPressTable::BeginMigration(QSqlQuery& q) {
    // PostgreSQL locks the version's table for the migration, so it is made first; two
    // stations making it at once leave one, and the loser finds it in the transaction (its
    // failure here is that one's).
    if (!Engine_.Sqlite) {
        QSqlError raced;
        RunStatement(q, raced, SchemaTable);
    }
    return Run(q, Engine_.Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

bool TPressTable::LockVersions(QSqlQuery& q) {
    return Engine_.Sqlite || Run(q, QStringLiteral("LOCK TABLE history_schema IN EXCLUSIVE MODE"));
}

bool TPressTable::ApplyMigrations(QSqlQuery& q, int version) {
    const auto& migrations = HistoryMigrations();
    for (int step = version + 1; step <= HistorySchemaVersion; ++step) {
        const THistoryMigration& migration = migrations[static_cast<std::size_t>(step - 1)];
        for (const QString& statement : migration.Statements) {
            if (!Run(q, QString(statement).replace(QStringLiteral("%ID%"),
                                                   QLatin1String(Engine_.Id)))) {
                return false;
            }
        }
        if (migration.GiveRecordIds && !GiveRecordIds()) {
            return false;
        }
        for (const QString& statement : migration.AfterIds) {
            if (!Run(q, statement)) {
                return false;
            }
        }
    }
    return true;
}

bool TPressTable::WriteVersion(QSqlQuery& q) {
    const bool written = Run(q, SchemaTable) &&
                         Run(q, QStringLiteral("DELETE FROM history_schema")) &&
                         Run(q, QStringLiteral("INSERT INTO history_schema (version) VALUES (%1)")
                                    .arg(HistorySchemaVersion));
    // The file's header says it too: a program of the first version reads it there and leaves
    // a later file alone.
    return written &&
           (!Engine_.Sqlite ||
            (Run(q, QStringLiteral("PRAGMA application_id = %1").arg(HistoryApplicationId)) &&
             Run(q, QStringLiteral("PRAGMA user_version = %1").arg(HistorySchemaVersion))));
}

bool TPressTable::GiveRecordIds() {
    QSqlQuery q(Db_);
    if (!Run(q, QStringLiteral("SELECT id FROM press WHERE record_id IS NULL"))) {
        return false;
    }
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
        give->addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
        give->addBindValue(id);
        if (!Run(*give)) {
            return false;
        }
    }
    return true;
}

bool TPressTable::Insert(THistoryRecord& record, bool orNothing) {
    if (record.RecordId.isEmpty()) {
        record.RecordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    const auto& columns = HistoryColumns();
    QSqlQuery* q = Prepared(
        QStringLiteral("INSERT INTO press (%1) VALUES (%2)%3")
            .arg(Columns, Placeholders(static_cast<int>(columns.size())),
                 orNothing ? QStringLiteral(" ON CONFLICT (record_id) ") + Replaced : QString()));
    if (q == nullptr) {
        return false;
    }
    for (const THistoryColumn& column : columns) {
        q->addBindValue(column.Write(record));
    }
    if (!Run(*q)) {
        return false;
    }
    if (Engine_.Sqlite && q->numRowsAffected() > 0) {
        record.Id = q->lastInsertId().toLongLong();
    }
    return true;
}

bool TPressTable::InTransaction(const std::function<bool()>& body) {
    QSqlQuery q(Db_);
    if (!Run(q, QStringLiteral("BEGIN"))) {
        return false;
    }
    if (!body() || !Run(q, QStringLiteral("COMMIT"))) {
        RollBack();
        return false;
    }
    return true;
}

bool TPressTable::InsertAll(const std::vector<THistoryRecord>& records) {
    return InTransaction([&] {
        for (THistoryRecord record : records) {
            if (!Insert(record, true)) {
                return false;
            }
        }
        return true;
    });
}

bool TPressTable::Update(const THistoryRecord& record) {
    static const QString sql = QStringLiteral("UPDATE press SET ") + EndingColumns("%1 = ?") +
                               QStringLiteral(", sent = NULL WHERE id = ?");
    QSqlQuery* q = Prepared(sql);
    if (q == nullptr) {
        return false;
    }
    for (const THistoryColumn& column : HistoryColumns()) {
        if (column.Ending) {
            q->addBindValue(column.Write(record));
        }
    }
    q->addBindValue(record.Id);
    return Run(*q);
}

bool TPressTable::Select(const QString& tail, const QVariantList& values,
                         std::vector<THistoryRecord>& out) {
    out.clear();
    QSqlQuery* q = Prepared(QStringLiteral("SELECT %1 FROM press WHERE %2").arg(Selected, tail));
    if (q == nullptr) {
        return false;
    }
    for (const QVariant& value : values) {
        q->addBindValue(value);
    }
    if (!Run(*q)) {
        return false;
    }
    while (q->next()) {
        out.push_back(FromRow(*q));
    }
    // The rows read, the statement stays prepared and holds no read open.
    q->finish();
    return true;
}

bool TPressTable::List(const THistoryFilter& filter, bool byTime,
                       std::vector<THistoryRecord>& records) {
    QString where = QStringLiteral("1 = 1");
    QVariantList values;
    auto add = [&](bool given, const char* condition, const QVariant& value) {
        if (given) {
            where += QLatin1String(" AND ") + QLatin1String(condition);
            values << value;
        }
    };
    add(!filter.LockNumber.isEmpty(), "upper(lock_number) = upper(?)", filter.LockNumber);
    add(filter.Since.isValid(), "started >= ?", HistoryUtc(filter.Since));
    add(filter.Until.isValid(), "started < ?", HistoryUtc(filter.Until));
    add(!filter.Outcome.isEmpty(), "outcome = ?", filter.Outcome);
    add(!filter.Host.isEmpty(), "host = ?", filter.Host);
    where += byTime ? QStringLiteral(" ORDER BY started, id") : QStringLiteral(" ORDER BY id");
    return Select(where, values, records);
}

bool TPressTable::Unsent(int limit, std::vector<THistoryRecord>& records) {
    return Select(Waiting + QStringLiteral(" ORDER BY id LIMIT %1").arg(limit), {}, records);
}

bool TPressTable::MarkSent(const std::vector<THistoryRecord>& records, const QDateTime& when) {
    // A record rewritten since it was read (its outcome changed) waits for the next send.
    QSqlQuery* q =
        Prepared(QStringLiteral("UPDATE press SET sent = ? WHERE id = ? AND outcome = ?"));
    if (q == nullptr) {
        return false;
    }
    return InTransaction([&] {
        for (const THistoryRecord& record : records) {
            q->addBindValue(HistoryUtc(when));
            q->addBindValue(record.Id);
            q->addBindValue(record.Outcome);
            if (!Run(*q)) {
                return false;
            }
        }
        return true;
    });
}

bool TPressTable::CountUnsent(qint64& count, QDateTime& oldest) {
    QSqlQuery q(Db_);
    if (!Run(q, QStringLiteral("SELECT count(*), min(started) FROM press WHERE ") + Waiting)) {
        return false;
    }
    if (!q.next()) {
        return Fail(q.lastError());
    }
    count = q.value(0).toLongLong();
    oldest = HistoryTime(q.value(1));
    return true;
}
