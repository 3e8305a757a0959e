// Shared helpers of the reliability tests: a recording entry point, the program's texts, a
// private ports directory, and children that run a piece of a test in a process of their own.
#pragma once

#include "LockDriver.h"
#include "SoftLockImage.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace reliability {

// One call of the entry point as the recording entry saw it: parameters on entry, answer.
struct DriverCall {
    std::uint16_t Operation = 0;
    std::uint16_t HandleIn = 0;
    std::uint16_t HandleOut = 0;
    std::uint16_t P1 = 0; // the offset of a read or write
    std::uint16_t P2 = 0; // the count of a read or write
    std::string Data;     // what a write handed over (count bytes)
    std::uint16_t Result = 0;
};

// The recording entry point in front of a real one. Process-wide, like any driver.
struct CallLog {
    // The entry point every call goes on to.
    static LockDriverEntry Target;
    // Runs before call number index (0-based) reaches the target, e.g. to pull the lock out.
    static std::function<void(std::size_t index)> BeforeCall;
    static std::vector<DriverCall> Calls;

    // Forgets the calls and the hook and sets the target.
    static void Reset(LockDriverEntry target);
    static std::uint16_t LOCKDRIVER_CALL Entry(std::uint16_t operation, std::uint16_t* lockHandle,
                                               std::uint32_t* hardwareId, std::uint32_t* lp2,
                                               std::uint16_t* p1, std::uint16_t* p2,
                                               std::uint16_t* p3, std::uint16_t* p4,
                                               unsigned char* buffer);
};

// Short name of an operation code, for tables and messages ("find", "write", ...).
const char* OperationName(std::uint16_t operation);

// The deployment values every reliability test uses (the software lock's and the fake's).
inline const softlock::Words LegacyWords{0x1111, 0x2222, 0x3333, 0x4444};
inline const softlock::Words CurrentWords{0x5555, 0x6666, 0x7777, 0x8888};
inline const std::string UpgradeText = "UPGRADE8";
inline const std::string EnterpriseKey = "reliability-test-key";
inline const std::string ServerAddress = "10.20.30.40";

// An empty ports directory of its own for as long as it lives, named by SOFTLOCK_PORTS.
class TempPorts {
public:
    TempPorts();
    ~TempPorts();
    TempPorts(const TempPorts&) = delete;
    TempPorts& operator=(const TempPorts&) = delete;

    // Plugs in a new lock with the shared words and the given memory.
    void Plug(const std::string& name, std::uint32_t id, bool upgraded,
              const std::array<unsigned char, softlock::MemorySize>& memory = {}) const;
    // The lock as stored now in the ports directory (or in the drawer); fails the test when
    // it is not a sound image.
    softlock::Image Load(const std::string& name, bool inDrawer = false) const;
    // Moves the image to the drawer, as the tool's unplug does.
    void Unplug(const std::string& name) const;
    // Names of every entry of the ports directory, hidden ones included.
    std::vector<std::string> Entries() const;

    std::filesystem::path Root;
    std::filesystem::path Ports;
    std::filesystem::path Drawer;
};

// Runs body in a forked child and answers its exit status (-1 when it did not exit).
int InChild(const std::function<int()>& body);

// The positive number in an environment variable (how many trials, a seed), else the default.
std::size_t NumberFromEnvironment(const char* variable, std::size_t defaultValue);

} // namespace reliability
