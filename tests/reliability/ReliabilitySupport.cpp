// Shared helpers of the reliability tests.
#include "ReliabilitySupport.h"

#include "SoftLockPorts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace reliability {
namespace fs = std::filesystem;

LockDriverEntry CallLog::Target = nullptr;
std::function<void(std::size_t)> CallLog::BeforeCall;
std::vector<DriverCall> CallLog::Calls;

void CallLog::Reset(LockDriverEntry target) {
    Target = target;
    BeforeCall = nullptr;
    Calls.clear();
}

std::uint16_t LOCKDRIVER_CALL CallLog::Entry(std::uint16_t operation, std::uint16_t* lockHandle,
                                             std::uint32_t* hardwareId, std::uint32_t* lp2,
                                             std::uint16_t* p1, std::uint16_t* p2,
                                             std::uint16_t* p3, std::uint16_t* p4,
                                             unsigned char* buffer) {
    if (BeforeCall) {
        BeforeCall(Calls.size());
    }
    DriverCall call;
    call.Operation = operation;
    call.HandleIn = *lockHandle;
    call.P1 = *p1;
    call.P2 = *p2;
    if (operation == LOCKDRIVER_OP_WRITE) {
        call.Data.assign(reinterpret_cast<const char*>(buffer), *p2);
    }
    call.Result = Target(operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
    call.HandleOut = *lockHandle;
    Calls.push_back(std::move(call));
    return Calls.back().Result;
}

const char* OperationName(std::uint16_t operation) {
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

TempPorts::TempPorts() {
    std::string pattern = (fs::temp_directory_path() / "reliability-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return;
    }
    Root = pattern;
    Ports = Root / "ports";
    Drawer = softlock::DrawerDirectory(Ports);
    fs::create_directories(Ports);
    ::setenv(softlock::PortsVariable, Ports.c_str(), 1);
}

TempPorts::~TempPorts() {
    ::unsetenv(softlock::PortsVariable);
    std::error_code ec;
    // A test may have taken the permissions away to see a refusal: give them back first.
    for (const fs::path& dir : {Root, Ports, Drawer}) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(Root, ec);
}

void TempPorts::Plug(const std::string& name, std::uint32_t id, bool upgraded,
                     const std::array<unsigned char, softlock::MemorySize>& memory) const {
    auto image = softlock::Image::Create(id, LegacyWords, CurrentWords, UpgradeText, upgraded);
    ASSERT_TRUE(image);
    image->Memory = memory;
    ASSERT_EQ(softlock::StoreImage(Ports, name, *image, false), softlock::StoreStatus::Ok);
}

softlock::Image TempPorts::Load(const std::string& name, bool inDrawer) const {
    const softlock::Loaded loaded = softlock::LoadImage((inDrawer ? Drawer : Ports) / name);
    EXPECT_EQ(loaded.Status, softlock::FileStatus::Ok) << name << ": " << loaded.Why;
    return loaded.Lock.value_or(softlock::Image{});
}

void TempPorts::Unplug(const std::string& name) const {
    std::string why;
    ASSERT_EQ(softlock::MoveImage(Ports, Drawer, name, &why), softlock::StoreStatus::Ok) << why;
}

std::vector<std::string> TempPorts::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Ports)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int InChild(const std::function<int()>& body) {
    std::cout.flush(); // or the child would print what is buffered a second time
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork";
        return -1;
    }
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t NumberFromEnvironment(const char* variable, std::size_t defaultValue) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') {
        return defaultValue;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0' || value == 0) {
        ADD_FAILURE() << variable << " must be a positive number, not '" << text << "'";
        return defaultValue;
    }
    return static_cast<std::size_t>(value);
}

} // namespace reliability
