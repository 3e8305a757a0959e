// The one runner of the benchmarks that start programs: spawn, time from start to exit, peak
// resident memory from wait4's rusage, every wait bounded; and the private home they run in.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace benchtable {

// Prints what went wrong, prefixed with the benchmark program's name, and exits with 2.
[[noreturn]] void Fail(const std::string& what);

// The monotonic clock in nanoseconds, the clock a start and a preloaded hook's report share.
long long MonotonicNs();

// This process's environment, one "NAME=value" a string.
std::vector<std::string> CurrentEnvironment();

// One program to start: its path and arguments, its environment, and what it must exit with.
struct TSpawn {
    std::vector<std::string> Args; // the program's path first
    std::vector<std::string> Env;
    int WantedExit = 0;
    // A pipe on this descriptor of the child (a preloaded hook's report), read until it closes;
    // -1 for none.
    int ReportFd = -1;
    // Longest the run may take before it is killed and the benchmark fails, in milliseconds.
    int TimeoutMs = 60000;
    // The file standard error goes to (made or emptied), named when the run fails; empty for
    // /dev/null. Standard output always goes to /dev/null.
    std::string ErrorLog;
};

// A started program: its pid, its pidfd (for bounded waits), the read end of its report pipe.
struct TChild {
    pid_t Pid = 0;
    int PidFd = -1;
    int Report = -1;
    long long StartNs = 0;
    std::string Path;
    std::string ErrorLog;
    long long DeadlineNs = 0;
};

// The end of one run.
struct TRunResult {
    double Ns = 0;      // from just before the spawn to the end of wait4
    double PeakKib = 0; // peak resident memory (ru_maxrss)
    std::string Report; // what the child wrote on its report descriptor
};

// Starts a program (standard output and error to /dev/null); fails when it cannot.
TChild Start(const TSpawn& spawn);
// Reads the child's report until the child closes it; the child is killed and the benchmark
// fails when that takes past the run's deadline.
std::string ReadReport(TChild& child);
// Waits, within the run's deadline, for the child's exit; fails unless it exits with wanted.
TRunResult Wait(TChild& child, int wantedExit);
// Waits, within the run's deadline, for the child's exit (killed at the deadline); whether it
// exited with wanted. For a helper whose failure the caller reports, or may ignore.
bool Ended(TChild& child, int wantedExit);
// Ends a child left running (SIGTERM, then SIGKILL after a few seconds) and reaps it.
void Stop(TChild& child);
// Start, ReadReport when a report is asked for, Wait.
TRunResult Run(const TSpawn& spawn);

// Runs each of count programs once a turn, the order rotating from turn to turn so that none
// always meets a warmer cache; the first warmUps turns are not kept. run(which, kept).
void InTurns(std::size_t count, int warmUps, int runs,
             const std::function<void(std::size_t which, bool kept)>& run);

// A private home for the programs a benchmark starts, removed with it: the demo's settings
// where start-up looks for them, and folders of its own for data, state (the history: never the
// user's), the runtime directory and the software lock's ports. It is made under
// BENCH_WORK_DIR (the build's disk) when that is set, else in the temporary folder.
class TBenchHome {
public:
    explicit TBenchHome(const std::string& name);
    ~TBenchHome();
    TBenchHome(const TBenchHome&) = delete;
    TBenchHome& operator=(const TBenchHome&) = delete;

    const std::filesystem::path& Path() const { return Path_; }
    // The demo settings' copy that start-up finds.
    std::filesystem::path Settings() const;
    // This process's environment without what changes what Qt or the program does or where it
    // reads and writes (the platform, displays, preloads, the session bus, every XDG folder, the
    // software lock's ports, LOCKUTIL_*), with the home's folders instead; then extra.
    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const;
    // Plugs the demo lock into the home's ports with its enterprise code and category, by the
    // software lock's tool; upgraded by the tool when asked, else as a lock not yet upgraded.
    void PlugDemoLock(bool upgraded) const;

private:
    std::filesystem::path Path_;
};

} // namespace benchtable
