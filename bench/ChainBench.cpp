// Chain benchmark: what sealing adds to a press (a view's one entry, an upgrade's two) against
// the USB floor of each press; the check of a station's chain on one core against a bare
// OpenSSL Ed25519 verify loop over the same entries' hashes; and 100,000 entries checked on
// every core.
#include "BenchTable.h"
#include "ChainCheck.h"
#include "StationKey.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The presses' floors: their driver calls at 1 ms each on a full-speed USB lock.
constexpr double ViewFloorNs = 8e6;
constexpr double UpgradeFloorNs = 11e6;
// Sealing may take this share of a press.
constexpr double SealShare = 0.01;
// The check of a chain against the bare verify loop, entries a second on one core.
constexpr double RateTarget = 0.8;
constexpr std::size_t RateEntries = 1000;
// A large history checked on every core, and the time it may take.
const std::size_t BulkEntries = benchtable::FullOrQuick<std::size_t>(100000, 2000);
constexpr double BulkTargetNs = 5e9;
const int BulkRounds = benchtable::FullOrQuick(3, 1);

std::optional<TStationKey> Station;
TKeyring Keyring;

// A press's record as a station writes it at the press's end.
THistoryRecord PressRecord(bool view, qint64 n) {
    THistoryRecord record;
    record.RecordId = QStringLiteral("c0ffee00-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0'));
    record.Started = QDateTime::currentDateTimeUtc();
    record.Ended = record.Started.addMSecs(view ? 8 : 11);
    record.Command = view ? QStringLiteral("view") : QStringLiteral("upgrade");
    record.User = QStringLiteral("operator");
    record.Host = QStringLiteral("bench-station");
    record.Version = QStringLiteral("2.4.1");
    record.LockNumber = QStringLiteral("LK%1").arg(10000 + n % 9000);
    record.Category = view ? QStringLiteral("standard") : QString();
    record.Code = view ? QStringLiteral("91310000MA1K4X7Q") : QString();
    record.Outcome = view ? QStringLiteral("shown") : QStringLiteral("upgraded");
    record.DriverOperation = view ? 3 : 7;
    record.Lines = {QStringLiteral("锁号 LK%1").arg(10000 + n % 9000),
                    view ? QStringLiteral("企业代码 91310000MA1K4X7Q")
                         : QStringLiteral("升级成功")};
    record.Pid = 31337;
    record.BootId = QStringLiteral("e1d2c3b4-a596-4788-99aa-bbccddeeff00");
    record.ProcessStart = 123456789;
    record.PidNamespace = 4026531836;
    return record;
}

// The station's next entry after last (none: its first), sealed with the station's key.
THistoryEntry Sealed(const THistoryEntry* last, const QString& kind, THistoryRecord record,
                     const QString& note = {}) {
    THistoryEntry entry;
    entry.Station = Station->StationId;
    entry.Seq = last == nullptr ? 1 : last->Seq + 1;
    entry.Previous = last == nullptr ? FirstPrevious : last->Hash;
    entry.Kind = kind;
    entry.Time = QDateTime::currentDateTimeUtc();
    entry.Record = std::move(record);
    entry.Note = note;
    if (!SealEntry(entry, Station->Key, Station->Fingerprint)) {
        std::fprintf(stderr, "cannot seal an entry\n");
        std::abort();
    }
    return entry;
}

// A station's chain: its key entry, then upgrades (start and end) and views, count in all.
std::vector<THistoryEntry> Chain(std::size_t count) {
    std::vector<THistoryEntry> entries;
    entries.reserve(count);
    entries.push_back(Sealed(nullptr, HistoryEntryKind::Key, {},
                             QString::fromLatin1(KeyFileText(
                                 Station->StationId, Station->Fingerprint, Station->PublicPem))));
    while (entries.size() < count) {
        const qint64 n = static_cast<qint64>(entries.size());
        const bool view = n % 3 != 0;
        THistoryRecord record = PressRecord(view, n);
        if (!view) {
            THistoryRecord started = record;
            started.Ended = {};
            started.Outcome = HistoryOutcome::Started;
            entries.push_back(Sealed(&entries.back(), HistoryEntryKind::Start, started));
        }
        entries.push_back(Sealed(&entries.back(), HistoryEntryKind::End, record));
    }
    entries.resize(count);
    // Each entry with texts of its own, as a store or an export gives them: entries made here
    // share their texts.
    for (THistoryEntry& entry : entries) {
        QString problem;
        std::optional<THistoryEntry> read = EntryFromJson(EntryJson(entry), problem);
        if (!read) {
            std::fprintf(stderr, "an entry does not read back: %s\n",
                         problem.toLocal8Bit().constData());
            std::abort();
        }
        entry = std::move(*read);
    }
    return entries;
}

void BM_Seal(benchmark::State& state, bool view) {
    THistoryEntry last = Sealed(nullptr, HistoryEntryKind::End, PressRecord(view, 0));
    const THistoryRecord record = PressRecord(view, 1);
    THistoryRecord started = record;
    started.Ended = {};
    started.Outcome = HistoryOutcome::Started;
    for (auto _ : state) {
        if (!view) {
            last = Sealed(&last, HistoryEntryKind::Start, started);
        }
        last = Sealed(&last, HistoryEntryKind::End, record);
        benchmark::DoNotOptimize(last.Signature);
    }
}
BENCHMARK_CAPTURE(BM_Seal, View, true);
BENCHMARK_CAPTURE(BM_Seal, Upgrade, false);

std::vector<THistoryEntry> RateChain;

TChainContext OneStation(int threads) {
    TChainContext context;
    context.Home = Station->StationId;
    context.Threads = threads;
    return context;
}

void BM_CheckChain(benchmark::State& state) {
    const TChainContext context = OneStation(1);
    for (auto _ : state) {
        const std::vector<TChainReport> reports = CheckChains(RateChain, Keyring, context);
        if (reports.size() != 1 || reports.front().Break) {
            state.SkipWithError("the chain does not hold");
            break;
        }
    }
}
BENCHMARK(BM_CheckChain);

// The same entries' hashes and signatures as bytes, verified with one key held by OpenSSL: what
// no check of signatures can go below.
void BM_BareVerify(benchmark::State& state) {
    std::vector<std::pair<entryseal::Bytes, entryseal::Bytes>> sealed;
    for (const THistoryEntry& entry : RateChain) {
        sealed.emplace_back(entryseal::FromHex(entry.Hash.toStdString()).value(),
                            entryseal::FromHex(entry.Signature.toStdString()).value());
    }
    const entryseal::PublicKey raw = Station->Key.Public();
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    for (auto _ : state) {
        for (const auto& [hash, signature] : sealed) {
            if (EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) != 1 ||
                EVP_DigestVerify(context, signature.data(), signature.size(), hash.data(),
                                 hash.size()) != 1) {
                state.SkipWithError("a signature does not verify");
                break;
            }
        }
    }
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
}
BENCHMARK(BM_BareVerify);

// The median wall time, in nanoseconds over rounds, of checking entries on threads (0: all).
double CheckTime(const std::vector<THistoryEntry>& entries, int threads, int rounds) {
    std::vector<double> times;
    const TChainContext context = OneStation(threads);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        const std::vector<TChainReport> reports = CheckChains(entries, Keyring, context);
        times.push_back(static_cast<double>(clock.nsecsElapsed()));
        if (reports.size() != 1 || reports.front().Break ||
            reports.front().Last != static_cast<qint64>(entries.size())) {
            std::fprintf(stderr, "the large chain does not hold\n");
            std::abort();
        }
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void PrintSeal(const benchtable::TMedianReporter& reporter, const char* press,
               const char* benchmark, double floorNs, int entries) {
    using namespace benchtable;
    const double seal = reporter.Nanoseconds(benchmark);
    PrintRow(std::string("sealing ") + press + " press's " + std::to_string(entries) + " entr" +
                 (entries > 1 ? "ies" : "y") + " (hash and signature)",
             Duration(seal), Duration(floorNs), Ratio(seal / floorNs),
             "<= 1% of the USB floor (" + Duration(SealShare * floorNs) + ")",
             Verdict(seal <= SealShare * floorNs));
}

void PrintRates(const benchtable::TMedianReporter& reporter) {
    using namespace benchtable;
    const double check = reporter.Nanoseconds("BM_CheckChain") / RateEntries;
    const double bare = reporter.Nanoseconds("BM_BareVerify") / RateEntries;
    PrintRow("verify: one entry of a station's chain, one core (" + std::to_string(RateEntries) +
                 " entries)",
             Duration(check), Duration(bare), Ratio(bare / check),
             "rate >= 0.80x a bare OpenSSL Ed25519 verify loop",
             Verdict(bare / check >= RateTarget));
}

void PrintBulk(const std::vector<THistoryEntry>& entries) {
    using namespace benchtable;
    const double all = CheckTime(entries, 0, BulkRounds);
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    PrintRow("verify: " + std::to_string(entries.size()) + " entries, " + std::to_string(cores) +
                 " cores (median of " + std::to_string(BulkRounds) + ")",
             Duration(all), Duration(BulkTargetNs), Ratio(all / BulkTargetNs), "< 5 s",
             Verdict(all < BulkTargetNs));
    const double one = CheckTime(entries, 1, 1);
    PrintRow("  the same on one core", Duration(one), Duration(all), Ratio(one / all),
             "(informs: floor = all cores; the ratio is their speed-up)", "-");
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    TStationKeyResult opened = OpenStationKey(dir.path());
    if (!opened.Key) {
        std::fprintf(stderr, "station key: %s\n", opened.Problem.toLocal8Bit().constData());
        return 1;
    }
    Station = std::move(opened.Key);
    QString problem;
    std::optional<TTrustedKey> trusted = ParseKeyText(
        KeyFileText(Station->StationId, Station->Fingerprint, Station->PublicPem), problem);
    if (!trusted) {
        std::fprintf(stderr, "station key: %s\n", problem.toLocal8Bit().constData());
        return 1;
    }
    Keyring.Add(std::move(*trusted));
    RateChain = Chain(RateEntries);
    benchtable::TMedianReporter reporter;
    if (!benchtable::RunInterleaved(argc, argv, reporter)) {
        return 1;
    }
    PrintSeal(reporter, "a view", "BM_Seal/View", ViewFloorNs, 1);
    PrintSeal(reporter, "an upgrade", "BM_Seal/Upgrade", UpgradeFloorNs, 2);
    PrintRates(reporter);
    PrintBulk(Chain(BulkEntries));
    return 0;
}
