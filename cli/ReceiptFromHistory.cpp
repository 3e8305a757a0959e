// The receipt's data from the orders file's locks and the history's records and entries.
#include "ReceiptFromHistory.h"

#include "LockCommands.h"
#include "SettingsError.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace {

namespace Msg {
QString Step(int step) {
    return QStringLiteral("第 %1 步").arg(step);
}
QString Times(int times) {
    return QStringLiteral("%1 次").arg(times);
}
const QString AlreadyDone = QStringLiteral("已是最新");
QString LocalSource(const QString& file) {
    return QStringLiteral("本工作站的历史记录文件 %1").arg(EscapedText(file));
}
QString CentralSource(const QString& server, const QString& host) {
    const QString database = QStringLiteral("历史数据库 %1").arg(EscapedText(server));
    return host.isEmpty() ? database + QStringLiteral("，全部工作站")
                          : database + QStringLiteral("，工作站 %1").arg(EscapedText(host));
}
} // namespace Msg

// The upgrade's outcomes, as the history records them, by what they tell of the lock.
bool IsDone(const QString& outcome) {
    return outcome == OutcomeName(TCommandOutcome::Upgraded) ||
           outcome == OutcomeName(TCommandOutcome::Finished);
}
bool IsAlreadyDone(const QString& outcome) {
    return outcome == OutcomeName(TCommandOutcome::NothingToDo);
}
bool IsCutShort(const QString& outcome) {
    return outcome == HistoryOutcome::Interrupted || outcome == HistoryOutcome::Started ||
           outcome == OutcomeName(TCommandOutcome::LeftUnfinished);
}
// A press that tried to upgrade the lock: an upgrade or finishing one, never refused before it
// touched the lock (the wrong lock plugged in) nor found to be an old lock's view.
bool IsUpgradePress(const THistoryRecord& record) {
    return (record.Command == QLatin1String("upgrade") ||
            record.Command == QLatin1String("finish")) &&
           record.Outcome != OutcomeName(TCommandOutcome::Refused);
}

// The receipt's row of one lock from its upgrade presses, oldest first, and the press that
// decides it (null for a lock never pressed).
TReceiptLock LockRow(const QString& lock, const std::vector<const THistoryRecord*>& presses,
                     const THistoryRecord*& deciding) {
    TReceiptLock row;
    row.LockNumber = lock;
    std::vector<const THistoryRecord*> done;
    const THistoryRecord* alreadyDone = nullptr;
    for (const THistoryRecord* press : presses) {
        if (IsDone(press->Outcome)) {
            done.push_back(press);
        } else if (IsAlreadyDone(press->Outcome)) {
            alreadyDone = press;
        }
    }
    deciding = nullptr;
    if (done.size() > 1) {
        row.Outcome = TReceiptOutcome::DoneMoreThanOnce;
        row.Detail = Msg::Times(static_cast<int>(done.size()));
        deciding = done.back();
    } else if (done.size() == 1) {
        row.Outcome = TReceiptOutcome::Done;
        deciding = done.front();
    } else if (alreadyDone != nullptr) {
        row.Outcome = TReceiptOutcome::Done;
        row.Detail = Msg::AlreadyDone;
        deciding = alreadyDone;
    } else if (!presses.empty()) {
        deciding = presses.back();
        row.Outcome =
            IsCutShort(deciding->Outcome) ? TReceiptOutcome::Interrupted : TReceiptOutcome::Failed;
        if (row.Outcome == TReceiptOutcome::Failed) {
            row.Detail =
                deciding->FailedStep > 0 ? Msg::Step(deciding->FailedStep) : deciding->Outcome;
        }
    }
    if (deciding != nullptr) {
        row.Time = deciding->Started;
        row.Station = deciding->Host;
        row.Sequence = deciding->Seq;
    }
    return row;
}

// A word as a shell reads it back: quoted unless it is plain.
QString ShellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._@%+=:,/-]+$"));
    if (plain.match(word).hasMatch()) {
        return word;
    }
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

} // namespace

TReceipt BuildReceipt(const QString& ordersFile, const std::vector<TOrderLine>& lines,
                      const TReceiptHistory& history, const QDateTime& made,
                      const QString& version) {
    TReceipt receipt;
    receipt.OrdersFile = ordersFile;
    receipt.Source = history.Source;
    receipt.Made = made;
    receipt.Version = version;

    std::map<QString, std::vector<const THistoryRecord*>> presses;
    for (const THistoryRecord& record : history.Records) {
        if (IsUpgradePress(record)) {
            presses[record.LockNumber.toUpper()].push_back(&record);
        }
    }
    for (auto& [lock, list] : presses) {
        std::stable_sort(list.begin(), list.end(),
                         [](const THistoryRecord* a, const THistoryRecord* b) {
                             return a->Started < b->Started;
                         });
    }

    std::map<QString, std::size_t> orderIndex;
    std::set<QString> listed;
    // The stations in the order they first appear, with each one's id when its entries are signed.
    std::map<QString, QString> stationIds;
    const auto noteRow = [&receipt, &stationIds](const TReceiptLock& row,
                                                 const THistoryRecord* deciding) {
        if (row.Station.isEmpty()) {
            return;
        }
        if (!receipt.Stations.contains(row.Station)) {
            receipt.Stations << row.Station;
        }
        if (deciding != nullptr && !deciding->Station.isEmpty()) {
            stationIds.emplace(deciding->Station, row.Station);
        }
        if (!receipt.From.isValid() || row.Time < receipt.From) {
            receipt.From = row.Time;
        }
        if (!receipt.To.isValid() || row.Time > receipt.To) {
            receipt.To = row.Time;
        }
    };
    TReceiptTotals& totals = receipt.Totals;
    for (const TOrderLine& line : lines) {
        const QString lock = QString::fromStdString(line.Lock);
        const auto [at, fresh] = orderIndex.emplace(line.Order, receipt.Orders.size());
        if (fresh) {
            receipt.Orders.push_back({line.Order, line.Customer, 0});
        }
        ++receipt.Orders[at->second].Locks;
        listed.insert(lock);
        const auto found = presses.find(lock);
        const THistoryRecord* deciding = nullptr;
        TReceiptLock row = LockRow(
            lock, found != presses.end() ? found->second : std::vector<const THistoryRecord*>{},
            deciding);
        row.Order = line.Order;
        noteRow(row, deciding);
        ++totals.Listed;
        switch (row.Outcome) {
        case TReceiptOutcome::Done:
            ++totals.Done;
            break;
        case TReceiptOutcome::DoneMoreThanOnce:
            ++totals.DoneMoreThanOnce;
            break;
        case TReceiptOutcome::Failed:
            ++totals.Failed;
            break;
        case TReceiptOutcome::Interrupted:
            ++totals.Interrupted;
            break;
        case TReceiptOutcome::Missing:
            ++totals.Missing;
            break;
        }
        receipt.Locks.push_back(std::move(row));
    }

    // Upgraded within the listed locks' time span, and listed by no order.
    if (receipt.From.isValid()) {
        const QDateTime from = receipt.From;
        const QDateTime to = receipt.To;
        for (const auto& [lock, list] : presses) {
            if (listed.contains(lock)) {
                continue;
            }
            std::vector<const THistoryRecord*> inSpan;
            for (const THistoryRecord* record : list) {
                if (record->Started >= from && record->Started <= to) {
                    inSpan.push_back(record);
                }
            }
            const THistoryRecord* deciding = nullptr;
            TReceiptLock row = LockRow(lock, inSpan, deciding);
            // Upgraded here: a lock found up to date was not upgraded in the span.
            if ((row.Outcome == TReceiptOutcome::Done && row.Detail.isEmpty()) ||
                row.Outcome == TReceiptOutcome::DoneMoreThanOnce) {
                noteRow(row, deciding);
                receipt.Unexpected.push_back(std::move(row));
            }
        }
        std::sort(receipt.Unexpected.begin(), receipt.Unexpected.end(),
                  [](const TReceiptLock& a, const TReceiptLock& b) { return a.Time < b.Time; });
        totals.Unexpected = static_cast<int>(receipt.Unexpected.size());
    }

    // Each station's last entry, as its chain stands where it was read.
    std::map<QString, const THistoryEntry*> last;
    for (const THistoryEntry& entry : history.Entries) {
        if (!stationIds.contains(entry.Station)) {
            continue;
        }
        const THistoryEntry*& tip = last[entry.Station];
        if (tip == nullptr || entry.Seq > tip->Seq) {
            tip = &entry;
        }
    }
    for (const QString& host : receipt.Stations) {
        for (const auto& [station, tip] : last) {
            if (stationIds.at(station) != host) {
                continue;
            }
            const QString verify =
                history.Central
                    ? QStringLiteral("upsoftdog history verify --host ") + ShellWord(host)
                    : QStringLiteral("upsoftdog history verify");
            receipt.Tips.push_back({station, host, tip->Seq, tip->Hash, verify});
        }
    }
    return receipt;
}

QString LocalReceiptSource(const QString& file) {
    return Msg::LocalSource(file);
}

QString CentralReceiptSource(const QString& server, const QString& host) {
    return Msg::CentralSource(server, host);
}
