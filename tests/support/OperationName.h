// Short names of the driver's operation codes, for the tests' tables, messages and driver logs.
#pragma once

#include "LockDriver.h"

#include <cstdint>

// Short name of an operation code ("find", "write", ...); "?" for a code the driver does not know.
inline const char* OperationName(std::uint16_t operation) {
    switch (operation) {
    case LOCKDRIVER_OP_FIND:
        return "find";
    case LOCKDRIVER_OP_OPEN:
        return "open";
    case LOCKDRIVER_OP_CLOSE:
        return "close";
    case LOCKDRIVER_OP_READ:
        return "read";
    case LOCKDRIVER_OP_WRITE:
        return "write";
    case LOCKDRIVER_OP_UPGRADE:
        return "upgrade";
    default:
        return "?";
    }
}
