// The softlock tool's commands: each prints its result and answers the exit status.
#pragma once

#include "CommandLine.h"
#include "SoftLockTool.h"

#include <ostream>

namespace softlocktool {

// Where a command prints its results and its remarks.
struct Context {
    std::ostream& Out;
    std::ostream& Err;
};

// A lock with chosen identifier and secrets, to test the program with.
int Create(Context& context, const Parsed& parsed);
// Which locks find would look at, and which of them it could not read.
int List(Context& context, const Parsed& parsed);
// Everything about a lock a tester needs, except its secrets.
int Show(Context& context, const Parsed& parsed);
// Pulling a lock out while the program holds it open is a case to test.
int Unplug(Context& context, const Parsed& parsed);
// Puts an unplugged lock back, as the same lock.
int Plug(Context& context, const Parsed& parsed);
// Reads memory through the driver, as the program does.
int Read(Context& context, const Parsed& parsed);
// Writes memory through the driver, as the program does.
int Write(Context& context, const Parsed& parsed);
// Upgrades through the driver, as the program's upgrade does.
int Upgrade(Context& context, const Parsed& parsed);
// Failures the program must report can be made to happen on demand.
int SetFault(Context& context, const Parsed& parsed);
// Scripts need the directory the tool and the program share.
int PrintPorts(Context& context, const Parsed& parsed);

} // namespace softlocktool
