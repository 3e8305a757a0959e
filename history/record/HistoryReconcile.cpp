// The batch's locks decided from their presses: done, failed, interrupted or missing, and the
// locks upgraded without being listed.
#include "HistoryReconcile.h"

#include <QHash>

#include <map>
#include <set>

namespace {

// A press that left its lock done: upgraded, finished, or found needing nothing.
bool LeftDone(const THistoryRecord& press) {
    return press.Outcome == QLatin1String("upgraded") ||
           press.Outcome == QLatin1String("finished") ||
           press.Outcome == QLatin1String("nothing-to-do");
}

// A press still under way, or one its process never ended.
bool CutShort(const THistoryRecord& press) {
    return press.Outcome == HistoryOutcome::Started || press.Outcome == HistoryOutcome::Interrupted;
}

} // namespace

QString ReconcileStateName(TReconcileState state) {
    switch (state) {
    case TReconcileState::Done:
        return QStringLiteral("done");
    case TReconcileState::Failed:
        return QStringLiteral("failed");
    case TReconcileState::Interrupted:
        return QStringLiteral("interrupted");
    case TReconcileState::Missing:
        return QStringLiteral("missing");
    case TReconcileState::Unexpected:
        return QStringLiteral("unexpected");
    }
    return QStringLiteral("unknown");
}

QStringList ReconcileLocks(const std::vector<THistoryOrder>& orders) {
    QStringList locks;
    std::set<QString> seen;
    for (const THistoryOrder& order : orders) {
        const QString lock = order.Lock.toUpper();
        if (seen.insert(lock).second) {
            locks << lock;
        }
    }
    return locks;
}

THistoryReconcile ReconcileOrders(const std::vector<THistoryOrder>& orders,
                                  const THistoryReconcileRows& rows) {
    THistoryReconcile result;
    result.Tips = rows.Tips;
    result.Locks.reserve(orders.size());
    // Each lock's presses, oldest first, as the rows come.
    QHash<QString, std::vector<const THistoryRecord*>> byLock;
    byLock.reserve(static_cast<qsizetype>(orders.size()));
    for (const THistoryRecord& press : rows.Listed) {
        byLock[press.LockNumber.toUpper()].push_back(&press);
        if (!result.First.isValid() || press.Started < result.First) {
            result.First = press.Started;
        }
        if (!result.Last.isValid() || press.Started > result.Last) {
            result.Last = press.Started;
        }
    }
    for (const THistoryOrder& order : orders) {
        TReconciledLock lock;
        lock.Listed = order;
        const auto found = byLock.constFind(order.Lock.toUpper());
        static const std::vector<const THistoryRecord*> none;
        const std::vector<const THistoryRecord*>& presses =
            found == byLock.constEnd() ? none : found.value();
        lock.Presses = static_cast<int>(presses.size());
        for (const THistoryRecord* press : presses) {
            if (LeftDone(*press)) {
                // A lock once left done stays so: a later press that failed to read it, or was
                // cut short, wrote nothing that undoes it.
                if (lock.Times++ == 0) {
                    lock.Press = *press;
                }
            }
        }
        if (lock.Times > 0) {
            lock.State = TReconcileState::Done;
            ++result.Done;
            result.Repeated += lock.Times > 1 ? 1 : 0;
        } else if (!presses.empty()) {
            lock.Press = *presses.back();
            lock.State =
                CutShort(*lock.Press) ? TReconcileState::Interrupted : TReconcileState::Failed;
            ++(lock.State == TReconcileState::Interrupted ? result.Interrupted : result.Failed);
        } else {
            ++result.Missing;
        }
        result.Locks.push_back(std::move(lock));
    }
    // The locks upgraded without being listed, each once, by its first press.
    std::map<QString, std::size_t> unexpectedAt;
    for (const THistoryRecord& press : rows.Unexpected) {
        const QString number = press.LockNumber.toUpper();
        const auto [at, added] = unexpectedAt.emplace(number, result.Unexpected.size());
        if (added) {
            TReconciledLock lock;
            lock.Listed = {number, press.Order, press.Customer};
            lock.State = TReconcileState::Unexpected;
            lock.Press = press;
            result.Unexpected.push_back(std::move(lock));
        }
        TReconciledLock& lock = result.Unexpected[at->second];
        ++lock.Times;
        ++lock.Presses;
    }
    return result;
}
