// The receipt's data from the orders file's three columns and the history's records and entries.
#include "ReceiptFromHistory.h"

#include "LockCommands.h"
#include "SettingsError.h"
#include "SettingsFiles.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace Msg {
QString Unreadable(const QString& file, const QString& why) {
    return QStringLiteral("无法读取订单文件 %1：%2").arg(EscapedText(file), why);
}
const QString NotAFile = QStringLiteral("不是普通文件");
const QString TooLarge = QStringLiteral("超过 16 MiB");
const QString NotUtf8 = QStringLiteral("不是 UTF-8 文本");
QString AtLine(const QString& file, int line, const QString& what) {
    return QStringLiteral("订单文件 %1 第 %2 行：%3").arg(EscapedText(file)).arg(line).arg(what);
}
const QString Empty = QStringLiteral("没有表头行");
QString NoColumn(const QString& column) {
    return QStringLiteral("表头中没有 %1 列").arg(column);
}
const QString Quote = QStringLiteral("引号没有成对，或引号后面紧跟着其他字符");
QString TooFewFields(qsizetype fields) {
    return QStringLiteral("只有 %1 列").arg(fields);
}
QString BadLock(const QString& lock) {
    return QStringLiteral("锁号“%1”不是 8 位十六进制数").arg(EscapedText(lock));
}
QString Twice(const QString& lock, int first) {
    return QStringLiteral("锁 %1 已在第 %2 行列出").arg(lock).arg(first);
}
const QString NoOrder = QStringLiteral("订单号为空");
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

// The most an orders file may hold.
constexpr qint64 MaxOrdersFileSize = 16 * 1024 * 1024;

// One row of CSV: its fields and the line it starts on.
struct TCsvRow {
    QStringList Fields;
    int Line = 0;
};

// text split into rows of fields as RFC 4180 quotes them (rows of one empty field left out);
// false with the line where quoting broke.
bool SplitCsv(const QString& text, std::vector<TCsvRow>& rows, int& badLine) {
    TCsvRow row{{}, 1};
    QString field;
    bool quoted = false;    // inside quotes
    bool wasQuoted = false; // the field began with a quote
    int line = 1;
    const auto endRow = [&] {
        row.Fields << field;
        if (row.Fields.size() > 1 || !row.Fields.first().isEmpty() || wasQuoted) {
            rows.push_back(std::move(row));
        }
        row = TCsvRow{{}, line};
        field.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
                const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar(u',');
                if (next != u',' && next != u'\r' && next != u'\n') {
                    badLine = line;
                    return false;
                }
            } else {
                line += c == u'\n' ? 1 : 0;
                field += c;
            }
        } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == u'"') {
            badLine = line;
            return false;
        } else if (c == u',') {
            row.Fields << field;
            field.clear();
            wasQuoted = false;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
                ++i;
            }
            ++line;
            endRow();
        } else {
            field += c;
        }
    }
    if (quoted) {
        badLine = row.Line;
        return false;
    }
    endRow();
    return true;
}

// The file's bytes, read once through the descriptor checked to be a regular file of at most
// MaxOrdersFileSize; false with problem.
bool ReadOrdersBytes(const QString& file, QByteArray& bytes, QString& problem) {
    const int fd = ::open(PathBytes(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        problem = Msg::Unreadable(file, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat status {};
    int error = 0;
    QString why;
    if (::fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        why = Msg::NotAFile;
    } else if (status.st_size > MaxOrdersFileSize) {
        why = Msg::TooLarge;
    } else {
        error = ReadAtMost(fd, MaxOrdersFileSize + 1, bytes);
        if (error == 0 && bytes.size() > MaxOrdersFileSize) {
            why = Msg::TooLarge;
        }
    }
    ::close(fd);
    if (error != 0) {
        why = QString::fromLocal8Bit(std::strerror(error));
    }
    if (!why.isEmpty()) {
        problem = Msg::Unreadable(file, why);
        return false;
    }
    return true;
}

bool IsLockNumber(const QString& text) {
    static const QRegularExpression lock(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    return lock.match(text).hasMatch();
}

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

bool ReadReceiptOrders(const QString& file, std::vector<TReceiptOrderLine>& lines,
                       QString& problem) {
    QByteArray bytes;
    if (!ReadOrdersBytes(file, bytes, problem)) {
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        problem = Msg::Unreadable(file, Msg::NotUtf8);
        return false;
    }
    std::vector<TCsvRow> rows;
    int badLine = 0;
    if (!SplitCsv(text, rows, badLine)) {
        problem = Msg::AtLine(file, badLine, Msg::Quote);
        return false;
    }
    if (rows.empty()) {
        problem = Msg::AtLine(file, 1, Msg::Empty);
        return false;
    }
    const QStringList& header = rows.front().Fields;
    qsizetype columns[3] = {};
    const QString names[3] = {QStringLiteral("lock"), QStringLiteral("order"),
                              QStringLiteral("customer")};
    for (int c = 0; c < 3; ++c) {
        columns[c] = header.indexOf(names[c]);
        if (columns[c] < 0) {
            problem = Msg::AtLine(file, rows.front().Line, Msg::NoColumn(names[c]));
            return false;
        }
    }
    const qsizetype needed = *std::max_element(std::begin(columns), std::end(columns)) + 1;
    std::map<QString, int> seen;
    lines.clear();
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const TCsvRow& row = rows[r];
        if (row.Fields.size() < needed) {
            problem = Msg::AtLine(file, row.Line, Msg::TooFewFields(row.Fields.size()));
            return false;
        }
        const QString lock = row.Fields.at(columns[0]).toUpper();
        if (!IsLockNumber(lock)) {
            problem = Msg::AtLine(file, row.Line, Msg::BadLock(row.Fields.at(columns[0])));
            return false;
        }
        if (const auto [at, fresh] = seen.emplace(lock, row.Line); !fresh) {
            problem = Msg::AtLine(file, row.Line, Msg::Twice(lock, at->second));
            return false;
        }
        if (row.Fields.at(columns[1]).isEmpty()) {
            problem = Msg::AtLine(file, row.Line, Msg::NoOrder);
            return false;
        }
        lines.push_back({lock, row.Fields.at(columns[1]), row.Fields.at(columns[2])});
    }
    return true;
}

TReceipt BuildReceipt(const QString& ordersFile, const std::vector<TReceiptOrderLine>& lines,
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
    for (const TReceiptOrderLine& line : lines) {
        const auto [at, fresh] = orderIndex.emplace(line.Order, receipt.Orders.size());
        if (fresh) {
            receipt.Orders.push_back({line.Order, line.Customer, 0});
        }
        ++receipt.Orders[at->second].Locks;
        listed.insert(line.Lock);
        const auto found = presses.find(line.Lock);
        const THistoryRecord* deciding = nullptr;
        TReceiptLock row =
            LockRow(line.Lock,
                    found != presses.end() ? found->second : std::vector<const THistoryRecord*>{},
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
