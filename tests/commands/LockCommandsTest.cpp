// The lock commands' result values and reports, on the wiretap's in-memory lock: what a front end
// or a history learns without reading the lines.
#include "LockCommands.h"
#include "CommandsFixture.h"
#include "ProgramTexts.h"
#include "RecordingSink.h"
#include "SoftLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace commandstest;

namespace {

enum class Command { View, Upgrade };

struct ResultCase {
    const char* Name;
    Command Press;
    LockKind Lock;
    // A driver call that fails (operation, nth of it), none when Operation is 0.
    std::uint16_t FailOperation = 0;
    std::size_t FailNth = 0;
    bool AnswerYes = false;
    // What must come back.
    TCommandOutcome Outcome = TCommandOutcome::OpenFailed;
    int FailedStep = 0;
    std::string Number;
    std::uint16_t LastOperation = 0;
    std::uint16_t LastResult = LOCKDRIVER_OK;
    std::size_t Questions = 0;
    friend void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.Name; }
};

const ResultCase Cases[] = {
    {"ViewShowsTheFields", Command::View, LockKind::Completed, 0, 0, false, TCommandOutcome::Shown,
     0, LockNumber, LOCKDRIVER_OP_READ},
    {"ViewWithoutALock", Command::View, LockKind::None, 0, 0, false, TCommandOutcome::NotUpgraded,
     0, "", LOCKDRIVER_OP_FIND, SOFTLOCK_NOT_FOUND},
    {"ViewOfAnOldLock", Command::View, LockKind::Old, 0, 0, false, TCommandOutcome::NotUpgraded, 0,
     "", LOCKDRIVER_OP_FIND, SOFTLOCK_NOT_FOUND},
    {"ViewWhoseSecondOpenFails", Command::View, LockKind::Completed, LOCKDRIVER_OP_OPEN, 2, false,
     TCommandOutcome::ReadFailed, 0, "", LOCKDRIVER_OP_OPEN, TWiretap::FailCode},
    {"ViewWhoseCodeReadFails", Command::View, LockKind::Completed, LOCKDRIVER_OP_READ, 1, false,
     TCommandOutcome::ReadFailed, 0, LockNumber, LOCKDRIVER_OP_READ, TWiretap::FailCode},
    {"ViewWhoseCategoryReadFails", Command::View, LockKind::Completed, LOCKDRIVER_OP_READ, 2, false,
     TCommandOutcome::ReadFailed, 0, LockNumber, LOCKDRIVER_OP_READ, TWiretap::FailCode},
    {"UpgradeOfAnOldLock", Command::Upgrade, LockKind::Old, 0, 0, false, TCommandOutcome::Upgraded,
     0, LockNumber, LOCKDRIVER_OP_WRITE},
    {"UpgradeWithoutALock", Command::Upgrade, LockKind::None, 0, 0, false,
     TCommandOutcome::OpenFailed, 0, "", LOCKDRIVER_OP_FIND, SOFTLOCK_NOT_FOUND},
    {"DriverUpgradeFails", Command::Upgrade, LockKind::Old, LOCKDRIVER_OP_UPGRADE, 1, false,
     TCommandOutcome::FailedAtStep, 1, LockNumber, LOCKDRIVER_OP_UPGRADE, TWiretap::FailCode},
    {"SecondWriteFails", Command::Upgrade, LockKind::Old, LOCKDRIVER_OP_WRITE, 2, false,
     TCommandOutcome::FailedAtStep, 3, LockNumber, LOCKDRIVER_OP_WRITE, TWiretap::FailCode},
    {"LastWriteFails", Command::Upgrade, LockKind::Old, LOCKDRIVER_OP_WRITE, 6, false,
     TCommandOutcome::FailedAtStep, 4, LockNumber, LOCKDRIVER_OP_WRITE, TWiretap::FailCode},
    {"UpgradeOfACompletedLock", Command::Upgrade, LockKind::Completed, 0, 0, false,
     TCommandOutcome::NothingToDo, 0, LockNumber, LOCKDRIVER_OP_READ},
    {"SettingsUnreadable", Command::Upgrade, LockKind::Completed, LOCKDRIVER_OP_READ, 1, false,
     TCommandOutcome::ReadFailed, 0, LockNumber, LOCKDRIVER_OP_READ, TWiretap::FailCode},
    {"UnfinishedAnsweredNo", Command::Upgrade, LockKind::Upgraded, 0, 0, false,
     TCommandOutcome::LeftUnfinished, 0, LockNumber, LOCKDRIVER_OP_READ, LOCKDRIVER_OK, 1},
    {"UnfinishedAnsweredYes", Command::Upgrade, LockKind::Upgraded, 0, 0, true,
     TCommandOutcome::Finished, 0, LockNumber, LOCKDRIVER_OP_WRITE, LOCKDRIVER_OK, 1},
    {"UnfinishedYesWriteFails", Command::Upgrade, LockKind::Upgraded, LOCKDRIVER_OP_WRITE, 1, true,
     TCommandOutcome::FailedAtStep, 2, LockNumber, LOCKDRIVER_OP_WRITE, TWiretap::FailCode, 1},
};

class LockCommandsTest : public CommandsFixture,
                         public ::testing::WithParamInterface<ResultCase> {};

TEST_P(LockCommandsTest, TheResultTellsWhatHappenedWithoutTheLines) {
    const ResultCase& c = GetParam();
    Prepare(c.Lock);
    if (c.FailOperation != 0) {
        Tap().Fail(c.FailOperation, c.FailNth);
    }
    TRecordingSink sink(c.AnswerYes);
    TLockCommands commands(&TWiretap::Entry, Settings, sink);
    const TCommandResult result = c.Press == Command::View ? commands.View() : commands.Upgrade();

    EXPECT_EQ(result.Outcome, c.Outcome);
    EXPECT_EQ(result.FailedStep, c.FailedStep);
    EXPECT_EQ(result.LockNumber, c.Number);
    const bool shown = c.Outcome == TCommandOutcome::Shown;
    EXPECT_EQ(result.Category, shown ? Category : "");
    EXPECT_EQ(result.Code, shown ? Code : "");
    EXPECT_EQ(result.LastOperation, c.LastOperation);
    EXPECT_EQ(result.LastResult, c.LastResult);
    // Reported once, as the result has it; nothing left open.
    ASSERT_EQ(sink.DriverOutcomes.size(), 1u);
    EXPECT_EQ(sink.DriverOutcomes[0], std::make_pair(c.LastOperation, c.LastResult));
    EXPECT_EQ(sink.Questions.size(), c.Questions);
    EXPECT_TRUE(sink.CloseFailures.empty());
    EXPECT_EQ(Tap().HandleBalance(), 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, LockCommandsTest, ::testing::ValuesIn(Cases),
                         [](const auto& c) { return std::string(c.param.Name); });

// The check alone, as a front end asks it before choosing a command.
TEST_F(CommandsFixture, LockIsUpgradedOnlyForALockTheCurrentWordsOpen) {
    for (const LockKind kind : {LockKind::None, LockKind::Old, LockKind::Upgraded}) {
        Tap().Reset();
        Prepare(kind);
        TRecordingSink sink;
        EXPECT_EQ(TLockCommands(&TWiretap::Entry, Settings, sink).LockIsUpgraded(),
                  kind == LockKind::Upgraded);
        EXPECT_TRUE(sink.Lines.isEmpty());
        EXPECT_EQ(sink.DriverOutcomes.size(), 1u);
    }
}

// A close that fails reaches the sink with the connection's texts, and the command goes on.
TEST_F(CommandsFixture, AFailedCloseGoesToTheSink) {
    Prepare(LockKind::Completed);
    Tap().Fail(LOCKDRIVER_OP_CLOSE, 1);
    TRecordingSink sink;
    const TCommandResult result = TLockCommands(&TWiretap::Entry, Settings, sink).View();
    EXPECT_EQ(result.Outcome, TCommandOutcome::Shown);
    ASSERT_EQ(sink.CloseFailures.size(), 1u);
    EXPECT_EQ(sink.CloseFailures[0], std::make_pair(std::string(texts::utf8::CloseFailedText),
                                                    std::string(texts::utf8::CloseFailedCaption)));
}

} // namespace

namespace {

std::string Joined(const QStringList& lines) {
    return lines.join(QStringLiteral(" / ")).toStdString();
}

// 是 writes only to the lock the question was about: a lock plugged in while it was up, or none,
// gets the open failure and is not written.
TEST_F(CommandsFixture, YesWritesOnlyToTheLockItWasAskedAbout) {
    constexpr std::uint32_t OtherId = 0x0BADF00D;
    const struct {
        const char* Name;
        bool Plugged;
        std::uint32_t IdWhenAnswered;
        QStringList Lines;
        std::size_t Writes;
    } cases[] = {
        {"the same lock", true, HardwareId,
         QStringList{texts::Opened, texts::Upgraded, texts::Separator}, 6},
        {"another upgraded lock", true, OtherId,
         QStringList{texts::OpenFailed, texts::OtherLock, texts::Separator}, 0},
        {"no lock", false, HardwareId, QStringList{texts::OpenFailed, texts::Separator}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Tap().Reset();
        Lock().HardwareID = HardwareId;
        Prepare(LockKind::Upgraded);
        // The other lock holds the settings of another server.
        std::array<unsigned char, LOCKDRIVER_MEMORY_SIZE> other{};
        for (const TExpectedWrite& write : ExpectedUpgradeWrites("192.0.2.7")) {
            std::copy(write.Bytes.begin(), write.Bytes.end(), other.begin() + write.Offset);
        }
        TRecordingSink sink(true);
        sink.WhileAsked = [&] {
            Lock().Plugged = c.Plugged;
            if (c.IdWhenAnswered != HardwareId) {
                Lock().HardwareID = c.IdWhenAnswered;
                Lock().Memory = other;
            }
        };
        const TCommandResult result = TLockCommands(&TWiretap::Entry, Settings, sink).Upgrade();

        EXPECT_EQ(Joined(sink.Lines), Joined(c.Lines));
        EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_WRITE), c.Writes);
        if (c.IdWhenAnswered != HardwareId) {
            EXPECT_TRUE(Lock().Memory == other) << "the other lock was written";
        }
        EXPECT_EQ(result.Outcome,
                  c.Writes != 0 ? TCommandOutcome::Finished : TCommandOutcome::OpenFailed);
        EXPECT_EQ(result.LockNumber, LockNumber);
        EXPECT_EQ(Tap().HandleBalance(), 0);
    }
}

} // namespace

namespace {

// One of the five update fields holding something else than a finished upgrade left there.
struct FieldsCase {
    const char* Name;
    std::uint16_t Offset; // 0: every field as the upgrade writes it
    std::string Stored;   // the field's bytes from its start (zeros after them)
    bool Complete;
    friend void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.Name; }
};

const FieldsCase FieldsCases[] = {
    {"AsAnUpgradeWritesThem", 0, "", true},
    {"AnotherServerAddress", 800, "192.0.2.7$", true},
    {"AnotherPort", 820, "443$", true},
    {"HighestPort", 820, "65535$", true},
    {"ServicePathWithMoreAfterIt", 830, "CRMUpdateonline.asmxX$", false},
    {"ServicePathCutShort", 830, "CRMUpdateonline.asm$", false},
    {"ServicePathInOtherCase", 830, "crmupdateonline.asmx$", false},
    {"ServicePathWithoutTerminator", 830, "CRMUpdateonline.asmx", false},
    {"ServicePathEmpty", 830, "$", false},
    {"Field370One", 370, "1$", false},
    {"Field370Empty", 370, "$", false},
    {"Flag890Zero", 890, "0$", false},
    {"Flag890Twice", 890, "11$", false},
    {"AddressEmpty", 800, "$", false},
    {"AddressOfThreeNumbers", 800, "10.20.30$", false},
    {"AddressNumberOver255", 800, "10.20.30.256$", false},
    {"AddressWithLeadingZero", 800, "10.20.30.040$", false},
    {"AddressWithMoreAfterIt", 800, "10.20.30.40x$", false},
    {"AddressAsHostName", 800, "update.example$", false},
    {"PortZero", 820, "0$", false},
    {"PortOver65535", 820, "65536$", false},
    {"PortWithLeadingZero", 820, "08004$", false},
    {"PortWithMoreAfterIt", 820, "8004x$", false},
    {"PortWithSign", 820, "+8004$", false},
    {"PortEmpty", 820, "$", false},
};

class UpdateFieldsTest : public CommandsFixture,
                         public ::testing::WithParamInterface<FieldsCase> {};

// An upgraded lock needs nothing only when all five update fields hold what an upgrade writes
// (any server's address and port); anything else, near misses included, asks the question.
TEST_P(UpdateFieldsTest, OnlyAllFiveFieldsAsWrittenNeedNothing) {
    Prepare(LockKind::Completed);
    if (const FieldsCase& c = GetParam(); c.Offset != 0) {
        std::string bytes = c.Stored;
        const auto size = [&] {
            for (const TExpectedRead& read : ExpectedSettingsReads()) {
                if (read.Offset == c.Offset) {
                    return read.Size;
                }
            }
            return std::uint16_t{0};
        }();
        bytes.resize(size, '\0');
        Store(c.Offset, bytes);
    }
    TRecordingSink sink(false);
    const TCommandResult result = TLockCommands(&TWiretap::Entry, Settings, sink).Upgrade();
    EXPECT_EQ(result.Outcome,
              GetParam().Complete ? TCommandOutcome::NothingToDo : TCommandOutcome::LeftUnfinished);
    EXPECT_EQ(sink.Questions.size(), GetParam().Complete ? 0u : 1u);
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_WRITE), 0u);
}

INSTANTIATE_TEST_SUITE_P(Contents, UpdateFieldsTest, ::testing::ValuesIn(FieldsCases),
                         [](const auto& c) { return std::string(c.param.Name); });

} // namespace
