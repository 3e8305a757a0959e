// The press's plan on the wiretap's in-memory lock: what it says the command would do, that it
// makes no change to the lock and no record, and that what it says is what the command does.
#include "Press.h"

#include "CommandsFixture.h"
#include "ProgramTexts.h"
#include "RecordingSink.h"

#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <vector>

using namespace commandstest;

namespace {

enum class Kind { None, Old, Interrupted, Completed };

// An interrupted upgrade: the driver's upgrade ran and the first writes went in, then it
// stopped (a write failed, the lock was pulled out).
constexpr std::size_t WritesBeforeTheStop = 3;

class PlanFixture : public CommandsFixture {
protected:
    static void PrepareLock(Kind kind) {
        Tap().Reset();
        Lock().HardwareID = HardwareId;
        switch (kind) {
        case Kind::None:
            Prepare(LockKind::None);
            return;
        case Kind::Old:
            Prepare(LockKind::Old);
            return;
        case Kind::Interrupted:
            Prepare(LockKind::Upgraded);
            for (const std::vector<TExpectedWrite> writes = ExpectedUpgradeWrites(ServerAddress);
                 const TExpectedWrite& made : std::span(writes).first(WritesBeforeTheStop)) {
                Store(made.Offset, made.Bytes);
            }
            return;
        case Kind::Completed:
            Prepare(LockKind::Completed);
            return;
        }
    }
};

// The driver's calls of the check whether the lock is upgraded, and of reading its update
// settings.
const std::vector<std::string> Check{"find current", "open current", "close"};
const std::vector<std::string> SettingsReads{"find current", "open current", "read 370 5",
                                             "read 890 10",  "read 800 20",  "read 820 10",
                                             "read 830 60",  "close"};

std::vector<std::string> Then(std::vector<std::string> calls,
                              const std::vector<std::string>& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

struct PlanCase {
    const char* Name;
    Kind Lock;
    TLockCommand Command;
    TFinishAnswer Finish = TFinishAnswer::Ask;
    std::string Wanted{}; // --lock; empty: any lock
    // What the plan must say.
    TCommandOutcome Outcome = TCommandOutcome::OpenFailed;
    TLockCommand Runs = TLockCommand::View;
    std::size_t Steps = 0;
    bool Asks = false;
    bool Numbered = true; // the lock number is known
    std::vector<std::string> Calls{};
    friend void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.Name; }
};

using enum TLockCommand;
using enum TCommandOutcome;
using enum TFinishAnswer;

const PlanCase Cases[] = {
    {.Name = "ViewWithoutALock",
     .Lock = Kind::None,
     .Command = View,
     .Outcome = NotUpgraded,
     .Numbered = false,
     .Calls = {"find current"}},
    {.Name = "ViewOfAnOldLock",
     .Lock = Kind::Old,
     .Command = View,
     .Outcome = NotUpgraded,
     .Numbered = false,
     .Calls = {"find current"}},
    {.Name = "ViewOfAnUpgradedLock",
     .Lock = Kind::Completed,
     .Command = View,
     .Outcome = Shown,
     .Calls = Then(Check, {"find current", "open current", "read 500 40", "read 540 10", "close"})},
    {.Name = "UpgradeWithoutALock",
     .Lock = Kind::None,
     .Command = Upgrade,
     .Outcome = OpenFailed,
     .Runs = Upgrade,
     .Numbered = false,
     .Calls = {"find current", "find legacy"}},
    // The driver's upgrade and the six writes, none made: the lock is closed after its open.
    {.Name = "UpgradeOfAnOldLock",
     .Lock = Kind::Old,
     .Command = Upgrade,
     .Outcome = Upgraded,
     .Runs = Upgrade,
     .Steps = 7,
     .Calls = {"find current", "find legacy", "open legacy", "close"}},
    {.Name = "UpgradeOfACompletedLock",
     .Lock = Kind::Completed,
     .Command = Upgrade,
     .Outcome = NothingToDo,
     .Runs = Finish,
     .Calls = Then(Check, SettingsReads)},
    // Without yes: no, the question's default; the six writes are what yes would make.
    {.Name = "UpgradeOfAnInterruptedLock",
     .Lock = Kind::Interrupted,
     .Command = Upgrade,
     .Outcome = LeftUnfinished,
     .Runs = Finish,
     .Steps = 6,
     .Asks = true,
     .Calls = Then(Check, SettingsReads)},
    {.Name = "UpgradeOfAnInterruptedLockAnsweredNo",
     .Lock = Kind::Interrupted,
     .Command = Upgrade,
     .Finish = No,
     .Outcome = LeftUnfinished,
     .Runs = Finish,
     .Steps = 6,
     .Asks = true,
     .Calls = Then(Check, SettingsReads)},
    {.Name = "UpgradeOfAnInterruptedLockAnsweredYes",
     .Lock = Kind::Interrupted,
     .Command = Upgrade,
     .Finish = Yes,
     .Outcome = Finished,
     .Runs = Finish,
     .Steps = 6,
     .Asks = true,
     .Calls = Then(Check, SettingsReads)},
    {.Name = "FinishOfAnOldLock",
     .Lock = Kind::Old,
     .Command = Finish,
     .Finish = Yes,
     .Outcome = ReadFailed,
     .Runs = Finish,
     .Numbered = false,
     .Calls = {"find current"}},
    // Another lock than --lock names: refused after the finds alone.
    {.Name = "AnotherLockThanTheOneWanted",
     .Lock = Kind::Old,
     .Command = Upgrade,
     .Finish = Yes,
     .Wanted = "0BADF00D",
     .Outcome = Refused,
     .Runs = Upgrade,
     .Calls = {"find current", "find legacy"}},
    {.Name = "TheLockWanted",
     .Lock = Kind::Old,
     .Command = Upgrade,
     .Finish = Yes,
     .Wanted = LockNumber,
     .Outcome = Upgraded,
     .Runs = Upgrade,
     .Steps = 7,
     .Calls = {"find current", "find legacy", "find current", "find legacy", "open legacy",
               "close"}},
};

// The lines a command that comes to outcome prints, its separator left out.
QStringList LinesOf(TCommandOutcome outcome, const std::string& wanted) {
    switch (outcome) {
    case Shown:
        return texts::InfoLines(QString::fromStdString(LockNumber),
                                QString::fromStdString(Category), QString::fromStdString(Code));
    case NotUpgraded:
        return {texts::NotInsertedOrOld};
    case OpenFailed:
        return {texts::OpenFailed};
    case ReadFailed:
        return {texts::ReadFailed};
    case NothingToDo:
        return {texts::NoUpgradeNeeded};
    case LeftUnfinished:
        return {texts::SettingsNotWritten};
    case Refused:
        return {NotTheWantedLock(LockNumber, wanted)};
    default:
        return {texts::Opened, texts::Upgraded};
    }
}

// A journal that must never hear of a plan.
class TDeafJournal : public TPressJournal {
public:
    bool Opening(const TPressRequest&, QString&) override { return Heard("Opening"); }
    bool Writing(TLockCommand, const std::string&, QString&) override { return Heard("Writing"); }
    void Ended(const TPressReport&) override { Heard("Ended"); }
    QString TakeMessage() override { return {}; }
    QString InterruptedNotice() override { return {}; }

private:
    static bool Heard(const char* call) {
        ADD_FAILURE() << "the journal heard " << call << " of a plan";
        return true;
    }
};

class PlanTest : public PlanFixture, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanTest, SaysWhatTheCommandWouldDoAndChangesNothing) {
    const PlanCase& c = GetParam();
    PrepareLock(c.Lock);
    const TMemoryLock before = Lock();
    TRecordingSink sink(true);
    TDeafJournal journal;
    TPressRequest request;
    request.Command = c.Command;
    request.Finish = c.Finish;
    request.LockNumber = c.Wanted;
    request.ReadBack = true;
    request.Plan = true;
    const TPressReport report = TPress(&TWiretap::Entry, Settings, sink, &journal).Run(request);

    ASSERT_TRUE(report.Plan.has_value());
    const TCommandPlan& plan = *report.Plan;
    EXPECT_EQ(report.Outcome, c.Outcome);
    EXPECT_EQ(report.Command, c.Runs);
    EXPECT_EQ(plan.Steps.size(), c.Steps);
    EXPECT_EQ(plan.Asks, c.Asks);
    if (c.Asks) {
        EXPECT_EQ(plan.Caption, texts::UnfinishedCaption);
        EXPECT_EQ(plan.Question, texts::WriteSettingsQuestion);
        EXPECT_EQ(plan.NoEnd.Outcome, LeftUnfinished);
        EXPECT_EQ(plan.NoEnd.Lines, QStringList{texts::SettingsNotWritten});
        EXPECT_EQ(plan.End.Outcome, Finished);
    }
    // The lines the command would print: the question's answer decides which.
    const TPlannedEnd& end = c.Asks && c.Finish != Yes ? plan.NoEnd : plan.End;
    EXPECT_EQ(end.Lines, LinesOf(c.Outcome, c.Wanted));
    EXPECT_EQ(report.LockNumber, c.Numbered ? LockNumber : std::string());

    // Only finds, opens, reads and closes, every open closed; nothing asked, nothing printed,
    // nothing recorded, and the lock as it was.
    std::vector<std::string> calls;
    for (const TTappedCall& call : Tap().Calls) {
        calls.push_back(CallText(call, Settings.Lock));
    }
    EXPECT_EQ(calls, c.Calls);
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_WRITE) + Tap().CountOf(LOCKDRIVER_OP_UPGRADE), 0u);
    EXPECT_EQ(Tap().HandleBalance(), 0);
    EXPECT_EQ(report.Writes, 0);
    EXPECT_TRUE(sink.Lines.isEmpty());
    EXPECT_TRUE(report.Lines.isEmpty());
    EXPECT_TRUE(sink.Questions.empty());
    EXPECT_EQ(Lock().Upgraded, before.Upgraded);
    EXPECT_TRUE(Lock().Memory == before.Memory);
}

INSTANTIATE_TEST_SUITE_P(Locks, PlanTest, ::testing::ValuesIn(Cases),
                         [](const auto& c) { return std::string(c.param.Name); });

// The changes the command makes, as the wiretap saw them: the driver's upgrade, or a write's
// offset and bytes.
std::vector<std::string> Changes() {
    std::vector<std::string> changes;
    for (const TTappedCall& call : TWiretap::Instance().Calls) {
        if (call.Operation == LOCKDRIVER_OP_UPGRADE) {
            changes.emplace_back("upgrade");
        } else if (call.Operation == LOCKDRIVER_OP_WRITE) {
            changes.push_back("write " + std::to_string(call.Params[0]) + " " +
                              call.Data.substr(0, call.Params[1]));
        }
    }
    return changes;
}

// The same, as the plan says them: the stored value with its terminator.
std::vector<std::string> Changes(const TCommandPlan& plan) {
    std::vector<std::string> changes;
    for (const TPlannedStep& step : plan.Steps) {
        if (!step.Fits) {
            break;
        }
        changes.push_back(step.Offset
                              ? "write " + std::to_string(*step.Offset) + " " + step.Value + "$"
                              : step.Field);
    }
    return changes;
}

// A plan made for work orders checks the lock as the command would: a lock not listed refused
// without a driver call, the enterprise fields read on the connection that opened the lock (an
// old lock's legacy one, an upgraded lock's before its settings, a view's with its information)
// and a lock that carries others refused; and it ends as the command run after it on the same
// lock does, with the same lines.
TEST_F(PlanFixture, WorkOrdersArePlannedAsTheCommandChecksThem) {
    const QString number = QString::fromStdString(LockNumber);
    const QString otherCode =
        texts::FieldIsNot(texts::CodeLabel.trimmed(), QString::fromStdString(Code), "ACME-43");
    const QString otherCategory =
        texts::FieldIsNot(texts::CategoryLabel.trimmed(), QString::fromStdString(Category), "B2");
    const TExpectedFields asCarried{QString::fromStdString(Category), QString::fromStdString(Code)};
    // The finds for the lock the request names, then the command's own.
    const std::vector<std::string> oldLockOpened{"find current", "find legacy", "find current",
                                                 "find legacy", "open legacy"};
    const std::vector<std::string> upgradedLockOpened =
        Then(Then({"find current"}, Check), {"find current", "open current"});
    const struct {
        const char* Name;
        Kind Lock;
        TLockCommand Command;
        std::string Wanted; // the lock the orders were looked up for; empty: none answered
        TOrderCheck Orders;
        std::size_t FailRead; // the nth read fails; 0: none
        TCommandOutcome Outcome;
        TRefusedBy RefusedBy;
        std::size_t Steps;
        QStringList Lines;
        std::vector<std::string> Calls;
    } cases[] = {
        {"a lock not listed",
         Kind::Old,
         Upgrade,
         LockNumber,
         {true, {}},
         0,
         Refused,
         TRefusedBy::Unlisted,
         0,
         {texts::NotAListedLock(number)},
         {}},
        {"an old lock of another code",
         Kind::Old,
         Upgrade,
         LockNumber,
         {false, {std::nullopt, "ACME-43"}},
         0,
         Refused,
         TRefusedBy::OtherFields,
         0,
         {texts::Opened, texts::FieldsDiffer(number, {otherCode})},
         Then(oldLockOpened, {"read 500 40", "close"})},
        {"an old lock whose fields cannot be read",
         Kind::Old,
         Upgrade,
         LockNumber,
         {false, asCarried},
         1,
         ReadFailed,
         TRefusedBy::Nobody,
         0,
         {texts::Opened, texts::ReadFailed},
         Then(oldLockOpened, {"read 500 40", "close"})},
        {"an old lock as listed",
         Kind::Old,
         Upgrade,
         LockNumber,
         {false, asCarried},
         0,
         Upgraded,
         TRefusedBy::Nobody,
         7,
         {texts::Opened, texts::Upgraded},
         Then(oldLockOpened, {"read 500 40", "read 540 10", "close"})},
        // Refused before its settings are read, and before the question.
        {"an interrupted lock of another category",
         Kind::Interrupted,
         Upgrade,
         LockNumber,
         {false, {"B2", std::nullopt}},
         0,
         Refused,
         TRefusedBy::OtherFields,
         0,
         {texts::FieldsDiffer(number, {otherCategory})},
         Then(upgradedLockOpened, {"read 540 10", "close"})},
        {"an interrupted lock as listed",
         Kind::Interrupted,
         Upgrade,
         LockNumber,
         {false, asCarried},
         0,
         Finished,
         TRefusedBy::Nobody,
         6,
         {texts::Opened, texts::Upgraded},
         Then(Then(upgradedLockOpened, {"read 500 40", "read 540 10"}),
              std::vector(SettingsReads.begin() + 2, SettingsReads.end()))},
        {"a view of another code",
         Kind::Completed,
         View,
         LockNumber,
         {false, {std::nullopt, "ACME-43"}},
         0,
         Refused,
         TRefusedBy::OtherFields,
         0,
         {texts::FieldsDiffer(number, {otherCode})},
         Then(upgradedLockOpened, {"read 500 40", "read 540 10", "close"})},
        {"a lock that answered after the look-up",
         Kind::Old,
         Upgrade,
         "",
         {false, {}},
         0,
         Refused,
         TRefusedBy::OtherLock,
         0,
         {texts::NotTheLookedUpLock(number)},
         {"find current", "find legacy"}},
    };
    const auto press = [this](const auto& c, bool plan) {
        PrepareLock(c.Lock);
        if (c.FailRead != 0) {
            Tap().Fail(LOCKDRIVER_OP_READ, c.FailRead);
        }
        TRecordingSink sink(true);
        TDeafJournal journal;
        TPressRequest request;
        request.Command = c.Command;
        request.LockNumber = c.Wanted;
        request.Finish = Yes;
        request.Orders = c.Orders;
        request.Plan = plan;
        return TPress(&TWiretap::Entry, Settings, sink, plan ? &journal : nullptr).Run(request);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPressReport planned = press(c, true);
        ASSERT_TRUE(planned.Plan.has_value());
        std::vector<std::string> calls;
        for (const TTappedCall& call : Tap().Calls) {
            calls.push_back(CallText(call, Settings.Lock));
        }
        EXPECT_EQ(calls, c.Calls);
        EXPECT_EQ(Tap().HandleBalance(), 0);
        EXPECT_TRUE(planned.Lines.isEmpty());
        EXPECT_EQ(planned.Outcome, c.Outcome);
        EXPECT_EQ(planned.RefusedBy, c.RefusedBy);
        EXPECT_EQ(planned.LockNumber, LockNumber);
        EXPECT_EQ(planned.Plan->Steps.size(), c.Steps);
        EXPECT_EQ(planned.Plan->End.Lines, c.Lines);

        const TPressReport ran = press(c, false);
        EXPECT_EQ(ran.Outcome, planned.Outcome);
        EXPECT_EQ(ran.RefusedBy, planned.RefusedBy);
        EXPECT_EQ(ran.Lines, c.Lines + QStringList{texts::Separator});
        // The plan's steps are the changes the command made.
        EXPECT_EQ(Changes(), Changes(*planned.Plan));
    }
}

// The plan against the command run on the same lock: the same changes in the same order, and
// each change's failure number is the step the command fails at when that change fails.
TEST_F(PlanFixture, ThePlanIsWhatTheCommandDoes) {
    const struct {
        const char* Name;
        Kind Lock;
        std::string ServerAddress;
        TCommandOutcome Outcome;
    } cases[] = {
        {"an old lock", Kind::Old, ServerAddress, TCommandOutcome::Upgraded},
        {"an interrupted upgrade", Kind::Interrupted, ServerAddress, TCommandOutcome::Finished},
        // 20 characters: with its terminator one byte too many for the field, so the command
        // stops there without writing it.
        {"an address too long for its field", Kind::Old, "100.200.100.200.1234",
         TCommandOutcome::FailedAtStep},
    };
    const auto press = [this](Kind kind, bool plan) {
        PrepareLock(kind);
        TRecordingSink sink(true);
        TPressRequest request;
        request.Command = TLockCommand::Upgrade;
        request.Finish = Yes;
        request.Plan = plan;
        return TPress(&TWiretap::Entry, Settings, sink, nullptr).Run(request);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Settings.ServerAddress = c.ServerAddress;
        const TPressReport planned = press(c.Lock, true);
        ASSERT_TRUE(planned.Plan.has_value());
        const TCommandPlan& plan = *planned.Plan;
        const TPressReport ran = press(c.Lock, false);
        EXPECT_EQ(Changes(), Changes(plan));
        EXPECT_EQ(planned.Outcome, c.Outcome);
        EXPECT_EQ(ran.Outcome, planned.Outcome);
        EXPECT_EQ(ran.FailedStep, planned.FailedStep);
        // The lines the command printed, its separator left out.
        EXPECT_EQ(ran.Lines.mid(0, ran.Lines.size() - 1), plan.End.Lines);

        // Each change failing in turn.
        for (std::size_t change = 0; change < plan.Steps.size(); ++change) {
            const TPlannedStep& step = plan.Steps[change];
            if (!step.Fits) {
                continue;
            }
            SCOPED_TRACE(step.Field);
            PrepareLock(c.Lock);
            // The nth change of its kind: the driver's upgrade is the first and only one.
            std::size_t writesBefore = 0;
            for (std::size_t earlier = 0; earlier < change; ++earlier) {
                writesBefore += plan.Steps[earlier].Offset ? 1u : 0u;
            }
            if (step.Offset) {
                Tap().Fail(LOCKDRIVER_OP_WRITE, writesBefore + 1);
            } else {
                Tap().Fail(LOCKDRIVER_OP_UPGRADE, 1);
            }
            TRecordingSink sink(true);
            TPressRequest request;
            request.Command = TLockCommand::Upgrade;
            request.Finish = Yes;
            const TPressReport failed =
                TPress(&TWiretap::Entry, Settings, sink, nullptr).Run(request);
            EXPECT_EQ(failed.Outcome, TCommandOutcome::FailedAtStep);
            EXPECT_EQ(failed.FailedStep, step.FailureNumber);
            EXPECT_TRUE(failed.Lines.contains(step.FailureLine));
        }
    }
}

// The plan's steps as a script reads them: the driver's upgrade, then each field by its name
// and offset, with the value the text rule stores.
TEST_F(CommandsFixture, ThePlansStepsNameTheFieldsAndValues) {
    Prepare(LockKind::Old);
    TRecordingSink sink;
    TPressRequest request;
    request.Command = TLockCommand::Upgrade;
    request.Plan = true;
    const TPressReport report = TPress(&TWiretap::Entry, Settings, sink, nullptr).Run(request);
    ASSERT_TRUE(report.Plan.has_value());
    struct Step {
        std::string Field;
        int Offset; // -1: none
        std::string Value;
        int Failure;
        bool operator==(const Step&) const = default;
    };
    std::vector<Step> steps;
    for (const TPlannedStep& step : report.Plan->Steps) {
        steps.push_back(
            {step.Field, step.Offset ? *step.Offset : -1, step.Value, step.FailureNumber});
        EXPECT_EQ(step.FailureLine, texts::UpgradeFailed(step.FailureNumber));
    }
    const std::vector<Step> expected{
        {"upgrade", -1, "", 1},
        {"field-370", 370, "0", 2},
        {"field-370", 370, "0", 3},
        {"flag-890", 890, "1", 4},
        {"server-address", 800, ServerAddress, 4},
        {"server-port", 820, "8004", 4},
        {"service-path", 830, "CRMUpdateonline.asmx", 4},
    };
    EXPECT_TRUE(steps == expected);
}

} // namespace
