// Who a process is across reboots and reused process ids: its id, the boot and its start time.
#pragma once

#include <QString>

// The running process and the boot it runs in.
struct TProcessIdentity {
    qint64 Pid = 0;
    QString BootId;          // /proc/sys/kernel/random/boot_id
    qint64 ProcessStart = 0; // the process's start time after boot, in clock ticks
};

// This process.
TProcessIdentity CurrentProcess();

// True when the process of identity still runs: same boot, and its id names a process that
// started at the same time.
bool ProcessIsAlive(const TProcessIdentity& identity);
