// The station's side of the central history, without a server: a file of the first schema
// brought up to date with every record kept, record ids made once and kept, the queue of records
// to send and their sent marks, insert-or-nothing, the connection strings refused before any
// connection (never echoing them), the client certificate handed to libpq with verify-full and
// its key checked before any connection, and the operator told once a run of records left
// unsent.
#include "CentralHistory.h"
#include "EntryTable.h"
#include "Files.h"
#include "HistoryFixture.h"
#include "StationHistory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

using namespace historytest;

namespace {

// The first schema's statements as its program made them, with the header it set.
const QStringList VersionOne = {
    QStringLiteral("CREATE TABLE press (id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT,"
                   " command TEXT NOT NULL, user TEXT NOT NULL, host TEXT NOT NULL,"
                   " version TEXT NOT NULL, lock_number TEXT, category TEXT, code TEXT,"
                   " outcome TEXT NOT NULL, failed_step INTEGER NOT NULL DEFAULT 0,"
                   " driver_operation INTEGER NOT NULL DEFAULT 0,"
                   " driver_result INTEGER NOT NULL DEFAULT 0, lines TEXT NOT NULL DEFAULT '[]',"
                   " pid INTEGER NOT NULL, boot_id TEXT NOT NULL, process_start INTEGER NOT NULL)"),
    QStringLiteral("CREATE INDEX press_started ON press(started)"),
    QStringLiteral("CREATE INDEX press_open ON press(outcome) WHERE outcome = 'started'"),
    QStringLiteral("PRAGMA application_id = 1280002131"), // "LKHS"
    QStringLiteral("PRAGMA user_version = 1"),
};

// An ended view started at started, as a store takes it.
THistoryRecord Ended(const QDateTime& started, const QString& outcome = QStringLiteral("shown")) {
    THistoryRecord r;
    r.Started = started;
    r.Ended = started.addSecs(1);
    r.Command = QStringLiteral("view");
    r.Host = QStringLiteral("bench-2");
    r.Outcome = outcome;
    r.Lines = {QStringLiteral("line")};
    return r;
}

// A history of this program's schema with one record in it.
void MakeOne(const QString& file) {
    TSqliteHistory history(file);
    THistoryRecord r = Ended(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
}

TEST_F(HistoryFixture, AFileOfTheFirstSchemaKeepsEveryRecordAndGetsIds) {
    QDir().mkpath(Dir.filePath(QStringLiteral("state")));
    QStringList statements = VersionOne;
    for (int i = 0; i < 3; ++i) {
        statements << QStringLiteral(
                          "INSERT INTO press (started, ended, command, user, host, version,"
                          " lock_number, outcome, lines, pid, boot_id, process_start) VALUES"
                          " ('2026-12-0%1T08:00:00.000Z', '2026-12-0%1T08:00:01.000Z', 'upgrade',"
                          " 'op', 'bench-1', '1.0', '0000000%1', 'upgraded', '[\"a\",\"b\"]',"
                          " 1, 'boot', 1)")
                          .arg(i + 1);
    }
    SqlValue(History.Path, statements);

    std::vector<THistoryRecord> before = Records(History.Path);
    ASSERT_EQ(before.size(), 3u);
    std::set<QString> ids;
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].LockNumber, QStringLiteral("0000000%1").arg(i + 1));
        EXPECT_EQ(before[i].Lines, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_FALSE(QUuid::fromString(before[i].RecordId).isNull()) << i;
        EXPECT_FALSE(before[i].Sent.isValid()) << "the old records wait to be sent";
        ids.insert(before[i].RecordId);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(SqlValue(History.Path, {QStringLiteral("PRAGMA user_version")}).toInt(),
              HistorySchemaVersion);
    EXPECT_EQ(
        SqlValue(History.Path, {QStringLiteral("SELECT version FROM history_schema")}).toInt(),
        HistorySchemaVersion);
    // Opened again, the file keeps the ids it gave.
    const std::vector<THistoryRecord> after = Records(History.Path);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].RecordId, before[i].RecordId);
    }
}

// A later schema named in history_schema alone is refused as one in the header is.
TEST_F(HistoryFixture, ALaterSchemaInTheVersionTableIsNotWritten) {
    MakeOne(History.Path);
    SqlValue(History.Path, {QStringLiteral("UPDATE history_schema SET version = 9")});
    TSqliteHistory history(History.Path);
    THistoryRecord r = Ended(QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(history.Add(r));
    EXPECT_TRUE(history.Problem().contains(QStringLiteral("9"))) << history.Problem().toStdString();
    EXPECT_EQ(Records(History.Path).size(), 1u);
}

// The queue: ended records not yet sent, oldest first; a press still running waits until it
// ends, and a record marked sent leaves the queue with its time.
TEST_F(HistoryFixture, EndedRecordsWaitUntilMarkedSent) {
    TSqliteHistory history(History.Path);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    THistoryRecord old = Ended(now.addDays(-3));
    THistoryRecord running = Ended(now.addDays(-2));
    running.Ended = {};
    running.Outcome = HistoryOutcome::Started;
    THistoryRecord recent = Ended(now.addDays(-1), QStringLiteral("upgraded"));
    for (THistoryRecord* r : {&old, &running, &recent}) {
        ASSERT_TRUE(history.Add(*r)) << history.Problem().toStdString();
    }
    EXPECT_NE(old.RecordId, recent.RecordId);

    std::vector<THistoryRecord> queue;
    ASSERT_TRUE(history.UnsentRecords(100, queue));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].RecordId, old.RecordId);
    EXPECT_EQ(queue[1].RecordId, recent.RecordId);
    qint64 count = 0;
    QDateTime oldest;
    ASSERT_TRUE(history.Unsent(count, oldest));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(oldest, old.Started);

    ASSERT_TRUE(history.MarkSent({queue[0]}));
    running.Ended = now;
    running.Outcome = QStringLiteral("upgraded");
    ASSERT_TRUE(history.Update(running)); // ended now: it joins the queue, its id unchanged
    ASSERT_TRUE(history.UnsentRecords(100, queue));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].RecordId, running.RecordId);
    EXPECT_EQ(queue[1].RecordId, recent.RecordId);
    const std::vector<THistoryRecord> all = Records(History.Path);
    EXPECT_TRUE(all[0].Sent.isValid());
    EXPECT_LE(std::abs(all[0].Sent.secsTo(QDateTime::currentDateTimeUtc())), 5);
}

// Sending twice is one row: an entry already there is left as it is, on SQLite as on the
// central database.
TEST_F(HistoryFixture, InsertOrNothingKeepsOneRowAnEntry) {
    const QString central = Dir.filePath(QStringLiteral("central/history.sqlite"));
    MakeOne(central);
    TSqliteHistory history(History.Path);
    THistoryRecord r = Ended(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
    std::vector<THistoryEntry> entries;
    TChainKnowledge known;
    ASSERT_TRUE(history.Entries(entries, known));
    ASSERT_EQ(entries.size(), 2u); // the station's key, the view
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("twice"));
    db.setDatabaseName(central);
    ASSERT_TRUE(db.open());
    {
        TEntryTable table(db, SqliteEngine);
        THistoryEntry e = entries[1];
        THistoryEntry changed = e;
        changed.Record.Outcome = QStringLiteral("changed");
        ASSERT_TRUE(table.Insert(e, true)) << table.Problem().toStdString();
        EXPECT_TRUE(table.Insert(changed, true)) << table.Problem().toStdString();
        EXPECT_TRUE(table.InsertAll({e, changed, e})) << table.Problem().toStdString();
        EXPECT_FALSE(table.Insert(changed)) << "without or-nothing the key refuses it";
        std::vector<THistoryRecord> rows;
        ASSERT_TRUE(table.List({}, true, false, rows));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].RecordId, r.RecordId);
        EXPECT_EQ(rows[1].Outcome, QStringLiteral("shown"));
        std::vector<THistoryEntry> stored;
        ASSERT_TRUE(table.Entries(QStringLiteral("WHERE station = ?"), {e.Station}, stored));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].Hash, e.Hash);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("twice"));
}

// A record that changes after it was sent (a press taken for dead that ended after all) waits to
// be sent again, and a send that read the earlier version does not mark it; in the central table
// it replaces its row while that says interrupted, still one row, and an ended outcome stays.
TEST_F(HistoryFixture, ARecordChangedAfterItWasSentGoesAgainAndReplacesItsRow) {
    TSqliteHistory history(History.Path);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    THistoryRecord r = Ended(now, HistoryOutcome::Interrupted);
    r.Ended = {};
    ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
    std::vector<THistoryRecord> queue;
    ASSERT_TRUE(history.UnsentRecords(100, queue));
    ASSERT_EQ(queue.size(), 1u);
    const THistoryRecord interrupted = queue[0];
    ASSERT_TRUE(history.MarkSent(queue));
    ASSERT_TRUE(history.UnsentRecords(100, queue));
    EXPECT_TRUE(queue.empty());

    r.Ended = now.addSecs(5);
    r.Outcome = QStringLiteral("upgraded");
    ASSERT_TRUE(history.Update(r));
    ASSERT_TRUE(history.MarkSent({interrupted})); // read before
    ASSERT_TRUE(history.UnsentRecords(100, queue));
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].Outcome, QStringLiteral("upgraded"));
    const THistoryRecord upgraded = queue[0];
    ASSERT_TRUE(history.MarkSent(queue));
    ASSERT_TRUE(history.UnsentRecords(100, queue));
    EXPECT_TRUE(queue.empty());

    // The entries as the station sends them: its key and the interrupted press, then its end,
    // then the interrupted one again.
    std::vector<THistoryEntry> entries;
    TChainKnowledge known;
    ASSERT_TRUE(history.Entries(entries, known));
    ASSERT_EQ(entries.size(), 3u);
    const QString central = Dir.filePath(QStringLiteral("central/history.sqlite"));
    MakeOne(central);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("up"));
    db.setDatabaseName(central);
    ASSERT_TRUE(db.open());
    {
        TEntryTable table(db, SqliteEngine);
        std::vector<THistoryRecord> rows;
        const std::pair<std::vector<THistoryEntry>, const char*> sends[] = {
            {{entries[0], entries[1]}, "interrupted"},
            {{entries[2]}, "upgraded"},
            {{entries[1]}, "upgraded"}};
        for (const auto& [sent, kept] : sends) {
            ASSERT_TRUE(table.InsertAll(sent)) << table.Problem().toStdString();
            ASSERT_TRUE(table.List({}, false, false, rows));
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[1].RecordId, r.RecordId);
            EXPECT_EQ(rows[1].Outcome, QString::fromLatin1(kept));
        }
        EXPECT_EQ(rows[1].Ended, r.Ended);
        EXPECT_EQ(upgraded.Outcome, QStringLiteral("upgraded"));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("up"));
}

struct TargetCase {
    const char* Name;
    const char* Database;
    const char* SslMode; // the settings' [History] SslMode
    const char* Refusal; // the key the refusal names; null: accepted
    const char* Asked;   // accepted: the sslmode asked of libpq ("" for libpq's own)
    const char* Server;  // accepted: how messages name the server
};

const TargetCase TargetCases[] = {
    {"Socket", "host=/run/pg dbname=locks user=station", "", nullptr, "", "/run/pg/locks"},
    {"Loopback", "host=127.0.0.2 dbname=locks", "", nullptr, "", "127.0.0.2/locks"},
    {"LocalhostV6", "host=::1 port=5433", "", nullptr, "", "::1"},
    {"RemoteAsksVerifyFull", "host=db.example.net dbname=locks", "", nullptr, "verify-full",
     "db.example.net/locks"},
    {"RemoteSettingsMode", "host=db.example.net dbname=locks sslmode=verify-full", "require",
     nullptr, "require", "db.example.net/locks"},
    {"ServiceAsksVerifyFull", "service=team", "", nullptr, "verify-full", "service=team"},
    {"LocalAndRemote", "host=/run/pg,db.example.net", "", nullptr, "verify-full",
     "/run/pg,db.example.net"},
    {"Unparsable", "host='s3cr3t-value", "", "[History] Database", nullptr, nullptr},
    {"NoEquals", "s3cr3t-value", "", "[History] Database", nullptr, nullptr},
    {"Password", "host=db.example.net password=s3cr3t-value", "", "[History] Database", nullptr,
     nullptr},
    {"PasswordInUri", "postgresql://station:s3cr3t-value@db.example.net/locks", "",
     "[History] Database", nullptr, nullptr},
    {"SemicolonInOption", "host=db.example.net sslrootcert='/etc/s3cr3t-value;x'", "",
     "[History] Database", nullptr, nullptr},
    {"RemoteDisabledBySettings", "host=db.example.net", "disable", "[History] SslMode", nullptr,
     nullptr},
    {"RemotePreferInString", "host=db.example.net sslmode=prefer", "", "[History] SslMode", nullptr,
     nullptr},
    {"RemoteAddressAllow", "host=db.example.net hostaddr=192.0.2.7", "allow", "[History] SslMode",
     nullptr, nullptr},
    // The name is what the certificate is checked against: a loopback address makes it no less
    // another machine.
    {"NameWithLoopbackAddress", "host=db.example.net hostaddr=127.0.0.1 dbname=locks", "", nullptr,
     "verify-full", "db.example.net/locks"},
    {"NameWithLoopbackAddressPrefer", "host=db.example.net hostaddr=127.0.0.1", "prefer",
     "[History] SslMode", nullptr, nullptr},
    // A service libpq cannot find: where it is is not known, so not here.
    {"UnknownServicePrefer", "service=no-such-service-here", "prefer", "[History] SslMode", nullptr,
     nullptr},
};

class CentralTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(CentralTargetTest, ReadOrRefusedWithoutTheValue) {
    const TargetCase& c = GetParam();
    THistoryCentral central;
    central.Database = QString::fromUtf8(c.Database);
    central.Password = QStringLiteral("pa55-not-shown");
    central.SslMode = QString::fromUtf8(c.SslMode);
    TCentralTarget target;
    QString problem;
    const bool read = ReadCentralTarget(central, target, problem);
    ASSERT_EQ(read, c.Refusal == nullptr) << problem.toStdString();
    EXPECT_FALSE(problem.contains(QStringLiteral("s3cr3t"))) << problem.toStdString();
    EXPECT_FALSE(problem.contains(QStringLiteral("pa55"))) << problem.toStdString();
    if (!read) {
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.Refusal))) << problem.toStdString();
        return;
    }
    EXPECT_EQ(target.SslMode, QString::fromUtf8(c.Asked));
    EXPECT_EQ(target.Server, QString::fromUtf8(c.Server));
    EXPECT_FALSE(target.Options.join(u' ').contains(QStringLiteral("pa55")));
    EXPECT_TRUE(target.Options.contains(QStringLiteral("connect_timeout=2")));
}

INSTANTIATE_TEST_SUITE_P(Strings, CentralTargetTest, ::testing::ValuesIn(TargetCases),
                         [](const auto& p) { return std::string(p.param.Name); });

struct CertificateCase {
    const char* Name;
    const char* Database;
    const char* SslMode; // the settings' [History] SslMode
    const char* SslCert; // the settings' [History] SslCert and SslKey
    const char* SslKey;
    const char* Refusal; // the key the refusal names; null: accepted
    const char* Cert;    // accepted: the certificate and key handed to libpq
    const char* Key;
};

const CertificateCase CertificateCases[] = {
    // A server on this machine is checked as any other once a certificate is shown to it.
    {"LoopbackAsksVerifyFull", "host=127.0.0.1 dbname=locks user=station_a", "", "/etc/st/a.crt",
     "/etc/st/a.key", nullptr, "/etc/st/a.crt", "/etc/st/a.key"},
    {"RemoteAsksVerifyFull", "host=db.example.net dbname=locks", "verify-full", "/etc/st/a.crt",
     "/etc/st/a.key", nullptr, "/etc/st/a.crt", "/etc/st/a.key"},
    {"RequireRefused", "host=db.example.net dbname=locks", "require", "/etc/st/a.crt",
     "/etc/st/a.key", "[History] SslMode", nullptr, nullptr},
    {"PreferOnLoopbackRefused", "host=127.0.0.1", "prefer", "/etc/st/a.crt", "/etc/st/a.key",
     "[History] SslMode", nullptr, nullptr},
    {"VerifyCaInStringRefused", "host=127.0.0.1 sslmode=verify-ca", "", "/etc/st/a.crt",
     "/etc/st/a.key", "[History] SslMode", nullptr, nullptr},
    // The string's own pair is the settings' when they give none, and the settings' wins.
    {"StringsPair", "host=127.0.0.1 sslcert=/srv/a.crt sslkey='/srv/my key.pem'", "", "", "",
     nullptr, "/srv/a.crt", "/srv/my key.pem"},
    {"StringsPairRequireRefused", "host=127.0.0.1 sslcert=/srv/a.crt sslkey=/srv/a.key", "require",
     "", "", "[History] SslMode", nullptr, nullptr},
    {"SettingsWin", "host=127.0.0.1 sslcert=/srv/a.crt sslkey=/srv/a.key", "", "/etc/st/a.crt",
     "/etc/st/a.key", nullptr, "/etc/st/a.crt", "/etc/st/a.key"},
    {"StringsCertificateWithoutKey", "host=127.0.0.1 sslcert=/srv/a.crt", "", "", "",
     "[History] SslCert", nullptr, nullptr},
    {"SemicolonInKey", "host=127.0.0.1", "", "/etc/st/a.crt", "/etc/st/a;b.key", "[History] SslKey",
     nullptr, nullptr},
};

class CentralCertificateTest : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(CentralCertificateTest, HandedToLibpqWithVerifyFullOrRefused) {
    const CertificateCase& c = GetParam();
    THistoryCentral central;
    central.Database = QString::fromUtf8(c.Database);
    central.SslMode = QString::fromUtf8(c.SslMode);
    central.SslCert = QString::fromUtf8(c.SslCert);
    central.SslKey = QString::fromUtf8(c.SslKey);
    TCentralTarget target;
    QString problem;
    const bool read = ReadCentralTarget(central, target, problem);
    ASSERT_EQ(read, c.Refusal == nullptr) << problem.toStdString();
    if (!read) {
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.Refusal))) << problem.toStdString();
        return;
    }
    EXPECT_EQ(target.SslMode, QStringLiteral("verify-full"));
    const QString cert = QStringLiteral("sslcert='%1'").arg(QString::fromUtf8(c.Cert));
    const QString key = QStringLiteral("sslkey='%1'").arg(QString::fromUtf8(c.Key));
    EXPECT_TRUE(target.Options.contains(QStringLiteral("sslmode='verify-full'")))
        << target.Options.join(u' ').toStdString();
    // Each once: the string's own is not handed on beside the settings'.
    EXPECT_EQ(target.Options.filter(QStringLiteral("sslcert=")), QStringList{cert});
    EXPECT_EQ(target.Options.filter(QStringLiteral("sslkey=")), QStringList{key});
}

INSTANTIATE_TEST_SUITE_P(Certificates, CentralCertificateTest,
                         ::testing::ValuesIn(CertificateCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// A TCP port on 127.0.0.1 that tells whether anything connected to it: the kernel completes a
// connection's handshake whether or not it is taken.
class TConnectionWitness {
public:
    TConnectionWitness() {
        Fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(Fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(Fd_, 8), 0);
        EXPECT_EQ(::getsockname(Fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        Port = ntohs(address.sin_port);
    }
    ~TConnectionWitness() { ::close(Fd_); }
    TConnectionWitness(const TConnectionWitness&) = delete;
    TConnectionWitness& operator=(const TConnectionWitness&) = delete;

    // Whether a connection came.
    bool Connected() const {
        const int client = ::accept4(Fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            ::close(client);
        }
        return client >= 0;
    }
    int Port = 0;

private:
    int Fd_ = -1;
};

// What no message may show: the key file's bytes.
const QByteArray KeyBytes = "-----BEGIN PRIVATE KEY-----\nNOT-SHOWN-k3y-bytes\n";

// The station's certificate and key on disk, for the settings to name.
class CertificateFilesTest : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        Cert = Dir.filePath(QStringLiteral("station_a.crt"));
        Key = Dir.filePath(QStringLiteral("station_a.key"));
        testsupport::WriteFile(Cert.toStdString(), "-----BEGIN CERTIFICATE-----\n");
        testsupport::WriteFile(Key.toStdString(), KeyBytes.toStdString());
        ASSERT_EQ(::chmod(QFile::encodeName(Key).constData(), 0600), 0);
        History.Database =
            QStringLiteral("host=127.0.0.1 port=%1 dbname=locks user=station_a").arg(Witness.Port);
        History.SslCert = Cert;
        History.SslKey = Key;
        History.ConnectTimeout = 1;
    }

    TConnectionWitness Witness;
    QString Cert;
    QString Key;
};

struct FileCase {
    const char* Name;
    void (*Spoil)(const QString& cert, const QString& key); // null: the files as made
    bool Certificate;      // the certificate is named, else the key
    const char* Says;      // what the problem says of it
    bool RootOnly = false; // only root can spoil it so
};

void Mode(const QString& file, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
}

const FileCase FileCases[] = {
    {"KeyReadableByOthers", [](const QString&, const QString& key) { Mode(key, 0644); }, false,
     "0644"},
    {"KeyReadableByItsGroup", [](const QString&, const QString& key) { Mode(key, 0640); }, false,
     "0640"},
    {"KeyWritableByItsGroup", [](const QString&, const QString& key) { Mode(key, 0620); }, false,
     "0620"},
    {"KeyMissing", [](const QString&, const QString& key) { QFile::remove(key); }, false,
     "无法读取"},
    {"KeyIsAFolder",
     [](const QString&, const QString& key) {
         QFile::remove(key);
         QDir().mkdir(key);
     },
     false, "不是普通文件"},
    {"KeyOfAnotherUser",
     [](const QString&, const QString& key) {
         ASSERT_EQ(::chown(QFile::encodeName(key).constData(), 65534, 65534), 0);
     },
     false, "不属于", true},
    {"CertificateMissing", [](const QString& cert, const QString&) { QFile::remove(cert); }, true,
     "无法读取"},
};

class CertificateFileCaseTest : public CertificateFilesTest,
                                public ::testing::WithParamInterface<FileCase> {};

// Checked before anything goes out: refused naming the file and why, never with its bytes, and
// no connection made.
TEST_P(CertificateFileCaseTest, RefusedBeforeAnyConnection) {
    const FileCase& c = GetParam();
    if (c.RootOnly && ::geteuid() != 0) {
        GTEST_SKIP() << "only root can give the key to another user";
    }
    {
        TCentralHistory central(HistoryCentral(History));
        ASSERT_TRUE(central.TargetProblem().isEmpty()) << central.TargetProblem().toStdString();
    }
    c.Spoil(Cert, Key);
    TCentralHistory central(HistoryCentral(History));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(central.Open());
    EXPECT_LT(clock.elapsed(), 500);
    const QString problem = central.Problem();
    EXPECT_EQ(central.TargetProblem(), problem);
    EXPECT_TRUE(problem.contains(c.Certificate ? Cert : Key)) << problem.toStdString();
    EXPECT_TRUE(
        problem.contains(QLatin1String(c.Certificate ? "[History] SslCert" : "[History] SslKey")))
        << problem.toStdString();
    EXPECT_TRUE(problem.contains(QString::fromUtf8(c.Says))) << problem.toStdString();
    EXPECT_FALSE(problem.contains(QStringLiteral("k3y"))) << problem.toStdString();
    EXPECT_FALSE(Witness.Connected());
}

INSTANTIATE_TEST_SUITE_P(Files, CertificateFileCaseTest, ::testing::ValuesIn(FileCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// A key others can read, from the settings: the press runs and is recorded here, the operator
// is told after it, once a run, and a send names the key and sends nothing.
TEST_F(CertificateFilesTest, AKeyOthersCanReadIsToldAndNothingIsSent) {
    Mode(Key, 0644);
    const auto recorder =
        std::make_unique<THistoryRecorder>(History, Version, [this](const QString& file, QString&) {
            return std::make_unique<TStationHistory>(file, HistoryCentral(History));
        });
    Prepare(LockKind::Completed);
    TRecordingSink sink;
    Press(recorder.get(), sink, true);
    const QString message = recorder->TakeMessage();
    EXPECT_TRUE(message.contains(Key) && message.contains(QStringLiteral("0644")))
        << message.toStdString();
    Press(recorder.get(), sink, true);
    EXPECT_FALSE(recorder->TakeMessage().contains(Key));
    const THistorySync sync = recorder->Sync();
    EXPECT_EQ(sync.Sent, 0);
    EXPECT_EQ(sync.Unsent, 2);
    EXPECT_TRUE(sync.Problem.contains(Key)) << sync.Problem.toStdString();
    EXPECT_FALSE((message + sync.Problem).contains(QStringLiteral("k3y")));
    EXPECT_EQ(Records(History.Path).size(), 2u);
    EXPECT_FALSE(Witness.Connected());
}

// Records left on the station for longer than UnsentDays: the operator hears it once a run,
// with how many and since when, the server named; the records stay, and a send says why they
// could not go, within the connect timeout.
TEST_F(HistoryFixture, RecordsLeftUnsentAreToldOnceARun) {
    const QString socket = Dir.filePath(QStringLiteral("no-server"));
    History.Database = QStringLiteral("host=%1 dbname=locks").arg(socket);
    History.UnsentDays = 7;
    {
        TSqliteHistory store(History.Path);
        THistoryRecord old = Ended(QDateTime::currentDateTimeUtc().addDays(-10));
        ASSERT_TRUE(store.Add(old)) << store.Problem().toStdString();
    }
    const auto recorder =
        std::make_unique<THistoryRecorder>(History, Version, [this](const QString& file, QString&) {
            return std::make_unique<TStationHistory>(file, HistoryCentral(History));
        });
    ASSERT_TRUE(recorder->Central());
    Prepare(LockKind::Completed);
    TRecordingSink sink;
    Press(recorder.get(), sink, true);
    const QString message = recorder->TakeMessage();
    EXPECT_TRUE(message.contains(
        QStringLiteral("有 2 条历史记录只记在本机，已有 10 天未能送到历史数据库（%1/locks）")
            .arg(socket)))
        << message.toStdString();
    Press(recorder.get(), sink, true);
    EXPECT_FALSE(recorder->TakeMessage().contains(QStringLiteral("未能送到")));

    QElapsedTimer clock;
    clock.start();
    const THistorySync sync = recorder->Sync();
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(sync.Sent, 0);
    EXPECT_EQ(sync.Unsent, 3);
    EXPECT_TRUE(sync.Problem.contains(socket)) << sync.Problem.toStdString();
    EXPECT_EQ(recorder->UnsentCount(), 3);
    EXPECT_EQ(Records(History.Path).size(), 3u);

    // Records younger than UnsentDays are no news.
    History.UnsentDays = 30;
    const auto patient =
        std::make_unique<THistoryRecorder>(History, Version, [this](const QString& file, QString&) {
            return std::make_unique<TStationHistory>(file, HistoryCentral(History));
        });
    Press(patient.get(), sink, true);
    EXPECT_FALSE(patient->TakeMessage().contains(QStringLiteral("未能送到")));
}

// Only what still waits is news: a record sent, however old, is not; one waiting for longer than
// UnsentDays is, whatever was sent before it; the count is of every record waiting.
TEST_F(HistoryFixture, TheUnsentNoticeWeighsOnlyTheRecordsWaiting) {
    struct TCase {
        int SentDaysAgo;    // a record sent, then
        int WaitingDaysAgo; // one recorded after it and never sent (0: none)
        bool Told;
    };
    const QString socket = Dir.filePath(QStringLiteral("no-server"));
    History.Database = QStringLiteral("host=%1 dbname=locks").arg(socket);
    History.UnsentDays = 7;
    Prepare(LockKind::Completed);
    int n = 0;
    for (const TCase& c :
         {TCase{20, 10, true}, TCase{20, 3, false}, TCase{10, 0, false}, TCase{30, 8, true}}) {
        SCOPED_TRACE(testing::Message() << c.SentDaysAgo << " / " << c.WaitingDaysAgo);
        History.Path = Dir.filePath(QStringLiteral("case-%1/history.sqlite").arg(++n));
        {
            TSqliteHistory store(History.Path);
            THistoryRecord sent = Ended(QDateTime::currentDateTimeUtc().addDays(-c.SentDaysAgo));
            ASSERT_TRUE(store.Add(sent)) << store.Problem().toStdString();
            ASSERT_TRUE(store.MarkSent({sent}));
            if (c.WaitingDaysAgo > 0) {
                THistoryRecord waiting =
                    Ended(QDateTime::currentDateTimeUtc().addDays(-c.WaitingDaysAgo));
                ASSERT_TRUE(store.Add(waiting)) << store.Problem().toStdString();
            }
        }
        const auto recorder = std::make_unique<THistoryRecorder>(
            History, Version, [this](const QString& file, QString&) {
                return std::make_unique<TStationHistory>(file, HistoryCentral(History));
            });
        TRecordingSink sink;
        Press(recorder.get(), sink, true);
        const QString message = recorder->TakeMessage();
        EXPECT_EQ(message.contains(QStringLiteral("有 2 条历史记录只记在本机，已有 %1 天未能送到")
                                       .arg(c.WaitingDaysAgo)),
                  c.Told)
            << message.toStdString();
        EXPECT_EQ(message.contains(QStringLiteral("未能送到")), c.Told) << message.toStdString();
    }
}

// Settings that can never reach the database are told after the first press, once a run, and
// the press is recorded here as always.
TEST_F(HistoryFixture, UnusableCentralSettingsAreToldOnceARun) {
    History.Database = QStringLiteral("host=db.example.net password=s3cr3t-value");
    const auto recorder =
        std::make_unique<THistoryRecorder>(History, Version, [this](const QString& file, QString&) {
            return std::make_unique<TStationHistory>(file, HistoryCentral(History));
        });
    Prepare(LockKind::Completed);
    TRecordingSink sink;
    Press(recorder.get(), sink, true);
    const QString message = recorder->TakeMessage();
    EXPECT_TRUE(message.contains(QStringLiteral("[History] Database"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("s3cr3t"))) << message.toStdString();
    Press(recorder.get(), sink, true);
    EXPECT_FALSE(recorder->TakeMessage().contains(QStringLiteral("[History] Database")));
    EXPECT_EQ(Records(History.Path).size(), 2u);
}

// Without a reader's login in the settings there are no central entries to read, and no
// server is tried: a station's own login (Database alone) only sends.
TEST_F(HistoryFixture, CentralEntriesWithoutACentralDatabaseAreRefused) {
    THistoryCentral stationOnly;
    stationOnly.Database = QStringLiteral("host=/nonexistent dbname=history user=station");
    for (const THistoryCentral& central : {THistoryCentral(), stationOnly}) {
        TStationHistory history(History.Path, central);
        std::vector<THistoryEntry> entries;
        TChainKnowledge known;
        EXPECT_FALSE(history.CentralEntries(QString(), entries, known));
        EXPECT_TRUE(history.Problem().contains(QStringLiteral("[History] ReaderDatabase")))
            << history.Problem().toStdString();
    }
}

} // namespace

// Every field of a record goes into the file and comes back as it was; the press's end
// rewrites the fields that end it and leaves the rest; and the record's columns are the press
// table's, so a column a migration adds is one every record writes.
TEST_F(HistoryFixture, EveryColumnOfTheRecordIsWrittenAndReadBack) {
    TSqliteHistory history(History.Path);
    const QDateTime start(QDate(2026, 12, 13), QTime(8, 40, 0, 123), Qt::UTC);
    THistoryRecord started;
    started.RecordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    started.Started = start;
    started.Command = QStringLiteral("upgrade");
    started.User = QStringLiteral("operator");
    started.Host = QStringLiteral("station-7");
    started.Version = Version;
    started.LockNumber = LockNumber;
    started.Order = QStringLiteral("PO-2027-0042");
    started.Customer = QStringLiteral("宁波港务集团");
    started.Outcome = HistoryOutcome::Started;
    ASSERT_TRUE(history.Add(started)) << history.Problem().toStdString();
    ASSERT_NE(started.Pid, 0);

    THistoryRecord ended = started;
    ended.Ended = start.addSecs(5);
    ended.Command = QStringLiteral("finish");
    ended.LockNumber = QStringLiteral("00C0FFEF");
    ended.Category = QStringLiteral("A1");
    ended.Code = QStringLiteral("AC,\"42\"");
    ended.Outcome = QStringLiteral("failed");
    ended.FailedStep = 3;
    ended.DriverOperation = 5;
    ended.DriverResult = 7;
    ended.Lines = {QStringLiteral("第一行"), QStringLiteral("two\nlines")};
    // What the end does not rewrite: the start, who pressed where and for which order, the
    // process.
    THistoryRecord rewritten = ended;
    rewritten.Started = start.addDays(1);
    rewritten.User = rewritten.Host = rewritten.Version = QStringLiteral("other");
    rewritten.Order = rewritten.Customer = QStringLiteral("other");
    rewritten.Pid += 1;
    rewritten.BootId = QStringLiteral("other-boot");
    rewritten.ProcessStart += 1;
    rewritten.PidNamespace += 1;
    ASSERT_TRUE(history.Update(rewritten)) << history.Problem().toStdString();

    const std::vector<THistoryRecord> rows = Records(History.Path);
    ASSERT_EQ(rows.size(), 1u);
    const THistoryRecord& read = rows[0];
    EXPECT_EQ(read.Id, started.Id);
    EXPECT_EQ(read.RecordId, ended.RecordId);
    EXPECT_EQ(read.Started, ended.Started);
    EXPECT_EQ(read.Ended, ended.Ended);
    EXPECT_EQ(read.Command, ended.Command);
    EXPECT_EQ(read.User, ended.User);
    EXPECT_EQ(read.Host, ended.Host);
    EXPECT_EQ(read.Version, ended.Version);
    EXPECT_EQ(read.LockNumber, ended.LockNumber);
    EXPECT_EQ(read.Category, ended.Category);
    EXPECT_EQ(read.Code, ended.Code);
    EXPECT_EQ(read.Order, ended.Order);
    EXPECT_EQ(read.Customer, ended.Customer);
    EXPECT_EQ(read.Outcome, ended.Outcome);
    EXPECT_EQ(read.FailedStep, ended.FailedStep);
    EXPECT_EQ(read.DriverOperation, ended.DriverOperation);
    EXPECT_EQ(read.DriverResult, ended.DriverResult);
    EXPECT_EQ(read.Lines, ended.Lines);
    EXPECT_EQ(read.Pid, ended.Pid);
    EXPECT_EQ(read.BootId, ended.BootId);
    EXPECT_EQ(read.ProcessStart, ended.ProcessStart);
    EXPECT_EQ(read.PidNamespace, ended.PidNamespace);

    std::set<QString> recordColumns;
    for (const char* own : {"id", "station", "seq", "kind", "at", "signer", "previous", "note",
                            "hash", "signature", "form"}) {
        recordColumns.insert(QString::fromLatin1(own));
    }
    for (const THistoryColumn& column : HistoryColumns()) {
        recordColumns.insert(QString::fromLatin1(column.Name).remove(u'"'));
    }
    std::set<QString> tableColumns;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cols"));
    db.setDatabaseName(History.Path);
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT name FROM pragma_table_info('entry')")));
        while (q.next()) {
            tableColumns.insert(q.value(0).toString());
        }
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("cols"));
    EXPECT_EQ(recordColumns, tableColumns);
}
