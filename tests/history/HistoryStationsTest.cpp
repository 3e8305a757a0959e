// The recorder sending to the central database on the tests' own server: three stations
// pressing at once each see every record arrive once, with their host names; a record sent by a
// station killed before it marked it sent goes again and stays one row; the server stopped in
// the middle of a send holds no press up and loses no record.
#include "CentralHistory.h"
#include "CentralSchema.h"
#include "CentralSetup.h"
#include "ChainFindings.h"
#include "ChildProcess.h"
#include "HistoryFixture.h"
#include "PostgresServer.h"
#include "StationHistory.h"
#include "StationKey.h"
#include "WaitFor.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <chrono>
#include <csignal>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace historytest;
using testsupport::TPostgresServer;

namespace {

TPostgresServer& Server() {
    return testsupport::SharedPostgres();
}

class HistoryStationsTest : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        ASSERT_TRUE(Server().Ok()) << Server().Problem().toStdString();
        Database = Server().NewDatabase();
        History.ConnectTimeout = 1;
        Install();
    }

    // The test's database as the administrator installs it: the station's login and a reader's.
    void Install() {
        Central = std::make_unique<testsupport::TCentralSetup>(Server(), Database);
        ASSERT_TRUE(Central->Ok());
        Reader = Central->AddReader(testsupport::UniqueLoginName("stations_reader"));
        testsupport::TCentralSetup::Use(History, NewStation(), Reader);
    }
    // A login of its own for one more station.
    testsupport::TCentralLogin NewStation() const {
        return Central->AddStation(testsupport::UniqueLoginName("stations_station"));
    }

    // A recorder of file whose history is made here, as the history library makes it.
    static std::unique_ptr<THistoryRecorder> CentralRecorder(const THistorySettings& settings) {
        return std::make_unique<THistoryRecorder>(
            settings, Version, [settings](const QString& file, QString&) {
                return std::unique_ptr<THistory>(
                    std::make_unique<TStationHistory>(file, HistoryCentral(settings)));
            });
    }

    // How many records the central database lists of each record id (each its press's latest
    // entry), and each one's host.
    std::map<std::string, int> CentralRows(std::map<QString, QString>* hosts = nullptr) const {
        std::map<std::string, int> rows;
        for (const QVariant& row : Server().Query(
                 QStringLiteral("SELECT record_id || ' ' || host FROM ") + Latest, Database)) {
            const QString text = row.toString();
            const QString id = text.section(u' ', 0, 0);
            ++rows[id.toStdString()];
            if (hosts != nullptr) {
                (*hosts)[id] = text.section(u' ', 1);
            }
        }
        return rows;
    }

    // Each press's latest entry in the central database.
    inline static const QString Latest =
        QStringLiteral("upsoftdog.entry AS e WHERE e.record_id <> '' AND NOT EXISTS (SELECT 1 FROM"
                       " upsoftdog.entry AS l WHERE l.record_id = e.record_id AND l.id > e.id)");

    QString Database;
    std::unique_ptr<testsupport::TCentralSetup> Central;
    testsupport::TCentralLogin Reader;
};

// Gives the process a host name of its own where the system lets it (a UTS namespace: root, or
// a user namespace); else it keeps the machine's, and its file tells it apart.
void NameHost(const QString& name) {
    if (::unshare(CLONE_NEWUTS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWUTS) != 0) {
        return;
    }
    const QByteArray bytes = name.toLatin1();
    [[maybe_unused]] const int named =
        ::sethostname(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Waits up to 20 s for done; whether it came.
bool WaitFor(const std::function<bool()>& done) {
    return testsupport::WaitFor(done, std::chrono::seconds(20), std::chrono::milliseconds(5));
}

// A station's insert held inside the server for as long as the hold lives (or the server): each
// insert into the central table of presses waits once it is prepared and running, as on a
// server slow to take it.
struct TInsertHold : testsupport::TInsertHold {
    explicit TInsertHold(const QString& database)
        : testsupport::TInsertHold(Server(), database, QStringLiteral("upsoftdog.entry"), 7411) {}
    // Whether a station's insert waits in the hold.
    static bool AStationWaits(const QString& database) {
        const std::vector<QVariant> waiting = Server().Query(
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'"),
            database);
        return !waiting.empty() && waiting[0].toInt() > 0;
    }
};

TEST_F(HistoryStationsTest, ThreeStationsAtOnceEachRecordArrivesOnce) {
    constexpr int Stations = 3;
    constexpr int Presses = 12;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    std::vector<QString> files;
    for (int station = 0; station < Stations; ++station) {
        THistorySettings settings = History;
        testsupport::TCentralSetup::Use(settings, NewStation(), Reader);
        settings.Path = Dir.filePath(QStringLiteral("station-%1/history.sqlite").arg(station));
        files.push_back(settings.Path);
        children.push_back(testsupport::StartChild([&, settings, station] {
            ::close(go[1]);
            NameHost(QStringLiteral("station-%1").arg(station));
            char byte = 0;
            if (::read(go[0], &byte, 1) != 0) { // the end of the pipe starts every station
                return 2;
            }
            Prepare(LockKind::Completed);
            const auto recorder = CentralRecorder(settings);
            // Views: each one record, sent at once.
            for (int i = 0; i < Presses; ++i) {
                TRecordingSink sink;
                Press(recorder.get(), sink, true);
            }
            return recorder->WaitForSending(20000) ? 0 : 4;
        }));
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    std::map<QString, QString> hosts;
    const std::map<std::string, int> rows = CentralRows(&hosts);
    std::map<std::string, int> expected;
    std::set<QString> stationHosts;
    for (const QString& file : files) {
        const std::vector<THistoryRecord> records = Records(file);
        EXPECT_EQ(records.size(), static_cast<std::size_t>(Presses));
        for (const THistoryRecord& r : records) {
            expected[r.RecordId.toStdString()] = 1;
            EXPECT_EQ(hosts[r.RecordId], r.Host);
            EXPECT_TRUE(r.Sent.isValid()) << r.RecordId.toStdString();
            stationHosts.insert(r.Host);
        }
    }
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(Stations * Presses));
    EXPECT_EQ(rows, expected);
    std::cout << "[ stations ] host names: " << stationHosts.size() << " of " << Stations << "\n";
}

// A send whose rows the server committed, then the station killed before it marked them sent in
// its file: the next send sends them again, and the server keeps one row of each. The station
// is held at that point by the test: its insert held in the server until it waits, then its
// file locked by another writer, then the insert let go.
TEST_F(HistoryStationsTest, ARecordSentButNotMarkedIsSentAgainAndStaysOneRow) {
    // One record sent; one recorded while the server cannot be reached (no socket of that
    // number).
    THistorySettings away = History;
    away.Database = History.Database + QStringLiteral(" port=1");
    for (const THistorySettings* settings : {&History, &away}) {
        const auto recorder = CentralRecorder(*settings);
        Prepare(LockKind::Completed);
        TRecordingSink sink;
        Press(recorder.get(), sink, true);
        recorder->WaitForSending(5000);
    }
    std::vector<THistoryRecord> records = Records(History.Path);
    ASSERT_EQ(records.size(), 2u);
    const std::string sent = records[0].RecordId.toStdString();
    const std::string id = records[1].RecordId.toStdString();
    ASSERT_EQ(CentralRows(), (std::map<std::string, int>{{sent, 1}}));
    ASSERT_FALSE(records[1].Sent.isValid());

    const QString local = QStringLiteral("local-lock");
    {
        TInsertHold hold(Database);
        ASSERT_TRUE(hold.Held);
        const pid_t station = testsupport::StartChild([&] {
            const auto recorder = CentralRecorder(History);
            recorder->Sync();
            for (;;) { // until killed
                ::pause();
            }
            return 0;
        });
        ASSERT_TRUE(WaitFor([&] { return TInsertHold::AStationWaits(Database); }))
            << "the station's insert never waited";

        QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), local);
        file.setDatabaseName(History.Path);
        ASSERT_TRUE(file.open()) << file.lastError().text().toStdString();
        QSqlQuery writer(file);
        ASSERT_TRUE(writer.exec(QStringLiteral("BEGIN IMMEDIATE")))
            << writer.lastError().text().toStdString();
        ASSERT_TRUE(hold.Release());
        // Killed as soon as the server has the record.
        EXPECT_TRUE(WaitFor([&] { return CentralRows().count(id) == 1; }));
        ::kill(station, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(station, &status, 0), station);
        writer.exec(QStringLiteral("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase(local);
    ASSERT_EQ(CentralRows(), (std::map<std::string, int>{{sent, 1}, {id, 1}}));
    records = Records(History.Path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[1].Sent.isValid());

    const auto recorder = CentralRecorder(History);
    const THistorySync sync = recorder->Sync();
    EXPECT_EQ(sync.Problem, QString());
    EXPECT_EQ(sync.Unsent, 0);
    EXPECT_EQ(CentralRows(), (std::map<std::string, int>{{sent, 1}, {id, 1}}));
    records = Records(History.Path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].Sent.isValid());
}

// A record sent as interrupted whose press ended after all (it ran in another PID namespace
// and was taken for dead): its end is sent too and replaces the row, which stays one.
TEST_F(HistoryStationsTest, ARecordSentInterruptedIsReplacedByItsEnd) {
    TSqliteHistory local(History.Path);
    THistoryRecord r;
    r.Started = QDateTime::currentDateTimeUtc();
    r.Command = QStringLiteral("upgrade");
    r.Host = QStringLiteral("bench-2");
    r.LockNumber = LockNumber;
    r.Outcome = HistoryOutcome::Interrupted;
    ASSERT_TRUE(local.Add(r)) << local.Problem().toStdString();
    const auto outcome = [&] {
        const std::vector<QVariant> rows =
            Server().Query(QStringLiteral("SELECT outcome FROM ") + Latest, Database);
        return rows.size() == 1 ? rows[0].toString() : QString::number(rows.size());
    };
    const auto recorder = CentralRecorder(History);
    ASSERT_EQ(recorder->Sync().Problem, QString());
    EXPECT_EQ(outcome(), HistoryOutcome::Interrupted);

    r.Ended = QDateTime::currentDateTimeUtc();
    r.Outcome = QStringLiteral("upgraded");
    ASSERT_TRUE(local.Update(r));
    const THistorySync sync = recorder->Sync();
    EXPECT_EQ(sync.Problem, QString());
    EXPECT_EQ(sync.Sent, 1);
    EXPECT_EQ(sync.Unsent, 0);
    EXPECT_EQ(outcome(), QStringLiteral("upgraded"));
    EXPECT_EQ(CentralRows(), (std::map<std::string, int>{{r.RecordId.toStdString(), 1}}));
}

// A station's key is registered by its first send and never replaced by the station: a key
// the settings name later reaches the central database as the chain's key entry, signed by the
// key registered, and every entry there verifies with the registered key alone.
TEST_F(HistoryStationsTest, AStationsFirstKeyIsRegisteredAndItsNextComesByTheChain) {
    const QString other = Dir.filePath(QStringLiteral("provisioned"));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(OpenStationKey(other).Key);
    const QString keyFile = other + QStringLiteral("/station-key.pem");
    const THistoryCentral central = HistoryCentral(History);
    for (const QString& key : {QString(), keyFile}) {
        TStationHistory station(History.Path, central, key);
        THistoryRecord r;
        r.Started = r.Ended = QDateTime::currentDateTimeUtc();
        r.Command = QStringLiteral("view");
        r.Outcome = QStringLiteral("shown");
        ASSERT_TRUE(station.Add(r)) << station.Problem().toStdString();
        const THistorySync sync = TCentralSender(History.Path, central, key).Send();
        EXPECT_EQ(sync.Problem, QString());
        EXPECT_EQ(sync.Sent, 1);
    }
    QByteArray first;
    ASSERT_TRUE(TSqliteHistory(History.Path).KeyText(first));
    const std::vector<QVariant> registered = Server().Query(
        QStringLiteral("SELECT station || ' ' || fingerprint FROM upsoftdog.station_key"),
        Database);
    ASSERT_EQ(registered.size(), 1u);
    std::vector<THistoryEntry> entries;
    TChainKnowledge known;
    TStationHistory reader(History.Path, central, keyFile);
    ASSERT_TRUE(reader.CentralEntries(QString(), entries, known)) << reader.Problem().toStdString();
    EXPECT_EQ(Kinds(entries), (QStringList{"key", "end", "key", "end"}));
    ASSERT_EQ(known.Keys.size(), 1u);
    EXPECT_EQ(known.Keys[0], first);
    EXPECT_TRUE(first.contains(registered[0].toString().section(u' ', 1).toLatin1()));
    ASSERT_EQ(known.KnownLast.size(), 1u);
    EXPECT_EQ(known.KnownLast[0].second, 4);
    EXPECT_TRUE(ChainsHold(entries, known));
}

// A central database that stations of the schema before entries made themselves (their tables
// in the public namespace, version 3) keeps its rows through the administrator's install: they
// are listed by a reader, with sequence 0 and no station, beside the records the stations'
// entries make; the stations' old tables are left as they were.
TEST_F(HistoryStationsTest, TheCentralDatabasesOldRowsStayListedBesideTheEntries) {
    // A database of its own, installed only once the old tables are there.
    Database = Server().NewDatabase();
    for (int step = 1; step <= 3; ++step) {
        const THistoryMigration& m = HistoryMigrations()[static_cast<std::size_t>(step - 1)];
        for (const auto* part : {&m.Statements, &m.AfterIds}) {
            for (QString statement : *part) {
                Server().Query(
                    statement.replace(QStringLiteral("%ID%"), QLatin1String(PostgresEngine.Id)),
                    Database);
            }
        }
    }
    Server().Query(QStringLiteral("CREATE TABLE history_schema (version INTEGER NOT NULL)"),
                   Database);
    Server().Query(QStringLiteral("INSERT INTO history_schema VALUES (3)"), Database);
    for (const char* id : {"old-1", "old-2"}) {
        Server().Query(QStringLiteral("INSERT INTO press (record_id, started, ended, command,"
                                      " \"user\", host, version, outcome, pid, boot_id,"
                                      " process_start) VALUES ('%1', '2026-12-01T08:00:00.000Z',"
                                      " '2026-12-01T08:00:01.000Z', 'view', 'op', 'bench-1', '1.0',"
                                      " 'shown', 1, 'boot', 1)")
                           .arg(QLatin1String(id)),
                       Database);
    }
    Install();
    ASSERT_FALSE(HasFatalFailure());

    // A new press, and old-2 as the station's own migration chained it: the chain's entry
    // stands for the old row.
    const THistoryCentral central = HistoryCentral(History);
    TStationHistory station(History.Path, central);
    std::vector<THistoryRecord> sent(2);
    for (THistoryRecord& r : sent) {
        r.Started = r.Ended = QDateTime::currentDateTimeUtc();
        r.Command = QStringLiteral("view");
        r.Outcome = QStringLiteral("shown");
    }
    sent[1].RecordId = QStringLiteral("old-2");
    for (THistoryRecord& r : sent) {
        ASSERT_TRUE(station.Add(r)) << station.Problem().toStdString();
    }
    EXPECT_EQ(TCentralSender(History.Path, central).Send().Problem, QString());

    std::vector<THistoryRecord> records;
    ASSERT_TRUE(station.ListCentral({}, records)) << station.Problem().toStdString();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(std::tie(records[0].RecordId, records[0].Seq, records[0].Station),
              std::make_tuple(QStringLiteral("old-1"), qint64{0}, QString()));
    EXPECT_EQ(records[0].Outcome, QStringLiteral("shown"));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(std::tie(records[i + 1].RecordId, records[i + 1].Seq, records[i + 1].Station),
                  std::tie(sent[i].RecordId, sent[i].Seq, sent[i].Station));
    }
    EXPECT_EQ(Server().Query(QStringLiteral("SELECT max(version) FROM upsoftdog.schema_version"),
                             Database),
              std::vector<QVariant>{QVariant(CentralSchemaVersion)});
    EXPECT_EQ(Server().Query(QStringLiteral("SELECT max(version) || ' ' || (SELECT count(*) FROM"
                                            " public.press) FROM public.history_schema"),
                             Database),
              std::vector<QVariant>{QVariant(QStringLiteral("3 2"))});
}

// The toolkit's warnings while the object lives, from any thread.
class TToolkitWarnings {
public:
    TToolkitWarnings() { Previous_ = qInstallMessageHandler(&Keep); }
    ~TToolkitWarnings() { qInstallMessageHandler(Previous_); }
    TToolkitWarnings(const TToolkitWarnings&) = delete;
    TToolkitWarnings& operator=(const TToolkitWarnings&) = delete;
    QStringList Taken() {
        const std::lock_guard lock(Mutex_);
        return Messages_;
    }

private:
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& message) {
        const std::lock_guard lock(Mutex_);
        Messages_ << message;
    }
    inline static std::mutex Mutex_;
    inline static QStringList Messages_;
    QtMessageHandler Previous_ = nullptr;
};

// The server stopped while a send waits on it, its insert prepared and running: the press that
// began the send did not wait, the record stays unsent, and the next send brings it once; the
// operator's terminal shows none of the toolkit's warnings on the way (a prepared statement
// freed on the dropped connection warned).
TEST_F(HistoryStationsTest, TheServerStoppedDuringASendHoldsNoPressAndLosesNoRecord) {
    TToolkitWarnings warnings;
    // One record sent.
    const auto recorder = CentralRecorder(History);
    Prepare(LockKind::Completed);
    TRecordingSink first;
    Press(recorder.get(), first, true);
    ASSERT_TRUE(recorder->WaitForSending(5000));
    {
        TInsertHold hold(Database);
        ASSERT_TRUE(hold.Held);
        TRecordingSink sink;
        const auto start = std::chrono::steady_clock::now();
        Press(recorder.get(), sink, true);
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(History.ConnectTimeout));
        ASSERT_TRUE(WaitFor([&] { return TInsertHold::AStationWaits(Database); }))
            << "the press's send never reached the insert";
        ASSERT_TRUE(Server().Stop());
    }
    EXPECT_TRUE(recorder->WaitForSending(5000));
    std::vector<THistoryRecord> records = Records(History.Path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].Sent.isValid());
    EXPECT_FALSE(records[1].Sent.isValid());

    ASSERT_TRUE(Server().Start());
    const THistorySync sync = recorder->Sync();
    EXPECT_EQ(sync.Problem, QString());
    EXPECT_EQ(sync.Unsent, 0);
    EXPECT_EQ(CentralRows(), (std::map<std::string, int>{{records[0].RecordId.toStdString(), 1},
                                                         {records[1].RecordId.toStdString(), 1}}));
    const QStringList taken = warnings.Taken();
    EXPECT_TRUE(taken.isEmpty()) << taken.join(u'\n').toStdString();
}

} // namespace
