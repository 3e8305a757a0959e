// Runs a piece of a test in a forked child, or a program as a process of its own.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

// Forks pieces of a test or spawns programs, and turns what happens to them into values a test can
// check. The forking helpers build on one another: StartChild forks, InChild waits and decodes the
// status, and the check runner and the probe for the unprivileged user go through InChild, so
// changes of user or failures there leave the parent as it was. TChildProcess instead starts a
// program with posix_spawn and keeps the read ends of its two pipes; the text, read time and wait
// status it collects are shared by its waiting methods and its destructor.
extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {
constexpr uid_t Nobody = 65534;

// Both streams, or what is buffered would be printed by the parent and the child alike.
void FlushOutput() {
    std::cout.flush();
    std::fflush(stdout);
}

// Whether the unprivileged user can start program: asked as that user, in a child.
bool NobodyCanStart(const fs::path& program) {
    // The groups and the group id must go first: after setuid the process may no longer change
    // them. setuid by root also sets the real user id, which is the one access() checks. A drop
    // that fails counts as "cannot start".
    return InChild([&] {
               const bool dropped =
                   ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
               return dropped && ::access(program.c_str(), R_OK | X_OK) == 0 ? 0 : 1;
           }) == 0;
}

// The folder the copies go to, made once for the test program and removed when it ends (a
// forked child ends with _exit and leaves it).
class TCopies {
public:
    ~TCopies() {
        if (!Root.empty()) {
            std::error_code ec;
            fs::remove_all(Root, ec);
        }
    }
    fs::path Root;
};

// Copies what the program finds beside itself, by the same relative paths as the build tree's.
void CopyBeside(const fs::path& programDir, const fs::path& copyDir, const fs::path& relative) {
    // Folding ".." as text means the path works before its folders exist: "../lib" beside Root/bin
    // becomes Root/lib. A source that does not exist is passed over.
    const fs::path from = (programDir / relative).lexically_normal();
    if (!fs::exists(from)) {
        return;
    }
    const fs::path to = (copyDir / relative).lexically_normal();
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}
} // namespace

pid_t StartChild(const std::function<int()>& body) {
    FlushOutput();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork";
        return -1;
    }
    if (pid == 0) {
        const int status = body();
        // _exit writes out no stdio buffers, so what the body printed would be lost without this
        // flush.
        FlushOutput();
        ::_exit(status);
    }
    return pid;
}

int InChild(const std::function<int()>& body) {
    const pid_t pid = StartChild(body);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // A child killed by a signal gives -1. Only the low eight bits of the body's answer arrive, so
    // 256 would read as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChecksHoldInChild(const std::function<void()>& checks) {
    // The fork copies the current test's result too, so a failure recorded before the call also
    // makes the answer false.
    return InChild([&] {
               checks();
               return ::testing::Test::HasFailure() ? 1 : 0;
           }) == 0;
}

void BecomeUnprivileged(const std::filesystem::path& root) {
    if (::geteuid() != 0) {
        return;
    }
    // Ownership changes while the process is still root. The iterator does not visit root itself,
    // hence this separate call, and lchown changes a link rather than its target.
    ASSERT_EQ(::lchown(root.c_str(), Nobody, Nobody), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), Nobody, Nobody), 0) << entry.path();
    }
    // This cannot be undone in the process, so it belongs in a child's body. A failed ASSERT only
    // returns from this function; the caller carries on.
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(Nobody), 0);
    ASSERT_EQ(::setuid(Nobody), 0);
    ASSERT_NE(::geteuid(), 0u);
}

std::string StartableUnprivileged(const std::string& program, std::string* why) {
    if (::geteuid() != 0 || NobodyCanStart(program)) {
        return program;
    }
    static TCopies copies;
    std::error_code ec;
    if (copies.Root.empty()) {
        // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own.
        std::string pattern = (fs::temp_directory_path() / "softlock-programs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            *why = "cannot make a folder for a copy of " + program;
            return {};
        }
        copies.Root = pattern;
        // mkdtemp makes the folder 0700, which would shut out the very user the copy is for.
        fs::permissions(copies.Root,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        ec);
    }
    const fs::path source(program);
    const fs::path copy = copies.Root / "bin" / source.filename();
    if (!fs::exists(copy)) {
        fs::create_directories(copy.parent_path(), ec);
        fs::copy_file(source, copy, ec);
        CopyBeside(source.parent_path(), copy.parent_path(), LOCKUTIL_PRIVATE_LIBDIR_FROM_PROGRAM);
        CopyBeside(source.parent_path(), copy.parent_path(),
                   LOCKUTIL_EXAMPLE_SETTINGS_FROM_PROGRAM);
    }
    // Errors left in ec above are not looked at one by one: this probe decides whether the copy is
    // usable.
    if (!NobodyCanStart(copy)) {
        *why = "the unprivileged user (uid 65534) can reach neither " + program +
               " (a folder above it is closed to other users, as a 0700 home is) nor a copy in " +
               copies.Root.string();
        return {};
    }
    return copy.string();
}

TChildProcess::TChildProcess(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, int outputPipeSize)
    : Started_(Clock::now()) {
    // Close-on-exec keeps these four descriptors out of the program; the dup2 actions below give
    // it plain copies as its streams 1 and 2. The parent must close its write ends, or reading
    // would never meet end of file.
    int err[2];
    int out[2];
    if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make pipes";
        return;
    }
    if (outputPipeSize > 0) {
        ::fcntl(out[1], F_SETPIPE_SZ, outputPipeSize);
    }
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Split at the first "=" only: "A=b=c" gives A the value "b=c". The map holds each name
        // once, so env's value replaces the inherited one.
        all[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    }
    for (const auto& [name, value] : env) {
        all[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : all) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // Pointers are taken only once entries is complete, because a growing vector moves its
    // strings.
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (::posix_spawn(&Pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << args[0];
        Pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    ::close(out[1]);
    Err_ = err[0];
    Out_ = out[0];
}

TChildProcess::~TChildProcess() {
    // With a status stored, the process has been reaped and its id may belong to another one, so
    // nothing is killed.
    if (Pid_ > 0 && !Status_) {
        ::kill(Pid_, SIGKILL);
        ::waitpid(Pid_, nullptr, 0);
    }
    ::close(Err_);
    ::close(Out_);
}

bool TChildProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds deadline,
                                double& seconds) {
    // The deadline runs from the program's start, not from this call.
    const auto end = Started_ + deadline;
    for (;;) {
        std::size_t start = 0;
        // Searches all text so far, including what earlier calls read, but only finished lines:
        // with "a\nrea" and prefix "re" it reads on until the newline comes.
        for (std::size_t nl; (nl = Text_.find('\n', start)) != std::string::npos; start = nl + 1) {
            if (Text_.compare(start, prefix.size(), prefix) == 0) {
                seconds = std::chrono::duration<double>(Seen_ - Started_).count();
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd fd{Err_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::read(Err_, chunk, sizeof chunk);
        // Zero means the program closed its standard error, so no further line can come.
        if (n <= 0) {
            return false;
        }
        Seen_ = Clock::now();
        Text_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<int> TChildProcess::Ended(std::chrono::milliseconds deadline) {
    // Here the deadline runs from the call. The status is asked for before the clock, so a zero
    // deadline still checks once.
    const auto end = Clock::now() + deadline;
    while (!Status_ && Pid_ > 0) {
        int status = 0;
        if (::waitpid(Pid_, &status, WNOHANG) == Pid_) {
            // Kept because a process can be reaped only once; later calls answer from it. It is
            // the raw wait status, to be read with WIFEXITED and its like.
            Status_ = status;
        } else if (Clock::now() >= end) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return Status_;
}

int TChildProcess::OutputWaiting() const {
    int bytes = 0;
    ::ioctl(Out_, FIONREAD, &bytes);
    return bytes;
}

std::string TChildProcess::Output() const {
    std::string text;
    char chunk[4096];
    // Blocks until every write end is closed, and takes the bytes out of the pipe, so a second
    // call finds nothing.
    for (ssize_t n; (n = ::read(Out_, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace testsupport
