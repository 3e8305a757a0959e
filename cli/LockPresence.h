// What the command line asks of the locks while it waits: which lock is plugged in.
#pragma once

#include "LockDriver.h"
#include "LockSettings.h"

#include <string>

// The number of the lock that answers words; empty when none does. One find.
std::string FindLockNumber(LockDriverEntry entry, const TAccessWords& words);
