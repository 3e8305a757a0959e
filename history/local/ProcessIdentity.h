// Who a process is across reboots, PID namespaces and reused process ids: its id, the boot, the
// PID namespace the id belongs to and its start time.
#pragma once

#include <QString>

// The running process and the boot it runs in.
struct TProcessIdentity {
    qint64 Pid = 0;
    QString BootId;          // /proc/sys/kernel/random/boot_id
    qint64 ProcessStart = 0; // the process's start time after boot, in clock ticks
    qint64 PidNamespace = 0; // the inode of /proc/self/ns/pid; 0: not known (an older record)
};

// This process.
TProcessIdentity CurrentProcess();

// True when the process of identity still runs, or may: same boot, and its id names a process
// that started at the same time; a process of another PID namespace, whose id means another
// process here, is taken to run (nothing here can tell that it has ended).
bool ProcessIsAlive(const TProcessIdentity& identity);
