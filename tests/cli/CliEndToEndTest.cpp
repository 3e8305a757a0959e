// upsoftdog end to end: the real program on software locks prepared with the softlock tool; its
// lines against the window's texts and golden transcripts, its exit codes, its JSON.
#include "CliTestSupport.h"
#include "ExitCodes.h"
#include "JsonErrors.h"
#include "PortsDir.h"
#include "ProgramTexts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace clitest;

namespace {

const std::string Lock = "lock";
const QString LockNumber = QStringLiteral("0005C3E9");
const QString ReadBackFailed = QStringLiteral("数字安全锁升级校验失败");

std::vector<ToolLine> OldLock() {
    return {Create(Lock, "5C3E9", false), SetCode(Lock, "TST-0042-0731"),
            SetCategory(Lock, "Trading")};
}
std::vector<ToolLine> UpgradedLock() {
    return {Create(Lock, "5C3E9", true), SetCode(Lock, "TST-0042-0731"),
            SetCategory(Lock, "Trading")};
}
std::vector<ToolLine> CompletedLock() {
    std::vector<ToolLine> lines = UpgradedLock();
    for (const testsupport::TExpectedWrite& write : UpgradeWrites()) {
        lines.push_back(WriteText(Lock, write.Offset, write.Bytes));
    }
    return lines;
}
std::vector<ToolLine> With(std::vector<ToolLine> lines, const std::vector<ToolLine>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}
const QStringList Info =
    texts::InfoLines(LockNumber, QStringLiteral("Trading"), QStringLiteral("TST-0042-0731"));
const QStringList UpgradedLines{texts::Opened, texts::Upgraded, texts::Separator};

// The upgrade's failure line when its nth write (from 1) fails.
QString FailureOfWrite(int write) {
    return texts::UpgradeFailed(
        UpgradeWrites().at(static_cast<std::size_t>(write - 1)).FailureNumber);
}

// Removes every lock, plugged in or in the drawer.
void TakeEveryLockOut(const std::filesystem::path& ports, const std::filesystem::path& drawer) {
    for (const auto& dir : {ports, drawer}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            std::filesystem::remove_all(entry.path());
        }
    }
}

// One run of the table: a lock prepared with the tool, a command line, what must follow.
struct CliCase {
    std::string Label;
    std::vector<ToolLine> Setup; // none: no lock is plugged in
    QStringList Args;
    QStringList Lines;
    int Exit = 0;
    QString Outcome;
    int Step{};
    // The upgrade's read-back as JSON reports it; empty for null.
    QString Verification{};
    int CloseFailures{};

    friend void PrintTo(const CliCase& row, std::ostream* out) { *out << row.Label; }
};

std::vector<CliCase> Cases() {
    const QStringList view{"view"};
    const QStringList upgrade{"upgrade"};
    std::vector<CliCase> cases{
        {"ViewNoLock", {}, view, {texts::NotInsertedOrOld, texts::Separator}, 3, "not-upgraded"},
        {"ViewOldLock",
         OldLock(),
         view,
         {texts::NotInsertedOrOld, texts::Separator},
         3,
         "not-upgraded"},
        {"ViewUpgraded", CompletedLock(), view, Info + QStringList{texts::Separator}, 0, "shown"},
        // The check opens and closes; the information's first read fails.
        {"ViewReadFails",
         With(CompletedLock(), {Fault(Lock, "read", 1)}),
         view,
         {texts::ReadFailed, texts::Separator},
         5,
         "read-failed"},
        {"UpgradeNoLock", {}, upgrade, {texts::OpenFailed, texts::Separator}, 3, "open-failed"},
        {"UpgradeOld", OldLock(), upgrade, UpgradedLines, 0, "upgraded", 0, "passed"},
        {"UpgradeOldNoVerify",
         OldLock(),
         {"upgrade", "--no-verify"},
         UpgradedLines,
         0,
         "upgraded",
         0,
         "skipped"},
        {"UpgradeCompleted",
         CompletedLock(),
         upgrade,
         {texts::NoUpgradeNeeded, texts::Separator},
         0,
         "nothing-to-do"},
        // Interrupted: upgraded, without the online-update settings. No terminal, no flag: no.
        {"UpgradeInterrupted",
         UpgradedLock(),
         upgrade,
         {texts::SettingsNotWritten, texts::Separator},
         7,
         "left-unfinished"},
        {"UpgradeInterruptedNoFinish",
         UpgradedLock(),
         {"upgrade", "--no-finish"},
         {texts::SettingsNotWritten, texts::Separator},
         7,
         "left-unfinished"},
        {"FinishInterrupted",
         UpgradedLock(),
         {"upgrade", "--finish"},
         UpgradedLines,
         0,
         "finished",
         0,
         "passed"},
        {"FinishWrite2Fails",
         With(UpgradedLock(), {Fault(Lock, "write", 2)}),
         {"upgrade", "--finish"},
         {texts::Opened, FailureOfWrite(2), texts::Separator},
         6,
         "failed-at-step",
         3},
        {"FinishOpenFails",
         With(UpgradedLock(), {Fault(Lock, "open", 3)}),
         {"upgrade", "--finish"},
         {texts::OpenFailed, texts::Separator},
         4,
         "open-failed"},
        {"UpgradeOpenFails",
         With(OldLock(), {Fault(Lock, "open", 1)}),
         upgrade,
         {texts::OpenFailed, texts::Separator},
         4,
         "open-failed"},
        {"UpgradeOperationFails",
         With(OldLock(), {Fault(Lock, "upgrade", 1)}),
         upgrade,
         {texts::Opened, texts::UpgradeFailed(1), texts::Separator},
         6,
         "failed-at-step",
         1},
        {"UpgradeServicePathUnreadable",
         With(UpgradedLock(), {Fault(Lock, "read", 1)}),
         upgrade,
         {texts::ReadFailed, texts::Separator},
         5,
         "read-failed"},
        // The upgrade itself reads nothing: the first read is the read-back's. The lock is not
        // known to be upgraded.
        {"ReadBackUnreadable", With(OldLock(), {Fault(Lock, "read", 1)}), upgrade,
         UpgradedLines + QStringList{ReadBackFailed, texts::Separator}, 8, "mismatch", 0,
         "unreadable"},
        {"ReadBackNotWantedWithNoVerify",
         With(OldLock(), {Fault(Lock, "read", 1)}),
         {"upgrade", "--no-verify"},
         UpgradedLines,
         0,
         "upgraded",
         0,
         "skipped"},
        {"EveryCloseFails", With(CompletedLock(), {Fault(Lock, "close", 1, true)}), view,
         Info + QStringList{texts::Separator}, 0, "shown", 0, "", 4},
        {"LockOptionThisLock",
         OldLock(),
         {"upgrade", "--lock", "0005c3e9"},
         UpgradedLines,
         0,
         "upgraded",
         0,
         "passed"},
        {"LockOptionOtherLock",
         OldLock(),
         {"upgrade", "--lock", "0005C3EA"},
         {QStringLiteral("数字安全锁编号 0005C3E9 不是指定的 0005C3EA，没有处理"),
          texts::Separator},
         3,
         "refused"},
    };
    for (int write = 1; write <= 6; ++write) {
        cases.push_back({"UpgradeWrite" + std::to_string(write) + "Fails",
                         With(OldLock(), {Fault(Lock, "write", write)}),
                         upgrade,
                         {texts::Opened, FailureOfWrite(write), texts::Separator},
                         6,
                         "failed-at-step",
                         UpgradeWrites().at(static_cast<std::size_t>(write - 1)).FailureNumber});
    }
    return cases;
}

class CliRunTest : public testsupport::PortsTest, public ::testing::WithParamInterface<CliCase> {
protected:
    // Takes every lock out and prepares the row's again.
    void Fresh(const std::vector<ToolLine>& setup) {
        TakeEveryLockOut(Ports, Drawer);
        Prepare(setup);
    }
};

// Whether value is the step a report or a record gives: a number from 1, or null (never 0)
// where no step failed.
void ExpectStep(const QJsonValue& value, int step) {
    if (step == 0) {
        EXPECT_TRUE(value.isNull()) << "step " << value.toInt();
    } else {
        EXPECT_TRUE(value.isDouble());
        EXPECT_EQ(value.toInt(), step);
    }
}

// The history's record of the run: the command given (an upgrade on an upgraded lock too),
// its outcome and the lines it printed. A lock --lock does not name is refused before any
// command, and recorded with the number of the lock found.
void ExpectRecorded(const CliCase& row, const TRun& run) {
    const TRun listed = RunProgram({"history", "--json"});
    ASSERT_EQ(listed.Exit, 0) << listed.Err.toStdString();
    const std::vector<QJsonObject> records = JsonRecords(listed.Lines());
    ASSERT_EQ(records.size(), 1U) << listed.Out.toStdString();
    const QJsonObject& record = records.front();
    // The press's command is the one given, as the run's JSON names it, whatever it did.
    EXPECT_EQ(record.value("command").toString(), row.Args.first());
    EXPECT_EQ(record.value("outcome").toString(), row.Outcome);
    EXPECT_EQ(record.value("step").toInt(0), row.Step);
    ExpectStep(record.value("step"), row.Step);
    if (row.Outcome == QStringLiteral("refused")) {
        EXPECT_EQ(record.value("lock").toString(), LockNumber);
    }
    QStringList lines;
    for (const QJsonValue& line : record.value("lines").toArray()) {
        lines << line.toString();
    }
    EXPECT_EQ(lines, run.Lines());
}

TEST_P(CliRunTest, LinesExitCodeAndJson) {
    const CliCase& row = GetParam();
    Fresh(row.Setup);
    const TRun text = RunProgram(row.Args);
    EXPECT_EQ(text.Lines(), row.Lines) << text.Err.toStdString();
    EXPECT_EQ(text.Exit, row.Exit);
    EXPECT_EQ(text.Err.count(texts::CloseFailedText), row.CloseFailures) << text.Err.toStdString();
    ExpectRecorded(row, text);

    Fresh(row.Setup);
    const TRun json = RunProgram(row.Args + QStringList{"--json"});
    EXPECT_EQ(json.Exit, row.Exit);
    const std::vector<QJsonObject> objects = JsonObjects(json.Lines());
    ASSERT_EQ(objects.size(), 1U) << json.Out.toStdString();
    const QJsonObject& report = objects.front();
    ExpectReportShape(report, row.Args.first());
    EXPECT_EQ(report.value("outcome").toString(), row.Outcome);
    EXPECT_EQ(report.value("exit").toInt(), row.Exit);
    EXPECT_EQ(report.value("step").toInt(0), row.Step);
    ExpectStep(report.value("step"), row.Step);
    EXPECT_EQ(report.value("close_failures").toInt(), row.CloseFailures);
    QStringList lines;
    for (const QJsonValue& line : report.value("lines").toArray()) {
        lines << line.toString();
    }
    EXPECT_EQ(lines, row.Lines);
    if (row.Args.first() == QStringLiteral("upgrade")) {
        EXPECT_EQ(report.value("verification").toString(), row.Verification);
    }
    if (row.Outcome == QStringLiteral("shown")) {
        EXPECT_EQ(report.value("lock").toString(), LockNumber);
        EXPECT_EQ(report.value("category").toString(), QStringLiteral("Trading"));
        EXPECT_EQ(report.value("code").toString(), QStringLiteral("TST-0042-0731"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CliRunTest, ::testing::ValuesIn(Cases()),
                         testsupport::LabelOf<CliCase>);

class CliTest : public testsupport::PortsTest {};

// The window's golden transcripts, run command by command on the command line.
TEST_F(CliTest, GoldenTranscripts) {
    const std::vector<ToolLine> lock{Create(Lock, "5C3E9", false), SetCode(Lock, "ACME-2024-0099"),
                                     SetCategory(Lock, "经营企业")};
    struct Golden {
        const char* File;
        std::vector<ToolLine> Setup;
        std::vector<std::pair<QStringList, int>> Runs;
    };
    const std::vector<Golden> goldens{
        {"transcript.txt", lock, {{{"view"}, 3}, {{"upgrade"}, 0}, {{"view"}, 0}}},
        {"interrupted.txt",
         With(lock, {Fault(Lock, "write", 4)}),
         {{{"upgrade"}, 6}, {{"upgrade", "--finish"}, 0}, {{"view"}, 0}}},
    };
    for (const Golden& golden : goldens) {
        SCOPED_TRACE(golden.File);
        TakeEveryLockOut(Ports, Drawer);
        ASSERT_TRUE(Prepare(golden.Setup));
        QString out;
        for (const auto& [args, exit] : golden.Runs) {
            const TRun run = RunProgram(args);
            EXPECT_EQ(run.Exit, exit) << args.join(u' ').toStdString();
            out += run.Out;
        }
        QFile file(QStringLiteral(CLI_GOLDEN_DIR "/") + QLatin1String(golden.File));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.toStdString(), file.readAll().toStdString());
    }
}

// Errors before any lock is touched are JSON objects too, with their own exit codes.
TEST_F(CliTest, ErrorsAsJson) {
    const QString badDriver = QString::fromStdString((Root / "bad-driver.ini").string());
    QFile fixture(Settings);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QFile file(badDriver);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fixture.readAll().replace("Kind=softlock",
                                         "Kind=library\nLibrary=/nonexistent/libdriver.so\n"
                                         "EntryPoint=entry"));
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    struct ErrorRun {
        QStringList Args;
        QString Kind;
        int Exit;
    };
    for (const ErrorRun& run : std::vector<ErrorRun>{
             {{"frobnicate"}, "usage", 2},
             {{"view", "--bogus"}, "usage", 2},
             {{"view", "--lock", "12345"}, "usage", 2},
             {{"view", "--finish"}, "usage", 2},
             {{"view", "--count", "2"}, "usage", 2},
             // Seconds and counts are digits alone: no sign, no space.
             {{"view", "--wait= 5"}, "usage", 2},
             {{"view", "--wait=+1"}, "usage", 2},
             {{"upgrade", "--each", "--count", "+2"}, "usage", 2},
             {{"upgrade", "--each", "--count", "2 "}, "usage", 2},
             {{"view", "--settings", "/nonexistent/UPSoftdog.ini"}, "settings", 1},
             {{"view", "--settings", badDriver}, "driver", 1},
         }) {
        SCOPED_TRACE(run.Args.join(u' ').toStdString());
        const TRun text = RunProgram(run.Args);
        EXPECT_EQ(text.Exit, run.Exit);
        EXPECT_TRUE(text.Out.isEmpty()) << text.Out.toStdString();
        EXPECT_FALSE(text.Err.isEmpty());
        const TRun json = RunProgram(run.Args + QStringList{"--json"});
        EXPECT_EQ(json.Exit, run.Exit);
        const std::vector<QJsonObject> objects = JsonObjects(json.Lines());
        ASSERT_EQ(objects.size(), 1U);
        EXPECT_EQ(objects.front().keys(), (QStringList{"error", "exit", "message"}));
        EXPECT_EQ(objects.front().value("error").toString(), run.Kind);
        EXPECT_EQ(objects.front().value("exit").toInt(), run.Exit);
        EXPECT_FALSE(objects.front().value("message").toString().isEmpty());
    }
    // After "--" nothing is an option: --json there is a stray argument, said as text.
    const TRun stray = RunProgram({"view", "--", "--json"});
    EXPECT_EQ(stray.Exit, 2);
    EXPECT_TRUE(stray.Out.isEmpty()) << stray.Out.toStdString();
    EXPECT_TRUE(stray.Err.contains(QStringLiteral("--json"))) << stray.Err.toStdString();
}

// The manual page lists every kind of JSON error the program can print, and no other.
TEST_F(CliTest, EveryJsonErrorKindIsDocumented) {
    QFile manual(QStringLiteral(CLI_MANUAL_PAGE));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString section = QString::fromUtf8(manual.readAll())
                                .section(QStringLiteral("## Error objects"), 1)
                                .section(QStringLiteral("\n#"), 0, 0);
    QStringList documented;
    static const QRegularExpression kind(QStringLiteral("^\\*\"([a-z-]+)\"\\*$"),
                                         QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& match : kind.globalMatch(section)) {
        documented << match.captured(1);
    }
    QStringList emitted;
    for (const char* name : JsonErrorKinds) {
        emitted << QString::fromLatin1(name);
    }
    EXPECT_EQ(documented, emitted);
    // The kind the review found missing is among them, as the program prints it.
    const TRun sync = RunProgram({"history", "--sync", "--json"});
    EXPECT_EQ(sync.Exit, 1);
    ASSERT_EQ(JsonObjects(sync.Lines()).size(), 1U) << sync.Out.toStdString();
    EXPECT_TRUE(documented.contains(JsonObjects(sync.Lines()).front().value("error").toString()));
}

// --help shows every exit code, --version the version; neither needs settings or a display.
TEST_F(CliTest, HelpAndVersionWithoutADisplay) {
    QProcessEnvironment bare;
    const TRun help = RunProgram({"--help"});
    EXPECT_EQ(help.Exit, 0);
    for (const TExitCodeRow& row : ExitCodeTable) {
        EXPECT_TRUE(help.Out.contains(QStringLiteral("  %1  ").arg(row.Code, 3)))
            << row.Code << help.Out.toStdString();
    }
    // The manual page's table has the same codes.
    QFile manual(QStringLiteral(CLI_MANUAL_PAGE));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(manual.readAll());
    const QString exitStatus = page.section(QStringLiteral("# EXIT STATUS"), 1).section(u'#', 0, 0);
    for (const TExitCodeRow& row : ExitCodeTable) {
        EXPECT_TRUE(exitStatus.contains(QStringLiteral("\n*%1*\n").arg(row.Code))) << row.Code;
    }
    const TRun version = RunProgram({"--version"});
    EXPECT_EQ(version.Exit, 0);
    EXPECT_TRUE(version.Out.startsWith(QStringLiteral("upsoftdog ")));
}

// Linked to Qt Core alone (Qt D-Bus comes with the inhibitor's module, at the first write), never
// to Qt Gui or Widgets; runs with no display at all.
TEST_F(CliTest, NoGuiLibraries) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(CLI_PROGRAM)});
    ASSERT_TRUE(ldd.waitForFinished());
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    EXPECT_TRUE(libraries.contains(QStringLiteral("libQt6Core")));
    EXPECT_FALSE(libraries.contains(QStringLiteral("libQt6Gui"))) << libraries.toStdString();
    EXPECT_FALSE(libraries.contains(QStringLiteral("libQt6Widgets")));
    EXPECT_FALSE(libraries.contains(QStringLiteral("libQt6DBus")));

    ASSERT_TRUE(Prepare(CompletedLock()));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QLatin1String(name));
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CLI_PROGRAM), {"view", "--settings", Settings});
    ASSERT_TRUE(program.waitForFinished());
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()).split(u'\n').first(),
              Info.first());
}

// A stop signal raised before the nth write is held: the writes end, the lock closes, and the
// program says what happened and ends with 130. Never a success line for an incomplete lock.
TEST_F(CliTest, StopSignalDuringTheWrites) {
    const QString settings = TapSettings(Root);
    struct Stop {
        int Write;
        int Signal;
    };
    for (const Stop stop : std::vector<Stop>{{1, SIGINT},
                                             {2, SIGINT},
                                             {3, SIGTERM},
                                             {4, SIGINT},
                                             {5, SIGHUP},
                                             {6, SIGINT},
                                             {7, SIGTERM}}) {
        SCOPED_TRACE("signal " + std::to_string(stop.Signal) + " before write " +
                     std::to_string(stop.Write));
        TakeEveryLockOut(Ports, Drawer);
        ASSERT_TRUE(Prepare(OldLock()));
        QProcessEnvironment hooks;
        hooks.insert("TAPDRIVER_STOP_BEFORE_WRITE", QString::number(stop.Write));
        hooks.insert("TAPDRIVER_STOP_SIGNAL", QString::number(stop.Signal));
        const TRun run = RunProgram({"upgrade", "--settings", settings}, hooks);
        // Write 7 does not exist: the read-back runs, and the signal never comes.
        const bool raised = stop.Write <= 6;
        EXPECT_EQ(run.Exit, raised ? 130 : 0) << run.Err.toStdString();
        EXPECT_EQ(run.Lines(), UpgradedLines);
        // The lock is complete: nothing is left to write.
        const TRun after = RunProgram({"upgrade", "--json"});
        EXPECT_EQ(JsonObjects(after.Lines()).front().value("outcome").toString(),
                  QStringLiteral("nothing-to-do"));
    }
}

// On a terminal the interrupted upgrade asks the window's question with [y/N]; y writes, anything
// else (Enter alone included) does not. script(1) gives the program its terminal.
TEST_F(CliTest, QuestionOnATerminal) {
    struct Answer {
        QByteArray Typed;
        int Exit;
        QStringList Lines;
    };
    for (const Answer& answer :
         std::vector<Answer>{{"y\n", 0, UpgradedLines},
                             {"\n", 7, {texts::SettingsNotWritten, texts::Separator}},
                             {"n\n", 7, {texts::SettingsNotWritten, texts::Separator}}}) {
        SCOPED_TRACE(answer.Typed.toStdString());
        TakeEveryLockOut(Ports, Drawer);
        ASSERT_TRUE(Prepare(UpgradedLock()));
        QProcess terminal;
        terminal.start(QStringLiteral("script"),
                       {"-qec",
                        QStringLiteral("%1 upgrade --no-verify --settings %2")
                            .arg(QStringLiteral(CLI_PROGRAM), Settings),
                        "/dev/null"});
        ASSERT_TRUE(terminal.waitForStarted());
        QByteArray shown;
        while (!shown.contains("[y/N] ") && terminal.waitForReadyRead(5000)) {
            shown += terminal.readAllStandardOutput();
        }
        ASSERT_TRUE(QString::fromUtf8(shown).contains(texts::WriteSettingsQuestion +
                                                      QStringLiteral("[y/N] ")))
            << shown.toStdString();
        terminal.write(answer.Typed);
        ASSERT_TRUE(terminal.waitForFinished(10000));
        EXPECT_EQ(terminal.exitCode(), answer.Exit);
        // The terminal shows the question, the echoed answer and the lines, with CR LF ends.
        const QString rest =
            QString::fromUtf8(shown + terminal.readAllStandardOutput()).remove(u'\r');
        EXPECT_TRUE(rest.endsWith(answer.Lines.join(u'\n') + u'\n')) << rest.toStdString();
    }
}

// A lock that does not keep what it was given fails the read-back with its own line and code.
TEST_F(CliTest, ReadBackMismatch) {
    ASSERT_TRUE(Prepare(OldLock()));
    QProcessEnvironment hooks;
    hooks.insert("TAPDRIVER_CORRUPT_READ", "830");
    const TRun run = RunProgram({"upgrade", "--json", "--settings", TapSettings(Root)}, hooks);
    EXPECT_EQ(run.Exit, 8);
    const QJsonObject report = JsonObjects(run.Lines()).front();
    EXPECT_EQ(report.value("verification").toString(), QStringLiteral("mismatch"));
    EXPECT_EQ(report.value("outcome").toString(), QStringLiteral("mismatch"));
    EXPECT_EQ(report.value("lines").toArray().at(3).toString(), ReadBackFailed);
}

// The outcome of the last press the history recorded.
QString LastRecordedOutcome() {
    const std::vector<QJsonObject> records = JsonRecords(RunProgram({"history", "--json"}).Lines());
    return records.empty() ? QString() : records.back().value("outcome").toString();
}

// Output that cannot be written (a full disk, a closed standard output) ends with 9 and says so
// on standard error; the press is recorded as it went. A lock's own failure code comes first.
TEST_F(CliTest, OutputThatCannotBeWritten) {
    const QString cannotWrite = QStringLiteral("upsoftdog: 无法写入标准输出：");
    struct Case {
        const char* Label;
        std::vector<ToolLine> Setup;
        QString Script;
        int Exit;
        QString Recorded; // the last record's outcome; empty: not a press
    };
    const QString run = QStringLiteral("\"$UPSOFTDOG\" %1 --settings \"$SETTINGS\" %2");
    for (const Case& row : std::vector<Case>{
             {"view to a full disk", CompletedLock(), run.arg("view", "> /dev/full"), 9, "shown"},
             {"view --json to a full disk", CompletedLock(), run.arg("view --json", "> /dev/full"),
              9, "shown"},
             {"view to a closed output", CompletedLock(), run.arg("view", ">&-"), 9, "shown"},
             {"history --csv to a full disk", CompletedLock(),
              run.arg("history --csv", "> /dev/full"), 9, ""},
             {"--help to a full disk", {}, run.arg("--help", "> /dev/full"), 9, ""},
             {"no lock, to a full disk", {}, run.arg("view", "> /dev/full"), 3, "not-upgraded"},
         }) {
        SCOPED_TRACE(row.Label);
        TakeEveryLockOut(Ports, Drawer);
        ASSERT_TRUE(Prepare(row.Setup));
        const TRun result = RunShell(row.Script);
        EXPECT_EQ(result.Exit, row.Exit) << result.Err.toStdString();
        EXPECT_EQ(result.Err.count(cannotWrite), 1) << result.Err.toStdString();
        if (!row.Recorded.isEmpty()) {
            EXPECT_EQ(LastRecordedOutcome(), row.Recorded);
        }
    }
}

// A reader that goes away while an upgrade runs (upgrade | head -c1) does not cut it short: the
// writes and the read-back go on, the record says upgraded, and the run ends with 9.
TEST_F(CliTest, AReaderThatGoesAwayDoesNotCutAnUpgradeShort) {
    ASSERT_TRUE(Prepare(OldLock()));
    const QString log = QString::fromStdString((Root / "calls.log").string());
    const QString gone = QString::fromStdString((Root / "reader-gone").string());
    QProcessEnvironment environment;
    environment.insert("TAP_SETTINGS", TapSettings(Root));
    environment.insert("GONE", gone);
    environment.insert("TAPDRIVER_LOG", log);
    // Before the first write, the first line is out: the driver waits until its reader is gone.
    environment.insert("TAPDRIVER_RUN_BEFORE_WRITE", "1");
    environment.insert(
        "TAPDRIVER_RUN",
        "for i in $(seq 200); do [ -e \"$GONE\" ] && exit 0; sleep 0.05; done; exit 1");
    const TRun run = RunShell("\"$UPSOFTDOG\" upgrade --settings \"$TAP_SETTINGS\" |"
                              " { head -c1 >/dev/null; exec 0<&-; touch \"$GONE\"; }\n"
                              "exit \"${PIPESTATUS[0]}\"",
                              environment);
    EXPECT_EQ(run.Exit, 9) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("无法写入标准输出"))) << run.Err.toStdString();
    EXPECT_EQ(LastRecordedOutcome(), QStringLiteral("upgraded"));
    // The six writes, then the read-back's five reads.
    const QStringList calls = TappedCalls(log);
    const auto lastWrite = std::find_if(calls.rbegin(), calls.rend(), [](const QString& call) {
        return call.startsWith(QStringLiteral("write"));
    });
    EXPECT_EQ(calls.filter(QRegularExpression(QStringLiteral("^write"))).size(), 6);
    EXPECT_EQ(
        std::count_if(calls.rbegin(), lastWrite,
                      [](const QString& call) { return call.startsWith(QStringLiteral("read")); }),
        5)
        << calls.join(u',').toStdString();
    const TRun after = RunProgram({"upgrade", "--json"});
    EXPECT_EQ(JsonObjects(after.Lines()).front().value("outcome").toString(),
              QStringLiteral("nothing-to-do"));
}

// --settings with a path that is not UTF-8 reads that very file.
TEST_F(CliTest, ASettingsPathThatIsNotUtf8) {
    ASSERT_TRUE(Prepare(CompletedLock()));
    const std::filesystem::path file = Root / "s\xff.ini";
    std::filesystem::copy_file(Settings.toStdString(), file);
    QProcessEnvironment environment;
    environment.insert("ROOT", QString::fromStdString(Root.string()));
    const TRun run =
        RunShell("\"$UPSOFTDOG\" view --settings \"$ROOT/s$(printf '\\377').ini\"", environment);
    EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Lines(), Info + QStringList{texts::Separator});
}

// --wait asks the driver's find at most 4 times a second and gives up after its time.
TEST_F(CliTest, WaitPollsAtMostFourTimesASecond) {
    const QString log = QString::fromStdString((Root / "calls.log").string());
    QProcessEnvironment hooks;
    hooks.insert("TAPDRIVER_LOG", log);
    QElapsedTimer timer;
    timer.start();
    const TRun run = RunProgram({"view", "--wait=2", "--settings", TapSettings(Root)}, hooks);
    const double seconds = static_cast<double>(timer.elapsed()) / 1000.0;
    EXPECT_EQ(run.Exit, 3);
    EXPECT_GE(seconds, 2.0);
    const QStringList calls = TappedCalls(log);
    const auto finds =
        calls.count(QStringLiteral("find current")) + calls.count(QStringLiteral("find legacy"));
    // The wait's finds, plus the command's own (two: the check, and the upgrade's legacy find).
    EXPECT_LE(static_cast<double>(finds), 4.0 * seconds + 3) << calls.join(u',').toStdString();
    EXPECT_GE(finds, 6);
    EXPECT_EQ(run.Lines(), (QStringList{texts::NotInsertedOrOld, texts::Separator}));
}

// A lock plugged in while --wait waits is handled as soon as it answers.
TEST_F(CliTest, WaitForALock) {
    QProcess program;
    program.start(QStringLiteral(CLI_PROGRAM),
                  {"view", "--wait", "--json", "--settings", Settings});
    ASSERT_TRUE(program.waitForStarted());
    QThread::msleep(600);
    EXPECT_EQ(program.state(), QProcess::Running);
    ASSERT_TRUE(Prepare(CompletedLock()));
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    const std::vector<QJsonObject> objects =
        JsonObjects(QString::fromUtf8(program.readAllStandardOutput()).trimmed().split(u'\n'));
    ASSERT_EQ(objects.size(), 1U);
    EXPECT_EQ(objects.front().value("outcome").toString(), QStringLiteral("shown"));
}

// One run of the production loop: each lock plugged in in turn, its report read, and pulled out
// again unless it is the last one; the run must end on its own, the last lock still in.
struct EachStep {
    std::vector<ToolLine> PlugIn;
    std::string Name;
    QString Outcome;
    int Exit;
};

void RunEach(const QStringList& args, const QProcessEnvironment& hooks,
             const std::vector<EachStep>& steps, int exit) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(hooks);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(CLI_PROGRAM), args);
    ASSERT_TRUE(program.waitForStarted());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const EachStep& step = steps[i];
        SCOPED_TRACE("lock " + std::to_string(i + 1) + ": " + step.Name);
        ASSERT_TRUE(Prepare(step.PlugIn));
        QElapsedTimer timer;
        timer.start();
        while (!program.canReadLine() && timer.elapsed() < 10000) {
            program.waitForReadyRead(200);
        }
        ASSERT_TRUE(program.canReadLine()) << program.readAllStandardError().toStdString();
        const std::vector<QJsonObject> report =
            JsonObjects({QString::fromUtf8(program.readLine()).trimmed()});
        ExpectReportShape(report.front(), QStringLiteral("upgrade"));
        EXPECT_EQ(report.front().value("outcome").toString(), step.Outcome);
        EXPECT_EQ(report.front().value("exit").toInt(), step.Exit);
        if (i + 1 < steps.size()) {
            ASSERT_TRUE(Prepare({{"unplug", step.Name}}));
        }
    }
    ASSERT_TRUE(program.waitForFinished(5000)) << "--count did not end the run after its report";
    EXPECT_EQ(program.exitCode(), exit);
}

// --each --count N ends right after the N-th report, with that lock still plugged in; a lock
// that failed keeps the run's exit code from 0 whatever follows it; and a lock that did not read
// back what was written is not done: plugged in again, it is checked again.
TEST_F(CliTest, EachEndsAtItsCountAndKeepsAFailure) {
    const auto each = [](int count, const QString& settings) {
        return QStringList{"upgrade", "--each",     "--count", QString::number(count),
                           "--json",  "--settings", settings};
    };
    {
        SCOPED_TRACE("a failed lock, then a good one");
        RunEach(each(2, Settings), {},
                {{{Create("a", "A1", false), Fault("a", "write", 2)}, "a", "failed-at-step", 6},
                 {{Create("b", "B2", false)}, "b", "upgraded", 0}},
                6);
    }
    TakeEveryLockOut(Ports, Drawer);
    {
        // Another lock between its two turns: the loop sees the first one pulled out.
        SCOPED_TRACE("a lock that does not keep what was written, plugged in twice");
        QProcessEnvironment hooks;
        hooks.insert("TAPDRIVER_CORRUPT_READ", "830");
        RunEach(each(3, TapSettings(Root)), hooks,
                {{{Create("c", "C3", false)}, "c", "mismatch", 8},
                 {{Create("d", "D4", false)}, "d", "mismatch", 8},
                 {{{"plug", "c"}}, "c", "left-unfinished", 7}},
                7);
    }
    const TRun mismatched = RunProgram({"history", "--json", "--outcome", "mismatch"});
    EXPECT_EQ(mismatched.Exit, 0);
    ASSERT_EQ(JsonRecords(mismatched.Lines()).size(), 2U) << mismatched.Out.toStdString();
    EXPECT_EQ(JsonRecords(mismatched.Lines()).front().value("lock").toString(),
              QStringLiteral("000000C3"));
}

// Ctrl-C while waiting ends the program at once.
TEST_F(CliTest, StopWhileWaiting) {
    QProcess program;
    program.start(QStringLiteral(CLI_PROGRAM), {"upgrade", "--each", "--settings", Settings});
    ASSERT_TRUE(program.waitForStarted());
    QThread::msleep(500);
    ::kill(static_cast<pid_t>(program.processId()), SIGINT);
    ASSERT_TRUE(program.waitForFinished(2000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 130);
}

// The production loop: locks plugged in and pulled out one after the other while it runs.
TEST_F(CliTest, EachLockOnce) {
    QProcess program;
    program.start(QStringLiteral(CLI_PROGRAM),
                  {"upgrade", "--each", "--count", "3", "--json", "--settings", Settings});
    ASSERT_TRUE(program.waitForStarted());
    QStringList reports;
    // Plugs a lock in, waits for the loop's report on it, pulls it out.
    const auto handle = [&](const std::vector<ToolLine>& plugIn, const std::string& name) {
        ASSERT_TRUE(Prepare(plugIn));
        QElapsedTimer timer;
        timer.start();
        while (!program.canReadLine() && timer.elapsed() < 10000) {
            program.waitForReadyRead(200);
        }
        ASSERT_TRUE(program.canReadLine()) << "no report on " << name;
        reports << QString::fromUtf8(program.readLine()).trimmed();
        ASSERT_TRUE(Prepare({{"unplug", name}}));
    };
    handle({Create("a", "A1", false)}, "a");
    handle({Create("b", "B2", false)}, "b");
    // The first lock again: upgraded earlier in this run, so reported as done.
    handle({{"plug", "a"}}, "a");
    ASSERT_TRUE(program.waitForFinished(5000)) << "--count 3 did not end the loop";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());

    const std::vector<QJsonObject> objects = JsonObjects(reports);
    ASSERT_EQ(objects.size(), 3U);
    const std::vector<std::pair<QString, QString>> expected{
        {"000000A1", "upgraded"}, {"000000B2", "upgraded"}, {"000000A1", "done-earlier"}};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        ExpectReportShape(objects[i], QStringLiteral("upgrade"));
        EXPECT_EQ(objects[i].value("lock").toString(), expected[i].first);
        EXPECT_EQ(objects[i].value("outcome").toString(), expected[i].second);
        EXPECT_EQ(objects[i].value("exit").toInt(), 0);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
