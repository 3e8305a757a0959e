// A press from its request to its report: the journal first, the lock the request names, the
// command, and the read-back after an upgrade.
#include "Press.h"

#include <utility>

namespace {

// Whether the request is for one lock alone: the one it names, or with work orders and none
// named, no lock at all.
bool OneLock(const TPressRequest& request) {
    return !request.LockNumber.empty() || request.Orders.has_value();
}

// The line that refuses the lock numbered found, which is not the request's.
QString OtherLockLine(const std::string& found, const TPressRequest& request) {
    return request.LockNumber.empty() ? NotTheLookedUpLock(found)
                                      : NotTheWantedLock(found, request.LockNumber);
}

} // namespace

// Between the commands and the front end's sink: keeps the report's lines and close failures,
// answers the question as the request says, and lets the journal and the request's lock refuse
// the writes before the front end hears of them.
class TPress::TPressSink : public TCommandSink {
public:
    TPressSink(TCommandSink& sink, TPressJournal* journal, const TPressRequest& request,
               TPressReport& report)
        : Sink_(sink), Journal_(journal), Request_(request), Report_(report) {}

    void Line(const QString& text) override {
        Report_.Lines << text;
        Sink_.Line(text);
    }

    void CloseFailed(const std::string& text, const std::string& caption) override {
        ++Report_.CloseFailures;
        Sink_.CloseFailed(text, caption);
    }

    bool Ask(const QString& caption, const QString& question) override {
        switch (Request_.Finish) {
        case TFinishAnswer::Yes:
            return true;
        case TFinishAnswer::No:
            return false;
        case TFinishAnswer::Ask:
            break;
        }
        return Sink_.Ask(caption, question);
    }

    void DriverOutcome(std::uint16_t operation, std::uint16_t result) override {
        Sink_.DriverOutcome(operation, result);
    }

    bool WritesBegin(TLockCommand command, const std::string& lockNumber) override {
        // Recorded first: a press killed from here on leaves a record that says so.
        if (QString refusal;
            Journal_ != nullptr && !Journal_->Writing(command, lockNumber, refusal)) {
            return Refused(TRefusedBy::JournalAtFirstWrite, refusal);
        }
        // Another lock may have been plugged in since the press began (while its question was up).
        if (OneLock(Request_) && lockNumber != Request_.LockNumber) {
            return Refused(TRefusedBy::OtherLock, OtherLockLine(lockNumber, Request_));
        }
        return Sink_.WritesBegin(command, lockNumber);
    }

    void WritesEnded() override { Sink_.WritesEnded(); }

private:
    bool Refused(TRefusedBy by, const QString& line) {
        Line(line);
        Report_.RefusedBy = by;
        return false;
    }

    TCommandSink& Sink_;
    TPressJournal* Journal_;
    const TPressRequest& Request_;
    TPressReport& Report_;
};

namespace {

// Puts the command's result into report, beside what the press gathered on the way.
void Take(TPressReport& report, const TCommandResult& result) {
    static_cast<TCommandResult&>(report) = result;
}

TCommandResult RunCommand(TLockCommands& commands, TLockCommand command) {
    switch (command) {
    case TLockCommand::View:
        return commands.View();
    case TLockCommand::Upgrade:
        return commands.Upgrade();
    case TLockCommand::Finish:
        return commands.Finish();
    }
    return commands.View();
}

} // namespace

TPress::TPress(LockDriverEntry entry, const TDeploymentSettings& settings, TCommandSink& sink,
               TPressJournal* journal)
    : Entry_(entry), Settings_(settings), Sink_(sink), Journal_(journal) {}

TPressReport TPress::Run(const TPressRequest& request) {
    TPressReport report;
    TPressSink sink(Sink_, Journal_, request, report);
    TLockCommands commands(Entry_, Settings_, sink);
    // A plan changes nothing, so it is recorded nowhere: the journal never hears of it.
    if (request.Plan) {
        Plan(request, commands, report);
        return report;
    }
    // Opened before the lock is touched: a journal that must be written refuses the press here,
    // and a press it refused is not recorded.
    if (QString refusal; Journal_ != nullptr && !Journal_->Opening(request, refusal)) {
        Take(report, commands.Refuse(refusal));
        report.Command = request.Command;
        report.RefusedBy = TRefusedBy::JournalAtStart;
        return report;
    }
    Command(request, commands, report);
    ReadBack(request, commands, report);
    if (Journal_ != nullptr) {
        Journal_->Ended(report);
    }
    return report;
}

void TPress::Command(const TPressRequest& request, TLockCommands& commands, TPressReport& report) {
    // A lock the work orders do not list is refused at once: not a single driver call.
    if (request.Orders && request.Orders->Unlisted) {
        Refuse(commands, request, report, NotAListedLock(request.LockNumber), request.LockNumber,
               TRefusedBy::Unlisted);
        return;
    }
    // Another lock than the request names is refused before the command: not a single driver
    // call of the command is made, and the press is recorded with the lock it found.
    std::string other = OneLock(request) ? commands.AnsweringLock() : std::string();
    if (other.empty() || other == request.LockNumber) {
        if (request.Orders) {
            commands.Expect(request.Orders->Fields);
        }
        Take(report, RunCommand(commands, request.Command));
        // The one refusal a command makes itself (every other comes through the press's sink):
        // the lock carries other enterprise fields than expected.
        if (report.Outcome == TCommandOutcome::Refused && report.RefusedBy == TRefusedBy::Nobody) {
            report.RefusedBy = TRefusedBy::OtherFields;
        }
        return;
    }
    Refuse(commands, request, report, OtherLockLine(other, request), other, TRefusedBy::OtherLock);
}

void TPress::Refuse(TLockCommands& commands, const TPressRequest& request, TPressReport& report,
                    const QString& line, const std::string& lockNumber, TRefusedBy by) {
    Take(report, commands.Refuse(line));
    report.Command = request.Command;
    report.LockNumber = lockNumber;
    report.RefusedBy = by;
}

void TPress::ReadBack(const TPressRequest& request, TLockCommands& commands, TPressReport& report) {
    if (report.Outcome != TCommandOutcome::Upgraded &&
        report.Outcome != TCommandOutcome::Finished) {
        return;
    }
    // A stop asked for during the writes: the lock is closed, so the program ends now.
    report.ReadBack = TReadBackVerdict::Skipped;
    if (!request.ReadBack || (request.Stopping && request.Stopping())) {
        return;
    }
    switch (commands.ReadBack(report.LockNumber)) {
    case TReadBack::Matches:
        report.ReadBack = TReadBackVerdict::Passed;
        return;
    case TReadBack::Differs:
        report.ReadBack = TReadBackVerdict::Mismatch;
        break;
    case TReadBack::Unreadable:
        report.ReadBack = TReadBackVerdict::Unreadable;
        break;
    }
    // The lock is not known to be upgraded: the journal and the report say so.
    report.Outcome = TCommandOutcome::Mismatch;
}

void TPress::Plan(const TPressRequest& request, TLockCommands& commands, TPressReport& report) {
    TCommandPlan plan;
    // The command's refusals before it runs, after the same driver calls as the command: none
    // for a lock the work orders do not list, the finds for another lock than the request's.
    std::string other;
    const bool unlisted = request.Orders && request.Orders->Unlisted;
    if (!unlisted && OneLock(request)) {
        other = commands.AnsweringLock();
    }
    if (unlisted || (!other.empty() && other != request.LockNumber)) {
        const QString line =
            unlisted ? NotAListedLock(request.LockNumber) : OtherLockLine(other, request);
        plan.End = {TCommandOutcome::Refused, 0, {line}};
        report.Command = request.Command;
        report.LockNumber = unlisted ? request.LockNumber : std::move(other);
        report.RefusedBy = unlisted ? TRefusedBy::Unlisted : TRefusedBy::OtherLock;
    } else {
        if (request.Orders) {
            commands.Expect(request.Orders->Fields);
        }
        Take(report, commands.Plan(request.Command, plan));
        // As in the command: a refusal of its own is for the lock's enterprise fields.
        if (plan.End.Outcome == TCommandOutcome::Refused) {
            report.RefusedBy = TRefusedBy::OtherFields;
        }
    }
    // Without yes the question is answered no: its default, and the answer where nobody can give
    // one.
    const TPlannedEnd& end =
        plan.Asks && request.Finish != TFinishAnswer::Yes ? plan.NoEnd : plan.End;
    report.Outcome = end.Outcome;
    report.FailedStep = end.FailedStep;
    report.Plan = std::move(plan);
}
