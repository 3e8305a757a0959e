// The orders file as history reconcile reads it: each listed lock with its work order and
// customer. A small reader of its own (UTF-8, RFC 4180, a header row that names the columns
// lock, order and customer, any others left alone), kept apart so that the orders file's one
// reader, with every check of that file, takes its place.
#pragma once

#include <QString>

#include <vector>

// One row of the orders file: the lock (8 hexadecimal digits, upper case), its work order and
// the order's customer.
struct TOrderListLine {
    QString Lock;
    QString Order;
    QString Customer;
};

// The rows of the orders file file, in its order; false with problem (naming the file, the line
// and the column) when it cannot be read or is not an orders file: not UTF-8, a column missing,
// a field not closed, a row of another width, a lock that is not 8 hexadecimal digits or listed
// twice, an empty order or customer, more than 100,000 lines.
bool ReadOrderLines(const QString& file, std::vector<TOrderListLine>& lines, QString& problem);
