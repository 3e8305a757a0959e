// How a softlock command stops short: a wrong command line, or an operation that failed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace softlocktool {

// A command line that is wrong in itself: exit 2, nothing done.
struct UsageError {
    std::string Message;
    std::vector<std::string> More; // further problems, each told on a line of its own
};

// A well-formed command that could not be carried out: exit 1.
struct Failure {
    std::string Message;
};

// Ends the command before it changes anything; SoftlockMain adds the hint to the help.
[[noreturn]] inline void Usage(std::string message) {
    throw UsageError{std::move(message), {}};
}

// Ends the command with several problems at once, each on a line of its own.
[[noreturn]] inline void Usage(std::vector<std::string> messages) {
    std::string first = std::move(messages.front());
    messages.erase(messages.begin());
    throw UsageError{std::move(first), std::move(messages)};
}

// Ends the command with the reason the operation could not be done.
[[noreturn]] inline void Fail(std::string message) {
    throw Failure{std::move(message)};
}

} // namespace softlocktool
