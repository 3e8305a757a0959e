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
    // What the request said of the question and the read-back, which a plan tells.
    TFinishAnswer Answer = TFinishAnswer::Ask;
    bool ReadBack = false;
    // The work order the press was made for, and its customer (--orders); empty: none.
    QString Order;
    QString Customer;

    QJsonObject Json() const;
};

// The exit code of a press that came to report.
int ExitCodeOf(const TPressReport& report);
// The exit code of a press that comes to end instead (a plan's other answer).
int ExitCodeOf(const TPressReport& report, const TPlannedEnd& end);
// The JSON value of bytes read from the lock, or null when not present.
QJsonValue LockTextOrNull(const std::string& bytes, bool present);
// Adds "order" and "customer" to object when report's press was made for a work order.
void InsertOrder(const TLockReport& report, QJsonObject& object);
