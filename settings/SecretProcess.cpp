// Non-dumpable process: what the program and the tool read of the settings stays with them.
#include "SecretProcess.h"

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

bool KeepSecretsInProcess() {
#ifdef __linux__
    // A core handed to a pipe (a crash reporter) ignores dumpability under some system settings;
    // a zero core size stops that one too.
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    return true;
#endif
}
