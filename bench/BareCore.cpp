// The command line's start-up floors, built like upsoftdog: a bare Qt Core program that starts
// and exits; built with LOCKUTIL_BARE_CHECKS, the same after one DES block and one GBK decode,
// the least a view must do to show a decoded code.
#include <QCoreApplication>

#ifdef LOCKUTIL_BARE_CHECKS
#include "BareChecks.h"
#endif

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
#ifdef LOCKUTIL_BARE_CHECKS
    if (!bare::DesWorks() || !bare::CodePage936Works()) {
        return 1;
    }
#endif
    return 0;
}
