// The station's history as it grows: with 10^3, 10^4, 10^5 and 10^6 entries in its file, a press's
// cost, `upsoftdog history --local` of the last day, `upsoftdog history --sync` of a day's backlog
// (to the database BENCH_PG_CONNINFO names) and the file's size per entry; each held against its
// figure at 10^3, and allowed to grow no faster than the log of the size. BENCH_QUICK=1: up to
// 10^4 only. The entries are sealed by the station's own chain, 100 presses a day.
#include "BenchRunner.h"
#include "BenchTable.h"
#include "CentralAdmin.h"
#include "EnterpriseCode.h"
#include "HistoryRecorder.h"
#include "Press.h"
#include "PressJournal.h"
#include "QuietSink.h"
#include "StationChain.h"
#include "StationHistory.h"
#include "Wiretap.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using benchtable::Duration;
using benchtable::Fail;
using benchtable::Number;
using benchtable::PrintRow;
using benchtable::Ratio;
using benchtable::Verdict;

// A day of a busy station: the listing's day and the backlog of a day cut off.
constexpr int PressesADay = 100;
constexpr qint64 SecondsBetweenPresses = 86400 / PressesADay;
// The in-memory lock is renewed (untimed) after this many presses: it gives out 16-bit handles.
constexpr int PressesPerLock = 32;
// Entries sealed in one transaction of the fill.
constexpr qint64 FillChunk = 10000;

struct TSizes {
    std::vector<qint64> Entries{1000, 10000, 100000, 1000000};
    int Presses = 400; // timed one by one, at each size
    int Runs = 7;      // of each command, at each size
};

TSizes Sizes() {
    if (benchtable::Quick()) {
        return {{1000, 10000}, 50, 3};
    }
    return {};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The start of the fill's first press: the last of a million is a day before now.
const QDateTime First = QDateTime::currentDateTimeUtc().addSecs(-1000001 * SecondsBetweenPresses);

QDateTime PressTime(qint64 n) {
    return First.addSecs(n * SecondsBetweenPresses);
}

// The station's file grown to entries by its own chain: each press an end entry, as a view
// leaves it. The n-th press started PressTime(n).
class TFill {
public:
    explicit TFill(QString file) : File_(std::move(file)) {}

    // Appends presses until the file holds entries entries (its first is its key's).
    void To(qint64 entries) {
        // Counted first: on a connection of its own.
        Count();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(File_);
        if (!db.open()) {
            Fail("cannot open the file to fill it");
        }
        {
            TStationChain chain(File_, QString());
            THistoryStatements statements;
            TEntryTable table(db, SqliteEngine, &statements);
            if (!chain.Load()) {
                Fail("cannot load the station's key: " + chain.Problem().toStdString());
            }
            while (Entries_ < entries) {
                const qint64 chunk = std::min(FillChunk, entries - Entries_);
                const bool sealed = table.InTransaction([&] {
                    if (!chain.ReadTip(table)) {
                        return false;
                    }
                    for (qint64 i = 0; i < chunk; ++i) {
                        THistoryEntry entry;
                        entry.Kind = HistoryEntryKind::End;
                        entry.Record = Record(++Presses_);
                        if (!chain.Append(table, entry)) {
                            return false;
                        }
                    }
                    return true;
                });
                if (!sealed) {
                    Fail("cannot fill the file: " + chain.Problem().toStdString() + " " +
                         table.Problem().toStdString());
                }
                Entries_ += chunk;
            }
            chain.WriteNote();
            statements.clear();
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(Name);
    }
    // Marks every entry sent but the last day's presses, as a station cut off for a day.
    void MarkSentBefore(qint64 lastUnsent) {
        Run({QStringLiteral("INSERT INTO entry_sent (seq, sent) SELECT seq, '%1' FROM entry"
                            " WHERE seq <= %2 ON CONFLICT DO NOTHING")
                 .arg(HistoryUtc(QDateTime::currentDateTimeUtc()))
                 .arg(lastUnsent)});
    }
    // The file's bytes per entry, its log written back first.
    double BytesPerEntry() {
        Run({QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")});
        return static_cast<double>(QFileInfo(File_).size()) / static_cast<double>(Count());
    }
    // Entries in the file (counted once, then kept up to date by the fill and the presses).
    qint64 Count() {
        if (Entries_ < 0) {
            Entries_ = Run({QStringLiteral("SELECT count(*) FROM entry")}).toLongLong();
        }
        return Entries_;
    }
    // The presses made elsewhere since: counted again.
    void Recount() { Entries_ = -1; }
    qint64 Presses() const { return Presses_; }

private:
    THistoryRecord Record(qint64 n) const {
        THistoryRecord r;
        r.RecordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.Started = PressTime(n);
        r.Ended = r.Started.addMSecs(850);
        r.Command = QStringLiteral("view");
        r.User = QStringLiteral("operator");
        r.Host = QSysInfo::machineHostName();
        r.Version = QStringLiteral("bench");
        r.LockNumber = QStringLiteral("%1").arg(n, 8, 16, QChar(u'0')).toUpper();
        r.Category = QStringLiteral("生产企业");
        r.Code = QStringLiteral("ENT-2026-0815");
        r.Outcome = QStringLiteral("shown");
        r.Lines = {QStringLiteral("数字安全锁编号  ") + r.LockNumber,
                   QStringLiteral("企业类别  生产企业"), QStringLiteral("企业编码  ENT-2026-0815")};
        r.Pid = 4242;
        r.BootId = QStringLiteral("0d6f3c9e-2b1a-4f5e-9c8d-7a6b5c4d3e2f");
        r.ProcessStart = 123456;
        return r;
    }
    QVariant Run(const QStringList& statements) {
        QVariant last;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
            db.setDatabaseName(File_);
            QSqlQuery q(db);
            for (const QString& sql : statements) {
                if (!db.open() || !q.exec(sql)) {
                    Fail("the fill's statement failed: " + sql.toStdString());
                }
                last = q.next() ? q.value(0) : QVariant();
            }
        }
        QSqlDatabase::removeDatabase(Name);
        return last;
    }

    inline static const QString Name = QStringLiteral("growth-fill");
    QString File_;
    qint64 Entries_ = -1;
    qint64 Presses_ = 0;
};

TWiretap& Tap = TWiretap::Instance();

void PrepareLock() {
    Tap.Lock = TMemoryLock();
    Tap.Lock.Upgraded = true;
    const std::string code = EncryptTextToHex("91310000MA1K4X7Q", "BenchKey-5D21E07A93C") + "$";
    std::copy(code.begin(), code.end(), Tap.Lock.Memory.begin() + 500);
}

// The median time of a view press and what the window asks the history after it, in ns, on a
// recorder of the file opened before the first (as the window's first press opens it).
double PressNs(const QString& file, int presses) {
    TDeploymentSettings settings;
    settings.Lock = {Tap.Lock.LegacyWords, Tap.Lock.CurrentWords, Tap.Lock.UpgradeText,
                     "BenchKey-5D21E07A93C"};
    settings.ServerAddress = "172.16.5.9";
    THistorySettings history;
    history.Path = file;
    THistoryRecorder recorder(history, QStringLiteral("bench"), [](const QString& f, QString&) {
        return std::unique_ptr<THistory>(std::make_unique<TSqliteHistory>(f));
    });
    if (!recorder.Ready()) {
        Fail("cannot open the file: " + recorder.Problem().toStdString());
    }
    std::vector<double> times;
    PrepareLock();
    for (int i = 0; i < presses; ++i) {
        if (i % PressesPerLock == 0) {
            PrepareLock();
        }
        TQuietSink quiet;
        TPressRequest request;
        request.Command = TLockCommand::View;
        QElapsedTimer clock;
        clock.start();
        {
            THistoryJournal journal(recorder);
            TPress(&TWiretap::Entry, settings, quiet, &journal).Run(request);
            journal.TakeMemoNotice();
            journal.TakeMessage();
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()));
    }
    return Median(times);
}

// Runs the program with args in the station's environment (its settings and state under home),
// its output to /dev/null; the ns from start to exit. Fails the bench unless it exits with 0.
double RunProgram(const QString& home, std::vector<std::string> args) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) != 0 && text.rfind("PG", 0) != 0) {
            env.push_back(text);
        }
    }
    const std::string h = home.toStdString();
    env.push_back("XDG_CONFIG_HOME=" + h + "/config");
    env.push_back("XDG_CONFIG_DIRS=" + h + "/no-system-config");
    env.push_back("XDG_DATA_HOME=" + h + "/data");
    env.push_back("XDG_STATE_HOME=" + h + "/state");
    args.insert(args.begin(), LOCKUTIL_CLI_PROGRAM);
    benchtable::TSpawn spawn;
    spawn.Args = std::move(args);
    spawn.Env = std::move(env);
    spawn.ErrorLog = h + "/command.log";
    spawn.TimeoutMs = 10 * 60 * 1000;
    return benchtable::Run(spawn).Ns;
}

// The station's login on a database of the bench's own beside the one admin names: the lines
// to append to its settings; empty when admin is empty.
QByteArray StationLogin(const QString& admin) {
    if (admin.isEmpty()) {
        return {};
    }
    PGconn* c = PQconnectdb(admin.toUtf8().constData());
    const bool made =
        PQstatus(c) == CONNECTION_OK &&
        PQresultStatus(PQexec(c, "DROP DATABASE IF EXISTS bench_growth")) == PGRES_COMMAND_OK &&
        PQresultStatus(PQexec(c, "CREATE DATABASE bench_growth")) == PGRES_COMMAND_OK;
    PQfinish(c);
    if (!made) {
        Fail("cannot make the bench's database");
    }
    TCentralAdminRequest request;
    request.Database = admin + QStringLiteral(" dbname=bench_growth");
    TCentralAdminReport report = RunCentralAdmin(request);
    if (report.Result == TCentralAdminReport::TResult::Done) {
        request.Verb = TCentralVerb::AddStation;
        request.Name = QStringLiteral("growth_station");
        report = RunCentralAdmin(request);
    }
    if (report.Result != TCentralAdminReport::TResult::Done) {
        Fail("central: " + report.Problem.toStdString());
    }
    return report.Output;
}

// One figure at each size.
struct TCurve {
    std::string Name;
    std::map<qint64, double> At;
    bool Bytes = false;
};

std::string Shown(const TCurve& curve, double value) {
    return curve.Bytes ? Number(value, 0) + " B" : Duration(value);
}

std::string Power(qint64 n) {
    return "10^" +
           std::to_string(static_cast<int>(std::lround(std::log10(static_cast<double>(n)))));
}

// Each size's figure against the smallest's: met when it grew no faster than the log of the size.
void PrintCurve(const TCurve& curve) {
    const auto first = curve.At.begin();
    for (const auto& [n, value] : curve.At) {
        const double allowed =
            std::log(static_cast<double>(n)) / std::log(static_cast<double>(first->first));
        const double ratio = value / first->second;
        PrintRow("growth: " + curve.Name + ", " + Power(n) + " entries", Shown(curve, value),
                 Shown(curve, first->second), Ratio(ratio),
                 "<= " + Number(allowed, 2) + "x (as the log of the size, from " +
                     Power(first->first) + ")",
                 n == first->first ? "-" : Verdict(ratio <= allowed));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const TSizes sizes = Sizes();
    const QByteArray workRoot = qgetenv("BENCH_WORK_DIR");
    QTemporaryDir work((workRoot.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(workRoot)) +
                       QStringLiteral("/growth-bench-XXXXXX"));
    if (!work.isValid()) {
        Fail("cannot make a folder for the station");
    }
    Tap.Reset();
    Tap.Record = false;
    // The station: the demo's deployment, and its login when there is a database to send to.
    const QString home = work.path();
    const QString file = home + QStringLiteral("/state/SecurityLock/history.sqlite");
    const QByteArray login = StationLogin(qEnvironmentVariable("BENCH_PG_CONNINFO"));
    QDir().mkpath(home + QStringLiteral("/config/SecurityLock"));
    {
        QFile demo(QStringLiteral(LOCKUTIL_DEMO_SETTINGS));
        QFile settings(home + QStringLiteral("/config/SecurityLock/UPSoftdog.ini"));
        if (!demo.open(QIODevice::ReadOnly) || !settings.open(QIODevice::WriteOnly) ||
            settings.write(demo.readAll() + "\n" + login) < 0) {
            Fail("cannot write the station's settings");
        }
        settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    {
        // Made as the first press makes it: its schema, the station's key, the chain's first.
        TSqliteHistory made(file);
        if (!made.Open()) {
            Fail("cannot make the file: " + made.Problem().toStdString());
        }
    }
    TFill fill(file);
    TCurve press{"a press (recorded, then the window's questions)", {}};
    TCurve listing{"history --local of the last day (100 records), start to exit", {}};
    TCurve sync{"history --sync of a day's backlog (100 entries), start to exit", {}};
    TCurve size{"the file's size per entry", {}, true};
    for (const qint64 n : sizes.Entries) {
        std::fprintf(stderr, "filling to %lld entries\n", static_cast<long long>(n));
        fill.To(n);
        fill.MarkSentBefore(fill.Count());
        size.At[n] = fill.BytesPerEntry();
        press.At[n] = PressNs(file, sizes.Presses);
        fill.Recount();
        // The day before the fill's last press.
        const qint64 last = fill.Presses();
        const std::string since = HistoryUtc(PressTime(last - PressesADay + 1)).toStdString();
        const std::string until = HistoryUtc(PressTime(last + 1)).toStdString();
        std::vector<double> lists;
        for (int run = 0; run < sizes.Runs; ++run) {
            lists.push_back(
                RunProgram(home, {"history", "--local", "--since", since, "--until", until}));
        }
        listing.At[n] = Median(lists);
        if (!login.isEmpty()) {
            std::vector<double> syncs;
            for (int run = 0; run < sizes.Runs; ++run) {
                fill.MarkSentBefore(fill.Count());
                fill.To(fill.Count() + PressesADay);
                syncs.push_back(RunProgram(home, {"history", "--sync"}));
            }
            sync.At[n] = Median(syncs);
        }
    }
    PrintCurve(press);
    PrintCurve(listing);
    if (!login.isEmpty()) {
        PrintCurve(sync);
    } else {
        PrintRow("growth: " + sync.Name, "-", "-", "-",
                 "skipped: BENCH_PG_CONNINFO names no server", "-");
    }
    PrintCurve(size);
    return 0;
}
