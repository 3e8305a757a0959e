// The software lock's handle table: handles given out by open, taken back by close.
#include "SoftLockHandles.h"

#include <utility>

namespace softlock {

std::optional<std::uint16_t> HandleTable::Add(OpenedLock lock) {
    std::lock_guard<std::mutex> hold(Mutex_);
    if (Open_.size() >= MaxHandles) {
        return std::nullopt;
    }
    // Handles go round rather than being reused at once, so a stale handle is seen as one.
    do {
        ++Last_;
    } while (Last_ == 0 || Open_.count(Last_) != 0);
    Open_.emplace(Last_, std::move(lock));
    return Last_;
}

std::optional<OpenedLock> HandleTable::Find(std::uint16_t handle) {
    std::lock_guard<std::mutex> hold(Mutex_);
    const auto it = Open_.find(handle);
    if (it == Open_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool HandleTable::Remove(std::uint16_t handle) {
    std::lock_guard<std::mutex> hold(Mutex_);
    return Open_.erase(handle) == 1;
}

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

} // namespace softlock
