// A process killed at random moments while it writes to a software lock: the image it leaves
// is always whole, holding the state before or after the interrupted write, never a mix, and
// the temporary files of killed writes do not pile up.
#include "ChildProcess.h"
#include "DriverSession.h"
#include "Environment.h"
#include "PortsDir.h"
#include "SoftLock.h"
#include "SoftLockPorts.h"
#include "TestLock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <thread>

using namespace testsupport;

namespace {

constexpr std::uint32_t Id = 0xC0DE;

// The memory after the write of value v: every 8 bytes hold v and their own position, so any
// mix of two writes, or a shift, shows.
Memory Pattern(std::uint64_t v) {
    Memory memory{};
    for (std::size_t at = 0; at < memory.size(); at += 8) {
        const std::uint64_t word = v * 0x9E3779B97F4A7C15ull ^ (at << 48) ^ v;
        std::memcpy(memory.data() + at, &word, 8);
    }
    return memory;
}

// Which of the two values (before and after the interrupted write) the memory holds, if any.
std::optional<std::uint64_t> ValueOf(const Memory& memory, std::uint64_t before,
                                     std::uint64_t after) {
    for (const std::uint64_t v : {before, after}) {
        if (memory == Pattern(v)) {
            return v;
        }
    }
    return std::nullopt;
}

// Shared with the writing child: the value of the write it has started and the last it finished.
struct Progress {
    std::atomic<std::uint64_t> Started;
    std::atomic<std::uint64_t> Done;
};

// The child: opens the lock and writes the patterns of from+1, from+2, ... until it is killed.
[[noreturn]] void WriteForever(Progress& progress, std::uint64_t from) {
    TDriverSession session(softlock_entry);
    if (session.FindOpen(Legacy) != LOCKDRIVER_OK) {
        ::_exit(100);
    }
    for (std::uint64_t v = from + 1;;) {
        const Memory pattern = Pattern(v);
        const std::string data(pattern.begin(), pattern.end());
        progress.Started = v;
        const std::uint16_t code = session.Write(0, data);
        if (code == LOCKDRIVER_OK) {
            progress.Done = v++;
        } else if (code != SOFTLOCK_BUSY) { // busy: the same write again
            ::_exit(code);
        }
    }
}

// Starts the writing child from value from; answers its process id.
pid_t StartWriter(Progress& progress, std::uint64_t from) {
    progress.Started = from;
    progress.Done = from;
    return StartChild([&] {
        WriteForever(progress, from);
        return 0;
    });
}

// Waits until the child's counter passes value; false when the child ended by itself.
bool WaitPast(const std::atomic<std::uint64_t>& counter, std::uint64_t value, pid_t pid) {
    int status = 0;
    while (counter.load() <= value) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

TEST(KillDuringWriteTest, TheImageIsAlwaysTheStateBeforeOrAfterTheInterruptedWrite) {
    const std::size_t trials = testsupport::NumberFromEnvironment("RELIABILITY_KILL_TRIALS", 200);
    const std::uint64_t seed =
        testsupport::NumberFromEnvironment("RELIABILITY_SEED", std::random_device{}());
    std::cout << "[ kill     ] " << trials << " trials, RELIABILITY_SEED=" << seed << "\n";
    std::mt19937_64 random(seed);

    TPortsDir ports;
    ports.PlugWithMemory("a", Id, false, Pattern(0));
    void* shared = ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* progress = new (shared) Progress{};

    // How long one write takes here (a sanitizer or valgrind makes it much longer): the kills
    // come anywhere in the first three writes of each child.
    constexpr std::uint64_t Calibration = 5;
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = StartWriter(*progress, 0);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitPast(progress->Done, Calibration - 1, pid)) << "the writer stopped";
    const auto perWrite = (std::chrono::steady_clock::now() - begin) / Calibration;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::uniform_int_distribution<long long> delay(
        0, 3 * std::chrono::duration_cast<std::chrono::microseconds>(perWrite).count());
    std::cout << "[ kill     ] one write takes about "
              << std::chrono::duration_cast<std::chrono::microseconds>(perWrite).count() << " us\n";
    {
        const softlock::Loaded loaded = softlock::LoadImage(ports.Ports / "a");
        ASSERT_EQ(loaded.Status, softlock::FileStatus::Ok) << loaded.Why;
        const auto value = ValueOf(loaded.Lock->Memory, progress->Done, progress->Started);
        ASSERT_TRUE(value);
        progress->Done = *value;
    }

    std::uint64_t current = progress->Done; // the value the image holds
    std::size_t midWrite = 0;               // kills that came while a write was under way
    std::size_t landed = 0;                 // ...of which the write had already reached the image
    std::size_t damaged = 0;
    for (std::size_t trial = 0; trial < trials; ++trial) {
        // Wait for the first write to begin, then let it run a random while.
        pid = StartWriter(*progress, current);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitPast(progress->Started, current, pid)) << "the writer stopped";
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer exited with " << WEXITSTATUS(status);

        const std::uint64_t started = progress->Started;
        const std::uint64_t done = progress->Done;
        const softlock::Loaded loaded = softlock::LoadImage(ports.Ports / "a");
        if (loaded.Status != softlock::FileStatus::Ok) {
            ++damaged;
            ADD_FAILURE() << "trial " << trial << ": the image is " << loaded.Why;
            break;
        }
        // Done is set after the write answered, so the image may be one ahead of it.
        ASSERT_TRUE(started == done || started == done + 1);
        const auto value = ValueOf(loaded.Lock->Memory, done, started);
        if (!value) {
            ++damaged;
            ADD_FAILURE() << "trial " << trial << ": the memory is neither the write " << done
                          << " nor the write " << started;
            break;
        }
        midWrite += started != done ? 1 : 0;
        landed += *value != done ? 1 : 0;
        current = *value;
    }
    // A killed write's temporary image is never a lock, never read, and the lock's next
    // holder removes it: only the last kill's may be left.
    const auto leftovers = [&] {
        std::size_t count = 0;
        for (const std::string& name : ports.Entries()) {
            if (name != "a" && name != ".a.lock") {
                ++count;
                EXPECT_EQ(name.rfind(".a.tmp-", 0), 0u) << name;
            }
        }
        return count;
    };
    const std::size_t left = leftovers();
    std::cout << "[ kill     ] " << trials << " kills, " << midWrite
              << " during a write: " << midWrite - landed << " left the image before it, " << landed
              << " after it; " << damaged << " damaged images; " << current << " writes done; "
              << left << " temporary files left by killed writes\n";
    EXPECT_EQ(damaged, 0u);
    EXPECT_GT(midWrite, 0u) << "no kill came during a write: the test tested nothing";
    EXPECT_LE(left, 1u) << "the temporary files of killed writes pile up";

    // The lock stays usable: the file lock of a killed writer is gone with it.
    const int status = InChild([&] {
        TDriverSession session(softlock_entry);
        session.FindOpen(Legacy);
        return static_cast<int>(session.Write(0, std::string(1, '\0')));
    });
    EXPECT_EQ(status, LOCKDRIVER_OK);
    EXPECT_EQ(leftovers(), 0u) << "a successful write leaves no temporary file behind";
    ::munmap(shared, sizeof(Progress));
}

} // namespace
