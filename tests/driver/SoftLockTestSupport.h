// Shared helpers of the software lock's tests: a private ports directory and a driver caller.
#pragma once

#include "SoftLock.h"
#include "SoftLockImage.h"
#include "SoftLockPorts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace softlocktest {

using softlock::Words;

inline const Words Legacy{0x1111, 0x2222, 0x3333, 0x4444};
inline const Words Current{0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD};
inline const std::string UpgradeText = "UPGRADE8";

// One caller of the entry point with its own parameter block, as the lock handle keeps one.
// Closes on destruction whatever it opened, so no test leaves handles to the next one.
struct Driver {
    Driver() = default;
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    LockDriverEntry Entry = softlock_entry;
    std::vector<std::uint16_t> Opened;
    std::uint16_t Handle = 0;
    std::uint32_t HardwareId = 0;
    std::uint32_t Lp2 = 0;
    Words P{};
    std::array<unsigned char, softlock::MemorySize> Buffer{};

    std::uint16_t Call(std::uint16_t operation, unsigned char* buffer);
    std::uint16_t Find(const Words& words);
    // Find, then open what was found.
    std::uint16_t FindOpen(const Words& words);
    std::uint16_t Open(const Words& words, std::uint32_t hardwareId);
    std::uint16_t Close();
    // Reads count bytes into out (replaced) on success.
    std::uint16_t Read(std::uint16_t offset, std::uint16_t count, std::string& out);
    std::uint16_t Write(std::uint16_t offset, const std::string& data);
    std::uint16_t Upgrade(const std::string& text);
};

// Each test gets an empty ports directory of its own, named by SOFTLOCK_PORTS.
class PortsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs in a new lock with the shared test secrets.
    void Plug(const std::string& name, std::uint32_t id, bool upgraded = false,
              const Words& legacy = Legacy, const Words& current = Current);
    std::filesystem::path File(const std::string& name) const { return Ports / name; }
    std::string Bytes(const std::string& name) const;
    void SetBytes(const std::string& name, const std::string& bytes) const;
    // The lock as stored now (fails the test when it is not a sound image).
    softlock::Image Load(const std::string& name) const;
    // Every file below the test's root, with its contents (directories as "<dir>", symbolic
    // links as "<link to TARGET>").
    std::map<std::string, std::string> Snapshot() const;
    // Runs the tool in process; out and err receive its output.
    int Tool(std::vector<std::string> args, std::string* out = nullptr,
             std::string* err = nullptr) const;

    std::filesystem::path Root;
    std::filesystem::path Ports;
};

// Names a parameterised test case after its Label.
template <typename Case> std::string LabelOf(const ::testing::TestParamInfo<Case>& info) {
    return info.param.Label;
}

// The image bytes with their checksum made right again, so that another check is what fails.
std::string Reseal(std::string bytes);

} // namespace softlocktest
