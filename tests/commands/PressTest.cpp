// The press from request to report on the wiretap's in-memory lock: how the request's answer,
// lock and read-back change what runs, and when the journal hears of it or refuses it.
#include "Press.h"

#include "CommandsFixture.h"
#include "ProgramTexts.h"
#include "RecordingSink.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

using namespace commandstest;

namespace {

struct PressCase {
    const char* Name;
    LockKind Lock;
    TLockCommand Command;
    TFinishAnswer Finish = TFinishAnswer::Ask;
    bool ReadBack = false;
    bool Stopping = false;
    // What must come back.
    TCommandOutcome Outcome = TCommandOutcome::OpenFailed;
    TLockCommand Ran = TLockCommand::View;
    int Writes = 0;
    TReadBackVerdict Verdict = TReadBackVerdict::NotRead;
    std::size_t Questions = 0;
    friend void PrintTo(const PressCase& c, std::ostream* os) { *os << c.Name; }
};

using enum TLockCommand;
using enum TCommandOutcome;
using Verdict = TReadBackVerdict;

const PressCase Cases[] = {
    {"ViewShows", LockKind::Completed, View, TFinishAnswer::Ask, true, false, Shown, View},
    {"UpgradeReadsBack", LockKind::Old, Upgrade, TFinishAnswer::Ask, true, false, Upgraded, Upgrade,
     7, Verdict::Passed},
    {"ReadBackNotAsked", LockKind::Old, Upgrade, TFinishAnswer::Ask, false, false, Upgraded,
     Upgrade, 7, Verdict::Skipped},
    {"ReadBackSkippedWhenStopping", LockKind::Old, Upgrade, TFinishAnswer::Ask, true, true,
     Upgraded, Upgrade, 7, Verdict::Skipped},
    {"UpgradeOfAnUpgradedLockFinishesIt", LockKind::Upgraded, Upgrade, TFinishAnswer::Yes, true,
     false, Finished, Finish, 6, Verdict::Passed},
    {"NoLeavesItUnfinishedUnasked", LockKind::Upgraded, Upgrade, TFinishAnswer::No, false, false,
     LeftUnfinished, Finish},
    {"AskGoesToTheSink", LockKind::Upgraded, Upgrade, TFinishAnswer::Ask, false, false, Finished,
     Finish, 6, Verdict::Skipped, 1},
    {"FinishOfACompletedLock", LockKind::Completed, Finish, TFinishAnswer::Yes, false, false,
     NothingToDo, Finish},
    // Finishing never runs the driver's upgrade: an old lock does not read as upgraded.
    {"FinishOfAnOldLock", LockKind::Old, Finish, TFinishAnswer::Yes, false, false, ReadFailed,
     Finish},
};

class PressTest : public CommandsFixture, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressTest, TheReportTellsWhatRan) {
    const PressCase& c = GetParam();
    Prepare(c.Lock);
    TRecordingSink sink(true);
    TPressRequest request;
    request.Command = c.Command;
    request.Finish = c.Finish;
    request.ReadBack = c.ReadBack;
    request.Stopping = [&c] { return c.Stopping; };
    const TPressReport report = TPress(&TWiretap::Entry, Settings, sink, nullptr).Run(request);

    EXPECT_EQ(report.Outcome, c.Outcome);
    EXPECT_EQ(report.Command, c.Ran);
    EXPECT_EQ(report.Writes, c.Writes);
    EXPECT_EQ(static_cast<std::size_t>(report.Writes),
              Tap().CountOf(LOCKDRIVER_OP_UPGRADE) + Tap().CountOf(LOCKDRIVER_OP_WRITE));
    EXPECT_EQ(report.ReadBack, c.Verdict);
    EXPECT_EQ(sink.Questions.size(), c.Questions);
    // The report keeps what the front end was shown, as it was shown.
    EXPECT_EQ(report.Lines, sink.Lines);
    EXPECT_EQ(report.RefusedBy, TRefusedBy::Nobody);
    EXPECT_EQ(Tap().HandleBalance(), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, PressTest, ::testing::ValuesIn(Cases),
                         [](const auto& c) { return std::string(c.param.Name); });

// Another lock than the request names: refused with the lock it found, after the finds alone.
TEST_F(CommandsFixture, AnotherLockIsRefusedBeforeTheCommand) {
    Prepare(LockKind::Old);
    TRecordingSink sink;
    TPressRequest request;
    request.Command = TLockCommand::Upgrade;
    request.LockNumber = "0BADF00D";
    const TPressReport report = TPress(&TWiretap::Entry, Settings, sink, nullptr).Run(request);

    EXPECT_EQ(report.Outcome, TCommandOutcome::Refused);
    EXPECT_EQ(report.RefusedBy, TRefusedBy::OtherLock);
    EXPECT_EQ(report.LockNumber, LockNumber);
    EXPECT_EQ(report.Lines,
              (QStringList{NotTheWantedLock(LockNumber, "0BADF00D"), texts::Separator}));
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_OPEN), 0u);
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_UPGRADE), 0u);
    EXPECT_EQ(Tap().HandleBalance(), 0);
}

// A press made for work orders acts on its listed lock alone, and with its enterprise fields: a
// lock not listed is refused without a driver call, one with other fields after the reads that
// tell them (on the connection that opened it) and before its upgrade or any write.
TEST_F(CommandsFixture, WorkOrdersRefuseALockBeforeAnyChange) {
    const QString number = QString::fromStdString(LockNumber);
    const QString differentCode =
        texts::FieldIsNot(texts::CodeLabel.trimmed(), QString::fromStdString(Code), "ACME-43");
    const QString differentCategory =
        texts::FieldIsNot(texts::CategoryLabel.trimmed(), QString::fromStdString(Category), "B2");
    const TExpectedFields asCarried{QString::fromStdString(Category), QString::fromStdString(Code)};
    // The finds before the command: its lock, then the command's own check.
    const std::vector<std::string> oldLockOpened{"find current", "find legacy", "find current",
                                                 "find legacy", "open legacy"};
    const std::vector<std::string> upgradedLockOpened{
        "find current", "find current", "open current", "close", "find current", "open current"};
    const auto with = [](std::vector<std::string> calls, const std::vector<std::string>& more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    };
    const struct {
        const char* Name;
        LockKind Lock;
        TLockCommand Command;
        std::string Wanted; // the lock number the request names
        TOrderCheck Check;
        // A driver call that fails (its nth read), none when 0.
        std::size_t FailRead;
        TCommandOutcome Outcome;
        TRefusedBy RefusedBy;
        QStringList Lines;
        std::vector<std::string> Calls; // up to the first change, or all of them without one
    } cases[] = {
        {"not listed",
         LockKind::Old,
         TLockCommand::Upgrade,
         LockNumber,
         {true, {}},
         0,
         TCommandOutcome::Refused,
         TRefusedBy::Unlisted,
         QStringList{texts::NotAListedLock(number), texts::Separator},
         {}},
        {"an old lock of another code",
         LockKind::Old,
         TLockCommand::Upgrade,
         LockNumber,
         {false, {std::nullopt, "ACME-43"}},
         0,
         TCommandOutcome::Refused,
         TRefusedBy::OtherFields,
         QStringList{texts::Opened, texts::FieldsDiffer(number, {differentCode}), texts::Separator},
         with(oldLockOpened, {"read 500 40", "close"})},
        {"an old lock of another category and code",
         LockKind::Old,
         TLockCommand::Upgrade,
         LockNumber,
         {false, {"B2", "ACME-43"}},
         0,
         TCommandOutcome::Refused,
         TRefusedBy::OtherFields,
         QStringList{texts::Opened, texts::FieldsDiffer(number, {differentCategory, differentCode}),
                     texts::Separator},
         with(oldLockOpened, {"read 500 40", "read 540 10", "close"})},
        {"an old lock whose fields cannot be read",
         LockKind::Old,
         TLockCommand::Upgrade,
         LockNumber,
         {false, asCarried},
         1,
         TCommandOutcome::ReadFailed,
         TRefusedBy::Nobody,
         QStringList{texts::Opened, texts::ReadFailed, texts::Separator},
         with(oldLockOpened, {"read 500 40", "close"})},
        {"an old lock as listed",
         LockKind::Old,
         TLockCommand::Upgrade,
         LockNumber,
         {false, asCarried},
         0,
         TCommandOutcome::Upgraded,
         TRefusedBy::Nobody,
         QStringList{texts::Opened, texts::Upgraded, texts::Separator},
         with(oldLockOpened, {"read 500 40", "read 540 10", "upgrade"})},
        // Refused before the settings are read, and before the question.
        {"an interrupted lock of another category",
         LockKind::Upgraded,
         TLockCommand::Upgrade,
         LockNumber,
         {false, {"B2", std::nullopt}},
         0,
         TCommandOutcome::Refused,
         TRefusedBy::OtherFields,
         QStringList{texts::FieldsDiffer(number, {differentCategory}), texts::Separator},
         with(upgradedLockOpened, {"read 540 10", "close"})},
        {"a view of another code",
         LockKind::Completed,
         TLockCommand::View,
         LockNumber,
         {false, {std::nullopt, "ACME-43"}},
         0,
         TCommandOutcome::Refused,
         TRefusedBy::OtherFields,
         QStringList{texts::FieldsDiffer(number, {differentCode}), texts::Separator},
         with(upgradedLockOpened, {"read 500 40", "read 540 10", "close"})},
        // No lock answered when the orders were looked up: one that answers now is not theirs.
        {"a lock that answered after the look-up",
         LockKind::Old,
         TLockCommand::Upgrade,
         "",
         {false, {}},
         0,
         TCommandOutcome::Refused,
         TRefusedBy::OtherLock,
         QStringList{texts::NotTheLookedUpLock(number), texts::Separator},
         {"find current", "find legacy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Tap().Reset();
        Lock().HardwareID = HardwareId;
        Prepare(c.Lock);
        if (c.FailRead != 0) {
            Tap().Fail(LOCKDRIVER_OP_READ, c.FailRead);
        }
        TRecordingSink sink(true);
        TPressRequest request;
        request.Command = c.Command;
        request.LockNumber = c.Wanted;
        request.Orders = c.Check;
        const TPressReport report = TPress(&TWiretap::Entry, Settings, sink, nullptr).Run(request);

        EXPECT_EQ(report.Outcome, c.Outcome);
        EXPECT_EQ(report.RefusedBy, c.RefusedBy);
        EXPECT_EQ(report.LockNumber, LockNumber);
        EXPECT_EQ(report.Lines, c.Lines);
        std::vector<std::string> calls;
        for (const TTappedCall& call : Tap().Calls) {
            calls.push_back(CallText(call, Settings.Lock));
        }
        calls.resize(std::min(calls.size(), c.Calls.size()));
        EXPECT_EQ(calls, c.Calls);
        if (c.Outcome != TCommandOutcome::Upgraded) {
            EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_UPGRADE) + Tap().CountOf(LOCKDRIVER_OP_WRITE),
                      0u);
            EXPECT_TRUE(sink.Questions.empty());
        }
        EXPECT_EQ(Tap().HandleBalance(), 0);
    }
}

// A journal that notes each call, and refuses where it is told to.
class TNotingJournal : public TPressJournal {
public:
    bool Opening(const TPressRequest& request, QString& refusal) override {
        Calls << QStringLiteral("opening %1").arg(CommandName(request.Command));
        refusal = QStringLiteral("refused at the start");
        return !RefuseAtStart;
    }
    bool Writing(TLockCommand command, const std::string& lockNumber, QString& refusal) override {
        Calls << QStringLiteral("writing %1 %2")
                     .arg(CommandName(command), QString::fromStdString(lockNumber));
        refusal = QStringLiteral("refused at the first write");
        return !RefuseWrites;
    }
    void Ended(const TPressReport& report) override {
        Calls << QStringLiteral("ended %1 %2")
                     .arg(CommandName(report.Command), OutcomeName(report.Outcome));
    }
    QString TakeMessage() override { return {}; }
    QString InterruptedNotice() override { return {}; }

    bool RefuseAtStart = false;
    bool RefuseWrites = false;
    QStringList Calls;
};

TEST_F(CommandsFixture, TheJournalHearsThePressAndCanRefuseIt) {
    const struct {
        const char* Name;
        LockKind Lock;
        TLockCommand Command;
        bool RefuseAtStart;
        bool RefuseWrites;
        QStringList Calls;
        QStringList Lines;
        TRefusedBy RefusedBy;
    } cases[] = {
        {"a view", LockKind::Completed, TLockCommand::View, false, false,
         QStringList{"opening view", "ended view shown"},
         QStringList{texts::NumberLabel + QString::fromStdString(LockNumber),
                     texts::CategoryLabel + QString::fromStdString(Category),
                     texts::CodeLabel + QString::fromStdString(Code), texts::Separator},
         TRefusedBy::Nobody},
        {"an upgrade", LockKind::Old, TLockCommand::Upgrade, false, false,
         QStringList{"opening upgrade", "writing upgrade 00C0FFEE", "ended upgrade upgraded"},
         QStringList{texts::Opened, texts::Upgraded, texts::Separator}, TRefusedBy::Nobody},
        {"a finish", LockKind::Upgraded, TLockCommand::Upgrade, false, false,
         QStringList{"opening upgrade", "writing upgrade 00C0FFEE", "ended upgrade finished"},
         QStringList{texts::Opened, texts::Upgraded, texts::Separator}, TRefusedBy::Nobody},
        {"refused at the start", LockKind::Old, TLockCommand::Upgrade, true, false,
         QStringList{"opening upgrade"}, QStringList{"refused at the start", texts::Separator},
         TRefusedBy::JournalAtStart},
        {"refused at the first write", LockKind::Old, TLockCommand::Upgrade, false, true,
         QStringList{"opening upgrade", "writing upgrade 00C0FFEE", "ended upgrade refused"},
         QStringList{texts::Opened, "refused at the first write", texts::Separator},
         TRefusedBy::JournalAtFirstWrite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Tap().Reset();
        Lock().HardwareID = HardwareId;
        Prepare(c.Lock);
        TNotingJournal journal;
        journal.RefuseAtStart = c.RefuseAtStart;
        journal.RefuseWrites = c.RefuseWrites;
        TRecordingSink sink(true);
        TPressRequest request;
        request.Command = c.Command;
        const TPressReport report = TPress(&TWiretap::Entry, Settings, sink, &journal).Run(request);

        EXPECT_EQ(journal.Calls, c.Calls);
        EXPECT_EQ(report.Lines, c.Lines);
        EXPECT_EQ(report.RefusedBy, c.RefusedBy);
        // Refused, the lock is never changed; at the start, it is not even looked for.
        if (c.RefusedBy != TRefusedBy::Nobody) {
            EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_UPGRADE) + Tap().CountOf(LOCKDRIVER_OP_WRITE),
                      0u);
        }
        if (c.RefuseAtStart) {
            EXPECT_EQ(Tap().CallCount(), 0u);
        }
        EXPECT_EQ(Tap().HandleBalance(), 0);
    }
}

} // namespace
