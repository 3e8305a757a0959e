// The command line's start-up: `upsoftdog view --json` on the demo lock, process start to exit
// and peak resident memory, against a bare Qt Core program that starts and exits; runs of the two
// interleaved, medians.
#include "BenchTable.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

// Measures two programs by starting each as a child process and comparing medians. main builds a
// throwaway home with settings and a demo lock, and Environment points the children at it. RunOnce
// then starts them in turn and returns time and peak memory as a TRun. The home must be complete
// before the first measured run and is removed only after the last. Failures along the way end in
// Fail, so rows are printed only from a full set of runs.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The target texts in main's rows spell these limits out again, so a change here must be made
// there too.
constexpr double TimeTarget = 1.5;
constexpr double MemoryTarget = 1.3;

// One start of one program: start to exit, and peak resident memory.
struct TRun {
    double Ns = 0;
    double PeakKib = 0;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_cli: %s\n", what.c_str());
    std::exit(2);
}

// The monotonic clock does not jump when the system time is set, so the difference of two readings
// is a true duration.
long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs argv with env, its output to /dev/null; fails unless it exits with wantedExit.
TRun RunOnce(std::vector<std::string> args, const std::vector<std::string>& env,
             int wantedExit = 0) {
    // Both output streams are discarded, so terminal speed does not enter the time; standard input
    // is inherited.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The argument array needs writable pointers, which is why args is taken by value; they stay
    // valid because args is not changed afterwards.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    // Read before the spawn, so the cost of creating the process counts for both programs alike.
    const long long start = MonotonicNs();
    pid_t pid = 0;
    // No search of PATH happens here: argv[0] must be the path of the program.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        Fail("cannot start " + args[0] + ": " + std::strerror(spawned));
    }
    int status = 0;
    rusage usage{};
    // Gives the usage of this one child; the totals for all children would report the largest peak
    // of any run so far.
    if (::wait4(pid, &status, 0, &usage) != pid) {
        Fail("cannot wait for " + args[0]);
    }
    const long long end = MonotonicNs();
    // A child killed by a signal fails here as well. The number printed is the raw wait status, so
    // exit code 1 shows as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != wantedExit) {
        Fail(args[0] + " ended with status " + std::to_string(status));
    }
    return {static_cast<double>(end - start), static_cast<double>(usage.ru_maxrss)};
}

// Our environment with a private home: the demo's settings only, the demo lock's ports, and a
// history of its own (each view is recorded: never in the user's history).
std::vector<std::string> Environment(const fs::path& home) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) != 0 && text.rfind("SOFTLOCK_PORTS=", 0) != 0 &&
            text.rfind("LD_PRELOAD=", 0) != 0 && text.rfind("DBUS_", 0) != 0) {
            env.push_back(text);
        }
    }
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CONFIG_DIRS=" + (home / "no-system-config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_STATE_HOME=" + (home / "state").string());
    env.push_back("SOFTLOCK_PORTS=" + (home / "ports").string());
    return env;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::max(1, std::atoi(argv[i] + 7));
        } else {
            Fail(std::string("unknown argument ") + argv[i] + " (--runs=N)");
        }
    }
    char pattern[] = "/tmp/bench-cli-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        Fail("cannot make a temporary folder");
    }
    const fs::path home = pattern;
    fs::create_directories(home / "config" / "SecurityLock");
    fs::create_directories(home / "ports");
    const fs::path settings = home / "config" / "SecurityLock" / "UPSoftdog.ini";
    fs::copy_file(LOCKUTIL_DEMO_SETTINGS, settings);
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::string> env = Environment(home);
    // The demo lock, upgraded, with its enterprise code and category: the view shows all three.
    const std::string tool = LOCKUTIL_SOFTLOCK_TOOL;
    const std::string secrets = settings.string();
    RunOnce({tool, "create", "demo", "--id", "3F5A0C17", "--upgraded", "--secrets", secrets}, env);
    RunOnce({tool, "set-code", "demo", "ENT-2026-0815", "--secrets", secrets}, env);
    RunOnce({tool, "set-category", "demo", "生产企业", "--secrets", secrets}, env);

    const std::vector<std::string> program{LOCKUTIL_CLI_PROGRAM, "view", "--json"};
    const std::vector<std::string> bare{LOCKUTIL_BARE_CORE};
    for (int i = 0; i < benchtable::FullOrQuick(2, 1); ++i) {
        RunOnce(program, env);
        RunOnce(bare, env);
    }
    std::vector<double> times, memory, bareTimes, bareMemory;
    for (int i = 0; i < runs; ++i) {
        // Which goes first alternates, so that neither always meets a warmer cache.
        const bool programFirst = i % 2 == 0;
        const TRun first = RunOnce(programFirst ? program : bare, env);
        const TRun second = RunOnce(programFirst ? bare : program, env);
        const TRun& ours = programFirst ? first : second;
        const TRun& floor = programFirst ? second : first;
        times.push_back(ours.Ns);
        memory.push_back(ours.PeakKib);
        bareTimes.push_back(floor.Ns);
        bareMemory.push_back(floor.PeakKib);
    }
    fs::remove_all(home);

    using namespace benchtable;
    const std::string n = std::to_string(runs);
    const double time = Median(times);
    const double timeFloor = Median(bareTimes);
    PrintRow("upsoftdog view --json, demo lock: start to exit (median of " + n + ")",
             Duration(time), Duration(timeFloor), Ratio(time / timeFloor),
             "<= 1.5x bare QCoreApplication", Verdict(time / timeFloor <= TimeTarget));
    const double peak = Median(memory);
    const double peakFloor = Median(bareMemory);
    PrintRow("upsoftdog view --json: peak resident memory (median of " + n + ")",
             Number(peak / 1024, 1) + " MiB", Number(peakFloor / 1024, 1) + " MiB",
             Ratio(peak / peakFloor), "<= 1.3x bare QCoreApplication",
             Verdict(peak / peakFloor <= MemoryTarget));
    return 0;
}
