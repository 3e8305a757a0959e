// A day's listing of one station (history --host) from a central database of 1,000,000 entries
// of 100 stations, as a reader's login reads it, against a bare SELECT of the same rows on the
// same server; on a database of its own beside the one BENCH_PG_CONNINFO names.
#include "BenchCentral.h"
#include "BenchTable.h"
#include "CentralHistory.h"
#include "HistorySchema.h"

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
constexpr int EntriesEach = 10000; // 100 a day for 100 days
constexpr int Rounds = 9;
// The station and the day listed: a day in the middle of the span.
const QString Host = QStringLiteral("bench-host-42");
const QDateTime Day(QDate(2026, 9, 20), QTime(0, 0), Qt::UTC);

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
// a day from 2026-08-01 on, put in by the administrator in one statement (listing reads no seal).
const char* const FillSql =
    "INSERT INTO upsoftdog.entry (station, seq, kind, at, signer, previous, record_id, started,"
    " ended, command, \"user\", host, version, lock_number, category, code, outcome, failed_step,"
    " driver_operation, driver_result, lines, pid, boot_id, process_start, pid_namespace, note,"
    " hash, signature, login)"
    " SELECT 'station-' || s, n, 'end', t, repeat('f', 64), repeat('0', 64),"
    " md5(s || '-' || n), t, t, CASE WHEN n % 3 = 0 THEN 'upgrade' ELSE 'view' END, 'operator',"
    " 'bench-host-' || s, '1.0.0.0', upper(lpad(to_hex(s * 100000 + n), 8, '0')), '', '',"
    " 'shown', 0, 6, 0, '[\"数字安全锁编号  3F5A0C17\",\"------------------------------------\"]',"
    " 4242, 'boot', 1, 0, '', md5(s || '/' || n) || md5(n || '/' || s), repeat('a', 128),"
    " 'station_' || s"
    " FROM generate_series(1, 100) AS s, generate_series(1, 10000) AS n,"
    " LATERAL (SELECT to_char(timestamp '2026-08-01' + (n - 1) * interval '864 seconds',"
    " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') AS t) AS at_time";

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    using namespace benchtable;
    const QString admin = qEnvironmentVariable("BENCH_PG_CONNINFO");
    const char* figure = "history --host: a day's listing of 1 station of 100, 1,000,000 entries";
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
    if (PQstatus(c) != CONNECTION_OK || !Run(c, FillSql) || !Run(c, "ANALYZE upsoftdog.entry")) {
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
    return 0;
}
