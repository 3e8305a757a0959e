// History benchmark: the history's share of a view press and of an upgrade press (the commands
// on a lock in memory, with and without their record) against the USB floor of each press, and
// the flushes each press makes; a view press with a central PostgreSQL database on this machine
// (BENCH_PG_CONNINFO) and with one that never answers, and what a send takes in each case.
#include "BenchCentral.h"
#include "BenchTable.h"
#include "EnterpriseCode.h"
#include "FlushCounter.h"
#include "HistoryRecorder.h"
#include "Press.h"
#include "PressJournal.h"
#include "QuietSink.h"
#include "StationHistory.h"
#include "Wiretap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The presses' floors: their driver calls at 1 ms each on a full-speed USB lock.
constexpr double ViewFloorNs = 8e6;
constexpr double UpgradeFloorNs = 11e6;
// The history may take this share of a press.
constexpr double ShareTarget = 0.10;
// The in-memory lock is renewed (untimed) after this many presses: it gives out 16-bit handles.
constexpr benchmark::IterationCount PressesPerLock = 32;

TWiretap& Tap = TWiretap::Instance();
TDeploymentSettings Settings;
THistoryRecorder* Recorder = nullptr;
// The same history sent on to PostgreSQL on this machine, and to a server that never answers.
THistoryRecorder* CentralRecorder = nullptr;
THistoryRecorder* AwayRecorder = nullptr;
// The connect timeout of the server that never answers, the default: the bound of every send to
// it (libpq waits at least 2 s whatever it is given).
constexpr int AwayTimeoutSeconds = 2;

void PrepareLock(bool upgraded) {
    Tap.Lock = TMemoryLock();
    Tap.Lock.Upgraded = upgraded;
    const std::string code = EncryptTextToHex("91310000MA1K4X7Q", "BenchKey-5D21E07A93C") + "$";
    std::copy(code.begin(), code.end(), Tap.Lock.Memory.begin() + 500);
}

void Press(bool view, THistoryRecorder* recorder) {
    TQuietSink quiet;
    TPressRequest request;
    request.Command = view ? TLockCommand::View : TLockCommand::Upgrade;
    if (recorder == nullptr) {
        TPress(&TWiretap::Entry, Settings, quiet, nullptr).Run(request);
        return;
    }
    THistoryJournal journal(*recorder);
    TPress(&TWiretap::Entry, Settings, quiet, &journal).Run(request);
}

void BM_Press(benchmark::State& state, bool view, bool recorded) {
    PrepareLock(view);
    const long before = benchtable::Flushes();
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        if (!view) {
            Tap.Lock.Upgraded = false;
        }
        Press(view, recorded ? Recorder : nullptr);
        if (++done % PressesPerLock == 0) {
            state.PauseTiming();
            PrepareLock(view);
            state.ResumeTiming();
        }
    }
    state.counters["flushes"] = benchmark::Counter(
        static_cast<double>(benchtable::Flushes() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_Press, ViewPlain, true, false);
BENCHMARK_CAPTURE(BM_Press, ViewRecorded, true, true);
BENCHMARK_CAPTURE(BM_Press, UpgradePlain, false, false);
BENCHMARK_CAPTURE(BM_Press, UpgradeRecorded, false, true);

// A view press whose recorder also sends to a central database (its sends run on the sender
// thread while the presses go on); the sends left are waited for after the timing, so that
// their commits fall in no other benchmark.
void BM_CentralPress(benchmark::State& state, THistoryRecorder** recorder) {
    PrepareLock(true);
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        Press(true, *recorder);
        if (++done % PressesPerLock == 0) {
            state.PauseTiming();
            PrepareLock(true);
            state.ResumeTiming();
        }
    }
    (*recorder)->WaitForSending(AwayTimeoutSeconds * 1000 + 60000);
}

// A port on this machine that takes connections and never answers them: a server away (a
// connection made, nothing said, as a host behind a dead route or a hung server).
int SilentPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 4096) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    return ntohs(address.sin_port);
}

// The median time, in nanoseconds over rounds, of a press's send (sync false: from the press's
// end until its send ends) or of Sync after the press's own send ended (sync true).
double MedianSend(THistoryRecorder& recorder, int rounds, bool sync, QString& problem) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        Press(true, &recorder);
        QElapsedTimer clock;
        if (sync) {
            recorder.WaitForSending(60000);
            clock.start();
            problem = recorder.Sync().Problem;
        } else {
            clock.start();
            recorder.WaitForSending(60000);
        }
        times.push_back(static_cast<double>(clock.nsecsElapsed()));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// What the disk cannot avoid for one durable commit: a page written and flushed.
QString BareFile;
void BM_BareFlush(benchmark::State& state) {
    const QByteArray name = QFile::encodeName(BareFile);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const std::string page(4096, 'x');
    off_t offset = 0;
    for (auto _ : state) {
        if (::pwrite(fd, page.data(), page.size(), offset) < 0 || ::fdatasync(fd) != 0) {
            state.SkipWithError("cannot write the bare file");
            break;
        }
        offset = (offset + 4096) % (4096 * 256);
    }
    ::close(fd);
}
BENCHMARK(BM_BareFlush);

void PrintShare(const benchtable::TMedianReporter& reporter, const char* press, const char* plain,
                const char* recorded, double floorNs, int commits) {
    using namespace benchtable;
    const double share = reporter.Nanoseconds(recorded) - reporter.Nanoseconds(plain);
    PrintRow(std::string("history's share of ") + press + " press (" + std::to_string(commits) +
                 " commit" + (commits > 1 ? "s" : "") + ")",
             Duration(share), Duration(floorNs), Ratio(share / floorNs), "<= 10% of the USB floor",
             Verdict(share <= ShareTarget * floorNs));
    const double bare = commits * reporter.Nanoseconds("BM_BareFlush");
    PrintRow(std::string("  the same against ") + std::to_string(commits) +
                 " bare page write(s) + fdatasync on that disk",
             Duration(share), Duration(bare), Ratio(share / bare),
             "(informs: floor = what the disk takes to make a commit durable)", "-");
    // A checkpoint of the log (every 1000 pages of it) adds its own flushes to the press it
    // falls in: the median press has none.
    const double flushes = reporter.Counter(recorded, "flushes");
    PrintRow(std::string("history: fsyncs of ") + press + " press (mean, checkpoints included)",
             Number(flushes, 3),
             std::to_string(commits) + " commit" + (commits > 1 ? "s" : "") +
                 " (the press unrecorded: " + Number(reporter.Counter(plain, "flushes"), 0) + ")",
             Ratio(flushes / commits), "one a commit (+0.05 a press for checkpoints)",
             Verdict(flushes < commits + 0.05));
}

} // namespace

int main(int argc, char** argv) {
    // The history goes on the disk of the build, as an operator's would go on theirs.
    const QByteArray work = qgetenv("BENCH_WORK_DIR");
    QTemporaryDir dir(work.isEmpty()
                          ? QDir::tempPath() + QStringLiteral("/history-bench-XXXXXX")
                          : QString::fromLocal8Bit(work) + QStringLiteral("/history-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the history\n");
        return 1;
    }
    Tap.Reset();
    Tap.Record = false;
    Settings.Lock = {Tap.Lock.LegacyWords, Tap.Lock.CurrentWords, Tap.Lock.UpgradeText,
                     "BenchKey-5D21E07A93C"};
    Settings.ServerAddress = "172.16.5.9";
    THistorySettings history;
    history.Path = dir.filePath(QStringLiteral("history.sqlite"));
    const auto store = [](const THistorySettings& settings) {
        return [central = HistoryCentral(settings)](const QString& file, QString&) {
            return std::unique_ptr<THistory>(std::make_unique<TStationHistory>(file, central));
        };
    };
    THistoryRecorder recorder(history, QStringLiteral("bench"), store(history));
    Recorder = &recorder;
    BareFile = dir.filePath(QStringLiteral("bare"));
    // The first press opens the file; the figures are the presses after it.
    if (!recorder.Ready()) {
        std::fprintf(stderr, "history: %s\n", recorder.Problem().toLocal8Bit().constData());
        return 1;
    }
    // PostgreSQL on this machine when the environment names one (scripts/bench.sh starts one).
    THistorySettings central = history;
    central.Path = dir.filePath(QStringLiteral("central.sqlite"));
    // The environment names the administrator's login: the bench's station gets a login of its
    // own, as a station of a team does.
    const QString admin = qEnvironmentVariable("BENCH_PG_CONNINFO");
    std::unique_ptr<THistoryRecorder> centralRecorder;
    if (!admin.isEmpty()) {
        benchtable::TBenchLogin login;
        QString problem;
        if (!benchtable::BenchCentralLogin(admin, TCentralVerb::AddStation,
                                           QStringLiteral("bench_station"), login, problem)) {
            std::fprintf(stderr, "central history: %s\n", problem.toLocal8Bit().constData());
            return 1;
        }
        central.Database = login.Database;
        central.Password = login.Password;
        centralRecorder =
            std::make_unique<THistoryRecorder>(central, QStringLiteral("bench"), store(central));
        CentralRecorder = centralRecorder.get();
        if (const THistorySync sync = CentralRecorder->Sync(); !sync.Problem.isEmpty()) {
            std::fprintf(stderr, "central history: %s\n", sync.Problem.toLocal8Bit().constData());
            return 1;
        }
        benchmark::RegisterBenchmark("BM_Press/ViewCentral", BM_CentralPress, &CentralRecorder);
    }
    const int port = SilentPort();
    if (port < 0) {
        std::fprintf(stderr, "cannot listen on a port of this machine\n");
        return 1;
    }
    THistorySettings away = history;
    away.Path = dir.filePath(QStringLiteral("away.sqlite"));
    away.Database = QStringLiteral("host=127.0.0.1 port=%1 dbname=away").arg(port);
    away.ConnectTimeout = AwayTimeoutSeconds;
    THistoryRecorder awayRecorder(away, QStringLiteral("bench"), store(away));
    AwayRecorder = &awayRecorder;
    if (!awayRecorder.Ready()) {
        return 1;
    }
    benchmark::RegisterBenchmark("BM_Press/ViewServerAway", BM_CentralPress, &AwayRecorder);
    benchtable::TMedianReporter reporter;
    if (!benchtable::RunInterleaved(argc, argv, reporter)) {
        return 1;
    }
    PrintShare(reporter, "a view", "BM_Press/ViewPlain", "BM_Press/ViewRecorded", ViewFloorNs, 1);
    PrintShare(reporter, "an upgrade", "BM_Press/UpgradePlain", "BM_Press/UpgradeRecorded",
               UpgradeFloorNs, 2);

    using namespace benchtable;
    const double plain = reporter.Nanoseconds("BM_Press/ViewPlain");
    const double sqlite = reporter.Nanoseconds("BM_Press/ViewRecorded") - plain;
    if (CentralRecorder != nullptr) {
        const double withCentral = reporter.Nanoseconds("BM_Press/ViewCentral") - plain;
        PrintRow("history of a view press: SQLite and PostgreSQL on this machine",
                 Duration(withCentral), Duration(sqlite), Ratio(withCentral / sqlite),
                 "floor = SQLite alone; the press hands the send to a thread", "-");
        QString problem;
        const double send =
            MedianSend(*CentralRecorder, benchtable::FullOrQuick(9, 1), false, problem);
        PrintRow("a press's record into PostgreSQL on this machine (median, after the press)",
                 Duration(send), Duration(sqlite), Ratio(send / sqlite),
                 "(informs: on the sender thread, off the press's time)", "-");
    } else {
        PrintRow("history of a view press: SQLite and PostgreSQL on this machine", "-",
                 Duration(sqlite), "-", "skipped: BENCH_PG_CONNINFO names no server", "-");
    }
    const double bound = AwayTimeoutSeconds * 1e9;
    const double whileAway = reporter.Nanoseconds("BM_Press/ViewServerAway") - plain;
    PrintRow("history of a view press while the server never answers", Duration(whileAway),
             Duration(bound), Ratio(whileAway / bound),
             "< connect timeout (" + std::to_string(AwayTimeoutSeconds) +
                 " s): the press never waits for the server",
             Verdict(whileAway < bound));
    QString problem;
    const double sync = MedianSend(*AwayRecorder, benchtable::FullOrQuick(3, 1), true, problem);
    PrintRow("Sync while the server never answers (median)", Duration(sync), Duration(bound),
             Ratio(sync / bound),
             "bounded by the connect timeout (" + std::to_string(AwayTimeoutSeconds) +
                 " s), with a problem told",
             Verdict(sync < bound + 0.5e9 && !problem.isEmpty()));
    return 0;
}
