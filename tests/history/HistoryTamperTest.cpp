// The stored chains on both engines (the station's file, the central database) changed as
// someone with the file or a database login could: each change is found as its own kind, naming
// the station and the sequence number; an upgrade killed between its two entries leaves a chain
// that holds; the station's private key is in no file but its own.
#include "ChainFindings.h"
#include "ChildProcess.h"
#include "EntryTable.h"
#include "HistoryExport.h"
#include "HistoryFixture.h"
#include "KeySecrecy.h"
#include "StationHistory.h"
#include "StationKey.h"
#ifdef LOCKUTIL_POSTGRES_TESTS
#include "CentralSetup.h"
#endif

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <optional>
#include <ostream>

#include <sys/wait.h>

using namespace historytest;

namespace {

enum class Engine { Sqlite, Postgres };

void PrintTo(Engine engine, std::ostream* os) {
    *os << (engine == Engine::Sqlite ? "Sqlite" : "Postgres");
}

// A station that never had an entry here.
const QString Stranger = QStringLiteral("0b7e4f2a-91c3-4d68-a5e0-3c8f1d2b6a97");

class HistoryTamperTest : public HistoryFixture, public ::testing::WithParamInterface<Engine> {
public:
    void SetUp() override {
        HistoryFixture::SetUp();
        if (Central()) {
            History.ConnectTimeout = 1;
            NewCentral();
        }
    }

    // A central database of its own, as the administrator installs it: the station's login to
    // send and a reader's to check. The test's own changes go in as the superuser, who alone
    // may change entries there.
    void NewCentral() {
#ifdef LOCKUTIL_POSTGRES_TESTS
        auto& server = testsupport::SharedPostgres();
        ASSERT_TRUE(server.Ok()) << server.Problem().toStdString();
        Database = server.NewDatabase();
        const testsupport::TCentralSetup central(server, Database);
        ASSERT_TRUE(central.Ok());
        testsupport::TCentralSetup::Use(
            History, central.AddStation(testsupport::UniqueLoginName("tamper_station")),
            central.AddReader(testsupport::UniqueLoginName("tamper_reader")));
#endif
    }

    bool Central() const {
        return GetParam() == Engine::Postgres;
    }

    // Starts over: no history file, no key, and a central database of its own.
    void Reset() {
        ASSERT_TRUE(QDir(Dir()).removeRecursively());
        if (Central()) {
            NewCentral();
        }
    }
    QString Dir() const {
        return QFileInfo(History.Path).absolutePath();
    }

    std::unique_ptr<THistoryRecorder> StationRecorder() {
        const THistorySettings settings = History;
        return std::make_unique<THistoryRecorder>(
            settings, Version, [settings](const QString& file, QString&) {
                return std::unique_ptr<THistory>(
                    std::make_unique<TStationHistory>(file, HistoryCentral(settings)));
            });
    }

    // A view, an upgrade for a work order (its start and its end), a view and a finish that had
    // nothing to do: the key entry and seq 2 to 6; every entry sent on when there is a central
    // database.
    void PressSome() {
        const auto recorder = StationRecorder();
        for (const auto& [kind, view] : {std::pair{LockKind::Completed, true},
                                         {LockKind::Old, false},
                                         {LockKind::Completed, true},
                                         {LockKind::Completed, false}}) {
            Prepare(kind);
            TRecordingSink sink(true);
            const bool ordered = kind == LockKind::Old;
            Press(recorder.get(), sink, view, ordered ? QStringLiteral("PO-2027-0042") : QString(),
                  ordered ? QStringLiteral("宁波港务集团") : QString());
        }
        if (Central()) {
            const THistorySync sync = recorder->Sync();
            EXPECT_TRUE(sync.Problem.isEmpty()) << sync.Problem.toStdString();
        }
    }

    // Runs body on a connection of the test's own to where the checked entries are.
    void OnEntries(const std::function<void(QSqlDatabase&)>& body) {
        const QString name = QStringLiteral("tamper");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(
                Central() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
#ifdef LOCKUTIL_POSTGRES_TESTS
            if (Central()) {
                const auto& server = testsupport::SharedPostgres();
                db.setHostName(QString::fromStdString(server.Dir()));
                db.setPort(testsupport::TPostgresServer::Port);
                db.setUserName(QLatin1String(testsupport::TPostgresServer::User));
                db.setDatabaseName(Database);
            }
#endif
            if (!Central()) {
                db.setDatabaseName(History.Path);
            }
            ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            if (Central()) {
                // The entries' tables as the central database keeps them, in their namespace.
                QSqlQuery q(db);
                ASSERT_TRUE(q.exec(QStringLiteral("SET search_path = upsoftdog, public")))
                    << q.lastError().text().toStdString();
            }
            body(db);
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Runs sql where the checked entries are; changes: it must change a row.
    void Run(const QString& sql, bool changes = true) {
        OnEntries([&](QSqlDatabase& db) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql))
                << sql.toStdString() << ": " << q.lastError().text().toStdString();
            if (changes) {
                EXPECT_GT(q.numRowsAffected(), 0) << sql.toStdString();
            }
        });
    }

    // Adds entry to where the checked entries are, as a writer of the table would.
    void Insert(THistoryEntry entry) {
        OnEntries([&](QSqlDatabase& db) {
            TEntryTable table(db, Central() ? PostgresEngine : SqliteEngine);
            EXPECT_TRUE(table.Insert(entry)) << table.Problem().toStdString();
        });
    }

    TStationKey Key() const {
        TStationKeyResult key = OpenStationKey(Dir());
        EXPECT_TRUE(key.Key.has_value()) << key.Problem.toStdString();
        return std::move(key.Key).value();
    }

    // The stored entries of the engine, as the store gives them.
    std::vector<THistoryEntry> Stored(TChainKnowledge& known) {
        return Stored(known, Central());
    }
    std::vector<THistoryEntry> Stored(TChainKnowledge& known, bool central) {
        TStationHistory store(History.Path, HistoryCentral(History));
        std::vector<THistoryEntry> entries;
        const bool read =
            central ? store.CentralEntries({}, entries, known) : store.Entries(entries, known);
        EXPECT_TRUE(read) << store.Problem().toStdString();
        return entries;
    }

    // What a check finds of each station's chain (as ChainFindings says it), checked as verify
    // checks the engine: against the keys the store knows (the station's own, or those
    // registered centrally) and the station's note or the central database's last entries.
    std::map<QString, QString> Findings() {
        return Findings(Central());
    }
    std::map<QString, QString> Findings(bool central) {
        TChainKnowledge known;
        const std::vector<THistoryEntry> entries = Stored(known, central);
        return ChainFindings(entries, known);
    }

    // SQL that changes one character (or fills an empty value) of a text column, on this engine.
    QString ChangedText(const QString& column) const {
        const QString next = Central() ? QStringLiteral("chr(ascii(substr(%1, 1, 1)) + 1)")
                                       : QStringLiteral("char(unicode(substr(%1, 1, 1)) + 1)");
        return QStringLiteral("CASE WHEN %1 IS NULL OR %1 = '' THEN 'x' ELSE %2 || substr(%1, 2) "
                              "END")
            .arg(column, next.arg(column));
    }

    QString Database;
    TChainKnowledge Known;
};

// Every stored column of one entry changed in turn: the chain breaks at that entry.
TEST_P(HistoryTamperTest, OneChangedFieldOfAStoredEntryIsFoundAtItsSequence) {
    PressSome();
    EXPECT_TRUE(ChainsHold(Stored(Known), Known));
    const QStringList numbers = {QStringLiteral("seq"),
                                 QStringLiteral("failed_step"),
                                 QStringLiteral("driver_operation"),
                                 QStringLiteral("driver_result"),
                                 QStringLiteral("pid"),
                                 QStringLiteral("process_start"),
                                 QStringLiteral("pid_namespace"),
                                 QStringLiteral("form")};
    const QStringList texts = {
        QStringLiteral("station"),     QStringLiteral("kind"),     QStringLiteral("at"),
        QStringLiteral("signer"),      QStringLiteral("previous"), QStringLiteral("record_id"),
        QStringLiteral("started"),     QStringLiteral("ended"),    QStringLiteral("command"),
        QStringLiteral("\"user\""),    QStringLiteral("host"),     QStringLiteral("version"),
        QStringLiteral("lock_number"), QStringLiteral("category"), QStringLiteral("code"),
        QStringLiteral("outcome"),     QStringLiteral("lines"),    QStringLiteral("boot_id"),
        QStringLiteral("note"),        QStringLiteral("hash"),     QStringLiteral("signature"),
        QStringLiteral("work_order"),  QStringLiteral("customer")};
    const qint64 seq = 4; // the upgrade's end
    const QString id = Key().StationId;
    const QString where = QStringLiteral("station = '%1' AND seq = %2").arg(id).arg(seq);
    for (const QStringList* columns : {&numbers, &texts}) {
        for (const QString& column : *columns) {
            SCOPED_TRACE(column.toStdString());
            // The entry as it was is put back after each change: the changes do not add up.
            Run(QStringLiteral("CREATE TABLE saved AS SELECT * FROM entry WHERE ") + where, false);
            const QString changed =
                columns == &numbers
                    ? QStringLiteral("%1 + %2").arg(column).arg(column == u"seq" ? 1000 : 1)
                    : ChangedText(column);
            Run(QStringLiteral("UPDATE entry SET %1 = %2 WHERE ").arg(column, changed) + where);
            if (column == u"work_order") {
                // The order the upgrade sealed, as the listing and reconcile read it.
                EXPECT_EQ(Stored(Known)[seq - 1].Record.Order, QStringLiteral("QO-2027-0042"));
            }
            const QString kind = column == u"station"     ? ChainBreak::Missing
                                 : column == u"signature" ? ChainBreak::Signature
                                                          : ChainBreak::Changed;
            EXPECT_EQ(Findings()[id], QStringLiteral("%1 %2").arg(kind).arg(seq));
            Run(QStringLiteral("DELETE FROM entry WHERE id = (SELECT id FROM saved)"));
            Run(QStringLiteral("INSERT INTO entry SELECT * FROM saved"));
            Run(QStringLiteral("DROP TABLE saved"), false);
        }
    }
    EXPECT_TRUE(ChainsHold(Stored(Known), Known));
    // The order dropped and the entry said to be of the first form, which its tag is not.
    Run(QStringLiteral("UPDATE entry SET form = 1, work_order = NULL, customer = NULL WHERE ") +
        where);
    EXPECT_EQ(Findings()[id], QStringLiteral("%1 %2").arg(ChainBreak::Changed).arg(seq));
}

// Entries deleted, swapped, cut off, made up or signed by a key the chain does not trust: each
// found as its own kind where it is.
TEST_P(HistoryTamperTest, EachKindOfTamperingIsFoundAsItself) {
    struct Case {
        const char* Name;
        std::function<void(HistoryTamperTest&, const TStationKey&)> Change;
        const char* Station = "";    // what the check finds of the station's chain ("" nothing)
        const char* Other = nullptr; // and of the stranger's chain, when it has one
        // What the central database's check finds of the station, when not what the file's does.
        const char* InCentral = nullptr;
    };
    const Case cases[] = {
        {"untouched", [](auto&, auto&) {}},
        {"middle entry deleted",
         [](auto& t, auto&) { t.Run(QStringLiteral("DELETE FROM entry WHERE seq = 3")); },
         "missing 3"},
        {"two entries swapped",
         [](auto& t, auto&) {
             TChainKnowledge known;
             const std::vector<THistoryEntry> stored = t.Stored(known);
             ASSERT_GE(stored.size(), 4U);
             const qint64 third = stored[2].Id;
             const qint64 fourth = stored[3].Id;
             t.Run(QStringLiteral("UPDATE entry SET id = -1 WHERE id = %1").arg(third));
             t.Run(QStringLiteral("UPDATE entry SET id = %1 WHERE id = %2").arg(third).arg(fourth));
             t.Run(QStringLiteral("UPDATE entry SET id = %1 WHERE id = -1").arg(fourth));
         },
         "reordered 4"},
        // A check reads the file as it stands: the station's note of its last entry knows more.
        {"tail cut",
         [](auto& t, auto&) { t.Run(QStringLiteral("DELETE FROM entry WHERE seq >= 5")); },
         "tail 5"},
        {"entry added with a made-up signature",
         [](auto& t, const TStationKey& key) {
             TChainKnowledge known;
             THistoryEntry entry = t.Stored(known).back();
             entry.Previous = entry.Hash;
             ++entry.Seq;
             entry.Record.RecordId = QStringLiteral("3a9d5c1e-7b2f-4e80-9d6a-1c4b8e2f7a05");
             entry.Record.Outcome = QStringLiteral("upgraded");
             ASSERT_TRUE(SealEntry(entry, key.Key, key.Fingerprint));
             entry.Signature = QString(128, u'7');
             t.Insert(entry);
         },
         "signature 7"},
        {"entry claiming another station",
         [](auto& t, const TStationKey& key) {
             THistoryEntry entry;
             entry.Station = Stranger;
             entry.Seq = 1;
             entry.Kind = HistoryEntryKind::End;
             entry.Time = QDateTime::currentDateTimeUtc();
             entry.Previous = FirstPrevious;
             entry.Record.RecordId = QStringLiteral("3a9d5c1e-7b2f-4e80-9d6a-1c4b8e2f7a06");
             entry.Record.Started = entry.Record.Ended = entry.Time;
             entry.Record.Command = QStringLiteral("upgrade");
             entry.Record.Outcome = QStringLiteral("upgraded");
             ASSERT_TRUE(SealEntry(entry, key.Key, key.Fingerprint));
             t.Insert(entry);
         },
         "", "other-station 1"},
        {"key file replaced",
         [](auto& t, auto&) {
             QTemporaryDir other;
             ASSERT_TRUE(OpenStationKey(other.path()).Key.has_value());
             for (const char* name : {StationKeyFileName, StationPublicKeyFileName}) {
                 const QString file = QDir(t.Dir()).filePath(QLatin1String(name));
                 ASSERT_TRUE(QFile::remove(file));
                 ASSERT_TRUE(QFile::copy(QDir(other.path()).filePath(QLatin1String(name)), file));
             }
             // The station goes on with the new key: its key entry is signed by it alone. The
             // station's own check trusts the key it had (kept with its former keys) and the new
             // one, but not the new key's signing itself in.
             t.PressSome();
         },
         "unknown-key 7", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Reset();
        PressSome();
        const TStationKey key = Key();
        c.Change(*this, key);
        std::map<QString, QString> findings = Findings();
        EXPECT_EQ(findings[key.StationId],
                  QLatin1String(Central() && c.InCentral != nullptr ? c.InCentral : c.Station));
        if (c.Other != nullptr) {
            EXPECT_EQ(findings[Stranger], QLatin1String(c.Other));
        }
    }
}

// kill -9 between an upgrade's start entry and its end: the chain holds, the upgrade is listed
// as interrupted, and its entries are the start and the interrupted entry the next opening wrote.
TEST_P(HistoryTamperTest, AnUpgradeKilledBetweenItsEntriesLeavesAChainThatHolds) {
    PressSome();
    const pid_t child = testsupport::StartChild([&] {
        Tap().Reset();
        Lock().HardwareID = HardwareId;
        Prepare(LockKind::Old);
        Tap().Before(LOCKDRIVER_OP_WRITE, 3, [] { ::raise(SIGKILL); });
        const auto recorder = StationRecorder();
        TRecordingSink sink(true);
        Press(recorder.get(), sink, false);
        return 3; // not killed
    });
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    {
        const auto recorder = StationRecorder();
        std::vector<THistoryRecord> records;
        ASSERT_TRUE(recorder->List({}, true, records));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().Outcome, HistoryOutcome::Interrupted);
        EXPECT_EQ(records.back().Pid, child);
        if (Central()) {
            EXPECT_TRUE(recorder->Sync().Problem.isEmpty());
        }
    }
    const std::vector<THistoryEntry> entries = Stored(Known);
    ASSERT_EQ(entries.size(), 8U);
    EXPECT_EQ(entries[6].Kind, HistoryEntryKind::Start);
    EXPECT_EQ(entries[7].Kind, HistoryEntryKind::Interrupted);
    EXPECT_EQ(entries[7].Record.RecordId, entries[6].Record.RecordId);
    EXPECT_TRUE(ChainsHold(entries, Known));
}

// The private key's bytes (its 32-byte secret, as it is, in hexadecimal, and the key file's
// base64) are in no file beside the history but its own, in no table of the central database,
// in no entry or record as exported, and in nothing a press or the key's text shows.
TEST_P(HistoryTamperTest, ThePrivateKeyIsInNoFileButItsOwn) {
    PressSome();
    const QString keyFile = QDir(Dir()).filePath(QLatin1String(StationKeyFileName));
    const std::vector<QByteArray> forms = testsupport::PrivateKeyForms(keyFile);
    std::vector<std::pair<QString, QByteArray>> seen = testsupport::FilesBut(Dir(), keyFile);
    ASSERT_GE(seen.size(), 3U) << "the history, the public key, the station's id and note";
    TChainKnowledge known;
    QByteArray exported;
    for (const THistoryEntry& entry : Stored(known)) {
        exported += QJsonDocument(EntryJson(entry)).toJson();
    }
    std::vector<THistoryRecord> records;
    {
        const auto recorder = StationRecorder();
        ASSERT_TRUE(recorder->List({}, !Central(), records));
        QByteArray shown = recorder->TakeMessage().toUtf8();
        TStationHistory store(History.Path, HistoryCentral(History));
        QByteArray text;
        ASSERT_TRUE(store.KeyText(text));
        seen.emplace_back(QStringLiteral("history key"), text + shown);
    }
    for (const THistoryRecord& record : records) {
        exported += HistoryJsonLine(record);
    }
    exported += HistoryCsv(records);
    seen.emplace_back(QStringLiteral("export"), exported);
#ifdef LOCKUTIL_POSTGRES_TESTS
    if (Central()) {
        QByteArray tables;
        for (const char* table : {"entry", "entry_tip", "station_key"}) {
            for (const QVariant& row : testsupport::SharedPostgres().Query(
                     QStringLiteral("SELECT t::text FROM upsoftdog.%1 t").arg(QLatin1String(table)),
                     Database)) {
                tables += row.toString().toUtf8() + '\n';
            }
        }
        EXPECT_FALSE(tables.isEmpty());
        seen.emplace_back(QStringLiteral("central tables"), tables);
    }
#endif
    testsupport::ExpectNoneHolds(seen, forms);
}

#ifdef LOCKUTIL_POSTGRES_TESTS
// The long run: a thousand presses on the central database, through an outage of it.
class HistoryTamperLongTest : public HistoryTamperTest {};

// 1,000 presses (views, upgrades and finishes): as the window makes them (one recorder for the
// run) while the central database is there, as the command line makes them (one recorder a
// run) while it is away, and as the window again once it is back. The file and the central
// database then each hold one whole chain of every entry.
TEST_P(HistoryTamperLongTest, AThousandPressesThroughAnOutageVerifyWithNoFinding) {
    constexpr int Presses = 1000;
    int done = 0;
    qint64 entries = 1; // the key's
    const auto press = [&](THistoryRecorder& recorder) {
        const int kind = done++ % 3;
        Prepare(kind == 1 ? LockKind::Old : LockKind::Completed);
        TRecordingSink sink(true);
        Press(&recorder, sink, kind == 0);
        entries += kind == 1 ? 2 : 1;
    };
    auto& server = testsupport::SharedPostgres();
    {
        const auto window = StationRecorder();
        while (done < 400) {
            press(*window);
        }
    }
    ASSERT_TRUE(server.Stop());
    while (done < 600) {
        press(*StationRecorder());
    }
    ASSERT_TRUE(server.Start());
    {
        const auto window = StationRecorder();
        while (done < Presses) {
            press(*window);
        }
        const THistorySync sync = window->Sync();
        EXPECT_TRUE(sync.Problem.isEmpty()) << sync.Problem.toStdString();
        EXPECT_EQ(window->UnsentCount(), 0);
        std::vector<THistoryRecord> records;
        ASSERT_TRUE(window->List({}, true, records));
        EXPECT_EQ(records.size(), static_cast<std::size_t>(Presses));
    }
    for (const bool central : {false, true}) {
        SCOPED_TRACE(central ? "central" : "file");
        TChainKnowledge known;
        const std::vector<THistoryEntry> stored = Stored(known, central);
        EXPECT_EQ(static_cast<qint64>(stored.size()), entries);
        EXPECT_TRUE(ChainsHold(stored, known));
    }
}

INSTANTIATE_TEST_SUITE_P(CentralTampered, HistoryTamperLongTest,
                         ::testing::Values(Engine::Postgres));
#endif

} // namespace

INSTANTIATE_TEST_SUITE_P(Tampered, HistoryTamperTest, ::testing::Values(Engine::Sqlite));
#ifdef LOCKUTIL_POSTGRES_TESTS
INSTANTIATE_TEST_SUITE_P(CentralTampered, HistoryTamperTest, ::testing::Values(Engine::Postgres));
#endif
