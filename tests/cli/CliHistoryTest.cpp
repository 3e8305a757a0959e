// upsoftdog history end to end: the presses of real runs listed as a table, JSON Lines and CSV
// (read by Python's csv module), filtered, interrupted upgrades first; a history that cannot be
// written leaves the commands as they are, and a required one refuses them with exit code 1.
#include "CliTestSupport.h"
#include "PortsDir.h"
#include "ProgramTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

using namespace clitest;

namespace {

const std::string Lock = "lock";

class CliHistoryTest : public testsupport::PortsTest {
protected:
    QString HistoryFile() const {
        return QString::fromStdString((State / "SecurityLock" / "history.sqlite").string());
    }

    // The tests' settings with a [History] section of lines, in a file of its own.
    QString SettingsWith(const QString& lines) { return HistorySettings(Root, lines); }

    // csv as Python's csv module reads it (strictly) from a file of that name: what the
    // expression print prints of its rows.
    QString PythonCsv(const QString& csv, const char* name, const char* print) const {
        const QString csvFile = QString::fromStdString((Root / name).string());
        QFile file(csvFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(csv.toUtf8());
        file.close();
        const QByteArray script =
            QByteArrayLiteral("import csv, sys\n"
                              "rows = list(csv.reader(open(sys.argv[1], newline='', "
                              "encoding='utf-8'), strict=True))\nprint(") +
            print + ")\n";
        return Python(script.constData(), {csvFile});
    }
};

TEST_F(CliHistoryTest, ListedFilteredAndExported) {
    ASSERT_TRUE(Prepare({Create(Lock, "5C3E9", false)}));
    ASSERT_EQ(RunProgram({"upgrade"}).Exit, 0);
    ASSERT_EQ(RunProgram({"view"}).Exit, 0);
    // An upgrade whose program died after its started record (another boot, another process).
    Python(R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO entry (station, seq, kind, at, signer, previous, hash, signature,"
           " record_id, started, command, user, host, version, lock_number, outcome,"
           " lines, pid, boot_id, process_start) VALUES ('elsewhere', 1, 'start', '', '', '', '', '',"
           " 'r1', '2026-12-13T00:00:00.000Z', 'upgrade',"
           " 'op', 'bench, 2', '1.0', '00ABCDEF', 'started', '[\"a, \\\"b\\\"\", \"c\"]',"
           " 999999, 'gone', 1)")
db.commit()
)py",
           {HistoryFile()});

    const TRun table = RunProgram({"history"});
    ASSERT_EQ(table.Exit, 0) << table.Err.toStdString();
    const QStringList lines = table.Lines();
    ASSERT_EQ(lines.size(), 5) << table.Out.toStdString(); // header, interrupted, hint, 2 runs
    EXPECT_TRUE(lines[1].contains(QStringLiteral("00ABCDEF")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("interrupted")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("旧锁升级")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("upgraded")));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("shown")));

    const TRun csv = RunProgram({"history", "--csv"});
    ASSERT_EQ(csv.Exit, 0);
    EXPECT_EQ(PythonCsv(csv.Out, "history.csv",
                        "len(rows), rows[1][5], rows[1][10], repr(rows[1][14]), rows[2][10], "
                        "rows[3][10]"),
              QStringLiteral("4 bench, 2 interrupted 'a, \"b\"\\nc' upgraded shown"));
    // The hint beside the data, on standard error.
    EXPECT_TRUE(csv.Err.contains(QStringLiteral("00ABCDEF")));

    const struct {
        QStringList Args;
        std::size_t Records;
    } filters[] = {
        {{"--lock", "00abcdef"}, 1},
        {{"--lock", "0005C3E9"}, 2},
        {{"--outcome", "upgraded"}, 1},
        {{"--since", "2100-01-01"}, 0},
        {{"--until", "2026-12-13T00:00:01Z"}, 1},
        {{}, 3},
    };
    for (const auto& f : filters) {
        const TRun json = RunProgram(QStringList{"history", "--json"} + f.Args);
        EXPECT_EQ(json.Exit, 0);
        EXPECT_EQ(JsonRecords(json.Lines()).size(), f.Records) << f.Args.join(u' ').toStdString();
    }

    for (const QStringList& wrong :
         {QStringList{"history", "--csv", "--json"}, QStringList{"history", "--since", "yesterday"},
          QStringList{"history", "--each"}, QStringList{"view", "--csv"}}) {
        EXPECT_EQ(RunProgram(wrong).Exit, 2) << wrong.join(u' ').toStdString();
    }
}

// A row that holds terminal controls and formulas (another station's, or a customer's lock):
// the table and the hints show them escaped, one line a row; the CSV gives each formula as text;
// the JSON keeps every value exact.
TEST_F(CliHistoryTest, HostileValuesReachNeitherTheTerminalNorASpreadsheet) {
    ASSERT_TRUE(Prepare({Create(Lock, "5C3E9", false)}));
    ASSERT_EQ(RunProgram({"view"}).Exit, 3); // makes the file
    Python(R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO entry (station, seq, kind, at, signer, previous, hash, signature,"
           " record_id, started, command, user, host, version, lock_number, category,"
           " code, outcome, pid, boot_id, process_start) VALUES ('elsewhere', 1, 'end', '', '', '', '', '',"
           " 'r1', '2026-12-13T00:00:00.000Z',"
           " 'upgrade', ?, ?, '1', ?, '=1+2', '@SUM(1)', 'interrupted', 1, 'gone', 1)",
           ('op\x1b]0;PWNED\x07', 'bench-2\x1b[2J\x1b[31mFAKE\r\nforged row',
            '00AB\x1b[8mCDEF'))
db.commit()
)py",
           {HistoryFile()});
    const TRun table = RunProgram({"history"});
    ASSERT_EQ(table.Exit, 0) << table.Err.toStdString();
    for (const QString& text : {table.Out, table.Err}) {
        EXPECT_FALSE(text.contains(u'\x1b') || text.contains(u'\x07') || text.contains(u'\r'))
            << text.toStdString();
    }
    const QStringList lines = table.Lines();
    ASSERT_EQ(lines.size(), 4) << table.Out.toStdString(); // header, the row, its hint, the view
    EXPECT_TRUE(lines[1].contains(QStringLiteral("bench-2\\x1B[2J\\x1B[31mFAKE\\x0D\\x0Aforged")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("00AB\\x1B[8mCDEF")));

    const TRun csv = RunProgram({"history", "--csv"});
    ASSERT_EQ(csv.Exit, 0);
    EXPECT_FALSE(csv.Err.contains(u'\x1b')) << csv.Err.toStdString();
    EXPECT_EQ(PythonCsv(csv.Out, "hostile.csv", "len(rows), rows[1][8], rows[1][9]"),
              QStringLiteral("3 '=1+2 '@SUM(1)"));

    const TRun json = RunProgram({"history", "--json", "--outcome", "interrupted"});
    ASSERT_EQ(json.Exit, 0);
    const std::vector<QJsonObject> objects = JsonRecords(json.Lines());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].value("category").toString(), QStringLiteral("=1+2"));
    EXPECT_EQ(objects[0].value("host").toString(),
              QStringLiteral("bench-2\x1b[2J\x1b[31mFAKE\r\nforged row"));
}

// A mistyped --outcome is a usage error that lists the outcomes the manual page lists, not an
// empty listing; each of those is taken.
TEST_F(CliHistoryTest, AnUnknownOutcomeIsAUsageError) {
    ASSERT_TRUE(Prepare({Create(Lock, "5C3E9", false)}));
    ASSERT_EQ(RunProgram({"upgrade"}).Exit, 0);
    QFile manual(QStringLiteral(CLI_MANUAL_PAGE));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString list = QString::fromUtf8(manual.readAll())
                             .section(QStringLiteral("those of one outcome"), 1)
                             .section(u'(', 1)
                             .section(u')', 0, 0);
    QStringList outcomes;
    for (const QString& item : list.split(u',')) {
        outcomes << item.trimmed().remove(u'*');
    }
    ASSERT_GE(outcomes.size(), 13) << list.toStdString();
    const TRun mistyped = RunProgram({"history", "--outcome", "interupted"});
    EXPECT_EQ(mistyped.Exit, 2);
    EXPECT_TRUE(mistyped.Out.isEmpty()) << mistyped.Out.toStdString();
    const QString listed =
        mistyped.Err.section(QStringLiteral("the outcomes are "), 1).section(u'.', 0, 0);
    EXPECT_EQ(QString(listed)
                  .replace(QStringLiteral(" or "), QStringLiteral(", "))
                  .split(QStringLiteral(", ")),
              outcomes)
        << mistyped.Err.toStdString();
    const TRun json = RunProgram({"history", "--json", "--outcome", "Upgraded"});
    EXPECT_EQ(json.Exit, 2);
    ASSERT_EQ(JsonObjects(json.Lines()).size(), 1U) << json.Out.toStdString();
    EXPECT_EQ(JsonObjects(json.Lines()).front().value("error").toString(), QStringLiteral("usage"));
    for (const QString& outcome : outcomes) {
        const TRun listing = RunProgram({"history", "--json", "--outcome", outcome});
        EXPECT_EQ(listing.Exit, 0) << outcome.toStdString() << listing.Err.toStdString();
        EXPECT_EQ(JsonRecords(listing.Lines()).size(),
                  outcome == QStringLiteral("upgraded") ? 1U : 0U)
            << outcome.toStdString();
    }
}

// Upgrades cut short on this station are told once on standard error by view and upgrade, with
// their locks and how to finish them; what the press prints, as text or JSON, is as ever.
TEST_F(CliHistoryTest, InterruptedUpgradesAreToldOnStandardError) {
    ASSERT_TRUE(Prepare({Create(Lock, "5C3E9", true)}));
    const TRun before = RunProgram({"view"});
    ASSERT_EQ(before.Exit, 0) << before.Err.toStdString();
    EXPECT_FALSE(before.Err.contains(QStringLiteral("中断"))) << before.Err.toStdString();
    // An upgrade whose program died after its started record (another boot, another process).
    Python(R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO entry (station, seq, kind, at, signer, previous, hash, signature,"
           " record_id, started, command, user, host, version, lock_number, outcome,"
           " lines, pid, boot_id, process_start) VALUES ('elsewhere', 1, 'start', '', '', '', '', '',"
           " 'r1', '2026-12-13T00:00:00.000Z', 'upgrade',"
           " 'op', 'bench', '1.0', '00ABCDEF', 'started', '[]', 999999, 'gone', 1)")
db.commit()
)py",
           {HistoryFile()});
    const QString told = QStringLiteral(
        "本机有 1 次升级中断，尚未完成（锁 00ABCDEF）：请插入该锁，按 旧锁升级 完成它。");
    const TRun view = RunProgram({"view"});
    EXPECT_EQ(view.Exit, 0);
    EXPECT_EQ(view.Lines(), before.Lines());
    EXPECT_EQ(view.Err.count(told), 1) << view.Err.toStdString();
    const TRun json = RunProgram({"view", "--json"});
    EXPECT_EQ(JsonObjects(json.Lines()).size(), 1u);
    EXPECT_EQ(json.Err.count(told), 1) << json.Err.toStdString();
    const TRun upgrade = RunProgram({"upgrade", "--no-finish"});
    EXPECT_EQ(upgrade.Err.count(told), 1) << upgrade.Err.toStdString();
    // The listing keeps its own hint, under the record.
    EXPECT_FALSE(RunProgram({"history"}).Err.contains(told));
}

TEST_F(CliHistoryTest, AHistoryThatCannotBeWritten) {
    ASSERT_TRUE(Prepare({Create(Lock, "5C3E9", false)}));
    const QString folder = QString::fromStdString((Root / "a-folder").string());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString plain = SettingsWith(QStringLiteral("Path=") + folder);
    // The command as it is without a history, the reason on standard error.
    const TRun view = RunProgram({"view", "--settings", plain});
    EXPECT_EQ(view.Exit, 3);
    EXPECT_EQ(view.Lines(), (QStringList{texts::NotInsertedOrOld, texts::Separator}));
    EXPECT_TRUE(view.Err.contains(folder)) << view.Err.toStdString();

    // Required: refused before the lock is touched, exit code 1.
    const QString required = SettingsWith(QStringLiteral("Path=%1\nRequired=true").arg(folder));
    const TRun refused = RunProgram({"upgrade", "--settings", required});
    EXPECT_EQ(refused.Exit, 1);
    ASSERT_EQ(refused.Lines().size(), 2);
    EXPECT_TRUE(refused.Lines()[0].contains(folder));
    EXPECT_EQ(refused.Lines()[1], texts::Separator);
    // The lock is still old: the upgrade without the requirement runs in full.
    EXPECT_EQ(RunProgram({"upgrade", "--settings", plain}).Lines(),
              (QStringList{texts::Opened, texts::Upgraded, texts::Separator}));
}

// With a central database set and out of reach: the presses go on and are kept here, --sync says
// how many wait and ends with 1 naming the server, the listing names it too, and --local lists
// the station's file. The central options are refused where they mean nothing.
// A station's history goes through the library of the file alone unless its settings name a
// central database: libpq and what it brings are loaded only then.
TEST_F(CliHistoryTest, LibpqIsLoadedOnlyForACentralDatabase) {
    ASSERT_TRUE(Prepare({Create(Lock, "5C3E9", false)}));
    const QString central =
        SettingsWith(QStringLiteral("Database=\"host=%1 dbname=locks\"")
                         .arg(QString::fromStdString((Root / "no-server").string())));
    QProcessEnvironment loader;
    // The dynamic loader names each library it opens on standard error.
    loader.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const TRun alone = RunProgram({"upgrade"}, loader);
    EXPECT_EQ(alone.Exit, 0) << alone.Err.toStdString();
    EXPECT_TRUE(alone.Err.contains(QStringLiteral("libupsoftdog-history.so")));
    EXPECT_FALSE(alone.Err.contains(QStringLiteral("libpq.so")));
    const TRun sent = RunProgram({"view", "--settings", central}, loader);
    EXPECT_TRUE(sent.Err.contains(QStringLiteral("libupsoftdog-central.so")));
    EXPECT_TRUE(sent.Err.contains(QStringLiteral("libpq.so")));
}

TEST_F(CliHistoryTest, ACentralDatabaseOutOfReach) {
    ASSERT_TRUE(Prepare({Create(Lock, "5C3E9", false)}));
    const QString away = QString::fromStdString((Root / "no-server").string());
    // The station's login to send, and a reader's to list, both on the server away.
    const QString central = SettingsWith(QStringLiteral("Database=\"host=%1 dbname=locks\"\n"
                                                        "ReaderDatabase=\"host=%1 dbname=locks\"")
                                             .arg(away));
    const QString server = away + QStringLiteral("/locks");
    // Listing before any press makes no file here.
    EXPECT_EQ(RunProgram({"history", "--settings", central}).Exit, 1);
    EXPECT_FALSE(QFile::exists(HistoryFile()));
    EXPECT_EQ(RunProgram({"upgrade", "--settings", central}).Lines(),
              (QStringList{texts::Opened, texts::Upgraded, texts::Separator}));

    const TRun sync = RunProgram({"history", "--sync", "--settings", central});
    EXPECT_EQ(sync.Exit, 1);
    EXPECT_EQ(sync.Lines(),
              QStringList{QStringLiteral("已送出 0 条历史记录，本机仍有 1 条未送出。")});
    EXPECT_TRUE(sync.Err.contains(server)) << sync.Err.toStdString();
    const TRun json = RunProgram({"history", "--sync", "--json", "--settings", central});
    const std::vector<QJsonObject> objects = JsonObjects(json.Lines());
    ASSERT_EQ(objects.size(), 1u) << json.Out.toStdString();
    EXPECT_EQ(objects[0][QStringLiteral("unsent")].toInt(), 1);
    EXPECT_EQ(objects[0][QStringLiteral("exit")].toInt(), 1);

    const TRun listing = RunProgram({"history", "--settings", central});
    EXPECT_EQ(listing.Exit, 1);
    EXPECT_TRUE(listing.Err.contains(server)) << listing.Err.toStdString();
    const TRun local = RunProgram({"history", "--local", "--json", "--settings", central});
    EXPECT_EQ(local.Exit, 0) << local.Err.toStdString();
    EXPECT_EQ(JsonRecords(local.Lines()).size(), 1u);

    // Without a central database there is nothing to send to.
    const TRun alone = RunProgram({"history", "--sync"});
    EXPECT_EQ(alone.Exit, 1);
    EXPECT_TRUE(alone.Err.contains(QStringLiteral("[History] Database")))
        << alone.Err.toStdString();

    for (const QStringList& wrong :
         {QStringList{"history", "--sync", "--csv"}, QStringList{"history", "--sync", "--local"},
          QStringList{"history", "--sync", "--host", "bench-2"}, QStringList{"history", "--host"},
          QStringList{"view", "--sync"}, QStringList{"upgrade", "--local"},
          QStringList{"view", "--host", "bench-2"}}) {
        EXPECT_EQ(RunProgram(wrong).Exit, 2) << wrong.join(u' ').toStdString();
    }
}

// What libpq says of a database out of reach is kept, on a line of its own marked as the
// client library's after the program's message, wherever the message is shown: the listing, the
// send, the administrator's commands, and the JSON's message alike.
TEST_F(CliHistoryTest, TheClientLibrarysWordsStandOnTheirOwnLine) {
    const QString away = QString::fromStdString((Root / "no-server").string());
    const QString database = QStringLiteral("host=%1 dbname=locks").arg(away);
    const QString central =
        SettingsWith(QStringLiteral("Database=\"%1\"\nReaderDatabase=\"%1\"").arg(database));
    const QString mark = QStringLiteral("libpq（PostgreSQL 客户端库）：");
    for (const QStringList& args :
         {QStringList{"history", "--settings", central},
          QStringList{"history", "--sync", "--settings", central},
          QStringList{"central", "list-stations", "--database", database}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const TRun run = RunProgram(args);
        EXPECT_EQ(run.Exit, 1);
        const QStringList lines = run.Err.split(u'\n', Qt::SkipEmptyParts);
        const auto found = std::find_if(lines.begin(), lines.end(), [&mark](const QString& line) {
            return line.startsWith(mark);
        });
        const qsizetype library = found == lines.end() ? -1 : found - lines.begin();
        ASSERT_GT(library, 0) << run.Err.toStdString();
        // The program's message before it names the server, in its own words alone.
        EXPECT_TRUE(lines[library - 1].contains(away)) << run.Err.toStdString();
        EXPECT_FALSE(lines[library - 1].contains(QStringLiteral("connection")))
            << run.Err.toStdString();
        EXPECT_TRUE(lines[library].contains(QStringLiteral("No such file or directory")))
            << run.Err.toStdString();
        const TRun json = RunProgram(args + QStringList{"--json"});
        const std::vector<QJsonObject> objects = JsonObjects(json.Lines());
        ASSERT_FALSE(objects.empty()) << json.Out.toStdString();
        const QString message = objects.back()[QStringLiteral("message")].toString();
        EXPECT_TRUE(message.contains(u'\n' + mark)) << message.toStdString();
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
