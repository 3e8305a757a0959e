// upsoftdog history report end to end: the receipt of a batch pressed on the software lock, read
// back from the PDF; the refusals, which write nothing and leave a receipt there as it was.
#include "ChildProcess.h"
#include "CliTestSupport.h"
#include "PortsDir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace clitest;
using namespace std::chrono_literals;

namespace {

class CliReportTest : public testsupport::PortsTest {
protected:
    QString Path(const char* name) const { return QString::fromStdString((Root / name).string()); }

    // Writes text to the file name under Root; its path.
    QString Put(const char* name, const QByteArray& text) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        return Path(name);
    }

    static QByteArray Contents(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // The PDF's text as pdftotext gives it (laid out as on the page, a table's row on a line).
    static QString PdfText(const QString& file, bool layout = false) {
        QProcess process;
        process.start(QStringLiteral("pdftotext"),
                      layout ? QStringList{QStringLiteral("-layout"), file, QStringLiteral("-")}
                             : QStringList{file, QStringLiteral("-")});
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Three listed locks: one upgraded, one whose upgrade fails at its first write, one never
    // plugged in; and, between the two, one upgraded that no order lists.
    void PressTheBatch() {
        ASSERT_TRUE(Prepare({Create("done", "5C3E9", false)}));
        ASSERT_EQ(RunProgram({"upgrade"}).Exit, 0);
        ASSERT_TRUE(Prepare({{"unplug", "done"}, Create("stray", "BADF00D", false)}));
        ASSERT_EQ(RunProgram({"upgrade"}).Exit, 0);
        ASSERT_TRUE(Prepare({{"unplug", "stray"},
                             Create("failing", "A3F27C", false),
                             Fault("failing", "write", 1)}));
        ASSERT_EQ(RunProgram({"upgrade"}).Exit, 6);
    }

    QString Orders() const {
        return Put("orders.csv", "lock,order,customer\r\n"
                                 "0005C3E9,PO-2026-118,\"华东电力, 上海\"\r\n"
                                 "00a3f27c,PO-2026-118,\"华东电力, 上海\"\r\n"
                                 "00C0FFEE,PO-2026-119,北方燃气\r\n");
    }
};

// The receipt names every listed lock and the unlisted one, with the totals, on its one
// numbered page; a wrong platform in the environment changes nothing (the module renders
// offscreen), and --json gives the totals as an object.
TEST_F(CliReportTest, TheReceiptOfAPressedBatch) {
    PressTheBatch();
    const QString orders = Orders();
    const QString pdf = Path("receipt.pdf");
    QProcessEnvironment wrongDisplay;
    wrongDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    wrongDisplay.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    const TRun run = RunProgram({"history", "report", orders, "--pdf", pdf}, wrongDisplay);
    ASSERT_EQ(run.Exit, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Lines(),
              QStringList{QStringLiteral(
                              "回执已写入 %1：名单中 3 把锁，已完成 1（其中多次完成 0），失败 1，"
                              "中断 0，未见 1；名单外升级 1 把。")
                              .arg(pdf)});
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    const QString text = PdfText(pdf);
    for (const char* lock : {"0005C3E9", "00A3F27C", "00C0FFEE", "0BADF00D"}) {
        EXPECT_TRUE(text.contains(QLatin1String(lock))) << lock;
    }
    EXPECT_TRUE(text.contains(QStringLiteral("华东电力, 上海")));
    EXPECT_TRUE(text.contains(QStringLiteral("失败（第 2 步）"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("upsoftdog history verify")));
    EXPECT_TRUE(text.contains(QStringLiteral("第 1 页，共 1 页")));

    const TRun json = RunProgram({"history", "report", orders, "--pdf", pdf, "--json"});
    ASSERT_EQ(json.Exit, 0);
    const std::vector<QJsonObject> objects = JsonObjects(json.Lines());
    ASSERT_EQ(objects.size(), 1U);
    EXPECT_EQ(objects[0], (QJsonObject{{"pdf", pdf},
                                       {"listed", 3},
                                       {"done", 1},
                                       {"repeated", 0},
                                       {"failed", 1},
                                       {"interrupted", 0},
                                       {"missing", 1},
                                       {"unexpected", 1},
                                       {"exit", 0}}));
}

// What the receipt shows of each lock, as the tests read the PDF: its outcome's name (and
// detail), for the state and times history reconcile gives it.
QString ShownOutcome(const QJsonObject& lock) {
    const QString state = lock.value("state").toString();
    const int times = lock.value("times").toInt();
    if (state == QLatin1String("done") || state == QLatin1String("unexpected")) {
        return times > 1 ? QStringLiteral("多次完成（%1 次）").arg(times)
                         : QStringLiteral("已完成");
    }
    if (state == QLatin1String("failed")) {
        const int step = lock.value("step").toInt();
        const std::map<QString, QString> failures{
            {QStringLiteral("left-unfinished"), QStringLiteral("未补写")}};
        const QString outcome = lock.value("outcome").toString();
        return QStringLiteral("失败（%1）")
            .arg(step > 0 ? QStringLiteral("第 %1 步").arg(step) : failures.at(outcome));
    }
    return state == QLatin1String("interrupted") ? QStringLiteral("中断未完成")
                                                 : QStringLiteral("未见");
}

// The receipt and history reconcile on the same history and orders file say the same: each lock's
// outcome, press time, station and sequence number, the totals, the time span and each
// station's last entry. The batch has every state: done, done twice, failed at a step, left
// unfinished (a failure, not an interruption), interrupted (its process gone), missing, and a
// lock upgraded among them that the orders do not list. Reconcile ends with 10, the receipt,
// written, with 0.
TEST_F(CliReportTest, TheReceiptSaysWhatReconcileSays) {
    const auto upgrade = [this](const std::string& name, const std::string& id,
                                std::vector<ToolLine> more, const QStringList& args, int exit) {
        std::vector<ToolLine> lines{Create(name, id, false)};
        lines.insert(lines.end(), more.begin(), more.end());
        ASSERT_TRUE(Prepare(lines));
        EXPECT_EQ(RunProgram(QStringList{"upgrade"} + args).Exit, exit) << name;
        Unplug(name);
    };
    upgrade("a", "A", {}, {}, 0);
    upgrade("u", "F", {}, {}, 0);
    upgrade("b", "B", {Fault("b", "write", 4)}, {}, 6);
    upgrade("e", "E", {}, {}, 0);
    upgrade("e2", "E", {}, {}, 0);
    // An upgraded lock without its online-update settings, the question answered no.
    ASSERT_TRUE(Prepare({Create("g", "10", true)}));
    EXPECT_EQ(RunProgram({"upgrade", "--no-finish"}).Exit, 7);
    Unplug("g");
    // An upgrade whose program died after its started entry (another boot, another process).
    ASSERT_TRUE(PlantInterruptedUpgrade(
        QString::fromStdString((State / "SecurityLock" / "history.sqlite").string())));
    upgrade("h", "11", {}, {}, 0); // the batch's last press, so the unlisted one is within it

    const QString orders = Put("mixed.csv", "lock,order,customer\n"
                                            "0000000A,PO-1,宁波港务集团\n"
                                            "0000000B,PO-1,宁波港务集团\n"
                                            "0000000C,PO-1,宁波港务集团\n"
                                            "0000000D,PO-2,北方燃气\n"
                                            "0000000E,PO-2,北方燃气\n"
                                            "00000010,PO-2,北方燃气\n"
                                            "00000011,PO-2,北方燃气\n");
    const TRun reconcile = RunProgram({"history", "reconcile", orders, "--json"});
    EXPECT_EQ(reconcile.Exit, 10) << reconcile.Err.toStdString();
    std::vector<QJsonObject> locks = JsonObjects(reconcile.Lines());
    ASSERT_EQ(locks.size(), 9U) << reconcile.Out.toStdString(); // 7 listed, 1 unexpected, sum
    const QJsonObject summary = locks.back().value("summary").toObject();
    locks.pop_back();
    const QString pdf = Path("mixed.pdf");
    const TRun report = RunProgram({"history", "report", orders, "--pdf", pdf, "--json"});
    ASSERT_EQ(report.Exit, 0) << report.Err.toStdString();
    const std::vector<QJsonObject> written = JsonObjects(report.Lines());
    ASSERT_EQ(written.size(), 1U);

    // The totals, and every state once at least.
    for (const char* count :
         {"listed", "done", "repeated", "failed", "interrupted", "missing", "unexpected"}) {
        EXPECT_EQ(written[0].value(count), summary.value(count)) << count;
    }
    EXPECT_EQ(QJsonObject(summary).take("exit").toInt(), 10);
    QStringList states;
    for (const QJsonObject& lock : locks) {
        states << lock.value("state").toString();
    }
    EXPECT_EQ(states.join(u' '), QStringLiteral("done failed interrupted missing done failed "
                                                "done unexpected"));

    // Each lock's row, as the PDF's text lays it out on one line.
    const QStringList lines = PdfText(pdf, true).split(u'\n');
    for (const QJsonObject& lock : locks) {
        const QString number = lock.value("lock").toString();
        SCOPED_TRACE(number.toStdString());
        const auto row = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.contains(u' ' + number + u' ');
        });
        ASSERT_NE(row, lines.end());
        EXPECT_TRUE(row->contains(ShownOutcome(lock))) << row->toStdString();
        if (lock.value("started").isNull()) {
            continue;
        }
        const QString started = QDateTime::fromString(lock.value("started").toString(), Qt::ISODate)
                                    .toUTC()
                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        for (const QString& shown : {started, lock.value("host").toString(),
                                     QString::number(lock.value("sequence").toInt())}) {
            EXPECT_TRUE(row->contains(shown))
                << shown.toStdString() << " in " << row->toStdString();
        }
    }
    // The time span and each station's last entry.
    const QString text = lines.join(u'\n');
    for (const char* end : {"first", "last"}) {
        const QString time = QDateTime::fromString(summary.value(end).toString(), Qt::ISODate)
                                 .toUTC()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_TRUE(text.contains(time)) << end;
    }
    const QJsonArray stations = summary.value("stations").toArray();
    ASSERT_FALSE(stations.isEmpty());
    for (const QJsonValue& station : stations) {
        const QJsonObject tip = station.toObject();
        EXPECT_TRUE(text.contains(tip.value("hash").toString()));
        EXPECT_TRUE(
            text.contains(QStringLiteral("最后条目的序号：%1").arg(tip.value("sequence").toInt())));
    }
}

// Each refusal says why with its exit code, and the receipt already there stays as it was.
TEST_F(CliReportTest, RefusalsWriteNothing) {
    const QString orders = Orders();
    const QString pdf = Put("receipt.pdf", "the receipt of yesterday");
    const QString folder = Path("a-folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(Path("fifo.pdf").toLocal8Bit().constData(), 0600), 0);
    const QString badLock = Put("bad-lock.csv", "lock,order,customer\n0005C3E9,A,B\n5C3E9,A,B\n");
    const QString twice = Put("twice.csv", "order,customer,lock\nA,B,0005C3E9\nA,B,0005c3e9\n");
    const QString noColumn = Put("no-column.csv", "lock,order\n0005C3E9,A\n");
    const QString notUtf8 = Put("latin1.csv", "lock,order,customer\n0005C3E9,A,\xE9t\xE9\n");
    const struct {
        QStringList Args;
        int Exit;
        QString Says;
    } cases[] = {
        {{"history", "report", orders}, 2, QStringLiteral("--pdf")},
        {{"history", "report", "--pdf", pdf},
         2,
         QStringLiteral("history report needs an orders file")},
        {{"history", "report", orders, "--pdf", folder}, 2, QStringLiteral("不是普通文件")},
        {{"history", "report", orders, "--pdf", Path("fifo.pdf")},
         2,
         QStringLiteral("不是普通文件")},
        {{"history", "report", orders, "--pdf", Path("none/receipt.pdf")},
         1,
         QStringLiteral("不存在")},
        // The orders file's one reader's errors: the file, the line and the column.
        {{"history", "report", badLock, "--pdf", pdf},
         2,
         badLock +
             QStringLiteral(" 第 3 行第 1 列（lock）：“5C3E9”不是锁编号（8 位十六进制数字）。")},
        {{"history", "report", twice, "--pdf", pdf},
         2,
         twice + QStringLiteral(" 第 3 行第 3 列（lock）：锁 0005C3E9 已在第 2 行列出。")},
        {{"history", "report", noColumn, "--pdf", pdf},
         2,
         noColumn + QStringLiteral(" 第 1 行：表头缺少必需的列 customer。")},
        {{"history", "report", notUtf8, "--pdf", pdf},
         2,
         notUtf8 + QStringLiteral(" 第 2 行第 3 列（customer）：不是有效的 UTF-8 文本。")},
        {{"history", "report", Path("none.csv"), "--pdf", pdf},
         2,
         QStringLiteral("工作单文件 %1：文件不存在。").arg(Path("none.csv"))},
        {{"history", "report", orders, "--pdf", pdf, "--host", "bench-2"},
         1,
         QStringLiteral("ReaderDatabase")},
        {{"history", "report", orders, "extra", "--pdf", pdf}, 2, QStringLiteral("extra")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(u' ').toStdString());
        const TRun run = RunProgram(c.Args);
        EXPECT_EQ(run.Exit, c.Exit) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
        EXPECT_TRUE(run.Err.contains(c.Says)) << run.Err.toStdString();
    }
    // With --json, the orders file's error is the object of kind orders, as --orders gives it.
    const TRun json = RunProgram({"history", "report", twice, "--pdf", pdf, "--json"});
    EXPECT_EQ(json.Exit, 2);
    const std::vector<QJsonObject> error = JsonObjects(json.Lines());
    ASSERT_EQ(error.size(), 1U) << json.Out.toStdString();
    EXPECT_EQ(error[0].value("error").toString(), QStringLiteral("orders"));
    EXPECT_EQ(Contents(pdf), "the receipt of yesterday");
    EXPECT_EQ(QDir(QString::fromStdString(Root.string()))
                  .entryList({QStringLiteral("receipt.pdf*")}, QDir::AllEntries | QDir::Hidden),
              QStringList{QStringLiteral("receipt.pdf")});
    EXPECT_TRUE(QDir(folder).isEmpty());
}

// A folder its user cannot write: refused before anything is read, the receipt there kept, no
// temporary file left beside it.
TEST_F(CliReportTest, AFolderThatCannotBeWritten) {
    std::string why;
    const std::string program = testsupport::StartableUnprivileged(CLI_PROGRAM, &why);
    if (program.empty()) {
        GTEST_SKIP() << why;
    }
    const QString orders = Orders();
    const QString settings = HistorySettings(Root, QString());
    const QString folder = Path("closed");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pdf = folder + QStringLiteral("/receipt.pdf");
    QFile old(pdf);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("kept") == 4);
    old.close();
    EXPECT_TRUE(testsupport::ChecksHoldInChild([&] {
        testsupport::BecomeUnprivileged(Root);
        ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0555), 0);
        testsupport::TChildProcess run({program, "history", "report", orders.toStdString(), "--pdf",
                                        pdf.toStdString(), "--settings", settings.toStdString()},
                                       {});
        double seconds = 0;
        EXPECT_TRUE(
            run.WaitForLine("回执的文件夹 " + folder.toStdString() + " 不能写入", 60s, seconds))
            << run.Err();
        const std::optional<int> status = run.Ended(60s);
        ASSERT_TRUE(status && WIFEXITED(*status)) << run.Err();
        EXPECT_EQ(WEXITSTATUS(*status), 1) << run.Err();
    }));
    EXPECT_EQ(Contents(pdf), "kept");
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("receipt.pdf")});
}

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
