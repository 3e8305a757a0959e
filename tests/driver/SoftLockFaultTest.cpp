// The software lock's injected faults, its file lock and its updates from several processes.
#include "ChildProcess.h"
#include "DriverSession.h"
#include "Files.h"
#include "PortsDir.h"
#include "SoftLock.h"
#include "SoftLockPorts.h"
#include "ToolRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

using namespace testsupport;
using softlock::FaultKind;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t Id = 0xF00D;
constexpr std::uint16_t Injected = 4242; // any code: the fault answers what it was told

struct FaultCase {
    const char* Label;
    FaultKind Kind;
    std::uint32_t Nth;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.Label;
}

class FaultTest : public PortsTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        Plug("a", Id);
        ASSERT_EQ(Opened.FindOpen(Legacy), LOCKDRIVER_OK);
    }

    void SetFault(bool every) {
        std::vector<std::string> args{"fault", "a",
                                      std::string(softlock::FaultKindName(GetParam().Kind)),
                                      std::to_string(GetParam().Nth), std::to_string(Injected)};
        if (every) {
            args.emplace_back("--every");
        }
        ASSERT_EQ(RunTool(args), 0);
    }

    // One operation of the case's kind; when it fails, checks that it changed nothing.
    std::uint16_t Once() {
        const softlock::Image before = Load("a");
        std::uint16_t code = LOCKDRIVER_OK;
        bool unchanged = true;
        switch (GetParam().Kind) {
        case FaultKind::Find: {
            TDriverSession d(softlock_entry);
            d.SetHardwareId(0xDEAD);
            code = d.Find(Legacy);
            unchanged = code == LOCKDRIVER_OK || d.HardwareId() == 0xDEAD;
            break;
        }
        case FaultKind::Open: {
            TDriverSession d(softlock_entry);
            d.SetHandle(0x7777);
            code = d.Open(Legacy, Id);
            unchanged = code == LOCKDRIVER_OK || d.Handle() == 0x7777;
            break;
        }
        case FaultKind::Close: {
            TDriverSession d(softlock_entry);
            EXPECT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
            code = d.Close();
            std::string read;
            // A handle whose close failed is still open.
            unchanged = code == LOCKDRIVER_OK || d.Read(0, 1, read) == LOCKDRIVER_OK;
            d.Disown();
            break;
        }
        case FaultKind::Read: {
            std::string read = "untouched";
            code = Opened.Read(0, 4, read);
            unchanged = code == LOCKDRIVER_OK || read == "untouched";
            break;
        }
        case FaultKind::Write:
            code = Opened.Write(0, "w" + std::to_string(++Writes));
            break;
        case FaultKind::Upgrade:
            code = Opened.Upgrade(UpgradeText);
            break;
        }
        EXPECT_TRUE(unchanged) << "a failed " << GetParam().Label << " left a trace";
        if (code != LOCKDRIVER_OK) {
            const softlock::Image after = Load("a");
            EXPECT_EQ(after.Memory, before.Memory);
            EXPECT_EQ(after.Upgraded, before.Upgraded);
        }
        return code;
    }

    TDriverSession Opened{softlock_entry};
    int Writes = 0;
};

TEST_P(FaultTest, OnceFailsTheNthOperationOnly) {
    SetFault(false);
    for (std::uint32_t i = 1; i < GetParam().Nth; ++i) {
        ASSERT_EQ(Once(), LOCKDRIVER_OK) << "operation " << i;
    }
    EXPECT_EQ(Once(), Injected);
    EXPECT_EQ(Once(), LOCKDRIVER_OK);
    EXPECT_EQ(Once() == LOCKDRIVER_OK, GetParam().Kind != FaultKind::Upgrade)
        << "(an upgrade succeeds once only)";
    std::string out;
    ASSERT_EQ(RunTool({"show", "a"}, &out), 0);
    EXPECT_NE(out.find("fired: the " + std::string(GetParam().Nth == 1 ? "1st " : "2nd ")),
              std::string::npos)
        << out;
}

TEST_P(FaultTest, EveryFailsFromTheNthOperationOn) {
    SetFault(true);
    for (std::uint32_t i = 1; i < GetParam().Nth; ++i) {
        ASSERT_EQ(Once(), LOCKDRIVER_OK) << "operation " << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Once(), Injected);
    }
    ASSERT_EQ(
        RunTool({"fault", "a", std::string(softlock::FaultKindName(GetParam().Kind)), "--clear"}),
        0);
    EXPECT_EQ(Once(), LOCKDRIVER_OK) << "cleared";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultTest,
                         ::testing::Values(FaultCase{"Find", FaultKind::Find, 2},
                                           FaultCase{"Open", FaultKind::Open, 2},
                                           FaultCase{"Close", FaultKind::Close, 2},
                                           FaultCase{"Read", FaultKind::Read, 2},
                                           FaultCase{"Write", FaultKind::Write, 2},
                                           FaultCase{"Upgrade", FaultKind::Upgrade, 1}),
                         LabelOf<FaultCase>);

class SoftLockSharingTest : public PortsTest {};

TEST_F(SoftLockSharingTest, AFaultCountsTheOperationsOfEveryProcess) {
    Plug("a", Id);
    ASSERT_EQ(RunTool({"fault", "a", "read", "2", "SOFTLOCK_INJECTED_FAULT"}), 0);
    const int child = InChild([] {
        TDriverSession d(softlock_entry);
        std::string read;
        return d.FindOpen(Legacy) == LOCKDRIVER_OK ? d.Read(0, 4, read) : 100;
    });
    ASSERT_EQ(child, LOCKDRIVER_OK);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    std::string read;
    EXPECT_EQ(d.Read(0, 4, read), SOFTLOCK_INJECTED_FAULT) << "the second read of all";
    EXPECT_EQ(d.Read(0, 4, read), LOCKDRIVER_OK);
}

TEST_F(SoftLockSharingTest, AFindFaultCountsOnlyWhenItsLockWouldBeFound) {
    const Words other{5, 6, 7, 8};
    Plug("a", 0xA);
    Plug("b", 0xB, false, other);
    ASSERT_EQ(RunTool({"fault", "a", "find", "1", "9"}), 0);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.Find(other), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 0xBu);
    EXPECT_EQ(Load("a").FaultOf(FaultKind::Find).Counted, 0u);
    EXPECT_EQ(d.Find(Legacy), SOFTLOCK_INJECTED_FAULT);
    EXPECT_EQ(d.Find(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 0xAu);
}

TEST_F(SoftLockSharingTest, OnlyUpdatesAndArmedFaultsRewriteTheImage) {
    Plug("a", Id);
    const auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(File("a").c_str(), &st), 0);
        return st.st_ino;
    };
    const auto first = inode();
    const std::string bytes = Bytes("a");
    {
        TDriverSession d(softlock_entry);
        std::string read;
        ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
        ASSERT_EQ(d.Read(0, 16, read), LOCKDRIVER_OK);
        ASSERT_EQ(d.Close(), LOCKDRIVER_OK);
    }
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(Bytes("a"), bytes);

    ASSERT_EQ(RunTool({"fault", "a", "write", "5", "9"}), 0); // a fault on writes only
    const auto armed = inode();
    TDriverSession d(softlock_entry);
    std::string read;
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(d.Read(0, 16, read), LOCKDRIVER_OK);
    EXPECT_EQ(inode(), armed);
    ASSERT_EQ(d.Write(0, "x"), LOCKDRIVER_OK);
    EXPECT_NE(inode(), armed) << "a write replaces the image";
}

TEST_F(SoftLockSharingTest, AnUpdateWaitsForAnotherHolderThenAnswersBusy) {
    Plug("a", Id);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    const std::string before = Bytes("a");
    {
        // Another holder of the lock, as a second process (or another handle) would be.
        const int fd =
            ::open(softlock::LockFilePath(Ports, "a").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        struct flock hold {};
        hold.l_type = F_WRLCK;
        hold.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &hold), 0);
        WriteFile(File(".a.tmp-Live01"), "the holder's image, being written");
        EXPECT_EQ(d.Write(0, "x"), SOFTLOCK_BUSY);
        EXPECT_TRUE(fs::exists(File(".a.tmp-Live01"))) << "a live writer's file was removed";
        std::string read;
        EXPECT_EQ(d.Read(0, 1, read), LOCKDRIVER_OK) << "a plain read needs no lock";
        ::close(fd);
    }
    EXPECT_EQ(Bytes("a"), before);
    EXPECT_EQ(d.Write(0, "x"), LOCKDRIVER_OK);
    EXPECT_FALSE(fs::exists(File(".a.tmp-Live01"))) << "left by a holder that is gone";
}

// ---- Temporary files of killed writers -----------------------------------------------------

// What reaches the lock: everything but a plain read takes its file lock.
enum class Reach { Write, Upgrade, CountedRead, ToolFault, PlainRead };

struct StaleCase {
    const char* Label;
    Reach By;
    bool Removes;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const StaleCase& c, std::ostream* os) {
    *os << c.Label;
}

class StaleTemporaryTest : public PortsTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleTemporaryTest, TheLocksHolderRemovesItsStaleTemporaryFilesAndNothingElse) {
    Plug("a", Id);
    Plug("b", Id + 1);
    if (GetParam().By == Reach::CountedRead) {
        ASSERT_EQ(RunTool({"fault", "a", "read", "5", "9"}), 0);
    }
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(d.HardwareId(), Id);
    // What writers of "a" killed mid-way left...
    const std::vector<std::string> stale{".a.tmp-Ab3xY9", ".a.tmp-000000"};
    for (const std::string& name : stale) {
        WriteFile(File(name), "half an image");
    }
    // ...and what only looks like it: a name too short, a character mkostemp never puts, the
    // temporary file of lock "a.tmp-Ab3xY9" and that lock itself, lock b's, a link to a file
    // and a directory.
    for (const char* name : {".a.tmp-Ab3xY", ".a.tmp-Ab3x-9", ".a.tmp-Ab3xY9.tmp-Zz0000",
                             "a.tmp-Ab3xY9", ".b.tmp-Ab3xY9"}) {
        WriteFile(File(name), name);
    }
    WriteFile(Root / "outside", "not the lock's");
    fs::create_symlink(Root / "outside", File(".a.tmp-Link01"));
    fs::create_directory(File(".a.tmp-Dir001"));
    WriteFile(File(".a.tmp-Dir001") / "inside", "not the lock's");
    auto before = Snapshot();

    std::string read;
    switch (GetParam().By) {
    case Reach::Write:
        ASSERT_EQ(d.Write(0, "x"), LOCKDRIVER_OK);
        break;
    case Reach::Upgrade:
        ASSERT_EQ(d.Upgrade(UpgradeText), LOCKDRIVER_OK);
        break;
    case Reach::CountedRead:
    case Reach::PlainRead:
        ASSERT_EQ(d.Read(0, 4, read), LOCKDRIVER_OK);
        break;
    case Reach::ToolFault:
        ASSERT_EQ(RunTool({"fault", "a", "write", "1", "9"}), 0);
        break;
    }

    auto after = Snapshot();
    for (const std::string& name : stale) {
        EXPECT_EQ(after.count("ports/" + name), GetParam().Removes ? 0u : 1u) << name;
        if (GetParam().Removes) {
            before.erase("ports/" + name);
        }
    }
    for (const char* changed : {"ports/a", "ports/.a.lock"}) {
        before.erase(changed);
        after.erase(changed);
    }
    EXPECT_EQ(after, before);
}

const StaleCase StaleCases[] = {
    {"Write", Reach::Write, true},
    {"Upgrade", Reach::Upgrade, true},
    {"ReadCountedByAFault", Reach::CountedRead, true},
    {"ToolSetsAFault", Reach::ToolFault, true},
    {"PlainReadTakesNoLock", Reach::PlainRead, false},
};

INSTANTIATE_TEST_SUITE_P(Holders, StaleTemporaryTest, ::testing::ValuesIn(StaleCases),
                         LabelOf<StaleCase>);

enum class Sharing { Processes, Threads };

class ConcurrentWriteTest : public PortsTest, public ::testing::WithParamInterface<Sharing> {};

// Two writers, each with its own handle, write their own bytes of one lock, byte by byte: as
// every write rewrites the whole image, any lost update would show as a missing byte.
TEST_P(ConcurrentWriteTest, LosesNoUpdate) {
    constexpr int Rounds = 150;
    constexpr std::uint16_t Region = 512;
    Plug("a", Id);
    const auto value = [](int round) { return static_cast<char>(1 + round % 200); };
    const auto writer = [&](int w) {
        TDriverSession d(softlock_entry);
        if (d.FindOpen(Legacy) != LOCKDRIVER_OK) {
            return 100;
        }
        for (int round = 0; round < Rounds; ++round) {
            const auto offset = static_cast<std::uint16_t>(w * Region + round);
            std::uint16_t code = SOFTLOCK_BUSY;
            while (code == SOFTLOCK_BUSY) { // a very slow machine: try again, never lose it
                code = d.Write(offset, std::string(1, value(round)));
            }
            if (code != LOCKDRIVER_OK) {
                return static_cast<int>(code);
            }
        }
        return 0;
    };
    if (GetParam() == Sharing::Processes) {
        std::vector<pid_t> children;
        for (int w = 0; w < 2; ++w) {
            children.push_back(StartChild([&] { return writer(w); }));
        }
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    } else {
        int results[2] = {-1, -1};
        std::thread first([&] { results[0] = writer(0); });
        std::thread second([&] { results[1] = writer(1); });
        first.join();
        second.join();
        EXPECT_EQ(results[0], 0);
        EXPECT_EQ(results[1], 0);
    }
    const softlock::Image image = Load("a");
    for (int w = 0; w < 2; ++w) {
        for (int round = 0; round < Rounds; ++round) {
            ASSERT_EQ(static_cast<char>(image.Memory[static_cast<std::size_t>(w * Region + round)]),
                      value(round))
                << "writer " << w << ", round " << round;
        }
    }
    for (const auto& entry : fs::directory_iterator(Ports)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "a" || name == ".a.lock") << "left behind: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, ConcurrentWriteTest,
                         ::testing::Values(Sharing::Processes, Sharing::Threads),
                         [](const auto& c) {
                             return std::string(c.param == Sharing::Processes ? "Processes"
                                                                              : "Threads");
                         });

} // namespace
