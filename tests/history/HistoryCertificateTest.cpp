// Stations that log in to the central database by client certificate, on a server of the tests'
// own that takes no other login over TCP (a test CA made here, TLS on 127.0.0.1): a station with
// its own certificate sends its records; one showing another station's certificate is refused
// by the server, is told so, and keeps its record to send later.
#include "CentralAdmin.h"
#include "CentralHistory.h"
#include "HistoryFixture.h"
#include "PostgresServer.h"
#include "StationHistory.h"
#include "TestCertificates.h"

#include <QElapsedTimer>

using namespace historytest;
using testsupport::TPostgresServer;
using testsupport::TTestCertificates;

namespace {

// The test CA with a certificate for each station, and the server that knows it: one for the
// program.
struct TTlsServer {
    TTlsServer() : Certificates(Folder.path()) {
        Made = Certificates.MakeClient(QStringLiteral("station_a"), QStringLiteral("station_a")) &&
               Certificates.MakeClient(QStringLiteral("station_b"), QStringLiteral("station_b"));
        if (Made) {
            Server = std::make_unique<TPostgresServer>(Certificates.Dir());
        }
    }
    bool Ok() const { return Made && Server && Server->Ok(); }

    QTemporaryDir Folder;
    TTestCertificates Certificates;
    bool Made = false;
    std::unique_ptr<TPostgresServer> Server;
};

TTlsServer& Tls() {
    static TTlsServer server;
    return server;
}

class HistoryCertificateTest : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        ASSERT_TRUE(Tls().Ok()) << (Tls().Server ? Tls().Server->Problem().toStdString() : "");
        TPostgresServer& server = *Tls().Server;
        Database = server.NewDatabase();
        // The administrator's schema, and both stations' logins by certificate.
        TCentralAdminRequest request;
        request.Database = server.Connection(TPostgresServer::User, Database);
        ASSERT_EQ(RunCentralAdmin(request).Result, TCentralAdminReport::TResult::Done);
        request.Verb = TCentralVerb::AddStation;
        request.Certificate = true;
        for (const char* station : {"station_a", "station_b"}) {
            request.Name = QLatin1String(station);
            const TCentralAdminReport added = RunCentralAdmin(request);
            ASSERT_EQ(added.Result, TCentralAdminReport::TResult::Done)
                << added.Problem.toStdString();
        }
        History.ConnectTimeout = 2;
    }

    // Settings that log in as user over TLS with station's certificate, the server checked
    // against the test CA.
    void LogIn(const QString& user, const QString& station) {
        const TTestCertificates& certificates = Tls().Certificates;
        History.Database =
            QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3 sslrootcert='%4'")
                .arg(Tls().Server->ServerPort())
                .arg(Database, user, certificates.Ca());
        History.SslCert = certificates.Certificate(station);
        History.SslKey = certificates.Key(station);
    }

    std::unique_ptr<THistoryRecorder> CentralRecorder() const {
        const THistorySettings settings = History;
        return std::make_unique<THistoryRecorder>(
            settings, Version, [settings](const QString& file, QString&) {
                return std::unique_ptr<THistory>(
                    std::make_unique<TStationHistory>(file, HistoryCentral(settings)));
            });
    }

    // The records the central database holds (each press's latest entry).
    qint64 CentralRecords() const {
        const std::vector<QVariant> rows = Tls().Server->Query(
            QStringLiteral(
                "SELECT count(DISTINCT record_id) FROM upsoftdog.entry WHERE record_id <> ''"),
            Database);
        return rows.empty() ? -1 : rows[0].toLongLong();
    }

    QString Database;
};

struct LoginCase {
    const char* Name;
    const char* Certificate; // whose certificate station_a shows
    bool Sent;
    const char* Names; // what a refusal names besides the user and the certificate's file
    friend void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.Name; }
};

const LoginCase LoginCases[] = {
    {"ItsOwnCertificate", "station_a", true, nullptr},
    // The server checks the certificate's CN against the login: station_b's proves nothing of
    // station_a.
    {"AnotherStationsCertificate", "station_b", false, "[History] SslCert"},
};

class HistoryCertificateLoginTest : public HistoryCertificateTest,
                                    public ::testing::WithParamInterface<LoginCase> {};

TEST_P(HistoryCertificateLoginTest, SendsOrIsRefusedAndKeepsTheRecord) {
    const LoginCase& c = GetParam();
    const QString certificate = QString::fromLatin1(c.Certificate);
    LogIn(QStringLiteral("station_a"), certificate);
    const auto recorder = CentralRecorder();
    Prepare(LockKind::Completed);
    TRecordingSink sink;
    Press(recorder.get(), sink, true);

    QElapsedTimer clock;
    clock.start();
    const THistorySync sync = recorder->Sync();
    // Within the bound of a send whatever the server does.
    EXPECT_LT(clock.elapsed(), CentralSendBoundMs(History.ConnectTimeout));
    EXPECT_EQ(Records(History.Path).size(), 1u);
    if (c.Sent) {
        EXPECT_TRUE(sync.Problem.isEmpty()) << sync.Problem.toStdString();
        EXPECT_EQ(sync.Unsent, 0);
        EXPECT_EQ(CentralRecords(), 1);
        return;
    }
    EXPECT_EQ(sync.Unsent, 1);
    for (const QString& named :
         {QStringLiteral("station_a"), Tls().Certificates.Certificate(certificate),
          QString::fromUtf8(c.Names)}) {
        EXPECT_TRUE(sync.Problem.contains(named)) << sync.Problem.toStdString();
    }
    // Nothing of the station's reached the server.
    EXPECT_EQ(CentralRecords(), 0);
}

INSTANTIATE_TEST_SUITE_P(Logins, HistoryCertificateLoginTest, ::testing::ValuesIn(LoginCases),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
