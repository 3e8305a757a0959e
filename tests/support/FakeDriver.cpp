// A recording fake lock driver for tests and benchmarks.
#include "FakeDriver.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint16_t NotFound = 1;
constexpr std::uint16_t Refused = 2;
constexpr std::uint16_t BadHandle = 3;
constexpr std::uint16_t OutOfRange = 4;
constexpr std::uint16_t Removed = 5;
constexpr std::uint16_t UpgradeRefused = 7;
constexpr std::uint16_t BadOperation = 11;
} // namespace

FakeDriver& FakeDriver::Instance() {
    static FakeDriver fake;
    return fake;
}

void FakeDriver::Reset() { *this = FakeDriver(); }

std::vector<std::uint16_t> FakeDriver::Operations() const {
    std::vector<std::uint16_t> ops;
    for (const auto& call : Calls) {
        ops.push_back(call.Operation);
    }
    return ops;
}

std::size_t FakeDriver::CountOf(std::uint16_t operation) const {
    return static_cast<std::size_t>(std::count_if(
        Calls.begin(), Calls.end(), [&](const FakeCall& c) { return c.Operation == operation; }));
}

bool FakeDriver::Accepts(const Words& words) const {
    return words == (Upgraded ? CurrentWords : LegacyWords);
}

std::uint16_t LOCKDRIVER_CALL FakeDriver::Entry(std::uint16_t operation, std::uint16_t* lockHandle,
                                                std::uint32_t* hardwareId, std::uint32_t* lp2,
                                                std::uint16_t* p1, std::uint16_t* p2,
                                                std::uint16_t* p3, std::uint16_t* p4,
                                                unsigned char* buffer) {
    FakeDriver& fake = Instance();
    const std::size_t index = fake.CallCount++;
    if (fake.Record) {
        FakeCall call;
        call.Operation = operation;
        call.LockHandle = *lockHandle;
        call.HardwareID = *hardwareId;
        call.Lp2 = *lp2;
        call.Params = {*p1, *p2, *p3, *p4};
        if (operation == LOCKDRIVER_OP_WRITE) {
            call.Data.assign(reinterpret_cast<const char*>(buffer), std::size_t{*p2} + 1);
        } else if (operation == LOCKDRIVER_OP_UPGRADE) {
            call.Data.assign(reinterpret_cast<const char*>(buffer), 9);
        }
        fake.Calls.push_back(std::move(call));
    }
    if (fake.BeforeCall) {
        fake.BeforeCall(index);
    }
    if (auto it = fake.FailAtCall.find(index); it != fake.FailAtCall.end()) {
        return it->second;
    }
    if (auto it = fake.FailOperation.find(operation); it != fake.FailOperation.end()) {
        return it->second;
    }
    return fake.Run(operation, lockHandle, hardwareId, p1, p2, p3, p4, buffer);
}

std::uint16_t FakeDriver::Run(std::uint16_t operation, std::uint16_t* lockHandle,
                              std::uint32_t* hardwareId, std::uint16_t* p1, std::uint16_t* p2,
                              std::uint16_t* p3, std::uint16_t* p4, unsigned char* buffer) {
    const Words words{*p1, *p2, *p3, *p4};
    switch (operation) {
    case LOCKDRIVER_OP_FIND:
        if (!Plugged || !Accepts(words)) {
            return NotFound;
        }
        *hardwareId = HardwareID;
        return 0;
    case LOCKDRIVER_OP_OPEN:
        if (!Plugged || *hardwareId != HardwareID) {
            return NotFound;
        }
        if (!Accepts(words)) {
            return Refused;
        }
        *lockHandle = NextHandle_++;
        ++OpenHandles;
        return 0;
    case LOCKDRIVER_OP_CLOSE:
        if (OpenHandles == 0 || *lockHandle == 0) {
            return BadHandle;
        }
        --OpenHandles;
        return 0;
    case LOCKDRIVER_OP_READ:
    case LOCKDRIVER_OP_WRITE: {
        if (OpenHandles == 0) {
            return BadHandle;
        }
        if (!Plugged) {
            return Removed;
        }
        const std::size_t offset = *p1;
        const std::size_t count = *p2;
        if (offset + count > Memory.size()) {
            return OutOfRange;
        }
        if (operation == LOCKDRIVER_OP_READ) {
            std::memcpy(buffer, Memory.data() + offset, count);
        } else {
            std::memcpy(Memory.data() + offset, buffer, count);
        }
        return 0;
    }
    case LOCKDRIVER_OP_UPGRADE:
        if (OpenHandles == 0) {
            return BadHandle;
        }
        if (!Plugged) {
            return Removed;
        }
        if (Upgraded || std::memcmp(buffer, UpgradeText.data(), 8) != 0 || buffer[8] != 0) {
            return UpgradeRefused;
        }
        Upgraded = true;
        return 0;
    default:
        return BadOperation;
    }
}
