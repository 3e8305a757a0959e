// The benchmarks' central database: the administrator's schema installed on the database
// BENCH_PG_CONNINFO names, and the logins the benchmarks use, as a station's settings hold them.
#pragma once

#include "CentralAdminRequest.h"

#include <QString>

namespace benchtable {

// The [History] values a login's lines give.
struct TBenchLogin {
    QString Database;
    QString Password;
};

// Runs `central init` on admin (a superuser's connection string) and adds the login name, a
// station's or a reader's (verb AddStation or AddReader); false with problem.
bool BenchCentralLogin(const QString& admin, TCentralVerb verb, const QString& name,
                       TBenchLogin& login, QString& problem);

} // namespace benchtable
