// The history library's one export: the front ends load the library by path on the first press
// and make their history through it, so nothing of Qt SQL (nor libpq) is loaded before.
#include "StationHistory.h"

#include <new>

extern "C" Q_DECL_EXPORT THistory* upsoftdog_history_new(const QString* file,
                                                         const THistoryCentral* central) {
    return new (std::nothrow)
        TStationHistory(*file, central != nullptr ? *central : THistoryCentral());
}
