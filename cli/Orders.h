// The work orders file (upgrade --orders): which locks a run is for, each with its order and
// customer and the enterprise fields it must already carry. CSV in UTF-8, read strictly; a bad
// file is one error that names the file, the line and the column.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The most lines an orders file may have, and the most bytes.
inline constexpr int MaxOrdersLines = 100000;
inline constexpr qint64 MaxOrdersFileSize = 32 * 1024 * 1024;

// One listed lock.
struct TOrderLine {
    std::string Lock; // 8 upper-case hexadecimal digits
    QString Order;
    QString Customer;
    // The enterprise category and code (as the view shows them) the lock must already carry;
    // nothing when the file has no such column or leaves the field empty: either will do.
    std::optional<QString> Category;
    std::optional<QString> Code;
    int Line = 0; // the line of the file it starts on, from 1
};

// Why an orders file cannot be used.
struct TOrdersError {
    QString Message; // in Chinese, the file named (escaped), and its line and column when known
    int Line = 0;    // from 1; 0 when the file itself is the problem
    int Column = 0;  // the field, from 1; 0 when no one field is
};

// The locks of an orders file, in the file's order, found by number in constant time.
class TOrders {
public:
    // Reads the file at path (a path as PathFromBytes gives it): a regular file of at most
    // MaxOrdersFileSize bytes, read once through the descriptor that was checked, so that a FIFO
    // or a device is never read.
    static std::optional<TOrders> Read(const QString& path, TOrdersError& error);
    // Parses the bytes of a file, named name in the errors.
    static std::optional<TOrders> Parse(const QString& name, const QByteArray& bytes,
                                        TOrdersError& error);

    // The listed lock numbered number (8 hexadecimal digits, in either case), or nothing.
    std::optional<std::size_t> Find(std::string_view number) const;
    const TOrderLine& operator[](std::size_t index) const { return Lines_[index]; }
    std::size_t Size() const { return Lines_.size(); }
    const std::vector<TOrderLine>& Lines() const { return Lines_; }

private:
    std::vector<TOrderLine> Lines_;
    std::unordered_map<std::string, std::size_t> Index_; // lock number: its line in Lines_
};
