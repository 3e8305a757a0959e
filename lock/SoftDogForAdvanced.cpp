// The lock handle: turns each request into one call of the lock driver's entry point.
#include "SoftDogForAdvanced.h"

#include <cstdio>

// Requests go through Block_, and Answered records each resulting code and turns it into a bool.
// FindLock comes before OpenLock, because the open uses the hardware identifier that the find left
// in Block_. IsOpen_ decides whether a close reaches the driver.
TSoftDog::TSoftDog(LockDriverEntry entry, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3,
                   std::uint16_t w4)
    : Block_(ForeignEntry(entry), {w1, w2, w3, w4}) {}

TSoftDog::~TSoftDog() {
    // Still set after a failed close, so that close is tried once more here.
    if (IsOpen_) {
        CloseLock();
    }
}

void TSoftDog::SetAccessWords(std::uint16_t w1, std::uint16_t w2, std::uint16_t w3,
                              std::uint16_t w4) {
    Block_.SetWords({w1, w2, w3, w4});
}

// Also records codes made without the driver: a 65536-byte write leaves NotCalled in LastResult_.
bool TSoftDog::Answered(std::uint16_t operation, std::uint16_t result) {
    LastOperation_ = operation;
    LastResult_ = result;
    return result == LOCKDRIVER_OK;
}

bool TSoftDog::FindLock() {
    if (!Answered(LOCKDRIVER_OP_FIND, Block_.Find())) {
        LockNumber_.clear();
        return false;
    }
    // Eight hex digits and the ending zero: 0x1A2B gives "00001A2B".
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(Block_.HardwareId()));
    LockNumber_ = digits;
    return true;
}

bool TSoftDog::OpenLock() {
    if (!Answered(LOCKDRIVER_OP_OPEN, Block_.Open())) {
        return false;
    }
    IsOpen_ = true;
    return true;
}

bool TSoftDog::CloseLock() {
    if (!IsOpen_) {
        return true;
    }
    if (!Answered(LOCKDRIVER_OP_CLOSE, Block_.Close())) {
        return false;
    }
    IsOpen_ = false;
    return true;
}

bool TSoftDog::ReadMemory(std::uint16_t offset, std::uint16_t count, std::string& text) {
    // Block_.Read replaces its output, so a separate string keeps what text already holds.
    std::string bytes;
    if (!Answered(LOCKDRIVER_OP_READ, Block_.Read(offset, count, bytes))) {
        return false;
    }
    text += bytes;
    return true;
}

bool TSoftDog::WriteMemory(const std::string& text, std::uint16_t offset) {
    return Answered(LOCKDRIVER_OP_WRITE, Block_.Write(offset, text));
}

// Block_ pads short text with zeros to nine bytes: "ABC" gets six.
bool TSoftDog::UpgradeMemory(const std::string& text) {
    return Answered(LOCKDRIVER_OP_UPGRADE, Block_.Upgrade(text));
}

void TSoftDog::GetLockNumber(std::string& text) const {
    text = LockNumber_;
}
