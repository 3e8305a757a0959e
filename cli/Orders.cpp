// The orders file: read bounded from a checked regular file, parsed as RFC 4180 CSV by hand
// (strict: a field is quoted whole or not at all), checked field by field.
#include "Orders.h"

#include "SettingsError.h"
#include "SettingsFiles.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The orders' messages, exactly as the operator reads them.
namespace Msg {
QString InFile(const QString& file, const QString& problem) {
    return QStringLiteral("工作单文件 %1：%2。").arg(EscapedText(file), problem);
}
QString AtLine(const QString& file, int line, const QString& problem) {
    return QStringLiteral("工作单文件 %1 第 %2 行：%3。")
        .arg(EscapedText(file))
        .arg(line)
        .arg(problem);
}
QString AtField(const QString& file, int line, int column, const QString& name,
                const QString& problem) {
    const QString where =
        name.isEmpty()
            ? QStringLiteral("第 %1 行第 %2 列").arg(line).arg(column)
            : QStringLiteral("第 %1 行第 %2 列（%3）").arg(line).arg(column).arg(EscapedText(name));
    return QStringLiteral("工作单文件 %1 %2：%3。").arg(EscapedText(file), where, problem);
}
const QString Missing = QStringLiteral("文件不存在");
const QString TooLarge = QStringLiteral("大于 32 MiB，不是工作单文件");
const QString TooManyLines = QStringLiteral("工作单文件最多 %1 行").arg(MaxOrdersLines);
const QString NoHeader = QStringLiteral("文件是空的，第一行应为表头（如 lock,order,customer）");
const QString NoLocks = QStringLiteral("表头之后没有列出任何锁");
const QString NotUtf8 = QStringLiteral("不是有效的 UTF-8 文本");
const QString ControlCharacter = QStringLiteral("含有控制字符");
const QString Unterminated = QStringLiteral("引号没有结束");
const QString QuoteInField = QStringLiteral("引号只能括住整个字段（字段中的引号写成两个引号）");
const QString AfterQuote = QStringLiteral("结束的引号之后只能是逗号或换行");
const QString StrayReturn = QStringLiteral("回车符之后没有换行符");
const QString BlankLine = QStringLiteral("空行");
QString FieldCount(std::size_t fields, std::size_t header) {
    return QStringLiteral("有 %1 个字段，表头有 %2 个").arg(fields).arg(header);
}
const QString Columns = QStringLiteral("lock、order、customer、category 或 code");
QString UnknownColumn(const QString& name) {
    return QStringLiteral("未知的列“%1”，应为 %2").arg(EscapedText(name), Columns);
}
QString DuplicatedColumn(const QString& name, int first) {
    return QStringLiteral("列“%1”重复，第 %2 列已有").arg(EscapedText(name)).arg(first);
}
QString MissingColumn(const QString& name) {
    return QStringLiteral("表头缺少必需的列 %1").arg(name);
}
QString BadLock(const QString& value) {
    return QStringLiteral("“%1”不是锁编号（8 位十六进制数字）").arg(value);
}
QString ListedTwice(const std::string& lock, int first) {
    return QStringLiteral("锁 %1 已在第 %2 行列出").arg(QString::fromStdString(lock)).arg(first);
}
const QString EmptyOrder = QStringLiteral("工作单号为空");
const QString EmptyCustomer = QStringLiteral("客户为空");
} // namespace Msg

enum class TColumn { Lock, Order, Customer, Category, Code };

struct TColumnName {
    TColumn Column;
    const char* Name;
    bool Required;
};
constexpr std::array<TColumnName, 5> ColumnNames{{
    {TColumn::Lock, "lock", true},
    {TColumn::Order, "order", true},
    {TColumn::Customer, "customer", true},
    {TColumn::Category, "category", false},
    {TColumn::Code, "code", false},
}};

// One field as it stood in the file: its bytes (quotes taken off, doubled quotes made one) and
// the line it starts on.
struct TField {
    QByteArray Bytes;
    int Line = 0;
    bool Quoted = false;
};

// What a failure leaves in error: false, for the caller to answer.
bool Failed(TOrdersError& error, QString message, int line = 0, int column = 0) {
    error = {std::move(message), line, column};
    return false;
}

// Splits the bytes into records of fields, one record a call.
class TRecords {
public:
    TRecords(const QString& name, const QByteArray& bytes, TOrdersError& error)
        : Name_(name), Bytes_(bytes), Error_(error) {
        // A byte-order mark, as spreadsheets write one, is no part of the header.
        if (Bytes_.startsWith("\xEF\xBB\xBF")) {
            At_ = 3;
        }
    }

    bool AtEnd() const { return At_ >= Bytes_.size(); }
    // The header's names of the columns, which the errors of later records name.
    void Name(std::vector<QString> columns) { Columns_ = std::move(columns); }
    // The line the next record starts on.
    int Line() const { return Line_; }

    // The next record's fields; false with the error when the file breaks the format.
    bool Next(std::vector<TField>& fields) {
        fields.clear();
        for (;;) {
            TField& field = fields.emplace_back();
            field.Line = Line_;
            const int column = static_cast<int>(fields.size());
            if (!(Peek() == '"' ? Quoted(field, column) : Unquoted(field, column))) {
                return false;
            }
            if (AtEnd()) {
                return true;
            }
            const char c = Bytes_[At_++];
            if (c == ',') {
                continue;
            }
            // A line break: CR LF or LF (Unquoted and Quoted stop at nothing else).
            if (c == '\r') {
                ++At_;
            }
            ++Line_;
            return true;
        }
    }

private:
    char Peek() const { return AtEnd() ? '\0' : Bytes_[At_]; }

    bool Quoted(TField& field, int column) {
        field.Quoted = true;
        const int opened = Line_;
        ++At_;
        for (;;) {
            if (AtEnd()) {
                return Fail(opened, column, Msg::Unterminated);
            }
            const char c = Bytes_[At_++];
            if (c == '"') {
                if (Peek() != '"') {
                    break;
                }
                ++At_;
            } else if (c == '\n') {
                ++Line_;
            }
            field.Bytes += c;
        }
        const char next = Peek();
        if (AtEnd() || next == ',' || next == '\n' || (next == '\r' && CrLf())) {
            return true;
        }
        return Fail(Line_, column, Msg::AfterQuote);
    }

    bool Unquoted(TField& field, int column) {
        const qsizetype start = At_;
        for (; !AtEnd(); ++At_) {
            const char c = Bytes_[At_];
            if (c == ',' || c == '\n') {
                break;
            }
            if (c == '\r') {
                if (CrLf()) {
                    break;
                }
                return Fail(Line_, column, Msg::StrayReturn);
            }
            if (c == '"') {
                return Fail(Line_, column, Msg::QuoteInField);
            }
        }
        field.Bytes = Bytes_.mid(start, At_ - start);
        return true;
    }

    // An error at line in column (from 1), named as the header names it.
    bool Fail(int line, int column, const QString& problem) {
        const auto at = static_cast<std::size_t>(column - 1);
        const QString name = at < Columns_.size() ? Columns_[at] : QString();
        return Failed(Error_, Msg::AtField(Name_, line, column, name, problem), line, column);
    }

    // Whether the CR at the current byte ends the line with an LF.
    bool CrLf() const { return At_ + 1 < Bytes_.size() && Bytes_[At_ + 1] == '\n'; }

    const QString& Name_;
    const QByteArray& Bytes_;
    TOrdersError& Error_;
    std::vector<QString> Columns_;
    qsizetype At_ = 0;
    int Line_ = 1;
};

// The lines of the file as an editor counts them: a last line break starts no new line.
qsizetype LineCount(const QByteArray& bytes) {
    const auto breaks = std::count(bytes.begin(), bytes.end(), '\n');
    return breaks + (!bytes.isEmpty() && !bytes.endsWith('\n') ? 1 : 0);
}

// Eight hexadecimal digits and nothing else.
bool IsLockNumber(QByteArrayView bytes) {
    const auto hexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    return bytes.size() == 8 && std::all_of(bytes.begin(), bytes.end(), hexDigit);
}

std::string UpperLockNumber(std::string_view number) {
    std::string upper(number);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// A control character other than the tab and, in a quoted field, the line breaks.
bool HasControlCharacter(const TField& field) {
    return std::any_of(field.Bytes.begin(), field.Bytes.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        const bool lineBreak = field.Quoted && (c == '\n' || c == '\r');
        return (byte < 0x20 && c != '\t' && !lineBreak) || byte == 0x7F;
    });
}

// A value shown in a message: escaped, and cut short when long.
QString Shown(const QString& value) {
    constexpr qsizetype Most = 24;
    const QString shown = EscapedText(value);
    return shown.size() <= Most ? shown : shown.left(Most) + QStringLiteral("…");
}

// Checks the file at path by its status and reads it through a descriptor that is that file.
bool ReadBounded(const QString& path, QByteArray& bytes, TOrdersError& error) {
    const QByteArray name = PathBytes(path);
    const auto systemError = [&](int e) {
        const TSettingsProblem kind = e == EACCES || e == EPERM ? TSettingsProblem::PermissionDenied
                                                                : TSettingsProblem::Unreadable;
        return Failed(error,
                      Msg::InFile(path, e == ENOENT || e == ENOTDIR
                                            ? Msg::Missing
                                            : SettingsProblemText(kind, TLanguage::Chinese, e)));
    };
    const auto kind = [&](TSettingsProblem problem) {
        return Failed(error, Msg::InFile(path, SettingsProblemText(problem, TLanguage::Chinese)));
    };
    // Nothing is opened before its kind is known: a FIFO would block the open, a device give
    // bytes without end.
    struct stat checked {};
    if (::stat(name.constData(), &checked) != 0) {
        return systemError(errno);
    }
    if (S_ISFIFO(checked.st_mode)) {
        return kind(TSettingsProblem::Fifo);
    }
    if (S_ISCHR(checked.st_mode) || S_ISBLK(checked.st_mode)) {
        return kind(TSettingsProblem::Device);
    }
    if (S_ISDIR(checked.st_mode)) {
        return kind(TSettingsProblem::Directory);
    }
    if (!S_ISREG(checked.st_mode)) {
        return kind(TSettingsProblem::NotRegularFile);
    }
    if (checked.st_size > MaxOrdersFileSize) {
        return Failed(error, Msg::InFile(path, Msg::TooLarge));
    }
    // Never blocks: a FIFO swapped in since opens at once, and fstat tells it apart.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return systemError(errno);
    }
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                      opened.st_dev == checked.st_dev && opened.st_ino == checked.st_ino;
    // One byte more than the most tells a file that grew.
    const int readError = same ? ReadAtMost(fd, MaxOrdersFileSize + 1, bytes) : 0;
    ::close(fd);
    if (!same) {
        return kind(TSettingsProblem::Changed);
    }
    if (readError != 0) {
        return systemError(readError);
    }
    if (bytes.size() > MaxOrdersFileSize) {
        return Failed(error, Msg::InFile(path, Msg::TooLarge));
    }
    return true;
}

// Reads the header's fields into the column of each field; false with the error.
bool ReadHeader(const QString& name, const std::vector<TField>& fields,
                std::vector<TColumn>& columns, TOrdersError& error) {
    std::array<int, ColumnNames.size()> seenAt{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int column = static_cast<int>(i + 1);
        if (!QByteArrayView(fields[i].Bytes).isValidUtf8()) {
            return Failed(error, Msg::AtField(name, 1, column, {}, Msg::NotUtf8), 1, column);
        }
        const QString text = QString::fromUtf8(fields[i].Bytes);
        const auto known = std::find_if(ColumnNames.begin(), ColumnNames.end(),
                                        [&](const TColumnName& c) { return text == c.Name; });
        if (known == ColumnNames.end()) {
            return Failed(error, Msg::AtField(name, 1, column, {}, Msg::UnknownColumn(text)), 1,
                          column);
        }
        int& seen = seenAt[static_cast<std::size_t>(known - ColumnNames.begin())];
        if (seen != 0) {
            return Failed(error,
                          Msg::AtField(name, 1, column, {}, Msg::DuplicatedColumn(text, seen)), 1,
                          column);
        }
        seen = column;
        columns.push_back(known->Column);
    }
    for (std::size_t c = 0; c < ColumnNames.size(); ++c) {
        if (ColumnNames[c].Required && seenAt[c] == 0) {
            return Failed(
                error, Msg::AtLine(name, 1, Msg::MissingColumn(QLatin1String(ColumnNames[c].Name))),
                1);
        }
    }
    return true;
}

QString ColumnName(TColumn column) {
    return QLatin1String(ColumnNames[static_cast<std::size_t>(column)].Name);
}

} // namespace

std::optional<TOrders> TOrders::Read(const QString& path, TOrdersError& error) {
    QByteArray bytes;
    if (!ReadBounded(path, bytes, error)) {
        return std::nullopt;
    }
    return Parse(path, bytes, error);
}

std::optional<TOrders> TOrders::Parse(const QString& name, const QByteArray& bytes,
                                      TOrdersError& error) {
    const qsizetype lines = LineCount(bytes);
    if (lines > MaxOrdersLines) {
        Failed(error, Msg::AtLine(name, MaxOrdersLines + 1, Msg::TooManyLines), MaxOrdersLines + 1);
        return std::nullopt;
    }
    TRecords records(name, bytes, error);
    if (records.AtEnd()) {
        Failed(error, Msg::AtLine(name, 1, Msg::NoHeader), 1);
        return std::nullopt;
    }
    std::vector<TField> fields;
    std::vector<TColumn> columns;
    if (!records.Next(fields) || !ReadHeader(name, fields, columns, error)) {
        return std::nullopt;
    }
    std::vector<QString> names;
    for (const TColumn column : columns) {
        names.push_back(ColumnName(column));
    }
    records.Name(std::move(names));
    TOrders orders;
    // A lock a line, at most: the index is never rebuilt as it fills.
    orders.Lines_.reserve(static_cast<std::size_t>(lines));
    orders.Index_.reserve(static_cast<std::size_t>(lines));
    while (!records.AtEnd()) {
        const int line = records.Line();
        if (!records.Next(fields)) {
            return std::nullopt;
        }
        if (fields.size() == 1 && fields.front().Bytes.isEmpty() && !fields.front().Quoted) {
            Failed(error, Msg::AtLine(name, line, Msg::BlankLine), line);
            return std::nullopt;
        }
        if (fields.size() != columns.size()) {
            Failed(error, Msg::AtLine(name, line, Msg::FieldCount(fields.size(), columns.size())),
                   line);
            return std::nullopt;
        }
        TOrderLine order;
        order.Line = line;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const TField& field = fields[i];
            const int column = static_cast<int>(i + 1);
            const auto fail = [&](const QString& problem) {
                Failed(error,
                       Msg::AtField(name, field.Line, column, ColumnName(columns[i]), problem),
                       field.Line, column);
                return std::nullopt;
            };
            if (!QByteArrayView(field.Bytes).isValidUtf8()) {
                return fail(Msg::NotUtf8);
            }
            if (HasControlCharacter(field)) {
                return fail(Msg::ControlCharacter);
            }
            const QString text = QString::fromUtf8(field.Bytes);
            switch (columns[i]) {
            case TColumn::Lock:
                if (!IsLockNumber(field.Bytes)) {
                    return fail(Msg::BadLock(Shown(text)));
                }
                order.Lock = UpperLockNumber(field.Bytes.toStdString());
                break;
            case TColumn::Order:
                if (text.trimmed().isEmpty()) {
                    return fail(Msg::EmptyOrder);
                }
                order.Order = text;
                break;
            case TColumn::Customer:
                if (text.trimmed().isEmpty()) {
                    return fail(Msg::EmptyCustomer);
                }
                order.Customer = text;
                break;
            case TColumn::Category:
                order.Category = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
                break;
            case TColumn::Code:
                order.Code = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
                break;
            }
        }
        const auto [listed, added] = orders.Index_.try_emplace(order.Lock, orders.Lines_.size());
        if (!added) {
            const auto lockColumn = static_cast<int>(
                std::find(columns.begin(), columns.end(), TColumn::Lock) - columns.begin() + 1);
            const int first = orders.Lines_[listed->second].Line;
            Failed(error,
                   Msg::AtField(name, line, lockColumn, ColumnName(TColumn::Lock),
                                Msg::ListedTwice(order.Lock, first)),
                   line, lockColumn);
            return std::nullopt;
        }
        orders.Lines_.push_back(std::move(order));
    }
    if (orders.Lines_.empty()) {
        Failed(error, Msg::AtLine(name, records.Line(), Msg::NoLocks), records.Line());
        return std::nullopt;
    }
    return orders;
}

std::optional<std::size_t> TOrders::Find(std::string_view number) const {
    const auto found = Index_.find(UpperLockNumber(number));
    if (found == Index_.end()) {
        return std::nullopt;
    }
    return found->second;
}
