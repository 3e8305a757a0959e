// One lock's report on the command line: the press's report, its exit code, and the JSON object
// that --json prints at its end.
#pragma once

#include "ExitCodes.h"
#include "Press.h"

#include <QJsonObject>

struct TLockReport {
    // The command asked for: the view or the upgrade.
    TLockCommand Command = TLockCommand::View;
    TPressReport Press;
    // The lock was upgraded earlier in this run and was not pressed again.
    bool DoneEarlier = false;
    int Exit = ExitCode::Done;

    QJsonObject Json() const;
};

// The exit code of a press that came to report.
int ExitCodeOf(const TPressReport& report);
