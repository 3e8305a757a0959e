// The benchmarks' summary rows and the medians they are computed from.
#pragma once

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace benchtable {

// The next definition of a function that a benchmark program wraps to count its calls (the
// library's own); aborts when there is none.
template <typename F> F NextDefinition(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "cannot find the library's %s\n", name);
        std::abort();
    }
    F function;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// Prints one row of the summary table that scripts/bench.sh gathers from every benchmark
// program: the figure, the floor it is held against, their ratio, the target and whether it is
// met ("met", "NOT met", or "-" for a row that only informs).
void PrintRow(const std::string& figure, const std::string& value, const std::string& floor,
              const std::string& ratio, const std::string& target, const std::string& met);

// Whether this is a quick run (scripts/bench.sh --quick exports BENCH_QUICK=1): every row once,
// with small counts and few repetitions, to show that it still runs; its figures say nothing.
bool Quick();
// full in a full run, quick in a quick one: a program's counts and repetitions.
template <typename T> T FullOrQuick(T full, T quick) {
    return Quick() ? quick : full;
}

// One figure held against a floor: the ratio and the verdict are computed here, so a row can
// leave out neither. Target 0 makes a row that only informs.
enum class TUnit { Time, Memory };
void TargetRow(const std::string& figure, double value, double floor, TUnit unit, double target,
               const std::string& floorName);
// The same for a row that only informs; note says what it tells.
void InformRow(const std::string& figure, double value, double floor, TUnit unit,
               const std::string& note);

// The median of values (of an even count, the mean of the middle two); 0 for none.
double Median(std::vector<double> values);

// A duration given in nanoseconds, in the unit that reads best ("850 ns", "12.4 us", "3.21 ms").
std::string Duration(double ns);
// A size given in KiB, in MiB with one decimal ("33.7 MiB").
std::string Mebibytes(double kib);
// A ratio with two decimals and its sign ("1.07x").
std::string Ratio(double ratio);
// "met" or "NOT met".
std::string Verdict(bool met);
// A number with the given decimals.
std::string Number(double value, int decimals);

// Keeps the median real time and counters of each benchmark (by its name with arguments, e.g.
// "BM_Find/100") and prints Google Benchmark's usual report to standard error.
class TMedianReporter : public benchmark::ConsoleReporter {
public:
    TMedianReporter();
    void ReportRuns(const std::vector<Run>& reports) override;

    // Median real time per iteration in nanoseconds; aborts when the benchmark did not run.
    double Nanoseconds(const std::string& name) const;
    // Median of a user counter; aborts when the benchmark or counter is missing.
    double Counter(const std::string& name, const std::string& counter) const;

private:
    struct TMedian {
        double Nanoseconds = 0;
        std::map<std::string, double> Counters;
    };
    const TMedian& Find(const std::string& name) const;
    std::map<std::string, TMedian> Medians_;
};

// Runs every registered benchmark as repeated runs in random interleaved order (so a figure and
// its floor see the same machine), keeping the medians; a quick run makes one short run of
// each. Command-line flags of Google Benchmark given after the program name override the
// defaults. Answers false when a flag is unknown.
bool RunInterleaved(int argc, char** argv, TMedianReporter& reporter, int repetitions = 9);

} // namespace benchtable
