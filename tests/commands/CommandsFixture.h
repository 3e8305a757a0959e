// The commands tests' fixture: the wiretap's in-memory lock, prepared as a lock of some kind, and
// the deployment settings the commands run with.
#pragma once

#include "DeploymentSettings.h"
#include "EnterpriseCode.h"
#include "ExpectedCalls.h"
#include "TestLock.h"
#include "Wiretap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace commandstest {

using namespace testsupport;

inline constexpr std::uint32_t HardwareId = 0x00C0FFEE;
inline const std::string LockNumber = "00C0FFEE";
inline const std::string Code = "ACME-42";
inline const std::string Category = "A1";

enum class LockKind { None, Old, Upgraded, Completed };

// The wiretap's in-memory lock and the deployment settings the commands run with.
class CommandsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Settings.Lock = LockSettings();
        Settings.ServerAddress = ServerAddress;
        Tap().Reset();
        Lock().HardwareID = HardwareId;
    }
    void TearDown() override { Tap().Reset(); }
    static TWiretap& Tap() { return TWiretap::Instance(); }
    static TMemoryLock& Lock() { return Tap().Lock; }
    static void Store(std::size_t offset, const std::string& bytes) {
        std::copy(bytes.begin(), bytes.end(),
                  Lock().Memory.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // A lock of kind, its enterprise fields filled; a completed one holds the upgrade's writes.
    static void Prepare(LockKind kind) {
        Lock().Plugged = kind != LockKind::None;
        Lock().Upgraded = kind == LockKind::Upgraded || kind == LockKind::Completed;
        Store(500, EncryptTextToHex(Code, EnterpriseKey) + "$");
        Store(540, Category + "$");
        if (kind == LockKind::Completed) {
            for (const TExpectedWrite& write : ExpectedUpgradeWrites(ServerAddress)) {
                Store(write.Offset, write.Bytes);
            }
        }
    }

    TDeploymentSettings Settings;
};

} // namespace commandstest
