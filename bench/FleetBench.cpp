// The central history under a fleet's load: stations, each a process of its own with its own
// history file, key and login, record their presses while the server is down; then all of them
// send at once (`upsoftdog history --sync` each), timed until the last has ended, the server's
// connections sampled meanwhile; against a bare multi-row INSERT of the same rows over one
// connection. Every entry must arrive once, each chain whole. Then a press with a backlog of
// 10,000 entries waiting against a press with none, the server down. On a throwaway server of the
// bench's own (tests/support/pgcluster.sh), which the bench stops and starts.
#include "BenchRunner.h"
#include "BenchTable.h"
#include "CentralAdmin.h"
#include "CentralHistory.h"
#include "CentralSchema.h"
#include "ChainCheck.h"
#include "EnterpriseCode.h"
#include "HistoryRecorder.h"
#include "Press.h"
#include "PressJournal.h"
#include "QuietSink.h"
#include "StationHistory.h"
#include "Wiretap.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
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

// The fleet's arrival rate may be no less than this share of the bare INSERT's.
constexpr double RateTarget = 0.5;
// A press with the backlog waiting may take this much longer than a press with none.
constexpr double BacklogTarget = 1.05;
// The rows of each statement of the bare INSERT (31 values a row, under libpq's 65,535).
constexpr int BareRowsPerStatement = 1000;
// The in-memory lock is renewed (untimed) after this many presses: it gives out 16-bit handles.
constexpr int PressesPerLock = 32;

// The bench's sizes: the whole fleet, or (BENCH_QUICK=1) a small one that runs each row once.
struct TSizes {
    int Stations = 100;
    int Presses = 1000;
    int Backlog = 10000;
    int Repetitions = 9; // of each press benchmark
};

TSizes Sizes() {
    if (benchtable::Quick()) {
        return {20, 100, 1000, 3};
    }
    return {};
}

TWiretap& Tap = TWiretap::Instance();
TDeploymentSettings LockSettings;

void PrepareLock() {
    Tap.Lock = TMemoryLock();
    Tap.Lock.Upgraded = true;
    const std::string code = EncryptTextToHex("91310000MA1K4X7Q", "BenchKey-5D21E07A93C") + "$";
    std::copy(code.begin(), code.end(), Tap.Lock.Memory.begin() + 500);
}

void SetUpLock() {
    Tap.Reset();
    Tap.Record = false;
    LockSettings.Lock = {Tap.Lock.LegacyWords, Tap.Lock.CurrentWords, Tap.Lock.UpgradeText,
                         "BenchKey-5D21E07A93C"};
    LockSettings.ServerAddress = "172.16.5.9";
    PrepareLock();
}

// One view press through the journal, and what the window asks the history after it (its
// notices: a backlog too old among them) before the operator can press again.
void Press(THistoryRecorder& recorder) {
    TQuietSink quiet;
    TPressRequest request;
    request.Command = TLockCommand::View;
    THistoryJournal journal(recorder);
    TPress(&TWiretap::Entry, LockSettings, quiet, &journal).Run(request);
    journal.TakeMemoNotice();
    journal.TakeMessage();
}

// A station's recorder of file, sending to database as the login of password.
std::unique_ptr<THistoryRecorder> StationRecorder(const QString& file, const QString& database,
                                                  const QString& password) {
    THistorySettings settings;
    settings.Path = file;
    settings.Database = database;
    settings.Password = password;
    return std::make_unique<THistoryRecorder>(
        settings, QStringLiteral("bench"),
        [central = HistoryCentral(settings)](const QString& f, QString&) {
            return std::unique_ptr<THistory>(std::make_unique<TStationHistory>(f, central));
        });
}

// The station's own process (--station FILE PRESSES, its login in FLEET_DATABASE and
// FLEET_PASSWORD): its presses recorded while the server is down, every one of them left
// waiting to be sent.
int RunStation(const QString& file, int presses) {
    SetUpLock();
    const auto recorder = StationRecorder(file, qEnvironmentVariable("FLEET_DATABASE"),
                                          qEnvironmentVariable("FLEET_PASSWORD"));
    if (!recorder->Ready()) {
        std::fprintf(stderr, "%s\n", recorder->Problem().toLocal8Bit().constData());
        return 3;
    }
    const qint64 before = recorder->UnsentCount();
    for (int i = 0; i < presses; ++i) {
        Press(*recorder);
        if ((i + 1) % PressesPerLock == 0) {
            PrepareLock();
        }
    }
    // The server is down: every press waits on this station.
    return recorder->UnsentCount() == before + presses ? 0 : 4;
}

// The environment of a station's process: ours, its settings and state under home alone.
std::vector<std::string> StationEnvironment(const QString& home,
                                            const std::vector<std::string>& more = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) != 0 && text.rfind("SOFTLOCK_PORTS=", 0) != 0 &&
            text.rfind("PG", 0) != 0 && text.rfind("DBUS_", 0) != 0) {
            env.push_back(text);
        }
    }
    const std::string h = home.toStdString();
    env.push_back("XDG_CONFIG_HOME=" + h + "/config");
    env.push_back("XDG_CONFIG_DIRS=" + h + "/no-system-config");
    env.push_back("XDG_DATA_HOME=" + h + "/data");
    env.push_back("XDG_STATE_HOME=" + h + "/state");
    env.push_back("SOFTLOCK_PORTS=" + h + "/ports");
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// The longest a station's presses, its send or a step of the server's script may take.
constexpr int RunLimitMs = 10 * 60 * 1000;

// Starts args with env, its standard error to log (its output to /dev/null), within the run's
// bound.
benchtable::TChild Spawn(std::vector<std::string> args, const std::vector<std::string>& env,
                         const std::string& log) {
    benchtable::TSpawn spawn;
    spawn.Args = std::move(args);
    spawn.Env = env;
    spawn.ErrorLog = log;
    spawn.TimeoutMs = RunLimitMs;
    return benchtable::Start(spawn);
}

// Waits for every one of children, each within its bound; fails the bench, naming its log, unless
// each exited with 0.
void WaitAll(std::vector<benchtable::TChild>& children) {
    for (benchtable::TChild& child : children) {
        benchtable::Wait(child, 0);
    }
}

// The bench's throwaway server: made, stopped and started by the tests' own script.
class TCluster {
public:
    explicit TCluster(int stations) {
        if (!Dir_.isValid()) {
            Fail("cannot make the server's folder");
        }
        Script("init");
        Watch();
        // Commits flushed, as on a team's server; a connection for every station sending at
        // once, and for the administrator.
        QFile conf(Dir_.filePath(QStringLiteral("data/postgresql.conf")));
        if (!conf.open(QIODevice::Append)) {
            Fail("cannot write the server's settings");
        }
        conf.write(
            QStringLiteral("fsync = on\nmax_connections = %1\n").arg(stations + 20).toUtf8());
        conf.close();
        Stop();
        Start();
    }
    ~TCluster() {
        Script("stop", false);
        if (Watch_ >= 0) {
            ::close(Watch_);
        }
    }
    TCluster(const TCluster&) = delete;
    TCluster& operator=(const TCluster&) = delete;

    void Stop() { Script("stop"); }
    void Start() { Script("start"); }
    // The superuser's connection string to database.
    QString Admin(const QString& database = QStringLiteral("history")) const {
        return QStringLiteral("host=%1 port=54320 dbname=%2 user=lockutil")
            .arg(Dir_.path(), database);
    }

private:
    // The script's watcher stops the server and removes its folder once this process has gone,
    // however it ends: its standard input is a pipe whose other end only this process holds.
    void Watch() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            Fail("cannot make the watcher's pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::string script = LOCKUTIL_PGCLUSTER;
        std::string verb = "watch";
        std::string dir = Dir_.path().toStdString();
        char* argv[] = {script.data(), verb.data(), dir.data(), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        if (spawned != 0) {
            ::close(fds[1]);
            Fail("cannot start the server's watcher");
        }
        Watch_ = fds[1];
    }

    void Script(const char* command, bool must = true) {
        const std::string log = Dir_.filePath(QStringLiteral("script.log")).toStdString();
        benchtable::TChild child = Spawn({LOCKUTIL_PGCLUSTER, command, Dir_.path().toStdString()},
                                         StationEnvironment(Dir_.path()), log);
        if (!benchtable::Ended(child, 0) && must) {
            Fail(std::string("pgcluster.sh ") + command + " failed (see " + log + ")");
        }
    }

    QTemporaryDir Dir_{QDir::tempPath() + QStringLiteral("/bench-fleet-pg-XXXXXX")};
    int Watch_ = -1; // the watcher's pipe
};

// One superuser connection of libpq; the bench fails when it cannot be made.
class TAdmin {
public:
    explicit TAdmin(const QString& conninfo) : C_(PQconnectdb(conninfo.toUtf8().constData())) {
        if (PQstatus(C_) != CONNECTION_OK) {
            Fail(std::string("cannot connect as the administrator: ") + PQerrorMessage(C_));
        }
    }
    ~TAdmin() { PQfinish(C_); }
    TAdmin(const TAdmin&) = delete;
    TAdmin& operator=(const TAdmin&) = delete;

    // Runs sql with values; its rows, each column as text (NULL as empty); fails on an error.
    std::vector<std::vector<std::string>> Rows(const std::string& sql,
                                               const std::vector<const char*>& values = {}) {
        PGresult* r = PQexecParams(C_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string why = PQerrorMessage(C_);
            PQclear(r);
            Fail(sql.substr(0, 60) + ": " + why);
        }
        std::vector<std::vector<std::string>> rows;
        for (int i = 0; i < PQntuples(r); ++i) {
            std::vector<std::string> row;
            for (int j = 0; j < PQnfields(r); ++j) {
                row.emplace_back(PQgetvalue(r, i, j));
            }
            rows.push_back(std::move(row));
        }
        PQclear(r);
        return rows;
    }

private:
    PGconn* C_;
};

// Runs one administrator's command on database; its printed lines.
QString RunAdmin(const QString& database, TCentralVerb verb, const QString& name = {}) {
    TCentralAdminRequest request;
    request.Verb = verb;
    request.Database = database;
    request.Name = name;
    const TCentralAdminReport report = RunCentralAdmin(request);
    if (report.Result != TCentralAdminReport::TResult::Done) {
        Fail("central: " + report.Problem.toStdString());
    }
    return QString::fromUtf8(report.Output);
}

// The value of key= in the lines add-station or add-reader printed.
QString LineValue(const QString& lines, const QString& key) {
    for (const QString& line : lines.split(u'\n')) {
        if (line.startsWith(key + u'=')) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}

// A station of the fleet: its folder (settings and state) and its login.
struct TStation {
    QString Home;
    QString File;
    QString Database;
    QString Password;
};

// Adds stations' logins and writes each one's settings: the demo's deployment with the login's
// lines appended, as the administrator's guide has them.
std::vector<TStation> MakeStations(const QString& work, const QString& admin, int count) {
    QFile demo(QStringLiteral(LOCKUTIL_DEMO_SETTINGS));
    if (!demo.open(QIODevice::ReadOnly)) {
        Fail("cannot read the demo's settings");
    }
    const QByteArray deployment = demo.readAll();
    std::vector<TStation> stations;
    for (int i = 0; i < count; ++i) {
        TStation s;
        s.Home = QStringLiteral("%1/station-%2").arg(work).arg(i);
        s.File = s.Home + QStringLiteral("/state/SecurityLock/history.sqlite");
        const QString lines =
            RunAdmin(admin, TCentralVerb::AddStation, QStringLiteral("fleet_%1").arg(i));
        s.Database = LineValue(lines, QStringLiteral("Database"));
        s.Password = LineValue(lines, QStringLiteral("Password"));
        QDir().mkpath(s.Home + QStringLiteral("/config/SecurityLock"));
        QDir().mkpath(s.Home + QStringLiteral("/ports"));
        QFile settings(s.Home + QStringLiteral("/config/SecurityLock/UPSoftdog.ini"));
        if (!settings.open(QIODevice::WriteOnly) || settings.write(deployment) < 0 ||
            settings.write("\n") < 0 || settings.write(lines.toUtf8()) < 0) {
            Fail("cannot write a station's settings");
        }
        settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        stations.push_back(s);
    }
    return stations;
}

// Every station makes presses at once, each in a process of its own, the server down.
void PressAll(const std::vector<TStation>& stations, int presses) {
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::vector<benchtable::TChild> children;
    for (const TStation& s : stations) {
        children.push_back(
            Spawn({self, "--station", s.File.toStdString(), std::to_string(presses)},
                  StationEnvironment(s.Home, {"FLEET_DATABASE=" + s.Database.toStdString(),
                                              "FLEET_PASSWORD=" + s.Password.toStdString()}),
                  (s.Home + QStringLiteral("/presses.log")).toStdString()));
    }
    WaitAll(children);
}

// Samples the server's client connections until stopped; the most seen at once.
class TConnectionSampler {
public:
    explicit TConnectionSampler(const QString& admin)
        : Thread_([this, admin] {
              TAdmin c(admin);
              while (!Stop_) {
                  const auto rows =
                      c.Rows("SELECT count(*) FROM pg_stat_activity WHERE backend_type ="
                             " 'client backend' AND usename LIKE 'fleet\\_%'");
                  Peak_ = std::max(Peak_.load(), std::atoi(rows[0][0].c_str()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~TConnectionSampler() { Finish(); }
    TConnectionSampler(const TConnectionSampler&) = delete;
    TConnectionSampler& operator=(const TConnectionSampler&) = delete;

    int Finish() {
        Stop_ = true;
        if (Thread_.joinable()) {
            Thread_.join();
        }
        return Peak_;
    }

private:
    std::atomic<bool> Stop_{false};
    std::atomic<int> Peak_{0};
    std::thread Thread_;
};

// Every station sends its backlog at once, `upsoftdog history --sync` each; the seconds until
// the last has ended, and the most connections the server held at once meanwhile.
double SyncAll(const std::vector<TStation>& stations, const QString& admin, int& peak) {
    TConnectionSampler sampler(admin);
    std::vector<benchtable::TChild> children;
    QElapsedTimer clock;
    clock.start();
    for (const TStation& s : stations) {
        children.push_back(Spawn({LOCKUTIL_CLI_PROGRAM, "history", "--sync"},
                                 StationEnvironment(s.Home),
                                 (s.Home + QStringLiteral("/sync.log")).toStdString()));
    }
    WaitAll(children);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    peak = sampler.Finish();
    return seconds;
}

// A station's entries as its file holds them.
std::vector<THistoryEntry> LocalEntries(const QString& file) {
    TSqliteHistory history(file);
    std::vector<THistoryEntry> entries;
    TChainKnowledge known;
    if (!history.Entries(entries, known)) {
        Fail("cannot read " + file.toStdString() + ": " + history.Problem().toStdString());
    }
    return entries;
}

using TKeyOfEntry = std::tuple<std::string, long long, std::string>; // station, seq, hash

// Whether the central database holds every station's entries once each, as their files hold
// them, and each chain checks whole against the keys registered there (read as a reader reads
// them); what is wrong on standard error.
bool EachOnceAndWhole(TAdmin& admin, const QString& reader, const QString& readerPassword,
                      const std::vector<std::vector<THistoryEntry>>& local) {
    std::multiset<TKeyOfEntry> central;
    for (const auto& row : admin.Rows("SELECT station, seq, hash FROM upsoftdog.entry")) {
        central.emplace(row[0], std::atoll(row[1].c_str()), row[2]);
    }
    std::multiset<TKeyOfEntry> expected;
    for (const auto& entries : local) {
        for (const THistoryEntry& e : entries) {
            expected.emplace(e.Station.toStdString(), e.Seq, e.Hash.toStdString());
        }
    }
    bool good = true;
    if (central != expected) {
        std::fprintf(stderr,
                     "the central database holds %zu entries, the stations %zu, not the"
                     " same ones once each\n",
                     central.size(), expected.size());
        good = false;
    }
    THistoryCentral settings;
    settings.Database = reader;
    settings.Password = readerPassword;
    TCentralHistory history(settings);
    std::vector<THistoryEntry> entries;
    TChainKnowledge known;
    if (!history.Entries(QString(), entries, known)) {
        Fail("cannot read the central entries: " + history.Problem().toStdString());
    }
    TKeyring keys;
    for (const QByteArray& text : known.Keys) {
        QString ignored;
        if (std::optional<TTrustedKey> key = ParseKeyText(text, ignored)) {
            keys.Add(std::move(*key));
        }
    }
    TChainContext context;
    for (const auto& [station, seq] : known.KnownLast) {
        context.KnownLast[station] = seq;
    }
    const std::vector<TChainReport> reports = CheckChains(entries, keys, context);
    for (const TChainReport& report : reports) {
        if (report.Break) {
            std::fprintf(stderr, "station %s: %s at %lld\n", report.Station.toUtf8().constData(),
                         report.Break->Kind.toUtf8().constData(),
                         static_cast<long long>(report.Break->Seq));
            good = false;
        }
    }
    if (reports.size() != local.size()) {
        std::fprintf(stderr, "%zu chains checked of %zu stations\n", reports.size(), local.size());
        good = false;
    }
    return good;
}

// The same rows put into an empty central database by one connection: multi-row INSERTs of
// BareRowsPerStatement rows, each committed, as the superuser (no hand-over, no row security);
// the seconds it took.
double BareInsert(const QString& admin, const std::vector<std::vector<THistoryEntry>>& local) {
    RunAdmin(admin, TCentralVerb::Init);
    const QStringList columns = CentralEntryColumns();
    std::vector<QJsonObject> rows;
    for (const auto& entries : local) {
        for (const QJsonValue& row : QJsonDocument::fromJson(EntriesJson(entries)).array()) {
            rows.push_back(row.toObject());
        }
    }
    // The values as text, as the statements take them; NULL stays NULL.
    std::vector<std::string> text;
    std::vector<bool> null;
    for (const QJsonObject& row : rows) {
        for (const QString& column : columns) {
            const QJsonValue v = row.value(QString(column).remove(u'"'));
            null.push_back(v.isNull() || v.isUndefined());
            text.push_back(v.isDouble() ? std::to_string(v.toInteger())
                                        : v.toString().toStdString());
        }
        text.emplace_back("bench_bare");
        null.push_back(false);
    }
    const auto width = static_cast<std::size_t>(columns.size() + 1);
    std::string head =
        "INSERT INTO upsoftdog.entry (" + columns.join(u',').toStdString() + ", login) VALUES ";
    TAdmin c(admin);
    QElapsedTimer clock;
    clock.start();
    for (std::size_t first = 0; first < rows.size(); first += BareRowsPerStatement) {
        const std::size_t count = std::min<std::size_t>(BareRowsPerStatement, rows.size() - first);
        std::string sql = head;
        std::vector<const char*> values;
        for (std::size_t r = 0; r < count; ++r) {
            sql += r == 0 ? "(" : ",(";
            for (std::size_t k = 0; k < width; ++k) {
                const std::size_t at = (first + r) * width + k;
                values.push_back(null[at] ? nullptr : text[at].c_str());
                sql += (k == 0 ? "$" : ",$") + std::to_string(values.size());
            }
            sql += ")";
        }
        c.Rows(sql, values);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// The press benchmarks' recorders: a station with the backlog waiting, and one with none.
THistoryRecorder* Backlogged = nullptr;
THistoryRecorder* Caught = nullptr;

void BM_Press(benchmark::State& state, THistoryRecorder** recorder) {
    PrepareLock();
    int done = 0;
    for (auto _ : state) {
        Press(**recorder);
        if (++done % PressesPerLock == 0) {
            state.PauseTiming();
            PrepareLock();
            state.ResumeTiming();
        }
    }
    (*recorder)->WaitForSending(60000);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--station") == 0) {
        return RunStation(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    const TSizes sizes = Sizes();
    const QByteArray workRoot = qgetenv("BENCH_WORK_DIR");
    QTemporaryDir work((workRoot.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(workRoot)) +
                       QStringLiteral("/fleet-bench-XXXXXX"));
    if (!work.isValid()) {
        Fail("cannot make a folder for the stations");
    }
    TCluster cluster(sizes.Stations);
    const QString admin = cluster.Admin();
    RunAdmin(admin, TCentralVerb::Init);
    const std::vector<TStation> stations = MakeStations(work.path(), admin, sizes.Stations);
    const QString readerLines = RunAdmin(admin, TCentralVerb::AddReader, QStringLiteral("reader"));

    // The presses while the server is down, then every station's backlog at once.
    cluster.Stop();
    std::fprintf(stderr, "%d stations press %d times each, the server down\n", sizes.Stations,
                 sizes.Presses);
    PressAll(stations, sizes.Presses);
    cluster.Start();
    std::fprintf(stderr, "every station sends at once\n");
    int peak = 0;
    const double fleetSeconds = SyncAll(stations, admin, peak);
    std::vector<std::vector<THistoryEntry>> local;
    std::size_t entries = 0;
    for (const TStation& s : stations) {
        local.push_back(LocalEntries(s.File));
        entries += local.back().size();
    }
    TAdmin c(admin);
    const bool once =
        EachOnceAndWhole(c, LineValue(readerLines, QStringLiteral("ReaderDatabase")),
                         LineValue(readerLines, QStringLiteral("ReaderPassword")), local);
    // The floor: the same rows, on a database of their own on the same server, the median of 3.
    std::vector<double> bare;
    for (int round = 0; round < 3; ++round) {
        const std::string name = "bench_bare_" + std::to_string(round);
        c.Rows("CREATE DATABASE " + name);
        bare.push_back(BareInsert(cluster.Admin(QString::fromStdString(name)), local));
    }
    std::sort(bare.begin(), bare.end());
    const double bareSeconds = bare[1];

    const double rate = static_cast<double>(entries) / fleetSeconds;
    const double bareRate = static_cast<double>(entries) / bareSeconds;
    const std::string fleet =
        std::to_string(sizes.Stations) + " stations x " + std::to_string(sizes.Presses);
    PrintRow("fleet: " + fleet + " entries sent at once (history --sync each), entries/s",
             Number(rate, 0) + "/s", Number(bareRate, 0) + "/s", Ratio(rate / bareRate),
             ">= 0.5x a bare multi-row INSERT over one connection",
             Verdict(rate / bareRate >= RateTarget));
    PrintRow("fleet: until the last of " + std::to_string(entries) + " entries is in",
             Number(fleetSeconds, 2) + " s", Number(bareSeconds, 2) + " s",
             Ratio(fleetSeconds / bareSeconds), "(informs: floor = the bare INSERT's time)", "-");
    PrintRow("fleet: each entry arrived once, every chain whole", once ? "yes" : "no", "-", "-",
             "every station's entries, by station and sequence", Verdict(once));
    PrintRow("fleet: the server's connections at peak", std::to_string(peak),
             std::to_string(sizes.Stations), Ratio(peak / double(sizes.Stations)), "<= 1 a station",
             Verdict(peak <= sizes.Stations));

    // A press with the backlog waiting against a press with none, the server down: a station
    // whose presses were all sent (the fleet's first) and one that has pressed the backlog since
    // it last reached the server.
    TStation backlogged = stations.back();
    std::fprintf(stderr, "a station presses %d times, the server down\n", sizes.Backlog);
    cluster.Stop();
    PressAll({backlogged}, sizes.Backlog);
    SetUpLock();
    const auto withBacklog =
        StationRecorder(backlogged.File, backlogged.Database, backlogged.Password);
    const auto withNone = StationRecorder(stations.front().File, stations.front().Database,
                                          stations.front().Password);
    if (!withBacklog->Ready() || !withNone->Ready()) {
        Fail("cannot open the stations' files");
    }
    Backlogged = withBacklog.get();
    Caught = withNone.get();
    benchmark::RegisterBenchmark("BM_Press/Backlog", BM_Press, &Backlogged);
    benchmark::RegisterBenchmark("BM_Press/None", BM_Press, &Caught);
    benchtable::TMedianReporter reporter;
    if (!benchtable::RunInterleaved(argc, argv, reporter, sizes.Repetitions)) {
        return 1;
    }
    const double queued = reporter.Nanoseconds("BM_Press/Backlog");
    const double none = reporter.Nanoseconds("BM_Press/None");
    PrintRow("a press with " + std::to_string(sizes.Backlog) +
                 " entries waiting, the server down (median)",
             Duration(queued), Duration(none), Ratio(queued / none),
             "<= 1.05x a press with none waiting", Verdict(queued <= BacklogTarget * none));
    return 0;
}
