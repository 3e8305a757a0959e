// The history through kills and a second instance: a press killed after its started commit is
// found interrupted by the next start, a live instance's press is left alone, a kill during a
// commit never costs a record whose commit returned, and two instances lose nothing.
#include "Environment.h"
#include "HistoryExport.h"
#include "HistoryFixture.h"
#include "ProcessIdentity.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace historytest;

namespace {

// A forked child running body, whose exit status is the answer; the parent gets its id.
pid_t Fork(const std::function<int()>& body) {
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Every id the child wrote to the pipe until it closed.
std::vector<qint64> ReadIds(int fd) {
    std::vector<qint64> ids;
    qint64 id = 0;
    while (::read(fd, &id, sizeof id) == static_cast<ssize_t>(sizeof id)) {
        ids.push_back(id);
    }
    return ids;
}

// Adds view records to file until killed (or count are done), each id to fd once its commit
// returned; with announce, a 0 first once the file is open.
int AddRecords(const QString& file, int fd, int count, bool announce = false) {
    TSqliteHistory history(file);
    const qint64 opened = 0;
    if (announce && (!history.Open() ||
                     ::write(fd, &opened, sizeof opened) != static_cast<ssize_t>(sizeof opened))) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        THistoryRecord r;
        r.Started = r.Ended = QDateTime::currentDateTimeUtc();
        r.Command = QStringLiteral("view");
        r.Outcome = QStringLiteral("shown");
        r.Lines = {QStringLiteral("line %1").arg(i), QStringLiteral("------")};
        if (!history.Add(r)) {
            std::cerr << history.Problem().toStdString() << "\n";
            return 1;
        }
        if (::write(fd, &r.Id, sizeof r.Id) != static_cast<ssize_t>(sizeof r.Id)) {
            return 1;
        }
    }
    return 0;
}

QString IntegrityCheck(const QString& file) {
    QString verdict;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ic"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            verdict = q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next()
                          ? q.value(0).toString()
                          : q.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ic"));
    return verdict;
}

// Where an upgrade is killed: just before the driver's call of operation, the nth of it.
struct KillPoint {
    const char* Name;
    LockKind Lock;
    std::uint16_t Operation;
    std::size_t Nth;
    const char* Command;
};

const KillPoint KillPoints[] = {
    {"BeforeDriverUpgrade", LockKind::Old, LOCKDRIVER_OP_UPGRADE, 1, "upgrade"},
    {"BeforeWrite1", LockKind::Old, LOCKDRIVER_OP_WRITE, 1, "upgrade"},
    {"BeforeWrite2", LockKind::Old, LOCKDRIVER_OP_WRITE, 2, "upgrade"},
    {"BeforeWrite3", LockKind::Old, LOCKDRIVER_OP_WRITE, 3, "upgrade"},
    {"BeforeWrite4", LockKind::Old, LOCKDRIVER_OP_WRITE, 4, "upgrade"},
    {"BeforeWrite5", LockKind::Old, LOCKDRIVER_OP_WRITE, 5, "upgrade"},
    {"BeforeWrite6", LockKind::Old, LOCKDRIVER_OP_WRITE, 6, "upgrade"},
    {"FinishBeforeWrite1", LockKind::Upgraded, LOCKDRIVER_OP_WRITE, 1, "upgrade"},
    {"FinishBeforeWrite6", LockKind::Upgraded, LOCKDRIVER_OP_WRITE, 6, "upgrade"},
};

class HistoryCrashTest : public HistoryFixture {
protected:
    // An upgrade of an old lock that, before its third write, tells ready and waits until go
    // closes (the parent has looked); 0 when it then ended upgraded.
    int PressPausedAtAWrite(int ready, int go) {
        Prepare(LockKind::Old);
        Tap().Before(LOCKDRIVER_OP_WRITE, 3, [ready, go] {
            char byte = 1;
            if (::write(ready, &byte, 1) != 1 || ::read(go, &byte, 1) < 0) {
                ::_exit(2);
            }
        });
        const auto recorder = Recorder();
        TRecordingSink sink;
        return Press(recorder.get(), sink, false).Outcome == TCommandOutcome::Upgraded ? 0 : 1;
    }
};

// kill -9 between the started commit and a write: the next start finds the press interrupted,
// with its lock number.
TEST_F(HistoryCrashTest, AKilledPressIsInterruptedAtTheNextStart) {
    for (const KillPoint& k : KillPoints) {
        SCOPED_TRACE(k.Name);
        const std::size_t before = Records(History.Path).size();
        const pid_t child = Fork([&] {
            Tap().Reset();
            Lock().HardwareID = HardwareId;
            Prepare(k.Lock);
            Tap().Before(k.Operation, k.Nth, [] { ::raise(SIGKILL); });
            const auto recorder = Recorder();
            TRecordingSink sink(true);
            Press(recorder.get(), sink, false);
            return 3; // not killed
        });
        const int status = Wait(child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::vector<THistoryRecord> records = Records(History.Path);
        ASSERT_EQ(records.size(), before + 1);
        EXPECT_EQ(records.back().Outcome, HistoryOutcome::Interrupted);
        EXPECT_EQ(records.back().LockNumber, LockNumber);
        EXPECT_EQ(records.back().Command, QString::fromLatin1(k.Command));
        EXPECT_EQ(records.back().Pid, child);
    }
}

// An upgrade killed mid-way, then a later press on that lock: once that press leaves the lock
// upgraded (finishing it, or finding nothing to do), the listing shows the interrupted record
// resolved and gives no hint to finish it; a press that fails leaves it waiting.
TEST_F(HistoryCrashTest, AnInterruptedUpgradeIsResolvedByALaterPressThatEndsIt) {
    struct Later {
        const char* Name;
        LockKind Lock;
        const char* Outcome;
        bool Resolved;
    };
    const Later laters[] = {
        {"Finished", LockKind::Upgraded, "finished", true},
        {"NothingToDo", LockKind::Completed, "nothing-to-do", true},
        {"FailedAtAWrite", LockKind::Upgraded, "failed-at-step", false},
    };
    for (const Later& later : laters) {
        SCOPED_TRACE(later.Name);
        History.Path = Dir.filePath(QString::fromLatin1(later.Name) + QStringLiteral(".sqlite"));
        const pid_t child = Fork([&] {
            Tap().Reset();
            Lock().HardwareID = HardwareId;
            Prepare(LockKind::Old);
            Tap().Before(LOCKDRIVER_OP_WRITE, 3, [] { ::raise(SIGKILL); });
            const auto recorder = Recorder();
            TRecordingSink sink(true);
            Press(recorder.get(), sink, false);
            return 3;
        });
        const int status = Wait(child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;

        Tap().Reset();
        Lock().HardwareID = HardwareId;
        Prepare(later.Lock);
        if (!later.Resolved) {
            Tap().Fail(LOCKDRIVER_OP_WRITE, 1);
        }
        const auto recorder = Recorder();
        TRecordingSink sink(true);
        Press(recorder.get(), sink, false);
        std::vector<THistoryRecord> records;
        ASSERT_TRUE(recorder->List({}, true, records));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].Outcome, HistoryOutcome::Interrupted);
        EXPECT_EQ(records[1].Outcome, QString::fromLatin1(later.Outcome));
        EXPECT_EQ(records[0].Resolved, later.Resolved);
        EXPECT_FALSE(records[1].Resolved);
        const QString table = HistoryTable(HistoryListingOrder(records)).join(u'\n');
        EXPECT_EQ(table.contains(QStringLiteral("旧锁升级")), !later.Resolved)
            << table.toStdString();
        EXPECT_EQ(table.contains(QStringLiteral("之后已完成")), later.Resolved)
            << table.toStdString();
    }
}

// A press still running in another instance is not marked: its process lives.
TEST_F(HistoryCrashTest, ALiveInstancesPressIsLeftAlone) {
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = Fork([&] {
        ::close(ready[0]);
        ::close(go[1]);
        return PressPausedAtAWrite(ready[1], go[0]);
    });
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::vector<THistoryRecord> records = Records(History.Path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Outcome, HistoryOutcome::Started);
    EXPECT_EQ(records[0].LockNumber, LockNumber);
    ::close(go[1]);
    const int status = Wait(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);
    records = Records(History.Path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Outcome, QStringLiteral("upgraded"));
}

// A press running in a PID namespace of its own (a container, with its own /proc): its process
// id means another process here, and its press is left alone while it runs.
TEST_F(HistoryCrashTest, APressInAnotherPidNamespaceIsLeftAlone) {
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    constexpr int NoNamespace = 77;
    const pid_t child = Fork([&] {
        ::close(ready[0]);
        ::close(go[1]);
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return NoNamespace;
        }
        // The first process of the new namespace, with that namespace's /proc.
        const pid_t first = Fork([&] {
            if (::getpid() != 1 || ::mount("proc", "/proc", "proc", 0, nullptr) != 0) {
                return NoNamespace;
            }
            return PressPausedAtAWrite(ready[1], go[0]);
        });
        const int status = Wait(first);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
    });
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) {
        const int status = Wait(child);
        ::close(go[1]);
        ::close(ready[0]);
        if (WIFEXITED(status) && WEXITSTATUS(status) == NoNamespace) {
            GTEST_SKIP() << "no PID and mount namespace here (needs root)";
        }
        FAIL() << "the press never reached its writes: " << status;
    }
    std::vector<THistoryRecord> records = Records(History.Path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Pid, 1);
    EXPECT_NE(records[0].PidNamespace, CurrentProcess().PidNamespace);
    EXPECT_EQ(records[0].Outcome, HistoryOutcome::Started);
    ::close(go[1]);
    const int status = Wait(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);
    records = Records(History.Path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Outcome, QStringLiteral("upgraded"));
}

// Kills at random moments of a stream of commits: the file stays whole, and every record whose
// commit had returned is in it.
TEST_F(HistoryCrashTest, KillsDuringCommitsLoseNoCommittedRecord) {
    const std::size_t trials = testsupport::NumberFromEnvironment("RELIABILITY_KILL_TRIALS", 200);
    const std::uint64_t seed =
        testsupport::NumberFromEnvironment("RELIABILITY_SEED", std::random_device{}());
    std::cout << "[ kill     ] " << trials << " trials, RELIABILITY_SEED=" << seed << "\n";
    std::mt19937_64 random(seed);
    // Once the child has the file open: into its commits (a few milliseconds each).
    std::uniform_int_distribution<int> delayUs(0, 20000);
    std::set<qint64> committed;
    std::size_t killedWhileWriting = 0;
    for (std::size_t trial = 0; trial < trials; ++trial) {
        int ids[2];
        ASSERT_EQ(::pipe(ids), 0);
        const pid_t child = Fork([&] {
            ::close(ids[0]);
            return AddRecords(History.Path, ids[1], 1000000, true);
        });
        ::close(ids[1]);
        qint64 opened = -1;
        ASSERT_EQ(::read(ids[0], &opened, sizeof opened), static_cast<ssize_t>(sizeof opened));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(child, SIGKILL);
        const std::vector<qint64> written = ReadIds(ids[0]);
        ::close(ids[0]);
        const int status = Wait(child);
        killedWhileWriting += WIFSIGNALED(status) && !written.empty() ? 1 : 0;
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "trial " << trial << ": " << status;
        committed.insert(written.begin(), written.end());
    }
    std::cout << "[ kill     ] " << killedWhileWriting << " kills after at least one commit, "
              << committed.size() << " records committed\n";
    EXPECT_EQ(IntegrityCheck(History.Path), QStringLiteral("ok"));
    std::set<qint64> present;
    for (const THistoryRecord& r : Records(History.Path)) {
        present.insert(r.Id);
    }
    for (const qint64 id : committed) {
        EXPECT_TRUE(present.count(id) == 1) << "record " << id << " lost";
    }
}

// Two instances recording at once: every record of both is there.
TEST_F(HistoryCrashTest, TwoInstancesRecordingAtOnceLoseNothing) {
    constexpr int Each = 150;
    int pipes[2][2];
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::pipe(pipes[i]), 0);
        children[i] = Fork([&] {
            ::close(pipes[i][0]);
            return AddRecords(History.Path, pipes[i][1], Each);
        });
        ::close(pipes[i][1]);
    }
    std::set<qint64> written;
    for (int i = 0; i < 2; ++i) {
        const std::vector<qint64> ids = ReadIds(pipes[i][0]);
        ::close(pipes[i][0]);
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(Each));
        written.insert(ids.begin(), ids.end());
        const int status = Wait(children[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(written.size(), 2u * Each);
    EXPECT_EQ(Records(History.Path).size(), 2u * Each);
}

} // namespace
