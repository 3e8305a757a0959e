// The station's chain in its file: old files chained once by the migration, a file found cut or
// changed at its end noticed once and the break recorded, and a new key recorded in the chain.
#include "ChainFindings.h"
#include "HistoryFixture.h"
#include "StationKey.h"

#include <QSqlError>

using namespace historytest;

namespace {

// A file of an earlier version as that version's program left it, with three records: an
// upgrade sent already, a view, and an upgrade whose process is gone.
void MakeOldFile(const QString& file, int version) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QStringList statements;
    for (int step = 1; step <= version; ++step) {
        const THistoryMigration& m = HistoryMigrations()[static_cast<std::size_t>(step - 1)];
        for (const auto* part : {&m.Statements, &m.AfterIds}) {
            for (QString statement : *part) {
                statements << statement.replace(QStringLiteral("%ID%"),
                                                QLatin1String(SqliteEngine.Id));
            }
        }
    }
    statements << QStringLiteral("PRAGMA application_id = %1").arg(HistoryApplicationId)
               << QStringLiteral("PRAGMA user_version = %1").arg(version);
    if (version > 1) {
        statements << QStringLiteral("CREATE TABLE history_schema (version INTEGER NOT NULL)")
                   << QStringLiteral("INSERT INTO history_schema VALUES (%1)").arg(version);
    }
    const char* rows[] = {
        "'2026-12-01T08:00:00.000Z', '2026-12-01T08:00:01.000Z', 'upgrade', 'upgraded', 1",
        "'2026-12-02T08:00:00.000Z', '2026-12-02T08:00:01.000Z', 'view', 'shown', 1",
        "'2026-12-03T08:00:00.000Z', NULL, 'upgrade', 'started', 999999",
    };
    for (int i = 0; i < 3; ++i) {
        statements << QStringLiteral("INSERT INTO press (started, ended, command, outcome, pid,"
                                     " \"user\", host, version, lock_number, lines, boot_id,"
                                     " process_start%1) VALUES (%2, 'op', 'bench-1', '1.0',"
                                     " '0000000%3', '[\"a\"]', 'gone', 1%4)")
                          .arg(version > 1 ? QStringLiteral(", record_id, sent") : QString(),
                               QLatin1String(rows[i]))
                          .arg(i + 1)
                          .arg(version > 1 ? QStringLiteral(", 'old-%1', %2")
                                                 .arg(i + 1)
                                                 .arg(i == 0 ? QStringLiteral("'2026-12-01'")
                                                             : QStringLiteral("NULL"))
                                           : QString());
    }
    SqlValue(file, statements);
}

std::vector<THistoryEntry> StoredEntries(const QString& file, TChainKnowledge& known) {
    TSqliteHistory history(file);
    std::vector<THistoryEntry> entries;
    EXPECT_TRUE(history.Entries(entries, known)) << history.Problem().toStdString();
    return entries;
}

// A view as a press records it.
THistoryRecord View() {
    THistoryRecord r;
    r.Started = QDateTime::currentDateTimeUtc();
    r.Ended = r.Started;
    r.Command = QStringLiteral("view");
    r.Outcome = QStringLiteral("shown");
    return r;
}

// The forms of entries, in their order.
std::vector<int> Forms(const std::vector<THistoryEntry>& entries) {
    std::vector<int> forms;
    for (const THistoryEntry& entry : entries) {
        forms.push_back(entry.Form);
    }
    return forms;
}

class HistoryMigrationTest : public HistoryFixture, public ::testing::WithParamInterface<int> {};

TEST_P(HistoryMigrationTest, EveryOldRecordIsKeptInAChainThatVerifies) {
    const int version = GetParam();
    MakeOldFile(History.Path, version);
    const std::vector<THistoryRecord> records = Records(History.Path);
    ASSERT_EQ(records.size(), 3u);
    const QStringList outcomes = {QStringLiteral("upgraded"), QStringLiteral("shown"),
                                  HistoryOutcome::Interrupted};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        EXPECT_EQ(records[i].LockNumber, QStringLiteral("0000000%1").arg(n));
        EXPECT_EQ(records[i].Outcome, outcomes[static_cast<qsizetype>(i)]);
        EXPECT_EQ(records[i].Lines, QStringList{QStringLiteral("a")});
        if (version > 1) {
            EXPECT_EQ(records[i].RecordId, QStringLiteral("old-%1").arg(n));
        }
        // Sent or not before, each entry made of them goes to the central database.
        EXPECT_FALSE(records[i].Sent.isValid());
    }
    TChainKnowledge known;
    const std::vector<THistoryEntry> entries = StoredEntries(History.Path, known);
    EXPECT_EQ(Kinds(entries),
              (QStringList{"key", "migrated", "migrated", "migrated", "interrupted"}));
    // What the migration made stands for records kept before work orders: the first form; the
    // station's later entries are of the second.
    EXPECT_EQ(Forms(entries), (std::vector<int>{1, 1, 1, 1, 2}));
    EXPECT_TRUE(ChainsHold(entries, known));
    EXPECT_EQ(
        SqlValue(History.Path, {QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name ="
                                               " 'press'")})
            .toInt(),
        0);
    EXPECT_EQ(SqlValue(History.Path, {QStringLiteral("PRAGMA user_version")}).toInt(),
              HistorySchemaVersion);
}

INSTANTIATE_TEST_SUITE_P(Versions, HistoryMigrationTest, ::testing::Values(1, 2, 3),
                         [](const auto& p) { return "Version" + std::to_string(p.param); });

// A file of the fourth version, its entries signed in the first form by the program of then:
// brought up to date, those entries keep verifying as they were, and the presses after seal
// their work order in the second form on the same chain.
TEST_F(HistoryFixture, EntriesOfTheFirstFormKeepVerifyingBesideTheSecond) {
    QDir().mkpath(QFileInfo(History.Path).absolutePath());
    QStringList statements;
    for (int step = 1; step <= 4; ++step) {
        const THistoryMigration& m = HistoryMigrations()[static_cast<std::size_t>(step - 1)];
        for (const auto* part : {&m.Statements, &m.AfterIds, &m.StationOnly}) {
            for (QString statement : *part) {
                statements << statement.replace(QStringLiteral("%ID%"),
                                                QLatin1String(SqliteEngine.Id));
            }
        }
    }
    statements << QStringLiteral("PRAGMA application_id = %1").arg(HistoryApplicationId)
               << QStringLiteral("PRAGMA user_version = 4")
               << QStringLiteral("CREATE TABLE history_schema (version INTEGER NOT NULL)")
               << QStringLiteral("INSERT INTO history_schema VALUES (4)");
    SqlValue(History.Path, statements);

    // The station's key entry and two views, as the fourth version sealed them.
    const TStationKeyResult opened = OpenStationKey(QFileInfo(History.Path).absolutePath());
    ASSERT_TRUE(opened.Key.has_value()) << opened.Problem.toStdString();
    const TStationKey& key = *opened.Key;
    const QString firstColumns = HistoryColumnNames(HistoryEntryForm::First);
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v4"));
        db.setDatabaseName(History.Path);
        ASSERT_TRUE(db.open());
        QString previous = FirstPrevious;
        for (qint64 seq = 1; seq <= 3; ++seq) {
            THistoryEntry entry;
            entry.Form = HistoryEntryForm::First;
            entry.Station = key.StationId;
            entry.Seq = seq;
            entry.Kind = seq == 1 ? HistoryEntryKind::Key : HistoryEntryKind::End;
            entry.Time = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(seq);
            entry.Previous = previous;
            if (seq == 1) {
                entry.Note =
                    QString::fromLatin1(KeyFileText(key.StationId, key.Fingerprint, key.PublicPem));
            } else {
                entry.Record = View();
                entry.Record.RecordId = QStringLiteral("v4-%1").arg(seq);
                entry.Record.Pid = 1;
                entry.Record.BootId = QStringLiteral("boot");
            }
            ASSERT_TRUE(SealEntry(entry, key.Key, key.Fingerprint));
            previous = entry.Hash;
            QSqlQuery q(db);
            ASSERT_TRUE(q.prepare(
                QStringLiteral("INSERT INTO entry (station, seq, kind, at, signer, previous, %1,"
                               " note, hash, signature) VALUES (?, ?, ?, ?, ?, ?, %2?, ?, ?)")
                    .arg(firstColumns,
                         QStringLiteral("?, ").repeated(firstColumns.count(u',') + 1))));
            for (const QVariant& value : {QVariant(entry.Station), QVariant(entry.Seq),
                                          QVariant(entry.Kind), QVariant(HistoryUtc(entry.Time)),
                                          QVariant(entry.Signer), QVariant(entry.Previous)}) {
                q.addBindValue(value);
            }
            for (const THistoryColumn& column : HistoryColumns()) {
                if (column.Form == HistoryEntryForm::First) {
                    q.addBindValue(column.Write(entry.Record));
                }
            }
            q.addBindValue(NotNullText(entry.Note));
            q.addBindValue(entry.Hash);
            q.addBindValue(entry.Signature);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v4"));

    THistoryRecord pressed = View();
    pressed.Order = QStringLiteral("PO-2027-0042");
    pressed.Customer = QStringLiteral("宁波港务集团");
    {
        TSqliteHistory history(History.Path);
        ASSERT_TRUE(history.Add(pressed)) << history.Problem().toStdString();
    }
    TChainKnowledge known;
    const std::vector<THistoryEntry> entries = StoredEntries(History.Path, known);
    EXPECT_EQ(Kinds(entries), (QStringList{"key", "end", "end", "end"}));
    EXPECT_EQ(Forms(entries), (std::vector<int>{1, 1, 1, 2}));
    EXPECT_TRUE(ChainsHold(entries, known));
    const std::vector<THistoryRecord> records = Records(History.Path);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].Order, pressed.Order);
    EXPECT_EQ(records[2].Customer, pressed.Customer);
    EXPECT_EQ(SqlValue(History.Path, {QStringLiteral("PRAGMA user_version")}).toInt(),
              HistorySchemaVersion);
}

struct BreakCase {
    const char* Name;
    // Changes the file at its end, its last entry seq.
    void (*Change)(const QString& file, qint64 last);
    const char* Finding; // what a check of the chain finds afterwards ("%1": the last seq)
};

void RemoveFile(const QString& file, qint64) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile::remove(file + QLatin1String(suffix));
    }
}

const BreakCase BreakCases[] = {
    {"TailCut",
     [](const QString& file, qint64 last) {
         SqlValue(file, {QStringLiteral("DELETE FROM entry WHERE seq = %1").arg(last)});
     },
     "missing %1"},
    {"LastEntryChanged",
     [](const QString& file, qint64 last) {
         SqlValue(file,
                  {QStringLiteral("UPDATE entry SET outcome = 'failed', hash = '%1' WHERE seq = %2")
                       .arg(QString(64, u'e'))
                       .arg(last)});
     },
     "changed %1"},
    {"FileReplaced", RemoveFile, "missing 1"},
};

class HistoryBreakTest : public HistoryFixture, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(HistoryBreakTest, IsToldOnceAndRecordedInTheChain) {
    const BreakCase& c = GetParam();
    THistoryEntry noted;
    {
        TSqliteHistory history(History.Path);
        for (int i = 0; i < 2; ++i) {
            THistoryRecord r = View();
            ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
        }
        TChainKnowledge known;
        std::vector<THistoryEntry> entries;
        ASSERT_TRUE(history.Entries(entries, known));
        noted = entries.back();
        EXPECT_TRUE(history.TakeChainNotice().isEmpty());
    }
    c.Change(History.Path, noted.Seq);

    TSqliteHistory history(History.Path);
    ASSERT_TRUE(history.Open()) << history.Problem().toStdString();
    const QString notice = history.TakeChainNotice();
    EXPECT_TRUE(notice.contains(History.Path) && notice.contains(noted.Station) &&
                notice.contains(QString::number(noted.Seq)))
        << notice.toStdString();
    EXPECT_TRUE(history.TakeChainNotice().isEmpty());
    THistoryRecord next = View();
    ASSERT_TRUE(history.Add(next)) << history.Problem().toStdString();

    TChainKnowledge known;
    const std::vector<THistoryEntry> entries = StoredEntries(History.Path, known);
    ASSERT_GE(entries.size(), 2u);
    // The break goes on from the entry the station noted, the gap left to be seen.
    const THistoryEntry& found = entries[entries.size() - 2];
    EXPECT_EQ(found.Kind, HistoryEntryKind::Break);
    EXPECT_EQ(found.Seq, noted.Seq + 1);
    EXPECT_EQ(found.Previous, noted.Hash);
    EXPECT_TRUE(found.Note.startsWith(
        QStringLiteral("expected %1 %2; found ").arg(noted.Seq).arg(noted.Hash)))
        << found.Note.toStdString();
    EXPECT_EQ(entries.back().Seq, noted.Seq + 2);
    EXPECT_EQ(
        ChainFindings(entries, known)[noted.Station],
        QString::fromLatin1(c.Finding).replace(QStringLiteral("%1"), QString::number(noted.Seq)));

    // Told once: the next opening finds the chain as the station left it.
    TSqliteHistory again(History.Path);
    ASSERT_TRUE(again.Open());
    EXPECT_TRUE(again.TakeChainNotice().isEmpty());
    EXPECT_EQ(StoredEntries(History.Path, known).size(), entries.size());
}

INSTANTIATE_TEST_SUITE_P(Ends, HistoryBreakTest, ::testing::ValuesIn(BreakCases),
                         [](const auto& p) { return std::string(p.param.Name); });

// A required history is a history that can be written: a file found cut at its end is recorded
// as a break, and the press runs as ever, told beside its lines.
TEST_F(HistoryFixture, ABreakFoundWhenTheHistoryIsRequiredLetsThePressRun) {
    History.Required = true;
    Prepare(LockKind::Completed);
    {
        const auto recorder = Recorder();
        TRecordingSink sink;
        ASSERT_EQ(Press(recorder.get(), sink, true).Outcome, TCommandOutcome::Shown);
    }
    TChainKnowledge known;
    const qint64 last = StoredEntries(History.Path, known).back().Seq;
    SqlValue(History.Path, {QStringLiteral("DELETE FROM entry WHERE seq = %1").arg(last)});

    const auto recorder = Recorder();
    Tap().Reset();
    Lock().HardwareID = HardwareId;
    Prepare(LockKind::Completed);
    TRecordingSink sink;
    EXPECT_EQ(Press(recorder.get(), sink, true).Outcome, TCommandOutcome::Shown);
    EXPECT_GT(Tap().CallCount(), 0u);
    EXPECT_EQ(sink.Lines.size(), 4);
    EXPECT_TRUE(recorder->TakeMemoNotice().contains(QString::number(last)));
    const std::vector<THistoryEntry> entries = StoredEntries(History.Path, known);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(last + 1));
    EXPECT_EQ(entries[entries.size() - 2].Kind, HistoryEntryKind::Break);
    EXPECT_EQ(entries.back().Record.Outcome, QStringLiteral("shown"));
}

// A key the settings name in place of the station's own: a key entry, signed by the old key
// while it is at hand (the chain verifies with the keys it had), else by the new one (which a
// check then does not take from the chain).
TEST_F(HistoryFixture, ANewKeyIsAnEntryOfTheChain) {
    const struct {
        const char* Name;
        bool OldKeyAtHand;
        const char* Finding;
    } cases[] = {{"OldKeyAtHand", true, ""}, {"OldKeyGone", false, "unknown-key 3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString dir = Dir.filePath(QString::fromLatin1(c.Name));
        const QString file = dir + QStringLiteral("/history.sqlite");
        QByteArray oldKey;
        {
            TSqliteHistory history(file);
            THistoryRecord r = View();
            ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
            ASSERT_TRUE(history.KeyText(oldKey));
        }
        const QString other = dir + QStringLiteral("-other");
        ASSERT_TRUE(QDir().mkpath(other));
        const TStationKeyResult made = OpenStationKey(other);
        ASSERT_TRUE(made.Key) << made.Problem.toStdString();
        if (!c.OldKeyAtHand) {
            ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/station-key.pem")));
        }
        const QString keyFile = other + QStringLiteral("/station-key.pem");
        for (int run = 0; run < 2; ++run) {
            TSqliteHistory history(file, keyFile);
            THistoryRecord r = View();
            ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
        }
        TChainKnowledge known;
        std::vector<THistoryEntry> entries;
        {
            TSqliteHistory history(file, keyFile);
            ASSERT_TRUE(history.Entries(entries, known));
        }
        EXPECT_EQ(Kinds(entries), (QStringList{"key", "end", "key", "end", "end"}));
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_TRUE(entries[2].Note.contains(made.Key->Fingerprint));
        EXPECT_EQ(entries[2].Signer, c.OldKeyAtHand ? entries[1].Signer : made.Key->Fingerprint);
        EXPECT_EQ(entries[4].Signer, made.Key->Fingerprint);
        // A new key that signed itself in is not trusted, whatever keys the check is given: the
        // chain's key was not the one that brought it in.
        TChainKnowledge oldOnly = known;
        oldOnly.Keys.clear();
        EXPECT_EQ(ChainFindings(entries, oldOnly, {oldKey})[entries[0].Station],
                  QString::fromLatin1(c.Finding));
        EXPECT_EQ(ChainFindings(entries, known, {oldKey})[entries[0].Station],
                  QString::fromLatin1(c.Finding));
        // The station's own check needs no key handed to it: the key replaced is kept with the
        // station's former keys.
        EXPECT_EQ(ChainFindings(entries, known)[entries[0].Station],
                  QString::fromLatin1(c.Finding));
    }
}

// A check reads the chain as it stands and writes nothing: a cut end is the tail the station's
// note knows, until the next press records the break.
TEST_F(HistoryFixture, ACheckFindsACutEndAsTheTailAndWritesNothing) {
    TChainKnowledge known;
    {
        TSqliteHistory history(History.Path);
        for (int i = 0; i < 2; ++i) {
            THistoryRecord r = View();
            ASSERT_TRUE(history.Add(r)) << history.Problem().toStdString();
        }
    }
    const qint64 last = StoredEntries(History.Path, known).back().Seq;
    SqlValue(History.Path, {QStringLiteral("DELETE FROM entry WHERE seq = %1").arg(last)});
    for (int check = 0; check < 2; ++check) {
        const std::vector<THistoryEntry> entries = StoredEntries(History.Path, known);
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(last - 1));
        EXPECT_EQ(ChainFindings(entries, known)[entries.front().Station],
                  QStringLiteral("tail %1").arg(last));
    }
}

} // namespace
