// The orders file's rows for history reconcile: read whole, checked as UTF-8, split as RFC 4180
// says, the three columns found by the header.
#include "OrderList.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <map>

namespace {

// What reading the orders file says, in one place.
namespace Msg {
QString At(const QString& file, qsizetype line, const QString& problem) {
    return QStringLiteral("订单文件 %1 第 %2 行：%3").arg(file).arg(line).arg(problem);
}
QString AtColumn(const QString& file, qsizetype line, qsizetype column, const QString& name,
                 const QString& problem) {
    return QStringLiteral("订单文件 %1 第 %2 行第 %3 列（%4）：%5")
        .arg(file)
        .arg(line)
        .arg(column)
        .arg(name, problem);
}
QString Unreadable(const QString& file, const QString& why) {
    return QStringLiteral("无法读取订单文件 %1：%2").arg(file, why);
}
const QString TooLarge = QStringLiteral("文件太大");
const QString NotUtf8 = QStringLiteral("不是 UTF-8 文本");
const QString Unclosed = QStringLiteral("引号内的字段没有结束");
const QString QuoteInField =
    QStringLiteral("字段中间的引号须写在整个加引号的字段中（\"\" 表示一个引号）");
const QString Empty = QStringLiteral("文件是空的，应有表头行（lock,order,customer）");
QString NoColumn(const QString& name) {
    return QStringLiteral("表头中没有 %1 列").arg(name);
}
QString Width(qsizetype fields, qsizetype header) {
    return QStringLiteral("有 %1 个字段，表头有 %2 个").arg(fields).arg(header);
}
const QString BadLock = QStringLiteral("锁编号应为 8 位十六进制数字");
QString Twice(qsizetype first) {
    return QStringLiteral("这把锁已在第 %1 行列出").arg(first);
}
const QString Blank = QStringLiteral("不能为空");
QString TooLong(qsizetype limit) {
    return QStringLiteral("超过 %1 行").arg(limit);
}
} // namespace Msg

constexpr qsizetype LineLimit = 100000;
constexpr qint64 ByteLimit = 64 * 1024 * 1024;

// One row of the file and the line it starts on.
struct TRow {
    qsizetype Line = 0;
    QStringList Fields;
};

// The rows of text as RFC 4180 splits them (CRLF or LF between rows, "" a quote in a quoted
// field); false with problem and the line.
bool SplitRows(const QString& text, std::vector<TRow>& rows, QString& problem, qsizetype& line) {
    line = 1;
    TRow row{1, {}};
    QString field;
    bool quoted = false;    // inside a quoted field
    bool wasQuoted = false; // the field began with a quote
    bool fieldStart = true; // nothing of the field read yet
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                line += c == u'\n' ? 1 : 0;
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            if (!fieldStart) {
                problem = Msg::QuoteInField;
                return false;
            }
            quoted = wasQuoted = true;
            fieldStart = false;
        } else if (c == u',') {
            row.Fields << field;
            field.clear();
            wasQuoted = false;
            fieldStart = true;
        } else if (c == u'\n' || (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) {
            i += c == u'\r' ? 1 : 0;
            row.Fields << field;
            rows.push_back(std::move(row));
            row = TRow{++line, {}};
            field.clear();
            wasQuoted = false;
            fieldStart = true;
        } else if (wasQuoted) {
            problem = Msg::QuoteInField;
            return false;
        } else {
            field += c;
            fieldStart = false;
        }
    }
    if (quoted) {
        problem = Msg::Unclosed;
        line = row.Line;
        return false;
    }
    // A last row without its line break; the empty row after a final one is none.
    if (!fieldStart || wasQuoted || !row.Fields.isEmpty()) {
        row.Fields << field;
        rows.push_back(std::move(row));
    }
    return true;
}

bool IsLockNumber(const QString& number) {
    return number.size() == 8 && std::all_of(number.begin(), number.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') ||
                      (c >= u'a' && c <= u'f');
           });
}

} // namespace

bool ReadOrderLines(const QString& file, std::vector<TOrderListLine>& lines, QString& problem) {
    lines.clear();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        problem = Msg::Unreadable(file, in.errorString());
        return false;
    }
    const QByteArray bytes = in.read(ByteLimit + 1);
    if (in.error() != QFileDevice::NoError) {
        problem = Msg::Unreadable(file, in.errorString());
        return false;
    }
    if (bytes.size() > ByteLimit) {
        problem = Msg::Unreadable(file, Msg::TooLarge);
        return false;
    }
    if (bytes.count('\n') > LineLimit) {
        problem = Msg::At(file, LineLimit + 1, Msg::TooLong(LineLimit));
        return false;
    }
    // Each line decoded on its own, so that a byte that is not UTF-8 is named by its line.
    QString text;
    qsizetype number = 1;
    for (const QByteArray& part : bytes.split('\n')) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(part);
        if (utf8.hasError()) {
            problem = Msg::At(file, number, Msg::NotUtf8);
            return false;
        }
        text += (number > 1 ? QStringLiteral("\n") : QString()) + decoded;
        ++number;
    }
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    std::vector<TRow> rows;
    qsizetype line = 0;
    if (!SplitRows(text, rows, problem, line)) {
        problem = Msg::At(file, line, problem);
        return false;
    }
    if (rows.empty()) {
        problem = Msg::At(file, 1, Msg::Empty);
        return false;
    }
    const QStringList header = rows.front().Fields;
    std::map<QString, qsizetype> at;
    for (const char* name : {"lock", "order", "customer"}) {
        const qsizetype column = header.indexOf(QLatin1String(name));
        if (column < 0) {
            problem = Msg::At(file, 1, Msg::NoColumn(QLatin1String(name)));
            return false;
        }
        at[QLatin1String(name)] = column;
    }
    std::map<QString, qsizetype> listedAt; // each lock and the line that lists it
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const TRow& row = rows[r];
        if (row.Fields.size() != header.size()) {
            problem = Msg::At(file, row.Line, Msg::Width(row.Fields.size(), header.size()));
            return false;
        }
        const auto field = [&](const char* name) { return row.Fields[at[QLatin1String(name)]]; };
        const auto fail = [&](const char* name, const QString& why) {
            problem = Msg::AtColumn(file, row.Line, at[QLatin1String(name)] + 1,
                                    QLatin1String(name), why);
            return false;
        };
        const QString lock = field("lock").toUpper();
        if (!IsLockNumber(lock)) {
            return fail("lock", Msg::BadLock);
        }
        if (const auto [earlier, added] = listedAt.emplace(lock, row.Line); !added) {
            return fail("lock", Msg::Twice(earlier->second));
        }
        for (const char* name : {"order", "customer"}) {
            if (field(name).trimmed().isEmpty()) {
                return fail(name, Msg::Blank);
            }
        }
        lines.push_back({lock, field("order"), field("customer")});
    }
    return true;
}
