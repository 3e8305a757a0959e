// The command line's start-up: `upsoftdog view --json` on the demo lock, process start to exit
// and peak resident memory, against a bare Qt Core program that starts and exits; runs of the two
// in turns, medians.
#include "CliStartup.h"

#include "BenchRunner.h"
#include "BenchTable.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace benchtable;

namespace {

constexpr double TimeTarget = 1.5;
constexpr double MemoryTarget = 1.3;

} // namespace

void MeasureCommandLine(int runs, int warmUps) {
    const TBenchHome home("cli-bench");
    const std::vector<std::string> env = home.Environment();
    // The demo lock, upgraded, with its enterprise code and category: the view shows all three.
    home.PlugDemoLock(true);

    struct TProgram {
        const char* Name;
        std::vector<std::string> Args;
        std::vector<double> Times = {};
        std::vector<double> Peaks = {};
    };
    std::vector<TProgram> programs{{"view", {LOCKUTIL_CLI_PROGRAM, "view", "--json"}},
                                   {"bare Qt Core", {LOCKUTIL_BARE_CORE}}};
    InTurns(programs.size(), warmUps, runs, [&](std::size_t which, bool kept) {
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

    const std::string of = " (median of " + std::to_string(runs) + ")";
    TargetRow("upsoftdog view --json, demo lock: start to exit" + of, Median(programs[0].Times),
              Median(programs[1].Times), TUnit::Time, TimeTarget, "bare QCoreApplication");
    TargetRow("upsoftdog view --json: peak resident memory" + of, Median(programs[0].Peaks),
              Median(programs[1].Peaks), TUnit::Memory, MemoryTarget, "bare QCoreApplication");
}
