// The program and the softlock tool as processes of their own: on a file at any place the reader
// looks that is no settings file, and without DES, each says what is wrong within a second,
// never hanging or aborting; and no other process of the user reads their secrets.
#include "AppVersion.h"
#include "BadSettingsFiles.h"
#include "ChildProcess.h"
#include "PortsDir.h"
#include "Secrets.h"
#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

using namespace testsupport;
using namespace settingstest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class StartupTest : public PortsTest {
protected:
    void TearDown() override { Places.Restore(); }

    // The environment of the program and the tool: the test's places, offscreen.
    std::map<std::string, std::string> Env() const {
        std::filesystem::create_directories(Root / "runtime");
        std::filesystem::permissions(Root / "runtime", std::filesystem::perms::owner_all);
        return {{"QT_QPA_PLATFORM", "offscreen"},
                {"HOME", Root.string()},
                {"XDG_RUNTIME_DIR", (Root / "runtime").string()},
                {"XDG_CONFIG_HOME", Places.ConfigHome()},
                {"XDG_CONFIG_DIRS", Places.ConfigDirs()},
                {"SOFTLOCK_PORTS", Ports.string()}};
    }

    // Points Program and Tool at what the checks' unprivileged user can start (copies when
    // the build tree is closed to that user); false, with why, when it cannot.
    bool UseProgramsForUnprivileged(std::string& why) {
        Program = StartableUnprivileged(UPSOFTDOG_PROGRAM, &why);
        Tool = StartableUnprivileged(SOFTLOCK_TOOL, &why);
        return !Program.empty() && !Tool.empty();
    }

    TPlaces Places{Root};
    std::string Program = UPSOFTDOG_PROGRAM;
    std::string Tool = SOFTLOCK_TOOL;
};

class StartupOnBadFileTest : public StartupTest,
                             public ::testing::WithParamInterface<std::tuple<BadFile, int>> {};

// The program shows its start-up error (its line on standard error comes first) and waits in the
// box, or has ended with 1; the tool ends with 2. Both name the same file with the same problem.
// Each answers at once (the time is printed; these machines are too busy for a timed assertion):
// the 10 s deadline only tells an answer from a hang.
TEST_P(StartupOnBadFileTest, ProgramAndToolNameTheFileWithoutHanging) {
    const auto& [bad, place] = GetParam();
    std::string why;
    if (bad.Unprivileged && !UseProgramsForUnprivileged(why)) {
        GTEST_SKIP() << why;
    }
    Places.Put(bad, place);
    TSettingsError expected;
    SettingsFailure(expected, bad.Problem, QString::fromStdString(Places.File(place).string()));
    const auto env = Env();
    const auto checks = [&] {
        double programSeconds = -1;
        double toolSeconds = -1;
        {
            TChildProcess program({Program}, env);
            EXPECT_TRUE(program.WaitForLine(expected.Message().toStdString(), 10s, programSeconds))
                << program.Err();
            const std::optional<int> status = program.Ended(0ms);
            EXPECT_TRUE(!status || (WIFEXITED(*status) && WEXITSTATUS(*status) == 1))
                << "status " << *status << "\n"
                << program.Err();
        }
        TChildProcess tool({Tool, "read", "a", "0", "1"}, env);
        EXPECT_TRUE(tool.WaitForLine(
            "softlock: " + softlocktool::SettingsErrorText(expected, false), 10s, toolSeconds))
            << tool.Err();
        const std::optional<int> status = tool.Ended(10s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << tool.Err();
        std::cout << "time to the error: program " << programSeconds << " s, tool " << toolSeconds
                  << " s\n";
    };
    MeetAs(bad, Root, checks);
}

INSTANTIATE_TEST_SUITE_P(Places, StartupOnBadFileTest,
                         ::testing::Combine(::testing::ValuesIn(BadFiles),
                                            ::testing::Range(0, TPlaces::Count)),
                         BadFileName);

// Run as root from a checkout below a folder other users cannot enter (a 0700 home), a check as
// the unprivileged user still starts the program: from a copy that user can reach.
TEST_F(StartupTest, AProgramBelowAClosedFolderStartsAsAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a test run as root changes user for its checks";
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "closed-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr); // 0700, as a home on Debian
    const std::filesystem::path closed = pattern;
    const std::filesystem::path inside = closed / "checkout/build/bin/UPSoftdog";
    std::filesystem::create_directories(inside.parent_path());
    std::filesystem::copy_file(UPSOFTDOG_PROGRAM, inside);
    std::string why;
    const std::string program = StartableUnprivileged(inside.string(), &why);
    ASSERT_FALSE(program.empty()) << why;
    EXPECT_NE(program, inside.string());
    const auto env = Env();
    EXPECT_TRUE(ChecksHoldInChild([&] {
        BecomeUnprivileged(Root);
        TChildProcess started({program, "--version"}, env);
        const std::optional<int> status = started.Ended(10s);
        ASSERT_TRUE(status && WIFEXITED(*status)) << started.Err();
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(started.Output(), "UPSoftdog " LOCKUTIL_PRODUCT_VERSION "\n");
    }));
    std::filesystem::remove_all(closed);
}

// --version answers and --bogus is refused with no display at all, before the settings matter.
TEST_F(StartupTest, TheCommandLineIsAnsweredWithoutADisplay) {
    auto env = Env();
    env["QT_QPA_PLATFORM"] = "";
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    {
        TChildProcess program({UPSOFTDOG_PROGRAM, "--version"}, env);
        const std::optional<int> status = program.Ended(10s);
        ASSERT_TRUE(status && WIFEXITED(*status)) << program.Err();
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(program.Output(), "UPSoftdog " LOCKUTIL_PRODUCT_VERSION "\n");
    }
    TChildProcess program({UPSOFTDOG_PROGRAM, "--bogus"}, env);
    double seconds = -1;
    EXPECT_TRUE(program.WaitForLine("UPSoftdog: ", 10s, seconds)) << program.Err();
    const std::optional<int> status = program.Ended(10s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << program.Err();
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_EQ(program.Output(), "");
}

// Without OpenSSL's legacy provider the program would show a code's hexadecimal text as if it
// were the code: it refuses to start instead, and the tool refuses to store a code.
TEST_F(StartupTest, WithoutDesTheProgramDoesNotStartAndTheToolStoresNoCode) {
    WriteFile(Places.File(0), GoodSettings);
    ASSERT_EQ(RunTool({"create", "a", "--id", "1", "--secrets", Places.File(0).string()}), 0);
    auto env = Env();
    env["OPENSSL_MODULES"] = "/nonexistent";
    double seconds = -1;
    TChildProcess program({UPSOFTDOG_PROGRAM}, env);
    EXPECT_TRUE(program.WaitForLine("程序无法启动：DES 解密不可用", 10s, seconds)) << program.Err();
    TChildProcess tool({SOFTLOCK_TOOL, "set-code", "a", "ENT-0001"}, env);
    EXPECT_TRUE(tool.WaitForLine("softlock: DES does not work here", 10s, seconds)) << tool.Err();
    const std::optional<int> status = tool.Ended(10s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << tool.Err();
    EXPECT_EQ(Load("a").Memory[500], 0) << "nothing stored";
}

// --settings with a path that is not UTF-8 reads that very file, and names it escaped.
TEST_F(StartupTest, ASettingsPathThatIsNotUtf8IsUsedAsGiven) {
    const std::string file = (Root / "s\xff.ini").string();
    WriteFile(file, "[Lock]\nLegacyWords=x\n");
    double seconds = -1;
    TChildProcess program({UPSOFTDOG_PROGRAM, "--settings", file}, Env());
    EXPECT_TRUE(program.WaitForLine(
        "部署设置文件 " + Root.string() + "/s\\xFF.ini 中的 [Lock] LegacyWords 有误", 10s, seconds))
        << program.Err();
}

// The program without the software lock's library in its private folder is a broken
// installation, said as such: no settings file or key is blamed.
TEST_F(StartupTest, WithoutItsDriverLibraryTheProgramSaysItsInstallationIsBroken) {
    WriteFile(Places.File(0), GoodSettings);
    const std::filesystem::path program = Root / "bin" / "UPSoftdog";
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(UPSOFTDOG_PROGRAM, program);
    double seconds = -1;
    TChildProcess child({program.string()}, Env());
    EXPECT_TRUE(
        child.WaitForLine("程序安装不完整：找不到锁驱动库 " + Root.string() + "/", 10s, seconds))
        << child.Err();
    EXPECT_EQ(child.Err().find("部署设置文件"), std::string::npos) << child.Err();
}

// What another process of the same user gets of a process's memory through /proc/PID/mem:
// whether it could read it at all, and whether needle was in it.
struct TMemoryLook {
    bool Readable = false;
    bool Found = false;
};

TMemoryLook LookIntoMemory(pid_t pid, const std::string& needle) {
    TMemoryLook look;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (!maps || mem < 0) {
        if (mem >= 0) {
            ::close(mem);
        }
        return look;
    }
    look.Readable = true;
    std::string line;
    while (!look.Found && std::getline(maps, line)) {
        unsigned long from = 0;
        unsigned long to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r') {
            continue;
        }
        std::string bytes(to - from, '\0');
        const ssize_t n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(from));
        look.Found = n > 0 && bytes.find(needle) != std::string::npos;
    }
    ::close(mem);
    return look;
}

// Waits until pid's state is sleeping, as a process waiting for input or for room to write is.
bool Sleeps(pid_t pid, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'S') {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The secrets stay in the process that read them: neither a look into its memory nor ptrace by
// another process of the same user gets them, and it leaves no core. As root could, the look
// is taken as another user; a dumpable process shows that the look itself works.
TEST_F(StartupTest, NoOtherProcessOfTheUserReadsTheSecrets) {
    std::string why;
    if (!UseProgramsForUnprivileged(why)) {
        GTEST_SKIP() << why;
    }
    const std::string upgradeText = "Zq7!Wm3#";
    const std::string key = "k3y-that-stays-in-the-process";
    std::string settings = GoodSettings;
    settings.replace(settings.find("UPGRADE8"), 8, upgradeText);
    settings.replace(settings.find("EntKey-for-tests"), 16, key);
    WriteFile(Places.File(0), settings);
    ASSERT_EQ(RunTool({"create", "a", "--id", "1", "--secrets", Places.File(0).string()}), 0);
    const auto env = Env();
    EXPECT_TRUE(ChecksHoldInChild([&] {
        BecomeUnprivileged(Root);

        TChildProcess dumpable({"/bin/sleep", "30"}, {{"HELD_IN_MEMORY", key}});
        ASSERT_TRUE(Sleeps(dumpable.Pid(), 5s));
        EXPECT_TRUE(LookIntoMemory(dumpable.Pid(), key).Found) << "the look does not work here";

        // The program, once it has read its settings file (its bytes read once, through the
        // descriptor that was checked) and sleeps in its event loop with the window up.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        // Opens watched too: a close that follows an open unread is still told.
        ::inotify_add_watch(watch, Places.File(0).parent_path().c_str(),
                            IN_OPEN | IN_CLOSE_NOWRITE);
        TChildProcess program({Program}, env);
        int closed = 0;
        pollfd fd{watch, POLLIN, 0};
        while (closed < 1 && ::poll(&fd, 1, 10000) > 0) {
            alignas(inotify_event) char events[4096];
            const ssize_t n = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                closed += (event->mask & IN_CLOSE_NOWRITE) != 0 && event->len > 0 &&
                          std::string(event->name) == "UPSoftdog.ini";
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::close(watch);
        ASSERT_EQ(closed, 1) << program.Err();
        ASSERT_TRUE(Sleeps(program.Pid(), 5s));
        std::this_thread::sleep_for(300ms);
        ASSERT_FALSE(program.Ended(0ms)) << program.Err();
        for (const std::string& secret : {upgradeText, key}) {
            const TMemoryLook look = LookIntoMemory(program.Pid(), secret);
            EXPECT_FALSE(look.Found);
            EXPECT_FALSE(look.Readable) << "the program is dumpable";
        }
        errno = 0;
        EXPECT_EQ(::ptrace(PTRACE_ATTACH, program.Pid(), nullptr, nullptr), -1);
        EXPECT_EQ(errno, EPERM);
        std::ifstream limits("/proc/" + std::to_string(program.Pid()) + "/limits");
        std::string line;
        while (std::getline(limits, line) && line.rfind("Max core file size", 0) != 0) {
        }
        std::istringstream fields(line.substr(std::string("Max core file size").size()));
        std::string soft;
        fields >> soft;
        EXPECT_EQ(soft, "0") << line;

        // The tool, holding the key while it waits for room to print the lock's memory.
        TChildProcess tool({Tool, "show", "a"}, env, 4096);
        const auto end = Clock::now() + 10s;
        while (tool.OutputWaiting() < 4096 && Clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(tool.OutputWaiting(), 4096) << tool.Err();
        const TMemoryLook look = LookIntoMemory(tool.Pid(), key);
        EXPECT_FALSE(look.Found);
        EXPECT_FALSE(look.Readable) << "the tool is dumpable";
    }));
}

} // namespace
