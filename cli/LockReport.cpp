// A lock's report and its exit code.
#include "LockReport.h"

#include "CodePage936.h"
#include "LockPlan.h"

#include <QJsonArray>

#include <array>

namespace {

// The exit code of each outcome, in the outcomes' order.
struct TOutcomeExit {
    TCommandOutcome Outcome;
    int Code;
};
// ExitCodeOf uses the outcome's numeric value as the index here, so a row's position matters as
// much as its content. Outcomes may share a code: NotUpgraded and Refused both end as NoLock.
constexpr std::array<TOutcomeExit, 11> OutcomeExits{{
    {TCommandOutcome::Shown, ExitCode::Done},
    {TCommandOutcome::NotUpgraded, ExitCode::NoLock},
    {TCommandOutcome::OpenFailed, ExitCode::OpenFailed},
    {TCommandOutcome::ReadFailed, ExitCode::ReadFailed},
    {TCommandOutcome::Upgraded, ExitCode::Done},
    {TCommandOutcome::FailedAtStep, ExitCode::UpgradeFailed},
    {TCommandOutcome::NothingToDo, ExitCode::Done},
    {TCommandOutcome::Finished, ExitCode::Done},
    {TCommandOutcome::LeftUnfinished, ExitCode::Unfinished},
    {TCommandOutcome::Refused, ExitCode::NoLock},
    {TCommandOutcome::Mismatch, ExitCode::Mismatch},
}};
// Every outcome has its row, at its place.
constexpr bool EveryOutcomeInOrder() {
    // Row 4, for example, must hold Upgraded, the outcome whose value is 4; two swapped rows would
    // give each other's exit codes.
    for (std::size_t row = 0; row < OutcomeExits.size(); ++row) {
        if (static_cast<std::size_t>(OutcomeExits[row].Outcome) != row) {
            return false;
        }
    }
    // Mismatch has to remain the last outcome: its value 10 plus one gives the 11 rows expected.
    // An outcome added after it would not be counted here.
    return OutcomeExits.size() == static_cast<std::size_t>(TCommandOutcome::Mismatch) + 1;
}
static_assert(EveryOutcomeInOrder());

// The read-back's name in the report; nothing when there was none to make.
QJsonValue VerdictName(TReadBackVerdict verdict) {
    switch (verdict) {
    case TReadBackVerdict::NotRead:
        // Leaves the switch for the null at the end, so the report keeps its key even without a
        // read-back.
        break;
    case TReadBackVerdict::Passed:
        return QStringLiteral("passed");
    case TReadBackVerdict::Mismatch:
        return QStringLiteral("mismatch");
    case TReadBackVerdict::Unreadable:
        return QStringLiteral("unreadable");
    case TReadBackVerdict::Skipped:
        return QStringLiteral("skipped");
    }
    return QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonValue LockTextOrNull(const std::string& bytes, bool present) {
    return present ? QJsonValue(LockText(bytes)) : QJsonValue(QJsonValue::Null);
}

void InsertOrder(const TLockReport& report, QJsonObject& object) {
    if (!report.Order.isEmpty()) {
        object.insert(QStringLiteral("order"), report.Order);
        object.insert(QStringLiteral("customer"), report.Customer);
    }
}

// Two cases are settled before the table because the outcome alone does not tell them apart. A
// refusal by the journal comes first and gives 1 whatever the outcome; OpenFailed gives 3 when the
// last driver operation was the find, and 4 from the table otherwise.
int ExitCodeOf(const TPressReport& report) {
    // The history the settings require cannot be written.
    if (report.RefusedBy == TRefusedBy::JournalAtStart ||
        report.RefusedBy == TRefusedBy::JournalAtFirstWrite) {
        return ExitCode::StartupError;
    }
    // The find found nothing: there is no lock of the kind the command needs.
    if (report.Outcome == TCommandOutcome::OpenFailed &&
        report.LastOperation == LOCKDRIVER_OP_FIND) {
        return ExitCode::NoLock;
    }
    return OutcomeExits[static_cast<std::size_t>(report.Outcome)].Code;
}

int ExitCodeOf(const TPressReport& report, const TPlannedEnd& end) {
    TPressReport ended = report;
    ended.Outcome = end.Outcome;
    ended.FailedStep = end.FailedStep;
    return ExitCodeOf(ended);
}

QJsonObject TLockReport::Json() const {
    if (Press.Plan) {
        return PlanJson(*this);
    }
    const bool shown = Press.Outcome == TCommandOutcome::Shown;
    QJsonObject object{
        {QStringLiteral("command"), CommandName(Command)},
        {QStringLiteral("lock"), Press.LockNumber.empty()
                                     ? QJsonValue(QJsonValue::Null)
                                     : QJsonValue(QString::fromStdString(Press.LockNumber))},
        {QStringLiteral("outcome"),
         DoneEarlier ? QStringLiteral("done-earlier") : OutcomeName(Press.Outcome)},
        {QStringLiteral("step"),
         Press.FailedStep > 0 ? QJsonValue(Press.FailedStep) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("lines"), QJsonArray::fromStringList(Press.Lines)},
        {QStringLiteral("close_failures"), Press.CloseFailures},
        {QStringLiteral("exit"), Exit},
    };
    if (Command == TLockCommand::View) {
        object.insert(QStringLiteral("category"), LockTextOrNull(Press.Category, shown));
        object.insert(QStringLiteral("code"), LockTextOrNull(Press.Code, shown));
    } else {
        object.insert(QStringLiteral("verification"), VerdictName(Press.ReadBack));
    }
    InsertOrder(*this, object);
    return object;
}
