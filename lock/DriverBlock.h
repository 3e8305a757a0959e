// The lock driver's parameter block, and the one way to hand it and a buffer to an entry point.
#pragma once

#include "LockDriver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The entry point's shape as a callable, so a caller can bind more to it (a lock's name).
using TDriverFunction = std::function<std::uint16_t(
    std::uint16_t operation, std::uint16_t* lockHandle, std::uint32_t* hardwareId,
    std::uint32_t* lp2, std::uint16_t* p1, std::uint16_t* p2, std::uint16_t* p3, std::uint16_t* p4,
    unsigned char* buffer)>;

// A driver library's entry point as a callable, and the one guard around every call of it:
// whatever such a driver throws stops here and answers TDriverBlock::DriverThrew. Empty for a
// null entry point.
TDriverFunction ForeignEntry(LockDriverEntry entry);

// The driver's parameter block (handle, hardware identifier, second parameter, four words and the
// 1024-byte buffer of find, open and close), kept between calls as a driver's caller keeps it.
// Read, write and upgrade build their buffers here and nowhere else, by one rule: a fresh buffer
// of exactly what the driver may touch. A read gets count bytes and no guard byte, so a driver
// that writes past its count is caught (by the sanitizers) instead of hidden by slack; a write
// gets its count bytes and the zero byte after them; an upgrade gets the text and its zero byte,
// and never fewer than the 8 characters and zero byte the driver reads. Answers are the driver's
// codes, or NotCalled for a request that was not put to it. Closing is the owner's business: see
// TDriverSession and TSoftDog.
class TDriverBlock {
public:
    using Words = std::array<std::uint16_t, 4>;
    static constexpr std::size_t BufferSize = LOCKDRIVER_MEMORY_SIZE;
    static constexpr std::size_t UpgradeTextSize = 8;
    // Answered without calling the driver: there is no entry point, or the request cannot be
    // described to it (a write longer than a 16-bit count).
    static constexpr std::uint16_t NotCalled = 0xFFFF;
    // Answered for a foreign driver that raised an exception instead of answering (see
    // ForeignEntry): a failure like any other code but 0.
    static constexpr std::uint16_t DriverThrew = 0xFFFE;

    explicit TDriverBlock(TDriverFunction entry, const Words& words = {});
    TDriverBlock(const TDriverBlock&) = delete;
    TDriverBlock& operator=(const TDriverBlock&) = delete;

    // The four words as they stand: access words, or a read's or write's offset and count.
    const Words& ParamWords() const { return P_; }
    // Replaces the four words (the access words of the next find and open).
    void SetWords(const Words& words) { P_ = words; }
    // Sets the first two words to a read's or write's offset and count; the others stay.
    void SetRange(std::uint16_t offset, std::uint16_t count);
    // The driver's handle of the lock opened last.
    std::uint16_t Handle() const { return Handle_; }
    // Points the next calls at another handle (a handle opened elsewhere, or a wrong one).
    void SetHandle(std::uint16_t handle) { Handle_ = handle; }
    // The hardware identifier the last find reported, handed to every later call.
    std::uint32_t HardwareId() const { return HardwareId_; }
    // Replaces the hardware identifier handed to the next calls.
    void SetHardwareId(std::uint32_t id) { HardwareId_ = id; }

    // One call with the block as it stands and the block's own buffer.
    std::uint16_t Call(std::uint16_t operation);
    // One call with the block as it stands and exactly the given buffer, null included.
    std::uint16_t Call(std::uint16_t operation, unsigned char* buffer);

    // Find with the words as they stand; on success HardwareId names the lock found.
    std::uint16_t Find();
    // Find with the given words.
    std::uint16_t Find(const Words& words);
    // Open the lock HardwareId names with the words as they stand; on success Handle is set.
    std::uint16_t Open();
    // Open the lock hardwareId with the given words.
    std::uint16_t Open(const Words& words, std::uint32_t hardwareId);
    // Close Handle.
    std::uint16_t Close();
    // Reads count bytes from offset into out (replaced) on success; out is left alone otherwise.
    std::uint16_t Read(std::uint16_t offset, std::uint16_t count, std::string& out);
    // Writes data at offset; refused (NotCalled) when its size does not fit a 16-bit count.
    std::uint16_t Write(std::uint16_t offset, const std::string& data);
    // Runs the upgrade with text; the words stay as they stand.
    std::uint16_t Upgrade(const std::string& text);

private:
    TDriverFunction Entry_;
    std::uint16_t Handle_ = 0;
    std::uint32_t HardwareId_ = 0;
    std::uint32_t Lp2_ = 0; // handed to every call, never set here
    Words P_;
    std::array<unsigned char, BufferSize> Buffer_{};
};
