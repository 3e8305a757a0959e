// The lock commands and their messages: the one place that holds what they print and ask.
#include "LockCommands.h"

#include "CodePage936.h"
#include "SleepInhibitor.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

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

// The driver's upgrade operation is the upgrade's first step; the plan's writes number the rest.
constexpr int DriverUpgradeStep = 1;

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

TCommandResult TLockCommands::ReadLockInfo() {
    TCommandResult result;
    const TConnectionHolder connection = Connect();
    if (!connection->OpenUpgraded()) {
        NoteDriver(*connection, result);
        return Ended(result, TCommandOutcome::ReadFailed, Msg::ReadFailed);
    }
    connection->GetLockNumber(result.LockNumber);
    // A read that fails (a driver error, the lock pulled out since the open) shows nothing that
    // could pass for values read; an empty field that reads fine shows its label alone.
    const bool read = connection->TryGetEnterpriseCode(result.Code) &&
                      connection->TryGetEnterpriseCategory(result.Category);
    NoteDriver(*connection, result);
    if (!read) {
        result.Code.clear();
        result.Category.clear();
        return Ended(result, TCommandOutcome::ReadFailed, Msg::ReadFailed);
    }
    if (const QString refusal = FieldsDiffer(result.LockNumber, result.Category, result.Code);
        !refusal.isEmpty()) {
        return Ended(result, TCommandOutcome::Refused, refusal);
    }
    result.Outcome = TCommandOutcome::Shown;
    Sink_.Line(Msg::LockNumberLabel + LockText(result.LockNumber));
    Sink_.Line(Msg::CategoryLabel + LockText(result.Category));
    Sink_.Line(Msg::CodeLabel + LockText(result.Code));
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
    if (!CarriesExpected(*connection, result)) {
        return result;
    }
    if (!writes.Begin(result.Command, result.LockNumber)) {
        NoteDriver(*connection, result);
        result.Outcome = TCommandOutcome::Refused;
        return result;
    }
    if (!connection->UpgradeLock()) {
        NoteDriver(*connection, result);
        return FailedAt(result, DriverUpgradeStep);
    }
    ++result.Writes;
    return WriteUpdateSettings(*connection, TCommandOutcome::Upgraded, result);
}

TCommandResult TLockCommands::WriteUpdateSettings(TVelmCompanySoftDog& connection,
                                                  TCommandOutcome done, TCommandResult& result) {
    for (const TUpgradeWrite& write : UpgradePlan(Settings_.ServerAddress)) {
        if (!connection.SetField(write.Field, std::string(write.Value))) {
            NoteDriver(connection, result);
            return FailedAt(result, write.FailureNumber);
        }
        ++result.Writes;
    }
    NoteDriver(connection, result);
    return Ended(result, done, Msg::Upgraded);
}

TCommandResult TLockCommands::RunFinish() {
    TCommandResult result;
    result.Command = TLockCommand::Finish;
    switch (ReadUpdateSettings(result)) {
    case TUpdateSettings::Decided:
        return result;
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
    return WriteUpdateSettings(*connection, TCommandOutcome::Finished, result);
}

TLockCommands::TUpdateSettings TLockCommands::ReadUpdateSettings(TCommandResult& result) {
    const TConnectionHolder connection = Connect();
    bool readable = connection->OpenUpgraded();
    connection->GetLockNumber(result.LockNumber);
    if (readable && !CarriesExpected(*connection, result)) {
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

bool TLockCommands::CarriesExpected(TVelmCompanySoftDog& connection, TCommandResult& result) {
    if (!Expected_.Category && !Expected_.Code) {
        return true;
    }
    std::string code;
    std::string category;
    // In the view's order, and only what is asked for.
    const bool read = (!Expected_.Code || connection.TryGetEnterpriseCode(code)) &&
                      (!Expected_.Category || connection.TryGetEnterpriseCategory(category));
    NoteDriver(connection, result);
    if (!read) {
        Ended(result, TCommandOutcome::ReadFailed, Msg::ReadFailed);
        return false;
    }
    const QString refusal = FieldsDiffer(result.LockNumber, category, code);
    if (refusal.isEmpty()) {
        return true;
    }
    Ended(result, TCommandOutcome::Refused, refusal);
    return false;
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
        return QStringLiteral("finish");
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
