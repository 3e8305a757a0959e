// Ctrl-C, SIGTERM and SIGHUP: at once while nothing is being written, held while a lock is.
#pragma once

#include <cstddef>

namespace StopSignals {

// Installs the handlers: from now on a stop signal ends the program at once (exit 130), unless
// it comes while Hold is on.
void Install();
// From now on a stop signal is noted, not acted on: the writes to a lock must end, and the lock
// be closed, first.
void Hold();
// Ends the hold; true when a stop signal came during it (the caller then ends with 130).
bool Release();
// Whether a stop signal came during the current hold.
bool Pending();
// What a stop signal that ends the program at once writes first: out to standard output, err to
// standard error (a run's summary so far), each cut at a few KiB. Replaces what was set before.
void SetLastWords(const char* out, std::size_t outSize, const char* err, std::size_t errSize);

} // namespace StopSignals
