// A plan's report on the command line (--plan): its lines, ending with the exit code the command
// would give, and its JSON object.
#pragma once

#include "LockReport.h"

#include <QJsonObject>
#include <QStringList>

// The lines of report's plan, the separator last.
QStringList PlanLines(const TLockReport& report);
// The JSON object of report's plan.
QJsonObject PlanJson(const TLockReport& report);
