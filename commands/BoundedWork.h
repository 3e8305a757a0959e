// Work on something outside the process (a server, the system bus) that may never answer: run
// on a thread of its own and waited for within a bound. Work still running at its bound is left
// to run alone, and the program then ends without running destructors that would wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Notes that a thread was left running past its bound: the program must end by EndProgram.
void NoteAbandonedWork();
// Whether any work was left running past its bound in this process.
bool AbandonedWork();
// Ends the program's main with code: standard output and error are flushed, and when work was
// left running, the process ends here (_exit) instead of running the destructors of static
// objects, some of which (Qt D-Bus's and Qt SQL's) would wait for that work for ever.
int EndProgram(int code);

// Runs work on a thread of its own and waits up to bound for its answer; nothing when it did not
// answer in time. A late answer is handed to discard (say, to close a descriptor nobody wants).
template <typename T>
std::optional<T> RunWithin(std::chrono::milliseconds bound, std::function<T()> work,
                           std::function<void(T&)> discard = nullptr) {
    struct TShared {
        std::mutex Mutex;
        std::condition_variable Done;
        std::optional<T> Answer;
        bool Abandoned = false;
    };
    auto shared = std::make_shared<TShared>();
    std::thread thread([shared, work = std::move(work), discard = std::move(discard)] {
        T answer = work();
        const std::lock_guard lock(shared->Mutex);
        if (shared->Abandoned) {
            if (discard) {
                discard(answer);
            }
            return;
        }
        shared->Answer.emplace(std::move(answer));
        shared->Done.notify_all();
    });
    std::unique_lock lock(shared->Mutex);
    if (shared->Done.wait_for(lock, bound, [&] { return shared->Answer.has_value(); })) {
        lock.unlock();
        thread.join();
        return std::move(shared->Answer);
    }
    shared->Abandoned = true;
    lock.unlock();
    thread.detach();
    NoteAbandonedWork();
    return std::nullopt;
}
