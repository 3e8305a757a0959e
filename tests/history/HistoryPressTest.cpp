// Each press leaves one record that says what happened, in at most two commits (one for a view),
// written first for the writes, and sent as it is to the central database when there is one;
// and no secret ever reaches the file.
#include "CentralHistory.h"
#include "ChainFindings.h"
#include "HistoryFixture.h"
#include "ProgramTexts.h"
#include "SoftLock.h"
#include "StationHistory.h"
#ifdef LOCKUTIL_POSTGRES_TESTS
#include "CentralSetup.h"
#endif

#include <QFile>
#include <QSysInfo>

#include <iterator>
#include <ostream>
#include <tuple>

using namespace historytest;

namespace {

// The real store, with its commits counted and the state of the file at the first write seen.
class TCountingHistory : public THistory {
public:
    TCountingHistory(const QString& file, const THistoryCentral& central) : Store_(file, central) {}
    bool Open() override { return Store_.Open(); }
    QString File() const override { return Store_.File(); }
    QString Problem() const override { return Store_.Problem(); }
    QString TakeNotice() override { return Store_.TakeNotice(); }
    QString TakeChainNotice() override { return Store_.TakeChainNotice(); }
    bool Add(THistoryRecord& record) override {
        ++Commits;
        return Store_.Add(record);
    }
    bool Update(const THistoryRecord& record) override {
        ++Commits;
        return Store_.Update(record);
    }
    bool List(const THistoryFilter& filter, std::vector<THistoryRecord>& records) override {
        return Store_.List(filter, records);
    }
    bool Unsent(qint64& count, QDateTime& oldest) override { return Store_.Unsent(count, oldest); }
    bool ListCentral(const THistoryFilter& filter, std::vector<THistoryRecord>& records) override {
        return Store_.ListCentral(filter, records);
    }
    QString Server() const override { return Store_.Server(); }
    std::unique_ptr<THistorySender> NewSender() override { return Store_.NewSender(); }
    inline static int Commits = 0;

private:
    TStationHistory Store_;
};

struct PressCase {
    const char* Name;
    bool View;
    LockKind Lock;
    std::uint16_t FailOperation = 0; // a driver call that fails (operation, nth of it)
    std::size_t FailNth = 0;
    bool AnswerYes = false;
    // The record it must leave.
    const char* Command = "";
    const char* Outcome = "";
    int FailedStep = 0;
    bool Numbered = false;    // the lock number is known
    bool WritesFirst = false; // committed as started before the first write
    friend void PrintTo(const PressCase& c, std::ostream* os) { *os << c.Name; }
};

const PressCase Cases[] = {
    {"ViewShown", true, LockKind::Completed, 0, 0, false, "view", "shown", 0, true},
    {"ViewNoLock", true, LockKind::None, 0, 0, false, "view", "not-upgraded"},
    {"ViewOldLock", true, LockKind::Old, 0, 0, false, "view", "not-upgraded"},
    {"ViewReadFailed", true, LockKind::Completed, LOCKDRIVER_OP_OPEN, 2, false, "view",
     "read-failed"},
    {"Upgraded", false, LockKind::Old, 0, 0, false, "upgrade", "upgraded", 0, true, true},
    {"UpgradeNoLock", false, LockKind::None, 0, 0, false, "upgrade", "open-failed"},
    {"DriverUpgradeFails", false, LockKind::Old, LOCKDRIVER_OP_UPGRADE, 1, false, "upgrade",
     "failed-at-step", 1, true, true},
    {"SecondWriteFails", false, LockKind::Old, LOCKDRIVER_OP_WRITE, 2, false, "upgrade",
     "failed-at-step", 3, true, true},
    {"NothingToDo", false, LockKind::Completed, 0, 0, false, "upgrade", "nothing-to-do", 0, true},
    {"SettingsUnreadable", false, LockKind::Completed, LOCKDRIVER_OP_READ, 1, false, "upgrade",
     "read-failed", 0, true},
    {"LeftUnfinished", false, LockKind::Upgraded, 0, 0, false, "upgrade", "left-unfinished", 0,
     true},
    {"Finished", false, LockKind::Upgraded, 0, 0, true, "upgrade", "finished", 0, true, true},
    {"FinishWriteFails", false, LockKind::Upgraded, LOCKDRIVER_OP_WRITE, 1, true, "upgrade",
     "failed-at-step", 2, true, true},
    {"FinishOpenFails", false, LockKind::Upgraded, LOCKDRIVER_OP_OPEN, 3, true, "upgrade",
     "open-failed", 0, true},
};

// Where the records go: the station's file alone, or on to the central database as well.
enum class Engine { Sqlite, Postgres };

#ifdef LOCKUTIL_POSTGRES_TESTS
// The shared server's database as the administrator installs it, once for the program, with one
// reader's login; each press's station gets a login of its own (its station id is bound to it).
void UseCentral(THistorySettings& history) {
    static const testsupport::TCentralSetup central(
        testsupport::SharedPostgres(), QLatin1String(testsupport::TPostgresServer::Database));
    ASSERT_TRUE(central.Ok());
    static const testsupport::TCentralLogin reader =
        central.AddReader(QStringLiteral("press_reader"));
    testsupport::TCentralSetup::Use(
        history, central.AddStation(testsupport::UniqueLoginName("press_station")), reader);
}
#endif

class HistoryPressTest : public HistoryFixture,
                         public ::testing::WithParamInterface<std::tuple<Engine, PressCase>> {};

TEST_P(HistoryPressTest, EachPressLeavesItsRecord) {
    const Engine engine = std::get<0>(GetParam());
    const PressCase& c = std::get<1>(GetParam());
#ifdef LOCKUTIL_POSTGRES_TESTS
    if (engine == Engine::Postgres) {
        ASSERT_TRUE(testsupport::SharedPostgres().Ok());
        UseCentral(History);
        ASSERT_FALSE(HasFatalFailure());
    }
#endif
    Prepare(c.Lock);
    if (c.FailOperation != 0) {
        Tap().Fail(c.FailOperation, c.FailNth);
    }
    // What the history held when the lock was first changed.
    std::vector<THistoryRecord> atFirstWrite;
    for (const std::uint16_t operation : {LOCKDRIVER_OP_UPGRADE, LOCKDRIVER_OP_WRITE}) {
        Tap().Before(operation, 1, [&] {
            if (atFirstWrite.empty()) {
                atFirstWrite = Records(History.Path);
            }
        });
    }
    TCountingHistory::Commits = 0;
    const THistoryCentral central = HistoryCentral(History);
    THistoryRecorder recorder(History, Version, [&central](const QString& file, QString&) {
        return std::unique_ptr<THistory>(std::make_unique<TCountingHistory>(file, central));
    });
    TRecordingSink sink(c.AnswerYes);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const TCommandResult result = Press(&recorder, sink, c.View);
    EXPECT_TRUE(recorder.TakeMessage().isEmpty());

    const std::vector<THistoryRecord> records = Records(History.Path);
    ASSERT_EQ(records.size(), 1u);
    const THistoryRecord& r = records[0];
    EXPECT_EQ(r.Command, QString::fromLatin1(c.Command));
    EXPECT_EQ(r.Outcome, QString::fromLatin1(c.Outcome));
    EXPECT_EQ(r.FailedStep, c.FailedStep);
    EXPECT_EQ(r.LockNumber, c.Numbered ? LockNumber : QString());
    const bool shown = r.Outcome == QLatin1String("shown");
    EXPECT_EQ(r.Category, shown ? QString::fromStdString(Category) : QString());
    EXPECT_EQ(r.Code, shown ? QString::fromStdString(Code) : QString());
    EXPECT_EQ(r.Lines, sink.Lines);
    EXPECT_EQ(r.DriverOperation, result.LastOperation);
    EXPECT_EQ(r.DriverResult, result.LastResult);
    EXPECT_EQ(r.Version, Version);
    EXPECT_EQ(r.Host, QSysInfo::machineHostName());
    EXPECT_FALSE(r.User.isEmpty());
    EXPECT_EQ(r.Pid, ::getpid());
    EXPECT_LE(before.msecsTo(r.Started), 0 + 1000);
    EXPECT_LE(r.Started, r.Ended);
    EXPECT_EQ(r.Started.timeSpec(), Qt::UTC);

    // Written first, with the lock number, in one commit; updated in one more.
    EXPECT_EQ(TCountingHistory::Commits, c.WritesFirst ? 2 : 1);
    if (c.WritesFirst) {
        ASSERT_EQ(atFirstWrite.size(), 1u);
        EXPECT_EQ(atFirstWrite[0].Outcome, HistoryOutcome::Started);
        EXPECT_EQ(atFirstWrite[0].LockNumber, LockNumber);
        EXPECT_EQ(atFirstWrite[0].Command, QString::fromLatin1(c.Command));
        EXPECT_FALSE(atFirstWrite[0].Ended.isValid());
    }

    // The press's entries: its start before the first write when it writes, and its end, each
    // sealed onto the station's chain, which verifies.
    TStationHistory file(History.Path, central);
    TChainKnowledge known;
    std::vector<THistoryEntry> entries;
    ASSERT_TRUE(file.Entries(entries, known)) << file.Problem().toStdString();
    const QStringList kinds =
        c.WritesFirst ? QStringList{"key", "start", "end"} : QStringList{"key", "end"};
    EXPECT_EQ(Kinds(entries), kinds);
    EXPECT_TRUE(ChainsHold(entries, known));

    // The central database holds the same record once, and the file says it was sent.
    if (engine == Engine::Postgres) {
        const THistorySync sync = recorder.Sync();
        EXPECT_EQ(sync.Problem, QString());
        EXPECT_EQ(sync.Unsent, 0);
        std::vector<THistoryRecord> listed;
        ASSERT_TRUE(recorder.List({}, false, listed)) << recorder.Problem().toStdString();
        std::vector<THistoryRecord> same;
        std::copy_if(listed.begin(), listed.end(), std::back_inserter(same),
                     [&](const THistoryRecord& s) { return s.RecordId == r.RecordId; });
        ASSERT_EQ(same.size(), 1u) << r.RecordId.toStdString();
        const THistoryRecord& s = same[0];
        EXPECT_EQ(std::tie(s.Command, s.Outcome, s.FailedStep, s.LockNumber, s.Category, s.Code,
                           s.Lines, s.DriverOperation, s.DriverResult, s.Version, s.Host, s.User,
                           s.Pid, s.Started, s.Ended),
                  std::tie(r.Command, r.Outcome, r.FailedStep, r.LockNumber, r.Category, r.Code,
                           r.Lines, r.DriverOperation, r.DriverResult, r.Version, r.Host, r.User,
                           r.Pid, r.Started, r.Ended));
        const std::vector<THistoryRecord> sent = Records(History.Path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].Sent.isValid());

        // Every station's chain there verifies with the keys registered there and the last
        // entries the stations said they sent; this one's entries are there once, sent again.
        const auto stationRows = [&] {
            std::vector<THistoryEntry> stored;
            TChainKnowledge centrally;
            EXPECT_TRUE(file.CentralEntries(r.Host, stored, centrally))
                << file.Problem().toStdString();
            EXPECT_TRUE(ChainsHold(stored, centrally));
            QStringList hashes;
            for (const THistoryEntry& entry : stored) {
                if (entry.Station == entries[0].Station) {
                    hashes << entry.Hash;
                }
            }
            return hashes;
        };
        QStringList local;
        for (const THistoryEntry& entry : entries) {
            local << entry.Hash;
        }
        EXPECT_EQ(stationRows(), local);
        TCentralHistory again(central);
        ASSERT_TRUE(again.Send(entries, file.StationKey())) << again.Problem().toStdString();
        EXPECT_EQ(stationRows(), local);
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, HistoryPressTest,
                         ::testing::Combine(::testing::Values(Engine::Sqlite),
                                            ::testing::ValuesIn(Cases)),
                         [](const auto& c) { return std::string(std::get<1>(c.param).Name); });
#ifdef LOCKUTIL_POSTGRES_TESTS
// The same presses sent to the tests' own server (one for the program: run as one test).
INSTANTIATE_TEST_SUITE_P(CentralPresses, HistoryPressTest,
                         ::testing::Combine(::testing::Values(Engine::Postgres),
                                            ::testing::ValuesIn(Cases)),
                         [](const auto& c) { return std::string(std::get<1>(c.param).Name); });
#endif

// The history's file and its log hold what the operator saw, never an access word, the key or
// the upgrade text, in any form the program holds them.
TEST_F(HistoryFixture, NoSecretReachesTheFile) {
    {
        const auto recorder = Recorder();
        for (const PressCase& c : Cases) {
            Tap().Reset();
            Lock().HardwareID = HardwareId;
            Prepare(c.Lock);
            TRecordingSink sink(c.AnswerYes);
            Press(recorder.get(), sink, c.View);
        }
    }
    QByteArray bytes;
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile file(History.Path + suffix);
        if (file.open(QIODevice::ReadOnly)) {
            bytes += file.readAll();
        }
    }
    ASSERT_FALSE(bytes.isEmpty());
    std::vector<QByteArray> secrets{QByteArray::fromStdString(testsupport::UpgradeText),
                                    QByteArray::fromStdString(testsupport::EnterpriseKey)};
    for (const testsupport::Words& words : {testsupport::Legacy, testsupport::Current}) {
        QByteArray little;
        QByteArray big;
        QStringList decimal;
        QStringList hex;
        for (const std::uint16_t word : words) {
            little += static_cast<char>(word & 0xFF);
            little += static_cast<char>(word >> 8);
            big += static_cast<char>(word >> 8);
            big += static_cast<char>(word & 0xFF);
            decimal << QString::number(word);
            hex << QString::number(word, 16);
        }
        secrets.insert(secrets.end(), {little, big, decimal.join(u',').toLatin1(),
                                       decimal.join(u' ').toLatin1(), hex.join(u',').toLatin1()});
    }
    for (const QByteArray& secret : secrets) {
        EXPECT_FALSE(bytes.contains(secret)) << secret.toHex().toStdString();
    }
    // What was shown is there.
    EXPECT_TRUE(bytes.contains(QByteArray::fromStdString(Category)));
}

} // namespace
