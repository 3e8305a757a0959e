// A process's identity from /proc: its id, the boot id, its PID namespace and its start time.
#include "ProcessIdentity.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ReadBootId() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(file.readAll().trimmed());
}

// The PID namespace this process's ids belong to; 0 when /proc does not say.
qint64 PidNamespace() {
    struct stat st {};
    return ::stat("/proc/self/ns/pid", &st) == 0 ? static_cast<qint64>(st.st_ino) : 0;
}

// The 22nd field of /proc/PID/stat; 0 when the process is gone or a zombie (killed, not yet
// reaped). The command name (field 2) can hold blanks and parentheses, so the fields are counted
// after its last parenthesis.
qint64 StartTime(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) {
        return 0;
    }
    // After ") " come field 3 (state) onwards: the start time is the 20th of them.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") {
        return 0;
    }
    return fields[19].toLongLong();
}

} // namespace

TProcessIdentity CurrentProcess() {
    // Kept per process id: a forked child is a process of its own.
    static TProcessIdentity self;
    if (self.Pid != ::getpid()) {
        self.Pid = ::getpid();
        self.BootId = ReadBootId();
        self.ProcessStart = StartTime(self.Pid);
        self.PidNamespace = PidNamespace();
    }
    return self;
}

bool ProcessIsAlive(const TProcessIdentity& identity) {
    const TProcessIdentity self = CurrentProcess();
    if (identity.BootId.isEmpty() || identity.BootId != self.BootId || identity.Pid <= 0) {
        return false;
    }
    // Its id names another process here, or none: it may well run still.
    if (identity.PidNamespace != 0 && self.PidNamespace != 0 &&
        identity.PidNamespace != self.PidNamespace) {
        return true;
    }
    const qint64 started = StartTime(identity.Pid);
    return started != 0 && started == identity.ProcessStart;
}
