// upsoftdog central: the administrator's commands on the central database, run by the history
// library, with the administrator's password asked on the terminal when nothing else gave it.
#pragma once

#include "CliOptions.h"

// Runs the central command of options; answers the exit code.
int RunCentral(const TCliOptions& options);
