// The lock values every test and benchmark shares: access words, upgrade text, key, server.
#pragma once

#include "LockSettings.h"

#include <array>
#include <cstdint>
#include <string>

namespace testsupport {

using Words = std::array<std::uint16_t, 4>;

// Words that open a lock not yet upgraded, and an upgraded one; never a deployment's.
inline const Words Legacy{0x1111, 0x2222, 0x3333, 0x4444};
inline const Words Current{0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD};
inline const std::string UpgradeText = "UPGRADE8";
inline const std::string EnterpriseKey = "test-enterprise-key";
inline const std::string ServerAddress = "10.20.30.40";

// The lock settings of the values above, as a deployment's settings file would give them.
inline TLockSettings LockSettings() {
    return {Legacy, Current, UpgradeText, EnterpriseKey};
}

} // namespace testsupport
