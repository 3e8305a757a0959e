// upsoftdog --plan end to end: on software locks prepared with the softlock tool, through the
// logging test driver, a plan changes nothing (no lock, no history), makes only finds, opens,
// reads and closes, and says what the command then does on the same lock, exit code included.
#include "CliTestSupport.h"
#include "PortsDir.h"
#include "ProgramTexts.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace clitest;

namespace {

const std::string Lock = "lock";

std::vector<ToolLine> OldLock() {
    return {Create(Lock, "5C3E9", false), SetCode(Lock, "TST-0042-0731"),
            SetCategory(Lock, "Trading")};
}
std::vector<ToolLine> UpgradedLock() {
    return {Create(Lock, "5C3E9", true), SetCode(Lock, "TST-0042-0731"),
            SetCategory(Lock, "Trading")};
}
// Upgraded, and the first `written` of the upgrade's writes made: an upgrade cut short.
std::vector<ToolLine> UpgradedWith(std::size_t written) {
    std::vector<ToolLine> lines = UpgradedLock();
    for (std::size_t write = 0; write < written; ++write) {
        lines.push_back(
            WriteText(Lock, UpgradeWrites()[write].Offset, UpgradeWrites()[write].Bytes));
    }
    return lines;
}

// One plan: a lock prepared with the tool, the command line without --plan, and what the plan
// must say.
struct PlanRow {
    std::string Label;
    std::vector<ToolLine> Setup; // none: no lock is plugged in
    QStringList Args;
    int Exit;
    QString Outcome;
    std::size_t Steps;
    bool Asks = false;

    friend void PrintTo(const PlanRow& row, std::ostream* out) { *out << row.Label; }
};

const QStringList View{"view"};
const QStringList Upgrade{"upgrade"};
const QStringList Finish{"upgrade", "--finish"};
const QStringList NoFinish{"upgrade", "--no-finish"};

std::vector<PlanRow> Rows() {
    return {
        {"ViewNoLock", {}, View, 3, "not-upgraded", 0},
        {"ViewOldLock", OldLock(), View, 3, "not-upgraded", 0},
        {"ViewUpgradedLock", UpgradedWith(6), View, 0, "shown", 0},
        {"UpgradeNoLock", {}, Upgrade, 3, "open-failed", 0},
        {"UpgradeOldLock", OldLock(), Upgrade, 0, "upgraded", 7},
        {"UpgradeOldLockNoVerify", OldLock(), {"upgrade", "--no-verify"}, 0, "upgraded", 7},
        {"UpgradeCompletedLock", UpgradedWith(6), Upgrade, 0, "nothing-to-do", 0},
        // Cut short after three writes: no terminal, no answer given, so no.
        {"UpgradeInterrupted", UpgradedWith(3), Upgrade, 7, "left-unfinished", 6, true},
        {"UpgradeInterruptedNoFinish", UpgradedWith(3), NoFinish, 7, "left-unfinished", 6, true},
        {"UpgradeInterruptedFinish", UpgradedWith(3), Finish, 0, "finished", 6, true},
        {"UpgradeUpgradedWithoutSettings", UpgradedLock(), Finish, 0, "finished", 6, true},
        {"UpgradeOtherLock", OldLock(), {"upgrade", "--lock", "0005C3EA"}, 3, "refused", 0},
    };
}

// A plan's steps as the driver log shows the changes: the lock's upgrade, or a write's offset
// and bytes.
QStringList StepsAsCalls(const QJsonArray& steps) {
    QStringList calls;
    for (const QJsonValue& value : steps) {
        const QJsonObject step = value.toObject();
        calls << (step.value("offset").isNull() ? step.value("field").toString()
                                                : QStringLiteral("write %1 %2$")
                                                      .arg(step.value("offset").toInt())
                                                      .arg(step.value("value").toString()));
    }
    return calls;
}

// The calls that change a lock.
QStringList Changes(const QStringList& calls) {
    QStringList changes;
    for (const QString& call : calls) {
        if (call == QStringLiteral("upgrade") || call.startsWith(QStringLiteral("write "))) {
            changes << call;
        }
    }
    return changes;
}

class CliPlanTest : public testsupport::PortsTest, public ::testing::WithParamInterface<PlanRow> {
protected:
    void Fresh(const std::vector<ToolLine>& setup) {
        for (const auto& dir : {Ports, Drawer}) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
                std::filesystem::remove_all(entry.path());
            }
        }
        ASSERT_TRUE(Prepare(setup));
    }
    // Runs upsoftdog through the logging driver; calls gets its driver calls.
    TRun Tapped(const QStringList& args, QStringList& calls) {
        const QString log = Logs.filePath(QStringLiteral("calls-%1.log").arg(++Runs));
        QProcessEnvironment hooks;
        hooks.insert("TAPDRIVER_LOG", log);
        const TRun run = RunProgram(
            args + QStringList{"--settings", TapSettings(Logs.path().toStdString())}, hooks);
        calls = TappedCalls(log);
        return run;
    }

    QTemporaryDir Logs;
    int Runs = 0;
};

TEST_P(CliPlanTest, ChangesNothingAndSaysWhatTheCommandDoes) {
    const PlanRow& row = GetParam();
    Fresh(row.Setup);
    // Every lock image and the history's folder, as they are before the plans.
    const auto before = Snapshot();

    QStringList calls;
    const TRun text = Tapped(row.Args + QStringList{"--plan"}, calls);
    EXPECT_EQ(text.Exit, row.Exit) << text.Err.toStdString();
    const QStringList lines = text.Lines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.last(), texts::Separator);
    EXPECT_EQ(lines.at(lines.size() - 2),
              QStringLiteral("预计退出码 %1（%2）").arg(row.Exit).arg(row.Outcome));
    for (const QString& call : calls) {
        EXPECT_TRUE(
            QStringList({"find", "open", "read", "close"}).contains(call.section(u' ', 0, 0)))
            << call.toStdString();
    }

    QStringList jsonCalls;
    const TRun json = Tapped(row.Args + QStringList{"--plan", "--json"}, jsonCalls);
    EXPECT_EQ(json.Exit, row.Exit);
    EXPECT_EQ(jsonCalls, calls);
    const std::vector<QJsonObject> objects = JsonObjects(json.Lines());
    ASSERT_EQ(objects.size(), 1U) << json.Out.toStdString();
    const QJsonObject& plan = objects.front();
    EXPECT_TRUE(plan.value("plan").toBool());
    EXPECT_EQ(plan.value("outcome").toString(), row.Outcome);
    EXPECT_EQ(plan.value("exit").toInt(), row.Exit);
    EXPECT_EQ(plan.value("steps").toArray().size(), static_cast<qsizetype>(row.Steps));
    EXPECT_EQ(plan.value("question").isObject(), row.Asks);
    QStringList planLines;
    for (const QJsonValue& line : plan.value("lines").toArray()) {
        planLines << line.toString();
    }
    EXPECT_EQ(planLines, lines);

    // No lock written, no history made.
    EXPECT_TRUE(Snapshot() == before);

    // The command itself on the same lock: the plan's exit code, and the plan's steps as its
    // changes (none when the answer is no).
    QStringList ranCalls;
    const TRun ran = Tapped(row.Args, ranCalls);
    EXPECT_EQ(ran.Exit, row.Exit) << ran.Out.toStdString();
    const bool yes = !row.Asks || row.Args.contains(QStringLiteral("--finish"));
    EXPECT_EQ(Changes(ranCalls), yes ? StepsAsCalls(plan.value("steps").toArray()) : QStringList());
}

INSTANTIATE_TEST_SUITE_P(Locks, CliPlanTest, ::testing::ValuesIn(Rows()),
                         testsupport::LabelOf<PlanRow>);

class CliPlanTextTest : public testsupport::PortsTest {};

// The plans' own lines, against their golden transcript: an old lock, an interrupted upgrade
// without an answer and with --finish, and the view of the lock once finished.
TEST_F(CliPlanTextTest, GoldenTranscript) {
    ASSERT_TRUE(Prepare(OldLock()));
    QString out;
    for (const auto& [args, exit] : std::vector<std::pair<QStringList, int>>{
             {{"upgrade", "--plan"}, 0}, {{"upgrade", "--plan", "--no-verify"}, 0}}) {
        const TRun run = RunProgram(args);
        EXPECT_EQ(run.Exit, exit) << args.join(u' ').toStdString();
        out += run.Out;
    }
    // The lock's own upgrade, then three of the writes: an upgrade cut short.
    ASSERT_TRUE(Prepare({{"upgrade", Lock, "--secrets", Settings.toStdString()}}));
    for (std::size_t write = 0; write < 3; ++write) {
        ASSERT_TRUE(Prepare(
            {WriteText(Lock, UpgradeWrites()[write].Offset, UpgradeWrites()[write].Bytes)}));
    }
    for (const auto& [args, exit] :
         std::vector<std::pair<QStringList, int>>{{{"upgrade", "--plan"}, 7},
                                                  {{"upgrade", "--plan", "--finish"}, 0},
                                                  {{"upgrade", "--finish"}, 0},
                                                  {{"view", "--plan"}, 0},
                                                  {{"upgrade", "--plan"}, 0}}) {
        const TRun run = RunProgram(args);
        EXPECT_EQ(run.Exit, exit) << args.join(u' ').toStdString();
        out += run.Out;
    }
    QFile file(QStringLiteral(CLI_GOLDEN_DIR "/plan.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.toStdString(), file.readAll().toStdString());
}

// A plan is of the one lock plugged in now: not a production loop, with work orders neither
// (the loop would end only once every listed lock is done, which a plan never does).
TEST_F(CliPlanTextTest, NotWithEach) {
    const QString orders = QString::fromStdString((Root / "orders.csv").string());
    QFile file(orders);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("lock,order,customer\n0005C3E9,WO-7,Acme\n");
    file.close();
    for (const QStringList& args : {QStringList{"upgrade", "--plan", "--each"},
                                    QStringList{"upgrade", "--plan", "--each", "--orders", orders},
                                    QStringList{"view", "--each", "--orders", orders, "--plan"}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const TRun run = RunProgram(args);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_TRUE(run.Err.startsWith(QStringLiteral("upsoftdog: --plan does not go with --each")))
            << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty());
    }
}

// The lines a plan says the command would print ("预计输出：" and the lines indented under it).
QStringList ExpectedOutput(const QStringList& plan) {
    QStringList lines;
    for (qsizetype i = plan.indexOf(QStringLiteral("预计输出：")) + 1;
         i > 0 && i < plan.size() && plan.at(i).startsWith(QStringLiteral("  ")); ++i) {
        lines << plan.at(i).mid(2);
    }
    return lines;
}

// With work orders the plan checks the lock as the run would: a lock not listed refused without
// a driver call of the command, one of another code after reading it, one as listed planned as
// usual, each with its order; the command after it on the same lock ends with the plan's exit
// code and prints the plan's lines. A plan changes no order's tally: it tells no summary, and
// its object is the one JSON object.
TEST_F(CliPlanTest, WorkOrdersArePlannedAsTheRunChecksThem) {
    const QString number = QStringLiteral("0005C3E9");
    const auto orders = [this](const char* name, const QString& code) {
        const QString path = QString::fromStdString((Root / name).string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("lock,order,customer,category,code\n"
                                  "0005C3E9,WO-7,\"Acme, Shanghai\",Trading,%1\n")
                       .arg(code)
                       .toUtf8());
        return path;
    };
    const QString unlisted = QString::fromStdString((Root / "unlisted.csv").string());
    {
        QFile file(unlisted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("lock,order,customer\n0005C3EA,WO-7,Acme\n");
    }
    const struct {
        const char* Label;
        QStringList Args;
        int Exit;
        QString Outcome;
        bool Listed;
        QStringList Lines; // the command's, its separator left out
    } cases[] = {
        {"not listed",
         {"upgrade", "--orders", unlisted},
         3,
         "refused",
         false,
         {texts::NotAListedLock(number)}},
        {"another code",
         {"upgrade", "--orders", orders("other.csv", "TST-0042-0999")},
         3,
         "refused",
         true,
         {texts::Opened, texts::FieldsDiffer(number, {texts::FieldIsNot("企业编码", "TST-0042-0731",
                                                                        "TST-0042-0999")})}},
        {"as listed",
         {"upgrade", "--orders", orders("listed.csv", "TST-0042-0731")},
         0,
         "upgraded",
         true,
         {texts::Opened, texts::Upgraded}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        Fresh(OldLock());
        const auto before = Snapshot();
        QStringList calls;
        const TRun text = Tapped(c.Args + QStringList{"--plan"}, calls);
        EXPECT_EQ(text.Exit, c.Exit) << text.Err.toStdString();
        EXPECT_TRUE(text.Err.isEmpty()) << text.Err.toStdString();
        EXPECT_EQ(ExpectedOutput(text.Lines()), c.Lines) << text.Out.toStdString();
        EXPECT_EQ(text.Lines().contains(QStringLiteral("工作单 WO-7，客户 Acme, Shanghai")),
                  c.Listed);
        for (const QString& call : calls) {
            EXPECT_TRUE(
                QStringList({"find", "open", "read", "close"}).contains(call.section(u' ', 0, 0)))
                << call.toStdString();
        }
        // Not listed: the look-up's finds alone; listed: the code read on the opened lock.
        EXPECT_EQ(calls.filter(QRegularExpression("^(open|read|close)")).isEmpty(), !c.Listed)
            << calls.join(u',').toStdString();
        EXPECT_EQ(calls.contains(QStringLiteral("read 500 40")), c.Listed);

        QStringList jsonCalls;
        const TRun json = Tapped(c.Args + QStringList{"--plan", "--json"}, jsonCalls);
        EXPECT_EQ(json.Exit, c.Exit);
        EXPECT_EQ(jsonCalls, calls);
        const std::vector<QJsonObject> objects = JsonObjects(json.Lines());
        ASSERT_EQ(objects.size(), 1U) << json.Out.toStdString();
        EXPECT_EQ(objects.front().value("outcome").toString(), c.Outcome);
        EXPECT_EQ(objects.front().value("order"),
                  c.Listed ? QJsonValue("WO-7") : QJsonValue(QJsonValue::Undefined));
        EXPECT_EQ(objects.front().value("customer"),
                  c.Listed ? QJsonValue("Acme, Shanghai") : QJsonValue(QJsonValue::Undefined));
        EXPECT_TRUE(Snapshot() == before);

        const TRun ran = RunProgram(c.Args);
        EXPECT_EQ(ran.Exit, c.Exit);
        EXPECT_EQ(ran.Lines(), c.Lines + QStringList{texts::Separator});
    }
}

} // namespace
