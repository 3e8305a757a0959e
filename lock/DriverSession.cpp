// A parameter block that closes, when it ends, every handle it opened and did not close.
#include "DriverSession.h"

#include <algorithm>
#include <utility>

TDriverSession::TDriverSession(TDriverFunction entry)
    : TDriverBlock(Noting(entry)), Entry_(std::move(entry)) {}

TDriverSession::~TDriverSession() {
    // Newest first, as a caller that nests opens would close them; straight to the driver, so
    // nothing is noted on the way out.
    while (!Opened_.empty()) {
        std::uint16_t handle = Opened_.back();
        Opened_.pop_back();
        std::uint32_t id = HardwareId();
        std::uint32_t lp2 = 0;
        Words words = ParamWords();
        std::array<unsigned char, BufferSize> buffer{};
        Entry_(LOCKDRIVER_OP_CLOSE, &handle, &id, &lp2, &words[0], &words[1], &words[2], &words[3],
               buffer.data());
    }
}

TDriverFunction TDriverSession::Noting(TDriverFunction entry) {
    return [this, entry = std::move(entry)](std::uint16_t operation, std::uint16_t* lockHandle,
                                            std::uint32_t* hardwareId, std::uint32_t* lp2,
                                            std::uint16_t* p1, std::uint16_t* p2, std::uint16_t* p3,
                                            std::uint16_t* p4, unsigned char* buffer) {
        const std::uint16_t handleIn = *lockHandle;
        const std::uint16_t code =
            entry(operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
        if (code == LOCKDRIVER_OK && operation == LOCKDRIVER_OP_OPEN) {
            Opened_.push_back(*lockHandle);
        } else if (code == LOCKDRIVER_OK && operation == LOCKDRIVER_OP_CLOSE) {
            if (const auto it = std::find(Opened_.begin(), Opened_.end(), handleIn);
                it != Opened_.end()) {
                Opened_.erase(it);
            }
        }
        return code;
    };
}

std::uint16_t TDriverSession::FindOpen(const Words& words) {
    if (const std::uint16_t code = Find(words); code != LOCKDRIVER_OK) {
        return code;
    }
    return Open(words, HardwareId());
}
