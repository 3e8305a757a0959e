// The history library's exports: the front ends load the library by path on the first press
// and make their history through it, so nothing of Qt SQL (nor libpq) is loaded before.
#include "CentralAdmin.h"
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
