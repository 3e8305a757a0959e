// Waiting for locks: for one to be plugged in, and for it to be pulled out again, asking the
// driver's find at most once per interval, with the waiting line on a terminal.
#pragma once

#include "LockDriver.h"
#include "LockSettings.h"

#include <chrono>
#include <string>

class TLockWait {
public:
    // quiet: no waiting line (the JSON output).
    TLockWait(LockDriverEntry entry, const TLockSettings& settings, bool quiet);

    // Waits up to seconds for a lock to answer (0: as long as it takes).
    void ForLock(int seconds);
    // Waits for a lock to answer, however long; its number.
    std::string ForAnyLock();
    // Waits until the lock numbered number no longer answers.
    void UntilPulled(const std::string& number);

private:
    // One find, alternating between the current and the legacy words from call to call, so
    // that waiting asks the driver once per interval; the lock number, or empty.
    std::string FindLock();
    void ShowWaiting(std::chrono::steady_clock::duration waited) const;

    LockDriverEntry Entry_;
    const TLockSettings& Settings_;
    bool Quiet_;
    bool FindLegacyNext_ = false;
};
