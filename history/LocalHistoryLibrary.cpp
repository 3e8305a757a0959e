// The history library of a station whose settings name no central database: the SQLite file
// through Qt SQL, without libpq and the libraries it brings (about 3.5 ms and 5.5 MiB at the
// first press). The front ends load it by path on the first press.
#include "LocalHistory.h"

#include <new>

// keyFile: the private key the settings name ([History] Key=); empty or null: the station's own.
// server: how a central database would be named, asked of the central library.
extern "C" Q_DECL_EXPORT THistory* upsoftdog_local_history_new(const QString* file,
                                                               const THistoryCentral* central,
                                                               const QString* keyFile,
                                                               TCentralServerCall server) {
    return new (std::nothrow)
        TLocalHistory(*file, central != nullptr ? *central : THistoryCentral(),
                      keyFile != nullptr ? *keyFile : QString(), server);
}
