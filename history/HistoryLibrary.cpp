// The history library's one export: the front ends load the library by path on the first press
// and make their history through it, so nothing of Qt SQL (nor libpq) is loaded before.
#include "StationHistory.h"

#include <new>

// keyFile: the private key the settings name ([History] Key=); empty or null: the station's own.
extern "C" Q_DECL_EXPORT THistory*
upsoftdog_history_new(const QString* file, const THistoryCentral* central, const QString* keyFile) {
    return new (std::nothrow)
        TStationHistory(*file, central != nullptr ? *central : THistoryCentral(),
                        keyFile != nullptr ? *keyFile : QString());
}
