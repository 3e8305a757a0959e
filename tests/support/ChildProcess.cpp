// Runs a piece of a test in a forked child.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace testsupport {

namespace {
// Both streams, or what is buffered would be printed by the parent and the child alike.
void FlushOutput() {
    std::cout.flush();
    std::fflush(stdout);
}
} // namespace

int InChild(const std::function<int()>& body) {
    FlushOutput();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork";
        return -1;
    }
    if (pid == 0) {
        const int status = body();
        FlushOutput();
        ::_exit(status);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChecksHoldInChild(const std::function<void()>& checks) {
    return InChild([&] {
               checks();
               return ::testing::Test::HasFailure() ? 1 : 0;
           }) == 0;
}

void BecomeUnprivileged(const std::filesystem::path& root) {
    if (::geteuid() != 0) {
        return;
    }
    constexpr uid_t Nobody = 65534;
    ASSERT_EQ(::lchown(root.c_str(), Nobody, Nobody), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), Nobody, Nobody), 0) << entry.path();
    }
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(Nobody), 0);
    ASSERT_EQ(::setuid(Nobody), 0);
    ASSERT_NE(::geteuid(), 0u);
}

} // namespace testsupport
