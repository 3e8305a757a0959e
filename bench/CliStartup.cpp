// The command line's start-up: `upsoftdog view --json` on the demo lock, process start to exit
// and peak resident memory, with the history off and on, against a bare Qt Core program that
// does the least a view needs to be right (one DES block, one GBK decode), built like upsoftdog;
// and the history's share (on minus off) against a bare SQLite program that opens a file on the
// same disk, inserts one row and commits as the history does. All in turns, medians.
#include "CliStartup.h"

#include "BenchRunner.h"
#include "BenchTable.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace benchtable;

namespace {

constexpr double TimeTarget = 1.05;
constexpr double MemoryTarget = 1.03;
constexpr double HistoryTarget = 1.5;

// The demo settings with a [History] section of their own, read alone (--settings).
fs::path SettingsWith(const TBenchHome& home, const std::string& name, const std::string& history) {
    const fs::path file = home.Path() / name;
    fs::copy_file(home.Settings(), file);
    std::ofstream out(file, std::ios::app);
    out << "\n[History]\n" << history << "\n";
    if (!out) {
        Fail("cannot write " + file.string());
    }
    return file;
}

} // namespace

void MeasureCommandLine(int runs, int warmUps) {
    const TBenchHome home("cli-bench");
    const std::vector<std::string> env = home.Environment();
    // The demo lock, upgraded, with its enterprise code and category: the view shows all three.
    home.PlugDemoLock(true);
    // The history in the home, on the disk the floor's file is on.
    const fs::path history = home.Path() / "state" / "history.sqlite";
    const std::string off = SettingsWith(home, "history-off.ini", "Active=false").string();
    const std::string on =
        SettingsWith(home, "history-on.ini", "Active=true\nPath=" + history.string()).string();
    const fs::path floorFile = home.Path() / "state" / "floor.sqlite";

    struct TProgram {
        const char* Name;
        std::vector<std::string> Args;
        std::vector<double> Times = {};
        std::vector<double> Peaks = {};
    };
    std::vector<TProgram> programs{
        {"view, history off", {LOCKUTIL_CLI_PROGRAM, "view", "--json", "--settings", off}},
        {"view, history on", {LOCKUTIL_CLI_PROGRAM, "view", "--json", "--settings", on}},
        {"Qt Core + DES + GBK", {LOCKUTIL_BARE_CORE_CHECKED}},
        {"bare Qt Core", {LOCKUTIL_BARE_CORE}},
        {"bare SQLite commit", {LOCKUTIL_BARE_SQLITE, floorFile.string()}}};
    // At least one turn before the kept ones: the history's file, its key and the floor's file
    // are made by the first run of each, never a kept one.
    InTurns(programs.size(), std::max(warmUps, 1), runs, [&](std::size_t which, bool kept) {
        TProgram& program = programs[which];
        TSpawn spawn;
        spawn.Args = program.Args;
        spawn.Env = env;
        const TRunResult run = Run(spawn);
        std::fprintf(stderr, "command line %s%s: %.2f ms %.0f KiB\n", program.Name,
                     kept ? "" : " (warm-up)", run.Ns / 1e6, run.PeakKib);
        if (kept) {
            program.Times.push_back(run.Ns);
            program.Peaks.push_back(run.PeakKib);
        }
    });
    if (!fs::exists(history)) {
        Fail("upsoftdog view with the history on wrote no " + history.string());
    }

    const std::string of = " (median of " + std::to_string(runs) + ")";
    const double offTime = Median(programs[0].Times);
    const double onTime = Median(programs[1].Times);
    const double checkedTime = Median(programs[2].Times);
    const double bareTime = Median(programs[3].Times);
    const double sqliteTime = Median(programs[4].Times);
    const double offPeak = Median(programs[0].Peaks);
    const double onPeak = Median(programs[1].Peaks);
    const double checkedPeak = Median(programs[2].Peaks);
    const double barePeak = Median(programs[3].Peaks);
    const std::string floorName = "QCoreApplication + DES + GBK";
    TargetRow("upsoftdog view --json, demo lock, history off: start to exit" + of, offTime,
              checkedTime, TUnit::Time, TimeTarget, floorName);
    TargetRow("upsoftdog view --json, history off: peak resident memory" + of, offPeak, checkedPeak,
              TUnit::Memory, MemoryTarget, floorName);
    InformRow("upsoftdog view --json, history on: start to exit" + of, onTime, checkedTime,
              TUnit::Time, "floor = " + floorName);
    InformRow("upsoftdog view --json, history on: peak resident memory" + of, onPeak, checkedPeak,
              TUnit::Memory, "floor = " + floorName);
    TargetRow("  the history's share of view --json (on minus off): start to exit" + of,
              onTime - offTime, sqliteTime, TUnit::Time, HistoryTarget,
              "a bare SQLite program: open, insert a row, commit (WAL, synchronous=FULL)");
    InformRow("  peak memory, history on against off" + of, onPeak, offPeak, TUnit::Memory,
              "floor = the view with the history off; the history's library and its file");
    InformRow("  floors: QCoreApplication + DES + GBK against a bare one, start to exit",
              checkedTime, bareTime, TUnit::Time, "what the two checks cost");
    InformRow("  floors: QCoreApplication + DES + GBK against a bare one, peak memory", checkedPeak,
              barePeak, TUnit::Memory, "what the two checks cost");
}
