// The software lock's ports directory: locating it, loading, storing and moving image files.
#include "SoftLockPorts.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace softlock {
namespace fs = std::filesystem;

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(5);
// What mkostemp puts in place of the X's of a temporary file's name.
constexpr std::size_t TempRandomSize = 6;

// The system error of the calling thread's last failed file operation, for LastIoError.
thread_local int LastError = 0;

// Keeps error as the thread's last system error, for LastIoError; answers its text.
std::string NoteError(int error) {
    LastError = error;
    return std::generic_category().message(error);
}

void SetWhy(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
}

// Closes a file descriptor on every path.
class Fd {
public:
    explicit Fd(int fd) : Value_(fd) {}
    ~Fd() {
        if (Value_ >= 0) {
            ::close(Value_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return Value_; }
    // Closes now, so that a failed close (lost write-back) can be seen.
    bool Close() {
        const int fd = Value_;
        Value_ = -1;
        return ::close(fd) == 0;
    }

private:
    int Value_;
};

// Removes a temporary file unless it was renamed into place. Holds the caller's path rather than
// a copy: nothing may allocate between creating the file and guarding it.
class TempFile {
public:
    explicit TempFile(const std::string& path) : Path_(&path) {}
    ~TempFile() {
        if (Path_ != nullptr) {
            ::unlink(Path_->c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    void Keep() { Path_ = nullptr; }

private:
    const std::string* Path_;
};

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

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Flushes a directory's entries; answers 0, or the errno value of the failure.
int SyncDirectory(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0 || ::fsync(fd.Get()) != 0) {
        return errno;
    }
    return 0;
}

// rename() that fails with EEXIST instead of replacing an existing target.
int RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // File systems without RENAME_NOREPLACE: link() refuses an existing target just as well.
    if (::link(from, to) != 0) {
        return -1;
    }
    ::unlink(from);
    return 0;
}

// The name of one of a lock's hidden files: "." + name + suffix. Appended piece by piece, as GCC 12
// at -O3 warns falsely (-Wrestrict) on the concatenation written out.
std::string HiddenName(std::string_view name, std::string_view suffix) {
    std::string hidden;
    hidden.reserve(1 + name.size() + suffix.size());
    hidden += '.';
    hidden += name;
    hidden += suffix;
    return hidden;
}

// Whether entry is named as StoreImage names a temporary file of the lock: prefix
// (".NAME.tmp-") and exactly the letters and digits mkostemp puts after it. Only this lock's
// names match: another lock's name of another length gives another length.
bool IsTemporaryName(std::string_view entry, std::string_view prefix) {
    if (entry.size() != prefix.size() + TempRandomSize || !entry.starts_with(prefix)) {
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
    DIR* stream = ::fdopendir(dirFd);
    if (stream == nullptr) {
        ::close(dirFd);
        return;
    }
    struct DirCloser {
        DIR* Stream;
        ~DirCloser() { ::closedir(Stream); }
    } closer{stream};
    const std::string prefix = HiddenName(name, ".tmp-");
    // Collected first: whether a directory stream still shows entries removed while it is read
    // is unspecified.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(stream)) {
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

// One image file open for reading, read in two steps: its header, then the rest. Never more
// than an image's worth is read, so a huge file in the ports directory is refused cheaply.
class ImageFile {
public:
    explicit ImageFile(const fs::path& file)
        : File_(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)) {
        if (File_.Get() < 0) {
            const int error = errno;
            if (error == ENOENT) {
                Fail(FileStatus::Missing, "no such image");
            } else if (error == ELOOP) {
                Fail(FileStatus::Damaged, "a symbolic link, not an image file");
            } else {
                Fail(FileStatus::IoError, "cannot be opened: " + NoteError(error));
            }
            return;
        }
        struct stat st {};
        if (::fstat(File_.Get(), &st) != 0) {
            Fail(FileStatus::IoError, "cannot be examined: " + NoteError(errno));
        } else if (S_ISDIR(st.st_mode)) {
            Fail(FileStatus::Damaged, "a directory, not an image file");
        } else if (!S_ISREG(st.st_mode)) {
            Fail(FileStatus::Damaged, "not a regular file");
        } else {
            Size_ = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
        }
    }

    // The header, when the file can be a sound image at all; reads HeaderSize bytes at most,
    // and nothing of a file of the wrong size.
    std::optional<ImageHeader> Header() {
        if (Status_ != FileStatus::Ok || Size_ != ImageSize || !ReadUpTo(HeaderSize)) {
            return std::nullopt;
        }
        return DecodeHeader({Bytes_.data(), Got_});
    }

    // The whole image, checked; reads only what Header() has not.
    Loaded Load() {
        if (Status_ != FileStatus::Ok || !ReadUpTo(ImageSize)) {
            return {Status_, std::nullopt, Why_};
        }
        Decoded decoded = DecodeImage({Bytes_.data(), Got_}, std::max<std::uint64_t>(Size_, Got_));
        if (!decoded.Lock) {
            return {FileStatus::Damaged, std::nullopt, std::move(decoded.Damage)};
        }
        return {FileStatus::Ok, std::move(decoded.Lock), {}};
    }

private:
    void Fail(FileStatus status, std::string why) {
        Status_ = status;
        Why_ = std::move(why);
    }

    // Reads on until size bytes are in (or the file ends); false on a read error.
    bool ReadUpTo(std::size_t size) {
        while (Got_ < size) {
            const ssize_t n = ::read(File_.Get(), Bytes_.data() + Got_, size - Got_);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                Fail(FileStatus::IoError, "cannot be read: " + NoteError(errno));
                return false;
            }
            if (n == 0) {
                break;
            }
            Got_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    Fd File_;
    FileStatus Status_ = FileStatus::Ok;
    std::string Why_;
    std::uint64_t Size_ = 0;
    std::array<unsigned char, ImageSize> Bytes_{};
    std::size_t Got_ = 0;
};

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

Loaded LoadImage(const fs::path& file) {
    ImageFile image(file);
    return image.Load();
}

std::optional<Image> LoadImageIf(const fs::path& file,
                                 const std::function<bool(const ImageHeader&)>& wanted) {
    ImageFile image(file);
    const std::optional<ImageHeader> header = image.Header();
    if (!header || !wanted(*header)) {
        return std::nullopt;
    }
    return image.Load().Lock;
}

Listing ListLocks(const fs::path& dir) {
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) {
        const int error = errno;
        if (error == ENOENT) {
            return {FileStatus::Missing, {}, "no such directory"};
        }
        return {FileStatus::IoError, {}, "cannot be listed: " + NoteError(error)};
    }
    struct DirCloser {
        DIR* Stream;
        ~DirCloser() { ::closedir(Stream); }
    } closer{stream};
    Listing listing{FileStatus::Ok, {}, {}};
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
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

StoreStatus StoreImage(const fs::path& dir, std::string_view name, const Image& image, bool replace,
                       std::string* why) {
    const std::vector<unsigned char> bytes = image.Encode();
    std::string temp = (dir / HiddenName(name, ".tmp-XXXXXX")).string();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        const int error = errno;
        SetWhy(why, "cannot create a file in " + dir.string() + ": " + NoteError(error));
        return error == ENOENT ? StoreStatus::Missing : StoreStatus::IoError;
    }
    TempFile cleanup(temp);
    if (!WriteAll(fd.Get(), bytes.data(), bytes.size()) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
        SetWhy(why, "cannot write " + temp + ": " + NoteError(errno));
        return StoreStatus::IoError;
    }
    const std::string target = (dir / std::string(name)).string();
    const int renamed = replace ? ::rename(temp.c_str(), target.c_str())
                                : RenameNoReplace(temp.c_str(), target.c_str());
    if (renamed != 0) {
        const int error = errno;
        SetWhy(why, "cannot put the image in place as " + target + ": " + NoteError(error));
        return error == EEXIST ? StoreStatus::Exists : StoreStatus::IoError;
    }
    cleanup.Keep();
    if (const int error = SyncDirectory(dir); error != 0) {
        SetWhy(why, "cannot flush the directory " + dir.string() + ": " + NoteError(error));
        return StoreStatus::IoError;
    }
    return StoreStatus::Ok;
}

StoreStatus MoveImage(const fs::path& from, const fs::path& to, std::string_view name,
                      std::string* why) {
    const fs::path source = from / std::string(name);
    const fs::path target = to / std::string(name);
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
        const int error = errno;
        SetWhy(why, source.string() + ": " + NoteError(error));
        return error == ENOENT ? StoreStatus::Missing : StoreStatus::IoError;
    }
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) {
        SetWhy(why, "cannot create " + to.string() + ": " + NoteError(ec.value()));
        return StoreStatus::IoError;
    }
    if (RenameNoReplace(source.c_str(), target.c_str()) != 0) {
        const int error = errno;
        SetWhy(why, "cannot move " + source.string() + " to " + target.string() + ": " +
                        NoteError(error));
        if (error == EEXIST) {
            return StoreStatus::Exists;
        }
        return error == ENOENT ? StoreStatus::Missing : StoreStatus::IoError;
    }
    int error = SyncDirectory(to);
    if (error == 0) {
        error = SyncDirectory(from);
    }
    if (error != 0) {
        SetWhy(why,
               "cannot flush " + from.string() + " or " + to.string() + ": " + NoteError(error));
        return StoreStatus::IoError;
    }
    return StoreStatus::Ok;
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

std::error_code LastIoError() {
    return LastError != 0 ? std::error_code(LastError, std::generic_category()) : std::error_code();
}

void ClearLastIoError() {
    LastError = 0;
}

} // namespace softlock
