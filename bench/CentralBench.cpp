// A day's listing of one station (history --host) from a central database of 1,000,000 entries
// of 100 stations, as a reader's login reads it, against a bare SELECT of the same rows on the
// same server; and a batch of 10,000 work orders reconciled there (history reconcile --all)
// against a bare join of its locks to their entries; on a database of its own beside the one
// BENCH_PG_CONNINFO names.
#include "BenchCentral.h"
#include "BenchTable.h"
#include "CentralHistory.h"
#include "HistoryReconcile.h"
#include "HistorySchema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Stations = 100;
// 100 a day for 100 days (a quick run: 6 days).
const int EntriesEach = benchtable::FullOrQuick(10000, 600);
const int Rounds = benchtable::FullOrQuick(9, 1);
// The station and the day listed: the day in the middle of the span (an entry each 864 s).
const QString Host = QStringLiteral("bench-host-42");
const QDateTime Day =
    QDateTime(QDate(2026, 8, 1), QTime(0, 0), Qt::UTC).addSecs(EntriesEach / 2 * 864);

// Runs sql on the administrator's connection; false with the server's words on stderr.
bool Run(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(c));
    }
    PQclear(r);
    return ok;
}

// The entries as stations would have handed them over: each an end entry of its own press, 100
// a day from 2026-08-01 on, every third an upgrade (one in 97 of them failed at step 4), put in
// by the administrator in one statement (listing and reconcile read no seal).
const QString FillSql = QStringLiteral(
    "INSERT INTO upsoftdog.entry (station, seq, kind, at, signer, previous, record_id, started,"
    " ended, command, \"user\", host, version, lock_number, category, code, outcome, failed_step,"
    " driver_operation, driver_result, lines, pid, boot_id, process_start, pid_namespace, note,"
    " hash, signature, login)"
    " SELECT 'station-' || s, n, 'end', t, repeat('f', 64), repeat('0', 64),"
    " md5(s || '-' || n), t, t, CASE WHEN n % 3 = 0 THEN 'upgrade' ELSE 'view' END, 'operator',"
    " 'bench-host-' || s, '1.0.0.0', upper(lpad(to_hex(s * 100000 + n), 8, '0')), '', '',"
    " CASE WHEN n % 3 <> 0 THEN 'shown' WHEN n % 97 = 0 THEN 'failed-at-step' ELSE 'upgraded'"
    " END, CASE WHEN n % 3 = 0 AND n % 97 = 0 THEN 4 ELSE 0 END, 6, 0,"
    " '[\"数字安全锁编号  3F5A0C17\",\"------------------------------------\"]',"
    " 4242, 'boot', 1, 0, '', md5(s || '/' || n) || md5(n || '/' || s), repeat('a', 128),"
    " 'station_' || s"
    " FROM generate_series(1, 100) AS s, generate_series(1, %1) AS n,"
    " LATERAL (SELECT to_char(timestamp '2026-08-01' + (n - 1) * interval '864 seconds',"
    " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') AS t) AS at_time");

// The lock number the fill gives station s's press n.
QString BenchLock(int s, int n) {
    return QStringLiteral("%1").arg(s * 100000 + n, 8, 16, QChar(u'0')).toUpper();
}

// The batch: every upgrade of every station over three days from the middle of the span (100 a
// station), but ten of them left out (upgraded unlisted) for ten locks never pressed (missing).
std::vector<THistoryOrder> BenchOrders() {
    std::vector<THistoryOrder> orders;
    for (int s = 1; s <= Stations; ++s) {
        for (int n = EntriesEach / 2 + 1; n <= EntriesEach / 2 + 300; ++n) {
            if (n % 3 == 0) {
                orders.push_back({BenchLock(s, n), QStringLiteral("PO-2026-%1").arg(s),
                                  QStringLiteral("宁波港务集团")});
            }
        }
    }
    for (std::size_t i = 0; i < 10; ++i) {
        orders[i * 1000].Lock = BenchLock(999, static_cast<int>(i));
    }
    return orders;
}

// The floor of the reconcile: the listed locks joined to their entries, the same columns, by a
// bare SELECT on a connection of its own; the rows it read.
std::size_t BareJoin(const QByteArray& login, const QByteArray& locks) {
    static const QByteArray sql = [] {
        QStringList columns = HistoryColumnNames().split(QStringLiteral(", "));
        for (QString& column : columns) {
            column.prepend(QStringLiteral("e."));
        }
        return QStringLiteral(
                   "WITH listed AS (SELECT DISTINCT upper(value) AS lock FROM"
                   " jsonb_array_elements_text($1::jsonb)) SELECT e.id, %1, e.station, e.seq"
                   " FROM listed JOIN upsoftdog.entry AS e ON upper(e.lock_number) = listed.lock"
                   " ORDER BY e.started, e.id")
            .arg(columns.join(QStringLiteral(", ")))
            .toUtf8();
    }();
    PGconn* r = PQconnectdb(login.constData());
    const char* values[] = {locks.constData()};
    PGresult* rows = PQexecParams(r, sql.constData(), 1, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(rows) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "the bare join: %s\n", PQerrorMessage(r));
    }
    const auto count = static_cast<std::size_t>(PQntuples(rows));
    PQclear(rows);
    PQfinish(r);
    return count;
}

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    using namespace benchtable;
    const QString admin = qEnvironmentVariable("BENCH_PG_CONNINFO");
    const std::string entries =
        QLocale(QLocale::English).toString(Stations * EntriesEach).toStdString();
    const std::string figure =
        "history --host: a day's listing of 1 station of 100, " + entries + " entries";
    if (admin.isEmpty()) {
        PrintRow(figure, "-", "-", "-", "skipped: BENCH_PG_CONNINFO names no server", "-");
        return 0;
    }
    // A database of the bench's own, made new each run.
    PGconn* c = PQconnectdb(admin.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK || !Run(c, "DROP DATABASE IF EXISTS bench_fleet") ||
        !Run(c, "CREATE DATABASE bench_fleet")) {
        std::fprintf(stderr, "cannot make the bench's database: %s\n", PQerrorMessage(c));
        PQfinish(c);
        return 1;
    }
    PQfinish(c);
    const QString fleet = admin + QStringLiteral(" dbname=bench_fleet");
    TBenchLogin reader;
    QString problem;
    if (!BenchCentralLogin(fleet, TCentralVerb::AddReader, QStringLiteral("bench_reader"), reader,
                           problem)) {
        std::fprintf(stderr, "central history: %s\n", problem.toLocal8Bit().constData());
        return 1;
    }
    c = PQconnectdb(fleet.toUtf8().constData());
    QElapsedTimer fill;
    fill.start();
    if (PQstatus(c) != CONNECTION_OK || !Run(c, FillSql.arg(EntriesEach).toUtf8().constData()) ||
        !Run(c, "ANALYZE upsoftdog.entry")) {
        PQfinish(c);
        return 1;
    }
    PQfinish(c);
    std::fprintf(stderr, "filled %d entries in %.1f s\n", Stations * EntriesEach,
                 static_cast<double>(fill.elapsed()) / 1000);

    THistoryCentral central;
    central.ReaderDatabase = reader.Database;
    central.ReaderPassword = reader.Password;
    central.ConnectTimeout = 10;
    THistoryFilter filter;
    filter.Host = Host;
    filter.Since = Day;
    filter.Until = Day.addDays(1);
    std::vector<double> listing;
    std::size_t listed = 0;
    for (int i = 0; i < Rounds; ++i) {
        // As the command does it: a connection of its own, the schema asked, the records read.
        QElapsedTimer clock;
        clock.start();
        TCentralHistory history(central.Reader());
        std::vector<THistoryRecord> records;
        if (!history.List(filter, records)) {
            std::fprintf(stderr, "listing: %s\n", history.Problem().toLocal8Bit().constData());
            return 1;
        }
        listing.push_back(static_cast<double>(clock.nsecsElapsed()));
        listed = records.size();
    }
    // The floor: the same rows, the same columns, by a bare SELECT on a connection of its own.
    std::vector<double> bare;
    const QByteArray login =
        (reader.Database + QStringLiteral(" password=") + reader.Password).toUtf8();
    const QByteArray since = HistoryUtc(filter.Since).toUtf8();
    const QByteArray until = HistoryUtc(filter.Until).toUtf8();
    const QByteArray host = Host.toUtf8();
    std::size_t bareRows = 0;
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        PGconn* r = PQconnectdb(login.constData());
        const char* values[] = {host.constData(), since.constData(), until.constData()};
        PGresult* rows = PQexecParams(
            r,
            "SELECT id, station, seq, record_id, started, ended, command, \"user\", host, version,"
            " lock_number, category, code, outcome, failed_step, driver_operation, driver_result,"
            " lines, pid, boot_id, process_start, pid_namespace FROM upsoftdog.entry WHERE host = "
            "$1"
            " AND started >= $2 AND started < $3 ORDER BY started, id",
            3, nullptr, values, nullptr, nullptr, 0);
        bareRows = static_cast<std::size_t>(PQntuples(rows));
        PQclear(rows);
        PQfinish(r);
        bare.push_back(static_cast<double>(clock.nsecsElapsed()));
    }
    const double measured = Median(listing);
    const double floor = Median(bare);
    std::fprintf(stderr, "listed %zu records; the bare SELECT %zu rows\n", listed, bareRows);
    PrintRow(std::string(figure) + " (median of " + std::to_string(Rounds) + ")",
             Duration(measured), Duration(floor), Ratio(measured / floor),
             "< 1 s (floor: a bare SELECT of the same rows)",
             Verdict(measured < 1e9 && listed == bareRows));

    // The batch reconciled as the command does it (a connection of its own, the schema asked,
    // the one query, the stations' last entries, the locks decided), and the bare join, in turns.
    const std::vector<THistoryOrder> orders = BenchOrders();
    const QStringList locks = ReconcileLocks(orders);
    const QByteArray locksJson =
        QJsonDocument(QJsonArray::fromStringList(locks)).toJson(QJsonDocument::Compact);
    std::vector<double> reconciling;
    std::vector<double> joining;
    THistoryReconcile result;
    std::size_t pressRows = 0;
    std::size_t joinRows = 0;
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        {
            TCentralHistory history(central.Reader());
            THistoryReconcileRows rows;
            if (!history.Reconcile(QString(), locks, rows)) {
                std::fprintf(stderr, "reconcile: %s\n",
                             history.Problem().toLocal8Bit().constData());
                return 1;
            }
            result = ReconcileOrders(orders, rows);
            pressRows = rows.Listed.size();
        }
        reconciling.push_back(static_cast<double>(clock.nsecsElapsed()));
        clock.restart();
        joinRows = BareJoin(login, locksJson);
        joining.push_back(static_cast<double>(clock.nsecsElapsed()));
    }
    const double reconciled = Median(reconciling);
    const double joined = Median(joining);
    const double ratio = reconciled / joined;
    // What the batch must come to: ten missing, ten unexpected, the failed ones its 1 in 97.
    const bool right = result.Locks.size() == 10000 && result.Missing == 10 &&
                       result.Unexpected.size() == 10 && result.Done + result.Failed == 9990 &&
                       result.Failed > 0 &&
                       result.Tips.size() == static_cast<std::size_t>(Stations);
    std::fprintf(stderr,
                 "reconciled %zu orders: %d done, %d failed, %d missing, %zu unexpected; %zu press"
                 " rows, the bare join %zu\n",
                 result.Locks.size(), result.Done, result.Failed, result.Missing,
                 result.Unexpected.size(), pressRows, joinRows);
    PrintRow("history reconcile --all: 10,000 orders, " + entries +
                 " entries of 100 stations (median of " + std::to_string(Rounds) + ")",
             Duration(reconciled), Duration(joined), Ratio(ratio),
             "< 2 s, <= 1.5x a bare join of the listed locks to their entries",
             Verdict(reconciled < 2e9 && ratio <= 1.5 && right));
    return 0;
}
