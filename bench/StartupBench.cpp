// Start-up benchmark: process start to first paint and to ready (what the program queued until
// its first paint done), peak resident memory, memory after 100 presses and idle CPU of the
// program on the demo settings, against two floors: the bare window (the program's widgets,
// captions and fonts) and that window after one DES block and one GBK decode; runs interleaved,
// on each display given. A program of another revision can run in the same turns (--other).
// Then the command line's start-up against its own floors (CliStartup.cpp). Every program is
// started, timed and measured by the one runner (BenchRunner.h).
#include "BenchRunner.h"
#include "BenchTable.h"
#include "CliStartup.h"

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace benchtable;

namespace {

constexpr int ReportFd = 3;
constexpr double CheckedTarget = 1.05;
constexpr double PressGrowthTarget = 1.01;

struct TOptions {
    int Runs = 15;
    int WarmUps = FullOrQuick(2, 0);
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

// The environment of a run: the home's, with the platform, the hook (reporting on ReportFd)
// and the display.
std::vector<std::string> Environment(const TBenchHome& home, const std::string& platform,
                                     const std::string& display,
                                     std::vector<std::string> extra = {}) {
    extra.push_back("LD_PRELOAD=" LOCKUTIL_FIRST_PAINT_HOOK);
    extra.push_back("LOCKUTIL_FIRST_PAINT_FD=" + std::to_string(ReportFd));
    extra.push_back("QT_QPA_PLATFORM=" + platform);
    if (!display.empty()) {
        extra.push_back("DISPLAY=" + display);
    }
    return home.Environment(extra);
}

// Reads the hook's report: the first paint and ready against the start, the presses' memory.
TRun ParseReport(const std::string& text, long long startNs, const std::string& program) {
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
    run.PaintNs = static_cast<double>(painted - startNs);
    run.ReadyNs = static_cast<double>(ready - startNs);
    run.Window = window;
    return run;
}

// Starts program, waits for its report and its end.
TRun RunOnce(const TProgram& program, const std::vector<std::string>& env) {
    TSpawn spawn;
    spawn.Args = {program.Path};
    spawn.Args.insert(spawn.Args.end(), program.Args.begin(), program.Args.end());
    spawn.Env = env;
    spawn.ReportFd = ReportFd;
    TChild child = Start(spawn);
    TRun run = ParseReport(ReadReport(child), child.StartNs, program.Path);
    run.PeakKib = Wait(child, 0).PeakKib;
    if (run.Window != program.Window) {
        Fail("the first window " + program.Path + " painted was " + run.Window + ", not " +
             program.Window + ": are the demo settings in place?");
    }
    return run;
}

// The medians of one program's runs.
struct TFigures {
    std::vector<double> Paint, Ready, Peak;
    double MedianPaint() const { return Median(Paint); }
    double MedianReady() const { return Median(Ready); }
    double MedianPeak() const { return Median(Peak); }
};

std::string Where(const std::string& platform) {
    return platform == "xcb" ? "Xvfb" : platform;
}

// Runs the program, the two floors (and the other revision) in turns, the order rotating, and
// prints the rows of this platform.
void Measure(const TOptions& options, const std::string& platform, const std::string& display,
             const TBenchHome& home) {
    const std::vector<std::string> env = Environment(home, platform, display);
    std::vector<TProgram> programs{{LOCKUTIL_PROGRAM, "main"},
                                   {LOCKUTIL_BARE_WINDOW, "BareWindow"},
                                   {LOCKUTIL_BARE_WINDOW_CHECKED, "BareWindowChecked"}};
    if (!options.Other.empty()) {
        programs.push_back({options.Other, "main"});
    }
    static const char* const Names[] = {"program", "bare", "checked", "other"};
    std::vector<TFigures> figures(programs.size());
    InTurns(programs.size(), options.WarmUps, options.Runs, [&](std::size_t which, bool kept) {
        const TRun run = RunOnce(programs[which], env);
        std::fprintf(stderr, "%s %s%s: %.1f/%.1f ms %.0f KiB\n", platform.c_str(), Names[which],
                     kept ? "" : " (warm-up)", run.PaintNs / 1e6, run.ReadyNs / 1e6, run.PeakKib);
        if (kept) {
            figures[which].Paint.push_back(run.PaintNs);
            figures[which].Ready.push_back(run.ReadyNs);
            figures[which].Peak.push_back(run.PeakKib);
        }
    });
    const std::string where = Where(platform);
    const std::string of = " (median of " + std::to_string(options.Runs) + ")";
    const TFigures& program = figures[0];
    const TFigures& bare = figures[1];
    const TFigures& checked = figures[2];
    const std::string floorName = "window + DES + GBK";
    TargetRow("start-up to first paint, " + where + of, program.MedianPaint(),
              checked.MedianPaint(), TUnit::Time, CheckedTarget, floorName);
    TargetRow("peak resident memory, " + where + of, program.MedianPeak(), checked.MedianPeak(),
              TUnit::Memory, CheckedTarget, floorName);
    TargetRow("start-up to ready (queued work done), " + where + of, program.MedianReady(),
              checked.MedianReady(), TUnit::Time, CheckedTarget, floorName);
    InformRow("  first paint against the bare window, " + where, program.MedianPaint(),
              bare.MedianPaint(), TUnit::Time, "floor = the bare window");
    InformRow("  peak memory against the bare window, " + where, program.MedianPeak(),
              bare.MedianPeak(), TUnit::Memory, "floor = the bare window");
    InformRow("  floors: window + DES + GBK against the bare window, first paint, " + where,
              checked.MedianPaint(), bare.MedianPaint(), TUnit::Time, "what the two checks cost");
    InformRow("  floors: window + DES + GBK against the bare window, peak memory, " + where,
              checked.MedianPeak(), bare.MedianPeak(), TUnit::Memory, "what the two checks cost");
    if (programs.size() > 3) {
        const TFigures& other = figures[3];
        const std::string against = " against " + options.OtherLabel;
        const std::string note = "this build / " + options.OtherLabel;
        InformRow("compare: first paint, " + where + against, program.MedianPaint(),
                  other.MedianPaint(), TUnit::Time, note);
        InformRow("compare: ready, " + where + against, program.MedianReady(), other.MedianReady(),
                  TUnit::Time, note);
        InformRow("compare: peak memory, " + where + against, program.MedianPeak(),
                  other.MedianPeak(), TUnit::Memory, note);
    }
}

// The bare window after each part of the start-up alone, runs of all parts in turns; each part
// as the time and memory it adds to the bare window ("none").
void MeasureParts(const TOptions& options, const std::string& platform, const std::string& display,
                  const TBenchHome& home) {
    const std::vector<std::string> env = Environment(home, platform, display);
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
    std::vector<TFigures> figures(std::size(Parts));
    InTurns(std::size(Parts), options.WarmUps, options.Runs, [&](std::size_t which, bool kept) {
        const TRun run =
            RunOnce({LOCKUTIL_STARTUP_PARTS, "BareWindowParts", {Parts[which][0]}}, env);
        if (kept) {
            figures[which].Paint.push_back(run.PaintNs);
            figures[which].Peak.push_back(run.PeakKib);
        }
    });
    const std::string where = Where(platform);
    const double paint = figures[0].MedianPaint();
    const double peak = figures[0].MedianPeak();
    for (std::size_t k = 1; k < std::size(Parts); ++k) {
        const double addedNs = figures[k].MedianPaint() - paint;
        const double addedKib = figures[k].MedianPeak() - peak;
        PrintRow("  part: " + std::string(Parts[k][1]) + ", " + where,
                 (addedNs >= 0 ? "+" : "") + Duration(addedNs) + ", " + (addedKib >= 0 ? "+" : "") +
                     Number(addedKib, 0) + " KiB",
                 Duration(paint) + ", " + Mebibytes(peak),
                 Ratio(figures[k].MedianPaint() / paint) + ", " +
                     Ratio(figures[k].MedianPeak() / peak),
                 "(informs: bare window + this part, against the bare window)", "-");
    }
}

// Resident memory after 100 presses (view and upgrade alternating, on the demo lock in the
// software lock) against after the first press and after the first of each kind, offscreen; and
// the same with the memo emptied after each press, which leaves what the presses keep besides
// their lines. Medians of a few starts.
void MeasurePresses(const TOptions& options, const TBenchHome& home) {
    std::vector<TProgram> programs{{LOCKUTIL_PROGRAM, "main"}};
    if (!options.Other.empty()) {
        programs.push_back({options.Other, "main"});
    }
    const int pressCount = FullOrQuick(100, 4);
    const int starts = FullOrQuick(5, 1);
    const std::string presses = std::to_string(pressCount);
    const std::string of = " (median of " + std::to_string(starts) + ")";
    for (const bool clear : {false, true}) {
        std::vector<std::string> extra{"LOCKUTIL_PRESSES=" + presses};
        if (clear) {
            extra.push_back("LOCKUTIL_CLEAR_MEMO=1");
        }
        const std::vector<std::string> env = Environment(home, "offscreen", "", extra);
        for (std::size_t k = 0; k < programs.size(); ++k) {
            std::vector<double> first, second, last;
            for (int i = 0; i < starts; ++i) {
                const TRun run = RunOnce(programs[k], env);
                if (run.FirstPressKib <= 0 || run.SecondPressKib <= 0 || run.LastPressKib <= 0) {
                    Fail("no memory figures from the presses of " + programs[k].Path);
                }
                std::fprintf(stderr, "presses%s %s: after 1 %ld KiB, 2 %ld KiB, %d %ld KiB\n",
                             clear ? " (memo emptied)" : "", programs[k].Path.c_str(),
                             run.FirstPressKib, run.SecondPressKib, pressCount, run.LastPressKib);
                first.push_back(static_cast<double>(run.FirstPressKib));
                second.push_back(static_cast<double>(run.SecondPressKib));
                last.push_back(static_cast<double>(run.LastPressKib));
            }
            const double after = Median(last);
            const std::string who = k == 0 ? "" : ", " + options.OtherLabel;
            const auto row = [&](const std::string& figure, double before,
                                 const std::string& floorName, bool target) {
                PrintRow(figure + who + of, Mebibytes(after), Mebibytes(before) + " " + floorName,
                         Ratio(after / before), "<= 1.01x (+" + Number(after - before, 0) + " KiB)",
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

// The CPU time and wakeups of the program and the bare window, both left running for a while
// after their first paint.
void MeasureIdle(const std::string& platform, const std::string& display, const TBenchHome& home) {
    const int idleSeconds = FullOrQuick(10, 1);
    const std::vector<std::string> env = Environment(home, platform, display, {"LOCKUTIL_STAY=1"});
    const std::vector<TProgram> programs{{LOCKUTIL_PROGRAM, "main"},
                                         {LOCKUTIL_BARE_WINDOW, "BareWindow"}};
    std::vector<TChild> started;
    std::vector<TCpu> before;
    for (const TProgram& program : programs) {
        TSpawn spawn;
        spawn.Args = {program.Path};
        spawn.Env = env;
        spawn.ReportFd = ReportFd;
        started.push_back(Start(spawn));
        ReadReport(started.back());
    }
    // Let what the first paint set off settle, then watch.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const TChild& child : started) {
        before.push_back(CpuOf(child.Pid));
    }
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    std::vector<TCpu> used;
    for (std::size_t k = 0; k < started.size(); ++k) {
        const TCpu after = CpuOf(started[k].Pid);
        used.push_back({after.Ns - before[k].Ns, after.Switches - before[k].Switches});
        Stop(started[k]);
    }
    const auto text = [](const TCpu& cpu) {
        return Duration(cpu.Ns) + ", " + std::to_string(cpu.Switches) + " wakeups";
    };
    const auto ratio = [](double value, double floor) {
        return floor > 0 ? Ratio(value / floor) : value > 0 ? std::string("inf") : Ratio(1);
    };
    // A focused text field's caret blinks (two wakeups a second) in any Qt window, the bare one
    // included: the program is held to no wakeups of its own beyond that.
    PrintRow("idle CPU over " + std::to_string(idleSeconds) + " s after the first paint, " +
                 Where(platform),
             text(used[0]), text(used[1]),
             ratio(static_cast<double>(used[0].Switches), static_cast<double>(used[1].Switches)) +
                 " wakeups",
             "0 wakeups of its own (<= the bare window's caret blink)",
             Verdict(used[0].Switches <= used[1].Switches + 2));
}

// The demo lock with its code and category plugged in the home's ports and upgraded by one
// press of the program.
void PlugDemoLock(const TBenchHome& home) {
    home.PlugDemoLock(false);
    RunOnce({LOCKUTIL_PROGRAM, "main"},
            Environment(home, "offscreen", "", {"LOCKUTIL_PRESSES=1", "LOCKUTIL_UPGRADE_FIRST=1"}));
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
    {
        const TBenchHome home("startup-bench");
        PlugDemoLock(home);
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
    }
    MeasureCommandLine(options.Runs, options.WarmUps);
    return 0;
}
