// A fleet of stations on the tests' own server: twenty stations, each a process with its own file,
// key and login, press while the server is down, then all send at once; every entry arrives once,
// each chain whole, one connection a station, and the presses made while every send is held
// inside the server end before any of those sends does. One station's backlog of 10,000 entries
// goes in batches over one connection.
#include "CentralHistory.h"
#include "CentralSetup.h"
#include "ChainCheck.h"
#include "ChildProcess.h"
#include "HistoryFixture.h"
#include "PostgresServer.h"
#include "StationHistory.h"
#include "WaitFor.h"

#include <QFile>
#include <QSqlError>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>
#include <tuple>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace historytest;
using testsupport::TPostgresServer;

namespace {

TPostgresServer& Server() {
    return testsupport::SharedPostgres();
}

using TEntryKey = std::tuple<QString, qint64, QString>; // station, sequence, hash

// Waits up to 60 s for done; whether it came.
bool WaitFor(const std::function<bool()>& done) {
    return testsupport::WaitFor(done, std::chrono::seconds(60));
}

// Every hand-over held inside the server for as long as the object lives, or until Release: the
// function waits for a lock the test holds before it takes its batch's sequence numbers, as on a
// server too busy to answer.
class THandOverHold : public testsupport::TInsertHold {
public:
    explicit THandOverHold(const QString& database)
        : testsupport::TInsertHold(Server(), database, QStringLiteral("upsoftdog.entry_seq"),
                                   7412) {}

    // The stations' sessions whose hand-over waits in the hold, and every station session. A
    // held hand-over is a statement still running (a station's login runs nothing else that
    // lasts): between two of the hold's sleeps it waits on nothing, so its wait event alone
    // would count it only now and then.
    static int Waiting(const QString& database) {
        return Count(database, QStringLiteral(" AND state = 'active'"));
    }
    static int Sessions(const QString& database) { return Count(database, QString()); }
    // How many sessions each station's login holds.
    static std::vector<int> SessionsPerLogin(const QString& database) {
        std::vector<int> counts;
        for (const QVariant& n : Server().Query(
                 QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename LIKE"
                                " 'fleet\\_%' AND datname = current_database() GROUP BY usename"),
                 database)) {
            counts.push_back(n.toInt());
        }
        return counts;
    }

private:
    static int Count(const QString& database, const QString& more) {
        const std::vector<QVariant> rows = Server().Query(
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename LIKE 'fleet\\_%'"
                           " AND datname = current_database()") +
                more,
            database);
        return rows.empty() ? -1 : rows[0].toInt();
    }
};

// One byte to each of a set of processes, or a byte from each: the pipes they wait on.
class TSignal {
public:
    TSignal() { EXPECT_EQ(::pipe(Fd_), 0); }
    ~TSignal() {
        for (int& fd : Fd_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    // In a child: waits until the parent gives the word (closes its end); false on a timeout.
    bool WaitForWord() {
        ::close(Fd_[1]);
        pollfd in{Fd_[0], POLLIN, 0};
        char byte = 0;
        return ::poll(&in, 1, 120000) == 1 && ::read(Fd_[0], &byte, 1) == 0;
    }
    // In the parent: the word to every child.
    void Give() {
        ::close(Fd_[1]);
        Fd_[1] = -1;
    }
    // In a child: one byte to the parent.
    void Tell() { [[maybe_unused]] const ssize_t told = ::write(Fd_[1], "x", 1); }
    // In the parent: waits for count bytes, within 120 s; whether they came.
    bool Heard(int count) {
        for (int i = 0; i < count; ++i) {
            pollfd in{Fd_[0], POLLIN, 0};
            char byte = 0;
            if (::poll(&in, 1, 120000) != 1 || ::read(Fd_[0], &byte, 1) != 1) {
                return false;
            }
        }
        return true;
    }

private:
    int Fd_[2] = {-1, -1};
};

// The exit of each of children, waited for within 120 s each (killed past it: -1).
std::vector<int> Ends(const std::vector<pid_t>& children) {
    std::vector<int> ends;
    for (const pid_t child : children) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        pid_t got = 0;
        while ((got = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (got != child) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ends.push_back(-1);
            continue;
        }
        ends.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return ends;
}

class HistoryFleetTest : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        ASSERT_TRUE(Server().Ok()) << Server().Problem().toStdString();
        Database = Server().NewDatabase();
        Central = std::make_unique<testsupport::TCentralSetup>(Server(), Database);
        ASSERT_TRUE(Central->Ok());
        Reader = Central->AddReader(testsupport::UniqueLoginName("reader_fleet"));
        History.ConnectTimeout = 2;
    }

    // Settings of one more station: a login of its own, a file of its own (so a key and an id).
    THistorySettings NewStation(int n) const {
        THistorySettings settings = History;
        testsupport::TCentralSetup::Use(
            settings, Central->AddStation(testsupport::UniqueLoginName("fleet")), Reader);
        settings.Path = Dir.filePath(QStringLiteral("station-%1/history.sqlite").arg(n));
        return settings;
    }

    static std::unique_ptr<THistoryRecorder> CentralRecorder(const THistorySettings& settings) {
        return std::make_unique<THistoryRecorder>(
            settings, Version, [settings](const QString& file, QString&) {
                return std::unique_ptr<THistory>(
                    std::make_unique<TStationHistory>(file, HistoryCentral(settings)));
            });
    }

    // presses views on recorder, as the window makes them.
    void PressViews(THistoryRecorder& recorder, int presses) {
        for (int i = 0; i < presses; ++i) {
            TRecordingSink sink;
            Press(&recorder, sink, true);
        }
    }

    // Every entry the files hold, by station, sequence and hash.
    static std::multiset<TEntryKey> LocalEntries(const std::vector<QString>& files) {
        std::multiset<TEntryKey> keys;
        for (const QString& file : files) {
            TSqliteHistory history(file);
            std::vector<THistoryEntry> entries;
            TChainKnowledge known;
            EXPECT_TRUE(history.Entries(entries, known)) << history.Problem().toStdString();
            for (const THistoryEntry& e : entries) {
                keys.emplace(e.Station, e.Seq, e.Hash);
            }
        }
        return keys;
    }

    // Every entry the central database holds, as its reader reads them, with the check of each
    // station's chain against the keys registered there.
    std::multiset<TEntryKey> CentralEntries(std::vector<TChainReport>& reports) const {
        THistoryCentral reader;
        reader.Database = Reader.Database;
        reader.Password = Reader.Password;
        TCentralHistory central(reader);
        std::vector<THistoryEntry> entries;
        TChainKnowledge known;
        EXPECT_TRUE(central.Entries(QString(), entries, known)) << central.Problem().toStdString();
        TKeyring keys;
        for (const QByteArray& text : known.Keys) {
            QString problem;
            std::optional<TTrustedKey> key = ParseKeyText(text, problem);
            EXPECT_TRUE(key) << problem.toStdString();
            if (key) {
                keys.Add(std::move(*key));
            }
        }
        TChainContext context;
        for (const auto& [station, seq] : known.KnownLast) {
            context.KnownLast[station] = seq;
        }
        reports = CheckChains(entries, keys, context);
        std::multiset<TEntryKey> found;
        for (const THistoryEntry& e : entries) {
            found.emplace(e.Station, e.Seq, e.Hash);
        }
        return found;
    }

    QString Database;
    std::unique_ptr<testsupport::TCentralSetup> Central;
    testsupport::TCentralLogin Reader;
};

// The stations press while the server is down; then the server is back, and each station's next
// press starts the send of its backlog. Every send is held inside the server: there the stations
// press again, and those presses end while all the sends still wait. Then the sends go, and each
// entry is in the central database once, each chain whole, each station on one connection.
TEST_F(HistoryFleetTest, StationsSendingAtOnceBringEachEntryOnceAndNoPressWaits) {
    constexpr int Stations = 20;
    constexpr int Presses = 100;
    constexpr int PressesWhileHeld = 5;
    // The server's bound on each statement follows the connect timeout: the held sends must
    // outlast the presses made meanwhile however slow the machine (a sanitizer's build).
    History.ConnectTimeout = 50;
    std::vector<THistorySettings> stations;
    std::vector<QString> files;
    for (int n = 0; n < Stations; ++n) {
        stations.push_back(NewStation(n));
        files.push_back(stations.back().Path);
    }
    TSignal pressed, back, held, pressedWhileHeld;
    ASSERT_TRUE(Server().Stop());
    std::vector<pid_t> children;
    for (const THistorySettings& settings : stations) {
        children.push_back(testsupport::StartChild([&, settings] {
            Prepare(LockKind::Completed);
            const auto recorder = CentralRecorder(settings);
            // The server is down: every press is recorded here and waits.
            PressViews(*recorder, Presses - 1);
            if (recorder->UnsentCount() != Presses - 1) {
                return 3;
            }
            pressed.Tell();
            if (!back.WaitForWord()) {
                return 4;
            }
            // The first press with the server back sends the backlog after it.
            PressViews(*recorder, 1);
            if (!held.WaitForWord()) {
                return 5;
            }
            PressViews(*recorder, PressesWhileHeld);
            pressedWhileHeld.Tell();
            // The sends let go, everything goes, the last presses' too.
            if (!recorder->WaitForSending(60000)) {
                return 6;
            }
            const THistorySync sync = recorder->Sync();
            return sync.Problem.isEmpty() && sync.Unsent == 0 ? 0 : 7;
        }));
    }
    ASSERT_TRUE(pressed.Heard(Stations)) << "the stations did not press while the server was down";
    ASSERT_TRUE(Server().Start());
    THandOverHold hold(Database);
    ASSERT_TRUE(hold.Held);
    back.Give();
    ASSERT_TRUE(WaitFor([&] { return THandOverHold::Waiting(Database) == Stations; }))
        << THandOverHold::Waiting(Database) << " of " << Stations << " sends reached the server";
    held.Give();
    EXPECT_TRUE(pressedWhileHeld.Heard(Stations));
    // Not one of the sends has moved meanwhile: no press waited for one.
    EXPECT_EQ(THandOverHold::Waiting(Database), Stations);
    EXPECT_EQ(THandOverHold::SessionsPerLogin(Database), std::vector<int>(Stations, 1));
    hold.Release();
    EXPECT_EQ(Ends(children), std::vector<int>(Stations, 0));

    std::vector<TChainReport> reports;
    const std::multiset<TEntryKey> central = CentralEntries(reports);
    const std::multiset<TEntryKey> local = LocalEntries(files);
    // Each station's first entry is its key's; then one entry a press.
    EXPECT_EQ(local.size(), static_cast<std::size_t>(Stations * (Presses + PressesWhileHeld + 1)));
    EXPECT_EQ(central, local);
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(Stations));
    for (const TChainReport& report : reports) {
        EXPECT_FALSE(report.Break)
            << report.Station.toStdString() << ": " << report.Break->Kind.toStdString();
        EXPECT_EQ(report.Last, Presses + PressesWhileHeld + 1);
    }
}

// A backlog of 10,000 entries: one hand-over a batch, not one an entry, all on one connection
// (the login may not hold two at once), each entry once.
TEST_F(HistoryFleetTest, ABacklogGoesInBatchesOverOneConnection) {
    constexpr int Backlog = 10000;
    const THistorySettings settings = NewStation(0);
    const QString login =
        settings.Database.section(QStringLiteral("user='"), 1).section(u'\'', 0, 0);
    ASSERT_FALSE(login.isEmpty());
    // The presses recorded with no database named; the same file sent after.
    THistorySettings offline = settings;
    offline.Database.clear();
    {
        Prepare(LockKind::Completed);
        const auto recorder = CentralRecorder(offline);
        PressViews(*recorder, Backlog - 1);
    }
    // The server counts the hand-overs, and logs each connection made to it.
    Server().Query(QStringLiteral("ALTER DATABASE %1 SET track_functions = 'pl'").arg(Database));
    Server().Query(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT 1").arg(login));
    Server().Query(QStringLiteral("ALTER SYSTEM SET log_connections = on"));
    Server().Query(QStringLiteral("SELECT pg_reload_conf()"));
    const QString log = QString::fromStdString(Server().Dir()) + QStringLiteral("/server.log");
    const auto connections = [&] {
        QFile file(log);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().count(
            QStringLiteral("connection authorized: user=%1 ").arg(login).toUtf8());
    };
    const qsizetype before = connections();
    {
        const auto recorder = CentralRecorder(settings);
        ASSERT_TRUE(recorder->Ready());
        THistorySync sync = recorder->Sync();
        // A send has one bound however long the backlog; what is left goes with the next.
        while (sync.Problem.isEmpty() && sync.Unsent > 0) {
            sync = recorder->Sync();
        }
        EXPECT_EQ(sync.Problem, QString());
        EXPECT_EQ(sync.Unsent, 0);
    }
    Server().Query(QStringLiteral("ALTER SYSTEM RESET log_connections"));
    Server().Query(QStringLiteral("SELECT pg_reload_conf()"));
    // The station's session has ended, and with it its count of calls is in.
    ASSERT_TRUE(WaitFor([&] { return THandOverHold::Sessions(Database) == 0; }));
    const std::vector<QVariant> calls = Server().Query(
        QStringLiteral("SELECT calls FROM pg_stat_user_functions WHERE schemaname = 'upsoftdog'"
                       " AND funcname = 'hand_over'"),
        Database);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_GE(calls[0].toInt(), 1);
    // At least a hundred entries a round trip.
    EXPECT_LE(calls[0].toInt(), Backlog / 100);
    EXPECT_EQ(connections() - before, 1);
    const std::vector<QVariant> held = Server().Query(
        QStringLiteral("SELECT count(DISTINCT seq) || ' ' || count(*) FROM upsoftdog.entry"),
        Database);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].toString(), QStringLiteral("%1 %1").arg(Backlog));
}

} // namespace
