// History benchmark: the history's share of a view press and of an upgrade press (the commands
// on a lock in memory, with and without their record) against the USB floor of each press, and
// the flushes each press makes.
#include "BenchTable.h"
#include "EnterpriseCode.h"
#include "HistoryRecorder.h"
#include "SqliteHistory.h"
#include "Wiretap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The presses' floors: their driver calls at 1 ms each on a full-speed USB lock.
constexpr double ViewFloorNs = 8e6;
constexpr double UpgradeFloorNs = 11e6;
// The history may take this share of a press.
constexpr double ShareTarget = 0.10;
// The in-memory lock is renewed (untimed) after this many presses: it gives out 16-bit handles.
constexpr benchmark::IterationCount PressesPerLock = 32;

std::atomic<long> Flushes{0};
TWiretap& Tap = TWiretap::Instance();
TDeploymentSettings Settings;
THistoryRecorder* Recorder = nullptr;

// A front end that shows nothing: the commands' own cost and the history's stay.
class TQuietSink : public TCommandSink {
public:
    void Line(const QString&) override {}
    void CloseFailed(const std::string&, const std::string&) override {}
    bool Ask(const QString&, const QString&) override { return false; }
    void DriverOutcome(std::uint16_t, std::uint16_t) override {}
};

void PrepareLock(bool upgraded) {
    Tap.Lock = TMemoryLock();
    Tap.Lock.Upgraded = upgraded;
    const std::string code = EncryptTextToHex("91310000MA1K4X7Q", "BenchKey-5D21E07A93C") + "$";
    std::copy(code.begin(), code.end(), Tap.Lock.Memory.begin() + 500);
}

void Press(bool view, bool recorded) {
    TQuietSink quiet;
    THistoryPress press(recorded ? Recorder : nullptr, quiet, view);
    TLockCommands commands(&TWiretap::Entry, Settings, press);
    press.Finish(view ? commands.View() : commands.Upgrade());
}

void BM_Press(benchmark::State& state, bool view, bool recorded) {
    PrepareLock(view);
    const long before = Flushes.load();
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        if (!view) {
            Tap.Lock.Upgraded = false;
        }
        Press(view, recorded);
        if (++done % PressesPerLock == 0) {
            state.PauseTiming();
            PrepareLock(view);
            state.ResumeTiming();
        }
    }
    state.counters["flushes"] = benchmark::Counter(static_cast<double>(Flushes.load() - before),
                                                   benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_Press, ViewPlain, true, false);
BENCHMARK_CAPTURE(BM_Press, ViewRecorded, true, true);
BENCHMARK_CAPTURE(BM_Press, UpgradePlain, false, false);
BENCHMARK_CAPTURE(BM_Press, UpgradeRecorded, false, true);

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
             Number(flushes, 3), Number(reporter.Counter(plain, "flushes"), 0), "-",
             "<= 2 (" + std::to_string(commits) + " a press, as committed)",
             Verdict(flushes < commits + 0.05));
}

} // namespace

extern "C" {

int fsync(int fd) {
    static const auto next = benchtable::NextDefinition<int (*)(int)>("fsync");
    Flushes.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}

int fdatasync(int fd) {
    static const auto next = benchtable::NextDefinition<int (*)(int)>("fdatasync");
    Flushes.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}
}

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
    THistoryRecorder recorder(history, QStringLiteral("bench"), [](const QString& file, QString&) {
        return std::unique_ptr<THistory>(std::make_unique<TSqliteHistory>(file));
    });
    Recorder = &recorder;
    BareFile = dir.filePath(QStringLiteral("bare"));
    // The first press opens the file; the figures are the presses after it.
    if (!recorder.Ready()) {
        std::fprintf(stderr, "history: %s\n", recorder.Problem().toLocal8Bit().constData());
        return 1;
    }
    benchtable::TMedianReporter reporter;
    if (!benchtable::RunInterleaved(argc, argv, reporter)) {
        return 1;
    }
    PrintShare(reporter, "a view", "BM_Press/ViewPlain", "BM_Press/ViewRecorded", ViewFloorNs, 1);
    PrintShare(reporter, "an upgrade", "BM_Press/UpgradePlain", "BM_Press/UpgradeRecorded",
               UpgradeFloorNs, 2);
    return 0;
}
