// The database client library's own words in a message: libpq's text names the real cause of a
// failure (a refused connection, a name not found, a TLS alert), so it is kept as it says it, on
// a line of its own after the program's message, marked as the library's.
#pragma once

#include <QString>

#include <functional>

// message, then on a line of its own serverText marked as libpq's; message alone when the
// library said nothing.
QString WithServerText(const QString& message, const QString& serverText);

// A message made around problem (wrap of problem's own part), the library's line of problem
// kept after it, last.
QString AroundServerText(const QString& problem,
                         const std::function<QString(const QString&)>& wrap);
