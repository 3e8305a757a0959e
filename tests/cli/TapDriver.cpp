// A lock driver library for upsoftdog's tests: the software lock behind it, every call logged to a
// file, and hooks the test sets in the environment (a stop signal or a command before the Nth
// write, a read that comes back changed).
#include "LockDriver.h"
#include "OperationName.h"
#include "SoftLock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The number in the environment variable, or 0.
long Setting(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 0) : 0;
}

// One line per call: operation, the four words, what a write stores; then the answer.
void Log(std::uint16_t operation, const std::uint16_t* p, const unsigned char* buffer,
         std::uint16_t result) {
    const char* file = std::getenv("TAPDRIVER_LOG");
    if (file == nullptr) {
        return;
    }
    std::FILE* log = std::fopen(file, "a");
    if (log == nullptr) {
        return;
    }
    std::fprintf(log, "%s %u %u %u %u", OperationName(operation), p[0], p[1], p[2], p[3]);
    if (operation == LOCKDRIVER_OP_WRITE) {
        std::fprintf(log, " %.*s", static_cast<int>(p[1]), reinterpret_cast<const char*>(buffer));
    }
    std::fprintf(log, " -> %u\n", result);
    std::fclose(log);
}

// Before the Nth write of the process: raise the signal, or run the command, the test asked for.
void BeforeWrite() {
    static long writes = 0;
    ++writes;
    if (writes == Setting("TAPDRIVER_STOP_BEFORE_WRITE")) {
        const long signal = Setting("TAPDRIVER_STOP_SIGNAL");
        std::raise(signal != 0 ? static_cast<int>(signal) : SIGINT);
    }
    if (writes == Setting("TAPDRIVER_RUN_BEFORE_WRITE")) {
        if (const char* command = std::getenv("TAPDRIVER_RUN")) {
            if (std::system(command) != 0) {
                std::fputs("tapdriver: the command before the write failed\n", stderr);
            }
        }
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) std::uint16_t
tapdriver_entry(std::uint16_t operation, std::uint16_t* lockHandle, std::uint32_t* hardwareId,
                std::uint32_t* lp2, std::uint16_t* p1, std::uint16_t* p2, std::uint16_t* p3,
                std::uint16_t* p4, unsigned char* buffer) {
    const std::uint16_t words[4] = {*p1, *p2, *p3, *p4};
    if (operation == LOCKDRIVER_OP_WRITE) {
        BeforeWrite();
    }
    const std::uint16_t result =
        softlock_entry(operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
    // A read at this offset comes back with its first byte changed, as a lock that did not keep
    // what it was given.
    const long corrupt = Setting("TAPDRIVER_CORRUPT_READ");
    if (operation == LOCKDRIVER_OP_READ && result == LOCKDRIVER_OK && corrupt != 0 &&
        words[0] == corrupt) {
        buffer[0] = static_cast<unsigned char>(buffer[0] ^ 0x20);
    }
    Log(operation, words, buffer, result);
    return result;
}
