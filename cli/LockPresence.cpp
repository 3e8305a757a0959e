// Finding the plugged lock's number.
#include "LockPresence.h"

#include "AVelmCompanySoftDog.h"

// Makes one find with the four access words; the number stays empty unless that find succeeds.
std::string FindLockNumber(LockDriverEntry entry, const TAccessWords& words) {
    TSoftDog handle(entry, words[0], words[1], words[2], words[3]);
    std::string number;
    if (handle.FindLock()) {
        handle.GetLockNumber(number);
    }
    return number;
}
