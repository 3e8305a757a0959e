// A private software-lock ports directory for a test, as a plain object or a test fixture.
#pragma once

#include "Environment.h"
#include "SoftLockImage.h"
#include "TestLock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

using Memory = std::array<unsigned char, softlock::MemorySize>;

// An empty ports directory of its own, named by SOFTLOCK_PORTS, for as long as it lives; the
// drawer (where unplugged locks go) beside it; XDG_CONFIG_HOME and XDG_CONFIG_DIRS pointing
// into it, where no deployment settings are until a test puts them there; XDG_STATE_HOME at a
// folder of its own (State), where the programs keep their history. Everything goes with it,
// whatever a test did to the permissions.
class TPortsDir {
public:
    TPortsDir();
    ~TPortsDir();
    TPortsDir(const TPortsDir&) = delete;
    TPortsDir& operator=(const TPortsDir&) = delete;

    // Plugs in a new lock with the given words and zeroed memory.
    void Plug(const std::string& name, std::uint32_t id, bool upgraded = false,
              const Words& legacy = Legacy, const Words& current = Current) const;
    // Plugs in a new lock with the shared words and the given memory.
    void PlugWithMemory(const std::string& name, std::uint32_t id, bool upgraded,
                        const Memory& memory) const;
    // Moves the image to the drawer, as the tool's unplug does.
    void Unplug(const std::string& name) const;
    // The lock as stored now in the ports directory (or in the drawer); fails the test when it
    // is not a sound image.
    softlock::Image Load(const std::string& name, bool inDrawer = false) const;

    // The image file of a lock in the ports directory.
    std::filesystem::path File(const std::string& name) const { return Ports / name; }
    // The bytes of a lock's image file.
    std::string Bytes(const std::string& name) const;
    // Replaces a lock's image file with bytes, whatever they are.
    void SetBytes(const std::string& name, const std::string& bytes) const;
    // Names of every entry of the ports directory, hidden ones included, sorted.
    std::vector<std::string> Entries() const;
    // Every file below Root, with its contents (directories as "<dir>", symbolic links as
    // "<link to TARGET>").
    std::map<std::string, std::string> Snapshot() const;

    std::filesystem::path Root;
    std::filesystem::path Ports;
    std::filesystem::path Drawer;
    std::filesystem::path State;

private:
    TEnvironment Environment_;
};

// A test with its own ports directory.
class PortsTest : public ::testing::Test, public TPortsDir {};

// Names a parameterised test case after its Label.
template <typename Case> std::string LabelOf(const ::testing::TestParamInfo<Case>& info) {
    return info.param.Label;
}

// The image bytes with their checksum made right again, so that another check is what fails.
std::string Reseal(std::string bytes);

} // namespace testsupport
