// The sleep inhibitor's module, loaded by path from the program's private library folder on the
// first write (Qt D-Bus comes with it).
#include "SleepInhibitor.h"

#include "LockDriverLoader.h"

#include <QLibrary>

#include <unistd.h>

namespace {

using TInhibit = int (*)();

// Loaded once and kept loaded; null when the module is not there.
TInhibit Inhibit() {
    static const TInhibit inhibit = reinterpret_cast<TInhibit>(
        QLibrary::resolve(SleepInhibitorLibraryPath(), "upsoftdog_inhibit_sleep"));
    return inhibit;
}

} // namespace

TSleepInhibitor::TSleepInhibitor() {
    if (const TInhibit inhibit = Inhibit()) {
        Lock_ = inhibit();
    }
}

TSleepInhibitor::~TSleepInhibitor() {
    if (Lock_ >= 0) {
        ::close(Lock_);
    }
}
