// What the command line asks of the locks besides the commands: which lock is plugged in, and
// whether an upgrade's writes read back as written.
#pragma once

#include "DeploymentSettings.h"
#include "LockDriver.h"
#include "LockSettings.h"

#include <string>

// The number (8 hexadecimal digits) of the lock that answers the current access words, else of
// the one that answers the legacy words; empty when none answers. Finds only: no lock is opened.
std::string FindLockNumber(LockDriverEntry entry, const TLockSettings& settings);
// The number of the lock that answers words; empty when none does. One find.
std::string FindLockNumber(LockDriverEntry entry, const TAccessWords& words);

// What reading back an upgrade's writes found.
enum class TReadBack {
    Matches,    // the lock holds every value the upgrade wrote
    Differs,    // a field holds another value, or another lock answered
    Unreadable, // the lock did not open as an upgraded lock, or a field could not be read
};

// Opens the upgraded lock numbered lockNumber again, reads the five fields the upgrade writes and
// compares them with what it wrote for the settings' update server. Close failures go to
// reporter; the connection is closed on every path.
TReadBack ReadBackUpgrade(LockDriverEntry entry, const TDeploymentSettings& settings,
                          TLockReporter& reporter, const std::string& lockNumber);
