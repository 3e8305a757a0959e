// Running upsoftdog's command: the settings and the driver, then one lock, a wait for one, or
// the production loop.
#pragma once

#include "CliOptions.h"

// Runs what options ask for and answers the exit code (ExitCodes.h). Needs a QCoreApplication.
int RunCli(const TCliOptions& options);
