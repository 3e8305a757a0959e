// The software lock's ports directory: locating it, naming and listing its locks, and the lock
// guard that serialises every update of one lock.
#include "SoftLockPorts.h"

#include "SoftLockFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace softlock {
namespace fs = std::filesystem;

using files::HiddenName;
using files::NoteError;
using files::SetWhy;

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(5);

std::optional<fs::path> HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return fs::path(found->pw_dir);
    }
    return std::nullopt;
}

// Whether entry is named as StoreImage names a temporary file of the lock: prefix
// (".NAME.tmp-") and exactly the letters and digits mkostemp puts after it. Only this lock's
// names match: another lock's name of another length gives another length.
bool IsTemporaryName(std::string_view entry, std::string_view prefix) {
    if (entry.size() != prefix.size() + files::TempRandomSize || !entry.starts_with(prefix)) {
        return false;
    }
    return std::all_of(
        entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
}

// Removes the temporary files of lock name in dir that a killed writer left. Only for the
// holder of the lock's file lock: no live writer has one then. Regular files only, examined
// without following a link; an entry swapped meanwhile is unlinked as the entry it is (a link,
// never its target) or, a directory, not at all. Best effort: the next holder tries again.
void RemoveStaleTemporaries(const fs::path& dir, std::string_view name) {
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return;
    }
    const files::DirStream stream(::fdopendir(dirFd));
    if (stream == nullptr) {
        ::close(dirFd);
        return;
    }
    const std::string prefix = HiddenName(name, files::TempSuffix);
    // Collected first: whether a directory stream still shows entries removed while it is read
    // is unspecified.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(stream.get())) {
        struct stat st {};
        if (IsTemporaryName(entry->d_name, prefix) &&
            ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            stale.emplace_back(entry->d_name);
        }
    }
    for (const std::string& file : stale) {
        ::unlinkat(dirFd, file.c_str(), 0);
    }
}

} // namespace

std::optional<fs::path> PortsDirectory() {
    if (const char* ports = std::getenv(PortsVariable); ports != nullptr && *ports != '\0') {
        return fs::path(ports);
    }
    fs::path data;
    // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        data = xdg;
    } else if (auto home = HomeDirectory()) {
        data = *home / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return data / "softlock" / "ports";
}

fs::path DrawerDirectory(const fs::path& ports) {
    std::error_code ec;
    fs::path dir = fs::absolute(ports, ec);
    if (ec) {
        dir = ports;
    }
    dir = dir.lexically_normal();
    if (!dir.has_filename() && dir.has_relative_path()) {
        dir = dir.parent_path();
    }
    return dir.parent_path() / "drawer";
}

bool IsLockName(std::string_view name) {
    if (name.empty() || name.size() > MaxNameLength || name.front() == '.') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

fs::path LockFilePath(const fs::path& dir, std::string_view name) {
    return dir / HiddenName(name, ".lock");
}

Listing ListLocks(const fs::path& dir) {
    const files::DirStream stream(::opendir(dir.c_str()));
    if (stream == nullptr) {
        const int error = errno;
        if (error == ENOENT) {
            return {FileStatus::Missing, {}, "no such directory"};
        }
        return {FileStatus::IoError, {}, "cannot be listed: " + NoteError(error)};
    }
    Listing listing{FileStatus::Ok, {}, {}};
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return {FileStatus::IoError, {}, "cannot be listed: " + NoteError(errno)};
            }
            break;
        }
        if (IsLockName(entry->d_name)) {
            listing.Names.emplace_back(entry->d_name);
        }
    }
    std::sort(listing.Names.begin(), listing.Names.end());
    return listing;
}

LockGuard::~LockGuard() {
    if (Fd_ >= 0) {
        ::close(Fd_);
    }
}

LockGuard::LockGuard(LockGuard&& other) noexcept : Fd_(other.Fd_) {
    other.Fd_ = -1;
}

LockGuard& LockGuard::operator=(LockGuard&& other) noexcept {
    if (this != &other) {
        if (Fd_ >= 0) {
            ::close(Fd_);
        }
        Fd_ = other.Fd_;
        other.Fd_ = -1;
    }
    return *this;
}

LockGuard::Status LockGuard::Acquire(const fs::path& dir, std::string_view name, std::string* why) {
    *this = LockGuard();
    const fs::path file = LockFilePath(dir, name);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        SetWhy(why, "cannot open " + file.string() + ": " + NoteError(error));
        return error == ENOENT ? Status::Missing : Status::IoError;
    }
    Fd_ = fd;
    // Locks of an open file description, not of the process: two threads or two handles of one
    // process exclude each other just as two processes do.
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    const auto deadline = std::chrono::steady_clock::now() + LockWait;
    for (;;) {
        if (::fcntl(Fd_, F_OFD_SETLK, &request) == 0) {
            RemoveStaleTemporaries(dir, name);
            return Status::Ok;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EAGAIN && error != EACCES) {
            SetWhy(why, "cannot lock " + file.string() + ": " + NoteError(error));
            *this = LockGuard();
            return Status::IoError;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            SetWhy(why, "the lock is held by someone else");
            *this = LockGuard();
            return Status::Busy;
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

} // namespace softlock
