// Start-up benchmark: process start to first paint and to ready (what the program queued until
// its first paint done), peak resident memory, memory after 100 presses and idle CPU of the
// program on the demo settings, against two floors: the bare window (the program's widgets,
// captions and fonts) and that window after one DES block and one GBK decode; runs interleaved,
// on each display given. A program of another revision can run in the same turns (--other).
#include "BenchTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int ReportFd = 3;
constexpr int RunTimeoutMs = 60000;
constexpr double BareTarget = 1.15;
constexpr double CheckedTarget = 1.05;
const int Presses = benchtable::FullOrQuick(100, 4);
// Starts of the program for the presses' figures.
const int PressStarts = benchtable::FullOrQuick(5, 1);
constexpr double PressGrowthTarget = 1.01;
const int IdleSeconds = benchtable::FullOrQuick(10, 1);

struct TOptions {
    int Runs = 15;
    int WarmUps = benchtable::FullOrQuick(2, 0);
    std::string Display; // an X display to run on too (Xvfb), besides the offscreen platform
    std::string Other;   // the program of another revision, run in the same turns
    std::string OtherLabel = "other";
};

// One program under test: its path, the object name of the window it paints first, and its
// arguments.
struct TProgram {
    std::string Path;
    std::string Window;
    std::vector<std::string> Args = {};
};

// One start of one program.
struct TRun {
    double PaintNs = 0;       // process start to the first paint, reported by the hook
    double ReadyNs = 0;       // process start to the end of what was queued by the first paint
    double PeakKib = 0;       // peak resident memory, from wait4's rusage
    long FirstPressKib = -1;  // resident after the first press (a view)
    long SecondPressKib = -1; // after the second (an upgrade): each kind pressed once
    long LastPressKib = -1;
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
// plus the platform, the hook and a private home for settings, data, the history (the presses
// are recorded: never in the user's history) and the runtime directory.
std::vector<std::string> Environment(const std::string& platform, const std::string& display,
                                     const fs::path& home) {
    static const char* const Dropped[] = {
        "LD_PRELOAD=",        "QT_QPA_PLATFORM=", "DISPLAY=",         "WAYLAND_DISPLAY=",
        "XDG_CONFIG_HOME=",   "XDG_DATA_HOME=",   "XDG_RUNTIME_DIR=", "SOFTLOCK_PORTS=",
        "QT_STYLE_OVERRIDE=", "QT_SCALE_FACTOR=", "XDG_CONFIG_DIRS=", "XDG_STATE_HOME=",
        "LOCKUTIL_"};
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
    env.push_back("XDG_CONFIG_DIRS=" + (home / "no-system-config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("XDG_STATE_HOME=" + (home / "state").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
    env.push_back("SOFTLOCK_PORTS=" + (home / "ports").string());
    return env;
}

// A started program with the read end of its report pipe.
struct TStarted {
    pid_t Pid = 0;
    int Report = -1;
    long long StartNs = 0;
};

TStarted Start(const std::string& program, const std::vector<std::string>& env,
               const std::vector<std::string>& args = {}) {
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
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    TStarted started;
    started.StartNs = MonotonicNs();
    const int spawned =
        posix_spawn(&started.Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    if (spawned != 0) {
        Fail("cannot start " + program + ": " + std::strerror(spawned));
    }
    started.Report = report[0];
    return started;
}

// Reads the hook's one report line (the hook closes its end after it).
TRun ReadReport(const TStarted& started, const std::string& program) {
    std::string text;
    char buffer[256];
    const long long deadline = MonotonicNs() + RunTimeoutMs * 1000000LL;
    for (;;) {
        pollfd wait{started.Report, POLLIN, 0};
        const long long left = (deadline - MonotonicNs()) / 1000000;
        if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) == 0) {
            ::kill(started.Pid, SIGKILL);
            ::waitpid(started.Pid, nullptr, 0);
            Fail(program + " reported no first paint within " +
                 std::to_string(RunTimeoutMs / 1000) + " s");
        }
        const ssize_t got = ::read(started.Report, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(started.Report);
    long long painted = 0;
    long long ready = 0;
    int presses = 0;
    TRun run;
    char window[128] = {};
    if (std::sscanf(text.c_str(), "first-paint %lld ready %lld presses %d %ld %ld %ld window %127s",
                    &painted, &ready, &presses, &run.FirstPressKib, &run.SecondPressKib,
                    &run.LastPressKib, window) != 7) {
        Fail(program + " gave no first-paint report (is the hook preloaded?)");
    }
    run.PaintNs = static_cast<double>(painted - started.StartNs);
    run.ReadyNs = static_cast<double>(ready - started.StartNs);
    run.Window = window;
    return run;
}

// Starts program, waits for its report and its end.
TRun RunOnce(const TProgram& program, const std::vector<std::string>& env) {
    const TStarted started = Start(program.Path, env, program.Args);
    TRun run = ReadReport(started, program.Path);
    int status = 0;
    rusage usage{};
    if (::wait4(started.Pid, &status, 0, &usage) != started.Pid) {
        Fail("cannot wait for " + program.Path);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail(program.Path + " did not end cleanly (status " + std::to_string(status) + ")");
    }
    if (run.Window != program.Window) {
        Fail("the first window " + program.Path + " painted was " + run.Window + ", not " +
             program.Window + ": are the demo settings in place?");
    }
    run.PeakKib = static_cast<double>(usage.ru_maxrss);
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The medians of one program's runs.
struct TFigures {
    std::vector<double> Paint, Ready, Peak;
    double MedianPaint() const { return Median(Paint); }
    double MedianReady() const { return Median(Ready); }
    double MedianPeak() const { return Median(Peak); }
};

std::string MiB(double kib) {
    return benchtable::Number(kib / 1024, 1) + " MiB";
}

// One row of a figure against a floor with a ratio target.
void TargetRow(const std::string& figure, double value, double floor, bool memory, double target,
               const std::string& floorName) {
    using namespace benchtable;
    const std::string measured = memory ? MiB(value) : Duration(value);
    const std::string floorText = memory ? MiB(floor) : Duration(floor);
    PrintRow(figure, measured, floorText, Ratio(value / floor),
             "<= " + Number(target, 2) + "x " + floorName, Verdict(value / floor <= target));
}

// Runs the program, the two floors (and the other revision) in turns, the order rotating, and
// prints the rows of this platform.
void Measure(const TOptions& options, const std::string& platform, const std::string& display,
             const fs::path& home) {
    const std::vector<std::string> env = Environment(platform, display, home);
    std::vector<TProgram> programs{{LOCKUTIL_PROGRAM, "main"},
                                   {LOCKUTIL_BARE_WINDOW, "BareWindow"},
                                   {LOCKUTIL_BARE_WINDOW_CHECKED, "BareWindowChecked"}};
    if (!options.Other.empty()) {
        programs.push_back({options.Other, "main"});
    }
    std::vector<TFigures> figures(programs.size());
    const std::size_t n = programs.size();
    for (int i = 0; i < options.WarmUps + options.Runs; ++i) {
        std::vector<TRun> runs(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(i)) % n;
            runs[which] = RunOnce(programs[which], env);
        }
        std::fprintf(stderr, "%s run %2d%s:", platform.c_str(), i + 1,
                     i < options.WarmUps ? " (warm-up)" : "");
        for (std::size_t k = 0; k < n; ++k) {
            std::fprintf(stderr, "  %s %.1f/%.1f ms %.0f KiB",
                         k == 0   ? "program"
                         : k == 1 ? "bare"
                         : k == 2 ? "checked"
                                  : "other",
                         runs[k].PaintNs / 1e6, runs[k].ReadyNs / 1e6, runs[k].PeakKib);
            if (i >= options.WarmUps) {
                figures[k].Paint.push_back(runs[k].PaintNs);
                figures[k].Ready.push_back(runs[k].ReadyNs);
                figures[k].Peak.push_back(runs[k].PeakKib);
            }
        }
        std::fprintf(stderr, "\n");
    }
    const std::string where = platform == "xcb" ? "Xvfb" : platform;
    const std::string of = " (median of " + std::to_string(options.Runs) + ")";
    const TFigures& program = figures[0];
    const TFigures& bare = figures[1];
    const TFigures& checked = figures[2];
    TargetRow("start-up to first paint, " + where + of, program.MedianPaint(), bare.MedianPaint(),
              false, BareTarget, "bare window");
    TargetRow("start-up to first paint, " + where + of, program.MedianPaint(),
              checked.MedianPaint(), false, CheckedTarget, "window + DES + GBK");
    TargetRow("start-up to ready (queued work done), " + where + of, program.MedianReady(),
              checked.MedianReady(), false, CheckedTarget, "window + DES + GBK");
    TargetRow("peak resident memory, " + where + of, program.MedianPeak(), bare.MedianPeak(), true,
              BareTarget, "bare window");
    TargetRow("peak resident memory, " + where + of, program.MedianPeak(), checked.MedianPeak(),
              true, CheckedTarget, "window + DES + GBK");
    using namespace benchtable;
    PrintRow("  floors: window + DES + GBK against the bare window, " + where,
             Duration(checked.MedianReady()) + ", " + MiB(checked.MedianPeak()),
             Duration(bare.MedianReady()) + ", " + MiB(bare.MedianPeak()),
             Ratio(checked.MedianReady() / bare.MedianReady()) + ", " +
                 Ratio(checked.MedianPeak() / bare.MedianPeak()),
             "(informs: what the two checks cost)", "-");
    if (n > 3) {
        const TFigures& other = figures[3];
        const std::string against = " against " + options.OtherLabel;
        PrintRow("compare: first paint, " + where + against, Duration(program.MedianPaint()),
                 Duration(other.MedianPaint()), Ratio(program.MedianPaint() / other.MedianPaint()),
                 "(informs: this build / " + options.OtherLabel + ")", "-");
        PrintRow("compare: ready, " + where + against, Duration(program.MedianReady()),
                 Duration(other.MedianReady()), Ratio(program.MedianReady() / other.MedianReady()),
                 "(informs: this build / " + options.OtherLabel + ")", "-");
        PrintRow("compare: peak memory, " + where + against, MiB(program.MedianPeak()),
                 MiB(other.MedianPeak()), Ratio(program.MedianPeak() / other.MedianPeak()),
                 "(informs: this build / " + options.OtherLabel + ")", "-");
    }
}

// The bare window after each part of the start-up alone, runs of all parts in turns; each part
// as the time and memory it adds to the bare window ("none").
void MeasureParts(const TOptions& options, const std::string& platform, const std::string& display,
                  const fs::path& home) {
    const std::vector<std::string> env = Environment(platform, display, home);
    static const char* const Parts[][2] = {
        {"none", "-"},
        {"icon-before", "window icon, before: the .ico and QIcon::addFile (probes every plugin)"},
        {"icon-now", "window icon, now: the PNG sizes through the built-in PNG reader"},
        {"icon-theme",
         "window icon, installed, on a desktop naming a theme: the theme's PNG sizes"},
        {"des-before",
         "DES check, before: configuration file, default + legacy provider, error queue cleared"},
        {"des-now", "DES check, now: legacy provider alone, no configuration file"},
        {"gbk", "GBK check (encoder and decoder made once)"},
        {"regex-before", "the settings' 3 regular expressions, before plain comparisons"},
        {"driver", "driver library: dlopen of the software lock, entry point resolved"},
        {"settings", "the demo settings read and checked"},
        {"translation", "the toolkit's Chinese texts (qtbase_zh_CN)"},
        {"skin", "the built-in skin (style sheet, stored unpacked) on the whole application"}};
    const std::size_t n = std::size(Parts);
    std::vector<TFigures> figures(n);
    for (int i = 0; i < options.WarmUps + options.Runs; ++i) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(i)) % n;
            const TRun run =
                RunOnce({LOCKUTIL_STARTUP_PARTS, "BareWindowParts", {Parts[which][0]}}, env);
            if (i >= options.WarmUps) {
                figures[which].Paint.push_back(run.PaintNs);
                figures[which].Peak.push_back(run.PeakKib);
            }
        }
    }
    const std::string where = platform == "xcb" ? "Xvfb" : platform;
    const double paint = figures[0].MedianPaint();
    const double peak = figures[0].MedianPeak();
    using namespace benchtable;
    for (std::size_t k = 1; k < n; ++k) {
        const double addedNs = figures[k].MedianPaint() - paint;
        const double addedKib = figures[k].MedianPeak() - peak;
        PrintRow("  part: " + std::string(Parts[k][1]) + ", " + where,
                 (addedNs >= 0 ? "+" : "") + Duration(addedNs) + ", " + (addedKib >= 0 ? "+" : "") +
                     Number(addedKib, 0) + " KiB",
                 Duration(paint) + ", " + MiB(peak), "-",
                 "(informs: bare window + this part, against the bare window)", "-");
    }
}

// Resident memory after 100 presses (view and upgrade alternating, on the demo lock in the
// software lock) against after the first press and after the first of each kind, offscreen; and
// the same with the memo emptied after each press, which leaves what the presses keep besides
// their lines. Medians of a few starts.
void MeasurePresses(const TOptions& options, const fs::path& home) {
    std::vector<TProgram> programs{{LOCKUTIL_PROGRAM, "main"}};
    if (!options.Other.empty()) {
        programs.push_back({options.Other, "main"});
    }
    using namespace benchtable;
    const std::string presses = std::to_string(Presses);
    for (const bool clear : {false, true}) {
        std::vector<std::string> env = Environment("offscreen", "", home);
        env.push_back("LOCKUTIL_PRESSES=" + presses);
        if (clear) {
            env.push_back("LOCKUTIL_CLEAR_MEMO=1");
        }
        for (std::size_t k = 0; k < programs.size(); ++k) {
            std::vector<double> first, second, last;
            for (int i = 0; i < PressStarts; ++i) {
                const TRun run = RunOnce(programs[k], env);
                if (run.FirstPressKib <= 0 || run.SecondPressKib <= 0 || run.LastPressKib <= 0) {
                    Fail("no memory figures from the presses of " + programs[k].Path);
                }
                std::fprintf(stderr, "presses%s %s: after 1 %ld KiB, 2 %ld KiB, %d %ld KiB\n",
                             clear ? " (memo emptied)" : "", programs[k].Path.c_str(),
                             run.FirstPressKib, run.SecondPressKib, Presses, run.LastPressKib);
                first.push_back(static_cast<double>(run.FirstPressKib));
                second.push_back(static_cast<double>(run.SecondPressKib));
                last.push_back(static_cast<double>(run.LastPressKib));
            }
            const double after = Median(last);
            const std::string who = k == 0 ? "" : ", " + options.OtherLabel;
            const auto row = [&](const std::string& figure, double before,
                                 const std::string& floorName, bool target) {
                PrintRow(figure + who + " (median of " + std::to_string(PressStarts) + ")",
                         MiB(after), MiB(before) + " " + floorName, Ratio(after / before),
                         "<= 1.01x (+" + Number(after - before, 0) + " KiB)",
                         target && k == 0 ? Verdict(after / before <= PressGrowthTarget) : "-");
            };
            if (!clear) {
                row("resident memory after " + presses +
                        " presses (view/upgrade alternating, software lock)",
                    Median(first), "after the 1st", true);
                row("  the same against each kind pressed once", Median(second), "after the 2nd",
                    true);
            } else {
                row("  the same with the memo emptied after each press (no lines kept)",
                    Median(second), "after the 2nd", true);
            }
        }
    }
}

// CPU time (ns) and context switches of every thread of pid so far.
struct TCpu {
    double Ns = 0;
    long Switches = 0;
};

TCpu CpuOf(pid_t pid) {
    TCpu cpu;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (dir == nullptr) {
        Fail("cannot list " + tasks);
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string task = tasks + "/" + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        double ns = 0;
        if (schedstat >> ns) {
            cpu.Ns += ns;
        }
        std::ifstream status(task + "/status");
        std::string line;
        while (std::getline(status, line)) {
            long count = 0;
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &count) == 1 ||
                std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &count) == 1) {
                cpu.Switches += count;
            }
        }
    }
    ::closedir(dir);
    return cpu;
}

// The CPU time and wakeups of the program and the bare window, both left running for
// IdleSeconds after their first paint.
void MeasureIdle(const std::string& platform, const std::string& display, const fs::path& home) {
    std::vector<std::string> env = Environment(platform, display, home);
    env.push_back("LOCKUTIL_STAY=1");
    const std::vector<TProgram> programs{{LOCKUTIL_PROGRAM, "main"},
                                         {LOCKUTIL_BARE_WINDOW, "BareWindow"}};
    std::vector<TStarted> started;
    std::vector<TCpu> before;
    for (const TProgram& program : programs) {
        started.push_back(Start(program.Path, env));
        ReadReport(started.back(), program.Path);
    }
    // Let what the first paint set off settle, then watch.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const TStarted& s : started) {
        before.push_back(CpuOf(s.Pid));
    }
    std::this_thread::sleep_for(std::chrono::seconds(IdleSeconds));
    std::vector<TCpu> used;
    for (std::size_t k = 0; k < started.size(); ++k) {
        const TCpu after = CpuOf(started[k].Pid);
        used.push_back({after.Ns - before[k].Ns, after.Switches - before[k].Switches});
        ::kill(started[k].Pid, SIGTERM);
        ::waitpid(started[k].Pid, nullptr, 0);
    }
    const std::string where = platform == "xcb" ? "Xvfb" : platform;
    using namespace benchtable;
    const auto text = [](const TCpu& cpu) {
        return Duration(cpu.Ns) + ", " + std::to_string(cpu.Switches) + " wakeups";
    };
    // A focused text field's caret blinks (two wakeups a second) in any Qt window, the bare one
    // included: the program is held to no wakeups of its own beyond that.
    PrintRow("idle CPU over " + std::to_string(IdleSeconds) + " s after the first paint, " + where,
             text(used[0]), text(used[1]), "-",
             "0 wakeups of its own (<= the bare window's caret blink)",
             Verdict(used[0].Switches <= used[1].Switches + 2));
}

// A private home: the demo settings where start-up reads them, the demo lock with its code and
// category plugged in and upgraded by one press of the program, empty data.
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
    const fs::path settings = home / "config" / "SecurityLock" / "UPSoftdog.ini";
    fs::copy_file(LOCKUTIL_DEMO_SETTINGS, settings);
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::string> env = Environment("offscreen", "", home);
    const std::string secrets = settings.string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"create", "demo", "--id", "3F5A0C17", "--secrets", secrets},
          std::vector<std::string>{"set-code", "demo", "ENT-2026-0815", "--secrets", secrets},
          std::vector<std::string>{"set-category", "demo", "生产企业", "--secrets", secrets}}) {
        const TStarted tool = Start(LOCKUTIL_SOFTLOCK_TOOL, env, args);
        ::close(tool.Report);
        int status = 0;
        if (::waitpid(tool.Pid, &status, 0) != tool.Pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            Fail("softlock " + args[0] + " failed on the demo lock");
        }
    }
    std::vector<std::string> upgrade = env;
    upgrade.push_back("LOCKUTIL_PRESSES=1");
    upgrade.push_back("LOCKUTIL_UPGRADE_FIRST=1");
    RunOnce({LOCKUTIL_PROGRAM, "main"}, upgrade);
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
        } else if (const char* other = value("--other")) {
            options.Other = other;
        } else if (const char* label = value("--other-label")) {
            options.OtherLabel = label;
        } else {
            Fail("unknown argument " + arg +
                 " (--runs=N, --warm-ups=N, --display=:N, --other=PROGRAM, --other-label=NAME)");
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
    MeasureParts(options, "offscreen", "", home);
    if (!options.Display.empty()) {
        MeasureParts(options, "xcb", options.Display, home);
    }
    MeasurePresses(options, home);
    MeasureIdle("offscreen", "", home);
    if (!options.Display.empty()) {
        MeasureIdle("xcb", options.Display, home);
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
