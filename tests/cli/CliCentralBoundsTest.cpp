// upsoftdog against central database servers of the test's own that misbehave: one that finishes
// the login and then never answers holds no run past the manual's bound, and the record stays to
// go later; a server that is not this machine, however libpq learns of it (a host name with a
// loopback address, PGHOSTADDR, a service), never gets the password without TLS; and a refused
// password names the user libpq logs in as.
#include "CliTestSupport.h"
#include "FakePostgres.h"
#include "PortsDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <ostream>

using namespace clitest;
using testsupport::TFakePostgres;

namespace {

constexpr int ConnectTimeout = 1;
// The manual's bound on a run's wait for the central database: 2 x ConnectTimeout + 11 s.
constexpr double Bound = 2 * ConnectTimeout + 11;
// Time for the program to start and end on a busy machine.
constexpr double Slack = 5;
// The password of the settings: it must never reach a server that is not this machine in clear.
constexpr const char* Secret = "station-secret";

using Clock = std::chrono::steady_clock;

class CliCentralBoundsTest : public testsupport::PortsTest {
protected:
    void SetUp() override { ASSERT_TRUE(Prepare({Create("lock", "5C3E9", true)})); }

    QString Settings(const QString& database, const QString& more = {}) {
        return HistorySettings(Root, QStringLiteral("Database=%1\nPassword=%2\nConnectTimeout=%3\n")
                                             .arg(database, QLatin1String(Secret))
                                             .arg(ConnectTimeout) +
                                         more);
    }

    // Runs upsoftdog with args, and how long it took.
    static TRun Timed(const QStringList& args, double& seconds,
                      const QProcessEnvironment& extra = {}) {
        const Clock::time_point start = Clock::now();
        TRun run = RunProgram(args, extra);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return run;
    }
};

TEST_F(CliCentralBoundsTest, AServerSilentAfterTheLoginHoldsNoRunPastTheBound) {
    TFakePostgres server(TFakePostgres::TKind::SilentAfterLogin);
    ASSERT_TRUE(server.Ok());
    // The listing goes through a reader's login, on the same silent server.
    const QString settings = Settings(
        QStringLiteral("host=127.0.0.1 port=%1 dbname=history user=station").arg(server.Port()),
        QStringLiteral("ReaderDatabase=host=127.0.0.1 port=%1 dbname=history user=reader\n"
                       "ReaderPassword=%2\n")
            .arg(server.Port())
            .arg(QLatin1String(Secret)));
    double seconds = 0;
    const TRun view = Timed({"view", "--settings", settings}, seconds);
    EXPECT_EQ(view.Exit, 0) << view.Err.toStdString();
    EXPECT_EQ(view.Lines().size(), 4) << view.Out.toStdString();
    EXPECT_LT(seconds, Bound + Slack);
    EXPECT_GE(server.Logins(), 1) << "the send logged in";
    // The server bounds the driver's own first queries too (ConnectTimeout + 10 s).
    EXPECT_NE(server.Received().find("-c statement_timeout=11000"), std::string::npos);

    const TRun listed = Timed({"history", "--settings", settings}, seconds);
    EXPECT_EQ(listed.Exit, 1) << listed.Err.toStdString();
    EXPECT_TRUE(listed.Err.contains(QStringLiteral("127.0.0.1/history")))
        << listed.Err.toStdString();
    EXPECT_LT(seconds, Bound + Slack);

    const TRun sync = Timed({"history", "--sync", "--json", "--settings", settings}, seconds);
    EXPECT_EQ(sync.Exit, 1) << sync.Err.toStdString();
    EXPECT_LT(seconds, Bound + Slack);
    const std::vector<QJsonObject> objects = JsonObjects(sync.Lines());
    ASSERT_EQ(objects.size(), 1u) << sync.Out.toStdString();
    EXPECT_EQ(objects[0][QStringLiteral("sent")].toInt(-1), 0);
    EXPECT_EQ(objects[0][QStringLiteral("unsent")].toInt(-1), 1) << "the record waits to go later";
    EXPECT_TRUE(objects[0][QStringLiteral("message")].toString().startsWith(
        QStringLiteral("%1 秒内没有送完").arg(2 * ConnectTimeout + 11)))
        << sync.Out.toStdString();
    EXPECT_GE(server.Logins(), 3);
    EXPECT_FALSE(server.Received().find(Secret) != std::string::npos);
}

struct RemoteCase {
    const char* Label;
    // [History] Database; %PORT% is the fake server's port.
    const char* Database;
    const char* SslMode; // [History] SslMode, or empty
    // The environment's PGHOSTADDR (%ADDR%: an address of the machine that is not loopback, where
    // the server then listens), PGSERVICE, and a service file's text for PGSERVICEFILE.
    const char* HostAddress;
    const char* Service;
    const char* ServiceFile;
    friend void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.Label; }
};

// Each names another machine: by a host name (which a certificate is checked against) given with
// a loopback address, or by an address that is not loopback.
const RemoteCase RemoteCases[] = {
    {"NameWithLoopbackAddress",
     "host=db.example.net hostaddr=127.0.0.1 port=%PORT% dbname=history user=station", "", "", "",
     nullptr},
    {"NameWithLoopbackAddressPrefer",
     "host=db.example.net hostaddr=127.0.0.1 port=%PORT% dbname=history user=station", "prefer", "",
     "", nullptr},
    {"RemotePgHostAddr", "port=%PORT% dbname=history user=station", "", "%ADDR%", "", nullptr},
    {"PgServiceOfARemoteHost", "dbname=history", "", "", "remote",
     "[remote]\nhost=db.example.net\nhostaddr=127.0.0.1\nport=%PORT%\nuser=station\n"},
    {"ServiceInTheStringPrefer", "service=remote", "prefer", "", "",
     "[remote]\nhost=db.example.net\nhostaddr=127.0.0.1\nport=%PORT%\nuser=station\n"
     "dbname=history\n"},
};

class CliRemoteServerTest : public CliCentralBoundsTest,
                            public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(CliRemoteServerTest, NoPasswordGoesWithoutTls) {
    const RemoteCase& c = GetParam();
    in_addr address{htonl(INADDR_LOOPBACK)};
    const bool byAddress = QLatin1String(c.HostAddress) == QLatin1String("%ADDR%");
    if (byAddress && !testsupport::NonLoopbackAddress(address)) {
        GTEST_SKIP() << "the machine has no address but loopback";
    }
    TFakePostgres server(TFakePostgres::TKind::AsksPassword, address);
    ASSERT_TRUE(server.Ok());
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    auto fill = [&](const char* pattern) {
        return QString::fromUtf8(pattern)
            .replace(QStringLiteral("%PORT%"), QString::number(server.Port()))
            .replace(QStringLiteral("%ADDR%"), QString::fromLatin1(text));
    };
    QProcessEnvironment environment;
    if (*c.HostAddress != 0) {
        environment.insert(QStringLiteral("PGHOSTADDR"), fill(c.HostAddress));
    }
    if (*c.Service != 0) {
        environment.insert(QStringLiteral("PGSERVICE"), fill(c.Service));
    }
    if (c.ServiceFile != nullptr) {
        const QString path = QString::fromStdString((Root / "pg_service.conf").string());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fill(c.ServiceFile).toUtf8());
        environment.insert(QStringLiteral("PGSERVICEFILE"), path);
    }
    const QString settings = Settings(
        fill(c.Database),
        *c.SslMode != 0 ? QStringLiteral("SslMode=%1\n").arg(QLatin1String(c.SslMode)) : QString());
    double seconds = 0;
    const TRun view = Timed({"view", "--settings", settings}, seconds, environment);
    EXPECT_EQ(view.Exit, 0) << view.Err.toStdString();
    const TRun sync = Timed({"history", "--sync", "--settings", settings}, seconds, environment);
    EXPECT_EQ(sync.Exit, 1) << sync.Err.toStdString();
    // Refused before connecting (a weak mode given) or when the server offers no TLS.
    EXPECT_TRUE(sync.Err.contains(QStringLiteral("[History] SslMode"))) << sync.Err.toStdString();
    // The server is never named as this machine.
    EXPECT_FALSE((view.Err + sync.Err).contains(QStringLiteral("历史数据库 本机")))
        << sync.Err.toStdString();
    EXPECT_EQ(server.Received().find(Secret), std::string::npos) << "the password went in clear";
}

INSTANTIATE_TEST_SUITE_P(Remote, CliRemoteServerTest, ::testing::ValuesIn(RemoteCases),
                         [](const auto& c) { return std::string(c.param.Label); });

// A service that names the user: the refusal names that user, not the account running the
// program.
TEST_F(CliCentralBoundsTest, ARefusedPasswordNamesTheServicesUser) {
    TFakePostgres server(TFakePostgres::TKind::AsksPassword);
    ASSERT_TRUE(server.Ok());
    const QString path = QString::fromStdString((Root / "pg_service.conf").string());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[team]\nhost=127.0.0.1\nport=%1\nuser=station\ndbname=history\n")
                   .arg(server.Port())
                   .toUtf8());
    file.close();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PGSERVICEFILE"), path);
    const TRun sync = RunProgram(
        {"history", "--sync", "--settings", Settings(QStringLiteral("service=team"))}, environment);
    EXPECT_EQ(sync.Exit, 1);
    EXPECT_TRUE(sync.Err.contains(QStringLiteral("用户 station 的口令"))) << sync.Err.toStdString();
    EXPECT_EQ(server.Logins(), 1);
}

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
