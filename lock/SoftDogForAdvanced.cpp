// The lock handle: turns each request into one call of the lock driver's entry point.
#include "SoftDogForAdvanced.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace {
// Answered without calling the driver when a request cannot even be put to it.
constexpr std::uint16_t NoDriverResult = 0xFFFF;
} // namespace

TSoftDog::TSoftDog(LockDriverEntry entry, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3,
                   std::uint16_t w4)
    : Entry_(entry), P1_(w1), P2_(w2), P3_(w3), P4_(w4) {}

TSoftDog::~TSoftDog() {
    if (IsOpen_) {
        CloseLock();
    }
}

void TSoftDog::SetAccessWords(std::uint16_t w1, std::uint16_t w2, std::uint16_t w3,
                              std::uint16_t w4) {
    P1_ = w1;
    P2_ = w2;
    P3_ = w3;
    P4_ = w4;
}

std::uint16_t TSoftDog::Call(std::uint16_t operation, unsigned char* buffer) {
    LastOperation_ = operation;
    if (Entry_ == nullptr) {
        return NoDriverResult;
    }
    return Entry_(operation, &LockHandle_, &HardwareID_, &Lp2_, &P1_, &P2_, &P3_, &P4_, buffer);
}

bool TSoftDog::FindLock() {
    LastResult_ = Call(LOCKDRIVER_OP_FIND, Buffer_.data());
    if (LastResult_ != LOCKDRIVER_OK) {
        LockNumber_.clear();
        return false;
    }
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(HardwareID_));
    LockNumber_ = digits;
    return true;
}

bool TSoftDog::OpenLock() {
    LastResult_ = Call(LOCKDRIVER_OP_OPEN, Buffer_.data());
    if (LastResult_ == LOCKDRIVER_OK) {
        IsOpen_ = true;
    }
    return LastResult_ == LOCKDRIVER_OK;
}

bool TSoftDog::CloseLock() {
    if (!IsOpen_) {
        return true;
    }
    LastResult_ = Call(LOCKDRIVER_OP_CLOSE, Buffer_.data());
    if (LastResult_ == LOCKDRIVER_OK) {
        IsOpen_ = false;
    }
    return LastResult_ == LOCKDRIVER_OK;
}

bool TSoftDog::ReadMemory(std::uint16_t offset, std::uint16_t count, std::string& text) {
    std::vector<unsigned char> bytes(count);
    P1_ = offset;
    P2_ = count;
    LastResult_ = Call(LOCKDRIVER_OP_READ, bytes.data());
    if (LastResult_ != LOCKDRIVER_OK) {
        return false;
    }
    text.append(bytes.begin(), bytes.end());
    return true;
}

bool TSoftDog::WriteMemory(const std::string& text, std::uint16_t offset) {
    // The count travels in a 16-bit word; a longer text cannot be described to the driver.
    if (text.size() > std::numeric_limits<std::uint16_t>::max()) {
        LastOperation_ = LOCKDRIVER_OP_WRITE;
        LastResult_ = NoDriverResult;
        return false;
    }
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    P1_ = offset;
    P2_ = static_cast<std::uint16_t>(text.size());
    LastResult_ = Call(LOCKDRIVER_OP_WRITE, bytes.data());
    return LastResult_ == LOCKDRIVER_OK;
}

bool TSoftDog::UpgradeMemory(const std::string& text) {
    // The driver reads the 8-character upgrade text and its zero byte: never hand it less.
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.resize(std::max<std::size_t>(text.size() + 1, UpgradeTextSize + 1), 0);
    LastResult_ = Call(LOCKDRIVER_OP_UPGRADE, bytes.data());
    return LastResult_ == LOCKDRIVER_OK;
}

void TSoftDog::GetLockNumber(std::string& text) const {
    text = LockNumber_;
}
