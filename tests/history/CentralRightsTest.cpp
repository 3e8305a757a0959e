// What each login of the central database may do, on a database the administrator installed: a
// station's login only hands over its own entries (each kept once), a reader's only reads, the
// owner of the tables is bound by their row security, a station speaks to no schema but its own
// version, and the administrator's commands keep their word (init run again, a station removed,
// names and roles refused, a key registered for a station).
#include "CentralAdmin.h"
#include "CentralHistory.h"
#include "CentralSchema.h"
#include "CentralSetup.h"
#include "ChainFindings.h"
#include "EntryTable.h"
#include "HistoryFixture.h"
#include "StationHistory.h"
#include "StationKey.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <ostream>

using namespace historytest;
using testsupport::TCentralLogin;
using testsupport::TCentralSetup;
using testsupport::TPostgresServer;

namespace {

TPostgresServer& Server() {
    return testsupport::SharedPostgres();
}

// A login and what the administrator gave it.
struct TLogin {
    QString Name;
    TCentralLogin Given;
};

// The test's own connections wait for the server no longer than the product's would.
const QString Bounded = QStringLiteral("connect_timeout=10 options='-c statement_timeout=10000'");

THistoryRecord Shown() {
    THistoryRecord r;
    r.Started = r.Ended = QDateTime::currentDateTimeUtc();
    r.Command = QStringLiteral("view");
    r.Outcome = QStringLiteral("shown");
    return r;
}

class CentralRightsTest : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        ASSERT_TRUE(Server().Ok()) << Server().Problem().toStdString();
        History.ConnectTimeout = 1;
        Database = Server().NewDatabase();
        Central = std::make_unique<TCentralSetup>(Server(), Database);
        ASSERT_TRUE(Central->Ok());
        A = NewStation("rights_a");
        B = NewStation("rights_b");
        Reader.Name = testsupport::UniqueLoginName("rights_reader");
        Reader.Given = Central->AddReader(Reader.Name);
    }

    // A station's login of its own, its key registered from keyFile when one is given.
    TLogin NewStation(const char* prefix, const QString& keyFile = {}) const {
        TLogin login;
        login.Name = testsupport::UniqueLoginName(prefix);
        login.Given = Central->AddStation(login.Name, keyFile);
        return login;
    }

    // The central settings of station, listing as the reader.
    THistoryCentral CentralOf(const TLogin& station) const {
        THistorySettings settings = History;
        TCentralSetup::Use(settings, station.Given, Reader.Given);
        return HistoryCentral(settings);
    }
    // The history file of the station named folder.
    QString FileOf(const QString& folder) const {
        return Dir.filePath(folder + QStringLiteral("/history.sqlite"));
    }

    // One record more on station's file (folder), then a send as the station does it.
    THistorySync PressAndSend(const TLogin& station, const QString& folder) {
        TStationHistory history(FileOf(folder), CentralOf(station));
        THistoryRecord r = Shown();
        EXPECT_TRUE(history.Add(r)) << history.Problem().toStdString();
        return TCentralSender(FileOf(folder), CentralOf(station)).Send();
    }

    // The entries of the station's file (folder).
    std::vector<THistoryEntry> EntriesOf(const QString& folder) const {
        TSqliteHistory history(FileOf(folder));
        std::vector<THistoryEntry> entries;
        TChainKnowledge known;
        EXPECT_TRUE(history.Entries(entries, known)) << history.Problem().toStdString();
        return entries;
    }
    // The key of the station's file (folder), made when it has none.
    TStationKey KeyOf(const QString& folder) const {
        const QString path = QFileInfo(FileOf(folder)).absolutePath();
        EXPECT_TRUE(QDir().mkpath(path));
        TStationKeyResult key = OpenStationKey(path);
        EXPECT_TRUE(key.Key.has_value()) << key.Problem.toStdString();
        return std::move(key.Key).value();
    }

    // Runs sql (its ? bound to binds) as user with password, on a connection of its own: the
    // SQLSTATE the server refused it with, empty when it ran; "connect: why" when the login
    // could not connect.
    QString Refusal(const QString& user, const QString& password, const QString& sql,
                    const QStringList& binds = {}) const {
        static int serial = 0;
        const QString name = QStringLiteral("rights-%1").arg(++serial);
        QString answer;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(QString::fromStdString(Server().Dir()));
            db.setPort(TPostgresServer::Port);
            db.setDatabaseName(Database);
            db.setUserName(user);
            db.setPassword(password);
            db.setConnectOptions(Bounded);
            if (!db.open()) {
                answer = QStringLiteral("connect: ") + db.lastError().text();
            } else {
                QSqlQuery q(db);
                bool done = false;
                if (binds.isEmpty()) {
                    done = q.exec(sql);
                } else {
                    done = q.prepare(sql);
                    for (const QString& value : binds) {
                        q.addBindValue(value);
                    }
                    done = done && q.exec();
                }
                if (!done) {
                    answer = q.lastError().nativeErrorCode();
                    if (answer.isEmpty()) {
                        answer = q.lastError().text();
                    }
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return answer;
    }
    QString Refusal(const TLogin& login, const QString& sql, const QStringList& binds = {}) const {
        return Refusal(login.Name, login.Given.Password, sql, binds);
    }

    // Runs statements in turn as the superuser on one connection: the first column of the last
    // one's first row.
    QVariant AsSuperuser(const QStringList& statements) const {
        const QString name = QStringLiteral("rights-superuser");
        QVariant last;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(QString::fromStdString(Server().Dir()));
            db.setPort(TPostgresServer::Port);
            db.setDatabaseName(Database);
            db.setUserName(QLatin1String(TPostgresServer::User));
            db.setConnectOptions(Bounded);
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
            QSqlQuery q(db);
            for (const QString& sql : statements) {
                EXPECT_TRUE(q.exec(sql))
                    << sql.toStdString() << ": " << q.lastError().text().toStdString();
                last = q.next() ? q.value(0) : QVariant();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return last;
    }

    // One text of what the central tables hold, the superuser's view: every entry, tip, key and
    // station row, and the version.
    QString Holdings() const {
        const std::vector<QVariant> rows = Server().Query(
            QStringLiteral(
                "SELECT coalesce((SELECT string_agg(station || ':' || seq || ':' || hash || ':' ||"
                " note || ':' || coalesce(login, '-'), ' ' ORDER BY id) FROM upsoftdog.entry), '')"
                " || ' | ' || coalesce((SELECT string_agg(station || ':' || seq, ' ' ORDER BY"
                " station) FROM upsoftdog.entry_tip), '') || ' | ' || coalesce((SELECT"
                " string_agg(fingerprint, ' ' ORDER BY fingerprint) FROM upsoftdog.station_key),"
                " '') || ' | ' || coalesce((SELECT string_agg(login || ':' || coalesce(station,"
                " '-') || ':' || enabled, ' ' ORDER BY login) FROM upsoftdog.station), '') ||"
                " ' | ' || (SELECT string_agg(version::text, ' ') FROM upsoftdog.schema_version)"
                " || ' | ' || (SELECT count(*) FROM upsoftdog.entry_seq)"),
            Database);
        return rows.empty() ? QString() : rows[0].toString();
    }
    // How many entries of station the central database holds.
    int CentralCount(const QString& station) const {
        const std::vector<QVariant> rows =
            Server().Query(QStringLiteral("SELECT count(*) FROM upsoftdog.entry WHERE station = "
                                          "'%1'")
                               .arg(station),
                           Database);
        return rows.empty() ? -1 : rows[0].toInt();
    }

    QString Database;
    std::unique_ptr<TCentralSetup> Central;
    TLogin A;
    TLogin B;
    TLogin Reader;
};

// The station sends through the product and each entry is kept once, however often it comes;
// the database names the login that handed each over, and the reader lists and checks them.
TEST_F(CentralRightsTest, AStationsOwnEntriesGoInOnceEach) {
    THistorySync sync = PressAndSend(A, QStringLiteral("a"));
    EXPECT_EQ(sync.Problem, QString());
    EXPECT_EQ(sync.Sent, 1);
    const TStationKey key = KeyOf(QStringLiteral("a"));
    const std::vector<THistoryEntry> entries = EntriesOf(QStringLiteral("a"));
    ASSERT_EQ(Kinds(entries), (QStringList{"key", "end"}));
    EXPECT_EQ(CentralCount(key.StationId), 2);

    // The same entries again, as a station stopped before it marked them sent hands them over.
    TCentralHistory again(CentralOf(A));
    ASSERT_TRUE(again.Send(entries, key)) << again.Problem().toStdString();
    ASSERT_TRUE(again.Send({entries.back()}, key)) << again.Problem().toStdString();
    EXPECT_EQ(CentralCount(key.StationId), 2);
    EXPECT_EQ(Server().Query(QStringLiteral("SELECT string_agg(DISTINCT login, ' ') FROM"
                                            " upsoftdog.entry"),
                             Database),
              std::vector<QVariant>{QVariant(A.Name)});

    TStationHistory reader(FileOf(QStringLiteral("a")), CentralOf(A));
    std::vector<THistoryRecord> records;
    ASSERT_TRUE(reader.ListCentral({}, records)) << reader.Problem().toStdString();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Station, key.StationId);
    std::vector<THistoryEntry> stored;
    TChainKnowledge known;
    ASSERT_TRUE(reader.CentralEntries({}, stored, known)) << reader.Problem().toStdString();
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(ChainsHold(stored, known));
}

// Everything but its own hand-over, tried by a station's login, and every write by a reader's:
// each refused by the server for want of the right, and nothing they hold changed. The station's
// entries go on through the hand-over after.
TEST_F(CentralRightsTest, EachLoginIsRefusedWhatItHasNoRightTo) {
    ASSERT_EQ(PressAndSend(A, QStringLiteral("a")).Problem, QString());
    ASSERT_EQ(PressAndSend(B, QStringLiteral("b")).Problem, QString());
    // A's next record, waiting, and a batch that hands it over with one of B's entries.
    {
        TStationHistory history(FileOf(QStringLiteral("a")), CentralOf(A));
        THistoryRecord r = Shown();
        ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
    }
    const TStationKey keyA = KeyOf(QStringLiteral("a"));
    std::vector<THistoryEntry> mixed = {EntriesOf(QStringLiteral("a")).back()};
    mixed.push_back(EntriesOf(QStringLiteral("b")).back());
    const QString batch = QString::fromUtf8(EntriesJson(mixed));
    const QString onlyB = QString::fromUtf8(EntriesJson({mixed.back()}));
    const QString before = Holdings();
    ASSERT_FALSE(before.isEmpty());

    const QString insert = QStringLiteral("INSERT INTO upsoftdog.entry (station, seq, kind, at, "
                                          "signer, previous, hash, signature)"
                                          " VALUES ('%1', 99, 'end', 'now', 'x', 'x', 'x', 'x')")
                               .arg(keyA.StationId);
    const QString handOver =
        QStringLiteral("SELECT upsoftdog.hand_over(CAST(? AS jsonb), CAST('{}' AS jsonb))");
    struct Case {
        Case(const TLogin* who, QString sql, QStringList binds = {})
            : Who(who), Sql(std::move(sql)), Binds(std::move(binds)) {}
        const TLogin* Who;
        QString Sql;
        QStringList Binds;
    };
    const Case cases[] = {
        {&A, QStringLiteral("UPDATE upsoftdog.entry SET note = 'changed'")},
        {&A, QStringLiteral("DELETE FROM upsoftdog.entry")},
        {&A, QStringLiteral("TRUNCATE upsoftdog.entry")},
        {&A, QStringLiteral("TRUNCATE upsoftdog.entry_default")},
        {&A, insert},
        {&A, QStringLiteral("UPDATE upsoftdog.entry_tip SET seq = 1")},
        {&A, QStringLiteral("DELETE FROM upsoftdog.station_key")},
        {&A, QStringLiteral("UPDATE upsoftdog.station SET station = NULL")},
        {&A, QStringLiteral("INSERT INTO upsoftdog.entry_seq VALUES ('x', 1)")},
        {&A, QStringLiteral("TRUNCATE upsoftdog.press")},
        {&A, QStringLiteral("UPDATE upsoftdog.schema_version SET version = 0")},
        {&A, QStringLiteral("CREATE TABLE upsoftdog.mine (x integer)")},
        {&A, QStringLiteral("CREATE FUNCTION upsoftdog.mine() RETURNS integer LANGUAGE sql"
                            " AS 'SELECT 1'")},
        {&A, QStringLiteral("SELECT count(*) FROM upsoftdog.entry")},
        {&A, QStringLiteral("SELECT count(*) FROM upsoftdog.entry WHERE station = '%1'")
                 .arg(keyA.StationId)},
        {&A, QStringLiteral("SELECT count(*) FROM upsoftdog.entry_default")},
        {&A, QStringLiteral("SELECT count(*) FROM upsoftdog.entry_tip")},
        {&A, QStringLiteral("SELECT count(*) FROM upsoftdog.station_key")},
        {&A, QStringLiteral("SELECT count(*) FROM upsoftdog.station")},
        {&A, QStringLiteral("SELECT count(*) FROM upsoftdog.press")},
        {&A, QStringLiteral("SELECT upsoftdog.login_station()")},
        {&A, QStringLiteral("SET ROLE upsoftdog_owner")},
        {&A, handOver, {batch}},
        {&A, handOver, {onlyB}},
        {&Reader, insert},
        {&Reader, QStringLiteral("UPDATE upsoftdog.entry SET note = 'changed'")},
        {&Reader, QStringLiteral("DELETE FROM upsoftdog.entry")},
        {&Reader, QStringLiteral("TRUNCATE upsoftdog.entry")},
        {&Reader, QStringLiteral("UPDATE upsoftdog.entry_tip SET seq = 1")},
        {&Reader, QStringLiteral("DELETE FROM upsoftdog.station_key")},
        {&Reader, QStringLiteral("UPDATE upsoftdog.station SET enabled = false")},
        {&Reader, QStringLiteral("TRUNCATE upsoftdog.press")},
        {&Reader, QStringLiteral("CREATE TABLE upsoftdog.mine (x integer)")},
        {&Reader, QStringLiteral("SET ROLE upsoftdog_owner")},
        {&Reader, handOver, {onlyB}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.Who == &Reader ? "reader: " : "station: ") + c.Sql.toStdString());
        EXPECT_EQ(Refusal(*c.Who, c.Sql, c.Binds), QStringLiteral("42501"));
    }
    EXPECT_EQ(Holdings(), before);
    // What it may do: read the version, and hand over its own entries.
    EXPECT_EQ(Refusal(A, QStringLiteral("SELECT max(version) FROM upsoftdog.schema_version")),
              QString());
    EXPECT_EQ(Refusal(Reader, QStringLiteral("SELECT count(*) FROM upsoftdog.entry")), QString());
    const THistorySync sync = TCentralSender(FileOf(QStringLiteral("a")), CentralOf(A)).Send();
    EXPECT_EQ(sync.Problem, QString());
    EXPECT_EQ(sync.Sent, 1);
    EXPECT_EQ(CentralCount(keyA.StationId), 3);
}

// Row security is on and forced on every table but the version's, the month partitions too:
// the owner the hand-over runs as sees and removes no station's rows of its own accord.
TEST_F(CentralRightsTest, TheTablesOwnerIsBoundByRowSecurityToo) {
    ASSERT_EQ(PressAndSend(A, QStringLiteral("a")).Problem, QString());
    const std::vector<QVariant> unbound = Server().Query(
        QStringLiteral("SELECT coalesce(string_agg(c.relname, ' ' ORDER BY c.relname), '') || ' / '"
                       " || count(*) FROM pg_class AS c JOIN pg_namespace AS n ON n.oid ="
                       " c.relnamespace WHERE n.nspname = 'upsoftdog' AND c.relkind IN ('r', 'p')"
                       " AND NOT (c.relrowsecurity AND c.relforcerowsecurity)"),
        Database);
    EXPECT_EQ(unbound, std::vector<QVariant>{QVariant(QStringLiteral("schema_version / 1"))});
    const std::vector<QVariant> partitions = Server().Query(
        QStringLiteral("SELECT count(*) FROM pg_inherits WHERE inhparent = 'upsoftdog.entry'"
                       "::regclass"),
        Database);
    ASSERT_EQ(partitions.size(), 1u);
    EXPECT_EQ(partitions[0].toInt(), 1 + 1 + CentralMonthsAhead) << "default, this month, ahead";

    // As the owner: nothing seen, nothing removed.
    for (const char* table : {"entry", "entry_tip", "station_key", "entry_seq", "station"}) {
        SCOPED_TRACE(table);
        const QString name = QLatin1String(table);
        EXPECT_EQ(AsSuperuser({QStringLiteral("SET ROLE upsoftdog_owner"),
                               QStringLiteral("DELETE FROM upsoftdog.%1").arg(name),
                               QStringLiteral("SELECT count(*) FROM upsoftdog.%1").arg(name),
                               QStringLiteral("RESET ROLE")}),
                  QVariant());
        EXPECT_EQ(AsSuperuser({QStringLiteral("SET ROLE upsoftdog_owner"),
                               QStringLiteral("SELECT count(*) FROM upsoftdog.%1").arg(name)})
                      .toInt(),
                  0);
        EXPECT_GT(
            AsSuperuser({QStringLiteral("SELECT count(*) FROM upsoftdog.%1").arg(name)}).toInt(),
            0);
    }
}

// A station whose central database keeps no schema of this program's version (one behind, one
// ahead, none installed) sends nothing there, keeps its records to send later, and says why:
// each send's problem, and the operator once a run.
TEST_F(CentralRightsTest, AStationSendsToNoSchemaButItsOwnVersion) {
    const struct {
        const char* Name;
        int Version; // the schema's version set; -1: no central init on the database
        const char* Said;
    } cases[] = {
        {"behind", CentralSchemaVersion - 1, "比本程序的 2 旧"},
        {"ahead", CentralSchemaVersion + 1, "比本程序的 2 新"},
        {"not installed", -1, "没有管理员安装的中央历史记录结构"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = QString::fromLatin1(c.Name).replace(u' ', u'-');
        TLogin station = NewStation("rights_version");
        QString database = Database;
        if (c.Version >= 0) {
            Server().Query(
                QStringLiteral("UPDATE upsoftdog.schema_version SET version = %1").arg(c.Version),
                Database);
        } else {
            database = Server().NewDatabase();
            station.Given.Database.replace(QStringLiteral("dbname='%1'").arg(Database),
                                           QStringLiteral("dbname='%1'").arg(database));
        }
        THistorySettings settings = History;
        settings.Path = FileOf(folder);
        TCentralSetup::Use(settings, station.Given, Reader.Given);
        THistoryRecorder recorder(settings, Version, [&settings](const QString& file, QString&) {
            return std::make_unique<TStationHistory>(file, HistoryCentral(settings));
        });
        QStringList told;
        for (int press = 0; press < 3; ++press) {
            Prepare(LockKind::Completed);
            TRecordingSink sink;
            Press(&recorder, sink, true);
            EXPECT_TRUE(recorder.WaitForSending(10000));
            told << recorder.TakeMessage();
        }
        EXPECT_EQ(told.filter(QString::fromUtf8(c.Said)).size(), 1)
            << told.join(u'\n').toStdString();
        const THistorySync sync = recorder.Sync();
        EXPECT_TRUE(sync.Problem.contains(QString::fromUtf8(c.Said))) << sync.Problem.toStdString();
        EXPECT_TRUE(sync.Problem.contains(database)) << sync.Problem.toStdString();
        EXPECT_EQ(sync.Sent, 0);
        EXPECT_EQ(sync.Unsent, 3);
        if (c.Version >= 0) {
            EXPECT_EQ(CentralCount(KeyOf(folder).StationId), 0);
            Server().Query(QStringLiteral("UPDATE upsoftdog.schema_version SET version = %1")
                               .arg(CentralSchemaVersion),
                           Database);
        } else {
            EXPECT_EQ(Server().Query(QStringLiteral("SELECT to_regnamespace('upsoftdog') IS NULL"),
                                     database),
                      std::vector<QVariant>{QVariant(true)});
        }
    }
}

// What `central init` and the tables hold: the namespace's relations, their rights and row
// security, the policies, every row and the version.
QString Installed(const QString& database) {
    const std::vector<QVariant> rows = Server().Query(
        QStringLiteral(
            "SELECT (SELECT string_agg(c.relname || ':' || c.relkind::text || ':' ||"
            " c.relforcerowsecurity || ':' || coalesce(c.relacl::text, '') || ':' ||"
            " pg_get_userbyid(c.relowner), ' ' ORDER BY c.relname) FROM pg_class AS c JOIN"
            " pg_namespace AS n ON n.oid = c.relnamespace WHERE n.nspname = 'upsoftdog') || ' | '"
            " || (SELECT string_agg(tablename || '.' || policyname || ':' || array_to_string(roles,"
            " ','), ' ' ORDER BY tablename, policyname) FROM pg_policies WHERE schemaname ="
            " 'upsoftdog') || ' | ' || (SELECT string_agg(p.proname || ':' ||"
            " coalesce(p.proacl::text, ''), ' ' ORDER BY p.proname) FROM pg_proc AS p JOIN"
            " pg_namespace AS n ON n.oid = p.pronamespace WHERE n.nspname = 'upsoftdog')"),
        database);
    return rows.empty() ? QString() : rows[0].toString();
}

// `central init` on a database it installed already changes nothing, and says so.
TEST_F(CentralRightsTest, InitRunAgainChangesNothing) {
    ASSERT_EQ(PressAndSend(A, QStringLiteral("a")).Problem, QString());
    const QString schema = Installed(Database);
    const QString rows = Holdings();
    ASSERT_FALSE(schema.isEmpty());
    const TCentralAdminReport again = Central->Run(TCentralVerb::Init);
    ASSERT_EQ(again.Result, TCentralAdminReport::TResult::Done) << again.Problem.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(again.Output)
            .contains(QStringLiteral("中央历史记录结构已是版本 %1。").arg(CentralSchemaVersion)))
        << again.Output.toStdString();
    EXPECT_EQ(Installed(Database), schema);
    EXPECT_EQ(Holdings(), rows);
    EXPECT_EQ(PressAndSend(A, QStringLiteral("a")).Problem, QString());
}

// A station removed keeps every row it sent; its login no longer connects, a session it had
// open is ended, and nothing more of it goes in.
TEST_F(CentralRightsTest, ARemovedStationKeepsItsRowsAndSendsNoMore) {
    ASSERT_EQ(PressAndSend(A, QStringLiteral("a")).Problem, QString());
    const QString station = KeyOf(QStringLiteral("a")).StationId;
    ASSERT_EQ(CentralCount(station), 2);
    TCentralHistory open(CentralOf(A));
    ASSERT_TRUE(open.Open()) << open.Problem().toStdString();

    const TCentralAdminReport removed = Central->Run(TCentralVerb::RemoveStation, A.Name);
    ASSERT_EQ(removed.Result, TCentralAdminReport::TResult::Done) << removed.Problem.toStdString();
    EXPECT_TRUE(QString::fromUtf8(removed.Output).contains(A.Name));
    EXPECT_EQ(CentralCount(station), 2);
    EXPECT_TRUE(Refusal(A, QStringLiteral("SELECT 1")).contains(QLatin1String("not permitted")))
        << Refusal(A, QStringLiteral("SELECT 1")).toStdString();

    {
        TStationHistory history(FileOf(QStringLiteral("a")), CentralOf(A));
        THistoryRecord r = Shown();
        ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
    }
    const std::vector<THistoryEntry> entries = EntriesOf(QStringLiteral("a"));
    EXPECT_FALSE(open.Send({entries.back()}, KeyOf(QStringLiteral("a"))));
    const THistorySync sync = TCentralSender(FileOf(QStringLiteral("a")), CentralOf(A)).Send();
    EXPECT_FALSE(sync.Problem.isEmpty());
    EXPECT_EQ(sync.Unsent, 1);
    EXPECT_EQ(CentralCount(station), 2);

    TCentralAdminRequest list;
    list.Verb = TCentralVerb::ListStations;
    list.Database = Central->Administrator();
    list.Json = true;
    const TCentralAdminReport listed = RunCentralAdmin(list);
    ASSERT_EQ(listed.Result, TCentralAdminReport::TResult::Done) << listed.Problem.toStdString();
    EXPECT_TRUE(listed.Output.contains(QStringLiteral("{\"enabled\":false,\"keys\":1,"
                                                      "\"last_entry_at\":")
                                           .toUtf8()))
        << listed.Output.toStdString();
    // Its rows are the reader's still.
    TStationHistory reader(FileOf(QStringLiteral("a")), CentralOf(A));
    std::vector<THistoryRecord> records;
    ASSERT_TRUE(reader.ListCentral({}, records)) << reader.Problem().toStdString();
    EXPECT_EQ(records.size(), 1u);
}

// add-station makes no login of a name it may not use, and leaves alone a role that is not a
// plain member of the stations' group: nothing is changed of it, and no station is added.
TEST_F(CentralRightsTest, AddStationRefusesBadNamesAndRolesThatCanDoMore) {
    for (const QString& name :
         {QStringLiteral("Station"), QStringLiteral("9lives"), QStringLiteral("a-b"),
          QStringLiteral("a b"), QStringLiteral("ä"), QString(), QString(64, u'n'),
          QStringLiteral("pg_station"), QStringLiteral("public"), QStringLiteral("none"),
          QStringLiteral("upsoftdog_owner"), QStringLiteral("upsoftdog_station"),
          QStringLiteral("upsoftdog_reader")}) {
        SCOPED_TRACE(name.toStdString());
        const TCentralAdminReport report = Central->Run(TCentralVerb::AddStation, name);
        EXPECT_EQ(report.Result, TCentralAdminReport::TResult::BadInput);
        EXPECT_TRUE(report.Output.isEmpty());
    }
    // The longest name it takes: 63 bytes.
    QString longest = testsupport::UniqueLoginName("n");
    longest += QString(63 - longest.size(), u'n');
    EXPECT_EQ(Central->Run(TCentralVerb::AddStation, longest).Result,
              TCentralAdminReport::TResult::Done);

    const QString roles = testsupport::UniqueLoginName("role");
    const struct {
        const char* Name;
        const char* Attributes;
    } cases[] = {
        {"superuser", "SUPERUSER IN ROLE upsoftdog_station"},
        {"not_a_member", ""},
        {"creates_roles", "CREATEROLE IN ROLE upsoftdog_station"},
        {"creates_databases", "CREATEDB IN ROLE upsoftdog_station"},
        {"bypasses_rls", "BYPASSRLS IN ROLE upsoftdog_station"},
        {"replication", "REPLICATION IN ROLE upsoftdog_station"},
        {"a_reader", "IN ROLE upsoftdog_reader"},
    };
    const auto role = [&](const char* name) { return roles + u'_' + QLatin1String(name); };
    const auto attributes = [&](const QString& name) {
        const std::vector<QVariant> rows = Server().Query(
            QStringLiteral("SELECT a.rolsuper || ':' || a.rolcreaterole || ':' || a.rolcreatedb ||"
                           " ':' || a.rolbypassrls || ':' || a.rolreplication || ':' ||"
                           " a.rolcanlogin || ':' || coalesce(a.rolpassword, '-') || ':' ||"
                           " (SELECT count(*) FROM pg_auth_members AS m WHERE m.member = a.oid)"
                           " FROM pg_authid AS a WHERE a.rolname = '%1'")
                .arg(name),
            Database);
        return rows.empty() ? QString() : rows[0].toString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = role(c.Name);
        Server().Query(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'theirs' %2")
                           .arg(name, QLatin1String(c.Attributes)),
                       Database);
        const QString before = attributes(name);
        ASSERT_FALSE(before.isEmpty());
        const TCentralAdminReport report = Central->Run(TCentralVerb::AddStation, name);
        EXPECT_EQ(report.Result, TCentralAdminReport::TResult::BadInput);
        EXPECT_TRUE(report.Problem.contains(name)) << report.Problem.toStdString();
        EXPECT_TRUE(report.Output.isEmpty());
        EXPECT_EQ(attributes(name), before);
    }
    // Stations: the three of the fixture's and the longest name's alone.
    EXPECT_EQ(Server().Query(QStringLiteral("SELECT count(*) FROM upsoftdog.station"), Database),
              std::vector<QVariant>{QVariant(qlonglong{3})});
}

// A key the administrator registers with add-station binds the login to its station: the
// reader's check trusts it, and a station whose entries name another id is refused.
TEST_F(CentralRightsTest, AKeyRegisteredByTheAdministratorBindsItsStation) {
    const auto keyFile = [&](const QString& folder) {
        TSqliteHistory history(FileOf(folder));
        QByteArray text;
        EXPECT_TRUE(history.KeyText(text)) << history.Problem().toStdString();
        const QString file = Dir.filePath(folder + QStringLiteral(".pub"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return file;
    };
    const TLogin c = NewStation("rights_keyed", keyFile(QStringLiteral("c")));
    const TStationKey key = KeyOf(QStringLiteral("c"));
    EXPECT_EQ(Server().Query(QStringLiteral("SELECT station || ' ' || (SELECT string_agg("
                                            "fingerprint, ' ') FROM upsoftdog.station_key) FROM"
                                            " upsoftdog.station WHERE login = '%1'")
                                 .arg(c.Name),
                             Database),
              std::vector<QVariant>{QVariant(key.StationId + u' ' + key.Fingerprint)});
    const THistorySync sync = PressAndSend(c, QStringLiteral("c"));
    EXPECT_EQ(sync.Problem, QString());
    EXPECT_EQ(sync.Sent, 1);
    TStationHistory reader(FileOf(QStringLiteral("c")), CentralOf(c));
    std::vector<THistoryEntry> stored;
    TChainKnowledge known;
    ASSERT_TRUE(reader.CentralEntries({}, stored, known)) << reader.Problem().toStdString();
    ASSERT_EQ(known.Keys.size(), 1u);
    EXPECT_TRUE(known.Keys[0].contains(key.Fingerprint.toLatin1()));
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(ChainsHold(stored, known));

    // Bound to x's key, the login of a station with another id takes nothing of it.
    const TLogin d = NewStation("rights_keyed", keyFile(QStringLiteral("x")));
    const THistorySync refused = PressAndSend(d, QStringLiteral("d"));
    EXPECT_FALSE(refused.Problem.isEmpty());
    EXPECT_EQ(refused.Sent, 0);
    EXPECT_EQ(refused.Unsent, 1);
    EXPECT_EQ(CentralCount(KeyOf(QStringLiteral("d")).StationId), 0);
    EXPECT_EQ(Server().Query(QStringLiteral("SELECT station FROM upsoftdog.station WHERE login ="
                                            " '%1'")
                                 .arg(d.Name),
                             Database),
              std::vector<QVariant>{QVariant(KeyOf(QStringLiteral("x")).StationId)});
}

} // namespace

namespace {

// A value as an SQL literal: NULL, a number, or quoted text.
QString Literal(const QVariant& value) {
    if (value.isNull()) {
        return QStringLiteral("NULL");
    }
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
        return value.toString();
    }
    return u'\'' + value.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The statement that puts entry, of the first form, in the central database as the first
// version's hand-over did: its columns of that form, and its sequence number taken.
QStringList HandedOverInFirstVersion(const THistoryEntry& entry, const QString& login) {
    QStringList values = {Literal(entry.Station), Literal(entry.Seq),
                          Literal(entry.Kind),    Literal(HistoryUtc(entry.Time)),
                          Literal(entry.Signer),  Literal(entry.Previous)};
    for (const THistoryColumn& column : HistoryColumns()) {
        if (column.Form == HistoryEntryForm::First) {
            values << Literal(column.Write(entry.Record));
        }
    }
    values << Literal(NotNullText(entry.Note)) << Literal(entry.Hash) << Literal(entry.Signature)
           << Literal(login);
    return {
        QStringLiteral("INSERT INTO upsoftdog.entry (station, seq, kind, at, signer, previous,"
                       " %1, note, hash, signature, login) VALUES (%2)")
            .arg(HistoryColumnNames(HistoryEntryForm::First), values.join(QStringLiteral(", "))),
        QStringLiteral("INSERT INTO upsoftdog.entry_seq VALUES (%1, %2)")
            .arg(Literal(entry.Station))
            .arg(entry.Seq)};
}

} // namespace

// A database of the first version, holding a station's entries of the first form: central init
// brings it up to the second, those entries keep verifying as they were, and the station's next
// entry goes in through the new hand-over with its work order sealed. A batch in the first
// version's shape (no form) is refused whole.
TEST_F(CentralRightsTest, InitBringsTheFirstVersionUpAndItsEntriesKeepVerifying) {
    Database = Server().NewDatabase();
    const TCentralStep& first = CentralSteps().front();
    QStringList install = {CentralRolesStatement()};
    install << first.Before << QStringLiteral("SET ROLE upsoftdog_owner") << first.AsOwner
            << QStringLiteral("RESET ROLE") << first.After
            << QStringLiteral("UPDATE upsoftdog.schema_version SET version = 1");
    AsSuperuser(install);

    const QString folder = QStringLiteral("old");
    const TStationKey key = KeyOf(folder);
    std::vector<THistoryEntry> entries;
    QStringList handed;
    for (qint64 seq = 1; seq <= 3; ++seq) {
        THistoryEntry entry;
        entry.Form = HistoryEntryForm::First;
        entry.Station = key.StationId;
        entry.Seq = seq;
        entry.Kind = seq == 1 ? HistoryEntryKind::Key : HistoryEntryKind::End;
        entry.Time = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(seq);
        entry.Previous = entries.empty() ? FirstPrevious : entries.back().Hash;
        if (seq == 1) {
            entry.Note =
                QString::fromLatin1(KeyFileText(key.StationId, key.Fingerprint, key.PublicPem));
        } else {
            entry.Record = Shown();
            entry.Record.RecordId = QStringLiteral("first-version-%1").arg(seq);
            entry.Record.LockNumber = QStringLiteral("0000000%1").arg(seq);
        }
        ASSERT_TRUE(SealEntry(entry, key.Key, key.Fingerprint));
        handed << HandedOverInFirstVersion(entry, QStringLiteral("old_station"));
        entries.push_back(entry);
    }
    AsSuperuser(handed);

    TCentralAdminRequest init;
    init.Verb = TCentralVerb::Init;
    init.Database = Server().Connection(TPostgresServer::User, Database);
    const TCentralAdminReport upgraded = RunCentralAdmin(init);
    ASSERT_EQ(upgraded.Result, TCentralAdminReport::TResult::Done)
        << upgraded.Problem.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(upgraded.Output)
            .contains(
                QStringLiteral("中央历史记录结构已从版本 1 升级到 %1。").arg(CentralSchemaVersion)))
        << upgraded.Output.toStdString();
    EXPECT_EQ(Server().Query(QStringLiteral("SELECT string_agg(form::text, ' ' ORDER BY seq) FROM"
                                            " upsoftdog.entry"),
                             Database),
              std::vector<QVariant>{QVariant(QStringLiteral("1 1 1"))});

    // The station's login, its key registered, and a reader's, on the database brought up.
    Central = std::make_unique<TCentralSetup>(Server(), Database);
    const QString keyFile = Dir.filePath(QStringLiteral("old.pub"));
    {
        QFile out(keyFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(KeyFileText(key.StationId, key.Fingerprint, key.PublicPem));
    }
    const TLogin station = NewStation("rights_upgraded", keyFile);
    Reader.Given = Central->AddReader(testsupport::UniqueLoginName("rights_upgraded_reader"));

    THistoryEntry next;
    next.Station = key.StationId;
    next.Seq = 4;
    next.Kind = HistoryEntryKind::End;
    next.Time = QDateTime::currentDateTimeUtc();
    next.Previous = entries.back().Hash;
    next.Record = Shown();
    next.Record.RecordId = QStringLiteral("second-version-4");
    next.Record.LockNumber = QStringLiteral("00000004");
    next.Record.Order = QStringLiteral("PO-2027-0042");
    next.Record.Customer = QStringLiteral("宁波港务集团");
    ASSERT_TRUE(SealEntry(next, key.Key, key.Fingerprint));
    {
        TCentralHistory central(CentralOf(station));
        ASSERT_TRUE(central.Send({next}, key)) << central.Problem().toStdString();
    }

    TStationHistory reader(FileOf(folder), CentralOf(station));
    std::vector<THistoryEntry> stored;
    TChainKnowledge known;
    ASSERT_TRUE(reader.CentralEntries({}, stored, known)) << reader.Problem().toStdString();
    ASSERT_EQ(stored.size(), 4u);
    std::vector<int> forms;
    for (const THistoryEntry& entry : stored) {
        forms.push_back(entry.Form);
    }
    EXPECT_EQ(forms, (std::vector<int>{1, 1, 1, 2}));
    EXPECT_EQ(stored.back().Record.Order, next.Record.Order);
    EXPECT_EQ(stored.back().Record.Customer, next.Record.Customer);
    EXPECT_TRUE(ChainsHold(stored, known));
    std::vector<THistoryRecord> listed;
    ASSERT_TRUE(reader.ListCentral({}, listed)) << reader.Problem().toStdString();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed.back().Order, next.Record.Order);

    // The first version's batch: the entry without its form, which this hand-over refuses.
    THistoryEntry later = next;
    later.Seq = 5;
    later.Previous = next.Hash;
    ASSERT_TRUE(SealEntry(later, key.Key, key.Fingerprint));
    QJsonArray batch = QJsonDocument::fromJson(EntriesJson({later})).array();
    QJsonObject object = batch.at(0).toObject();
    object.remove(QStringLiteral("form"));
    object.remove(QStringLiteral("work_order"));
    object.remove(QStringLiteral("customer"));
    batch.replace(0, object);
    EXPECT_EQ(Refusal(station, QStringLiteral("SELECT upsoftdog.hand_over(CAST(? AS jsonb), '{}')"),
                      {QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact))}),
              QStringLiteral("23502"));
    EXPECT_EQ(CentralCount(key.StationId), 4);
}
