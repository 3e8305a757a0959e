// The one runner of the benchmarks that start programs, and their private home.
#include "BenchRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

extern char** environ;

namespace fs = std::filesystem;

namespace benchtable {

namespace {

// How long a child told to end may take before it is killed.
constexpr int StopGraceMs = 5000;

// Milliseconds left until deadline, at least 0.
int LeftMs(long long deadline) {
    const long long left = (deadline - MonotonicNs()) / 1000000;
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits for the child's pidfd to become readable (it has exited) until deadline.
bool ExitedBy(const TChild& child, long long deadline) {
    for (;;) {
        pollfd exited{child.PidFd, POLLIN, 0};
        const int ready = ::poll(&exited, 1, LeftMs(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

void Kill(TChild& child) {
    ::kill(child.Pid, SIGKILL);
    ::waitpid(child.Pid, nullptr, 0);
    if (child.Report >= 0) {
        ::close(child.Report);
        child.Report = -1;
    }
    ::close(child.PidFd);
    child.PidFd = -1;
}

} // namespace

void Fail(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(2);
}

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    return env;
}

TChild Start(const TSpawn& spawn) {
    if (spawn.Args.empty()) {
        Fail("no program to start");
    }
    int report[2] = {-1, -1};
    if (spawn.ReportFd >= 0 && ::pipe2(report, O_CLOEXEC) != 0) {
        Fail("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (spawn.ReportFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, report[1], spawn.ReportFd);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (spawn.ErrorLog.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, spawn.ErrorLog.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    std::vector<char*> argv;
    for (const std::string& arg : spawn.Args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : spawn.Env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    TChild child;
    child.Path = spawn.Args[0];
    child.ErrorLog = spawn.ErrorLog;
    child.StartNs = MonotonicNs();
    child.DeadlineNs = child.StartNs + static_cast<long long>(spawn.TimeoutMs) * 1000000LL;
    const int spawned =
        posix_spawn(&child.Pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawn.ReportFd >= 0) {
        ::close(report[1]);
    }
    if (spawned != 0) {
        Fail("cannot start " + child.Path + ": " + std::strerror(spawned));
    }
    child.Report = report[0];
    // The system call itself: glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
    child.PidFd = static_cast<int>(::syscall(SYS_pidfd_open, child.Pid, 0));
    if (child.PidFd < 0) {
        const int error = errno;
        ::kill(child.Pid, SIGKILL);
        ::waitpid(child.Pid, nullptr, 0);
        Fail("cannot watch " + child.Path + ": " + std::strerror(error));
    }
    return child;
}

std::string ReadReport(TChild& child) {
    std::string text;
    char buffer[256];
    for (;;) {
        pollfd wait{child.Report, POLLIN, 0};
        const int ready = ::poll(&wait, 1, LeftMs(child.DeadlineNs));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            const std::string path = child.Path;
            Kill(child);
            Fail(path + " gave no report within its time");
        }
        const ssize_t got = ::read(child.Report, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(child.Report);
    child.Report = -1;
    return text;
}

bool Ended(TChild& child, int wantedExit) {
    if (!ExitedBy(child, child.DeadlineNs)) {
        Kill(child);
        return false;
    }
    int status = 0;
    const bool reaped = ::waitpid(child.Pid, &status, 0) == child.Pid;
    ::close(child.PidFd);
    child.PidFd = -1;
    if (child.Report >= 0) {
        ::close(child.Report);
        child.Report = -1;
    }
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == wantedExit;
}

TRunResult Wait(TChild& child, int wantedExit) {
    if (!ExitedBy(child, child.DeadlineNs)) {
        const std::string path = child.Path;
        Kill(child);
        Fail(path + " did not end within its time");
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child.Pid, &status, 0, &usage) != child.Pid) {
        Fail("cannot wait for " + child.Path);
    }
    const long long end = MonotonicNs();
    ::close(child.PidFd);
    child.PidFd = -1;
    if (child.Report >= 0) {
        ::close(child.Report);
        child.Report = -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != wantedExit) {
        Fail(child.Path + " ended with status " + std::to_string(status) + ", not exit " +
             std::to_string(wantedExit) +
             (child.ErrorLog.empty() ? std::string() : " (see " + child.ErrorLog + ")"));
    }
    TRunResult result;
    result.Ns = static_cast<double>(end - child.StartNs);
    result.PeakKib = static_cast<double>(usage.ru_maxrss);
    return result;
}

void Stop(TChild& child) {
    ::kill(child.Pid, SIGTERM);
    if (!ExitedBy(child, MonotonicNs() + StopGraceMs * 1000000LL)) {
        ::kill(child.Pid, SIGKILL);
    }
    ::waitpid(child.Pid, nullptr, 0);
    ::close(child.PidFd);
    child.PidFd = -1;
    if (child.Report >= 0) {
        ::close(child.Report);
        child.Report = -1;
    }
}

TRunResult Run(const TSpawn& spawn) {
    TChild child = Start(spawn);
    std::string report;
    if (spawn.ReportFd >= 0) {
        report = ReadReport(child);
    }
    TRunResult result = Wait(child, spawn.WantedExit);
    result.Report = std::move(report);
    return result;
}

void InTurns(std::size_t count, int warmUps, int runs,
             const std::function<void(std::size_t which, bool kept)>& run) {
    for (int turn = 0; turn < warmUps + runs; ++turn) {
        for (std::size_t k = 0; k < count; ++k) {
            run((k + static_cast<std::size_t>(turn)) % count, turn >= warmUps);
        }
    }
}

TBenchHome::TBenchHome(const std::string& name) {
    const char* work = std::getenv("BENCH_WORK_DIR");
    const fs::path parent =
        work != nullptr && *work != '\0' ? fs::path(work) : fs::temp_directory_path();
    std::error_code error;
    fs::create_directories(parent, error);
    std::string pattern = (parent / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        Fail("cannot make a folder under " + parent.string());
    }
    Path_ = pattern;
    for (const char* folder : {"config/SecurityLock", "data", "state", "ports", "runtime"}) {
        fs::create_directories(Path_ / folder);
    }
    fs::permissions(Path_ / "runtime", fs::perms::owner_all);
    fs::copy_file(LOCKUTIL_DEMO_SETTINGS, Settings());
    fs::permissions(Settings(), fs::perms::owner_read | fs::perms::owner_write);
}

TBenchHome::~TBenchHome() {
    std::error_code ignored;
    fs::remove_all(Path_, ignored);
}

fs::path TBenchHome::Settings() const {
    return Path_ / "config" / "SecurityLock" / "UPSoftdog.ini";
}

std::vector<std::string> TBenchHome::Environment(const std::vector<std::string>& extra) const {
    static const char* const Dropped[] = {
        "LD_PRELOAD=",        "QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=",
        "QT_STYLE_OVERRIDE=", "QT_SCALE_FACTOR=", "DBUS_",    "XDG_",
        "SOFTLOCK_PORTS=",    "LOCKUTIL_"};
    std::vector<std::string> env;
    for (const std::string& entry : CurrentEnvironment()) {
        const bool dropped = std::any_of(std::begin(Dropped), std::end(Dropped),
                                         [&](const char* d) { return entry.rfind(d, 0) == 0; });
        if (!dropped) {
            env.push_back(entry);
        }
    }
    env.push_back("XDG_CONFIG_HOME=" + (Path_ / "config").string());
    env.push_back("XDG_CONFIG_DIRS=" + (Path_ / "no-system-config").string());
    env.push_back("XDG_DATA_HOME=" + (Path_ / "data").string());
    env.push_back("XDG_STATE_HOME=" + (Path_ / "state").string());
    env.push_back("XDG_RUNTIME_DIR=" + (Path_ / "runtime").string());
    env.push_back("SOFTLOCK_PORTS=" + (Path_ / "ports").string());
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

void TBenchHome::PlugDemoLock(bool upgraded) const {
    const std::string secrets = Settings().string();
    std::vector<std::string> create{"create", "demo", "--id", "3F5A0C17", "--secrets", secrets};
    if (upgraded) {
        create.push_back("--upgraded");
    }
    for (const std::vector<std::string>& args :
         {create,
          std::vector<std::string>{"set-code", "demo", "ENT-2026-0815", "--secrets", secrets},
          std::vector<std::string>{"set-category", "demo", "生产企业", "--secrets", secrets}}) {
        TSpawn tool;
        tool.Args = {LOCKUTIL_SOFTLOCK_TOOL};
        tool.Args.insert(tool.Args.end(), args.begin(), args.end());
        tool.Env = Environment();
        Run(tool);
    }
}

} // namespace benchtable
