// The stop signals' handler: it either ends the process or notes the signal, nothing else.
#include "StopSignals.h"

#include "ExitCodes.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t Holding = 0;
volatile std::sig_atomic_t Noted = 0;

extern "C" void OnStopSignal(int signal) {
    if (Holding != 0) {
        Noted = signal;
        return;
    }
    // Every line went out as it was printed (flushed), and no lock is being written: nothing
    // is left to do but leave.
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

} // namespace StopSignals
