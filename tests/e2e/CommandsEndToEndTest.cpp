// The two commands end to end: the program's window on software locks, its buttons clicked.
#include "BoxAnswerer.h"
#include "DeploymentSettings.h"
#include "ExpectedCalls.h"
#include "LockDriverLoader.h"
#include "OffscreenMain.h"
#include "PortsDir.h"
#include "ProgramTexts.h"
#include "SoftLock.h"
#include "SoftLockImage.h"
#include "SoftLockPorts.h"
#include "SoftLockTool.h"
#include "Startup.h"
#include "ToolRunner.h"
#include "UpgradeSoftdog.h"
#include "Wiretap.h"

#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The tests' own deployment settings; the tool prepares the locks with the same secrets.
const std::string SettingsFile = E2E_SETTINGS;
// The update server of the settings file, which the upgrade writes into the lock.
const std::string FixtureServerAddress = "172.16.254.99";

const std::string LockName = "lock";
// Fewer than eight hexadecimal digits: the lock number is shown zero-padded.
const std::string LockId = "5C3E9";
const QString LockNumber = QStringLiteral("0005C3E9");

// The three information lines of the view command.
QStringList Info(const QString& category, const QString& code) {
    return texts::InfoLines(LockNumber, category, code);
}

// The upgrade's six writes in the order it makes them.
const std::vector<testsupport::TExpectedWrite> UpgradeWrites =
    testsupport::ExpectedUpgradeWrites(FixtureServerAddress);

using MemoryChanges = std::map<std::size_t, std::string>;

// What the lock's memory gains when the upgrade's writes before the failing one succeed.
MemoryChanges WritesBefore(std::size_t failingWrite) {
    MemoryChanges changes;
    for (std::size_t i = 0; i + 1 < failingWrite && i < UpgradeWrites.size(); ++i) {
        changes[UpgradeWrites[i].Offset] = UpgradeWrites[i].Bytes;
    }
    return changes;
}

const MemoryChanges AllUpgradeWrites = WritesBefore(UpgradeWrites.size() + 1);

// The tool's command lines that prepare the test lock.
using ToolLine = std::vector<std::string>;

ToolLine Create(bool upgraded) {
    ToolLine line{"create", LockName, "--id", LockId, "--secrets", SettingsFile};
    if (upgraded) {
        line.push_back("--upgraded");
    }
    return line;
}
ToolLine SetCode(const std::string& plain) {
    return {"set-code", LockName, plain, "--secrets", SettingsFile};
}
ToolLine SetRawCode(const std::string& text) {
    return {"set-code", LockName, "--raw", text, "--secrets", SettingsFile};
}
ToolLine SetGbkCategory(const std::string& utf8) {
    return {"set-category", LockName, utf8, "--gbk", "--secrets", SettingsFile};
}
ToolLine WriteHex(std::size_t offset, const std::string& hex) {
    return {"write", LockName, std::to_string(offset), "--hex", hex, "--secrets", SettingsFile};
}
ToolLine WriteText(std::size_t offset, const std::string& text) {
    return {"write", LockName, std::to_string(offset), text, "--secrets", SettingsFile};
}
ToolLine Fault(const std::string& kind, int nth, bool every = false) {
    ToolLine line{"fault", LockName, kind, std::to_string(nth), "INJECTED_FAULT"};
    if (every) {
        line.push_back("--every");
    }
    return line;
}

// An old lock, and an upgraded one, each with its enterprise code and category.
const std::string Code = "TST-0042-0731";
const std::string Category = "Trading";
std::vector<ToolLine> OldLock() {
    return {Create(false), SetCode(Code), SetGbkCategory(Category)};
}
std::vector<ToolLine> UpgradedLock() {
    return {Create(true), SetCode(Code), SetGbkCategory(Category)};
}
std::vector<ToolLine> With(std::vector<ToolLine> lines, std::vector<ToolLine> more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}
// An upgraded lock whose upgrade ran to its end: the online-update settings are in place.
std::vector<ToolLine> CompletedLock() {
    std::vector<ToolLine> lines = UpgradedLock();
    for (const testsupport::TExpectedWrite& write : UpgradeWrites) {
        lines.push_back(WriteText(write.Offset, write.Bytes));
    }
    return lines;
}
const QStringList LockInfo = Info(QString::fromStdString(Category), QString::fromStdString(Code));

enum class Press { View, Upgrade };

// One row of the table: a lock prepared with the tool, buttons pressed, what must follow.
struct Case {
    std::vector<ToolLine> Setup{}; // no lines: no lock is plugged in
    std::vector<Press> Presses{};
    QStringList Lines{};     // the whole memo afterwards
    MemoryChanges Written{}; // the lock's memory afterwards, against before the presses
    std::optional<bool> UpgradedAfter{};
    std::size_t Boxes = 0; // close-failure boxes shown
    bool PullOutAfterCheck = false;
    // The operator's answer to every box; the questions asked whether to write the settings.
    QMessageBox::StandardButton Answer = QMessageBox::Ok;
    std::size_t Questions = 0;
    // 1 to 6: the lock is pulled out just before that write of the first press, and put back
    // in before the second.
    std::size_t PullOutBeforeWrite = 0;
};

// The upgrade's message when its nth write (from 1) fails.
QString FailureOfWrite(std::size_t write) {
    return texts::UpgradeFailed(UpgradeWrites.at(write - 1).FailureNumber);
}

// The memory of the test lock, plugged in or in the drawer; nullopt when there is none.
std::optional<std::string> LockMemory(const std::filesystem::path& ports,
                                      bool* upgraded = nullptr) {
    for (const auto& dir : {ports, softlock::DrawerDirectory(ports)}) {
        const softlock::Loaded loaded = softlock::LoadImage(dir / LockName);
        if (loaded.Status == softlock::FileStatus::Ok && loaded.Lock) {
            if (upgraded != nullptr) {
                *upgraded = loaded.Lock->Upgraded;
            }
            return std::string(loaded.Lock->Memory.begin(), loaded.Lock->Memory.end());
        }
    }
    return std::nullopt;
}

// Where two memories first differ, for the failure message.
QByteArray FirstDifference(const std::string& expected, const std::string& actual) {
    for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] != actual[i]) {
            char text[96];
            std::snprintf(
                text, sizeof text, "memory differs at offset %zu: expected 0x%02X, found 0x%02X", i,
                static_cast<unsigned char>(expected[i]), static_cast<unsigned char>(actual[i]));
            return text;
        }
    }
    return "memory sizes differ";
}

} // namespace

Q_DECLARE_METATYPE(Case)
Q_DECLARE_METATYPE(TDriverKind)
Q_DECLARE_METATYPE(std::vector<ToolLine>)
Q_DECLARE_METATYPE(std::vector<Press>)

class CommandsEndToEndTest : public QObject {
    Q_OBJECT

private:
    std::optional<testsupport::TPortsDir> Ports_;
    TDeploymentSettings Settings_;

    void Prepare(const std::vector<ToolLine>& setup) {
        for (const ToolLine& line : setup) {
            std::string out;
            std::string err;
            const int status = testsupport::RunTool(line, &out, &err);
            QVERIFY2(status == SoftlockExitOk, (out + err).c_str());
        }
    }

    // Each case runs on the software lock loaded both ways the program loads a driver: by its
    // kind, and by path as any driver library.
    static void AddRow(const char* name, const Case& row) {
        QTest::addRow("%s (Kind=softlock)", name) << row << TDriverKind::SoftLock;
        QTest::addRow("%s (Kind=library)", name) << row << TDriverKind::Library;
    }

    // The software lock's entry point as the program resolves it for the settings with kind.
    LockDriverEntry Resolved(TDriverKind kind) const {
        TDeploymentSettings settings = Settings_;
        settings.Driver = kind;
        if (kind == TDriverKind::Library) {
            settings.DriverLibrary = QStringLiteral(SOFTLOCK_LIBRARY);
            settings.DriverEntryPoint = QStringLiteral("softlock_entry");
        }
        TSettingsError error;
        const LockDriverEntry entry =
            ResolveLockDriver(settings, QString::fromStdString(SettingsFile), error);
        if (entry == nullptr) {
            qWarning("%s", qPrintable(error.Message()));
        }
        return entry;
    }

    // The driver entry point the window is given: the resolved one, or the wiretap in front of
    // it that pulls the test lock out of its port once the check's connection has closed it
    // (just before the second connection's find) or just before the row's write; the tool's
    // answer to the unplug goes in status.
    static LockDriverEntry Driver(LockDriverEntry target, const Case& row, int& status) {
        TWiretap& tap = TWiretap::Instance();
        tap.Reset(target);
        const auto pullOut = [&status] { status = testsupport::RunTool({"unplug", LockName}); };
        if (row.PullOutAfterCheck) {
            tap.Before(LOCKDRIVER_OP_FIND, 2, pullOut);
        } else if (row.PullOutBeforeWrite != 0) {
            tap.Before(LOCKDRIVER_OP_WRITE, row.PullOutBeforeWrite, pullOut);
        } else {
            return target;
        }
        return &TWiretap::Entry;
    }

    // The program's window over the test settings, shown, as the program builds it.
    std::unique_ptr<Tmain> Window(LockDriverEntry entry) {
        std::unique_ptr<Tmain> window = CreateMainWindow(Settings_, entry);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            qWarning("the window was not exposed");
        }
        return window;
    }

    static void Click(Tmain& window, Press press) {
        const QString name =
            press == Press::View ? QStringLiteral("Btn_View") : QStringLiteral("Btn_Upgrade");
        auto* button = window.findChild<QPushButton*>(name);
        QVERIFY2(button != nullptr, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static QString MemoText(Tmain& window) {
        const auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
        return memo != nullptr ? memo->toPlainText() : QStringLiteral("<no memo>");
    }

private slots:
    void initTestCase() {
        TSettingsError error;
        QVERIFY2(LoadDeploymentSettingsFile(QString::fromStdString(SettingsFile), Settings_, error),
                 qPrintable(error.Message()));
        QCOMPARE(Settings_.ServerAddress, FixtureServerAddress);
    }

    // Each test gets its own empty ports directory (and drawer beside it).
    void init() { Ports_.emplace(); }

    void cleanup() {
        TWiretap::Instance().Reset();
        Ports_.reset();
    }

    void commands_data() {
        QTest::addColumn<Case>("row");
        QTest::addColumn<TDriverKind>("kind");

        AddRow("view on an upgraded lock", Case{.Setup = UpgradedLock(),
                                                .Presses = {Press::View},
                                                .Lines = LockInfo + QStringList{texts::Separator},
                                                .UpgradedAfter = true});
        // The lock holds the online-update settings, as every upgrade that ran to its end left.
        AddRow("upgrade on an upgraded lock writes nothing",
               Case{.Setup = CompletedLock(),
                    .Presses = {Press::Upgrade},
                    .Lines = {texts::NoUpgradeNeeded, texts::Separator},
                    .UpgradedAfter = true});
        AddRow(
            "upgrade of an old lock, then view, then upgrade again",
            Case{.Setup = OldLock(),
                 .Presses = {Press::Upgrade, Press::View, Press::Upgrade},
                 .Lines = QStringList{texts::Opened, texts::Upgraded, texts::Separator} + LockInfo +
                          QStringList{texts::Separator, texts::NoUpgradeNeeded, texts::Separator},
                 .Written = AllUpgradeWrites,
                 .UpgradedAfter = true});
        AddRow("view on an old lock", Case{.Setup = OldLock(),
                                           .Presses = {Press::View},
                                           .Lines = {texts::NotInsertedOrOld, texts::Separator},
                                           .UpgradedAfter = false});
        AddRow("view without a lock", Case{.Presses = {Press::View},
                                           .Lines = {texts::NotInsertedOrOld, texts::Separator}});
        AddRow("upgrade without a lock",
               Case{.Presses = {Press::Upgrade}, .Lines = {texts::OpenFailed, texts::Separator}});

        // Each step of the upgrade failing in turn.
        AddRow("upgrade operation fails: step 1, nothing written",
               Case{.Setup = With(OldLock(), {Fault("upgrade", 1)}),
                    .Presses = {Press::Upgrade},
                    .Lines = {texts::Opened, texts::UpgradeFailed(1), texts::Separator},
                    .UpgradedAfter = false});
        for (std::size_t write = 1; write <= UpgradeWrites.size(); ++write) {
            const int nth = static_cast<int>(write);
            AddRow(QStringLiteral("write %1 of 6 fails").arg(nth).toUtf8().constData(),
                   Case{.Setup = With(OldLock(), {Fault("write", nth)}),
                        .Presses = {Press::Upgrade},
                        .Lines = {texts::Opened, FailureOfWrite(write), texts::Separator},
                        .Written = WritesBefore(write),
                        .UpgradedAfter = true});
        }

        // An upgrade cut short after the driver's upgrade, by a failing write or by the lock
        // pulled out before it, then 旧锁升级 again: the operator is asked; Yes writes what is
        // missing (and the view shows the lock), No writes nothing.
        for (std::size_t write = 1; write <= UpgradeWrites.size(); ++write) {
            const int nth = static_cast<int>(write);
            const QStringList cutShort{texts::Opened, FailureOfWrite(write), texts::Separator};
            for (const bool pulledOut : {false, true}) {
                const QString how = pulledOut ? QStringLiteral("lock pulled out before write %1")
                                              : QStringLiteral("write %1 failed");
                const std::vector<ToolLine> setup =
                    pulledOut ? OldLock() : With(OldLock(), {Fault("write", nth)});
                const std::size_t pullOut = pulledOut ? write : 0;
                AddRow((how.arg(nth) + QStringLiteral(", upgrade again, Yes")).toUtf8().constData(),
                       Case{.Setup = setup,
                            .Presses = {Press::Upgrade, Press::Upgrade, Press::View},
                            .Lines = cutShort +
                                     QStringList{texts::Opened, texts::Upgraded, texts::Separator} +
                                     LockInfo + QStringList{texts::Separator},
                            .Written = AllUpgradeWrites,
                            .UpgradedAfter = true,
                            .Answer = QMessageBox::Yes,
                            .Questions = 1,
                            .PullOutBeforeWrite = pullOut});
                AddRow((how.arg(nth) + QStringLiteral(", upgrade again, No")).toUtf8().constData(),
                       Case{.Setup = setup,
                            .Presses = {Press::Upgrade, Press::Upgrade},
                            .Lines =
                                cutShort + QStringList{texts::SettingsNotWritten, texts::Separator},
                            .Written = WritesBefore(write),
                            .UpgradedAfter = true,
                            .Answer = QMessageBox::No,
                            .Questions = 1,
                            .PullOutBeforeWrite = pullOut});
            }
        }
        // The settings count as written only when the service path is there with its
        // terminator.
        AddRow("service path without its terminator: asked, No writes nothing",
               Case{.Setup = With(UpgradedLock(), {WriteText(830, "CRMUpdateonline.asmx")}),
                    .Presses = {Press::Upgrade},
                    .Lines = {texts::SettingsNotWritten, texts::Separator},
                    .UpgradedAfter = true,
                    .Answer = QMessageBox::No,
                    .Questions = 1});
        // The service path was there from earlier use when the upgrade's first write failed:
        // the other four fields were never written, so the next press asks.
        AddRow("service path there before, first write fails: the next upgrade asks, No",
               Case{.Setup = With(OldLock(),
                                  {WriteText(830, "CRMUpdateonline.asmx$"), Fault("write", 1)}),
                    .Presses = {Press::Upgrade, Press::Upgrade},
                    .Lines = {texts::Opened, texts::UpgradeFailed(2), texts::Separator,
                              texts::SettingsNotWritten, texts::Separator},
                    .UpgradedAfter = true,
                    .Answer = QMessageBox::No,
                    .Questions = 1});
        // The check of an upgraded lock cannot read its service path: nothing is asked.
        AddRow("upgrade: the service path cannot be read",
               Case{.Setup = With(UpgradedLock(), {Fault("read", 1)}),
                    .Presses = {Press::Upgrade},
                    .Lines = {texts::ReadFailed, texts::Separator},
                    .UpgradedAfter = true,
                    .Answer = QMessageBox::Yes});
        AddRow("upgrade: lock pulled out between the check and the service path's read",
               Case{.Setup = UpgradedLock(),
                    .Presses = {Press::Upgrade},
                    .Lines = {texts::ReadFailed, texts::Separator},
                    .UpgradedAfter = true,
                    .PullOutAfterCheck = true,
                    .Answer = QMessageBox::Yes});

        // A read that fails after the open: no values that could pass for the lock's.
        for (const int nth : {1, 2}) {
            AddRow(QStringLiteral("view: read %1 of 2 fails").arg(nth).toUtf8().constData(),
                   Case{.Setup = With(UpgradedLock(), {Fault("read", nth)}),
                        .Presses = {Press::View},
                        .Lines = {texts::ReadFailed, texts::Separator},
                        .UpgradedAfter = true});
        }
        // The check finds an upgraded lock, which is gone when the information is read.
        AddRow("lock pulled out between the check and the read",
               Case{.Setup = UpgradedLock(),
                    .Presses = {Press::View},
                    .Lines = {texts::ReadFailed, texts::Separator},
                    .UpgradedAfter = true,
                    .PullOutAfterCheck = true});

        // A close that fails shows the box; freeing the connection closes again.
        AddRow("close fails once: one box, the view completes",
               Case{.Setup = With(UpgradedLock(), {Fault("close", 1)}),
                    .Presses = {Press::View},
                    .Lines = LockInfo + QStringList{texts::Separator},
                    .UpgradedAfter = true,
                    .Boxes = 1});
        AddRow("every close fails: two boxes per connection, the view completes",
               Case{.Setup = With(UpgradedLock(), {Fault("close", 1, true)}),
                    .Presses = {Press::View},
                    .Lines = LockInfo + QStringList{texts::Separator},
                    .UpgradedAfter = true,
                    .Boxes = 4});
        AddRow("every close fails: the upgrade completes",
               Case{.Setup = With(OldLock(), {Fault("close", 1, true)}),
                    .Presses = {Press::Upgrade},
                    .Lines = {texts::Opened, texts::Upgraded, texts::Separator},
                    .Written = AllUpgradeWrites,
                    .UpgradedAfter = true,
                    .Boxes = 2});

        // What the lock holds, as the view shows it.
        AddRow("fields never written: labels alone",
               Case{.Setup = {Create(true)},
                    .Presses = {Press::View},
                    .Lines = Info({}, {}) + QStringList{texts::Separator}});
        AddRow("fields holding only the terminator: labels alone",
               Case{.Setup = {Create(true), WriteHex(500, "24"), WriteHex(540, "24")},
                    .Presses = {Press::View},
                    .Lines = Info({}, {}) + QStringList{texts::Separator}});
        AddRow("code that is not hexadecimal: shown as stored",
               Case{.Setup = {Create(true), SetRawCode("NOT-HEX-42"), SetGbkCategory(Category)},
                    .Presses = {Press::View},
                    .Lines = Info(QString::fromStdString(Category), QStringLiteral("NOT-HEX-42")) +
                             QStringList{texts::Separator}});
        AddRow("category in GBK Chinese",
               Case{.Setup = {Create(true), SetCode(Code), SetGbkCategory("经营企业")},
                    .Presses = {Press::View},
                    .Lines = Info(QStringLiteral("经营企业"), QString::fromStdString(Code)) +
                             QStringList{texts::Separator}});
        // A zero byte, a newline, a lead byte with a byte that cannot follow it (a control
        // character), and a lead byte that ends the value: each shows as one replacement
        // character, on one line.
        AddRow("category with control bytes and broken GBK: one line",
               Case{.Setup = {Create(true), SetCode(Code),
                              WriteHex(540, "41 00 42 0A 81 7F 43 81 24")},
                    .Presses = {Press::View},
                    .Lines = Info(QStringLiteral("A\uFFFDB\uFFFD\uFFFD\uFFFDC\uFFFD"),
                                  QString::fromStdString(Code)) +
                             QStringList{texts::Separator}});
    }

    void commands() {
        QFETCH(Case, row);
        QFETCH(TDriverKind, kind);
        const LockDriverEntry driver = Resolved(kind);
        QVERIFY(driver != nullptr);
        Prepare(row.Setup);
        if (QTest::currentTestFailed()) {
            return;
        }
        const std::optional<std::string> before = LockMemory(Ports_->Ports);
        QCOMPARE(before.has_value(), !row.Setup.empty());

        int pullOutStatus = -1;
        const std::unique_ptr<Tmain> window = Window(Driver(driver, row, pullOutStatus));
        TBoxAnswerer answerer(row.Answer);
        for (std::size_t i = 0; i < row.Presses.size(); ++i) {
            if (i == 1 && row.PullOutBeforeWrite != 0) {
                // The operator puts the lock back in before pressing again.
                QCOMPARE(testsupport::RunTool({"plug", LockName}), SoftlockExitOk);
            }
            Click(*window, row.Presses[i]);
        }

        QCOMPARE(MemoText(*window).split(QLatin1Char('\n')), row.Lines);

        std::size_t errorBoxes = 0;
        std::size_t questions = 0;
        for (const TSeenBox& box : answerer.Seen) {
            if (box.Name == QStringLiteral("ResumeUpgradeBox")) {
                ++questions;
                QCOMPARE(box.Text, texts::WriteSettingsQuestion);
                QCOMPARE(box.Caption, texts::UnfinishedCaption);
                QCOMPARE(box.Buttons, QMessageBox::Yes | QMessageBox::No);
                QCOMPARE(box.ButtonCount, 2);
                QCOMPARE(box.Default, QMessageBox::No);
                // Asked before the press prints anything, over the earlier presses' lines.
                QVERIFY2(box.MemoAtBox.isEmpty() || box.MemoAtBox.endsWith(texts::Separator),
                         qPrintable(box.MemoAtBox));
                continue;
            }
            ++errorBoxes;
            QCOMPARE(box.Name, QStringLiteral("ErrorBox"));
            QCOMPARE(box.Text, texts::CloseFailedText);
            QCOMPARE(box.Caption, texts::CloseFailedCaption);
            QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            QCOMPARE(box.ButtonCount, 1);
        }
        QCOMPARE(errorBoxes, row.Boxes);
        QCOMPARE(questions, row.Questions);
        // A box comes in its place among the lines: over the lines printed before it, and when
        // every close fails the last box (the information or upgrade connection's) comes after
        // everything but the separator.
        const QString finalMemo = MemoText(*window);
        for (const TSeenBox& box : answerer.Seen) {
            QVERIFY2(box.MemoAtBox.isEmpty() || finalMemo.startsWith(box.MemoAtBox + u'\n'),
                     qPrintable(box.MemoAtBox));
        }
        if (errorBoxes >= 2 && row.Presses.size() == 1) {
            QStringList beforeSeparator = row.Lines;
            beforeSeparator.removeLast();
            QCOMPARE(answerer.Seen.back().MemoAtBox, beforeSeparator.join(QLatin1Char('\n')));
        }

        if (row.PullOutAfterCheck || row.PullOutBeforeWrite != 0) {
            QCOMPARE(pullOutStatus, SoftlockExitOk);
        }
        if (before) {
            bool upgraded = false;
            const std::optional<std::string> after = LockMemory(Ports_->Ports, &upgraded);
            QVERIFY(after.has_value());
            std::string expected = *before;
            for (const auto& [offset, bytes] : row.Written) {
                expected.replace(offset, bytes.size(), bytes);
            }
            QVERIFY2(*after == expected, FirstDifference(expected, *after).constData());
            if (row.UpgradedAfter) {
                QCOMPARE(upgraded, *row.UpgradedAfter);
            }
        }
    }

    // The driver calls of 旧锁升级 on an upgraded lock, in order, as the lock sees them.
    void driverCallsOnAnUpgradedLock_data() {
        QTest::addColumn<std::vector<ToolLine>>("setup");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QStringList>("calls");

        // Is it upgraded, then its online-update settings, on one connection.
        QStringList check{"find current", "open current", "close", "find current", "open current"};
        for (const testsupport::TExpectedRead& read : testsupport::ExpectedSettingsReads()) {
            check << QStringLiteral("read %1 %2").arg(read.Offset).arg(read.Size);
        }
        check << "close";
        // On Yes, the upgrade's writes on one connection; the driver's upgrade is not run again.
        QStringList writes{"find current", "open current"};
        for (const testsupport::TExpectedWrite& write : UpgradeWrites) {
            writes << QStringLiteral("write %1 ").arg(write.Offset) +
                          QString::fromStdString(write.Bytes);
        }
        writes << "close";
        QTest::newRow("completed") << CompletedLock() << QMessageBox::Yes << check;
        QTest::newRow("settings missing, No") << UpgradedLock() << QMessageBox::No << check;
        QTest::newRow("settings missing, Yes")
            << UpgradedLock() << QMessageBox::Yes << check + writes;
    }

    void driverCallsOnAnUpgradedLock() {
        QFETCH(std::vector<ToolLine>, setup);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QStringList, calls);
        Prepare(setup);
        const LockDriverEntry driver = Resolved(TDriverKind::SoftLock);
        QVERIFY(driver != nullptr);
        TWiretap& tap = TWiretap::Instance();
        tap.Reset(driver);
        const std::unique_ptr<Tmain> window = Window(&TWiretap::Entry);
        TBoxAnswerer answerer(answer);
        Click(*window, Press::Upgrade);

        QStringList seen;
        for (const TTappedCall& call : tap.Calls) {
            const std::string text = CallText(call, Settings_.Lock);
            seen << QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        }
        QCOMPARE(seen, calls);
        QCOMPARE(tap.HandleBalance(), 0L);
    }

    // Whole runs as the operator sees the memo afterwards, on an old lock that carries its
    // enterprise code and category; every question is answered Yes.
    void goldenTranscript_data() {
        QTest::addColumn<QString>("golden");
        QTest::addColumn<std::vector<ToolLine>>("setup");
        QTest::addColumn<std::vector<Press>>("presses");
        const std::vector<ToolLine> lock{Create(false), SetCode("ACME-2024-0099"),
                                         SetGbkCategory("经营企业")};
        QTest::newRow("view, upgrade, view")
            << QStringLiteral("transcript.txt") << lock
            << std::vector<Press>{Press::View, Press::Upgrade, Press::View};
        // Its server address does not go in; the second press finishes the upgrade.
        QTest::newRow("upgrade cut short, upgrade again, view")
            << QStringLiteral("interrupted.txt") << With(lock, {Fault("write", 4)})
            << std::vector<Press>{Press::Upgrade, Press::Upgrade, Press::View};
    }

    void goldenTranscript() {
        QFETCH(QString, golden);
        QFETCH(std::vector<ToolLine>, setup);
        QFETCH(std::vector<Press>, presses);
        Prepare(setup);
        const LockDriverEntry driver = Resolved(TDriverKind::SoftLock);
        QVERIFY(driver != nullptr);
        const std::unique_ptr<Tmain> window = Window(driver);
        TBoxAnswerer answerer(QMessageBox::Yes);
        for (const Press press : presses) {
            Click(*window, press);
        }

        QFile file(QStringLiteral(E2E_GOLDEN_DIR "/") + golden);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QCOMPARE(MemoText(*window) + QLatin1Char('\n'), QString::fromUtf8(file.readAll()));
    }
};

int main(int argc, char* argv[]) {
    return RunOffscreen<CommandsEndToEndTest>(argc, argv);
}

#include "CommandsEndToEndTest.moc"
