// Waiting, bounded, for something another process or thread brings about.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Asks done every `every` until it answers true or within has passed; whether it answered true.
// It answers as soon as done does: a condition that comes and goes is not asked again.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds within,
                    std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
}

} // namespace testsupport
