// The history's exports as their readers take them: CSV through Python's csv module and JSON
// Lines through its json module give back every field; the table puts interrupted upgrades
// first with what to do.
#include "HistoryExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives two records that the tests address by position: [0] a completed view, [1] an interrupted
// upgrade. Their texts hold commas, quotes and line breaks, so a writer that quotes or escapes
// wrongly changes what a reader gets back. Changing a value here changes what the tests below
// expect, since several compare against literal text.
std::vector<THistoryRecord> Sample() {
    THistoryRecord view;
    view.Id = 1;
    // The 345 ms are there so that a writer dropping milliseconds is noticed: both exports must
    // print 2026-12-13T08:01:02.345Z.
    view.Started = QDateTime(QDate(2026, 12, 13), QTime(8, 1, 2, 345), Qt::UTC);
    view.Ended = view.Started.addMSecs(12);
    view.Command = QStringLiteral("view");
    view.User = QStringLiteral("op, \"night\"");
    view.Host = QStringLiteral("station-1");
    view.Version = QStringLiteral("1.0.0.0");
    view.LockNumber = QStringLiteral("00C0FFEE");
    view.Category = QStringLiteral("生产,企业");
    view.Code = QStringLiteral("AC\"42\"");
    view.Outcome = QStringLiteral("shown");
    // Two elements hold line breaks of their own. Joined with \n into one CSV cell, they can't be
    // told from the breaks between elements; only the JSON array keeps where each element ends.
    view.Lines = {QStringLiteral("a, b"), QStringLiteral("say \"hi\""),
                  QStringLiteral("two\nlines"), QStringLiteral("cr\r\nlf")};
    view.Pid = 42;
    // A copy, so what isn't set below stays as in view: the same start, user, host, version and
    // process id. Fields that must differ or be absent have to be overwritten or cleared.
    THistoryRecord cut = view;
    cut.Id = 2;
    cut.Command = QStringLiteral("upgrade");
    // A null time stands for a press that never recorded its end; the JSON must give null for it.
    cut.Ended = QDateTime();
    cut.Category.clear();
    cut.Code.clear();
    cut.Outcome = QStringLiteral("interrupted");
    cut.LockNumber = QStringLiteral("00ABCDEF");
    cut.Lines = {QStringLiteral("打开数字安全锁成功")};
    cut.Order = QStringLiteral("PO, \"7\"");
    cut.Customer = QStringLiteral("=宁波港务集团");
    return {view, cut};
}

// Writes both exports to files, has one Python script parse them and print the result as a single
// JSON object, and compares that with the records. A parser independent of the writer decides
// whether the quoting is right.
TEST(HistoryExport, CsvAndJsonLinesRoundTripThroughPython) {
    QTemporaryDir dir;
    const std::vector<THistoryRecord> records = Sample();
    QFile csv(dir.filePath(QStringLiteral("h.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write(HistoryCsv(records));
    // Closing flushes the buffered bytes; the Python process opens the file by name and could
    // otherwise read it cut short.
    csv.close();
    QFile json(dir.filePath(QStringLiteral("h.jsonl")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    for (const THistoryRecord& r : records) {
        // The line break is added here, so HistoryJsonLine must return none of its own: the script
        // parses line by line, and an additional empty line or a raw break inside a record would
        // make json.loads fail.
        json.write(HistoryJsonLine(r) + '\n');
    }
    json.close();

    // newline='' leaves the \r\n inside quoted cells as written, and strict=True turns malformed
    // CSV into an error instead of a guess. json.dumps writes non-ASCII text as escapes, so the
    // Chinese values don't depend on the encoding of Python's standard output.
    const char* script = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f, strict=True))
with open(sys.argv[2], encoding='utf-8') as f:
    objects = [json.loads(line) for line in f]
print(json.dumps({'csv': rows, 'json': objects}))
)";
    QProcess python;
    // The arguments go to the process without a shell. With -c, sys.argv[0] is "-c" itself, so the
    // CSV path is argv[1] and the JSON Lines path argv[2].
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script),
                                             csv.fileName(), json.fileName()});
    // Also false when python3 can't be started, so this test needs it on the path.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

    const QJsonArray rows = read[QStringLiteral("csv")].toArray();
    // The header and two records. The line breaks inside quoted cells must not add rows.
    ASSERT_EQ(rows.size(), 3);
    // The script decodes as plain utf-8, which keeps a byte order mark as a character, so this
    // would also fail if one came before the header.
    EXPECT_EQ(rows[0].toArray()[0].toString(), QStringLiteral("id"));
    const QJsonArray objects = read[QStringLiteral("json")].toArray();
    ASSERT_EQ(objects.size(), 2);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const THistoryRecord& r = records[i];
        // The CSV has a header row and the JSON Lines have none: record 0 is rows[1] but
        // objects[0].
        const QJsonArray row = rows[static_cast<qsizetype>(i + 1)].toArray();
        const QJsonObject object = objects[static_cast<qsizetype>(i)].toObject();
        EXPECT_EQ(row[1].toString(), QStringLiteral("2026-12-13T08:01:02.345Z"));
        // Cells are read by fixed position, so a column inserted before the last one checked here
        // (20) shifts these numbers and they must be changed with it.
        EXPECT_EQ(row[4].toString(), r.User);
        EXPECT_EQ(row[8].toString(), r.Category);
        EXPECT_EQ(row[9].toString(), r.Code);
        EXPECT_EQ(row[14].toString(), r.Lines.join(u'\n'));
        EXPECT_EQ(row[19].toString(), r.Order);
        // A formula's first character is kept from a spreadsheet; the JSON keeps it exact.
        EXPECT_EQ(row[20].toString(),
                  r.Customer.startsWith(u'=') ? u'\'' + r.Customer : r.Customer);
        EXPECT_EQ(object[QStringLiteral("customer")].toString(), r.Customer);
        EXPECT_EQ(object[QStringLiteral("started")].toString(), row[1].toString());
        EXPECT_EQ(object[QStringLiteral("user")].toString(), r.User);
        EXPECT_EQ(object[QStringLiteral("lock")].toString(), r.LockNumber);
        EXPECT_EQ(object[QStringLiteral("outcome")].toString(), r.Outcome);
        EXPECT_EQ(object[QStringLiteral("id")].toInteger(), r.Id);
        QStringList lines;
        for (const QJsonValue& line : object[QStringLiteral("lines")].toArray()) {
            lines << line.toString();
        }
        // Compared as a list, so an element with a break inside, such as "two\nlines", must come
        // back as one element and not two.
        EXPECT_EQ(lines, r.Lines);
    }
    // What is not there is null, not an empty text.
    EXPECT_TRUE(objects[1].toObject()[QStringLiteral("ended")].isNull());
    EXPECT_TRUE(objects[1].toObject()[QStringLiteral("code")].isNull());
    EXPECT_TRUE(objects[0].toObject()[QStringLiteral("order")].isNull());
    EXPECT_EQ(objects[1].toObject()[QStringLiteral("order")].toString(), records[1].Order);
}

// The table names the work order beside the lock when a press was made for one, escaped.
TEST(HistoryExport, TheTableShowsTheWorkOrderWhenAPressHasOne) {
    std::vector<THistoryRecord> records = Sample();
    // With no order in either record the header must have no order column; setting one on a single
    // record below brings the column in for the whole table.
    records[1].Order.clear();
    EXPECT_FALSE(HistoryTable(records)[0].contains(QStringLiteral("订单")));
    records[1].Order = QStringLiteral("PO-7\x1b[31m");
    const QStringList table = HistoryTable(records);
    // Positions within the header text: the order column must stand after the lock number and
    // before the outcome.
    const qsizetype order = table[0].indexOf(QStringLiteral("订单"));
    EXPECT_GT(order, table[0].indexOf(QStringLiteral("锁编号"))) << table[0].toStdString();
    EXPECT_LT(order, table[0].indexOf(QStringLiteral("结果"))) << table[0].toStdString();
    EXPECT_TRUE(table[2].contains(QStringLiteral("00ABCDEF  PO-7\\x1B[31m  interrupted")))
        << table[2].toStdString();
}

// Sample() puts the view first, so the interrupted press can only lead here if HistoryListingOrder
// moved it. The table then keeps the order it is given and adds the hint as a line of its own
// below that press.
TEST(HistoryExport, InterruptedUpgradesComeFirstWithTheirHint) {
    const std::vector<THistoryRecord> ordered = HistoryListingOrder(Sample());
    ASSERT_EQ(ordered[0].Outcome, QStringLiteral("interrupted"));
    const QStringList table = HistoryTable(ordered);
    ASSERT_EQ(table.size(), 4); // header, the interrupted press, its hint, the view
    EXPECT_TRUE(table[1].contains(QStringLiteral("00ABCDEF")));
    EXPECT_TRUE(table[2].contains(QStringLiteral("00ABCDEF")));
    EXPECT_TRUE(table[2].contains(QStringLiteral("旧锁升级")));
    EXPECT_TRUE(table[3].contains(QStringLiteral("shown")));
    // Local time on a terminal.
    EXPECT_TRUE(table[3].startsWith(
        ordered[1].Started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

// A lock or another station's row may hold a formula: the CSV gives it as text a spreadsheet
// shows (a leading quote, quoted), every field that could start one; the JSON keeps it exact.
TEST(HistoryExport, CsvNeutralisesFormulasAndJsonKeepsThem) {
    THistoryRecord r = Sample()[0];
    r.Category = QStringLiteral("=1+2");
    r.Code = QStringLiteral("@SUM(1)");
    r.Host = QStringLiteral("=cmd|' /C calc'!A0");
    r.User = QStringLiteral("+op");
    r.Command = QStringLiteral("-2+3");
    // This also replaces the sample's lines, one of which holds \r\n; the row is cut out at \r\n
    // below and would end inside that cell.
    r.Lines = {QStringLiteral("\t=1"), QStringLiteral("ok")};
    // A lone carriage return, which doesn't end a row for the split below.
    r.Outcome = QStringLiteral("\r=2");
    r.Version = QStringLiteral("1-2"); // a minus inside a field is no formula
    const QString csv = QString::fromUtf8(HistoryCsv({r}));
    const QString row = csv.section(QStringLiteral("\r\n"), 1, 1);
    // The x delimiter is needed because "'@SUM(1)" contains a parenthesis followed by a quote,
    // which would end a plain raw string early. In the cell of lines the apostrophe comes once,
    // before the first line, not before each.
    for (const char* field : {R"x("'=1+2")x", R"x("'@SUM(1)")x", R"x("'=cmd|' /C calc'!A0")x",
                              R"x("'+op")x", R"x("'-2+3")x", "\"'\t=1\nok\"", "\"'\r=2\""}) {
        // The commas on both sides make this match a whole cell, so none of these fields may be
        // the first or last column.
        EXPECT_TRUE(row.contains(u',' + QString::fromUtf8(field) + u',')) << field;
    }
    EXPECT_TRUE(row.contains(QStringLiteral(",1-2,")));
    // The reverse check: no cell after the first may begin with one of these characters, either
    // bare or just inside its opening quote.
    for (const char* raw : {",=", ",@", ",+", ",-", ",\t", ",\"=", ",\"@"}) {
        EXPECT_FALSE(row.contains(QString::fromLatin1(raw))) << raw;
    }
    const QJsonObject object = QJsonDocument::fromJson(HistoryJsonLine(r)).object();
    EXPECT_EQ(object[QStringLiteral("category")].toString(), r.Category);
    EXPECT_EQ(object[QStringLiteral("code")].toString(), r.Code);
    EXPECT_EQ(object[QStringLiteral("host")].toString(), r.Host);
    EXPECT_EQ(object[QStringLiteral("lines")].toArray()[0].toString(), r.Lines[0]);
}

// Whatever a row holds reaches the terminal escaped: no control sequence, no line of its own.
TEST(HistoryExport, TheTableEscapesEveryValue) {
    std::vector<THistoryRecord> records = Sample();
    THistoryRecord& cut = records[1];
    cut.Host = QStringLiteral("bench-2\x1b[2J\x1b[31mFAKE\r\n2026-01-01 upgrade ok");
    cut.User = QStringLiteral("op\x1b]0;PWNED\x07");
    // U+202E reverses the direction of the text after it. It is a format character, not a control
    // character, which is why the loop below tests both categories.
    cut.LockNumber = QStringLiteral("00AB\nCDEF\u202E");
    cut.Command = QStringLiteral("upgrade\x1b[8m");
    // U+009B is the single-character form of escape plus [, so escaping only \x1B would let this
    // sequence through.
    records[0].Outcome = QStringLiteral("shown\u009B31m");
    const QStringList table = HistoryTable(HistoryListingOrder(records));
    ASSERT_EQ(table.size(), 4); // header, the interrupted press, its hint, the view
    for (const QString& line : table) {
        for (const QChar c : line) {
            EXPECT_FALSE(c.category() == QChar::Other_Control ||
                         c.category() == QChar::Other_Format)
                << line.toStdString();
        }
    }
    EXPECT_TRUE(table[1].contains(QStringLiteral("bench-2\\x1B[2J\\x1B[31mFAKE\\x0D\\x0A2026")));
    EXPECT_TRUE(table[1].contains(QStringLiteral("op\\x1B]0;PWNED\\x07")));
    EXPECT_TRUE(table[1].contains(QStringLiteral("00AB\\x0ACDEF\\u{202E}")));
    // The hint repeats the lock number, so it has to escape it as well.
    EXPECT_TRUE(table[2].contains(QStringLiteral("00AB\\x0ACDEF\\u{202E}")));
    EXPECT_TRUE(table[3].contains(QStringLiteral("shown\\x9B31m")));
}

// An interrupted upgrade that a later press resolved waits for nobody: after those that wait,
// shown resolved without the hint, and said so in JSON and CSV.
TEST(HistoryExport, AResolvedInterruptionIsShownSoWithoutItsHint) {
    std::vector<THistoryRecord> records = Sample();
    THistoryRecord resolved = records[1];
    resolved.Id = 3;
    resolved.LockNumber = QStringLiteral("00DDDDDD");
    resolved.Resolved = true;
    // Put in front on purpose: the order is now ids 3, 1, 2 and the listing must turn it into 2,
    // 3, 1. The waiting upgrade moves from records[1] to records[2], which the JSON check below
    // uses.
    records.insert(records.begin(), resolved);
    const std::vector<THistoryRecord> ordered = HistoryListingOrder(records);
    ASSERT_EQ(ordered[0].Id, 2);
    const QStringList table = HistoryTable(ordered);
    ASSERT_EQ(table.size(), 5); // header, the waiting press, its hint, the resolved one, the view
    EXPECT_TRUE(table[2].contains(QStringLiteral("00ABCDEF")));
    EXPECT_TRUE(table[3].contains(QStringLiteral("00DDDDDD")));
    EXPECT_TRUE(table[3].contains(QStringLiteral("之后已完成")));
    EXPECT_FALSE(table.join(u'\n').contains(QStringLiteral("锁 00DDDDDD 的升级")));
    EXPECT_TRUE(QJsonDocument::fromJson(HistoryJsonLine(resolved))
                    .object()[QStringLiteral("resolved")]
                    .toBool());
    // The default of true makes a missing or non-boolean value fail: the field must be written as
    // false, not left out.
    EXPECT_FALSE(QJsonDocument::fromJson(HistoryJsonLine(records[2]))
                     .object()[QStringLiteral("resolved")]
                     .toBool(true));
    const QStringList csv = QString::fromUtf8(HistoryCsv({resolved})).split(QStringLiteral("\r\n"));
    // The seal's columns follow; this record has no entry.
    EXPECT_TRUE(csv[0].endsWith(
        QStringLiteral(",resolved,station,sequence,order,customer,previous,hash,signature")))
        << csv[0].toStdString();
    // Read against the header: resolved is true, station is empty, sequence is 0, the order has
    // its inner quotes doubled, the customer has the apostrophe, and the three seal columns are
    // empty.
    EXPECT_TRUE(csv[1].endsWith(QStringLiteral(",true,,0,\"PO, \"\"7\"\"\",\"'=宁波港务集团\",,,")))
        << csv[1].toStdString();
}

// A press of upgrade is listed as upgrade in the table, the JSON and the CSV, a record kept as
// "finish" before too; the outcome tells what it did.
TEST(HistoryExport, AnUpgradeOfAnUpgradedLockIsListedAsUpgrade) {
    for (const char* stored : {"upgrade", "finish"}) {
        SCOPED_TRACE(stored);
        THistoryRecord finished = Sample()[1];
        finished.Command = QLatin1String(stored);
        finished.Outcome = QStringLiteral("finished");
        finished.Ended = finished.Started.addSecs(1);
        // Two lines only, the header and the press: a finished upgrade gets no hint.
        const QStringList table = HistoryTable({finished});
        ASSERT_EQ(table.size(), 2);
        EXPECT_TRUE(table[1].contains(QStringLiteral(" upgrade "))) << table[1].toStdString();
        // The trailing space matters: the outcome "finished" is in the same line and begins with
        // the same letters.
        EXPECT_FALSE(table[1].contains(QStringLiteral("finish "))) << table[1].toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(HistoryJsonLine(finished))
                      .object()[QStringLiteral("command")]
                      .toString(),
                  QStringLiteral("upgrade"));
        const QStringList csv =
            QString::fromUtf8(HistoryCsv({finished})).split(QStringLiteral("\r\n"));
        // The column is found by name, but the plain split at commas is right only for cells
        // before the user, whose value contains a comma and would shift those after it.
        const qsizetype column = csv[0].split(u',').indexOf(QStringLiteral("command"));
        ASSERT_GE(column, 0);
        EXPECT_EQ(csv[1].split(u',').value(column), QStringLiteral("upgrade"));
    }
}

// Each record carries its own press's entries, by sequence number (not another station's of the
// same record id); the CSV the seal of its last one; the chain's own entries stand apart.
TEST(HistoryExport, EachRecordCarriesItsOwnEntries) {
    const auto entry = [](const char* station, qint64 seq, const QString& kind,
                          const char* record) {
        THistoryEntry e;
        e.Station = QLatin1String(station);
        e.Seq = seq;
        e.Kind = kind;
        e.Record.RecordId = QLatin1String(record);
        // The seal texts carry the sequence number, so h3 in an export can only come from an entry
        // numbered 3.
        e.Previous = QStringLiteral("p%1").arg(seq);
        e.Hash = QStringLiteral("h%1").arg(seq);
        e.Signature = QStringLiteral("s%1").arg(seq);
        return e;
    };
    // Deliberately out of order and mixed: the end of r1 comes before its start, station b has an
    // entry for the same record id, and r2 belongs to another press.
    const std::vector<THistoryEntry> entries = {
        entry("a", 3, HistoryEntryKind::End, "r1"),   entry("a", 1, HistoryEntryKind::Key, ""),
        entry("a", 2, HistoryEntryKind::Start, "r1"), entry("b", 7, HistoryEntryKind::End, "r1"),
        entry("a", 4, HistoryEntryKind::Break, ""),   entry("a", 5, HistoryEntryKind::End, "r2"),
    };
    const THistoryEntryIndex index(entries);
    THistoryRecord record = Sample()[0];
    record.Station = QStringLiteral("a");
    record.RecordId = QStringLiteral("r1");
    record.Seq = 3;

    const QJsonObject object =
        QJsonDocument::fromJson(HistoryJsonLine(record, index.Of(record))).object();
    EXPECT_EQ(object[QStringLiteral("station")].toString(), QStringLiteral("a"));
    EXPECT_EQ(object[QStringLiteral("sequence")].toInteger(), 3);
    const QJsonArray seals = object[QStringLiteral("entries")].toArray();
    // Of the six entries only a/2 and a/3 belong to this record, and they must come sorted by
    // sequence although 3 was given first.
    ASSERT_EQ(seals.size(), 2);
    EXPECT_EQ(seals[0].toObject()[QStringLiteral("sequence")].toInteger(), 2);
    EXPECT_EQ(seals[1].toObject()[QStringLiteral("hash")].toString(), QStringLiteral("h3"));
    // Station a, sequence 3, no order or customer, then the seal of entry 3, the later of the two.
    // The last row ends with \r\n too.
    EXPECT_TRUE(QString::fromUtf8(HistoryCsv({record}, &index))
                    .endsWith(QStringLiteral(",a,3,,,p3,h3,s3\r\n")));
    // Entries 1 and 4 of station a, which belong to no press.
    ASSERT_EQ(index.Chain().size(), 2U);
    EXPECT_EQ(index.Chain()[0]->Kind, HistoryEntryKind::Key);
    EXPECT_EQ(index.Chain()[1]->Kind, HistoryEntryKind::Break);
}

// A date alone means the start of that day in local time. A time with a zone is an exact moment:
// 10:00 at +02:00 equals 08:00 UTC. Text that can't be read as a date, such as month 13 or the
// day-first form, gives no value instead of some default date.
TEST(HistoryExport, DatesOfTheCommandLine) {
    EXPECT_EQ(ParseHistoryDate(QStringLiteral("2026-12-13")), QDate(2026, 12, 13).startOfDay());
    EXPECT_EQ(ParseHistoryDate(QStringLiteral("2026-12-13T08:00:00Z")),
              QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(ParseHistoryDate(QStringLiteral("2026-12-13T10:00:00+02:00"))->toUTC(),
              QDateTime(QDate(2026, 12, 13), QTime(8, 0), Qt::UTC));
    for (const char* bad : {"", "yesterday", "2026-13-01", "13.12.2026"}) {
        EXPECT_FALSE(ParseHistoryDate(QString::fromLatin1(bad)).has_value()) << bad;
    }
}

} // namespace
