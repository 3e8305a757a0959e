// The central history library's exports: the front ends load the library by path on the first
// press when the settings name a central database (the local history library otherwise), and for
// the administrator's central commands, so nothing of Qt SQL nor libpq is loaded before.
#include "CentralAdmin.h"
#include "CentralHistory.h"
#include "StationHistory.h"

#include <new>

// keyFile: the private key the settings name ([History] Key=); empty or null: the station's own.
extern "C" Q_DECL_EXPORT THistory*
upsoftdog_history_new(const QString* file, const THistoryCentral* central, const QString* keyFile) {
    return new (std::nothrow)
        TStationHistory(*file, central != nullptr ? *central : THistoryCentral(),
                        keyFile != nullptr ? *keyFile : QString());
}

// The administrator's central commands: request run on its database, the answer in report.
extern "C" Q_DECL_EXPORT void upsoftdog_central_admin(const TCentralAdminRequest* request,
                                                      TCentralAdminReport* report) {
    try {
        *report = RunCentralAdmin(*request);
    } catch (const std::bad_alloc&) {
        report->Result = TCentralAdminReport::TResult::Failed;
        report->Problem = QStringLiteral("内存不足");
    }
}

// How central's database is named in messages, as the station's history names it: into server.
extern "C" Q_DECL_EXPORT void upsoftdog_central_server(const THistoryCentral* central,
                                                       QString* server) {
    *server = TCentralHistory(*central).Server();
}
