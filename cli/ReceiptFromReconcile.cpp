// The receipt's data from history reconcile's result: each lock's state as the receipt names it.
#include "ReceiptFromReconcile.h"

#include "LockCommands.h"
#include "SettingsError.h"

#include <QRegularExpression>

#include <map>
#include <utility>

namespace {

namespace Msg {
QString Step(int step) {
    return QStringLiteral("第 %1 步").arg(step);
}
QString Times(int times) {
    return QStringLiteral("%1 次").arg(times);
}
const QString AlreadyDone = QStringLiteral("已是最新");
// What a failed press came to when no step is named, as the receipt's reader reads it.
QString Failure(const QString& outcome) {
    const std::pair<TCommandOutcome, const char*> names[] = {
        {TCommandOutcome::OpenFailed, "未能打开"},
        {TCommandOutcome::ReadFailed, "未能读取"},
        {TCommandOutcome::LeftUnfinished, "未补写"},
        {TCommandOutcome::Mismatch, "回读不一致"},
    };
    for (const auto& [kind, name] : names) {
        if (outcome == OutcomeName(kind)) {
            return QString::fromUtf8(name);
        }
    }
    return outcome;
}
QString LocalSource(const QString& file) {
    return QStringLiteral("本工作站的历史记录文件 %1").arg(EscapedText(file));
}
QString CentralSource(const QString& server, const QString& host) {
    const QString database = QStringLiteral("历史数据库 %1").arg(EscapedText(server));
    return host.isEmpty() ? database + QStringLiteral("，全部工作站")
                          : database + QStringLiteral("，工作站 %1").arg(EscapedText(host));
}
} // namespace Msg

// A word as a shell reads it back: quoted unless it is plain.
QString ShellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._@%+=:,/-]+$"));
    if (plain.match(word).hasMatch()) {
        return word;
    }
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// A lock's row as reconcile decided it; listed: one the orders list (an unexpected lock has no
// order of its own on the receipt).
TReceiptLock Row(const TReconciledLock& lock, bool listed) {
    TReceiptLock row;
    row.LockNumber = lock.Listed.Lock.toUpper();
    row.Order = listed ? lock.Listed.Order : QString();
    const THistoryRecord press = lock.Press.value_or(THistoryRecord());
    switch (lock.State) {
    case TReconcileState::Done:
    case TReconcileState::Unexpected:
        row.Outcome = lock.Times > 1 ? TReceiptOutcome::DoneMoreThanOnce : TReceiptOutcome::Done;
        if (lock.Times > 1) {
            row.Detail = Msg::Times(lock.Times);
        } else if (press.Outcome == OutcomeName(TCommandOutcome::NothingToDo)) {
            row.Detail = Msg::AlreadyDone;
        }
        break;
    case TReconcileState::Failed:
        row.Outcome = TReceiptOutcome::Failed;
        row.Detail =
            press.FailedStep > 0 ? Msg::Step(press.FailedStep) : Msg::Failure(press.Outcome);
        break;
    case TReconcileState::Interrupted:
        row.Outcome = TReceiptOutcome::Interrupted;
        break;
    case TReconcileState::Missing:
        row.Outcome = TReceiptOutcome::Missing;
        break;
    }
    if (lock.Press) {
        row.Time = press.Started;
        row.Station = press.Host;
        row.Sequence = press.Seq;
    }
    return row;
}

} // namespace

TReceipt ReceiptOfReconcile(const QString& ordersFile, const THistoryReconciling& asked,
                            const TReconciledOrders& reconciled, const QDateTime& made,
                            const QString& version) {
    const THistoryReconcile& result = reconciled.Result;
    TReceipt receipt;
    receipt.OrdersFile = ordersFile;
    receipt.Source = reconciled.Central ? Msg::CentralSource(reconciled.Where, asked.Host)
                                        : Msg::LocalSource(reconciled.Where);
    receipt.Made = made;
    receipt.Version = version;
    receipt.From = result.First;
    receipt.To = result.Last;

    // The orders in the order the file first names them, each with its first customer.
    std::map<QString, std::size_t> orderAt;
    for (const TReconciledLock& lock : result.Locks) {
        const auto [at, added] = orderAt.emplace(lock.Listed.Order, receipt.Orders.size());
        if (added) {
            receipt.Orders.push_back({lock.Listed.Order, lock.Listed.Customer, 0});
        }
        ++receipt.Orders[at->second].Locks;
        receipt.Locks.push_back(Row(lock, true));
    }
    for (const TReconciledLock& lock : result.Unexpected) {
        receipt.Unexpected.push_back(Row(lock, false));
    }

    TReceiptTotals& totals = receipt.Totals;
    totals.Listed = static_cast<int>(result.Locks.size());
    totals.Done = result.Done;
    totals.Repeated = result.Repeated;
    totals.Failed = result.Failed;
    totals.Interrupted = result.Interrupted;
    totals.Missing = result.Missing;
    totals.Unexpected = static_cast<int>(result.Unexpected.size());

    for (const THistoryStationTip& tip : result.Tips) {
        if (!receipt.Stations.contains(tip.Host)) {
            receipt.Stations << tip.Host;
        }
        const QString verify =
            reconciled.Central
                ? QStringLiteral("upsoftdog history verify --host ") + ShellWord(tip.Host)
                : QStringLiteral("upsoftdog history verify");
        receipt.Tips.push_back({tip.Station, tip.Host, tip.Seq, tip.Hash, verify});
    }
    return receipt;
}
