// Waiting for a lock to be plugged in or pulled out.
#include "LockWait.h"

#include "CliOutput.h"
#include "LockPresence.h"

#include <QThread>

namespace {

// Polls the driver until a lock appears or goes away. Each wait loops over FindLock, which
// switches between current and legacy words through a shared flag, so a given kind of lock is
// looked for every second pass. The two waits for a lock also refresh the progress line and clear
// it at the end.
const QString WaitingFor = QStringLiteral("等待插入数字安全锁……");

// The driver's find is asked at most this often while waiting.
constexpr std::chrono::milliseconds PollInterval{250};

void Pause() {
    QThread::msleep(static_cast<unsigned long>(PollInterval.count()));
}

} // namespace

TLockWait::TLockWait(LockDriverEntry entry, const TLockSettings& settings, bool quiet)
    : Entry_(entry), Settings_(settings), Quiet_(quiet) {}

std::string TLockWait::FindLock() {
    const TAccessWords& words = FindLegacyNext_ ? Settings_.LegacyWords : Settings_.CurrentWords;
    // Flipped on every call, whatever the find's result, and carried over from one wait to the
    // next.
    FindLegacyNext_ = !FindLegacyNext_;
    return FindLockNumber(Entry_, words);
}

void TLockWait::ShowWaiting(std::chrono::steady_clock::duration waited) const {
    if (Quiet_) {
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    const QString waiting = WaitingFor + QStringLiteral("（%1 秒）").arg(seconds);
    ShowProgress(Status_.isEmpty() ? waiting : Status_ + QStringLiteral("　") + waiting);
}

void TLockWait::ForLock(int seconds) {
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::seconds(seconds);
    while (FindLock().empty()) {
        const auto waited = std::chrono::steady_clock::now() - start;
        // Checked after a failed find, so even a short limit gets one find. Running out of time is
        // not reported to the caller.
        if (seconds > 0 && waited >= limit) {
            break;
        }
        ShowWaiting(waited);
        Pause();
    }
    ShowProgress(QString());
}

std::string TLockWait::ForAnyLock() {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (std::string number = FindLock(); !number.empty()) {
            ShowProgress(QString());
            return number;
        }
        ShowWaiting(std::chrono::steady_clock::now() - start);
        Pause();
    }
}

// Pulled: neither kind of find has answered with its number, one after the other.
void TLockWait::UntilPulled(const std::string& number) {
    // A different lock's number counts as a miss too. Two misses in a row cover both word sets;
    // one alone may just be the wrong set. The number must not be empty, or an empty find would
    // match it forever.
    int misses = 0;
    while (misses < 2) {
        misses = FindLock() == number ? 0 : misses + 1;
        if (misses < 2) {
            Pause();
        }
    }
}
