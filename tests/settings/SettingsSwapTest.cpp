// A settings file swapped for a FIFO or a huge sparse file while the program's reader and the
// softlock tool read it, again and again: each reading ends, with the good values or an error,
// and never hangs, crashes or aborts.
#include "BadSettingsFiles.h"
#include "DeploymentSettings.h"
#include "PortsDir.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace testsupport;
using namespace settingstest;

namespace {

constexpr int Readings = 150; // for each reader
constexpr auto HangAfter = std::chrono::seconds(5);

// How the readings ended.
struct TTally {
    int Hangs = 0;
    int Crashes = 0; // killed by any signal but SIGABRT
    int Aborts = 0;  // SIGABRT, as std::bad_alloc's terminate gives
    int Wrong = 0;   // read without an error, yet not the good values
};

// Runs body in a child, killed when it has not ended after HangAfter.
void RunOnce(const std::function<int()>& body, TTally& tally) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(0);
        ::_exit(body());
    }
    const auto deadline = std::chrono::steady_clock::now() + HangAfter;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ++tally.Hangs;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (WIFSIGNALED(status)) {
        ++(WTERMSIG(status) == SIGABRT ? tally.Aborts : tally.Crashes);
    } else if (WEXITSTATUS(status) == 3) {
        ++tally.Wrong;
    }
}

class SettingsSwapTest : public PortsTest {};

TEST_F(SettingsSwapTest, ReadersNeverHangCrashOrAbort) {
    const fs::path target = Root / "UPSoftdog.ini";
    const fs::path good = Root / "good.ini";
    const fs::path fifo = Root / "fifo";
    const fs::path sparse = Root / "sparse";
    WriteFile(good, GoodSettings);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{100} << 30), 0) << "a 100 GB sparse file";
    ::close(fd);
    ASSERT_EQ(::link(good.c_str(), target.c_str()), 0);

    // Puts each of the three in place in turn, each by one atomic rename, until it is killed.
    std::fflush(nullptr);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        const fs::path next = Root / "next";
        for (;;) {
            for (const fs::path* file : {&good, &fifo, &good, &sparse}) {
                ::unlink(next.c_str());
                if (::link(file->c_str(), next.c_str()) == 0) {
                    ::rename(next.c_str(), target.c_str());
                }
            }
        }
    }

    TTally program;
    TTally tool;
    for (int i = 0; i < Readings; ++i) {
        RunOnce(
            [&] {
                TDeploymentSettings s;
                TSettingsError error;
                if (!LoadDeploymentSettingsFile(QString::fromStdString(target.string()), s,
                                                error)) {
                    return 1;
                }
                return s.Lock.UpgradeText == "UPGRADE8" && s.ServerAddress == "10.0.0.1" ? 0 : 3;
            },
            program);
        // The tool reads the secrets, then finds no lock "a": exit 1 or 2, never a signal.
        RunOnce(
            [&] {
                return RunTool({"read", "a", "0", "1", "--secrets", target.string()});
            },
            tool);
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);

    std::printf("program: %d hangs, %d crashes, %d aborts in %d readings\n", program.Hangs,
                program.Crashes, program.Aborts, Readings);
    std::printf("tool: %d hangs, %d crashes, %d aborts in %d readings\n", tool.Hangs, tool.Crashes,
                tool.Aborts, Readings);
    for (const TTally* t : {&program, &tool}) {
        EXPECT_EQ(t->Hangs, 0);
        EXPECT_EQ(t->Crashes, 0);
        EXPECT_EQ(t->Aborts, 0);
        EXPECT_EQ(t->Wrong, 0) << "read without an error, the values are the good file's";
    }
}

} // namespace
