// Start-up benchmark: process start to first paint and peak resident memory of the program on
// the demo settings, against the bare window, runs of the two interleaved, on each display given.
#include "BenchTable.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int ReportFd = 3;
constexpr int RunTimeoutMs = 60000;
constexpr double TargetRatio = 1.15;

struct TOptions {
    int Runs = 15;
    int WarmUps = 2;
    std::string Display; // an X display to run on too (Xvfb), besides the offscreen platform
};

// One start of one program.
struct TRun {
    double StartNs = 0; // process start to the first paint, reported by the hook
    double PeakKib = 0; // peak resident memory, from wait4's rusage
    std::string Window; // object name of the window painted first
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
    std::exit(2);
}

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The environment of a run: ours without anything that changes what Qt or the program does,
// plus the platform, the hook and a private home for settings, data and the runtime directory.
std::vector<std::string> Environment(const std::string& platform, const std::string& display,
                                     const fs::path& home) {
    static const char* const Dropped[] = {
        "LD_PRELOAD=",        "QT_QPA_PLATFORM=", "DISPLAY=",         "WAYLAND_DISPLAY=",
        "XDG_CONFIG_HOME=",   "XDG_DATA_HOME=",   "XDG_RUNTIME_DIR=", "SOFTLOCK_PORTS=",
        "QT_STYLE_OVERRIDE=", "QT_SCALE_FACTOR="};
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const bool dropped = std::any_of(std::begin(Dropped), std::end(Dropped),
                                         [&](const char* d) { return text.rfind(d, 0) == 0; });
        if (!dropped) {
            env.push_back(text);
        }
    }
    env.push_back("LD_PRELOAD=" LOCKUTIL_FIRST_PAINT_HOOK);
    env.push_back("LOCKUTIL_FIRST_PAINT_FD=" + std::to_string(ReportFd));
    env.push_back("QT_QPA_PLATFORM=" + platform);
    if (!display.empty()) {
        env.push_back("DISPLAY=" + display);
    }
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    env.push_back("SOFTLOCK_PORTS=" + (home / "ports").string());
    return env;
}

// Starts program, waits for its first-paint report and its end.
TRun RunOnce(const std::string& program, const std::vector<std::string>& env) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        Fail("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], ReportFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> envp;
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};

    const long long start = MonotonicNs();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    if (spawned != 0) {
        Fail("cannot start " + program + ": " + std::strerror(spawned));
    }

    std::string text;
    char buffer[256];
    const long long deadline = MonotonicNs() + RunTimeoutMs * 1000000LL;
    for (;;) {
        pollfd wait{report[0], POLLIN, 0};
        const long long left = (deadline - MonotonicNs()) / 1000000;
        if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            Fail(program + " reported no first paint within " +
                 std::to_string(RunTimeoutMs / 1000) + " s");
        }
        const ssize_t got = ::read(report[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);

    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        Fail("cannot wait for " + program);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail(program + " did not end cleanly (status " + std::to_string(status) + ")");
    }
    long long painted = 0;
    char window[128] = {};
    if (std::sscanf(text.c_str(), "first-paint %lld %127s", &painted, window) != 2) {
        Fail(program + " gave no first-paint report (is the hook preloaded?)");
    }
    return {static_cast<double>(painted - start), static_cast<double>(usage.ru_maxrss), window};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the program and the bare window in turns (which goes first alternating) and prints the
// two rows of this platform.
void Measure(const TOptions& options, const std::string& platform, const std::string& display,
             const fs::path& home) {
    const std::vector<std::string> env = Environment(platform, display, home);
    const std::string program = LOCKUTIL_PROGRAM;
    const std::string bare = LOCKUTIL_BARE_WINDOW;
    std::vector<double> programNs, bareNs, programKib, bareKib;
    for (int i = 0; i < options.WarmUps + options.Runs; ++i) {
        const bool programFirst = i % 2 == 0;
        TRun a = RunOnce(programFirst ? program : bare, env);
        TRun b = RunOnce(programFirst ? bare : program, env);
        TRun& p = programFirst ? a : b;
        TRun& w = programFirst ? b : a;
        if (p.Window != "main" || w.Window != "BareWindow") {
            Fail("the first window painted was not the expected one (" + p.Window + ", " +
                 w.Window + "): are the demo settings in place?");
        }
        std::fprintf(stderr, "%s run %2d%s: program %7.1f ms %7.0f KiB, bare %7.1f ms %7.0f KiB\n",
                     platform.c_str(), i + 1, i < options.WarmUps ? " (warm-up)" : "",
                     p.StartNs / 1e6, p.PeakKib, w.StartNs / 1e6, w.PeakKib);
        if (i >= options.WarmUps) {
            programNs.push_back(p.StartNs);
            bareNs.push_back(w.StartNs);
            programKib.push_back(p.PeakKib);
            bareKib.push_back(w.PeakKib);
        }
    }
    using namespace benchtable;
    const std::string where = platform == "xcb" ? "Xvfb" : platform;
    const std::string runs = std::to_string(options.Runs);
    const double time = Median(programNs);
    const double timeFloor = Median(bareNs);
    PrintRow("start-up to first paint, " + where + " (median of " + runs + ")", Duration(time),
             Duration(timeFloor), Ratio(time / timeFloor), "<= 1.15x bare window",
             Verdict(time / timeFloor <= TargetRatio));
    const double memory = Median(programKib);
    const double memoryFloor = Median(bareKib);
    PrintRow("peak resident memory, " + where + " (median of " + runs + ")",
             Number(memory / 1024, 1) + " MiB", Number(memoryFloor / 1024, 1) + " MiB",
             Ratio(memory / memoryFloor), "<= 1.15x bare window",
             Verdict(memory / memoryFloor <= TargetRatio));
}

// A private home: the demo settings where start-up reads them, empty data and ports.
fs::path MakeHome() {
    std::string pattern = (fs::temp_directory_path() / "startup-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail("cannot create a temporary directory");
    }
    const fs::path home = pattern;
    fs::create_directories(home / "config" / "SecurityLock");
    fs::create_directories(home / "data");
    fs::create_directories(home / "ports");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    fs::copy_file(LOCKUTIL_DEMO_SETTINGS, home / "config" / "SecurityLock" / "UPSoftdog.ini");
    return home;
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* name) -> const char* {
            const std::string prefix = std::string(name) + "=";
            return arg.rfind(prefix, 0) == 0 ? argv[i] + prefix.size() : nullptr;
        };
        if (const char* runs = value("--runs")) {
            options.Runs = std::max(1, std::atoi(runs));
        } else if (const char* warmUps = value("--warm-ups")) {
            options.WarmUps = std::max(0, std::atoi(warmUps));
        } else if (const char* display = value("--display")) {
            options.Display = display;
        } else {
            Fail("unknown argument " + arg + " (--runs=N, --warm-ups=N, --display=:N)");
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const TOptions options = ParseOptions(argc, argv);
    const fs::path home = MakeHome();
    Measure(options, "offscreen", "", home);
    if (!options.Display.empty()) {
        Measure(options, "xcb", options.Display, home);
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
