// The software lock's entry point: find, open, close, read, write and upgrade on image files.
#include "SoftLock.h"

#include "SoftLockHandles.h"
#include "SoftLockImage.h"
#include "SoftLockPorts.h"

#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <utility>

namespace {

using namespace softlock;
namespace fs = std::filesystem;

// The entry point's answer for a status of the ports directory.
std::uint16_t ToResult(FileStatus status) {
    switch (status) {
    case FileStatus::Ok:
        return LOCKDRIVER_OK;
    case FileStatus::Missing:
        return SOFTLOCK_LOCK_REMOVED;
    case FileStatus::Damaged:
        return SOFTLOCK_IMAGE_DAMAGED;
    case FileStatus::Busy:
        return SOFTLOCK_BUSY;
    case FileStatus::Exists:
    case FileStatus::IoError:
        break;
    }
    return SOFTLOCK_IO_ERROR;
}

// Loads the image behind a handle: the lock, or the code to answer.
std::uint16_t LoadOpened(const OpenedLock& lock, Image& image) {
    Loaded loaded = LoadImage(lock.File());
    if (loaded.Status != FileStatus::Ok) {
        return ToResult(loaded.Status);
    }
    if (loaded.Lock->HardwareId != lock.HardwareId) {
        return SOFTLOCK_LOCK_REMOVED; // another lock in the same port
    }
    image = std::move(*loaded.Lock);
    return LOCKDRIVER_OK;
}

// Counts one operation of a kind on a fault and stores the new count; answers the fault's code
// when this operation must fail. Stores nothing for a fault that is not armed.
std::uint16_t CountFault(const fs::path& dir, const std::string& name, Image& image,
                         FaultKind kind) {
    Fault& fault = image.FaultOf(kind);
    const Fault before = fault;
    const bool fires = fault.Count();
    if (fault != before) {
        if (const auto stored = ToResult(StoreImage(dir, name, image, true)); stored != 0) {
            return stored;
        }
    }
    return fires ? fault.Code : static_cast<std::uint16_t>(LOCKDRIVER_OK);
}

// Stores an image whose fault just fired (its counter moved) and answers the fault's code.
std::uint16_t StoreFired(const OpenedLock& lock, const Image& image, std::uint16_t code) {
    const auto stored = ToResult(StoreImage(lock.Dir, lock.Name, image, true));
    return stored != LOCKDRIVER_OK ? stored : code;
}

// An operation that changes nothing but a fault's counter, on a lock whose unlocked load showed
// the fault armed: under the lock, reload, check that the operation still applies, count.
struct Counted {
    bool Gone = false; // the lock changed meanwhile: Code says how
    std::uint16_t Code = LOCKDRIVER_OK;
};

Counted CountFaultLocked(const fs::path& dir, const std::string& name, std::uint32_t id,
                         FaultKind kind, const std::function<bool(const Image&)>& applies) {
    LockGuard guard;
    if (const auto status = guard.Acquire(dir, name); status != LockGuard::Status::Ok) {
        return {status == LockGuard::Status::Missing, ToResult(status)};
    }
    Image image;
    if (const auto code = LoadOpened({dir, name, id}, image); code != LOCKDRIVER_OK) {
        return {true, code};
    }
    if (!applies(image)) {
        return {true, SOFTLOCK_LOCK_REMOVED};
    }
    return {false, CountFault(dir, name, image, kind)};
}

// A find or open with words on lock counts its armed fault of kind: nothing when the operation
// goes on, else the count that passes over the lock (Gone: it changed meanwhile) or answers Code.
std::optional<Counted> WordsFault(const Image& lock, const fs::path& dir, const std::string& name,
                                  FaultKind kind, const Words& words) {
    if (!lock.FaultOf(kind).Armed()) {
        return std::nullopt;
    }
    const Counted counted =
        CountFaultLocked(dir, name, lock.HardwareId, kind,
                         [&](const Image& image) { return image.AcceptsWords(words); });
    if (!counted.Gone && counted.Code == LOCKDRIVER_OK) {
        return std::nullopt;
    }
    return counted;
}

// The ports directory and the lock names find and open look at, in their stable order.
std::uint16_t Candidates(const char* only, fs::path& dir, std::vector<std::string>& names) {
    const auto ports = PortsDirectory();
    if (!ports) {
        return SOFTLOCK_NOT_FOUND;
    }
    Listing listing = ListLocks(*ports);
    if (listing.Status == FileStatus::Missing) {
        return SOFTLOCK_NOT_FOUND; // no ports directory: nothing is plugged in
    }
    if (listing.Status != FileStatus::Ok) {
        return SOFTLOCK_IO_ERROR;
    }
    if (only != nullptr) {
        std::erase_if(listing.Names, [&](const std::string& n) { return n != only; });
    }
    dir = *ports;
    names = std::move(listing.Names);
    return LOCKDRIVER_OK;
}

std::uint16_t FindLock(const char* only, const Words& words, std::uint32_t* hardwareId) {
    fs::path dir;
    std::vector<std::string> names;
    if (const auto code = Candidates(only, dir, names); code != LOCKDRIVER_OK) {
        return code;
    }
    for (const std::string& name : names) {
        // Damaged or unreadable images are not locks; of the others, only one whose header
        // accepts the words is read whole.
        const auto lock = LoadImageIf(
            dir / name, [&](const ImageHeader& header) { return header.AcceptsWords(words); });
        if (!lock) {
            continue;
        }
        const std::uint32_t id = lock->HardwareId;
        if (const auto fault = WordsFault(*lock, dir, name, FaultKind::Find, words)) {
            if (fault->Gone) {
                continue;
            }
            return fault->Code;
        }
        *hardwareId = id;
        return LOCKDRIVER_OK;
    }
    return SOFTLOCK_NOT_FOUND;
}

std::uint16_t OpenLock(const char* only, const Words& words, std::uint32_t hardwareId,
                       std::uint16_t* lockHandle) {
    fs::path dir;
    std::vector<std::string> names;
    if (const auto code = Candidates(only, dir, names); code != LOCKDRIVER_OK) {
        return code;
    }
    bool plugged = false;
    for (const std::string& name : names) {
        // Only an image with the identifier is read whole: whether it is sound decides between
        // refusing the words and finding no lock.
        const auto lock = LoadImageIf(
            dir / name, [&](const ImageHeader& header) { return header.HardwareId == hardwareId; });
        if (!lock) {
            continue;
        }
        plugged = true;
        if (!lock->AcceptsWords(words)) {
            continue;
        }
        if (const auto fault = WordsFault(*lock, dir, name, FaultKind::Open, words)) {
            if (fault->Gone) {
                continue;
            }
            return fault->Code;
        }
        const auto handle = Handles().Add({dir, name, hardwareId});
        if (!handle) {
            return SOFTLOCK_TOO_MANY_HANDLES;
        }
        *lockHandle = *handle;
        return LOCKDRIVER_OK;
    }
    return plugged ? SOFTLOCK_ACCESS_REFUSED : SOFTLOCK_NOT_FOUND;
}

std::uint16_t CloseLock(std::uint16_t handle) {
    const auto lock = Handles().Find(handle);
    if (!lock) {
        return SOFTLOCK_BAD_HANDLE;
    }
    // Releasing a handle needs nothing of the lock; only an armed close fault is looked at,
    // and a lock pulled out or damaged meanwhile is simply let go.
    Image image;
    if (LoadOpened(*lock, image) == LOCKDRIVER_OK && image.FaultOf(FaultKind::Close).Armed()) {
        const Counted counted =
            CountFaultLocked(lock->Dir, lock->Name, lock->HardwareId, FaultKind::Close,
                             [](const Image&) { return true; });
        if (!counted.Gone && counted.Code != LOCKDRIVER_OK) {
            return counted.Code; // the handle stays open, as after any failed close
        }
    }
    return Handles().Remove(handle) ? LOCKDRIVER_OK : SOFTLOCK_BAD_HANDLE;
}

bool InMemory(std::uint16_t offset, std::uint16_t count) {
    return std::size_t{offset} + std::size_t{count} <= MemorySize;
}

// The opened lock of handle, for count bytes of its memory from offset; else the result that
// refuses them (a handle that is not open goes before a range that is not in the memory).
std::uint16_t FindForMemory(std::uint16_t handle, std::uint16_t offset, std::uint16_t count,
                            std::optional<OpenedLock>& lock) {
    lock = Handles().Find(handle);
    if (!lock) {
        return SOFTLOCK_BAD_HANDLE;
    }
    return InMemory(offset, count) ? LOCKDRIVER_OK : SOFTLOCK_OUT_OF_RANGE;
}

std::uint16_t ReadLock(std::uint16_t handle, std::uint16_t offset, std::uint16_t count,
                       unsigned char* buffer) {
    std::optional<OpenedLock> lock;
    if (const auto code = FindForMemory(handle, offset, count, lock); code != LOCKDRIVER_OK) {
        return code;
    }
    Image image;
    if (const auto code = LoadOpened(*lock, image); code != LOCKDRIVER_OK) {
        return code;
    }
    if (image.FaultOf(FaultKind::Read).Armed()) {
        // Count under the lock and read what was current then, as one step.
        LockGuard guard;
        if (const auto code = ToResult(guard.Acquire(lock->Dir, lock->Name));
            code != LOCKDRIVER_OK) {
            return code;
        }
        if (const auto code = LoadOpened(*lock, image); code != LOCKDRIVER_OK) {
            return code;
        }
        if (const auto code = CountFault(lock->Dir, lock->Name, image, FaultKind::Read);
            code != LOCKDRIVER_OK) {
            return code;
        }
    }
    if (count > 0) {
        std::memcpy(buffer, image.Memory.data() + offset, count);
    }
    return LOCKDRIVER_OK;
}

std::uint16_t WriteLock(std::uint16_t handle, std::uint16_t offset, std::uint16_t count,
                        const unsigned char* buffer) {
    std::optional<OpenedLock> lock;
    if (const auto code = FindForMemory(handle, offset, count, lock); code != LOCKDRIVER_OK) {
        return code;
    }
    // Held from the read to the rename, so a concurrent update is never lost.
    LockGuard guard;
    if (const auto code = ToResult(guard.Acquire(lock->Dir, lock->Name)); code != LOCKDRIVER_OK) {
        return code;
    }
    Image image;
    if (const auto code = LoadOpened(*lock, image); code != LOCKDRIVER_OK) {
        return code;
    }
    Fault& fault = image.FaultOf(FaultKind::Write);
    const Fault before = fault;
    if (fault.Count()) {
        return StoreFired(*lock, image, fault.Code);
    }
    if (count == 0 && fault == before) {
        return LOCKDRIVER_OK;
    }
    // Exactly count bytes: the zero byte the caller puts after them is not part of the data.
    if (count > 0) {
        std::memcpy(image.Memory.data() + offset, buffer, count);
    }
    return ToResult(StoreImage(lock->Dir, lock->Name, image, true));
}

std::uint16_t UpgradeLock(std::uint16_t handle, const unsigned char* buffer) {
    const auto lock = Handles().Find(handle);
    if (!lock) {
        return SOFTLOCK_BAD_HANDLE;
    }
    // The text ends at its zero byte; the buffer holds at most the text and that byte.
    const char* chars = reinterpret_cast<const char*>(buffer);
    const std::string text(chars, ::strnlen(chars, UpgradeTextSize + 1));
    LockGuard guard;
    if (const auto code = ToResult(guard.Acquire(lock->Dir, lock->Name)); code != LOCKDRIVER_OK) {
        return code;
    }
    Image image;
    if (const auto code = LoadOpened(*lock, image); code != LOCKDRIVER_OK) {
        return code;
    }
    if (image.Upgraded || !image.AcceptsUpgradeText(text)) {
        return SOFTLOCK_UPGRADE_REFUSED;
    }
    if (Fault& fault = image.FaultOf(FaultKind::Upgrade); fault.Count()) {
        return StoreFired(*lock, image, fault.Code);
    }
    image.Upgraded = true;
    return ToResult(StoreImage(lock->Dir, lock->Name, image, true));
}

std::uint16_t Dispatch(const char* only, std::uint16_t operation, std::uint16_t* lockHandle,
                       std::uint32_t* hardwareId, std::uint32_t* lp2, std::uint16_t* p1,
                       std::uint16_t* p2, std::uint16_t* p3, std::uint16_t* p4,
                       unsigned char* buffer) {
    switch (operation) {
    case LOCKDRIVER_OP_FIND:
    case LOCKDRIVER_OP_OPEN:
    case LOCKDRIVER_OP_CLOSE:
    case LOCKDRIVER_OP_READ:
    case LOCKDRIVER_OP_WRITE:
    case LOCKDRIVER_OP_UPGRADE:
        break;
    default:
        return SOFTLOCK_BAD_OPERATION;
    }
    if (lockHandle == nullptr || hardwareId == nullptr || lp2 == nullptr || p1 == nullptr ||
        p2 == nullptr || p3 == nullptr || p4 == nullptr) {
        return SOFTLOCK_BAD_PARAMETER;
    }
    // Every operation hands over a buffer, except that a read or write of no bytes needs none.
    const bool empty =
        (operation == LOCKDRIVER_OP_READ || operation == LOCKDRIVER_OP_WRITE) && *p2 == 0;
    if (buffer == nullptr && !empty) {
        return SOFTLOCK_BAD_PARAMETER;
    }
    const Words words{*p1, *p2, *p3, *p4};
    switch (operation) {
    case LOCKDRIVER_OP_FIND:
        return FindLock(only, words, hardwareId);
    case LOCKDRIVER_OP_OPEN:
        return OpenLock(only, words, *hardwareId, lockHandle);
    case LOCKDRIVER_OP_CLOSE:
        return CloseLock(*lockHandle);
    case LOCKDRIVER_OP_READ:
        return ReadLock(*lockHandle, *p1, *p2, buffer);
    case LOCKDRIVER_OP_WRITE:
        return WriteLock(*lockHandle, *p1, *p2, buffer);
    default:
        return UpgradeLock(*lockHandle, buffer);
    }
}

struct ResultInfo {
    std::uint16_t Code;
    const char* Name;
    const char* Text;
};

#define SOFTLOCK_RESULT_INFO(name, code, text) {code, #name, text},

// Indexed by result code: success, then the software lock's own codes from their one list.
constexpr ResultInfo Results[] = {{LOCKDRIVER_OK, "LOCKDRIVER_OK", "success"},
                                  SOFTLOCK_RESULTS(SOFTLOCK_RESULT_INFO)};

#undef SOFTLOCK_RESULT_INFO

// The list gives every code from 1 to the last, in order, so a code is its entry's index.
constexpr bool IndexedByCode() {
    for (std::size_t i = 0; i < std::size(Results); ++i) {
        if (Results[i].Code != i) {
            return false;
        }
    }
    return std::size(Results) == SOFTLOCK_RESULT_END;
}
static_assert(IndexedByCode(), "the result list gives the codes in order, without gaps");

// The entry point's body for both exported forms; nothing may cross it.
std::uint16_t Enter(const char* only, std::uint16_t operation, std::uint16_t* lockHandle,
                    std::uint32_t* hardwareId, std::uint32_t* lp2, std::uint16_t* p1,
                    std::uint16_t* p2, std::uint16_t* p3, std::uint16_t* p4,
                    unsigned char* buffer) noexcept {
    // A caller may be C, or another language altogether.
    try {
        ClearLastIoError(); // what an earlier call met must not explain this call's answer
        return Dispatch(only, operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
    } catch (const std::bad_alloc&) {
        return SOFTLOCK_OUT_OF_MEMORY;
    } catch (...) {
        return SOFTLOCK_INTERNAL_ERROR;
    }
}

} // namespace

extern "C" {

uint16_t LOCKDRIVER_CALL softlock_entry(uint16_t operation, uint16_t* lockHandle,
                                        uint32_t* hardwareId, uint32_t* lp2, uint16_t* p1,
                                        uint16_t* p2, uint16_t* p3, uint16_t* p4,
                                        unsigned char* buffer) {
    return Enter(nullptr, operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
}

uint16_t LOCKDRIVER_CALL softlock_entry_for(const char* lockName, uint16_t operation,
                                            uint16_t* lockHandle, uint32_t* hardwareId,
                                            uint32_t* lp2, uint16_t* p1, uint16_t* p2, uint16_t* p3,
                                            uint16_t* p4, unsigned char* buffer) {
    return Enter(lockName, operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
}

int softlock_last_system_error(void) {
    return LastIoError().value();
}

const char* softlock_result_name(uint16_t result) {
    return result < std::size(Results) ? Results[result].Name : "UNKNOWN";
}

const char* softlock_result_text(uint16_t result) {
    return result < std::size(Results) ? Results[result].Text : "unknown result code";
}

} // extern "C"
