// The two front ends side by side on the same lock: the window (offscreen, its buttons clicked)
// and upsoftdog print the same lines and make the same driver calls.
#include "BoxAnswerer.h"
#include "CliTestSupport.h"
#include "LockDriverLoader.h"
#include "PortsDir.h"
#include "ProgramTexts.h"
#include "Startup.h"
#include "UpgradeSoftdog.h"
#include "Wiretap.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace clitest;

namespace {

const std::string Lock = "lock";

// One lock state and one press, with the command line that asks for the same.
struct SideBySide {
    std::string Label;
    std::vector<ToolLine> Setup;
    bool View = false;
    QMessageBox::StandardButton Answer = QMessageBox::Ok;
    QStringList CliArgs;
    // Whether upsoftdog reads the upgrade back after the window's calls.
    bool ReadBack = false;

    friend void PrintTo(const SideBySide& row, std::ostream* out) { *out << row.Label; }
};

std::vector<ToolLine> Old() {
    return {Create(Lock, "5C3E9", false), SetCode(Lock, "TST-0042-0731"),
            SetCategory(Lock, "经营企业")};
}
std::vector<ToolLine> Interrupted() {
    return {Create(Lock, "5C3E9", true), SetCode(Lock, "TST-0042-0731"),
            SetCategory(Lock, "经营企业")};
}
std::vector<ToolLine> Completed() {
    std::vector<ToolLine> lines = Interrupted();
    for (const testsupport::TExpectedWrite& write : UpgradeWrites()) {
        lines.push_back(WriteText(Lock, write.Offset, write.Bytes));
    }
    return lines;
}
std::vector<ToolLine> With(std::vector<ToolLine> lines, const ToolLine& more) {
    lines.push_back(more);
    return lines;
}

// The read-back's calls: the upgraded lock opened again and the five fields read in turn.
const QStringList ReadBackCalls{"find current", "open current", "read 370 5",  "read 800 20",
                                "read 820 10",  "read 830 60",  "read 890 10", "close"};

class FrontEndsTest : public testsupport::PortsTest,
                      public ::testing::WithParamInterface<SideBySide> {
protected:
    void Fresh(const std::vector<ToolLine>& setup) {
        for (const auto& dir : {Ports, Drawer}) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
                std::filesystem::remove_all(entry.path());
            }
        }
        Prepare(setup);
    }

    // The window's calls as the test driver's log names them.
    static QStringList WindowCalls(const TDeploymentSettings& settings) {
        QStringList calls;
        for (const TTappedCall& call : TWiretap::Instance().Calls) {
            const std::string text = CallText(call, settings.Lock);
            calls << QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        }
        return calls;
    }
};

TEST_P(FrontEndsTest, SameLinesAndDriverCalls) {
    const SideBySide& row = GetParam();
    TDeploymentSettings settings;
    TSettingsError error;
    ASSERT_TRUE(LoadDeploymentSettingsFile(Settings, settings, error))
        << error.Message().toStdString();

    // The window.
    Fresh(row.Setup);
    const LockDriverEntry driver = ResolveLockDriver(settings, Settings, error);
    ASSERT_NE(driver, nullptr);
    TWiretap::Instance().Reset(driver);
    QStringList windowLines;
    QStringList windowCalls;
    {
        const std::unique_ptr<Tmain> window = CreateMainWindow(settings, &TWiretap::Entry);
        window->show();
        TBoxAnswerer answerer(row.Answer);
        QTest::mouseClick(row.View ? window->Btn_View : window->Btn_Upgrade, Qt::LeftButton);
        windowLines = window->Memo->toPlainText().split(u'\n');
        windowCalls = WindowCalls(settings);
    }
    TWiretap::Instance().Reset();

    // upsoftdog, on the same lock made again.
    Fresh(row.Setup);
    const QString log = QString::fromStdString((Root / "calls.log").string());
    QProcessEnvironment tap;
    tap.insert("TAPDRIVER_LOG", log);
    const TRun run = RunProgram(row.CliArgs + QStringList{"--settings", TapSettings(Root)}, tap);

    ASSERT_FALSE(windowCalls.isEmpty());
    EXPECT_EQ(run.Lines(), windowLines) << run.Err.toStdString();
    EXPECT_EQ(TappedCalls(log), windowCalls + (row.ReadBack ? ReadBackCalls : QStringList()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrontEndsTest,
    ::testing::Values(
        SideBySide{"ViewUpgraded", Completed(), true, QMessageBox::Ok, {"view"}},
        SideBySide{"ViewOld", Old(), true, QMessageBox::Ok, {"view"}},
        SideBySide{"ViewNoLock", {}, true, QMessageBox::Ok, {"view"}},
        SideBySide{"ViewEveryCloseFails",
                   With(Completed(), Fault(Lock, "close", 1, true)),
                   true,
                   QMessageBox::Ok,
                   {"view"}},
        SideBySide{"UpgradeOld", Old(), false, QMessageBox::Ok, {"upgrade"}, true},
        SideBySide{"UpgradeWrite3Fails",
                   With(Old(), Fault(Lock, "write", 3)),
                   false,
                   QMessageBox::Ok,
                   {"upgrade"}},
        SideBySide{"UpgradeCompleted", Completed(), false, QMessageBox::Yes, {"upgrade"}},
        SideBySide{
            "FinishYes", Interrupted(), false, QMessageBox::Yes, {"upgrade", "--finish"}, true},
        SideBySide{"FinishNo", Interrupted(), false, QMessageBox::No, {"upgrade", "--no-finish"}}),
    testsupport::LabelOf<SideBySide>);

} // namespace
