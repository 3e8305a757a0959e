// The sleep inhibitor's module, found through what the program's start hands over on the first
// write (Qt D-Bus comes with it), and asked within a bound.
#include "SleepInhibitor.h"

#include "BoundedWork.h"

#include <atomic>
#include <chrono>

#include <unistd.h>

namespace {

namespace Msg {
const QString Unanswered = QStringLiteral(
    "系统总线在 1 秒内没有应答：写入数字安全锁时没有阻止系统休眠或关机。本次运行不再提示。");
} // namespace Msg

// Longest the writes wait for the block, connecting to the system bus included.
constexpr std::chrono::milliseconds InhibitBound{1000};

// A module call still running (the bus never answered it): Qt D-Bus's connection thread is
// then stuck too, so the next writes go on at once instead of waiting for it again.
std::atomic<bool> Asking{false};
// The bus did not answer in time, and whether the operator has been told.
std::atomic<bool> Unanswered{false};
std::atomic<bool> Told{false};

// How the module's call is found, as the program's start handed it over.
std::atomic<TInhibitSleepCall (*)()> Finder{nullptr};

// Found once and kept; null when the module is not there.
TInhibitSleepCall Inhibit() {
    static const TInhibitSleepCall inhibit = [] {
        TInhibitSleepCall (*const find)() = Finder.load();
        return find != nullptr ? find() : nullptr;
    }();
    return inhibit;
}

} // namespace

void FindSleepInhibitorWith(TInhibitSleepCall (*find)()) {
    Finder.store(find);
}

TSleepInhibitor::TSleepInhibitor() {
    const TInhibitSleepCall inhibit = Inhibit();
    if (inhibit == nullptr) {
        return;
    }
    if (Asking.exchange(true)) {
        Unanswered.store(true);
        return;
    }
    const std::optional<int> lock = RunWithin<int>(
        InhibitBound,
        [inhibit] {
            const int held = inhibit();
            Asking.store(false);
            return held;
        },
        // A block granted after the writes went on without it is given back at once.
        [](int& late) {
            if (late >= 0) {
                ::close(late);
            }
        });
    if (!lock) {
        Unanswered.store(true);
        return;
    }
    Lock_ = *lock;
}

TSleepInhibitor::~TSleepInhibitor() {
    if (Lock_ >= 0) {
        ::close(Lock_);
    }
}

QString TakeSleepInhibitorNotice() {
    if (!Unanswered.load() || Told.exchange(true)) {
        return {};
    }
    return Msg::Unanswered;
}
