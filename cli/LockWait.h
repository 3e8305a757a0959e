// Waiting for locks: for one to be plugged in, and for it to be pulled out again, asking the
// driver's find at most once per interval, with the waiting line on a terminal.
#pragma once

#include "LockDriver.h"
#include "LockSettings.h"

#include <QString>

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
    // A text the waiting line starts with from now on (the run's progress); empty: none.
    void SetStatus(const QString& status) { Status_ = status; }

private:
    // One find, alternating between the current and the legacy words from call to call, so
    // that waiting asks the driver once per interval; the lock number, or empty.
    std::string FindLock();
    void ShowWaiting(std::chrono::steady_clock::duration waited) const;

    LockDriverEntry Entry_;
    const TLockSettings& Settings_;
    bool Quiet_;
    bool FindLegacyNext_ = false;
    QString Status_;
};
