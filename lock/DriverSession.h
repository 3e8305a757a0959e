// One caller of a lock driver's entry point with a parameter block of its own; closes what it
// opened. For the tool, the benchmarks and the tests; the program goes through TSoftDog.
#pragma once

#include "LockDriver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The entry point's shape as a callable, so a caller can bind more to it (a lock's name).
using TDriverFunction = std::function<std::uint16_t(
    std::uint16_t operation, std::uint16_t* lockHandle, std::uint32_t* hardwareId,
    std::uint32_t* lp2, std::uint16_t* p1, std::uint16_t* p2, std::uint16_t* p3, std::uint16_t* p4,
    unsigned char* buffer)>;

// The driver's parameter block (handle, hardware identifier, second parameter, four words, a
// 1024-byte buffer) kept between calls, as a driver's caller keeps it. Every handle an open gave
// out and no close took back is closed when the session ends. Answers are the driver's codes.
class TDriverSession {
public:
    using Words = std::array<std::uint16_t, 4>;

    explicit TDriverSession(TDriverFunction entry);
    ~TDriverSession();
    TDriverSession(const TDriverSession&) = delete;
    TDriverSession& operator=(const TDriverSession&) = delete;

    // One call with the block as it stands and the given buffer (the block's own when null).
    std::uint16_t Call(std::uint16_t operation, unsigned char* buffer = nullptr);
    // Find with the words; on success HardwareId names the lock found.
    std::uint16_t Find(const Words& words);
    // Open the lock hardwareId with the words; on success Handle is the new handle.
    std::uint16_t Open(const Words& words, std::uint32_t hardwareId);
    // Find, then open what was found.
    std::uint16_t FindOpen(const Words& words);
    // Close Handle.
    std::uint16_t Close();
    // Reads count bytes from offset into out (replaced) on success; out is left alone otherwise.
    std::uint16_t Read(std::uint16_t offset, std::uint16_t count, std::string& out);
    // Writes data at offset; the driver gets the bytes and one zero byte after them.
    std::uint16_t Write(std::uint16_t offset, const std::string& data);
    // Upgrade with text; the driver gets at least the 8 characters and their zero byte.
    std::uint16_t Upgrade(const std::string& text);

    std::uint16_t Handle = 0;
    std::uint32_t HardwareId = 0;
    std::uint32_t Lp2 = 0;
    Words P{};
    std::array<unsigned char, LOCKDRIVER_MEMORY_SIZE> Buffer{};
    // Handles opened and not yet closed, oldest first.
    std::vector<std::uint16_t> Opened;

private:
    TDriverFunction Entry_;
};
