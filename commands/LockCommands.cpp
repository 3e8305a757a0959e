// The lock commands and their messages: the one place that holds what they print and ask.
#include "LockCommands.h"

#include "CodePage936.h"
#include "SleepInhibitor.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The commands' messages, exactly as the operator reads them.
namespace Msg {
const QString Separator = QStringLiteral("------------------------------------");
const QString NotInsertedOrOld = QStringLiteral("没有插入数字安全锁或该数字安全锁是旧锁需要升级");
const QString ReadFailed = QStringLiteral("数字安全锁信息读取失败");
const QString LockNumberLabel = QStringLiteral("数字安全锁编号  ");
const QString CategoryLabel = QStringLiteral("企业类别        ");
const QString CodeLabel = QStringLiteral("企业编码        ");
const QString NoUpgradeNeeded =
    QStringLiteral("检测数字安全锁完成,该数字安全锁不需要升级，已经是最新的版本");
const QString OpenFailed = QStringLiteral("打开数字安全锁失败，请重新插入数字安全锁");
const QString Opened = QStringLiteral("打开数字安全锁成功");
const QString Upgraded = QStringLiteral("数字安全锁升级成功");
const QString UnfinishedCaption = QStringLiteral("升级未完成");
const QString WriteSettingsQuestion = QStringLiteral(
    "该数字安全锁已经升级，但没有写入在线升级设置（上次升级可能中断）。现在写入吗？");
const QString SettingsNotWritten = QStringLiteral("该数字安全锁的在线升级设置没有写入");
const QString OtherLock = QStringLiteral("插入的数字安全锁不是刚才检查的那一把，没有写入");
const QString ReadBackFailed = QStringLiteral("数字安全锁升级校验失败");

// "数字安全锁升级失败1" to "...4": the step of the upgrade that failed.
QString UpgradeFailed(int step) {
    return QStringLiteral("数字安全锁升级失败%1").arg(step);
}
QString NotTheWantedLock(const std::string& found, const std::string& wanted) {
    return QStringLiteral("数字安全锁编号 %1 不是指定的 %2，没有处理")
        .arg(QString::fromStdString(found), QString::fromStdString(wanted));
}
QString NotAListedLock(const std::string& found) {
    return QStringLiteral("数字安全锁编号 %1 不在工作单中，没有处理")
        .arg(QString::fromStdString(found));
}
QString NotTheLookedUpLock(const std::string& found) {
    return QStringLiteral("数字安全锁编号 %1 是查对工作单之后才插入的，没有处理")
        .arg(QString::fromStdString(found));
}
// One field that is not what the work order asks for: "企业编码是“X”，不是工作单要求的“Y”".
QString FieldIsNot(const QString& label, const QString& found, const QString& expected) {
    return QStringLiteral("%1是“%2”，不是工作单要求的“%3”").arg(label, found, expected);
}
const QString Category = QStringLiteral("企业类别");
const QString Code = QStringLiteral("企业编码");
// The fields that differ, in one line: "数字安全锁编号 N 的企业类别是…；企业编码是…，没有处理".
QString FieldsDiffer(const std::string& number, const QStringList& differences) {
    return QStringLiteral("数字安全锁编号 %1 的%2，没有处理")
        .arg(QString::fromStdString(number), differences.join(QStringLiteral("；")));
}
} // namespace Msg

// One change of an upgrade, in the order it is made: the driver's own upgrade, or one write of
// the upgrade plan.
struct TUpgradeChange {
    std::optional<TUpgradeWrite> Write; // none: the driver's own upgrade
    int FailureNumber() const { return Write ? Write->FailureNumber : LockUpgradeFailureNumber; }
};

// The changes of an upgrade: on an old lock the driver's upgrade first (finishing an upgraded
// lock leaves it out: it ran already), then the plan's writes. The command makes them and its
// plan lists them from this one list, so the two cannot differ.
std::vector<TUpgradeChange> UpgradeChanges(std::string_view serverAddress, bool driverUpgrade) {
    std::vector<TUpgradeChange> changes;
    if (driverUpgrade) {
        changes.push_back({});
    }
    for (const TUpgradeWrite& write : UpgradePlan(serverAddress)) {
        changes.push_back({write});
    }
    return changes;
}

// What a plan says of a change: the field and the bytes the text rule stores, as the write
// would store them (TVelmCompanySoftDog::SetField), or the driver's upgrade.
TPlannedStep PlannedStep(const TUpgradeChange& change) {
    TPlannedStep step;
    step.FailureNumber = change.FailureNumber();
    step.FailureLine = Msg::UpgradeFailed(step.FailureNumber);
    if (!change.Write) {
        step.Field = std::string(DriverUpgradeName);
        return step;
    }
    const TUpgradeWrite& write = *change.Write;
    step.Field = std::string(write.Field.Name);
    step.Offset = write.Field.Offset;
    const std::string value(write.Value);
    const std::optional<std::string> text = FieldText(value, write.Field.Size);
    step.Fits = text.has_value();
    // The stored text without its terminator.
    step.Value = text ? text->substr(0, text->size() - 1) : value;
    return step;
}

// The view's three lines of what it read.
QStringList InfoLines(const TCommandResult& result) {
    return {Msg::LockNumberLabel + LockText(result.LockNumber),
            Msg::CategoryLabel + LockText(result.Category), Msg::CodeLabel + LockText(result.Code)};
}

// Ends result and plan with outcome and the lines the command would print.
TCommandResult Planned(TCommandPlan& plan, TCommandResult& result, TCommandOutcome outcome,
                       const QStringList& lines) {
    result.Outcome = outcome;
    plan.End = {outcome, result.FailedStep, lines};
    return result;
}

// Notes the driver's last answer on connection, before it closes.
void NoteDriver(const TVelmCompanySoftDog& connection, TCommandResult& result) {
    result.LastOperation = connection.Handle().LastOperation();
    result.LastResult = connection.Handle().LastResult();
}

// The writes of one command: covered by the sleep inhibitor, and announced to the sink, which
// may refuse them. Made before the connection, it ends after the lock has been closed.
class TWriteScope {
public:
    explicit TWriteScope(TCommandSink& sink) : Sink_(sink) {}
    ~TWriteScope() {
        if (Inhibitor_) {
            Inhibitor_.reset();
            Sink_.WritesEnded();
        }
    }
    TWriteScope(const TWriteScope&) = delete;
    TWriteScope& operator=(const TWriteScope&) = delete;

    // False when the sink refuses to have the lock numbered lockNumber written.
    bool Begin(TLockCommand command, const std::string& lockNumber) {
        // Taken before the sink hears of the writes: the command line holds the stop signals
        // from then on, and waiting for the system bus is no write.
        Inhibitor_.emplace();
        if (!Sink_.WritesBegin(command, lockNumber)) {
            Inhibitor_.reset();
            return false;
        }
        return true;
    }

private:
    TCommandSink& Sink_;
    // Held from the first write to the last: empty when the writes never began.
    std::optional<TSleepInhibitor> Inhibitor_;
};

} // namespace

void TLockCommands::TCloseReporter::ShowError(const std::string& text, const std::string& caption) {
    Sink_.CloseFailed(text, caption);
}

TLockCommands::TLockCommands(LockDriverEntry entry, const TDeploymentSettings& settings,
                             TCommandSink& sink)
    : Entry_(entry), Settings_(settings), Sink_(sink), Reporter_(sink) {}

TConnectionHolder TLockCommands::Connect() {
    return NewConnection(Entry_, Settings_.Lock, Reporter_);
}

TCommandResult TLockCommands::Reported(const TCommandResult& result) {
    Sink_.DriverOutcome(result.LastOperation, result.LastResult);
    return result;
}

bool TLockCommands::CheckUpgraded(TCommandResult& result) {
    const TConnectionHolder connection = Connect();
    const bool upgraded = connection->OpenUpgraded();
    NoteDriver(*connection, result);
    return upgraded;
}

bool TLockCommands::LockIsUpgraded() {
    TCommandResult result;
    const bool upgraded = CheckUpgraded(result);
    Reported(result);
    return upgraded;
}

TCommandResult TLockCommands::Guarded(TLockCommand command,
                                      TCommandResult (TLockCommands::*run)()) {
    TCommandResult result;
    result.Command = command;
    try {
        result = (this->*run)();
    } catch (...) {
        // Every connection is closed and freed by its holder; the command still ends properly.
    }
    Sink_.Line(Msg::Separator);
    return Reported(result);
}

TCommandResult TLockCommands::View() {
    return Guarded(TLockCommand::View, &TLockCommands::RunView);
}

TCommandResult TLockCommands::Upgrade() {
    return Guarded(TLockCommand::Upgrade, &TLockCommands::RunUpgradeOrFinish);
}

TCommandResult TLockCommands::Finish() {
    return Guarded(TLockCommand::Finish, &TLockCommands::RunFinish);
}

TCommandResult TLockCommands::RunView() {
    TCommandResult result;
    if (CheckUpgraded(result)) {
        return ReadLockInfo();
    }
    return Ended(result, TCommandOutcome::NotUpgraded, Msg::NotInsertedOrOld);
}

TCommandResult TLockCommands::RunUpgradeOrFinish() {
    TCommandResult result;
    return CheckUpgraded(result) ? RunFinish() : RunUpgrade();
}

TCommandResult TLockCommands::Refuse(const QString& line) {
    TCommandResult result;
    result.Outcome = TCommandOutcome::Refused;
    Sink_.Line(line);
    Sink_.Line(Msg::Separator);
    return result;
}

TCommandResult TLockCommands::Ended(TCommandResult& result, TCommandOutcome outcome,
                                    const QString& line) {
    result.Outcome = outcome;
    Sink_.Line(line);
    return result;
}

TCommandResult TLockCommands::FailedAt(TCommandResult& result, int step) {
    result.FailedStep = step;
    return Ended(result, TCommandOutcome::FailedAtStep, Msg::UpgradeFailed(step));
}

bool TLockCommands::ReadLockFields(TVelmCompanySoftDog& connection, TCommandResult& result) {
    if (!connection.OpenUpgraded()) {
        NoteDriver(connection, result);
        return false;
    }
    connection.GetLockNumber(result.LockNumber);
    // A read that fails (a driver error, the lock pulled out since the open) shows nothing that
    // could pass for values read; an empty field that reads fine shows its label alone.
    const bool read = connection.TryGetEnterpriseCode(result.Code) &&
                      connection.TryGetEnterpriseCategory(result.Category);
    NoteDriver(connection, result);
    if (!read) {
        result.Code.clear();
        result.Category.clear();
    }
    return read;
}

TCommandResult TLockCommands::ReadLockInfo() {
    TCommandResult result;
    const TConnectionHolder connection = Connect();
    // The lines go out while the lock is still open, before a close failure is told.
    if (!ReadLockFields(*connection, result)) {
        return Ended(result, TCommandOutcome::ReadFailed, Msg::ReadFailed);
    }
    if (const QString refusal = FieldsDiffer(result.LockNumber, result.Category, result.Code);
        !refusal.isEmpty()) {
        return Ended(result, TCommandOutcome::Refused, refusal);
    }
    result.Outcome = TCommandOutcome::Shown;
    for (const QString& line : InfoLines(result)) {
        Sink_.Line(line);
    }
    return result;
}

TCommandResult TLockCommands::RunUpgrade() {
    TCommandResult result;
    result.Command = TLockCommand::Upgrade;
    TWriteScope writes(Sink_);
    const TConnectionHolder connection = Connect();
    if (!connection->OpenLegacy()) {
        NoteDriver(*connection, result);
        return Ended(result, TCommandOutcome::OpenFailed, Msg::OpenFailed);
    }
    connection->GetLockNumber(result.LockNumber);
    Sink_.Line(Msg::Opened);
    // Before the driver's upgrade: a lock of another enterprise than its order's is not touched.
    if (const std::optional<TEarlyEnd> end = ExpectedFieldsEnd(*connection, result)) {
        return Ended(result, end->Outcome, end->Line);
    }
    if (!writes.Begin(result.Command, result.LockNumber)) {
        NoteDriver(*connection, result);
        result.Outcome = TCommandOutcome::Refused;
        return result;
    }
    return MakeChanges(*connection, true, TCommandOutcome::Upgraded, result);
}

TCommandResult TLockCommands::MakeChanges(TVelmCompanySoftDog& connection, bool driverUpgrade,
                                          TCommandOutcome done, TCommandResult& result) {
    for (const TUpgradeChange& change : UpgradeChanges(Settings_.ServerAddress, driverUpgrade)) {
        const bool made = change.Write ? connection.SetField(change.Write->Field,
                                                             std::string(change.Write->Value))
                                       : connection.UpgradeLock();
        if (!made) {
            NoteDriver(connection, result);
            return FailedAt(result, change.FailureNumber());
        }
        ++result.Writes;
    }
    NoteDriver(connection, result);
    return Ended(result, done, Msg::Upgraded);
}

TCommandResult TLockCommands::RunFinish() {
    TCommandResult result;
    result.Command = TLockCommand::Finish;
    TEarlyEnd decided;
    switch (ReadUpdateSettings(result, decided)) {
    case TUpdateSettings::Decided:
        return Ended(result, decided.Outcome, decided.Line);
    case TUpdateSettings::Unreadable:
        return Ended(result, TCommandOutcome::ReadFailed, Msg::ReadFailed);
    case TUpdateSettings::Written:
        return Ended(result, TCommandOutcome::NothingToDo, Msg::NoUpgradeNeeded);
    case TUpdateSettings::Missing:
        break;
    }
    if (!Sink_.Ask(Msg::UnfinishedCaption, Msg::WriteSettingsQuestion)) {
        return Ended(result, TCommandOutcome::LeftUnfinished, Msg::SettingsNotWritten);
    }
    // The driver's upgrade is done already: running it again would find no old lock. The
    // writes go only to the lock the operator was asked about: another may have been plugged
    // in while the question was up.
    TWriteScope writes(Sink_);
    const TConnectionHolder connection = Connect();
    std::string number;
    const bool opened = connection->OpenUpgraded();
    connection->GetLockNumber(number);
    if (!opened || number != result.LockNumber) {
        NoteDriver(*connection, result);
        Ended(result, TCommandOutcome::OpenFailed, Msg::OpenFailed);
        if (opened) {
            Sink_.Line(Msg::OtherLock);
        }
        return result;
    }
    Sink_.Line(Msg::Opened);
    if (!writes.Begin(result.Command, number)) {
        NoteDriver(*connection, result);
        result.Outcome = TCommandOutcome::Refused;
        return result;
    }
    return MakeChanges(*connection, false, TCommandOutcome::Finished, result);
}

TLockCommands::TUpdateSettings TLockCommands::ReadUpdateSettings(TCommandResult& result,
                                                                 TEarlyEnd& decided) {
    const TConnectionHolder connection = Connect();
    bool readable = connection->OpenUpgraded();
    connection->GetLockNumber(result.LockNumber);
    if (const std::optional<TEarlyEnd> end =
            readable ? ExpectedFieldsEnd(*connection, result) : std::nullopt) {
        decided = *end;
        return TUpdateSettings::Decided;
    }
    bool written = true;
    // Each field once, in the plan's order: an upgrade cut short, or a field holding something
    // else from earlier use, leaves the settings missing, whichever field it is.
    const auto plan = UpgradePlan(Settings_.ServerAddress);
    for (auto write = plan.begin(); readable && write != plan.end(); ++write) {
        const auto sameField = [&](const TUpgradeWrite& other) {
            return other.Field.Offset == write->Field.Offset;
        };
        if (std::find_if(plan.begin(), write, sameField) != write) {
            continue;
        }
        std::string value;
        readable = connection->TryReadField(write->Field.Offset, write->Field.Size, value);
        written = written && readable && HoldsWritten(*write, value);
    }
    NoteDriver(*connection, result);
    if (!readable) {
        return TUpdateSettings::Unreadable;
    }
    return written ? TUpdateSettings::Written : TUpdateSettings::Missing;
}

TCommandResult TLockCommands::Plan(TLockCommand command, TCommandPlan& plan) {
    TCommandResult result;
    result.Command = command;
    try {
        switch (command) {
        case TLockCommand::View:
            result = PlanView(plan);
            break;
        case TLockCommand::Upgrade:
            result = PlanUpgradeOrFinish(plan);
            break;
        case TLockCommand::Finish:
            result = PlanFinish(plan);
            break;
        }
    } catch (...) {
        // As a command that fails on the way: every connection is closed and freed by its holder.
        plan = TCommandPlan();
        plan.End.Outcome = result.Outcome;
    }
    return Reported(result);
}

TCommandResult TLockCommands::PlanView(TCommandPlan& plan) {
    TCommandResult result;
    if (!CheckUpgraded(result)) {
        return Planned(plan, result, TCommandOutcome::NotUpgraded, {Msg::NotInsertedOrOld});
    }
    result = TCommandResult();
    const TConnectionHolder connection = Connect();
    if (!ReadLockFields(*connection, result)) {
        return Planned(plan, result, TCommandOutcome::ReadFailed, {Msg::ReadFailed});
    }
    if (const QString refusal = FieldsDiffer(result.LockNumber, result.Category, result.Code);
        !refusal.isEmpty()) {
        return Planned(plan, result, TCommandOutcome::Refused, {refusal});
    }
    return Planned(plan, result, TCommandOutcome::Shown, InfoLines(result));
}

TCommandResult TLockCommands::PlanUpgradeOrFinish(TCommandPlan& plan) {
    TCommandResult result;
    return CheckUpgraded(result) ? PlanFinish(plan) : PlanUpgrade(plan);
}

TCommandResult TLockCommands::PlanUpgrade(TCommandPlan& plan) {
    TCommandResult result;
    result.Command = TLockCommand::Upgrade;
    {
        const TConnectionHolder connection = Connect();
        const bool opened = connection->OpenLegacy();
        connection->GetLockNumber(result.LockNumber);
        NoteDriver(*connection, result);
        if (!opened) {
            return Planned(plan, result, TCommandOutcome::OpenFailed, {Msg::OpenFailed});
        }
        // The reads the command makes on this connection before its upgrade.
        if (const std::optional<TEarlyEnd> end = ExpectedFieldsEnd(*connection, result)) {
            return Planned(plan, result, end->Outcome, {Msg::Opened, end->Line});
        }
    }
    return PlanChanges(plan, true, TCommandOutcome::Upgraded, result);
}

TCommandResult TLockCommands::PlanFinish(TCommandPlan& plan) {
    TCommandResult result;
    result.Command = TLockCommand::Finish;
    TEarlyEnd decided;
    switch (ReadUpdateSettings(result, decided)) {
    case TUpdateSettings::Decided:
        return Planned(plan, result, decided.Outcome, {decided.Line});
    case TUpdateSettings::Unreadable:
        return Planned(plan, result, TCommandOutcome::ReadFailed, {Msg::ReadFailed});
    case TUpdateSettings::Written:
        return Planned(plan, result, TCommandOutcome::NothingToDo, {Msg::NoUpgradeNeeded});
    case TUpdateSettings::Missing:
        break;
    }
    plan.Asks = true;
    plan.Caption = Msg::UnfinishedCaption;
    plan.Question = Msg::WriteSettingsQuestion;
    plan.NoEnd = {TCommandOutcome::LeftUnfinished, 0, {Msg::SettingsNotWritten}};
    return PlanChanges(plan, false, TCommandOutcome::Finished, result);
}

TCommandResult TLockCommands::PlanChanges(TCommandPlan& plan, bool driverUpgrade,
                                          TCommandOutcome done, TCommandResult& result) {
    QStringList lines{Msg::Opened};
    for (const TUpgradeChange& change : UpgradeChanges(Settings_.ServerAddress, driverUpgrade)) {
        plan.Steps.push_back(PlannedStep(change));
        if (!plan.Steps.back().Fits) {
            result.FailedStep = change.FailureNumber();
            return Planned(plan, result, TCommandOutcome::FailedAtStep,
                           lines << Msg::UpgradeFailed(result.FailedStep));
        }
    }
    return Planned(plan, result, done, lines << Msg::Upgraded);
}

std::optional<TLockCommands::TEarlyEnd>
TLockCommands::ExpectedFieldsEnd(TVelmCompanySoftDog& connection, TCommandResult& result) {
    if (!Expected_.Category && !Expected_.Code) {
        return std::nullopt;
    }
    std::string code;
    std::string category;
    // In the view's order, and only what is asked for.
    const bool read = (!Expected_.Code || connection.TryGetEnterpriseCode(code)) &&
                      (!Expected_.Category || connection.TryGetEnterpriseCategory(category));
    NoteDriver(connection, result);
    if (!read) {
        return TEarlyEnd{TCommandOutcome::ReadFailed, Msg::ReadFailed};
    }
    const QString refusal = FieldsDiffer(result.LockNumber, category, code);
    if (refusal.isEmpty()) {
        return std::nullopt;
    }
    return TEarlyEnd{TCommandOutcome::Refused, refusal};
}

QString TLockCommands::FieldsDiffer(const std::string& number, const std::string& category,
                                    const std::string& code) const {
    QStringList differences;
    if (Expected_.Category && LockText(category) != *Expected_.Category) {
        differences << Msg::FieldIsNot(Msg::Category, LockText(category), *Expected_.Category);
    }
    if (Expected_.Code && LockText(code) != *Expected_.Code) {
        differences << Msg::FieldIsNot(Msg::Code, LockText(code), *Expected_.Code);
    }
    return differences.isEmpty() ? QString() : Msg::FieldsDiffer(number, differences);
}

std::string TLockCommands::AnsweringLock() {
    for (const TAccessWords* words : {&Settings_.Lock.CurrentWords, &Settings_.Lock.LegacyWords}) {
        TSoftDog handle(Entry_, (*words)[0], (*words)[1], (*words)[2], (*words)[3]);
        std::string number;
        if (handle.FindLock()) {
            handle.GetLockNumber(number);
        }
        if (!number.empty()) {
            return number;
        }
    }
    return {};
}

TReadBack TLockCommands::ReadBack(const std::string& lockNumber) {
    const TReadBack found = ReadBackFields(lockNumber);
    if (found != TReadBack::Matches) {
        Sink_.Line(Msg::ReadBackFailed);
        Sink_.Line(Msg::Separator);
    }
    return found;
}

TReadBack TLockCommands::ReadBackFields(const std::string& lockNumber) {
    // Each field once, with the value its last write in the plan left there.
    std::map<std::uint16_t, std::pair<std::uint16_t, std::string>> expected;
    for (const TUpgradeWrite& write : UpgradePlan(Settings_.ServerAddress)) {
        expected[write.Field.Offset] = {write.Field.Size, std::string(write.Value)};
    }
    const TConnectionHolder connection = Connect();
    if (!connection->OpenUpgraded()) {
        return TReadBack::Unreadable;
    }
    std::string number;
    connection->GetLockNumber(number);
    if (number != lockNumber) {
        return TReadBack::Differs;
    }
    bool same = true;
    for (const auto& [offset, field] : expected) {
        std::string value;
        if (!connection->TryReadField(offset, field.first, value)) {
            return TReadBack::Unreadable;
        }
        same = same && value == field.second;
    }
    return same ? TReadBack::Matches : TReadBack::Differs;
}

QString SeparatorLine() {
    return Msg::Separator;
}

QString NotTheWantedLock(const std::string& found, const std::string& wanted) {
    return Msg::NotTheWantedLock(found, wanted);
}

QString NotAListedLock(const std::string& found) {
    return Msg::NotAListedLock(found);
}

QString NotTheLookedUpLock(const std::string& found) {
    return Msg::NotTheLookedUpLock(found);
}

QString CommandName(TLockCommand command) {
    switch (command) {
    case TLockCommand::View:
        return QStringLiteral("view");
    case TLockCommand::Upgrade:
        return QStringLiteral("upgrade");
    case TLockCommand::Finish:
        // Finishing is what upgrade does on a lock upgraded already: the command given.
        return QStringLiteral("upgrade");
    }
    return QStringLiteral("unknown");
}

QString OutcomeName(TCommandOutcome outcome) {
    switch (outcome) {
    case TCommandOutcome::Shown:
        return QStringLiteral("shown");
    case TCommandOutcome::NotUpgraded:
        return QStringLiteral("not-upgraded");
    case TCommandOutcome::OpenFailed:
        return QStringLiteral("open-failed");
    case TCommandOutcome::ReadFailed:
        return QStringLiteral("read-failed");
    case TCommandOutcome::Upgraded:
        return QStringLiteral("upgraded");
    case TCommandOutcome::FailedAtStep:
        return QStringLiteral("failed-at-step");
    case TCommandOutcome::NothingToDo:
        return QStringLiteral("nothing-to-do");
    case TCommandOutcome::Finished:
        return QStringLiteral("finished");
    case TCommandOutcome::LeftUnfinished:
        return QStringLiteral("left-unfinished");
    case TCommandOutcome::Refused:
        return QStringLiteral("refused");
    case TCommandOutcome::Mismatch:
        return QStringLiteral("mismatch");
    }
    return QStringLiteral("unknown");
}

QStringList OutcomeNames() {
    QStringList names;
    for (int outcome = 0; outcome <= static_cast<int>(TCommandOutcome::Mismatch); ++outcome) {
        names << OutcomeName(static_cast<TCommandOutcome>(outcome));
    }
    return names;
}
