// The program's start-up in process: a code the tool stores under a key once read differently
// by the two is shown decoded in the window; a bad settings file is the start-up error box; the
// driver library, loaded after the first paint, serves the first press, however early, or stops
// the program over its window, and every press that still comes says why; after the first paint
// the history tells the upgrades that were cut short.
#include "BadSettingsFiles.h"
#include "BoxAnswerer.h"
#include "ChildProcess.h"
#include "HistoryRecorder.h"
#include "LockDriverLoader.h"
#include "PortsDir.h"
#include "ProgramTexts.h"
#include "Startup.h"
#include "Station.h"
#include "ToolRunner.h"
#include "UpgradeSoftdog.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace testsupport;
using namespace settingstest;

namespace {

// Whether Qt SQL is mapped into this process.
bool SqlLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Sql");
}

// The user's settings file, where TPortsDir points the program and the tool.
class StartupWindowTest : public PortsTest {
protected:
    fs::path UserFile() const { return Root / "config/SecurityLock/UPSoftdog.ini"; }
};

struct KeyCase {
    const char* Label;
    const char* Key; // as the settings file writes it
};

class KeyAgreementTest : public StartupWindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyAgreementTest, ACodeTheToolStoresIsShownDecoded) {
    std::string settings = GoodSettings;
    settings.replace(settings.find("EntKey-for-tests"), 16, GetParam().Key);
    WriteFile(UserFile(), settings);
    // The tool reads the program's settings, as the program does.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"create", "demo", "--id", "C0FFEE"},
          std::vector<std::string>{"set-code", "demo", "ENT-2026-0815"},
          std::vector<std::string>{"set-category", "demo", "企业"},
          std::vector<std::string>{"upgrade", "demo"}}) {
        std::string err;
        ASSERT_EQ(RunTool(command, nullptr, &err), 0) << command[0] << ": " << err;
    }
    TDeploymentSettings loaded;
    LockDriverEntry entry = nullptr;
    ASSERT_TRUE(LoadStartupSettings(loaded, entry));
    const std::unique_ptr<Tmain> window = CreateMainWindow(loaded, entry);
    window->Btn_ViewClick();
    const QString memo = window->Memo->toPlainText();
    EXPECT_TRUE(memo.contains(texts::InfoLines(QStringLiteral("00C0FFEE"), QStringLiteral("企业"),
                                               QStringLiteral("ENT-2026-0815"))
                                  .join(u'\n')))
        << memo.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyAgreementTest,
                         ::testing::Values(KeyCase{"QuotesInside", "Key\"1234567\"xyz"},
                                           KeyCase{"Backslash", "abc\\\\def12"},
                                           KeyCase{"Chinese", "企业密钥"}),
                         LabelOf<KeyCase>);

// The box before any window, with the message that names the file, and no window after it.
TEST_F(StartupWindowTest, ABadSettingsFileIsTheStartUpErrorBox) {
    fs::create_directories(UserFile().parent_path());
    BadFiles[0].Make(UserFile());
    TSettingsError expected;
    SettingsFailure(expected, BadFiles[0].Problem, QString::fromStdString(UserFile().string()));
    TBoxAnswerer answerer;
    EXPECT_EQ(StartMainWindow(), nullptr);
    ASSERT_EQ(answerer.Seen.size(), 1u);
    EXPECT_EQ(answerer.Seen[0].Name, QStringLiteral("StartupErrorBox"));
    EXPECT_EQ(answerer.Seen[0].Text, expected.Message());
}

// A test station's one file: the usual places are not looked at, bad as they are.
TEST_F(StartupWindowTest, TheSettingsOptionReadsOnlyThatFile) {
    fs::create_directories(UserFile().parent_path());
    BadFiles[0].Make(UserFile());
    const fs::path station = Root / "station" / "lock station.ini";
    WriteFile(station, GoodSettings);
    TProgramOptions options;
    options.SettingsFile = QString::fromStdString(station.string());
    options.NoSkin = true;
    TDeploymentSettings loaded;
    LockDriverEntry entry = nullptr;
    ASSERT_TRUE(LoadStartupSettings(loaded, entry, options));
    EXPECT_EQ(loaded.SettingsFile, options.SettingsFile);
    EXPECT_EQ(loaded.ServerAddress, "10.0.0.1");
    EXPECT_FALSE(loaded.SkinActive);
}

// A first run: the box says where the program looked and where the example settings are.
TEST_F(StartupWindowTest, WithoutSettingsTheBoxPointsToTheExample) {
    TSettingsError expected;
    ASSERT_FALSE(LoadDeploymentSettings(*std::make_unique<TDeploymentSettings>(), expected));
    ASSERT_EQ(expected.Kind, TSettingsProblem::NoFile);
    const QString example = ExampleSettingsFile();
    ASSERT_FALSE(example.isEmpty());
    TBoxAnswerer answerer;
    EXPECT_EQ(StartMainWindow(), nullptr);
    ASSERT_EQ(answerer.Seen.size(), 1u);
    EXPECT_EQ(answerer.Seen[0].Text,
              expected.Message() +
                  QStringLiteral("\n示例设置文件：%1。请复制到 %2，填入本单位的值后重新启动。")
                      .arg(example, expected.LookedAt.first()));
}

// The driver library is loaded once the window is painted; a press that comes before (a click
// as soon as the window is built) still finds it loaded, and the lock.
TEST_F(StartupWindowTest, TheFirstPressFindsTheLockHoweverEarly) {
    WriteFile(UserFile(), GoodSettings);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"create", "demo", "--id", "C0FFEE"},
          std::vector<std::string>{"set-code", "demo", "ENT-2026-0815"},
          std::vector<std::string>{"upgrade", "demo"}}) {
        ASSERT_EQ(RunTool(command), 0) << command[0];
    }
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early ? "before the first paint" : "after it");
        const std::unique_ptr<Tmain> window = StartMainWindow();
        ASSERT_NE(window, nullptr);
        if (!early) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            QCoreApplication::processEvents();
        }
        QTest::mouseClick(window->Btn_View, Qt::LeftButton);
        EXPECT_TRUE(window->Memo->toPlainText().contains(QStringLiteral("ENT-2026-0815")))
            << window->Memo->toPlainText().toStdString();
    }
}

// The program's own start leaves the icon and the toolkit's texts for after the first paint:
// once painted, the window carries every size of the icon and a box says 确定.
TEST_F(StartupWindowTest, ThePaintedWindowCarriesTheIconAndTheToolkitsTexts) {
    WriteFile(UserFile(), GoodSettings);
    SetUpApplicationForFirstPaint();
    const std::unique_ptr<Tmain> window = StartMainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    const QIcon icon = window->windowIcon();
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误提示"), QStringLiteral("x"),
                    QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

// A driver library that does not load stops the program before any press: the error box, over
// the window, names the settings file and key, and the application's loop ends with 1.
TEST_F(StartupWindowTest, ADriverThatDoesNotLoadStopsTheProgramOverItsWindow) {
    WriteFile(UserFile(), GoodSettings + "[Driver]\nKind=library\nLibrary=/nonexistent/libdrv.so\n"
                                         "EntryPoint=Entry\n");
    TDeploymentSettings settings;
    ASSERT_TRUE(ReadStartupSettings(settings));
    TSettingsError expected;
    ASSERT_EQ(ResolveLockDriver(settings, settings.SettingsFile, expected), nullptr);
    TBoxAnswerer answerer;
    const std::unique_ptr<Tmain> window = StartMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(answerer.Seen.empty()) << "the window comes first";
    // Never waits for ever: a loop not ended by the check ends with 2.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    deadline.start(10000);
    EXPECT_EQ(QApplication::exec(), 1);
    ASSERT_EQ(answerer.Seen.size(), 1u);
    EXPECT_EQ(answerer.Seen[0].Name, QStringLiteral("StartupErrorBox"));
    EXPECT_EQ(answerer.Seen[0].Text, expected.Message());
}

// Upgrades cut short (their program died after the started record) are told in one memo line
// once the window has been painted, never before: the history is not even loaded until then.
// With the history off, nothing is read.
TEST_F(StartupWindowTest, InterruptedUpgradesAreToldAfterTheFirstPaint) {
    WriteFile(UserFile(), GoodSettings);
    TDeploymentSettings settings;
    ASSERT_TRUE(ReadStartupSettings(settings));
    // Two upgrades on two locks and a third on the first one, each in a process that then died.
    for (const char* lock : {"00ABCDEF", "0012ABCD", "00ABCDEF"}) {
        ASSERT_EQ(InChild([&] {
                      THistoryRecorder recorder(settings.History, QStringLiteral("1.0"),
                                                HistoryLibraryFactory(settings.History));
                      THistoryRecord record;
                      record.Started = QDateTime::currentDateTimeUtc();
                      record.Command = QStringLiteral("upgrade");
                      record.Outcome = HistoryOutcome::Started;
                      record.LockNumber = QString::fromLatin1(lock);
                      recorder.Stamp(record);
                      return recorder.Ready() && recorder.Add(record) ? 0 : 1;
                  }),
                  0);
    }
    const bool sqlBefore = SqlLoaded();
    const QString told =
        QStringLiteral("本机有 3 次升级中断，尚未完成（锁 00ABCDEF、0012ABCD）：请逐一插入这些锁，"
                       "按 旧锁升级 完成它们。");
    {
        const std::unique_ptr<Tmain> window = StartMainWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->Memo->toPlainText().isEmpty());
        // (Another test of this program may have loaded it already.)
        EXPECT_EQ(SqlLoaded(), sqlBefore) << "read before the first paint";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Memo->toPlainText().isEmpty(); }, 10000));
        EXPECT_EQ(window->Memo->toPlainText().toStdString(), told.toStdString());
    }
    // A press before the first paint, on an upgraded lock whose settings are missing: its
    // question box runs the event loop, and the word still comes after all of the press's lines.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"create", "demo", "--id", "C0FFEE"},
          std::vector<std::string>{"upgrade", "demo"}}) {
        ASSERT_EQ(RunTool(command), 0) << command[0];
    }
    {
        TBoxAnswerer answerer(QMessageBox::No);
        const std::unique_ptr<Tmain> window = StartMainWindow();
        ASSERT_NE(window, nullptr);
        QTest::mouseClick(window->Btn_Upgrade, Qt::LeftButton);
        ASSERT_EQ(answerer.Seen.size(), 1u);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window->Memo->toPlainText().endsWith(told); }, 10000))
            << window->Memo->toPlainText().toStdString();
        EXPECT_EQ(window->Memo->toPlainText().split(u'\n').size(), 3)
            << window->Memo->toPlainText().toStdString();
    }
    WriteFile(UserFile(), GoodSettings + "[History]\nActive=false\n");
    const std::unique_ptr<Tmain> off = StartMainWindow();
    ASSERT_NE(off, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(off.get()));
    QTest::qWait(100);
    EXPECT_TRUE(off->Memo->toPlainText().isEmpty()) << off->Memo->toPlainText().toStdString();
}

// An entry point the loader refuses (close: a function of the C library, not of the driver
// library): every press says so, in the memo and in the error box, and none blames the lock.
TEST_F(StartupWindowTest, EveryPressWhileTheDriverCannotBeUsedSaysWhy) {
    WriteFile(UserFile(), GoodSettings + "[Driver]\nKind=library\nLibrary=" +
                              SoftLockLibraryPath().toStdString() + "\nEntryPoint=close\n");
    ASSERT_EQ(RunTool({"create", "demo", "--id", "C0FFEE"}), 0);
    TDeploymentSettings settings;
    ASSERT_TRUE(ReadStartupSettings(settings));
    TSettingsError expected;
    ASSERT_EQ(ResolveLockDriver(settings, settings.SettingsFile, expected), nullptr);
    ASSERT_TRUE(expected.Message().contains(QStringLiteral("EntryPoint")))
        << expected.Message().toStdString();
    TBoxAnswerer answerer;
    const std::unique_ptr<Tmain> window = StartMainWindow();
    ASSERT_NE(window, nullptr);
    // The first press comes before the checks after the first paint have run; the others after.
    QStringList memo;
    for (QPushButton* button :
         {window->Btn_Upgrade, window->Btn_View, window->Btn_Upgrade, window->Btn_View}) {
        SCOPED_TRACE(button->text().toStdString());
        QTest::mouseClick(button, Qt::LeftButton);
        memo << expected.Message();
        EXPECT_EQ(window->Memo->toPlainText().toStdString(), memo.join(u'\n').toStdString());
        ASSERT_EQ(answerer.Seen.size(), static_cast<std::size_t>(memo.size()));
        EXPECT_EQ(answerer.Seen.back().Name, QStringLiteral("StartupErrorBox"));
        // The line is in the memo before the box is up (the start-up's own box, the first, has
        // no window under it).
        if (memo.size() > 1) {
            EXPECT_EQ(answerer.Seen.back().MemoAtBox.toStdString(), memo.join(u'\n').toStdString());
        }
        EXPECT_EQ(answerer.Seen.back().Text.toStdString(), expected.Message().toStdString());
    }
}

} // namespace
