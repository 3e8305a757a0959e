// One caller of a lock driver's entry point with a parameter block of its own.
#include "DriverSession.h"

#include <algorithm>
#include <utility>

namespace {
// The driver reads the 8-character upgrade text and its zero byte.
constexpr std::size_t UpgradeBufferSize = 9;
} // namespace

TDriverSession::TDriverSession(TDriverFunction entry) : Entry_(std::move(entry)) {}

TDriverSession::~TDriverSession() {
    // Newest first, as a caller that nests opens would close them.
    while (!Opened.empty()) {
        Handle = Opened.back();
        Opened.pop_back();
        Entry_(LOCKDRIVER_OP_CLOSE, &Handle, &HardwareId, &Lp2, &P[0], &P[1], &P[2], &P[3],
               Buffer.data());
    }
}

std::uint16_t TDriverSession::Call(std::uint16_t operation, unsigned char* buffer) {
    const std::uint16_t handleIn = Handle;
    const std::uint16_t code = Entry_(operation, &Handle, &HardwareId, &Lp2, &P[0], &P[1], &P[2],
                                      &P[3], buffer != nullptr ? buffer : Buffer.data());
    if (code == LOCKDRIVER_OK && operation == LOCKDRIVER_OP_OPEN) {
        Opened.push_back(Handle);
    } else if (code == LOCKDRIVER_OK && operation == LOCKDRIVER_OP_CLOSE) {
        if (const auto it = std::find(Opened.begin(), Opened.end(), handleIn); it != Opened.end()) {
            Opened.erase(it);
        }
    }
    return code;
}

std::uint16_t TDriverSession::Find(const Words& words) {
    P = words;
    return Call(LOCKDRIVER_OP_FIND);
}

std::uint16_t TDriverSession::Open(const Words& words, std::uint32_t hardwareId) {
    P = words;
    HardwareId = hardwareId;
    return Call(LOCKDRIVER_OP_OPEN);
}

std::uint16_t TDriverSession::FindOpen(const Words& words) {
    if (const std::uint16_t code = Find(words); code != LOCKDRIVER_OK) {
        return code;
    }
    return Open(words, HardwareId);
}

std::uint16_t TDriverSession::Close() {
    return Call(LOCKDRIVER_OP_CLOSE);
}

std::uint16_t TDriverSession::Read(std::uint16_t offset, std::uint16_t count, std::string& out) {
    // One byte more than asked, so a driver that ends the text with a zero byte stays inside.
    std::vector<unsigned char> bytes(count + 1u, 0);
    P[0] = offset;
    P[1] = count;
    const std::uint16_t code = Call(LOCKDRIVER_OP_READ, bytes.data());
    if (code == LOCKDRIVER_OK) {
        out.assign(bytes.begin(), bytes.begin() + count);
    }
    return code;
}

std::uint16_t TDriverSession::Write(std::uint16_t offset, const std::string& data) {
    std::vector<unsigned char> bytes(data.begin(), data.end());
    bytes.push_back(0);
    P[0] = offset;
    P[1] = static_cast<std::uint16_t>(data.size());
    return Call(LOCKDRIVER_OP_WRITE, bytes.data());
}

std::uint16_t TDriverSession::Upgrade(const std::string& text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.resize(std::max(bytes.size() + 1, UpgradeBufferSize), 0);
    return Call(LOCKDRIVER_OP_UPGRADE, bytes.data());
}
