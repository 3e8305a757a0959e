// An in-memory lock behind the driver's operations: the wiretap's own target.
#pragma once

#include "LockDriver.h"
#include "TestLock.h"

#include <array>
#include <cstdint>
#include <string>

// One plugged lock held in memory, answering as a driver would, with the software lock's codes
// for its refusals so that a test reads the same refusal from either. Fast and without files,
// for the lock layers' tests and the benchmarks.
class TMemoryLock {
public:
    // Runs one operation on the lock; the arguments are the entry point's.
    std::uint16_t Answer(std::uint16_t operation, std::uint16_t* lockHandle,
                         std::uint32_t* hardwareId, std::uint16_t* p1, std::uint16_t* p2,
                         std::uint16_t* p3, std::uint16_t* p4, unsigned char* buffer);

    bool Plugged = true;
    std::uint32_t HardwareID = 0x0012ABCD;
    testsupport::Words LegacyWords = testsupport::Legacy;
    testsupport::Words CurrentWords = testsupport::Current;
    std::string UpgradeText = testsupport::UpgradeText;
    bool Upgraded = false;
    std::array<unsigned char, LOCKDRIVER_MEMORY_SIZE> Memory{};
    // Handles opened and not yet closed.
    int OpenHandles = 0;

private:
    bool Accepts(const testsupport::Words& words) const;

    std::uint16_t NextHandle_ = 1;
};
