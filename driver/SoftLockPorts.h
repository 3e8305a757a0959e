// The software lock's ports directory: where image files are plugged in, and safe access to them.
#pragma once

#include "SoftLockImage.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace softlock {

// The environment variable that names the ports directory.
constexpr const char* PortsVariable = "SOFTLOCK_PORTS";
// How long an update waits for another holder of the same lock before answering busy.
constexpr std::chrono::milliseconds LockWait{2000};
// Longest lock name: the hidden lock and temporary file names must still fit a file name.
constexpr std::size_t MaxNameLength = 200;

// The ports directory: $SOFTLOCK_PORTS, else softlock/ports under the user's XDG data directory
// ($XDG_DATA_HOME, else ~/.local/share); nullopt when there is no home to put it in.
std::optional<std::filesystem::path> PortsDirectory();
// Where unplugged images are kept: "drawer" beside the ports directory.
std::filesystem::path DrawerDirectory(const std::filesystem::path& ports);
// Whether name is a lock name: letters, digits, '-', '_', '.', not starting with '.'.
bool IsLockName(std::string_view name);
// The hidden file whose lock serialises every update of one lock; it stays put while the
// image is replaced by rename.
std::filesystem::path LockFilePath(const std::filesystem::path& dir, std::string_view name);

// How an operation on the ports directory went: one status for loading, listing, storing,
// moving and holding, so one mapping turns any of them into the entry point's answer. Each
// operation answers only the statuses its comment names.
enum class FileStatus {
    Ok,
    Missing, // the file or directory is not there
    Damaged, // loading: not a sound image
    Busy,    // holding: another holder kept the lock too long
    Exists,  // storing without replace, moving: a file is already there
    IoError, // the system refused; LastIoError says why
};

// An image file as loaded: the lock when Status is Ok, else why not.
struct Loaded {
    FileStatus Status = FileStatus::IoError;
    std::optional<Image> Lock;
    std::string Why;
};

// Loads and checks one image file, reading at most ImageSize bytes of it. A directory, a
// symbolic link or any other non-regular file is damaged; an unreadable file is an I/O error.
Loaded LoadImage(const std::filesystem::path& file);

// Loads one image file only when its header passes wanted: reads the header (HeaderSize bytes)
// first, and the rest only for a header that passes. nullopt when the file is not a sound image
// or its header does not pass. Both parts come from one open file, so an image replaced
// meanwhile is never read half old, half new.
std::optional<Image> LoadImageIf(const std::filesystem::path& file,
                                 const std::function<bool(const ImageHeader&)>& wanted);

// The lock names in a directory, in byte order of their names.
struct Listing {
    FileStatus Status = FileStatus::IoError; // Missing when the directory does not exist
    std::vector<std::string> Names;
    std::string Why;
};

// Lists the entries of dir whose names are lock names (hidden files are the lock's own).
Listing ListLocks(const std::filesystem::path& dir);

// Outcome of storing or moving an image: Ok, Exists, Missing or IoError.
using StoreStatus = FileStatus;

// Stores the image as dir/name durably: a temporary file in dir, flushed, renamed over the
// image, then the directory flushed. Without replace, an existing dir/name is left alone.
StoreStatus StoreImage(const std::filesystem::path& dir, std::string_view name, const Image& image,
                       bool replace, std::string* why = nullptr);

// Moves from/name to to/name (creating to), never replacing a file there; flushes both.
StoreStatus MoveImage(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::string_view name, std::string* why = nullptr);

// Exclusive hold on one lock for a read-modify-write, across threads and processes: an
// open-file-description lock on the lock's hidden lock file, released on destruction.
class LockGuard {
public:
    // Ok, Missing, Busy or IoError.
    using Status = FileStatus;

    LockGuard() = default;
    ~LockGuard();
    LockGuard(LockGuard&& other) noexcept;
    LockGuard& operator=(LockGuard&& other) noexcept;
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    // Waits up to LockWait for the lock of dir/name. Missing when dir does not exist. Once held,
    // removes the lock's stale temporary files (".NAME.tmp-XXXXXX", regular files only) that
    // writers killed mid-way left: every writer holds this lock while its temporary file exists.
    Status Acquire(const std::filesystem::path& dir, std::string_view name,
                   std::string* why = nullptr);

private:
    int Fd_ = -1;
};

// What the system reported for the calling thread's last failed file operation in the ports
// directory; empty when there was none. The entry point forgets it at the start of every call,
// so after an answer of SOFTLOCK_IO_ERROR it says what went wrong.
std::error_code LastIoError();
// Forgets the calling thread's last I/O failure.
void ClearLastIoError();

} // namespace softlock
