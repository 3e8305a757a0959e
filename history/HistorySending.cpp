// The sender thread: asked to send, sending, and waited for within the bound.
#include "HistorySending.h"

#include "BoundedWork.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>

// What the sender thread shares with the front end's thread, under Mutex.
struct THistorySending::TShared {
    std::unique_ptr<THistorySender> Sender; // used on the sender thread alone
    std::mutex Mutex;
    std::condition_variable Wake;
    std::condition_variable Done;
    bool Pending = false;
    bool Running = false;
    bool Stop = false;
    bool Ended = false;   // the thread has let its sender go
    quint64 Finished = 0; // sends ended
    THistorySync Last;    // what the last one did
};

THistorySending::THistorySending(int boundMs) : BoundMs_(boundMs) {}

THistorySending::~THistorySending() {
    if (!Thread_.joinable()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundMs_);
    std::unique_lock lock(Shared_->Mutex);
    // The sends the presses asked for go first, then the thread ends; all within one bound.
    Shared_->Done.wait_until(lock, deadline,
                             [this] { return !Shared_->Running && !Shared_->Pending; });
    Shared_->Stop = true;
    Shared_->Wake.notify_all();
    const bool ended = Shared_->Done.wait_until(lock, deadline, [this] { return Shared_->Ended; });
    lock.unlock();
    if (ended) {
        Thread_.join();
    } else {
        Abandon();
    }
}

void THistorySending::Abandon() {
    {
        const std::lock_guard lock(Shared_->Mutex);
        Shared_->Stop = true;
    }
    Shared_->Wake.notify_all();
    Thread_.detach();
    Shared_.reset();
    NoteAbandonedWork();
}

bool THistorySending::Start(const std::function<std::unique_ptr<THistorySender>()>& make) {
    if (Thread_.joinable()) {
        return true;
    }
    auto shared = std::make_shared<TShared>();
    shared->Sender = make();
    if (!shared->Sender) {
        return false;
    }
    Shared_ = shared;
    Thread_ = std::thread([shared] { Loop(shared); });
    return true;
}

void THistorySending::Loop(const std::shared_ptr<TShared>& shared) {
    TShared& s = *shared;
    std::unique_lock lock(s.Mutex);
    for (;;) {
        s.Wake.wait(lock, [&s] { return s.Pending || s.Stop; });
        if (s.Stop) {
            break;
        }
        s.Pending = false;
        s.Running = true;
        lock.unlock();
        THistorySync sync = s.Sender->Send();
        lock.lock();
        s.Running = false;
        s.Last = std::move(sync);
        ++s.Finished;
        s.Done.notify_all();
    }
    // Its connections were made on this thread and end on it.
    lock.unlock();
    s.Sender.reset();
    lock.lock();
    s.Ended = true;
    s.Done.notify_all();
}

void THistorySending::Later() {
    if (!Shared_) {
        return;
    }
    {
        const std::lock_guard lock(Shared_->Mutex);
        Shared_->Pending = true;
    }
    Shared_->Wake.notify_all();
}

std::optional<THistorySync> THistorySending::Now() {
    TShared& s = *Shared_;
    std::unique_lock lock(s.Mutex);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundMs_);
    // A send running now may have begun before the last record: it ends first, and when the
    // server did not take its records, another try now would only wait as long again.
    if (s.Running) {
        const quint64 running = s.Finished + 1;
        if (!s.Done.wait_until(lock, deadline, [&] { return s.Finished >= running; })) {
            lock.unlock();
            Abandon();
            return std::nullopt;
        }
        if (!s.Last.Problem.isEmpty()) {
            return s.Last;
        }
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundMs_);
    }
    const quint64 target = s.Finished + 1 + (s.Running ? 1 : 0);
    s.Pending = true;
    s.Wake.notify_all();
    if (!s.Done.wait_until(lock, deadline, [&] { return s.Finished >= target; })) {
        lock.unlock();
        // Whatever holds it up may never end: it goes on alone, and a later send starts afresh.
        Abandon();
        return std::nullopt;
    }
    return s.Last;
}

QString THistorySending::UnusableProblem() const {
    if (!Shared_) {
        return {};
    }
    const std::lock_guard lock(Shared_->Mutex);
    return Shared_->Last.Unusable ? Shared_->Last.Problem : QString();
}

bool THistorySending::WaitFor(int ms) {
    if (!Shared_) {
        return true;
    }
    std::unique_lock lock(Shared_->Mutex);
    return Shared_->Done.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return !Shared_->Running && !Shared_->Pending; });
}
