// The flush counter: definitions of fsync and fdatasync that take the place of the C library's
// in the program they are compiled into, count every call and hand it on.
#include "FlushCounter.h"

#include "BenchTable.h"

#include <atomic>

namespace {

std::atomic<long> Count{0};

} // namespace

long benchtable::Flushes() {
    return Count.load(std::memory_order_relaxed);
}

extern "C" {

int fsync(int fd) {
    static const auto next = benchtable::NextDefinition<int (*)(int)>("fsync");
    Count.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}

int fdatasync(int fd) {
    static const auto next = benchtable::NextDefinition<int (*)(int)>("fdatasync");
    Count.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}
}
