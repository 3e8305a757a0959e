// The stop signals' handler: it either ends the process or notes the signal, nothing else.
#include "StopSignals.h"

#include "ExitCodes.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t Holding = 0;
volatile std::sig_atomic_t Noted = 0;

// The last words, in two buffers: the handler reads the one Current names, which is never the
// one being filled.
struct TLastWords {
    std::array<char, 4096> Out;
    std::size_t OutSize = 0;
    std::array<char, 1024> Err;
    std::size_t ErrSize = 0;
};
std::array<TLastWords, 2> LastWords;
volatile std::sig_atomic_t Current = -1;

// Writes every byte it can; only async-signal-safe calls.
void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

extern "C" void OnStopSignal(int signal) {
    if (Holding != 0) {
        Noted = signal;
        return;
    }
    // Every line went out as it was printed (flushed), and no lock is being written: nothing
    // is left to do but say the last words and leave.
    if (const std::sig_atomic_t current = Current; current >= 0) {
        const TLastWords& words = LastWords[static_cast<std::size_t>(current)];
        WriteAll(STDOUT_FILENO, words.Out.data(), words.OutSize);
        WriteAll(STDERR_FILENO, words.Err.data(), words.ErrSize);
    }
    ::_exit(ExitCode::Stopped);
}

} // namespace

namespace StopSignals {

void Install() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

void Hold() {
    Noted = 0;
    Holding = 1;
}

bool Release() {
    Holding = 0;
    return Noted != 0;
}

bool Pending() {
    return Noted != 0;
}

void SetLastWords(const char* out, std::size_t outSize, const char* err, std::size_t errSize) {
    const std::sig_atomic_t next = Current == 0 ? 1 : 0;
    TLastWords& words = LastWords[static_cast<std::size_t>(next)];
    words.OutSize = std::min(outSize, words.Out.size());
    if (words.OutSize > 0) {
        std::memcpy(words.Out.data(), out, words.OutSize);
    }
    words.ErrSize = std::min(errSize, words.Err.size());
    if (words.ErrSize > 0) {
        std::memcpy(words.Err.data(), err, words.ErrSize);
    }
    Current = next;
}

} // namespace StopSignals
