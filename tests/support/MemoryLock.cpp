// An in-memory lock behind the driver's operations.
#include "MemoryLock.h"

#include "SoftLock.h"

#include <cstring>

bool TMemoryLock::Accepts(const testsupport::Words& words) const {
    return words == (Upgraded ? CurrentWords : LegacyWords);
}

std::uint16_t TMemoryLock::Answer(std::uint16_t operation, std::uint16_t* lockHandle,
                                  std::uint32_t* hardwareId, std::uint16_t* p1, std::uint16_t* p2,
                                  std::uint16_t* p3, std::uint16_t* p4, unsigned char* buffer) {
    const testsupport::Words words{*p1, *p2, *p3, *p4};
    switch (operation) {
    case LOCKDRIVER_OP_FIND:
        if (!Plugged || !Accepts(words)) {
            return SOFTLOCK_NOT_FOUND;
        }
        *hardwareId = HardwareID;
        return LOCKDRIVER_OK;
    case LOCKDRIVER_OP_OPEN:
        if (!Plugged || *hardwareId != HardwareID) {
            return SOFTLOCK_NOT_FOUND;
        }
        if (!Accepts(words)) {
            return SOFTLOCK_ACCESS_REFUSED;
        }
        *lockHandle = NextHandle_++;
        ++OpenHandles;
        return LOCKDRIVER_OK;
    case LOCKDRIVER_OP_CLOSE:
        if (OpenHandles == 0 || *lockHandle == 0) {
            return SOFTLOCK_BAD_HANDLE;
        }
        --OpenHandles;
        return LOCKDRIVER_OK;
    case LOCKDRIVER_OP_READ:
    case LOCKDRIVER_OP_WRITE: {
        if (OpenHandles == 0) {
            return SOFTLOCK_BAD_HANDLE;
        }
        if (!Plugged) {
            return SOFTLOCK_LOCK_REMOVED;
        }
        const std::size_t offset = *p1;
        const std::size_t count = *p2;
        if (offset + count > Memory.size()) {
            return SOFTLOCK_OUT_OF_RANGE;
        }
        if (operation == LOCKDRIVER_OP_READ) {
            std::memcpy(buffer, Memory.data() + offset, count);
        } else {
            std::memcpy(Memory.data() + offset, buffer, count);
        }
        return LOCKDRIVER_OK;
    }
    case LOCKDRIVER_OP_UPGRADE:
        if (OpenHandles == 0) {
            return SOFTLOCK_BAD_HANDLE;
        }
        if (!Plugged) {
            return SOFTLOCK_LOCK_REMOVED;
        }
        if (Upgraded || std::memcmp(buffer, UpgradeText.data(), 8) != 0 || buffer[8] != 0) {
            return SOFTLOCK_UPGRADE_REFUSED;
        }
        Upgraded = true;
        return LOCKDRIVER_OK;
    default:
        return SOFTLOCK_BAD_OPERATION;
    }
}
