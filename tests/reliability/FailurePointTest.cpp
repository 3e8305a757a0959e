// Every driver call of both commands failed in turn, and the lock pulled out before each one:
// the memo, the close-failure box, the closes and the lock afterwards, as one generated table.
#include "AVelmCompanySoftDog.h"
#include "BoxAnswerer.h"
#include "EnterpriseCode.h"
#include "ExpectedCalls.h"
#include "PortsDir.h"
#include "ProgramTexts.h"
#include "SoftLock.h"
#include "TestLock.h"
#include "UpgradeSoftdog.h"
#include "Wiretap.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <set>

using namespace testsupport;

namespace {

constexpr std::uint32_t HardwareId = 0x0012ABCD;
const QString LockNumber = QStringLiteral("0012ABCD");
const std::string Code = "ACME-42";
const std::string Category = "A1";

enum class Command { View, Upgrade };
enum class Failure { DriverFailsCall, PulledOutBeforeCall };

// What a press shows: the memo's lines, how many close-failure boxes, and how many times it
// asked whether to write the online-update settings.
struct Outcome {
    QStringList Memo;
    int Boxes = 0;
    int Questions = 0;
};

// The three info lines and the separator, with the values as the lock gives them.
Outcome Info(const QString& number, const QString& category, const QString& code, int boxes = 0) {
    return {texts::InfoLines(number, category, code) << texts::Separator, boxes};
}

Outcome Lines(QStringList lines, int boxes = 0) {
    lines << texts::Separator;
    return {lines, boxes};
}

// One driver call of the press without failures, and what the press shows when it fails and
// when the lock is pulled out just before it.
struct Step {
    std::uint16_t Operation;
    Outcome IfItFails;
    Outcome IfPulledOutBefore;
};

struct Scenario {
    const char* Label;
    Command Press;
    bool LockUpgraded;
    Outcome Normal;
    std::vector<Step> Steps;
    // Whether the lock holds the online-update settings before the press.
    bool SettingsWritten = false;
    // The operator's answer to every box.
    QMessageBox::StandardButton Answer = QMessageBox::Ok;
};

std::vector<Scenario> Scenarios() {
    const QString number = LockNumber;
    const QString category = QString::fromStdString(Category);
    const QString code = QString::fromStdString(Code);
    const Outcome normalInfo = Info(number, category, code);
    const Outcome notInserted = Lines({texts::NotInsertedOrOld});
    const Outcome readFailed = Lines({texts::ReadFailed});
    const Outcome openFailed = Lines({texts::OpenFailed});
    const Outcome upgraded = Lines({texts::Opened, texts::Upgraded});
    const auto failedAt = [](int step) {
        return Lines({texts::Opened, texts::UpgradeFailed(step)});
    };
    const Outcome noUpgradeNeeded = Lines({texts::NoUpgradeNeeded});
    const auto withBox = [](Outcome o) {
        ++o.Boxes;
        return o;
    };
    const auto asked = [](Outcome o) {
        ++o.Questions;
        return o;
    };
    const auto same = [](Outcome o) { return o; };
    // The upgrade's writes, each failing with its own number (wrapped: asked or the same).
    const auto writes = [&](const auto& wrap) {
        std::vector<Step> steps;
        for (const TExpectedWrite& write : ExpectedUpgradeWrites(ServerAddress)) {
            const Outcome failed = wrap(failedAt(write.FailureNumber));
            steps.push_back({LOCKDRIVER_OP_WRITE, failed, failed});
        }
        return steps;
    };
    // The check's reads of the online-update settings: any failing, or the lock pulled out
    // before it, is the read failure.
    const auto reads = [&]() {
        std::vector<Step> steps;
        for (std::size_t i = 0; i < ExpectedSettingsReads().size(); ++i) {
            steps.push_back({LOCKDRIVER_OP_READ, readFailed, readFailed});
        }
        return steps;
    };
    const auto steps = [](std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (const std::vector<Step>& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    return {
        {"ViewOnAnUpgradedLock",
         Command::View,
         true,
         normalInfo,
         {
             // Is it upgraded? Find, open, close with the current words.
             {LOCKDRIVER_OP_FIND, notInserted, notInserted},
             {LOCKDRIVER_OP_OPEN, notInserted, notInserted},
             {LOCKDRIVER_OP_CLOSE, withBox(normalInfo), readFailed},
             // The info: find and open again, the code, the category, close.
             {LOCKDRIVER_OP_FIND, readFailed, readFailed},
             {LOCKDRIVER_OP_OPEN, readFailed, readFailed},
             // A read that fails shows no values that could pass for the lock's.
             {LOCKDRIVER_OP_READ, readFailed, readFailed},
             {LOCKDRIVER_OP_READ, readFailed, readFailed},
             {LOCKDRIVER_OP_CLOSE, withBox(normalInfo), normalInfo},
         }},
        {"UpgradeOnAnOldLock", Command::Upgrade, false, upgraded,
         steps({{
                    // Is it upgraded? The current words find nothing on an old lock.
                    {LOCKDRIVER_OP_FIND, upgraded, openFailed},
                    // The upgrade with the legacy words.
                    {LOCKDRIVER_OP_FIND, openFailed, openFailed},
                    {LOCKDRIVER_OP_OPEN, openFailed, openFailed},
                    {LOCKDRIVER_OP_UPGRADE, failedAt(DriverUpgradeFailureNumber),
                     failedAt(DriverUpgradeFailureNumber)},
                },
                writes(same),
                {{LOCKDRIVER_OP_CLOSE, withBox(upgraded), upgraded}}})},
        {"UpgradeOnACompletedLock", Command::Upgrade, true, noUpgradeNeeded,
         steps({{
                    // When the current words do not open it, the legacy words do not either.
                    {LOCKDRIVER_OP_FIND, openFailed, openFailed},
                    {LOCKDRIVER_OP_OPEN, openFailed, openFailed},
                    {LOCKDRIVER_OP_CLOSE, withBox(noUpgradeNeeded), readFailed},
                    // Its online-update settings: find, open, the reads, close.
                    {LOCKDRIVER_OP_FIND, readFailed, readFailed},
                    {LOCKDRIVER_OP_OPEN, readFailed, readFailed},
                },
                reads(),
                {{LOCKDRIVER_OP_CLOSE, withBox(noUpgradeNeeded), noUpgradeNeeded}}}),
         true},
        {"UpgradeOnAnInterruptedLockAnsweredYes", Command::Upgrade, true, asked(upgraded),
         steps({{
                    {LOCKDRIVER_OP_FIND, openFailed, openFailed},
                    {LOCKDRIVER_OP_OPEN, openFailed, openFailed},
                    {LOCKDRIVER_OP_CLOSE, withBox(asked(upgraded)), readFailed},
                    // Its online-update settings, empty: the question, answered Yes.
                    {LOCKDRIVER_OP_FIND, readFailed, readFailed},
                    {LOCKDRIVER_OP_OPEN, readFailed, readFailed},
                },
                reads(),
                {
                    {LOCKDRIVER_OP_CLOSE, withBox(asked(upgraded)), asked(openFailed)},
                    // The upgrade's writes on a connection with the current words.
                    {LOCKDRIVER_OP_FIND, asked(openFailed), asked(openFailed)},
                    {LOCKDRIVER_OP_OPEN, asked(openFailed), asked(openFailed)},
                },
                writes(asked),
                {{LOCKDRIVER_OP_CLOSE, withBox(asked(upgraded)), asked(upgraded)}}}),
         false, QMessageBox::Yes},
    };
}

// The lock's memory before the press: an enterprise code and category, and the online-update
// settings as a finished upgrade writes them when they are to be there.
std::array<unsigned char, LOCKDRIVER_MEMORY_SIZE> InitialMemory(bool settingsWritten) {
    std::array<unsigned char, LOCKDRIVER_MEMORY_SIZE> memory{};
    const auto store = [&memory](std::size_t offset, const std::string& text) {
        std::copy(text.begin(), text.end(), memory.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    store(CompanyFields::EnterpriseCode.Offset, EncryptTextToHex(Code, EnterpriseKey) + "$");
    store(CompanyFields::EnterpriseCategory.Offset, Category + "$");
    if (settingsWritten) {
        for (const TExpectedWrite& write : ExpectedUpgradeWrites(ServerAddress)) {
            store(write.Offset, write.Bytes);
        }
    }
    return memory;
}

TDeploymentSettings Settings() {
    TDeploymentSettings settings;
    settings.Lock = LockSettings();
    settings.ServerAddress = ServerAddress;
    return settings;
}

// What one press did: the memo, the boxes, every driver call, the handles it left open at the
// entry point, and the lock afterwards.
struct Press {
    QStringList Memo;
    std::vector<TSeenBox> Boxes;
    std::vector<TTappedCall> Calls;
    long HandleBalance = -1;
    std::array<unsigned char, LOCKDRIVER_MEMORY_SIZE> Memory{};
    bool Upgraded = false;
};

struct Cell {
    const Scenario* Of;
    Failure How;
};

void PrintTo(const Cell& c, std::ostream* os) {
    *os << c.Of->Label << (c.How == Failure::DriverFailsCall ? "/fail" : "/pull");
}

// Presses the scenario's button on a fresh window; `at` is the call that fails (or before which
// the lock is pulled out), none for a press without failure.
Press PressOnce(const Cell& cell, std::optional<std::size_t> at) {
    const Scenario& s = *cell.Of;
    const auto memory = InitialMemory(s.SettingsWritten);
    std::optional<TPortsDir> ports;
    TWiretap& tap = TWiretap::Instance();
    bool pulled = false;
    if (cell.How == Failure::DriverFailsCall) {
        tap.Reset();
        tap.Lock.HardwareID = HardwareId;
        tap.Lock.Upgraded = s.LockUpgraded;
        tap.Lock.Memory = memory;
        if (at) {
            tap.Fail(TWiretap::AnyOperation, *at + 1);
        }
    } else {
        ports.emplace();
        ports->PlugWithMemory("lock", HardwareId, s.LockUpgraded, memory);
        tap.Reset(softlock_entry);
        if (at) {
            tap.Before(TWiretap::AnyOperation, *at + 1, [&] {
                ports->Unplug("lock");
                pulled = true;
            });
        }
    }

    Press press;
    {
        TBoxAnswerer answerer(s.Answer);
        Tmain window(Settings(), &TWiretap::Entry);
        (s.Press == Command::View ? window.Btn_View : window.Btn_Upgrade)->click();
        press.Memo = window.Memo->toPlainText().split(QLatin1Char('\n'));
        press.Boxes = answerer.Seen;
    }
    press.Calls = tap.Calls;
    press.HandleBalance = tap.HandleBalance();
    if (cell.How == Failure::DriverFailsCall) {
        press.Memory = tap.Lock.Memory;
        press.Upgraded = tap.Lock.Upgraded;
        EXPECT_EQ(tap.Lock.OpenHandles, 0) << "the in-memory lock still holds an open handle";
    }
    tap.Reset();
    if (cell.How == Failure::PulledOutBeforeCall) {
        const softlock::Image image = ports->Load("lock", pulled);
        press.Memory = image.Memory;
        press.Upgraded = image.Upgraded;
    }
    return press;
}

std::string Joined(const QStringList& lines) {
    return lines.join(QStringLiteral(" / ")).toStdString();
}

bool IsQuestion(const TSeenBox& box) {
    return box.Name == QStringLiteral("ResumeUpgradeBox");
}

// The close-failure boxes among the boxes a press showed.
int CloseFailureBoxes(const Press& press) {
    return static_cast<int>(std::count_if(press.Boxes.begin(), press.Boxes.end(),
                                          [](const TSeenBox& box) { return !IsQuestion(box); }));
}

// What must hold after any press, whatever failed.
void CheckEveryPress(const Cell& cell, const Press& press) {
    // No line reporting success after a failure line.
    bool failed = false;
    for (const QString& line : press.Memo) {
        EXPECT_FALSE(failed && texts::IsSuccessLine(line)) << "success after a failure";
        failed = failed || texts::IsFailureLine(line);
    }
    EXPECT_EQ(press.Memo.count(texts::Separator), 1);
    EXPECT_EQ(press.Memo.back(), texts::Separator);

    // Every open that succeeded is closed, and a close releases it in the end.
    std::set<std::uint16_t> open;
    int failedCloses = 0;
    bool writeFailed = false;
    for (const TTappedCall& call : press.Calls) {
        if (call.Operation == LOCKDRIVER_OP_OPEN && call.Result == LOCKDRIVER_OK) {
            EXPECT_TRUE(open.insert(call.HandleOut).second) << "handle given twice";
        }
        if (call.Operation == LOCKDRIVER_OP_CLOSE) {
            EXPECT_TRUE(open.count(call.HandleIn) == 1) << "close of a handle not open";
            if (call.Result == LOCKDRIVER_OK) {
                open.erase(call.HandleIn);
            } else {
                ++failedCloses;
            }
        }
        // The first failing step ends the upgrade: nothing is written after it.
        const bool changes =
            call.Operation == LOCKDRIVER_OP_WRITE || call.Operation == LOCKDRIVER_OP_UPGRADE;
        EXPECT_FALSE(changes && writeFailed) << OperationName(call.Operation) << " after a failure";
        writeFailed = writeFailed || (changes && call.Result != LOCKDRIVER_OK);
    }
    EXPECT_TRUE(open.empty()) << open.size() << " handle(s) never released";
    EXPECT_EQ(press.HandleBalance, 0) << "a handle outlived the press";

    // The box shows exactly when, and as often as, a close fails.
    EXPECT_EQ(CloseFailureBoxes(press), failedCloses);
    for (const TSeenBox& box : press.Boxes) {
        EXPECT_EQ(box.Text,
                  IsQuestion(box) ? texts::WriteSettingsQuestion : texts::CloseFailedText);
        EXPECT_EQ(box.Caption,
                  IsQuestion(box) ? texts::UnfinishedCaption : texts::CloseFailedCaption);
    }

    // The lock holds exactly what the calls that answered success did to it.
    auto memory = InitialMemory(cell.Of->SettingsWritten);
    bool upgraded = cell.Of->LockUpgraded;
    for (const TTappedCall& call : press.Calls) {
        if (call.Result != LOCKDRIVER_OK) {
            continue;
        }
        if (call.Operation == LOCKDRIVER_OP_WRITE) {
            // The count bytes; the zero byte handed over after them is not stored.
            std::copy_n(call.Data.begin(), call.Params[1], memory.begin() + call.Params[0]);
        }
        upgraded = upgraded || call.Operation == LOCKDRIVER_OP_UPGRADE;
    }
    EXPECT_TRUE(press.Memory == memory) << "the lock's memory is not what the writes left";
    EXPECT_EQ(press.Upgraded, upgraded);
}

class FailurePointTest : public ::testing::TestWithParam<Cell> {};

TEST_P(FailurePointTest, EveryCallGivesItsOwnMessageClosesAllAndLeavesNothingBehind) {
    const Cell& cell = GetParam();
    const Scenario& s = *cell.Of;
    const char* how = cell.How == Failure::DriverFailsCall ? "fails" : "pulled out before";

    // The press without failure, to count its calls.
    const Press normal = PressOnce(cell, std::nullopt);
    ASSERT_EQ(Joined(normal.Memo), Joined(s.Normal.Memo));
    ASSERT_EQ(CloseFailureBoxes(normal), 0);
    ASSERT_EQ(static_cast<int>(normal.Boxes.size()), s.Normal.Questions);
    CheckEveryPress(cell, normal);
    std::vector<std::uint16_t> operations;
    for (const TTappedCall& call : normal.Calls) {
        operations.push_back(call.Operation);
    }
    std::vector<std::uint16_t> tabled;
    for (const Step& step : s.Steps) {
        tabled.push_back(step.Operation);
    }
    ASSERT_EQ(operations, tabled) << "the press makes other calls than the table has rows";

    for (std::size_t k = 0; k < s.Steps.size(); ++k) {
        const Step& step = s.Steps[k];
        const Outcome& expected =
            cell.How == Failure::DriverFailsCall ? step.IfItFails : step.IfPulledOutBefore;
        SCOPED_TRACE(testing::Message() << s.Label << ": call " << k << " ("
                                        << OperationName(step.Operation) << ") " << how);
        const Press press = PressOnce(cell, k);
        std::cout << "[ cell     ] " << s.Label << " | call " << k << " "
                  << OperationName(step.Operation) << " " << how << " | " << Joined(press.Memo)
                  << " | boxes " << press.Boxes.size() << "\n";
        EXPECT_EQ(Joined(press.Memo), Joined(expected.Memo));
        EXPECT_EQ(CloseFailureBoxes(press), expected.Boxes);
        EXPECT_EQ(static_cast<int>(press.Boxes.size()) - CloseFailureBoxes(press),
                  expected.Questions);
        CheckEveryPress(cell, press);
    }
}

std::vector<Cell> Cells() {
    static const std::vector<Scenario> scenarios = Scenarios();
    std::vector<Cell> cells;
    for (const Scenario& s : scenarios) {
        cells.push_back({&s, Failure::DriverFailsCall});
        cells.push_back({&s, Failure::PulledOutBeforeCall});
    }
    return cells;
}

INSTANTIATE_TEST_SUITE_P(Presses, FailurePointTest, ::testing::ValuesIn(Cells()),
                         [](const auto& c) {
                             return std::string(c.param.Of->Label) +
                                    (c.param.How == Failure::DriverFailsCall ? "_CallFails"
                                                                             : "_PulledOut");
                         });

} // namespace
