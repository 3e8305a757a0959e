// Counts the live objects of a class, so a test can see that none outlives its use.
#pragma once

#include <atomic>

// Base of a class whose live objects are counted: one more on construction (copy included), one
// less on destruction. Adds no data to the objects; the count is shared by the whole process.
template <class T> class TLiveCount {
public:
    // How many objects of T exist right now (inspection only).
    static long LiveInstances() { return Count_.load(std::memory_order_relaxed); }

protected:
    TLiveCount() noexcept { Count_.fetch_add(1, std::memory_order_relaxed); }
    TLiveCount(const TLiveCount&) noexcept { Count_.fetch_add(1, std::memory_order_relaxed); }
    TLiveCount& operator=(const TLiveCount&) noexcept = default;
    ~TLiveCount() { Count_.fetch_sub(1, std::memory_order_relaxed); }

private:
    inline static std::atomic<long> Count_{0};
};
