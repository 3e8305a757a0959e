// Runs a piece of a test in a forked child: to meet what only another process (or user) meets.
#pragma once

#include <filesystem>
#include <functional>

namespace testsupport {

// Runs body in a forked child and answers its exit status (-1 when it did not exit).
int InChild(const std::function<int()>& body);

// Runs checks in a forked child; true when every check held there. The child's failures are
// printed by GoogleTest as they happen.
bool ChecksHoldInChild(const std::function<void()>& checks);

// Root reads and writes whatever the permissions say: a child that must meet them gives the
// test's files below root to nobody and becomes nobody. A test run by another user meets them
// anyway, and nothing changes.
void BecomeUnprivileged(const std::filesystem::path& root);

} // namespace testsupport
