// The softlock tool's commands, as a function the tests call in process.
#pragma once

#include "CommandLine.h"

#include <iosfwd>
#include <string>
#include <vector>

// Exit status of the tool: done, the operation failed, or the command line is wrong.
constexpr int SoftlockExitOk = 0;
constexpr int SoftlockExitFailed = 1;
constexpr int SoftlockExitUsage = 2;

// Runs one softlock command line (argv[0] is the program's name): results go to out, errors to
// err. Never throws; answers the exit status.
int SoftlockMain(int argc, char** argv, std::ostream& out, std::ostream& err);

// Every option of the tool as a command line writes it ("--id", "-v"): each command's, those every
// command takes and the tool's own in Taken; the options taken only to be refused (those that once
// took secrets) in Refused. Each once, sorted: for the manual page's test.
struct TSoftlockOptions {
    std::vector<std::string> Taken;
    std::vector<std::string> Refused;
};
TSoftlockOptions SoftlockOptions();
namespace softlocktool {

// The lock a command names first: none, a plugged-in lock, or one in the drawer (a new lock's
// name is the user's own).
enum class LockArgument { None, Plugged, InDrawer };

// A command's name, every option it takes but --help, and the lock it names, as the shells'
// completion is made from them.
struct CommandOptions {
    const char* Name;
    std::vector<OptionSpec> Options;
    LockArgument Lock;
};
std::vector<CommandOptions> CommandsAndOptions();

} // namespace softlocktool
