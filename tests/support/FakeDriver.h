// A recording fake lock driver: an in-memory lock behind the entry point, with scripted failures.
#pragma once

#include "LockDriver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One call as the driver saw it (parameters on entry).
struct FakeCall {
    std::uint16_t Operation = 0;
    std::uint16_t LockHandle = 0;
    std::uint32_t HardwareID = 0;
    std::uint32_t Lp2 = 0;
    std::array<std::uint16_t, 4> Params{};
    // For write: the count + 1 bytes of the buffer; for upgrade: the 9 bytes of the buffer.
    std::string Data;
};

// The fake is process-wide because the entry point is a plain C function pointer.
class FakeDriver {
public:
    using Words = std::array<std::uint16_t, 4>;
    static constexpr std::uint16_t FailCode = 0x7E57;

    static FakeDriver& Instance();
    static std::uint16_t LOCKDRIVER_CALL Entry(std::uint16_t operation, std::uint16_t* lockHandle,
                                               std::uint32_t* hardwareId, std::uint32_t* lp2,
                                               std::uint16_t* p1, std::uint16_t* p2,
                                               std::uint16_t* p3, std::uint16_t* p4,
                                               unsigned char* buffer);

    // Back to one plugged, not-yet-upgraded lock with zeroed memory, no failures, no calls.
    void Reset();
    // Operations the fake recorded, in order.
    std::vector<std::uint16_t> Operations() const;
    std::size_t CountOf(std::uint16_t operation) const;

    // The emulated lock.
    bool Plugged = true;
    std::uint32_t HardwareID = 0x0012ABCD;
    Words LegacyWords{0x1111, 0x2222, 0x3333, 0x4444};
    Words CurrentWords{0x5555, 0x6666, 0x7777, 0x8888};
    std::string UpgradeText = "UPGRADE8";
    bool Upgraded = false;
    std::array<unsigned char, LOCKDRIVER_MEMORY_SIZE> Memory{};
    int OpenHandles = 0;
    // Record calls (switch off for benchmarks).
    bool Record = true;

    // Scripted failures: the call with this 0-based index answers the code instead of running.
    std::map<std::size_t, std::uint16_t> FailAtCall;
    // Every call of this operation answers the code instead of running.
    std::map<std::uint16_t, std::uint16_t> FailOperation;
    // Runs before each call with its 0-based index (to pull the lock out, say).
    std::function<void(std::size_t)> BeforeCall;

    std::vector<FakeCall> Calls;
    std::size_t CallCount = 0;

private:
    std::uint16_t Run(std::uint16_t operation, std::uint16_t* lockHandle, std::uint32_t* hardwareId,
                      std::uint16_t* p1, std::uint16_t* p2, std::uint16_t* p3, std::uint16_t* p4,
                      unsigned char* buffer);
    bool Accepts(const Words& words) const;
    std::uint16_t NextHandle_ = 1;
};
