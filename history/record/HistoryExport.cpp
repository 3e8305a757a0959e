// The history's table, JSON Lines and CSV.
#include "HistoryExport.h"

#include "EveryCore.h"
#include "HistorySchema.h"
#include "SettingsError.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <iterator>
#include <tuple>

namespace {

// One column of the export: its name (the CSV's header, the JSON key), its text in the CSV
// (and in JSON, empty as null), and its JSON value when that is not the text.
struct TExportColumn {
    const char* Name;
    QString (*Text)(const THistoryRecord& record);
    QJsonValue (*Json)(const THistoryRecord& record); // null: the text, empty as null
};

QString Number(qint64 value) {
    return QString::number(value);
}

// The export's columns, in the CSV's order: each stated once, its text and its JSON beside it.
const std::vector<TExportColumn>& ExportColumns() {
    using R = THistoryRecord;
    using J = QJsonValue;
    // Built on the first call and shared from then on. HistoryCsv walks this list for its header
    // and again for each row, so adding, dropping or moving an entry keeps names and values in
    // step. In JSON the place in the list has no effect, as QJsonObject orders its keys itself. A
    // column gets a JSON function where its value is a number, a boolean or an array. For step, 0
    // means no failed step: empty text in the CSV, null in JSON.
    static const std::vector<TExportColumn> columns = {
        // clang-format off
        {"id", [](const R& r) { return Number(r.Id); }, [](const R& r) { return J(r.Id); }},
        {"started", [](const R& r) { return HistoryUtc(r.Started); }, nullptr},
        {"ended", [](const R& r) { return HistoryUtc(r.Ended); }, nullptr},
        {"command", [](const R& r) { return PressCommand(r); }, nullptr},
        {"user", [](const R& r) { return r.User; }, nullptr},
        {"host", [](const R& r) { return r.Host; }, nullptr},
        {"version", [](const R& r) { return r.Version; }, nullptr},
        {"lock", [](const R& r) { return r.LockNumber; }, nullptr},
        {"category", [](const R& r) { return r.Category; }, nullptr},
        {"code", [](const R& r) { return r.Code; }, nullptr},
        {"outcome", [](const R& r) { return r.Outcome; }, nullptr},
        {"step", [](const R& r) { return r.FailedStep > 0 ? Number(r.FailedStep) : QString(); }, [](const R& r) { return r.FailedStep > 0 ? J(r.FailedStep) : J(J::Null); }},
        {"driver_operation", [](const R& r) { return Number(r.DriverOperation); }, [](const R& r) { return J(r.DriverOperation); }},
        {"driver_result", [](const R& r) { return Number(r.DriverResult); }, [](const R& r) { return J(r.DriverResult); }},
        {"lines", [](const R& r) { return r.Lines.join(u'\n'); }, [](const R& r) { return J(QJsonArray::fromStringList(r.Lines)); }},
        {"pid", [](const R& r) { return Number(r.Pid); }, [](const R& r) { return J(r.Pid); }},
        {"resolved", [](const R& r) { return r.Resolved ? QStringLiteral("true") : QStringLiteral("false"); }, [](const R& r) { return J(r.Resolved); }},
        {"station", [](const R& r) { return r.Station; }, nullptr},
        {"sequence", [](const R& r) { return Number(r.Seq); }, [](const R& r) { return J(r.Seq); }},
        {"order", [](const R& r) { return r.Order; }, nullptr},
        {"customer", [](const R& r) { return r.Customer; }, nullptr},
        // clang-format on
    };
    return columns;
}

// The CSV's last columns: the seal of a record's last entry (empty without one).
struct TSealColumn {
    const char* Name;
    // A pointer to member, so that one loop can read any of the three texts from whichever entry
    // is the record's last.
    QString THistoryEntry::*Member;
};
// These follow the export's own columns in both the header and the rows of HistoryCsv, and the two
// loops there must keep that same order.
constexpr std::array<TSealColumn, 3> SealColumns{{
    {"previous", &THistoryEntry::Previous},
    {"hash", &THistoryEntry::Hash},
    {"signature", &THistoryEntry::Signature},
}};

// A field a spreadsheet would take for a formula (= + - @, or a tab or CR before one) is
// prefixed with a quote, which the spreadsheet shows as text, and quoted as a whole.
bool FormulaLike(const QString& text) {
    static const QString starts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && starts.contains(text.front());
}

// Plain text passes unchanged; the rest is wrapped in quotes. For example a,b becomes "a,b", and
// =1+1 becomes "'=1+1". A negative number's text starts with a minus, so -5 is written as "'-5"
// here, while the JSON line keeps it a number.
QString CsvField(const QString& text) {
    const bool formula = FormulaLike(text);
    if (!formula && !text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r')) {
        return text;
    }
    QString quoted = formula ? u'\'' + text : text;
    // Inner quotes are doubled before the outer pair goes on, or the outer pair would be doubled
    // as well: a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// An interrupted press that a later press on its lock ended, as the table shows its outcome.
const QString ResolvedText = QStringLiteral("interrupted（之后已完成）");

// Columns a character takes on a terminal: the wide East Asian ones two.
int Width(const QString& text) {
    // Counted in terminal columns, not in characters: 锁A is 2 + 1 = 3. TerminalTable sizes its
    // columns by this, so that Chinese headers and Latin values line up.
    int width = 0;
    for (const QChar c : text) {
        width += c.unicode() >= 0x1100 && !c.isLowSurrogate() ? 2 : 1;
    }
    return width;
}

QString Padded(const QString& text, int width) {
    // The width is in terminal columns, so 锁 padded to 4 gets two spaces, not three. A text
    // already wider than that is left whole, since the count of spaces is held at 0 or more.
    return text + QString(std::max(0, width - Width(text)), u' ');
}

QString Local(const QDateTime& time) {
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QString();
}

} // namespace

std::vector<THistoryRecord> HistoryListingOrder(std::vector<THistoryRecord> records) {
    // Records that await finishing come first, and within both groups the given order stays: from
    // a, b, c, d with b and d waiting comes b, d, a, c. The vector is a copy, so the caller's own
    // list is not reordered.
    std::stable_partition(records.begin(), records.end(), AwaitsFinishing);
    return records;
}

namespace {

// How an interrupted upgrade is finished, for one lock and for several.
const QString FinishOne = QStringLiteral("请插入该锁，按 旧锁升级 完成它。");
const QString FinishSeveral = QStringLiteral("请逐一插入这些锁，按 旧锁升级 完成它们。");

} // namespace

QString ShownLock(const QString& lockNumber) {
    // The lock number comes from a record and ends up on a terminal, so it is escaped like the
    // table's cells. A record without one still needs something to show in the sentence.
    return lockNumber.isEmpty() ? QStringLiteral("?") : EscapedText(lockNumber);
}

QString InterruptedHint(const THistoryRecord& record) {
    // Both values go in with one call of arg, which fills the markers in a single pass: a %2
    // inside the lock number stays as it is and does not take the time's place.
    return QStringLiteral("  锁 %1 的升级在 %2 中断：")
               .arg(ShownLock(record.LockNumber), Local(record.Started)) +
           FinishOne;
}

QString InterruptedSummary(const std::vector<THistoryRecord>& records) {
    // Presses are counted, not locks: two interrupted presses on lock A and one on lock B give a
    // count of 3 and a list of two locks, so the text ends with FinishSeveral.
    qsizetype count = 0;
    QStringList locks;
    for (const THistoryRecord& record : records) {
        if (!AwaitsFinishing(record)) {
            continue;
        }
        ++count;
        // Duplicates are found by the shown text, so all records without a lock number share one
        // question mark in the list.
        if (const QString lock = ShownLock(record.LockNumber); !locks.contains(lock)) {
            locks << lock;
        }
    }
    if (count == 0) {
        // An empty text tells the caller that there is nothing to warn of.
        return {};
    }
    // The count is filled in first because it is plain digits. The locks come last, so a percent
    // sign in one of them is not taken for a marker by a later arg.
    return QStringLiteral("本机有 %1 次升级中断，尚未完成（锁 %2）：")
               .arg(count)
               .arg(locks.join(QStringLiteral("、"))) +
           (locks.size() == 1 ? FinishOne : FinishSeveral);
}

QStringList HistoryTable(const std::vector<THistoryRecord>& records) {
    // The work order's column only when a press was made for one.
    const bool ordered = std::any_of(records.begin(), records.end(),
                                     [](const THistoryRecord& r) { return !r.Order.isEmpty(); });
    QStringList header = {QStringLiteral("开始时间"), QStringLiteral("命令"),
                          QStringLiteral("锁编号"),   QStringLiteral("结果"),
                          QStringLiteral("步骤"),     QStringLiteral("用户@主机")};
    if (ordered) {
        // The position must be the one the row uses below; both lists put the order right after
        // the lock number.
        header.insert(3, QStringLiteral("订单"));
    }
    // The header is row 0, so the row at n belongs to records[n - 1].
    std::vector<QStringList> rows{header};
    for (const THistoryRecord& r : records) {
        // Another station's row may hold anything: nothing of it reaches the terminal raw.
        QStringList row = {Local(r.Started),
                           EscapedText(PressCommand(r)),
                           EscapedText(r.LockNumber),
                           r.Resolved ? ResolvedText : EscapedText(r.Outcome),
                           r.FailedStep > 0 ? QString::number(r.FailedStep) : QString(),
                           EscapedText(r.User) + u'@' + EscapedText(r.Host)};
        if (ordered) {
            row.insert(3, EscapedText(r.Order));
        }
        rows.push_back(row);
    }
    // The table is laid out before the hints are added, so a long hint does not widen a column. It
    // returns one line per row in the same order, which lets the loop below use n for both.
    const QStringList table = TerminalTable(rows);
    QStringList lines;
    for (std::size_t n = 0; n < rows.size(); ++n) {
        lines << table[static_cast<qsizetype>(n)];
        // The test for n > 0 must come first, as the header has no record and n - 1 would wrap
        // around. A hint stands directly under its own row, so the result can have more lines than
        // there are rows.
        if (n > 0 && AwaitsFinishing(records[n - 1])) {
            lines << InterruptedHint(records[n - 1]);
        }
    }
    return lines;
}

QStringList TerminalTable(const std::vector<QStringList>& rows) {
    // Two passes are needed: the widest cell of a column may be in the last row, so no line can be
    // built until all rows are measured.
    std::vector<int> widths;
    for (const QStringList& row : rows) {
        // Rows may differ in length. The list of widths grows to the longest row met so far and
        // never shrinks, with new columns starting at 0.
        widths.resize(std::max(widths.size(), static_cast<std::size_t>(row.size())), 0);
        for (qsizetype i = 0; i < row.size(); ++i) {
            widths[static_cast<std::size_t>(i)] =
                std::max(widths[static_cast<std::size_t>(i)], Width(row[i]));
        }
    }
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // Two spaces separate a column from the next, so with a widest cell of 6 the next
            // column starts 8 further on. A row's last cell is not padded, which leaves no
            // trailing blanks.
            line += i + 1 < row.size() ? Padded(row[i], widths[static_cast<std::size_t>(i)] + 2)
                                       : row[i];
        }
        lines << line;
    }
    return lines;
}

QString HistoryLocalTime(const QDateTime& time) {
    return Local(time);
}

QString HistoryCsvField(const QString& text) {
    return CsvField(text);
}

// The index keeps pointers into entries, not copies. The vector must outlive the index and must
// not grow, be sorted or be moved from while the index is in use.
THistoryEntryIndex::THistoryEntryIndex(const std::vector<THistoryEntry>& entries) {
    for (const THistoryEntry& entry : entries) {
        if (IsPressEntry(entry.Kind)) {
            // The station is part of the key, so equal record ids from two stations stay two
            // presses.
            Presses_[{entry.Station, entry.Record.RecordId}].push_back(&entry);
        } else {
            Chain_.push_back(&entry);
        }
    }
    // Entries may be given in any order, but users of a press's list take its last element as its
    // latest entry, so each list is put in sequence order here.
    for (auto& [press, list] : Presses_) {
        std::stable_sort(
            list.begin(), list.end(),
            [](const THistoryEntry* a, const THistoryEntry* b) { return a->Seq < b->Seq; });
    }
}

std::vector<const THistoryEntry*> THistoryEntryIndex::Of(const THistoryRecord& record) const {
    // Looks up with find, as the index operator would add an empty list and cannot be used in a
    // const method. An unknown record gives an empty list, not an error.
    const auto at = Presses_.find({record.Station, record.RecordId});
    return at == Presses_.end() ? std::vector<const THistoryEntry*>() : at->second;
}

QByteArray HistoryJsonLine(const THistoryRecord& r,
                           const std::vector<const THistoryEntry*>& entries) {
    QJsonObject object;
    for (const TExportColumn& column : ExportColumns()) {
        // The text is made only where the column has no JSON function; otherwise it stays empty
        // and is not looked at below.
        const QString text = column.Json != nullptr ? QString() : column.Text(r);
        object.insert(QLatin1String(column.Name), column.Json != nullptr ? column.Json(r)
                                                  : text.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                   : QJsonValue(text));
    }
    QJsonArray seals;
    for (const THistoryEntry* entry : entries) {
        seals.append(EntryJson(*entry));
    }
    // The seals go in even when there are none, as an empty array. ParseExportLine reads them back
    // from this key. The line is returned without a line break, so the writer has to add one.
    object.insert(QStringLiteral("entries"), seals);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray HistoryEntryLine(const THistoryEntry& entry) {
    // The singular key marks an entry that stands outside a record's line, and ParseExportLine
    // tells the two kinds of line apart by it.
    return QJsonDocument(QJsonObject{{QStringLiteral("entry"), EntryJson(entry)}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject HistoryKeyJson(const TTrustedKey& key) {
    return {{QStringLiteral("station"), key.Station},
            {QStringLiteral("fingerprint"), key.Fingerprint},
            {QStringLiteral("public_key"), QString::fromLatin1(key.Pem)}};
}

QByteArray HistoryKeyLine(const TTrustedKey& key) {
    // This object has neither an entry nor an entries key, so ReadHistoryExport takes nothing from
    // such a line and does not reject it.
    return QJsonDocument(QJsonObject{{QStringLiteral("key"), HistoryKeyJson(key)}})
        .toJson(QJsonDocument::Compact);
}

QByteArray HistoryCsv(const std::vector<THistoryRecord>& records,
                      const THistoryEntryIndex* entries) {
    QStringList header;
    for (const TExportColumn& column : ExportColumns()) {
        header << QLatin1String(column.Name);
    }
    for (const TSealColumn& column : SealColumns) {
        header << QLatin1String(column.Name);
    }
    QString csv = header.join(u',') + QStringLiteral("\r\n");
    for (const THistoryRecord& r : records) {
        QStringList fields;
        for (const TExportColumn& column : ExportColumns()) {
            fields << CsvField(column.Text(r));
        }
        // Without an index, or for a record it does not know, the three seal fields stay empty but
        // are still written, so each row has as many fields as the header.
        const std::vector<const THistoryEntry*> seals =
            entries != nullptr ? entries->Of(r) : std::vector<const THistoryEntry*>();
        for (const TSealColumn& column : SealColumns) {
            // The last element is the entry with the highest sequence, because the index has
            // sorted the list.
            fields << (seals.empty() ? QString() : CsvField(seals.back()->*column.Member));
        }
        csv += fields.join(u',') + QStringLiteral("\r\n");
    }
    return csv.toUtf8();
}

namespace {

// What reading an export says, in one place.
namespace ExportMsg {
QString Unreadable(const QString& file, const QString& problem) {
    return QStringLiteral("无法读取导出文件 %1：%2").arg(file, problem);
}
QString AtLine(std::size_t line, const QString& problem) {
    return QStringLiteral("第 %1 行：%2").arg(line).arg(problem);
}
const QString NotJson = QStringLiteral("不是一个 JSON 对象");
} // namespace ExportMsg

// The entries of one line of an export, or its problem.
struct TExportLine {
    std::vector<THistoryEntry> Entries;
    // Empty means the line was read. The reader decides by this text alone, so a failure must set
    // it.
    QString Problem;
};

// A line's entries: a record's array of them, or a chain entry's own; none from another line.
TExportLine ParseExportLine(const QByteArray& line) {
    TExportLine parsed;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) {
        parsed.Problem = ExportMsg::NotJson;
        return parsed;
    }
    const QJsonObject object = document.object();
    // A lone entry is wrapped in an array of one so that the loop below serves both kinds of line.
    // Where neither key is present, toArray gives an empty array and the line yields nothing.
    const QJsonArray list = object.contains(QStringLiteral("entry"))
                                ? QJsonArray{object.value(QStringLiteral("entry"))}
                                : object.value(QStringLiteral("entries")).toArray();
    for (const QJsonValue& value : list) {
        // A value that is not an object becomes an empty one here, which EntryFromJson refuses for
        // its missing fields. The entries read before it stay in the result, next to the problem.
        std::optional<THistoryEntry> entry = EntryFromJson(value.toObject(), parsed.Problem);
        if (!entry) {
            return parsed;
        }
        parsed.Entries.push_back(std::move(*entry));
    }
    return parsed;
}

// Parses every line, the lines shared out among the cores.
std::vector<TExportLine> ParseExportLines(const std::vector<QByteArray>& lines) {
    // Sized before the threads start: each writes to its own slots and the vector does not grow,
    // so no lock is needed and results keep the order of the lines.
    std::vector<TExportLine> parsed(lines.size());
    OnEveryCore(lines.size(), 0, [&](std::size_t first, std::size_t step) {
        // With 4 threads and 10 lines, the thread starting at 1 takes 1, 5 and 9. The bound is
        // checked before the first item too, since OnEveryCore calls the work once even for no
        // lines.
        for (std::size_t i = first; i < lines.size(); i += step) {
            parsed[i] = ParseExportLine(lines[i]);
        }
    });
    return parsed;
}

// The export's lines that hold something.
bool ReadExportLines(const QString& file, std::vector<QByteArray>& lines,
                     std::vector<std::size_t>& numbers, QString& problem) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        problem = ExportMsg::Unreadable(file, in.errorString());
        return false;
    }
    for (std::size_t number = 1; !in.atEnd(); ++number) {
        QByteArray line = in.readLine().trimmed();
        if (!line.isEmpty()) {
            lines.push_back(std::move(line));
            numbers.push_back(number);
        }
    }
    // readLine returns an empty array on failure just as it does for nothing read, so the file's
    // error state is asked once the loop has ended.
    if (in.error() != QFileDevice::NoError) {
        problem = ExportMsg::Unreadable(file, in.errorString());
        return false;
    }
    return true;
}

} // namespace

// Entries are added to those the caller passes in. After false, the list may already hold the
// entries of lines before the bad one. Hashes and signatures are carried over as text and not
// checked here.
bool ReadHistoryExport(const QString& file, std::vector<THistoryEntry>& entries, QString& problem) {
    std::vector<QByteArray> lines;
    std::vector<std::size_t> numbers;
    if (!ReadExportLines(file, lines, numbers, problem)) {
        return false;
    }
    std::vector<TExportLine> parsed = ParseExportLines(lines);
    // Results are gone through in file order, so the problem reported is the first in the file,
    // whichever thread ended first.
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (!parsed[i].Problem.isEmpty()) {
            problem = ExportMsg::Unreadable(file, ExportMsg::AtLine(numbers[i], parsed[i].Problem));
            return false;
        }
        std::move(parsed[i].Entries.begin(), parsed[i].Entries.end(), std::back_inserter(entries));
    }
    // Each station's chain becomes one run in sequence order, whatever the order of the lines.
    // Entries with the same station and sequence are both kept, in the order they were read.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const THistoryEntry& a, const THistoryEntry& b) {
                         return std::tie(a.Station, a.Seq) < std::tie(b.Station, b.Seq);
                     });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // EntryJson does not write the store's row number, so ids are given anew from 1: station A
        // with two entries and B with one get 1, 2 and 3.
        entries[i].Id = static_cast<qint64>(i) + 1;
    }
    return true;
}

std::optional<QDateTime> ParseHistoryDate(const QString& text) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // The length is checked because a date can also be read from the front of a text with a time,
    // and that time would be lost. 2024-05-01 has exactly 10 characters and means the start of
    // that day in local time.
    if (date.isValid() && text.size() == 10) {
        return date.startOfDay();
    }
    // A text without a zone or offset is taken as local time; one ending in Z is UTC.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time;
}
