// The software lock's handles: which image file each open handle of this process reaches.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace softlock {

// One handle given out by open: which image file it reaches and which lock it was then.
struct OpenedLock {
    std::filesystem::path Dir;
    std::string Name;
    std::uint32_t HardwareId = 0;

    std::filesystem::path File() const { return Dir / Name; }
};

// Handles belong to the process, as a driver's handles do; several threads may use them.
class HandleTable {
public:
    // A new non-zero handle for the lock, or nullopt when every value is in use.
    std::optional<std::uint16_t> Add(OpenedLock lock);
    // The lock behind an open handle, or nullopt.
    std::optional<OpenedLock> Find(std::uint16_t handle);
    // False when the handle was not (or no longer) open.
    bool Remove(std::uint16_t handle);

private:
    static constexpr std::size_t MaxHandles = 0xFFFF; // every 16-bit value but 0
    std::mutex Mutex_;
    std::map<std::uint16_t, OpenedLock> Open_;
    std::uint16_t Last_ = 0;
};

// The process's one handle table.
HandleTable& Handles();

} // namespace softlock
