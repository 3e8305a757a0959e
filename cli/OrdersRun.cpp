// A run for work orders: each press made for one listed lock, and the tally of the listed locks.
#include "OrdersRun.h"

#include <algorithm>

namespace {

// The run's messages about its orders, exactly as the operator reads them.
namespace Msg {
QString Progress(std::size_t total, qsizetype done, qsizetype failed, qsizetype refused,
                 qsizetype left) {
    return QStringLiteral("工作单 %1 把：已完成 %2，失败 %3，被拒绝 %4，未处理 %5")
        .arg(total)
        .arg(done)
        .arg(failed)
        .arg(refused)
        .arg(left);
}
QString Unlisted(std::size_t locks) {
    return QStringLiteral("；另有 %1 把不在工作单中的锁被拒绝").arg(locks);
}
} // namespace Msg

} // namespace

TOrdersRun::TOrdersRun(TOrders orders, TLockCommand command)
    : Orders_(std::move(orders)), Command_(command), States_(Orders_.Size(), TState::Left) {}

void TOrdersRun::Prepare(TPressRequest& request, const std::string& number) const {
    TOrderCheck check;
    request.LockNumber = number;
    if (!number.empty()) {
        if (const std::optional<std::size_t> index = Orders_.Find(number)) {
            const TOrderLine& line = Orders_[*index];
            request.Order = line.Order;
            request.Customer = line.Customer;
            check.Fields = {line.Category, line.Code};
        } else {
            check.Unlisted = true;
        }
    }
    request.Orders = check;
}

void TOrdersRun::Note(const std::string& number, const TLockReport& report) {
    // A lock done earlier is not pressed again; another lock than the press was for was not
    // pressed at all.
    if (report.DoneEarlier || number.empty() || report.Press.RefusedBy == TRefusedBy::OtherLock) {
        return;
    }
    const std::optional<std::size_t> index = Orders_.Find(number);
    if (!index) {
        if (report.Press.RefusedBy == TRefusedBy::Unlisted) {
            Unlisted_.insert(number);
        }
        return;
    }
    TState& state = States_[*index];
    if (state == TState::Done) {
        return;
    }
    const TCommandOutcome outcome = report.Press.Outcome;
    const bool done = Command_ == TLockCommand::View ? outcome == TCommandOutcome::Shown
                                                     : outcome == TCommandOutcome::Upgraded ||
                                                           outcome == TCommandOutcome::Finished ||
                                                           outcome == TCommandOutcome::NothingToDo;
    state = done                                                ? TState::Done
            : report.Press.RefusedBy == TRefusedBy::OtherFields ? TState::Refused
                                                                : TState::Failed;
}

bool TOrdersRun::AllDone() const {
    return Count(TState::Done) == static_cast<qsizetype>(States_.size());
}

qsizetype TOrdersRun::Count(TState state) const {
    return std::count(States_.begin(), States_.end(), state);
}

QString TOrdersRun::Progress() const {
    return Msg::Progress(States_.size(), Count(TState::Done), Count(TState::Failed),
                         Count(TState::Refused), Count(TState::Left));
}

QString TOrdersRun::SummaryLine() const {
    return Unlisted_.empty() ? Progress() : Progress() + Msg::Unlisted(Unlisted_.size());
}

QJsonObject TOrdersRun::Summary() const {
    const QJsonObject counts{
        {QStringLiteral("orders"), static_cast<qint64>(States_.size())},
        {QStringLiteral("done"), static_cast<qint64>(Count(TState::Done))},
        {QStringLiteral("failed"), static_cast<qint64>(Count(TState::Failed))},
        {QStringLiteral("refused"), static_cast<qint64>(Count(TState::Refused))},
        {QStringLiteral("left"), static_cast<qint64>(Count(TState::Left))},
        {QStringLiteral("unlisted"), static_cast<qint64>(Unlisted_.size())},
    };
    return {{QStringLiteral("summary"), counts}};
}
