// upsoftdog with a central history database, on the tests' own PostgreSQL server: the server
// stopped in the middle of a run loses no press and holds none up, and the next press or
// history --sync brings every record there once, listed by station; a server that cannot be used (a
// wrong password, TLS required but missing, a host that never answers, a newer schema) is a clear
// error naming the key or the server, and the station keeps its record.
#include "CentralSetup.h"
#include "CliTestSupport.h"
#include "PortsDir.h"
#include "ProgramTexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

using namespace clitest;
using testsupport::TPostgresServer;

namespace {

const std::string Lock = "lock";
using Clock = std::chrono::steady_clock;

// The bound a press or a send keeps when the server is away: the connect timeout the tests set
// (1 s), and time for the program to start and end on a busy machine.
constexpr double ConnectTimeout = 1;
constexpr double Slack = 2.5;

TPostgresServer& Server() {
    return testsupport::SharedPostgres();
}

// The machine's own host name and its IPv4 address: a name the history does not count as this
// machine's (only a socket folder, localhost and loopback addresses are), which still leads to a
// server of the test's. False when the name is local by that rule or has no address.
bool HostNameAddress(QString& name, in_addr& address) {
    name = QSysInfo::machineHostName();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name.isEmpty() || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        ::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0) {
        return false;
    }
    address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

// A TCP port (on the loopback address, or another of the machine's) that takes connections and
// never says a word: the kernel completes each handshake, nobody reads.
class TSilentPort {
public:
    explicit TSilentPort(in_addr on = {htonl(INADDR_LOOPBACK)}) {
        Fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr = on;
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(Fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(Fd_, 64), 0);
        EXPECT_EQ(::getsockname(Fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        Port = ntohs(address.sin_port);
    }
    ~TSilentPort() { ::close(Fd_); }
    TSilentPort(const TSilentPort&) = delete;
    TSilentPort& operator=(const TSilentPort&) = delete;
    int Port = 0;

protected:
    int Fd_ = -1;
};

// A server without TLS: it answers a client's request for TLS with PostgreSQL's "N" (not here)
// and hangs up.
class TNoTlsServer : public TSilentPort {
public:
    explicit TNoTlsServer(in_addr on)
        : TSilentPort(on), Thread_([this] {
              while (!Done_) {
                  const int client = ::accept4(Fd_, nullptr, nullptr, SOCK_CLOEXEC);
                  if (client < 0) {
                      continue;
                  }
                  char request[8];
                  if (::recv(client, request, sizeof request, MSG_WAITALL) == sizeof request) {
                      [[maybe_unused]] const ssize_t sent = ::send(client, "N", 1, MSG_NOSIGNAL);
                  }
                  ::close(client);
              }
          }) {}
    ~TNoTlsServer() {
        Done_ = true;
        ::shutdown(Fd_, SHUT_RDWR);
        Thread_.join();
    }

private:
    std::atomic<bool> Done_{false};
    std::thread Thread_;
};

class CliCentralTest : public testsupport::PortsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Server().Ok()) << Server().Problem().toStdString();
        Database = Server().NewDatabase();
        // Installed as the administrator does, with a station's login and a reader's.
        const testsupport::TCentralSetup central(Server(), Database);
        ASSERT_TRUE(central.Ok());
        Station = central.AddStation(testsupport::UniqueLoginName("cli_station"));
        Reader = central.AddReader(testsupport::UniqueLoginName("cli_reader"));
        ASSERT_TRUE(Prepare({Create(Lock, "5C3E9", true)}));
    }

    QString LocalFile() const {
        return QString::fromStdString((State / "SecurityLock" / "history.sqlite").string());
    }

    // Settings that send to this test's database as its station and list as its reader, with
    // more [History] lines: the logins' lines appended as add-station and add-reader print them.
    QString CentralSettings(const QString& more = {}) {
        return HistorySettings(Root, QStringLiteral("ConnectTimeout=%1\n").arg(ConnectTimeout) +
                                         more + u'\n' + Station.Lines + Reader.Lines);
    }

    // One 信息查看 as an operator runs it, with how long it took.
    TRun View(const QString& settings, double& seconds) {
        const Clock::time_point start = Clock::now();
        TRun run = RunProgram({"view", "--settings", settings});
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
        EXPECT_EQ(run.Lines().size(), 4) << run.Out.toStdString();
        return run;
    }

    // Each press's latest entry, in the station's file (entry) or the central database
    // (upsoftdog.entry).
    static QString Latest(const QString& table = QStringLiteral("entry")) {
        return QStringLiteral("%1 AS e WHERE e.record_id <> '' AND NOT EXISTS (SELECT 1 FROM %1 AS"
                              " l WHERE l.record_id = e.record_id AND l.id > e.id)")
            .arg(table);
    }

    // The record ids of the station's file: all, or those whose latest entry is not yet sent.
    std::vector<QString> LocalIds(bool unsentOnly) const {
        std::vector<QString> ids;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("local"));
            db.setDatabaseName(LocalFile());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(QStringLiteral("SELECT record_id FROM ") + Latest() +
                               (unsentOnly ? QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM"
                                                            " entry_sent AS s WHERE s.seq = e.seq)")
                                           : QString())))
                << q.lastError().text().toStdString();
            while (q.next()) {
                ids.push_back(q.value(0).toString());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("local"));
        return ids;
    }

    // How many records the central database lists of each record id.
    std::map<std::string, int> CentralRows() const {
        std::map<std::string, int> rows;
        for (const QVariant& id : Server().Query(QStringLiteral("SELECT record_id FROM ") +
                                                     Latest(QStringLiteral("upsoftdog.entry")),
                                                 Database)) {
            ++rows[id.toString().toStdString()];
        }
        return rows;
    }

    // Every record of the station is in the central database once, and nothing else is.
    void ExpectEachRecordOnce() const {
        const std::vector<QString> local = LocalIds(false);
        std::map<std::string, int> expected;
        for (const QString& id : local) {
            EXPECT_FALSE(id.isEmpty());
            expected[id.toStdString()] = 1;
        }
        EXPECT_EQ(CentralRows(), expected);
        EXPECT_TRUE(LocalIds(true).empty());
    }

    QString Database;
    testsupport::TCentralLogin Station;
    testsupport::TCentralLogin Reader;
};

TEST_F(CliCentralTest, TheServerAwayMidRunLosesNoPressAndHoldsNoneUp) {
    const QString settings = CentralSettings();
    double seconds = 0;
    for (int i = 0; i < 2; ++i) {
        View(settings, seconds);
    }
    ExpectEachRecordOnce();

    // Away: every press is recorded here, none waits for the server.
    ASSERT_TRUE(Server().Stop());
    for (int i = 0; i < 3; ++i) {
        View(settings, seconds);
        EXPECT_LT(seconds, ConnectTimeout + Slack);
    }
    EXPECT_EQ(LocalIds(false).size(), 5u);
    EXPECT_EQ(LocalIds(true).size(), 3u);
    const TRun failed = RunProgram({"history", "--sync", "--settings", settings});
    EXPECT_EQ(failed.Exit, 1);
    EXPECT_TRUE(failed.Err.contains(Database)) << failed.Err.toStdString();
    EXPECT_EQ(LocalIds(true).size(), 3u);

    // Back: the next press sends what waited, in order, and its own record.
    ASSERT_TRUE(Server().Start());
    View(settings, seconds);
    ExpectEachRecordOnce();

    // Away again, then history --sync.
    ASSERT_TRUE(Server().Stop());
    for (int i = 0; i < 2; ++i) {
        View(settings, seconds);
        EXPECT_LT(seconds, ConnectTimeout + Slack);
    }
    ASSERT_TRUE(Server().Start());
    const TRun sync = RunProgram({"history", "--sync", "--settings", settings});
    EXPECT_EQ(sync.Exit, 0) << sync.Err.toStdString();
    ExpectEachRecordOnce();
    EXPECT_EQ(CentralRows().size(), 8u);
    // Nothing left: a second sync sends nothing and succeeds.
    EXPECT_EQ(RunProgram({"history", "--sync", "--settings", settings}).Exit, 0);
    EXPECT_EQ(CentralRows().size(), 8u);

    // The central history lists every record of this station, and none of another.
    const struct {
        QString Host;
        std::size_t Records;
    } hosts[] = {{{}, 8}, {QSysInfo::machineHostName(), 8}, {QStringLiteral("bench-2"), 0}};
    for (const auto& h : hosts) {
        QStringList args{"history", "--json", "--settings", settings};
        if (!h.Host.isEmpty()) {
            args << QStringLiteral("--host") << h.Host;
        }
        const TRun listed = RunProgram(args);
        EXPECT_EQ(listed.Exit, 0) << listed.Err.toStdString();
        EXPECT_EQ(JsonRecords(listed.Lines()).size(), h.Records) << h.Host.toStdString();
    }
}

// history reconcile --all and --host read the stations' records in the central database through
// the reader's login, as the station's file has them: a lock upgraded here is done there, one
// never pressed missing; another host name's stations have neither.
TEST_F(CliCentralTest, ReconcileReadsTheCentralDatabase) {
    const QString settings = CentralSettings();
    Unplug(Lock);
    ASSERT_TRUE(Prepare({Create("r", "A001", false)}));
    const TRun upgraded = RunProgram({"upgrade", "--lock", "0000A001", "--settings", settings});
    ASSERT_EQ(upgraded.Exit, 0) << upgraded.Err.toStdString();
    const QString orders = QString::fromStdString((Root / "orders.csv").string());
    {
        QFile file(orders);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("lock,order,customer\n0000A001,PO-7,c\n0000A002,PO-7,c\n");
    }
    const struct {
        QStringList Args;
        const char* States;
    } cases[] = {
        {{"--all"}, "0000A001:done 0000A002:missing"},
        {{"--host", QSysInfo::machineHostName()}, "0000A001:done 0000A002:missing"},
        {{"--host", "bench-2"}, "0000A001:missing 0000A002:missing"},
        {{}, "0000A001:done 0000A002:missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        const TRun run = RunProgram(
            QStringList{"history", "reconcile", orders, "--json", "--settings", settings} + c.Args);
        EXPECT_EQ(run.Exit, 10) << run.Err.toStdString();
        QStringList states;
        for (const QJsonObject& object : JsonObjects(run.Lines())) {
            if (!object.contains(QStringLiteral("summary"))) {
                states << object.value("lock").toString() + u':' + object.value("state").toString();
            }
        }
        EXPECT_EQ(states.join(u' '), QLatin1String(c.States));
    }
}

// The administrator's commands end to end: central init (twice), add-station with the key the
// station's history key printed, add-reader and list-stations; the lines they print appended to
// the station's settings, its press goes in, and the reader lists and checks it.
TEST_F(CliCentralTest, TheAdministratorsLinesMakeAStationSend) {
    const QString database = Server().NewDatabase();
    const QString admin = Server().Connection(TPostgresServer::User, database);
    const auto central = [&](QStringList args, const QProcessEnvironment& extra = {}) {
        args.prepend(QStringLiteral("central"));
        args << QStringLiteral("--database") << admin;
        return RunProgram(args, extra);
    };
    const TRun init = central({"init"});
    EXPECT_EQ(init.Exit, 0) << init.Err.toStdString();
    EXPECT_TRUE(init.Out.contains(QStringLiteral("已安装中央历史记录结构版本 2。")))
        << init.Out.toStdString();
    EXPECT_TRUE(init.Out.contains(QStringLiteral("按月的条目分区已建到 ")))
        << init.Out.toStdString();
    const TRun again = central({"init"});
    EXPECT_EQ(again.Exit, 0) << again.Err.toStdString();
    EXPECT_TRUE(again.Out.contains(QStringLiteral("中央历史记录结构已是版本 2。")))
        << again.Out.toStdString();

    const TRun key = RunProgram({"history", "key", "--settings",
                                 HistorySettings(Root, QStringLiteral("ConnectTimeout=1"))});
    ASSERT_EQ(key.Exit, 0) << key.Err.toStdString();
    const QString keyFile = QString::fromStdString((Root / "station.pub").string());
    {
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(key.Out.toUtf8());
    }
    const QString station = testsupport::UniqueLoginName("cli_admin_station");
    const TRun added = central({"add-station", station, "--key", keyFile});
    ASSERT_EQ(added.Exit, 0) << added.Err.toStdString();
    EXPECT_TRUE(added.Out.startsWith(QStringLiteral("[History]\nDatabase=")));
    EXPECT_TRUE(added.Out.contains(QStringLiteral("\nPassword=")));
    const TRun reader = central({"add-reader", testsupport::UniqueLoginName("cli_admin_reader")});
    ASSERT_EQ(reader.Exit, 0) << reader.Err.toStdString();
    EXPECT_TRUE(reader.Out.startsWith(QStringLiteral("[History]\nReaderDatabase=")));
    EXPECT_TRUE(reader.Out.contains(QStringLiteral("\nReaderPassword=")));

    const QString settings =
        HistorySettings(Root, QStringLiteral("ConnectTimeout=1\n") + added.Out + reader.Out);
    double seconds = 0;
    View(settings, seconds);
    const TRun sync = RunProgram({"history", "--sync", "--settings", settings});
    EXPECT_EQ(sync.Exit, 0) << sync.Err.toStdString();
    const TRun listed = RunProgram({"history", "--json", "--settings", settings});
    EXPECT_EQ(listed.Exit, 0) << listed.Err.toStdString();
    EXPECT_EQ(JsonRecords(listed.Lines()).size(), 1u);
    const TRun verified = RunProgram({"history", "verify", "--all", "--settings", settings});
    EXPECT_EQ(verified.Exit, 0) << verified.Out.toStdString() << verified.Err.toStdString();
    // The receipt of an order of the lock, from the central database through the reader's
    // login: a view is no upgrade, so the lock is missing there.
    const QString orders = QString::fromStdString((Root / "orders.csv").string());
    {
        QFile file(orders);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("lock,order,customer\n0005C3E9,PO-1,customer\n");
    }
    const QString pdf = QString::fromStdString((Root / "receipt.pdf").string());
    const TRun receipt = RunProgram(
        {"history", "report", orders, "--pdf", pdf, "--all", "--json", "--settings", settings});
    EXPECT_EQ(receipt.Exit, 0) << receipt.Out.toStdString() << receipt.Err.toStdString();
    const std::vector<QJsonObject> totals = JsonObjects(receipt.Lines());
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0][QStringLiteral("missing")].toInt(), 1);

    const TRun stations = central({"list-stations", "--json"});
    EXPECT_EQ(stations.Exit, 0) << stations.Err.toStdString();
    const std::vector<QJsonObject> objects = JsonObjects(stations.Lines());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0][QStringLiteral("login")].toString(), station);
    EXPECT_TRUE(objects[0][QStringLiteral("enabled")].toBool());
    EXPECT_EQ(objects[0][QStringLiteral("keys")].toInt(), 1);
    EXPECT_EQ(objects[0][QStringLiteral("last_sequence")].toInt(), 2)
        << "the key's entry, the view";
    EXPECT_TRUE(key.Out.contains(objects[0][QStringLiteral("station")].toString()));

    // A name it may not use is the caller's mistake; a login that is no superuser's is refused.
    EXPECT_EQ(central({"add-station", "Bad"}).Exit, 2);
    QString readerDatabase;
    QProcessEnvironment readerPassword;
    for (const QString& line : reader.Out.split(u'\n')) {
        if (line.startsWith(QStringLiteral("ReaderDatabase="))) {
            readerDatabase = line.section(u'=', 1);
        } else if (line.startsWith(QStringLiteral("ReaderPassword="))) {
            readerPassword.insert(QStringLiteral("PGPASSWORD"), line.section(u'=', 1));
        }
    }
    const TRun notAdmin =
        RunProgram({"central", "list-stations", "--database", readerDatabase}, readerPassword);
    EXPECT_EQ(notAdmin.Exit, 1);
    EXPECT_TRUE(notAdmin.Err.contains(QStringLiteral("不是超级用户")))
        << notAdmin.Err.toStdString();
}

struct ServerCase {
    const char* Label;
    // The [History] lines; %DIR% is the server's folder, %DB% the test's database, %PORT% the
    // port of the case's own server, %HOST% the machine's host name, %STATION% the lines of the
    // test's station login.
    const char* Lines;
    // What the error must name: the key, or the server.
    const char* Names;
    enum { Plain, NoTls, Silent, Newer } Kind = Plain;
    friend void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.Label; }
};

// A password only these settings hold: no message may show it.
constexpr const char* WrongPassword = "not-the-Secret-7f3a";

const ServerCase ServerCases[] = {
    {"WrongPassword",
     "Database=host=%DIR% port=54320 dbname=%DB% user=station\nPassword=not-the-Secret-7f3a",
     "%DB%"},
    // A host named as another machine would be, talked to without TLS: refused before
    // connecting.
    {"WeakTlsModeRefused",
     "Database=host=%HOST% port=%PORT% dbname=%DB% user=station\nSslMode=disable",
     "[History] SslMode", ServerCase::NoTls},
    // The same host with the default mode, and a server there that has no TLS.
    {"TlsMissing", "Database=host=%HOST% port=%PORT% dbname=%DB% user=station", "[History] SslMode",
     ServerCase::NoTls},
    {"NeverAnswers", "Database=host=127.0.0.1 port=%PORT% dbname=%DB% user=station", "%DB%",
     ServerCase::Silent},
    {"NoSuchHost", "Database=host=central.invalid dbname=%DB% user=station", "central.invalid"},
    {"NewerSchema", "%STATION%", "%DB%", ServerCase::Newer},
};

class CliCentralErrorTest : public CliCentralTest,
                            public ::testing::WithParamInterface<ServerCase> {};

TEST_P(CliCentralErrorTest, ClearErrorAndTheRecordKept) {
    const ServerCase& c = GetParam();
    std::unique_ptr<TSilentPort> port;
    QString host;
    if (c.Kind == ServerCase::NoTls) {
        in_addr address{};
        if (!HostNameAddress(host, address)) {
            GTEST_SKIP() << "the machine's host name is local or has no address";
        }
        port = std::make_unique<TNoTlsServer>(address);
    } else if (c.Kind == ServerCase::Silent) {
        port = std::make_unique<TSilentPort>();
    } else if (c.Kind == ServerCase::Newer) {
        Server().Query(QStringLiteral("UPDATE upsoftdog.schema_version SET version = 99"),
                       Database);
    }
    auto fill = [&](QString text) {
        return text.replace(QStringLiteral("%DIR%"), QString::fromStdString(Server().Dir()))
            .replace(QStringLiteral("%DB%"), Database)
            .replace(QStringLiteral("%HOST%"), host)
            .replace(QStringLiteral("%PORT%"), QString::number(port ? port->Port : 0))
            .replace(QStringLiteral("%STATION%"), Station.Lines);
    };
    const QString settings =
        HistorySettings(Root, fill(QString::fromLatin1(c.Lines)) +
                                  QStringLiteral("\nConnectTimeout=%1").arg(ConnectTimeout));
    const QString names = fill(QString::fromLatin1(c.Names));

    // The press as without a central database, and bounded.
    double seconds = 0;
    const TRun view = View(settings, seconds);
    EXPECT_LT(seconds, ConnectTimeout + Slack);
    EXPECT_FALSE(view.Err.contains(QLatin1String(WrongPassword)));

    const Clock::time_point start = Clock::now();
    const TRun sync = RunProgram({"history", "--sync", "--settings", settings});
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), ConnectTimeout + Slack);
    EXPECT_EQ(sync.Exit, 1);
    EXPECT_TRUE(sync.Err.contains(names)) << sync.Err.toStdString();
    EXPECT_FALSE((sync.Out + sync.Err).contains(QLatin1String(WrongPassword)));
    // The operator reads the program's words, not the toolkit's warnings.
    EXPECT_FALSE((view.Err + sync.Err).contains(QLatin1String("QSql"))) << sync.Err.toStdString();

    // Kept here, waiting.
    EXPECT_EQ(LocalIds(false).size(), 1u);
    EXPECT_EQ(LocalIds(true).size(), 1u);
    const TRun local = RunProgram({"history", "--local", "--json", "--settings", settings});
    EXPECT_EQ(local.Exit, 0);
    EXPECT_EQ(JsonRecords(local.Lines()).size(), 1u);
    // Nothing written on a server of a later schema.
    if (c.Kind == ServerCase::Newer) {
        EXPECT_EQ(Server().Query(QStringLiteral("SELECT count(*) || ' ' || (SELECT version FROM"
                                                " upsoftdog.schema_version) FROM upsoftdog.entry"),
                                 Database),
                  std::vector<QVariant>{QVariant(QStringLiteral("0 99"))});
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, CliCentralErrorTest, ::testing::ValuesIn(ServerCases),
                         [](const auto& c) { return std::string(c.param.Label); });

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
