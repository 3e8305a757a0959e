// The softlock tool's commands, as a function the tests call in process.
#pragma once

#include "CommandLine.h"

#include <iosfwd>
#include <vector>

// Exit status of the tool: done, the operation failed, or the command line is wrong.
constexpr int SoftlockExitOk = 0;
constexpr int SoftlockExitFailed = 1;
constexpr int SoftlockExitUsage = 2;

// Runs one softlock command line (argv[0] is the program's name): results go to out, errors to
// err. Never throws; answers the exit status.
int SoftlockMain(int argc, char** argv, std::ostream& out, std::ostream& err);

namespace softlocktool {

// A command's name and every option it takes but --help, as the shells' completion is made
// from them.
struct CommandOptions {
    const char* Name;
    std::vector<OptionSpec> Options;
};
std::vector<CommandOptions> CommandsAndOptions();

} // namespace softlocktool
