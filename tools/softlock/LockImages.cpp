// Finding, loading and holding the software lock's images for the softlock tool.
#include "LockImages.h"

#include "Errors.h"
#include "Output.h"

#include <system_error>

namespace softlocktool {

using namespace softlock;
namespace fs = std::filesystem;

fs::path Ports() {
    const auto ports = PortsDirectory();
    if (!ports) {
        Fail("no ports directory: HOME is not set; set SOFTLOCK_PORTS");
    }
    return *ports;
}

Image LoadPlugged(const fs::path& ports, const std::string& name) {
    Loaded loaded = LoadImage(ports / name);
    switch (loaded.Status) {
    case FileStatus::Ok:
        return std::move(*loaded.Lock);
    case FileStatus::Missing:
        Fail("no lock named " + Quote(name) + " is plugged in");
    case FileStatus::Damaged:
        Fail("lock " + Quote(name) + " is damaged: " + loaded.Why);
    default:
        break;
    }
    Fail("lock " + Quote(name) + " " + loaded.Why);
}

void Hold(LockGuard& guard, const fs::path& ports, const std::string& name) {
    std::string why;
    switch (guard.Acquire(ports, name, &why)) {
    case LockGuard::Status::Ok:
        return;
    case LockGuard::Status::Busy:
        Fail("lock " + Quote(name) + " is busy: another process holds it");
    case LockGuard::Status::Missing:
        Fail("no lock named " + Quote(name) + " is plugged in (no ports directory " +
             Quote(ports.string()) + ")");
    default:
        break;
    }
    Fail(why);
}

bool Present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void MakeDirectory(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        Fail("cannot create " + Quote(dir.string()) + ": " + ec.message());
    }
}

} // namespace softlocktool
