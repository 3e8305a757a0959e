// The ports directory's file plumbing shared by its units: descriptors and directory streams
// closed on every path, the last system error, and the names of a lock's hidden files.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace softlock::files {

// What mkostemp puts in place of the X's of a temporary file's name.
constexpr std::size_t TempRandomSize = 6;
// What follows a lock's name in the names of its temporary files (".NAME.tmp-XXXXXX").
constexpr std::string_view TempSuffix = ".tmp-";

// Keeps error as the thread's last system error, for LastIoError; answers its text.
std::string NoteError(int error);

// Puts text in *why when the caller asked for a reason.
void SetWhy(std::string* why, std::string text);

// The name of one of a lock's hidden files: "." + name + suffix.
std::string HiddenName(std::string_view name, std::string_view suffix);

// A file descriptor, closed on every path.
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

// Closes a directory stream; the one way a stream of the ports directory is let go.
struct DirCloser {
    void operator()(DIR* stream) const noexcept { ::closedir(stream); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

} // namespace softlock::files
