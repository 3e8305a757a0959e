// A host name looked up within a time limit: the system's lookup may wait far longer than the
// connect timeout (an unanswering name server), which libpq would wait out.
#pragma once

#include <QString>

// What looking a name up found.
enum class THostLookup { Found, NotFound, TimedOut };

// Looks name up, waiting at most ms; Found fills address with the first address, numeric.
THostLookup LookUpHost(const QString& name, int ms, QString& address);

// Whether host is written as a numeric address (IPv4 or IPv6), which needs no lookup.
bool IsNumericHost(const QString& host);

// Whether host is written as a numeric loopback address (127.0.0.0/8, or ::1 however written).
bool IsLoopbackAddress(const QString& host);
