// The history's schema in SQL both engines speak, and the statements' common handling.
#include "PressTable.h"

#include <QSqlQuery>
#include <QUuid>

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

bool TPressTable::Fail(const QString& problem) {
    Problem_ = problem;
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

bool TPressTable::Migrate(const std::function<bool()>& chainPresses) {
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
    done = done && ApplyMigrations(q, version, chainPresses) && (!needed || WriteVersion(q));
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

bool TPressTable::RunAll(QSqlQuery& q, const std::vector<QString>& statements) {
    for (const QString& statement : statements) {
        if (!Run(q,
                 QString(statement).replace(QStringLiteral("%ID%"), QLatin1String(Engine_.Id)))) {
            return false;
        }
    }
    return true;
}

bool TPressTable::ApplyMigrations(QSqlQuery& q, int version,
                                  const std::function<bool()>& chainPresses) {
    const auto& migrations = HistoryMigrations();
    // The station's old rows are chained once every step has run, so that the entries made of
    // them are written in the schema this program writes; what their step does after the
    // chaining (their table dropped) waits for it. The central database keeps them.
    bool chain = false;
    std::vector<QString> afterChaining;
    for (int step = version + 1; step <= HistorySchemaVersion; ++step) {
        const THistoryMigration& migration = migrations[static_cast<std::size_t>(step - 1)];
        if (!RunAll(q, migration.Statements) || (migration.GiveRecordIds && !GiveRecordIds()) ||
            !RunAll(q, migration.AfterIds)) {
            return false;
        }
        if (Engine_.Sqlite && migration.ChainPresses && chainPresses) {
            chain = true;
            afterChaining.insert(afterChaining.end(), migration.StationOnly.begin(),
                                 migration.StationOnly.end());
        } else if (!RunAll(q, Engine_.Sqlite ? migration.StationOnly : migration.CentralOnly)) {
            return false;
        }
    }
    return !chain || (chainPresses() && RunAll(q, afterChaining));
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
    // Holds nothing open on the table a later step may drop.
    give->finish();
    return true;
}

bool TPressTable::InTransaction(const std::function<bool()>& body) {
    QSqlQuery q(Db_);
    // SQLite takes the write lock at once: a transaction that reads before it writes (the tip of
    // the chain) then never finds another's commit in its way.
    if (!Run(q, Engine_.Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"))) {
        return false;
    }
    if (!body() || !Run(q, QStringLiteral("COMMIT"))) {
        RollBack();
        return false;
    }
    return true;
}
