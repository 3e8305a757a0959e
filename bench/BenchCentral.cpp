// The benchmarks' central logins, made by the administrator's own commands.
#include "BenchCentral.h"

#include "CentralAdmin.h"

#include <QStringList>

namespace benchtable {

bool BenchCentralLogin(const QString& admin, TCentralVerb verb, const QString& name,
                       TBenchLogin& login, QString& problem) {
    TCentralAdminRequest request;
    request.Database = admin;
    TCentralAdminReport report = RunCentralAdmin(request);
    if (report.Result == TCentralAdminReport::TResult::Done) {
        request.Verb = verb;
        request.Name = name;
        report = RunCentralAdmin(request);
    }
    if (report.Result != TCentralAdminReport::TResult::Done) {
        problem = report.Problem;
        return false;
    }
    for (const QString& line : QString::fromUtf8(report.Output).split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QLatin1String("Database=")) ||
            line.startsWith(QLatin1String("ReaderDatabase="))) {
            login.Database = value;
        } else if (line.startsWith(QLatin1String("Password=")) ||
                   line.startsWith(QLatin1String("ReaderPassword="))) {
            login.Password = value;
        }
    }
    return true;
}

} // namespace benchtable
