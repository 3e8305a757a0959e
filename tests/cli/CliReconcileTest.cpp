// upsoftdog history reconcile end to end: the presses of real runs on software locks held against
// an orders file, as a table, JSON Lines and CSV (read by Python's csv module), exit 10 until
// every listed lock is done; orders files it cannot use; and a work order sealed in its entry,
// changed in the file, found by history verify.
#include "CliTestSupport.h"
#include "PortsDir.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <filesystem>

#include <gtest/gtest.h>

using namespace clitest;

namespace {

class CliReconcileTest : public testsupport::PortsTest {
protected:
    QString HistoryFile() const {
        return QString::fromStdString((State / "SecurityLock" / "history.sqlite").string());
    }

    // A file of name under the test's folder holding bytes; its path.
    QString Write(const char* name, const QByteArray& bytes) const {
        const QString path = QString::fromStdString((Root / name).string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // An upgrade of the lock numbered number, as a production line runs it, the lock named name
    // plugged in alone (again, when it was pulled out) and pulled out after: its JSON report.
    QJsonObject Upgrade(const std::string& name, const char* number, QStringList more = {}) {
        if (!std::filesystem::exists(Ports / name)) {
            EXPECT_TRUE(Prepare({{"plug", name}}));
        }
        const TRun run = RunProgram(QStringList{"upgrade", "--lock", number, "--json"} + more);
        Unplug(name);
        const std::vector<QJsonObject> reports = JsonObjects(run.Lines());
        EXPECT_EQ(reports.size(), 1u) << run.Out.toStdString() << run.Err.toStdString();
        return reports.empty() ? QJsonObject() : reports.front();
    }
};

// The states of the JSON lines' locks, in their order, and the summary's counts.
QString States(const std::vector<QJsonObject>& objects) {
    QStringList states;
    for (const QJsonObject& object : objects) {
        if (object.contains(QStringLiteral("summary"))) {
            const QJsonObject s = object.value(QStringLiteral("summary")).toObject();
            states << QStringLiteral("| %1 done %2 repeated %3 failed %4 interrupted %5 missing %6 "
                                     "unexpected exit %7")
                          .arg(s.value("done").toInt())
                          .arg(s.value("repeated").toInt())
                          .arg(s.value("failed").toInt())
                          .arg(s.value("interrupted").toInt())
                          .arg(s.value("missing").toInt())
                          .arg(s.value("unexpected").toInt())
                          .arg(s.value("exit").toInt());
        } else {
            states << object.value("lock").toString() + u':' + object.value("state").toString();
        }
    }
    return states.join(u' ');
}

// A batch of five listed locks: done, failed at the fourth write, interrupted (its process gone),
// never pressed, done twice; and a lock not listed upgraded in between. Exit 10, each lock's
// state, time, station and step in the table, JSON and CSV; then the failed lock finished, the
// interrupted and the missing ones upgraded: exit 0.
TEST_F(CliReconcileTest, AMixedBatchUntilEveryLockIsDone) {
    ASSERT_TRUE(Prepare({Create("a", "A", false)}));
    EXPECT_EQ(Upgrade("a", "0000000A").value("exit").toInt(), 0);
    ASSERT_TRUE(Prepare({Create("u", "F", false)}));
    EXPECT_EQ(Upgrade("u", "0000000F").value("exit").toInt(), 0);
    ASSERT_TRUE(Prepare({Create("b", "B", false), Fault("b", "write", 4)}));
    const QJsonObject failed = Upgrade("b", "0000000B");
    EXPECT_EQ(failed.value("outcome").toString(), QStringLiteral("failed-at-step"));
    const int step = failed.value("step").toInt();
    EXPECT_GT(step, 0);
    // An upgrade whose program died after its started record (another boot, another process).
    PlantInterruptedUpgrade(HistoryFile());
    ASSERT_TRUE(Prepare({Create("e", "E", false)}));
    EXPECT_EQ(Upgrade("e", "0000000E").value("exit").toInt(), 0);
    // The same number on a new lock, upgraded again.
    ASSERT_TRUE(Prepare({Create("e2", "E", false)}));
    EXPECT_EQ(Upgrade("e2", "0000000E").value("exit").toInt(), 0);

    const QString orders =
        Write("orders.csv", QStringLiteral("lock,order,customer,category\r\n"
                                           "0000000A,PO-1,\"宁波港务集团, 北仑\",x\r\n"
                                           "0000000b,PO-1,宁波港务集团,x\r\n"
                                           "0000000C,PO-1,宁波港务集团,x\r\n"
                                           "0000000D,PO-2,宁波港务集团,x\r\n"
                                           "0000000E,PO-2,宁波港务集团,x\r\n")
                                .toUtf8());
    const TRun table = RunProgram({"history", "reconcile", orders});
    EXPECT_EQ(table.Exit, 10) << table.Err.toStdString();
    const QStringList lines = table.Lines();
    ASSERT_EQ(lines.size(), 8) << table.Out.toStdString(); // header, 5 listed, 1 unexpected, sum
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("锁编号"))) << lines[0].toStdString();
    const struct {
        int Line;
        QStringList Shown;
    } rows[] = {
        {1, {"0000000A", "宁波港务集团, 北仑", "完成", "upgraded"}},
        {2, {"0000000B", "失败", "failed-at-step", QStringLiteral("  %1  ").arg(step)}},
        {3, {"0000000C", "中断", "interrupted", "bench-2"}},
        {4, {"0000000D", "PO-2", "缺失"}},
        {5, {"0000000E", "完成（2 次）", "upgraded"}},
        {6, {"0000000F", "未列出", "upgraded"}},
    };
    for (const auto& row : rows) {
        for (const QString& shown : row.Shown) {
            EXPECT_TRUE(lines[row.Line].contains(shown))
                << shown.toStdString() << " in " << lines[row.Line].toStdString();
        }
    }
    EXPECT_TRUE(lines[7].startsWith(
        QStringLiteral("共 5 把锁：完成 2（其中 1 把不止一次），失败 1，中断 1，缺失 1；"
                       "未列出而升级的锁 1 把（")))
        << lines[7].toStdString();

    const TRun json = RunProgram({"history", "reconcile", orders, "--json"});
    EXPECT_EQ(json.Exit, 10);
    const std::vector<QJsonObject> objects = JsonObjects(json.Lines());
    EXPECT_EQ(States(objects), QStringLiteral("0000000A:done 0000000B:failed 0000000C:interrupted "
                                              "0000000D:missing 0000000E:done 0000000F:unexpected "
                                              "| 2 done 1 repeated 1 failed 1 interrupted 1 "
                                              "missing 1 unexpected exit 10"));
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(objects[0].value("customer").toString(), QStringLiteral("宁波港务集团, 北仑"));
    EXPECT_EQ(objects[0].value("times").toInt(), 1);
    EXPECT_FALSE(objects[0].value("station").toString().isEmpty());
    EXPECT_GT(objects[0].value("sequence").toInt(), 0);
    EXPECT_FALSE(objects[0].value("ended").toString().isEmpty());
    EXPECT_EQ(objects[1].value("lock").toString(), QStringLiteral("0000000B"));
    EXPECT_EQ(objects[1].value("step").toInt(), step);
    // Its interrupted entry is the station's that found its process gone.
    EXPECT_EQ(objects[2].value("outcome").toString(), QStringLiteral("interrupted"));
    EXPECT_EQ(objects[2].value("host").toString(), QStringLiteral("bench-2"));
    EXPECT_EQ(objects[2].value("station").toString(), objects[0].value("station").toString());
    EXPECT_TRUE(objects[3].value("started").isNull());
    EXPECT_EQ(objects[4].value("times").toInt(), 2);
    EXPECT_EQ(objects[4].value("presses").toInt(), 2);
    const QJsonObject summary = objects[6].value("summary").toObject();
    EXPECT_EQ(summary.value("listed").toInt(), 5);
    EXPECT_FALSE(summary.value("first").toString().isEmpty());
    EXPECT_FALSE(summary.value("stations").toArray().isEmpty());

    const TRun csv = RunProgram({"history", "reconcile", orders, "--csv"});
    EXPECT_EQ(csv.Exit, 10);
    EXPECT_TRUE(csv.Err.contains(QStringLiteral("共 5 把锁"))) << csv.Err.toStdString();
    const QString csvFile = Write("reconciled.csv", csv.Out.toUtf8());
    EXPECT_EQ(Python("import csv, sys\n"
                     "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'),"
                     " strict=True))\n"
                     "print(len(rows), rows[0][3], rows[1][2], ' '.join(r[3] for r in rows[1:]),"
                     " rows[2][9], rows[5][4])\n",
                     {csvFile}),
              QStringLiteral("7 state 宁波港务集团, 北仑 done failed interrupted missing done "
                             "unexpected %1 2")
                  .arg(step));

    // The failed lock finished, the interrupted and the missing ones upgraded: every one done.
    EXPECT_EQ(Upgrade("b", "0000000B", {"--finish"}).value("outcome").toString(),
              QStringLiteral("finished"));
    ASSERT_TRUE(Prepare({Create("c", "C", false)}));
    EXPECT_EQ(Upgrade("c", "0000000C").value("exit").toInt(), 0);
    ASSERT_TRUE(Prepare({Create("d", "D", false)}));
    EXPECT_EQ(Upgrade("d", "0000000D").value("exit").toInt(), 0);
    const TRun done = RunProgram({"history", "reconcile", orders, "--json"});
    EXPECT_EQ(done.Exit, 0) << done.Out.toStdString();
    EXPECT_EQ(States(JsonObjects(done.Lines())),
              QStringLiteral("0000000A:done 0000000B:done 0000000C:done 0000000D:done "
                             "0000000E:done 0000000F:unexpected | 5 done 1 repeated 0 failed 0 "
                             "interrupted 0 missing 1 unexpected exit 0"));
}

// An orders file it cannot use: the orders file's one reader's error, naming the file, the line
// and the column, exit 2, the history not read; the JSON error object of kind orders with
// --json. Without a history file every lock is missing.
TEST_F(CliReconcileTest, OrdersFilesItCannotUse) {
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Said;
    } cases[] = {
        {"no customer column", "lock,order\n0000000A,PO-1\n",
         "第 1 行：表头缺少必需的列 customer。"},
        {"a column it does not know", "lock,order,customer,colour\n0000000A,PO-1,c,red\n",
         "第 1 行第 4 列：未知的列“colour”"},
        {"a bad lock number", "lock,order,customer\n0000000A,PO-1,c\n00000G0A,PO-1,c\n",
         "第 3 行第 1 列（lock）：“00000G0A”不是锁编号（8 位十六进制数字）。"},
        {"one lock twice", "order,lock,customer\nPO-1,0000000A,c\nPO-2,0000000a,c\n",
         "第 3 行第 2 列（lock）：锁 0000000A 已在第 2 行列出。"},
        {"not UTF-8", "lock,order,customer\n0000000A,PO-1,c\n0000000B,PO-\xff,c\n",
         "第 3 行第 2 列（order）：不是有效的 UTF-8 文本。"},
        {"a quote never closed", "lock,order,customer\n0000000A,\"PO-1,c\n",
         "第 2 行第 2 列（order）：引号没有结束。"},
        {"a row short of a field", "lock,order,customer\n0000000A,PO-1\n",
         "第 2 行：有 2 个字段，表头有 3 个。"},
        {"an empty customer", "lock,order,customer\n0000000A,PO-1,\n",
         "第 2 行第 3 列（customer）：客户为空。"},
        {"more than 100,000 lines",
         "lock,order,customer\n" + QByteArray("0000000A,PO-1,c\n").repeated(100001),
         "第 100001 行：工作单文件最多 100000 行。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Write("bad.csv", c.Bytes);
        const TRun run = RunProgram({"history", "reconcile", file});
        EXPECT_EQ(run.Exit, 2);
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_TRUE(run.Err.contains(file)) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Said))) << run.Err.toStdString();
        const TRun json = RunProgram({"history", "reconcile", file, "--json"});
        EXPECT_EQ(json.Exit, 2);
        const std::vector<QJsonObject> error = JsonObjects(json.Lines());
        ASSERT_EQ(error.size(), 1u);
        EXPECT_EQ(error[0].value("error").toString(), QStringLiteral("orders"));
        EXPECT_EQ(error[0].value("exit").toInt(), 2);
    }
    EXPECT_FALSE(QFile::exists(HistoryFile()));

    const QString orders = Write("orders.csv", "lock,order,customer\n0000000A,PO-1,c\n");
    const TRun none = RunProgram({"history", "reconcile", orders});
    EXPECT_EQ(none.Exit, 10);
    EXPECT_TRUE(none.Out.contains(QStringLiteral("缺失"))) << none.Out.toStdString();
    EXPECT_FALSE(QFile::exists(HistoryFile()));
    // The central database takes a reader's login, which the tests' settings do not give.
    for (const QStringList& central : {QStringList{"--all"}, QStringList{"--host", "bench-2"}}) {
        const TRun run = RunProgram(QStringList{"history", "reconcile", orders} + central);
        EXPECT_EQ(run.Exit, 1);
        EXPECT_TRUE(run.Err.contains(QStringLiteral("ReaderDatabase"))) << run.Err.toStdString();
    }
    for (const QStringList& wrong :
         {QStringList{"history", "reconcile"}, QStringList{"history", "reconcile", orders, "x"},
          QStringList{"history", "reconcile", orders, "--csv", "--json"},
          QStringList{"history", "reconcile", orders, "--lock", "0000000A"}}) {
        EXPECT_EQ(RunProgram(wrong).Exit, 2) << wrong.join(u' ').toStdString();
    }
}

// The work order an entry seals: listed as recorded, and a changed one found by history verify
// as the changed entry where it is.
TEST_F(CliReconcileTest, AChangedWorkOrderIsFoundByVerify) {
    ASSERT_TRUE(Prepare({Create("a", "A", false)}));
    EXPECT_EQ(Upgrade("a", "0000000A").value("exit").toInt(), 0);
    const TRun holds = RunProgram({"history", "verify"});
    EXPECT_EQ(holds.Exit, 0) << holds.Out.toStdString();
    const QString seq = Python(R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
(seq,) = db.execute("SELECT seq FROM entry WHERE kind = 'end' AND form = 2").fetchone()
db.execute("UPDATE entry SET work_order = 'PO-9' WHERE seq = ?", (seq,))
db.commit()
print(seq)
)py",
                               {HistoryFile()});
    const TRun listed = RunProgram({"history"});
    EXPECT_TRUE(listed.Lines().value(0).contains(QStringLiteral("订单")));
    EXPECT_TRUE(listed.Out.contains(QStringLiteral("PO-9")));
    const TRun verify = RunProgram({"history", "verify", "--json"});
    EXPECT_EQ(verify.Exit, 9) << verify.Out.toStdString();
    const std::vector<QJsonObject> reports = JsonObjects(verify.Lines());
    ASSERT_EQ(reports.size(), 1u);
    const QJsonObject found = reports[0].value("break").toObject();
    EXPECT_EQ(found.value("kind").toString(), QStringLiteral("changed"));
    EXPECT_EQ(QString::number(found.value("sequence").toInt()), seq);
}

} // namespace
