// The benchmarks' summary rows and the medians they are computed from.
#include "BenchTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace benchtable {

namespace {

// Turns measurements into table text and keeps the medians behind them. A benchmark program calls
// RunInterleaved, which feeds its results to a TMedianReporter; ReportRuns files the medians in
// Medians_, and Nanoseconds and Counter read them back through Find, so lookups work only after
// the run. Duration, Ratio, Number and Verdict format the cells that PrintRow writes. Rows go to
// standard output and the usual report to standard error, so the rows can be collected alone.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The row's fields are tab-separated, so none may hold a tab or a line break.
std::string Field(const std::string& text) {
    std::string clean = text;
    for (char& c : clean) {
        if (c == '\t' || c == '\n') {
            c = ' ';
        }
    }
    return clean;
}

} // namespace

void PrintRow(const std::string& figure, const std::string& value, const std::string& floor,
              const std::string& ratio, const std::string& target, const std::string& met) {
    std::printf("ROW\t%s\t%s\t%s\t%s\t%s\t%s\n", Field(figure).c_str(), Field(value).c_str(),
                Field(floor).c_str(), Field(ratio).c_str(), Field(target).c_str(),
                Field(met).c_str());
    std::fflush(stdout);
}

bool Quick() {
    static const bool quick = [] {
        const char* value = std::getenv("BENCH_QUICK");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return quick;
}

namespace {

std::string InUnit(double value, TUnit unit) {
    return unit == TUnit::Memory ? Mebibytes(value) : Duration(value);
}

} // namespace

void TargetRow(const std::string& figure, double value, double floor, TUnit unit, double target,
               const std::string& floorName) {
    const double ratio = value / floor;
    PrintRow(figure, InUnit(value, unit), InUnit(floor, unit), Ratio(ratio),
             "<= " + Number(target, 2) + "x " + floorName, Verdict(ratio <= target));
}

void InformRow(const std::string& figure, double value, double floor, TUnit unit,
               const std::string& note) {
    PrintRow(figure, InUnit(value, unit), InUnit(floor, unit), Ratio(value / floor),
             "(informs: " + note + ")", "-");
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Mebibytes(double kib) {
    return Number(kib / 1024, 1) + " MiB";
}

std::string Duration(double ns) {
    // The size without its sign picks the unit, so a negative difference scales like a positive
    // one: -2500 prints as "-2.50 us".
    const double magnitude = std::fabs(ns);
    if (magnitude < 1e3) {
        return Format("%.0f ns", ns);
    }
    if (magnitude < 1e6) {
        return Format(magnitude < 1e4 ? "%.2f us" : "%.1f us", ns / 1e3);
    }
    if (magnitude < 1e9) {
        return Format(magnitude < 1e7 ? "%.3f ms" : "%.1f ms", ns / 1e6);
    }
    return Format("%.2f s", ns / 1e9);
}

std::string Ratio(double ratio) {
    return Format(ratio < 10 ? "%.3fx" : "%.1fx", ratio);
}

std::string Verdict(bool met) {
    return met ? "met" : "NOT met";
}

std::string Number(double value, int decimals) {
    char format[16];
    // The doubled percent sign comes out as a single one, so decimals = 1 builds the format
    // "%.1f".
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    return Format(format, value);
}

TMedianReporter::TMedianReporter() : benchmark::ConsoleReporter(OO_Tabular) {
    // Standard output carries the summary rows only.
    SetOutputStream(&std::cerr);
}

void TMedianReporter::ReportRuns(const std::vector<Run>& reports) {
    benchmark::ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        // A single repetition (a quick run) has no aggregates: its one run is its median.
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        const bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.error_occurred || (!single && !isMedian)) {
            continue;
        }
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) {
            name += "/" + run.run_name.args;
        }
        TMedian median;
        median.Nanoseconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        for (const auto& [counter, value] : run.counters) {
            median.Counters[counter] = value.value;
        }
        Medians_[name] = std::move(median);
    }
}

const TMedianReporter::TMedian& TMedianReporter::Find(const std::string& name) const {
    const auto it = Medians_.find(name);
    if (it == Medians_.end()) {
        std::fprintf(stderr, "benchmark %s did not run (filtered out or failed)\n", name.c_str());
        // Ends the program rather than answering a default, so that no ratio is computed from a
        // missing figure.
        std::exit(2);
    }
    return it->second;
}

double TMedianReporter::Nanoseconds(const std::string& name) const {
    return Find(name).Nanoseconds;
}

double TMedianReporter::Counter(const std::string& name, const std::string& counter) const {
    const TMedian& median = Find(name);
    const auto it = median.Counters.find(counter);
    if (it == median.Counters.end()) {
        std::fprintf(stderr, "benchmark %s has no counter %s\n", name.c_str(), counter.c_str());
        std::exit(2);
    }
    return it->second;
}

bool RunInterleaved(int argc, char** argv, TMedianReporter& reporter, int repetitions) {
    // Defaults first, so that the same flags given on the command line win.
    std::string repeat = "--benchmark_repetitions=" + std::to_string(FullOrQuick(repetitions, 1));
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string briefly = "--benchmark_min_time=0.001";
    std::vector<char*> args{argv[0], repeat.data(), interleave.data(), aggregates.data()};
    if (Quick()) {
        args.push_back(briefly.data());
    }
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return false;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace benchtable
