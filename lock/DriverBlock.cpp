// The lock driver's parameter block: every call of an entry point and every buffer handed to it.
#include "DriverBlock.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

TDriverFunction ForeignEntry(LockDriverEntry entry) {
    if (entry == nullptr) {
        return {};
    }
    return [entry](std::uint16_t operation, std::uint16_t* lockHandle, std::uint32_t* hardwareId,
                   std::uint32_t* lp2, std::uint16_t* p1, std::uint16_t* p2, std::uint16_t* p3,
                   std::uint16_t* p4, unsigned char* buffer) -> std::uint16_t {
        // The library is none of ours (a maker's driver, written in any language): no answer of
        // its own may unwind into the program.
        try {
            return entry(operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
        } catch (...) {
            return TDriverBlock::DriverThrew;
        }
    };
}

TDriverBlock::TDriverBlock(TDriverFunction entry, const Words& words)
    : Entry_(std::move(entry)), P_(words) {}

void TDriverBlock::SetRange(std::uint16_t offset, std::uint16_t count) {
    P_[0] = offset;
    P_[1] = count;
}

std::uint16_t TDriverBlock::Call(std::uint16_t operation) {
    return Call(operation, Buffer_.data());
}

std::uint16_t TDriverBlock::Call(std::uint16_t operation, unsigned char* buffer) {
    if (!Entry_) {
        return NotCalled;
    }
    return Entry_(operation, &Handle_, &HardwareId_, &Lp2_, &P_[0], &P_[1], &P_[2], &P_[3], buffer);
}

std::uint16_t TDriverBlock::Find() {
    return Call(LOCKDRIVER_OP_FIND);
}

std::uint16_t TDriverBlock::Find(const Words& words) {
    P_ = words;
    return Find();
}

std::uint16_t TDriverBlock::Open() {
    return Call(LOCKDRIVER_OP_OPEN);
}

std::uint16_t TDriverBlock::Open(const Words& words, std::uint32_t hardwareId) {
    P_ = words;
    HardwareId_ = hardwareId;
    return Open();
}

std::uint16_t TDriverBlock::Close() {
    return Call(LOCKDRIVER_OP_CLOSE);
}

std::uint16_t TDriverBlock::Read(std::uint16_t offset, std::uint16_t count, std::string& out) {
    std::vector<unsigned char> bytes(count);
    SetRange(offset, count);
    const std::uint16_t code = Call(LOCKDRIVER_OP_READ, bytes.data());
    if (code == LOCKDRIVER_OK) {
        out.assign(bytes.begin(), bytes.end());
    }
    return code;
}

std::uint16_t TDriverBlock::Write(std::uint16_t offset, const std::string& data) {
    // The count travels in a 16-bit word: a longer text cannot be described to the driver, and
    // a count cut down by a cast would store part of it as if that were all.
    if (data.size() > std::numeric_limits<std::uint16_t>::max()) {
        return NotCalled;
    }
    std::vector<unsigned char> bytes(data.size() + 1, 0);
    std::copy(data.begin(), data.end(), bytes.begin());
    SetRange(offset, static_cast<std::uint16_t>(data.size()));
    return Call(LOCKDRIVER_OP_WRITE, bytes.data());
}

std::uint16_t TDriverBlock::Upgrade(const std::string& text) {
    // The driver reads the 8-character upgrade text and its zero byte: never hand it less.
    std::vector<unsigned char> bytes(std::max(text.size() + 1, UpgradeTextSize + 1), 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    return Call(LOCKDRIVER_OP_UPGRADE, bytes.data());
}
