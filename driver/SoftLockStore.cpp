// The software lock's image files: loading them checked, storing them durably (a temporary file
// flushed and renamed over the image) and moving them between directories.
#include "SoftLockFiles.h"
#include "SoftLockPorts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace softlock {
namespace fs = std::filesystem;

using files::Fd;
using files::HiddenName;
using files::NoteError;
using files::SetWhy;

namespace {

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

StoreStatus StoreImage(const fs::path& dir, std::string_view name, const Image& image, bool replace,
                       std::string* why) {
    const std::vector<unsigned char> bytes = image.Encode();
    std::string temp = (dir / HiddenName(name, std::string(files::TempSuffix) +
                                                   std::string(files::TempRandomSize, 'X')))
                           .string();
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

} // namespace softlock
