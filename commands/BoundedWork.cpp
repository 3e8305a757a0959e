// The process's note of work left running past its bound, and the way out that does not wait
// for it.
#include "BoundedWork.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<bool> Abandoned{false};

} // namespace

void NoteAbandonedWork() {
    Abandoned.store(true);
}

bool AbandonedWork() {
    return Abandoned.load();
}

int EndProgram(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (AbandonedWork()) {
        ::_exit(code);
    }
    return code;
}
