// The ports directory's shared file plumbing: the last system error and hidden file names.
#include "SoftLockFiles.h"

#include "SoftLockPorts.h"

#include <system_error>
#include <utility>

namespace softlock {

namespace {
// The system error of the calling thread's last failed file operation, for LastIoError.
thread_local int LastError = 0;
} // namespace

namespace files {

std::string NoteError(int error) {
    LastError = error;
    return std::generic_category().message(error);
}

void SetWhy(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
}

std::string HiddenName(std::string_view name, std::string_view suffix) {
    // Appended piece by piece, as GCC 12 at -O3 warns falsely (-Wrestrict) on the concatenation
    // written out.
    std::string hidden;
    hidden.reserve(1 + name.size() + suffix.size());
    hidden += '.';
    hidden += name;
    hidden += suffix;
    return hidden;
}

} // namespace files

std::error_code LastIoError() {
    return LastError != 0 ? std::error_code(LastError, std::generic_category()) : std::error_code();
}

void ClearLastIoError() {
    LastError = 0;
}

} // namespace softlock
