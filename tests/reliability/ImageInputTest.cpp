// Bad software-lock images and ports directories: an image cut at every length or with any one
// byte changed, an unreadable image, a read-only or full ports directory. Each gets a result
// code of its own, overwrites nothing, and the tool says what is wrong.
#include "ChildProcess.h"
#include "DriverSession.h"
#include "PortsDir.h"
#include "SoftLock.h"
#include "SoftLockPorts.h"
#include "ToolRunner.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t IdA = 0xA;
constexpr std::uint32_t IdB = 0xB;

// The tool's commands that update lock a through the driver, each with the operation its
// error names; "@" stands for the secrets file.
const std::pair<std::vector<std::string>, const char*> ToolUpdates[] = {
    {{"write", "a", "100", "lost", "--secrets", "@"}, "write"},
    {{"upgrade", "a", "--secrets", "@"}, "upgrade"},
    {{"set-code", "a", "--raw", "lost", "--secrets", "@"}, "write"},
    {{"set-category", "a", "lost", "--secrets", "@"}, "write"},
};

class ImageInputTest : public PortsTest {
protected:
    void SetUp() override {
        Plug("a", IdA);
        Plug("b", IdB);
        ASSERT_EQ(Opened.FindOpen(Legacy), LOCKDRIVER_OK);
        ASSERT_EQ(Opened.HardwareId(), IdA);
        ASSERT_EQ(Opened.Write(100, "kept"), LOCKDRIVER_OK); // also leaves a's lock file
        Sound = Bytes("a");
        std::ofstream(SecretsFile) << "[Lock]\nLegacyWords=0x1111,0x2222,0x3333,0x4444\n"
                                      "UpgradeText=UPGRADE8\n";
    }

    // What every refused image must give: find passes over it to the sound lock, open does not
    // reach it, the open handle's calls answer code, the file stays as it was, and the tool
    // names the problem.
    void ExpectRefused(std::uint16_t code, const std::string& why) {
        const std::string before = Bytes("a");
        TDriverSession other(softlock_entry);
        EXPECT_EQ(other.Find(Legacy), LOCKDRIVER_OK);
        EXPECT_EQ(other.HardwareId(), IdB) << "the refused image was taken for a lock";
        EXPECT_EQ(other.Open(Legacy, IdA), SOFTLOCK_NOT_FOUND);
        std::string read = "untouched";
        EXPECT_EQ(Opened.Read(100, 4, read), code);
        EXPECT_EQ(read, "untouched");
        EXPECT_EQ(Opened.Write(100, "lost"), code);
        EXPECT_EQ(Opened.Upgrade(UpgradeText), code);
        EXPECT_EQ(Bytes("a"), before) << "the image was overwritten";
        std::string out;
        std::string err;
        EXPECT_EQ(RunTool({"show", "a"}, &out, &err), 1);
        EXPECT_NE(err.find(why), std::string::npos) << err;
        EXPECT_EQ(RunTool({"list"}, &out), 0);
        EXPECT_NE(out.find("a  "), std::string::npos) << out;
        EXPECT_NE(out.find(why), std::string::npos) << out;
        EXPECT_NE(out.find("b  0000000B  not upgraded"), std::string::npos) << out;
    }

    // Each of the tool's updates fails with the driver's I/O error and what the system
    // reported, one of reasons.
    void ExpectToolUpdatesExplained(const std::vector<std::string>& reasons) {
        for (auto [args, operation] : ToolUpdates) {
            std::replace(args.begin(), args.end(), std::string("@"), SecretsFile.string());
            std::string err;
            EXPECT_EQ(RunTool(args, nullptr, &err), 1) << args[0];
            const std::string failed = std::string(operation) +
                                       " on lock 'a' failed: SOFTLOCK_IO_ERROR (10, the lock's "
                                       "image could not be read or written): ";
            EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&](const std::string& why) {
                return err.find(failed + why + "\n") != std::string::npos;
            })) << err;
        }
    }

    TDriverSession Opened{softlock_entry};
    std::string Sound;
    std::filesystem::path SecretsFile = Root / "secrets.ini";
};

TEST_F(ImageInputTest, AnImageCutAtAnyLengthIsDamaged) {
    for (std::size_t length = 0; length < Sound.size(); ++length) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
        SetBytes("a", Sound.substr(0, length));
        ExpectRefused(SOFTLOCK_IMAGE_DAMAGED, length == 0 ? "empty file" : "damaged: ");
        if (HasFailure()) {
            break; // one length is enough to see the fault
        }
    }
    SetBytes("a", Sound);
    std::string read;
    EXPECT_EQ(Opened.Read(100, 4, read), LOCKDRIVER_OK) << "whole again";
    EXPECT_EQ(read, "kept");
}

TEST_F(ImageInputTest, AnImageWithAnyOneByteChangedIsDamaged) {
    for (std::size_t at = 0; at < Sound.size(); ++at) {
        for (const int mask : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(mask));
            std::string bytes = Sound;
            bytes[at] = static_cast<char>(bytes[at] ^ mask);
            SetBytes("a", bytes);
            // The tool's own words are checked for one change in each part of the image; the
            // codes and the untouched file for every change.
            if (mask == 0xFF) {
                ExpectRefused(SOFTLOCK_IMAGE_DAMAGED, "damaged: ");
            } else {
                std::string read;
                EXPECT_EQ(Opened.Read(100, 4, read), SOFTLOCK_IMAGE_DAMAGED);
                EXPECT_EQ(Opened.Write(100, "lost"), SOFTLOCK_IMAGE_DAMAGED);
                EXPECT_EQ(Bytes("a"), bytes);
            }
            if (HasFailure()) {
                return;
            }
        }
    }
}

TEST_F(ImageInputTest, AnUnreadableImageIsAnIoErrorThatTheToolExplains) {
    const auto before = Snapshot();
    EXPECT_TRUE(ChecksHoldInChild([&] {
        BecomeUnprivileged(Root);
        ASSERT_EQ(::chmod(File("a").c_str(), 0), 0);
        ExpectRefused(SOFTLOCK_IO_ERROR, "cannot be opened: Permission denied");
        EXPECT_EQ(Opened.Close(), LOCKDRIVER_OK) << "closing needs nothing of the lock";
        ASSERT_EQ(::chmod(File("a").c_str(), 0600), 0);
    }));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ImageInputTest, AReadOnlyPortsDirectoryRefusesEveryChangeButServesReads) {
    // With its file lock left by the earlier write, and without it (the first write ever).
    for (const bool lockFile : {true, false}) {
        SCOPED_TRACE(lockFile ? "with the lock file" : "without the lock file");
        if (!lockFile) {
            fs::remove(softlock::LockFilePath(Ports, "a"));
        }
        const auto before = Snapshot();
        EXPECT_TRUE(ChecksHoldInChild([&] {
            BecomeUnprivileged(Root);
            ASSERT_EQ(::chmod(Ports.c_str(), 0555), 0);
            std::string read;
            EXPECT_EQ(Opened.Read(100, 4, read), LOCKDRIVER_OK);
            EXPECT_EQ(read, "kept");
            EXPECT_EQ(Opened.Write(100, "lost"), SOFTLOCK_IO_ERROR);
            EXPECT_EQ(Opened.Upgrade(UpgradeText), SOFTLOCK_IO_ERROR);
            ExpectToolUpdatesExplained({"Permission denied"});
            std::string out;
            std::string err;
            EXPECT_EQ(RunTool({"fault", "a", "read", "1", "9"}, &out, &err), 1);
            EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
            EXPECT_EQ(Opened.Close(), LOCKDRIVER_OK);
            ASSERT_EQ(::chmod(Ports.c_str(), 0755), 0);
        }));
        EXPECT_EQ(Snapshot(), before);
    }
}

// Gives the child a ports directory with no room left, with copies of the images of ports: a
// small file system of its own when it may mount one (a real "no space"), else the same
// directory under a file size limit below an image's size. Answers the directory and how.
// Another user than root may mount in a user namespace of its own, in which it is root.
bool OwnMountNamespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        return ::unshare(CLONE_NEWNS) == 0;
    }
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return false;
    }
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    return ::geteuid() == 0;
}

std::pair<fs::path, std::string> FillUp(const fs::path& ports) {
    const fs::path full = ports.parent_path() / "full";
    if (OwnMountNamespace() && ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0 &&
        fs::create_directory(full) &&
        ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=16k,mode=0700") == 0) {
        for (const auto& entry : fs::directory_iterator(ports)) {
            fs::copy(entry.path(), full / entry.path().filename());
        }
        std::ofstream filler(full / ".filler", std::ios::binary);
        const std::string block(512, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
        ::setenv(softlock::PortsVariable, full.c_str(), 1);
        return {full, "a full file system"};
    }
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{softlock::ImageSize / 2, softlock::ImageSize / 2};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    return {ports, "a file size limit"};
}

TEST_F(ImageInputTest, AFullPortsDirectoryRefusesEveryChangeAndKeepsTheImage) {
    EXPECT_TRUE(ChecksHoldInChild([&] {
        std::string how;
        std::tie(Ports, how) = FillUp(Ports);
        std::cout << "[ full     ] " << how << "\n";
        const std::string before = Bytes("a");
        ASSERT_EQ(before, Sound);
        TDriverSession d(softlock_entry);
        ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
        EXPECT_EQ(d.Write(100, "lost"), SOFTLOCK_IO_ERROR);
        EXPECT_EQ(d.Upgrade(UpgradeText), SOFTLOCK_IO_ERROR);
        std::string read;
        EXPECT_EQ(d.Read(100, 4, read), LOCKDRIVER_OK);
        EXPECT_EQ(read, "kept");
        ExpectToolUpdatesExplained({"No space left on device", "File too large"});
        std::string err;
        EXPECT_EQ(RunTool({"fault", "a", "read", "1", "9"}, nullptr, &err), 1);
        EXPECT_TRUE(err.find("No space left on device") != std::string::npos ||
                    err.find("File too large") != std::string::npos)
            << err;
        EXPECT_EQ(Bytes("a"), before);
        for (const auto& entry : fs::directory_iterator(Ports)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "a" || name == "b" || name == ".a.lock" || name == ".filler")
                << "left behind: " << name;
        }
    }));
    EXPECT_EQ(Bytes("a"), Sound);
}

} // namespace
