// upsoftdog --orders end to end: bad orders files refused before any driver call, one lock at a
// time against its order, a batch through --each that ends by itself once every listed lock is
// done, and the progress and summary it tells.
#include "CliTestSupport.h"
#include "PortsDir.h"
#include "ProgramTexts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

using namespace clitest;

namespace {

const QString Code = QStringLiteral("TST-0042-0731");
const QString Category = QStringLiteral("Trading");

// Lines as a failure prints them readably.
std::string Text(const QStringList& lines) {
    return lines.join(u'\n').toStdString();
}

// The summary line on standard error.
QString SummaryLine(int orders, int done, int failed, int refused, int left, int unlisted = 0) {
    QString line = QStringLiteral("工作单 %1 把：已完成 %2，失败 %3，被拒绝 %4，未处理 %5")
                       .arg(orders)
                       .arg(done)
                       .arg(failed)
                       .arg(refused)
                       .arg(left);
    if (unlisted > 0) {
        line += QStringLiteral("；另有 %1 把不在工作单中的锁被拒绝").arg(unlisted);
    }
    return line;
}

QJsonObject SummaryObject(int orders, int done, int failed, int refused, int left, int unlisted) {
    return {{"summary", QJsonObject{{"orders", orders},
                                    {"done", done},
                                    {"failed", failed},
                                    {"refused", refused},
                                    {"left", left},
                                    {"unlisted", unlisted}}}};
}

class CliOrdersTest : public testsupport::PortsTest {
protected:
    // Writes bytes as a file under Root; its path.
    QString Write(const std::string& name, const QByteArray& bytes) const {
        const QString path = QString::fromStdString((Root / name).string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // The orders of the listed locks (lock numbers), each with the tests' category and code, in
    // a file of their own.
    QString Orders(const QStringList& locks) const {
        static int files = 0;
        QByteArray bytes = "lock,order,customer,category,code\n";
        for (const QString& lock : locks) {
            bytes += (lock + QStringLiteral(",WO-7,\"Acme, Shanghai\",%1,%2\n").arg(Category, Code))
                         .toUtf8();
        }
        return Write("orders-" + std::to_string(++files) + ".csv", bytes);
    }
    // An old lock with the tests' category and code (or another code), prepared out of the ports
    // directory and then plugged in whole, so that a waiting run never sees it half made.
    void PlugOld(const std::string& name, const std::string& id, const QString& code = Code,
                 const std::vector<ToolLine>& more = {}) const {
        const std::filesystem::path staging = Root / "staging";
        std::filesystem::create_directories(staging);
        std::vector<ToolLine> lines{Create(name, id, false), SetCode(name, code.toStdString()),
                                    SetCategory(name, Category.toStdString())};
        lines.insert(lines.end(), more.begin(), more.end());
        for (ToolLine& line : lines) {
            line.insert(line.end(), {"--ports", staging.string()});
        }
        ASSERT_TRUE(Prepare(lines));
        std::filesystem::rename(staging / name, Ports / name);
    }
    QString Log() const { return QString::fromStdString((Root / "calls.log").string()); }
    QProcessEnvironment Logged() const {
        QProcessEnvironment environment;
        environment.insert("TAPDRIVER_LOG", Log());
        return environment;
    }
};

// Each bad file is its one error, exit 2, and not a single driver call: the lock plugged in is
// never looked at. A FIFO and a device are refused without being read.
TEST_F(CliOrdersTest, ABadOrdersFileTouchesNoLock) {
    PlugOld("lock", "5C3E9");
    const QString settings = TapSettings(Root);
    const QString fifo = QString::fromStdString((Root / "fifo.csv").string());
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QByteArray tooLong = "lock,order,customer\n";
    for (int i = 1; i <= 100000; ++i) {
        tooLong += QByteArray::number(0x10000000 + i, 16) + ",WO-1,Acme\n";
    }
    const QByteArray header = "lock,order,customer\n";
    struct Bad {
        const char* Label;
        QString File;
        QString Where; // what the message says after the file's name
    };
    for (const Bad& bad : std::vector<Bad>{
             {"not UTF-8", Write("a.csv", header + "0005C3E9,WO-1,\xC9\xCF\xBA\xA3\n"),
              "第 2 行第 3 列（customer）：不是有效的 UTF-8 文本。"},
             {"a column missing", Write("b.csv", "lock,customer\n0005C3E9,Acme\n"),
              "第 1 行：表头缺少必需的列 order。"},
             {"a malformed lock", Write("c.csv", header + "0005C3E9,WO-1,Acme\n5C3E9,WO-1,Acme\n"),
              "第 3 行第 1 列（lock）：“5C3E9”不是锁编号（8 位十六进制数字）。"},
             {"a lock twice", Write("d.csv", header + "0005C3E9,WO-1,Acme\n0005c3e9,WO-2,Acme\n"),
              "第 3 行第 1 列（lock）：锁 0005C3E9 已在第 2 行列出。"},
             {"over 100,000 lines", Write("e.csv", tooLong),
              "第 100001 行：工作单文件最多 100000 行。"},
             {"a FIFO", fifo, "：是命名管道（FIFO），不是普通文件。"},
             {"a device", "/dev/zero", "：是设备文件，不是普通文件。"},
         }) {
        SCOPED_TRACE(bad.Label);
        QFile::remove(Log());
        const QString message = QStringLiteral("工作单文件 %1%2")
                                    .arg(bad.File, bad.Where.startsWith(u'：') ? "" : " ") +
                                bad.Where;
        const TRun text =
            RunProgram({"upgrade", "--orders", bad.File, "--settings", settings}, Logged());
        EXPECT_EQ(text.Exit, 2);
        EXPECT_TRUE(text.Out.isEmpty()) << text.Out.toStdString();
        EXPECT_EQ(text.Err.toStdString(), (message + u'\n').toStdString());
        const TRun json = RunProgram(
            {"upgrade", "--each", "--json", "--orders", bad.File, "--settings", settings},
            Logged());
        EXPECT_EQ(json.Exit, 2);
        ASSERT_EQ(JsonObjects(json.Lines()).size(), 1U) << json.Out.toStdString();
        EXPECT_EQ(JsonObjects(json.Lines()).front(),
                  (QJsonObject{{"error", "orders"}, {"message", message}, {"exit", 2}}));
        EXPECT_FALSE(QFile::exists(Log())) << TappedCalls(Log()).join(u',').toStdString();
    }
    // The lock is as it was: old, and upgraded by the next run.
    EXPECT_EQ(RunProgram({"upgrade", "--orders", Orders({"0005C3E9"})}).Exit, 0);
}

// One lock a run, against its order: the lock's lines and exit code, and the summary.
TEST_F(CliOrdersTest, OneLockAgainstItsOrder) {
    const QString listed = Orders({"0005C3E9"});
    const QString otherCategory =
        Write("category.csv", "customer,order,lock,category\nAcme,WO-7,0005c3e9,生产企业\n");
    const QString number = QStringLiteral("0005C3E9");
    struct Case {
        const char* Label;
        bool Upgraded; // the lock plugged in: an upgraded one, else an old one
        QStringList Args;
        int Exit;
        QStringList Lines;
        QString Summary;
    };
    const std::vector<Case> cases{
        {"view as listed",
         true,
         {"view", "--orders", listed},
         0,
         texts::InfoLines(number, Category, Code) << texts::Separator,
         SummaryLine(1, 1, 0, 0, 0)},
        {"view of another category",
         true,
         {"view", "--orders", otherCategory},
         3,
         {texts::FieldsDiffer(number, {texts::FieldIsNot("企业类别", Category, "生产企业")}),
          texts::Separator},
         SummaryLine(1, 0, 0, 1, 0)},
        {"upgrade of a lock not listed",
         false,
         {"upgrade", "--orders", Orders({"0005C3EA"})},
         3,
         {texts::NotAListedLock(number), texts::Separator},
         SummaryLine(1, 0, 0, 0, 1, 1)},
        {"upgrade as listed",
         false,
         {"upgrade", "--orders", listed},
         0,
         {texts::Opened, texts::Upgraded, texts::Separator},
         SummaryLine(1, 1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        for (const auto& dir : {Ports, Drawer}) {
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
        }
        PlugOld("lock", "5C3E9");
        if (c.Upgraded) {
            ASSERT_TRUE(RunProgram({"upgrade"}).Exit == 0);
        }
        const TRun run = RunProgram(c.Args);
        EXPECT_EQ(run.Exit, c.Exit) << run.Err.toStdString();
        EXPECT_EQ(Text(run.Lines()), Text(c.Lines));
        EXPECT_EQ(run.Err.toStdString(), (c.Summary + u'\n').toStdString());
    }
    const TRun both = RunProgram({"upgrade", "--orders", listed, "--lock", "0005C3E9"});
    EXPECT_EQ(both.Exit, 2);
    EXPECT_TRUE(both.Err.contains(QStringLiteral("--orders and --lock do not go together.")));
}

// What a run of the production loop must read of one lock plugged in.
struct Turn {
    const char* Label;
    std::function<void()> PlugIn;
    std::string Name;
    QString Outcome;
    int Exit;
    QStringList Lines; // empty: not checked
    bool Untouched;    // no upgrade and no write in the lock's driver calls
    bool Pull = true;  // pulled out after its report
};

// A batch of 5 listed locks through --each: a lock not listed between them and one of another
// code are refused unwritten, an upgrade that fails at step 4 is failed; the failed lock plugged
// in again is finished, the refused one made right is upgraded, and the run ends by itself once
// every listed lock is done, with its summary as the last object.
TEST_F(CliOrdersTest, ABatchRunsUntilEveryListedLockIsDone) {
    const QString orders = Orders({"0000A001", "0000A002", "0000a003", "0000A004", "0000A005"});
    const QString wrongCode = QStringLiteral("TST-0042-0999");
    const QStringList codeDiffers{
        texts::Opened,
        texts::FieldsDiffer("0000A003", {texts::FieldIsNot("企业编码", wrongCode, Code)}),
        texts::Separator};
    const auto plug = [this](const std::string& name, const std::string& id,
                             const QString& code = Code, const std::vector<ToolLine>& more = {}) {
        return [=, this] { PlugOld(name, id, code, more); };
    };
    const auto again = [](const std::string& name) {
        return [name] { ASSERT_TRUE(Prepare({{"plug", name}})); };
    };
    const std::vector<Turn> turns{
        {"a", plug("a", "A001"), "a", "upgraded", 0, {}, false},
        {"not listed",
         plug("u", "B001"),
         "u",
         "refused",
         3,
         {texts::NotAListedLock("0000B001"), texts::Separator},
         true},
        {"b", plug("b", "A002"), "b", "upgraded", 0, {}, false},
        {"another code", plug("c", "A003", wrongCode), "c", "refused", 3, codeDiffers, true},
        {"fails at step 4",
         plug("d", "A004", Code, {Fault("d", "write", 4)}),
         "d",
         "failed-at-step",
         6,
         {texts::Opened, texts::UpgradeFailed(4), texts::Separator},
         false},
        {"e", plug("e", "A005"), "e", "upgraded", 0, {}, false},
        {"the failed one again", again("d"), "d", "finished", 0, {}, false},
        {"a done one again", again("a"), "a", "done-earlier", 0, {}, true},
        // The refused lock made right: the same lock number, the right code.
        {"the refused one made right",
         [&] {
             std::filesystem::remove(Drawer / "c");
             PlugOld("c", "A003");
         },
         "c",
         "upgraded",
         0,
         {},
         false,
         false},
    };

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(Logged());
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CLI_PROGRAM),
                  {"upgrade", "--each", "--finish", "--json", "--orders", orders, "--settings",
                   TapSettings(Root)});
    ASSERT_TRUE(program.waitForStarted());
    const auto nextLine = [&program] {
        QElapsedTimer timer;
        timer.start();
        while (!program.canReadLine() && timer.elapsed() < 10000) {
            program.waitForReadyRead(200);
        }
        return program.canReadLine() ? QString::fromUtf8(program.readLine()).trimmed() : QString();
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.Label);
        const qsizetype before = TappedCalls(Log()).size();
        turn.PlugIn();
        const QString line = nextLine();
        ASSERT_FALSE(line.isEmpty()) << program.readAllStandardError().toStdString();
        const QJsonObject report = JsonObjects({line}).front();
        ExpectReportShape(report, QStringLiteral("upgrade"));
        EXPECT_EQ(report.value("outcome").toString(), turn.Outcome);
        // Each press for a listed lock carries its order; a lock not listed, or not pressed
        // again, none.
        const bool pressedForAnOrder =
            turn.Name != "u" && turn.Outcome != QStringLiteral("done-earlier");
        EXPECT_EQ(report.value("order"),
                  pressedForAnOrder ? QJsonValue("WO-7") : QJsonValue(QJsonValue::Undefined));
        EXPECT_EQ(report.value("customer"), pressedForAnOrder ? QJsonValue("Acme, Shanghai")
                                                              : QJsonValue(QJsonValue::Undefined));
        EXPECT_EQ(report.value("exit").toInt(), turn.Exit);
        if (!turn.Lines.isEmpty()) {
            QStringList lines;
            for (const QJsonValue& value : report.value("lines").toArray()) {
                lines << value.toString();
            }
            EXPECT_EQ(Text(lines), Text(turn.Lines));
        }
        const QStringList calls = TappedCalls(Log()).mid(before);
        if (turn.Untouched) {
            EXPECT_TRUE(calls.filter(QRegularExpression("^(upgrade|write)")).isEmpty())
                << calls.join(u',').toStdString();
        }
        // Not listed: not a single call of the command, not even an open.
        if (turn.Outcome == QStringLiteral("refused") && turn.Name == "u") {
            EXPECT_TRUE(calls.filter(QRegularExpression("^(open|read|close)")).isEmpty())
                << calls.join(u',').toStdString();
        }
        // Another code: the code read before the upgrade, as the refusal says.
        if (turn.Name == "c" && turn.Outcome == QStringLiteral("refused")) {
            EXPECT_TRUE(calls.contains(QStringLiteral("read 500 40")))
                << calls.join(u',').toStdString();
        }
        if (turn.Pull) {
            ASSERT_TRUE(Prepare({{"unplug", turn.Name}}));
        }
    }
    // Every listed lock done: the run ends by itself, the last lock still plugged in.
    const QString summary = nextLine();
    ASSERT_TRUE(program.waitForFinished(5000)) << "the run did not end once every lock was done";
    EXPECT_EQ(program.exitCode(), 0);
    ASSERT_FALSE(summary.isEmpty());
    EXPECT_EQ(JsonObjects({summary}).front(), SummaryObject(5, 5, 0, 0, 0, 1));
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    // No progress line off a terminal: the summary alone.
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              (SummaryLine(5, 5, 0, 0, 0, 1) + u'\n').toStdString());

    // The lock not listed is refused and recorded so, with its number, and was never upgraded.
    bool refusedRecorded = false;
    for (const QJsonObject& record : JsonRecords(RunProgram({"history", "--json"}).Lines())) {
        refusedRecorded = refusedRecorded || (record.value("lock") == QStringLiteral("0000B001") &&
                                              record.value("outcome") == QStringLiteral("refused"));
    }
    EXPECT_TRUE(refusedRecorded);
    ASSERT_TRUE(Prepare({{"unplug", "c"}, {"plug", "u"}}));
    EXPECT_EQ(RunProgram({"view"}).Exit, 3) << "the unlisted lock was upgraded";
}

// On a terminal, the progress line on standard error is rewritten in place and gives way to the
// summary; never beside JSON on that same terminal. script(1) gives the program its terminal.
TEST_F(CliOrdersTest, ProgressOnATerminal) {
    PlugOld("lock", "5C3E9");
    ASSERT_EQ(RunProgram({"upgrade"}).Exit, 0);
    const QString orders = Orders({"0005C3E9", "0005C3EA"});
    const QString progress = QStringLiteral("\r\033[K") + SummaryLine(2, 0, 0, 0, 2);
    const QString afterTheFirst = QStringLiteral("\r\033[K") + SummaryLine(2, 1, 0, 0, 1);
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "lines");
        QProcess terminal;
        terminal.start(QStringLiteral("script"),
                       {"-qec",
                        QStringLiteral("%1 view --each --count 1 --orders %2 --settings %3%4")
                            .arg(QStringLiteral(CLI_PROGRAM), orders, Settings,
                                 json ? QStringLiteral(" --json") : QString()),
                        "/dev/null"});
        ASSERT_TRUE(terminal.waitForFinished(10000));
        EXPECT_EQ(terminal.exitCode(), 0);
        const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
        EXPECT_EQ(shown.contains(progress), !json) << shown.toStdString();
        EXPECT_TRUE(shown.contains(afterTheFirst + u'\r' + u'\n') ||
                    shown.contains(afterTheFirst + u'\n'))
            << shown.toStdString();
    }
}

// A stop signal while the loop waits ends the run at once, with the summary so far.
TEST_F(CliOrdersTest, AStopWhileWaitingTellsTheSummary) {
    QProcess program;
    program.start(QStringLiteral(CLI_PROGRAM),
                  {"upgrade", "--each", "--json", "--orders", Orders({"0005C3E9", "0005C3EA"}),
                   "--settings", Settings});
    ASSERT_TRUE(program.waitForStarted());
    QThread::msleep(500);
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(2000));
    EXPECT_EQ(program.exitCode(), 130);
    EXPECT_EQ(
        JsonObjects(QString::fromUtf8(program.readAllStandardOutput()).trimmed().split(u'\n')),
        std::vector<QJsonObject>{SummaryObject(2, 0, 0, 0, 2, 0)});
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()),
              SummaryLine(2, 0, 0, 0, 2) + u'\n');
}

} // namespace
