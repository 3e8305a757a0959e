// Runs what a test needs in another process: a piece of the test in a forked child, or a program
// of its own with its output read through pipes. The tests' one child-process runner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Starts body in a forked child, which ends with what body answers; answers the child's process
// id (-1, with the test failed, when it cannot fork). The caller waits for it.
pid_t StartChild(const std::function<int()>& body);

// Runs body in a forked child and answers its exit status (-1 when it did not exit).
int InChild(const std::function<int()>& body);

// Runs checks in a forked child; true when every check held there. The child's failures are
// printed by GoogleTest as they happen.
bool ChecksHoldInChild(const std::function<void()>& checks);

// Root reads and writes whatever the permissions say: a child that must meet them gives the
// test's files below root to nobody and becomes nobody. A test run by another user meets them
// anyway, and nothing changes.
void BecomeUnprivileged(const std::filesystem::path& root);

// A path at which the user that BecomeUnprivileged makes can start program (a program of the
// build tree): program itself when that user reaches it or no user is changed (the test is not
// root); else a copy, with the private library folder and the example settings at their places
// beside it, in a temporary folder that user can enter (a checkout under a home that is 0700).
// Empty, with the reason in why, when no copy reaches that user either: the test then skips.
std::string StartableUnprivileged(const std::string& program, std::string* why);

// A program started as a process of its own, its standard error (and output) read through pipes;
// killed, if it still runs, when the object goes.
class TChildProcess {
public:
    // Starts args[0] with args, in this process's environment with env's variables put over it;
    // outputPipeSize, when given, sets the size of the standard output pipe.
    TChildProcess(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}, int outputPipeSize = 0);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // Reads standard error until a line that starts with prefix (true, with the seconds from the
    // start to that line) or until the deadline.
    bool WaitForLine(const std::string& prefix, std::chrono::milliseconds deadline,
                     double& seconds);
    // The wait status once the process has ended, waiting up to deadline; nothing while it runs.
    std::optional<int> Ended(std::chrono::milliseconds deadline);
    // Bytes waiting unread in the standard output pipe.
    int OutputWaiting() const;
    // Everything on standard output, once the process has closed it.
    std::string Output() const;

    // The process id (-1 when it could not start).
    pid_t Pid() const { return Pid_; }
    // What standard error has shown so far, as WaitForLine read it.
    const std::string& Err() const { return Text_; }

private:
    using Clock = std::chrono::steady_clock;
    pid_t Pid_ = -1;
    int Err_ = -1;
    int Out_ = -1;
    Clock::time_point Started_;
    Clock::time_point Seen_;
    std::string Text_;
    std::optional<int> Status_;
};

} // namespace testsupport
