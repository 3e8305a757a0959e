// Work shared out among the machine's cores, for the checks that go over many entries at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

// Calls work(first, step) on step threads (threads, or one per core when 0; the calling thread
// is one of them), each taking the items first, first + step, first + 2 step, ... of items;
// answers once every thread has ended.
template <typename Work> void OnEveryCore(std::size_t items, int threads, const Work& work) {
    const std::size_t step =
        std::max<std::size_t>(1, threads > 0 ? static_cast<std::size_t>(threads)
                                             : std::max(1U, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (std::size_t first = 1; first < step && first < items; ++first) {
        pool.emplace_back([&work, first, step] { work(first, step); });
    }
    work(0, step);
    for (std::thread& thread : pool) {
        thread.join();
    }
}
