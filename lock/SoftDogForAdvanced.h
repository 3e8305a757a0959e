// The lock handle: one method per lock driver operation, over the entry point it is given.
#pragma once

#include "DriverBlock.h"
#include "LockDriver.h"

#include <array>
#include <cstdint>
#include <string>

// Wraps the lock driver. Keeps the driver's parameter block between calls (a TDriverBlock, which
// builds every buffer), remembers the last operation and the driver's answer, and reports
// failure by result, never by raising.
class TSoftDog {
public:
    static constexpr std::size_t BufferSize = TDriverBlock::BufferSize;
    static constexpr std::size_t UpgradeTextSize = TDriverBlock::UpgradeTextSize;

    TSoftDog(LockDriverEntry entry, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3,
             std::uint16_t w4);
    ~TSoftDog();
    TSoftDog(const TSoftDog&) = delete;
    TSoftDog& operator=(const TSoftDog&) = delete;

    // Replaces the four access words used by the next find and open.
    void SetAccessWords(std::uint16_t w1, std::uint16_t w2, std::uint16_t w3, std::uint16_t w4);
    // Finds a lock that accepts the access words; on success the lock number is set, else cleared.
    bool FindLock();
    // Opens the lock just found with the access words.
    bool OpenLock();
    // Closes the lock; true at once (no driver call) when it is not open.
    bool CloseLock();
    // Appends count bytes of user memory from offset to text; leaves text alone on failure.
    bool ReadMemory(std::uint16_t offset, std::uint16_t count, std::string& text);
    // Stores the bytes of text at offset (the driver gets the bytes and one zero byte after them).
    bool WriteMemory(const std::string& text, std::uint16_t offset);
    // Runs the driver's upgrade operation with the given upgrade text.
    bool UpgradeMemory(const std::string& text);
    // The lock number of the last successful find, or the empty text.
    void GetLockNumber(std::string& text) const;

    // Inspection only: nobody displays these.
    std::uint16_t LastOperation() const { return LastOperation_; }
    std::uint16_t LastResult() const { return LastResult_; }
    bool IsOpen() const { return IsOpen_; }
    std::uint32_t HardwareID() const { return Block_.HardwareId(); }
    std::uint16_t LockHandle() const { return Block_.Handle(); }
    std::array<std::uint16_t, 4> Params() const { return Block_.ParamWords(); }

private:
    // Records the operation and the driver's answer to it; true for success.
    bool Answered(std::uint16_t operation, std::uint16_t result);

    TDriverBlock Block_;
    std::string LockNumber_;
    std::uint16_t LastOperation_ = 0;
    std::uint16_t LastResult_ = 0;
    bool IsOpen_ = false;
};
