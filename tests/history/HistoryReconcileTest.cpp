// A batch of work orders held against the history: each lock's state decided from its presses
// (a table of cases), and the one query of both engines (the station's file, the central
// database) giving the presses of the listed locks, those of the others upgraded meanwhile, and
// the stations' last entries.
#include "HistoryReconcile.h"
#include "CentralHistory.h"
#include "ChainFindings.h"
#include "HistoryFixture.h"
#include "StationHistory.h"
#ifdef LOCKUTIL_POSTGRES_TESTS
#include "CentralSetup.h"
#endif

#include <QUuid>

#include <ostream>

using namespace historytest;

namespace {

const QDateTime Base(QDate(2027, 1, 4), QTime(9, 0), Qt::UTC);

// A press of lock ended with outcome at minute of the batch's day (step for a failure).
THistoryRecord Pressed(const char* lock, const char* outcome, int minute, int step = 0,
                       const char* command = "upgrade") {
    THistoryRecord r;
    r.RecordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.Started = Base.addSecs(minute * 60);
    r.Ended = r.Started.addSecs(10);
    r.Command = QLatin1String(command);
    r.Host = QStringLiteral("bench-1");
    r.LockNumber = QLatin1String(lock);
    r.Outcome = QLatin1String(outcome);
    r.FailedStep = step;
    return r;
}

THistoryOrder Listed(const char* lock) {
    return {QLatin1String(lock), QStringLiteral("PO-2027-0042"), QStringLiteral("宁波港务集团")};
}

// Each listed lock's state from its presses (oldest first), with how often it was done and the
// outcome of the press that decides.
TEST(HistoryReconcile, EachLockDecidedFromItsPresses) {
    const struct {
        const char* Name;
        std::vector<THistoryRecord> Presses;
        TReconcileState State;
        int Times;
        const char* Deciding; // the deciding press's outcome; "" when none
        int Step = 0;
    } cases[] = {
        {"no press", {}, TReconcileState::Missing, 0, ""},
        {"upgraded", {Pressed("0000000A", "upgraded", 1)}, TReconcileState::Done, 1, "upgraded"},
        {"found needing nothing",
         {Pressed("0000000A", "nothing-to-do", 1)},
         TReconcileState::Done,
         1,
         "nothing-to-do"},
        {"failed at step 4",
         {Pressed("0000000A", "failed-at-step", 1, 4)},
         TReconcileState::Failed,
         0,
         "failed-at-step",
         4},
        {"failed, then finished",
         {Pressed("0000000A", "failed-at-step", 1, 4),
          Pressed("0000000A", "finished", 2, 0, "finish")},
         TReconcileState::Done,
         1,
         "finished"},
        {"done twice: the first press decides",
         {Pressed("0000000A", "upgraded", 1), Pressed("0000000A", "upgraded", 2)},
         TReconcileState::Done,
         2,
         "upgraded"},
        {"done, then a press that could not open it",
         {Pressed("0000000A", "upgraded", 1), Pressed("0000000A", "open-failed", 2)},
         TReconcileState::Done,
         1,
         "upgraded"},
        {"interrupted",
         {Pressed("0000000A", "interrupted", 1)},
         TReconcileState::Interrupted,
         0,
         "interrupted"},
        {"still started",
         {Pressed("0000000A", "started", 1)},
         TReconcileState::Interrupted,
         0,
         "started"},
        {"interrupted, then failed: the last press decides",
         {Pressed("0000000A", "interrupted", 1), Pressed("0000000A", "mismatch", 2)},
         TReconcileState::Failed,
         0,
         "mismatch"},
        {"answered no to finishing",
         {Pressed("0000000A", "left-unfinished", 1, 0, "finish")},
         TReconcileState::Failed,
         0,
         "left-unfinished"},
        {"the lock's number in lower case",
         {Pressed("0000000a", "upgraded", 1)},
         TReconcileState::Done,
         1,
         "upgraded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THistoryReconcileRows rows;
        rows.Listed = c.Presses;
        const THistoryReconcile result = ReconcileOrders({Listed("0000000A")}, rows);
        ASSERT_EQ(result.Locks.size(), 1u);
        const TReconciledLock& lock = result.Locks[0];
        EXPECT_EQ(lock.Listed.Order, QStringLiteral("PO-2027-0042"));
        EXPECT_EQ(static_cast<int>(lock.State), static_cast<int>(c.State));
        EXPECT_EQ(lock.Times, c.Times);
        EXPECT_EQ(lock.Presses, static_cast<int>(c.Presses.size()));
        EXPECT_EQ(lock.Press ? lock.Press->Outcome : QString(), QLatin1String(c.Deciding));
        EXPECT_EQ(lock.Press ? lock.Press->FailedStep : 0, c.Step);
        EXPECT_EQ(result.AllDone(), c.State == TReconcileState::Done);
        EXPECT_EQ(result.Repeated, c.Times > 1 ? 1 : 0);
    }
}

// A batch of each state: the counts, the batch's time, and each unexpected lock once with how
// often it was upgraded; the listed locks in the orders' order.
TEST(HistoryReconcile, TheBatchCountsItsLocks) {
    THistoryReconcileRows rows;
    rows.Listed = {Pressed("00000001", "upgraded", 1), Pressed("00000002", "failed-at-step", 2, 4),
                   Pressed("00000005", "upgraded", 3), Pressed("00000003", "interrupted", 4),
                   Pressed("00000005", "nothing-to-do", 5)};
    rows.Unexpected = {Pressed("0000000B", "upgraded", 2), Pressed("0000000C", "upgraded", 3),
                       Pressed("0000000B", "finished", 4, 0, "finish")};
    const THistoryReconcile r =
        ReconcileOrders({Listed("00000005"), Listed("00000001"), Listed("00000002"),
                         Listed("00000003"), Listed("00000004")},
                        rows);
    std::vector<int> states;
    for (const TReconciledLock& lock : r.Locks) {
        states.push_back(static_cast<int>(lock.State));
    }
    using S = TReconcileState;
    EXPECT_EQ(states, (std::vector<int>{int(S::Done), int(S::Done), int(S::Failed),
                                        int(S::Interrupted), int(S::Missing)}));
    EXPECT_EQ(r.Locks[0].Times, 2);
    EXPECT_EQ(std::tuple(r.Done, r.Repeated, r.Failed, r.Interrupted, r.Missing),
              std::tuple(2, 1, 1, 1, 1));
    EXPECT_FALSE(r.AllDone());
    EXPECT_EQ(r.First, Base.addSecs(60));
    EXPECT_EQ(r.Last, Base.addSecs(5 * 60));
    ASSERT_EQ(r.Unexpected.size(), 2u);
    EXPECT_EQ(r.Unexpected[0].Listed.Lock, QStringLiteral("0000000B"));
    EXPECT_EQ(r.Unexpected[0].Times, 2);
    EXPECT_EQ(r.Unexpected[0].Press->Started, Base.addSecs(2 * 60));
    EXPECT_EQ(r.Unexpected[1].Listed.Lock, QStringLiteral("0000000C"));
    EXPECT_EQ(ReconcileLocks({Listed("0000000a"), Listed("0000000A"), Listed("0000000B")}),
              (QStringList{"0000000A", "0000000B"}));
}

enum class Engine { Sqlite, Postgres };

void PrintTo(Engine engine, std::ostream* os) {
    *os << (engine == Engine::Sqlite ? "Sqlite" : "Postgres");
}

class HistoryReconcileTest : public HistoryFixture, public ::testing::WithParamInterface<Engine> {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        if (!Central()) {
            return;
        }
#ifdef LOCKUTIL_POSTGRES_TESTS
        History.ConnectTimeout = 1;
        auto& server = testsupport::SharedPostgres();
        ASSERT_TRUE(server.Ok()) << server.Problem().toStdString();
        const testsupport::TCentralSetup central(server, server.NewDatabase());
        ASSERT_TRUE(central.Ok());
        testsupport::TCentralSetup::Use(
            History, central.AddStation(testsupport::UniqueLoginName("reconcile_station")),
            central.AddReader(testsupport::UniqueLoginName("reconcile_reader")));
#endif
    }
    bool Central() const {
        return GetParam() == Engine::Postgres;
    }

    // Records each press as the journal does (an upgrade's start, then its end), then sends
    // them when the history is the central database's.
    void Record(const std::vector<THistoryRecord>& presses) {
        TStationHistory store(History.Path, HistoryCentral(History));
        for (THistoryRecord press : presses) {
            const QString outcome = press.Outcome;
            const QDateTime ended = press.Ended;
            if (press.Command != QLatin1String("view")) {
                press.Outcome = HistoryOutcome::Started;
                press.Ended = {};
                ASSERT_TRUE(store.Add(press)) << store.Problem().toStdString();
                press.Outcome = outcome;
                press.Ended = ended;
                ASSERT_TRUE(store.Update(press)) << store.Problem().toStdString();
            } else {
                ASSERT_TRUE(store.Add(press)) << store.Problem().toStdString();
            }
        }
        if (Central()) {
            const THistorySync sync = TCentralSender(History.Path, HistoryCentral(History)).Send();
            ASSERT_EQ(sync.Problem, QString());
        }
    }

    THistoryReconcileRows Read(const QStringList& locks, const QString& host = {}) {
        TStationHistory store(History.Path, HistoryCentral(History));
        THistoryReconcileRows rows;
        const bool read =
            Central() ? store.ReconcileCentral(host, locks, rows) : store.Reconcile(locks, rows);
        EXPECT_TRUE(read) << store.Problem().toStdString();
        return rows;
    }
};

QStringList Summary(const std::vector<THistoryRecord>& presses) {
    QStringList out;
    for (const THistoryRecord& r : presses) {
        out << r.LockNumber + u' ' + r.Outcome + u' ' + r.Host;
    }
    return out;
}

// The presses of the listed locks, each its latest entry (an upgrade's start and end one press),
// without their views and refusals; the locks not listed that a press upgraded or finished
// between the first and the last start of a listed lock's press, not before nor after, nor a
// lock found needing nothing; and the station's last entry. The central database gives one
// host's alone when asked.
TEST_P(HistoryReconcileTest, OneQueryGivesTheBatchsRows) {
    THistoryRecord other = Pressed("00000001", "upgraded", 5);
    other.Host = QStringLiteral("bench-2");
    Record({Pressed("0000000A", "upgraded", 0), Pressed("00000001", "upgraded", 1),
            Pressed("00000001", "shown", 2, 0, "view"), Pressed("0000000B", "upgraded", 3),
            Pressed("00000002", "failed-at-step", 4, 4), other, Pressed("00000003", "refused", 6),
            Pressed("0000000C", "nothing-to-do", 7, 0, "finish"),
            Pressed("00000002", "finished", 8, 0, "finish"), Pressed("0000000D", "upgraded", 9)});
    if (HasFatalFailure()) {
        return;
    }
    const QStringList locks = {"00000001", "00000002", "00000003", "00000004"};
    const THistoryReconcileRows rows = Read(locks);
    EXPECT_EQ(Summary(rows.Listed),
              (QStringList{"00000001 upgraded bench-1", "00000002 failed-at-step bench-1",
                           "00000001 upgraded bench-2", "00000002 finished bench-1"}));
    EXPECT_EQ(rows.Listed[1].FailedStep, 4);
    EXPECT_EQ(Summary(rows.Unexpected), QStringList{"0000000B upgraded bench-1"});
    TSqliteHistory file(History.Path);
    std::vector<THistoryEntry> entries;
    TChainKnowledge known;
    ASSERT_TRUE(file.Entries(entries, known));
    ASSERT_EQ(rows.Tips.size(), 1u);
    EXPECT_EQ(rows.Tips[0].Station, entries.back().Station);
    EXPECT_EQ(rows.Tips[0].Seq, entries.back().Seq);
    EXPECT_EQ(rows.Tips[0].Hash, entries.back().Hash);
    for (const THistoryRecord& press : rows.Listed) {
        EXPECT_EQ(press.Station, entries.back().Station);
        EXPECT_GT(press.Seq, 0);
    }

    const THistoryReconcile result = ReconcileOrders(
        {Listed("00000001"), Listed("00000002"), Listed("00000003"), Listed("00000004")}, rows);
    EXPECT_EQ(std::tuple(result.Done, result.Repeated, result.Failed, result.Missing),
              std::tuple(2, 1, 0, 2));
    EXPECT_EQ(Read({"0000000E"}).Listed.size(), 0u);
    EXPECT_EQ(Read({"0000000E"}).Unexpected.size(), 0u);

    if (Central()) {
        const THistoryReconcileRows one = Read(locks, QStringLiteral("bench-2"));
        EXPECT_EQ(Summary(one.Listed), QStringList{"00000001 upgraded bench-2"});
        EXPECT_TRUE(one.Unexpected.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Reconciled, HistoryReconcileTest, ::testing::Values(Engine::Sqlite));
#ifdef LOCKUTIL_POSTGRES_TESTS
INSTANTIATE_TEST_SUITE_P(CentralReconciled, HistoryReconcileTest,
                         ::testing::Values(Engine::Postgres));
#endif

} // namespace
