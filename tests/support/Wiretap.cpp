// The wiretap: records, fails, forwards or answers from bytes every call of the entry point.
#include "Wiretap.h"

#include <algorithm>
#include <cstring>

namespace {
// The driver reads the 8-character upgrade text and its zero byte.
constexpr std::size_t UpgradeBufferSize = 9;
} // namespace

TWiretap& TWiretap::Instance() {
    static TWiretap wiretap;
    return wiretap;
}

std::uint16_t LOCKDRIVER_CALL TWiretap::Entry(std::uint16_t operation, std::uint16_t* lockHandle,
                                              std::uint32_t* hardwareId, std::uint32_t* lp2,
                                              std::uint16_t* p1, std::uint16_t* p2,
                                              std::uint16_t* p3, std::uint16_t* p4,
                                              unsigned char* buffer) {
    return Instance().Tap(operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
}

void TWiretap::Reset(LockDriverEntry target) {
    Lock = TMemoryLock();
    Record = true;
    Calls.clear();
    Target_ = target;
    Failures_.clear();
    Hooks_.clear();
    Answers_.reset();
    AnswerAt_ = 0;
    NextHandle_ = 1;
    Total_ = 0;
    PerOperation_.clear();
    Balance_ = 0;
}

void TWiretap::Fail(std::uint16_t operation, std::size_t nth, std::uint16_t code) {
    Failures_.push_back({{operation, nth}, code});
}

void TWiretap::Before(std::uint16_t operation, std::size_t nth, std::function<void()> hook) {
    Hooks_.push_back({{operation, nth}, std::move(hook)});
}

void TWiretap::AnswerFrom(std::string bytes) {
    Answers_ = std::move(bytes);
    AnswerAt_ = 0;
}

std::vector<std::uint16_t> TWiretap::Operations() const {
    std::vector<std::uint16_t> operations;
    for (const TTappedCall& call : Calls) {
        operations.push_back(call.Operation);
    }
    return operations;
}

std::size_t TWiretap::CountOf(std::uint16_t operation) const {
    const auto it = PerOperation_.find(operation);
    return it == PerOperation_.end() ? 0 : it->second;
}

bool TWiretap::TPick::Matches(std::uint16_t operation, std::size_t nthOfAll,
                              std::size_t nthOfIts) const {
    if (Operation == AnyOperation) {
        return Nth == Every || Nth == nthOfAll;
    }
    return Operation == operation && (Nth == Every || Nth == nthOfIts);
}

std::uint16_t TWiretap::Tap(std::uint16_t operation, std::uint16_t* lockHandle,
                            std::uint32_t* hardwareId, std::uint32_t* lp2, std::uint16_t* p1,
                            std::uint16_t* p2, std::uint16_t* p3, std::uint16_t* p4,
                            unsigned char* buffer) {
    const std::size_t nthOfAll = ++Total_;
    const std::size_t nthOfIts = ++PerOperation_[operation];
    TTappedCall call;
    if (Record) {
        call.Operation = operation;
        call.HandleIn = *lockHandle;
        call.HardwareIdIn = *hardwareId;
        call.Lp2 = *lp2;
        call.Params = {*p1, *p2, *p3, *p4};
        const char* bytes = reinterpret_cast<const char*>(buffer);
        if (buffer != nullptr && operation == LOCKDRIVER_OP_WRITE) {
            call.Data.assign(bytes, std::size_t{*p2} + 1);
        } else if (buffer != nullptr && operation == LOCKDRIVER_OP_UPGRADE) {
            call.Data.assign(bytes, UpgradeBufferSize);
        }
    }
    // By index: a hook may add hooks of its own.
    for (std::size_t i = 0; i < Hooks_.size(); ++i) {
        if (Hooks_[i].first.Matches(operation, nthOfAll, nthOfIts)) {
            const std::function<void()> hook = Hooks_[i].second;
            hook();
        }
    }
    const auto failure = std::find_if(Failures_.begin(), Failures_.end(), [&](const auto& f) {
        return f.first.Matches(operation, nthOfAll, nthOfIts);
    });
    std::uint16_t result = LOCKDRIVER_OK;
    if (failure != Failures_.end()) {
        result = failure->second;
    } else if (Answers_) {
        result = AnswerFromBytes(operation, lockHandle, hardwareId, *p2, buffer);
    } else if (Target_ != nullptr) {
        result = Target_(operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
    } else {
        result = Lock.Answer(operation, lockHandle, hardwareId, p1, p2, p3, p4, buffer);
    }
    if (result == LOCKDRIVER_OK && operation == LOCKDRIVER_OP_OPEN) {
        ++Balance_;
    } else if (result == LOCKDRIVER_OK && operation == LOCKDRIVER_OP_CLOSE) {
        --Balance_;
    }
    if (Record) {
        call.Result = result;
        call.HandleOut = *lockHandle;
        call.HardwareIdOut = *hardwareId;
        if (result == LOCKDRIVER_OK && operation == LOCKDRIVER_OP_READ && buffer != nullptr) {
            call.Read.assign(reinterpret_cast<const char*>(buffer), *p2);
        }
        Calls.push_back(std::move(call));
    }
    return result;
}

std::optional<unsigned char> TWiretap::NextByte() {
    if (AnswerAt_ >= Answers_->size()) {
        return std::nullopt;
    }
    return static_cast<unsigned char>((*Answers_)[AnswerAt_++]);
}

std::uint16_t TWiretap::AnswerFromBytes(std::uint16_t operation, std::uint16_t* lockHandle,
                                        std::uint32_t* hardwareId, std::uint16_t count,
                                        unsigned char* buffer) {
    const std::optional<unsigned char> result = NextByte();
    if (!result) {
        return NoMoreAnswers;
    }
    if (*result != LOCKDRIVER_OK) {
        return *result;
    }
    switch (operation) {
    case LOCKDRIVER_OP_FIND: {
        std::uint32_t id = 0;
        for (unsigned shift = 0; shift < 32; shift += 8) {
            id |= std::uint32_t{NextByte().value_or(0)} << shift;
        }
        *hardwareId = id;
        break;
    }
    case LOCKDRIVER_OP_OPEN:
        *lockHandle = NextHandle_++;
        break;
    case LOCKDRIVER_OP_READ:
        for (std::uint16_t i = 0; i < count && buffer != nullptr; ++i) {
            buffer[i] = NextByte().value_or(0);
        }
        break;
    default:
        break;
    }
    return LOCKDRIVER_OK;
}

TAnswerBytes& TAnswerBytes::Ok() {
    Bytes += '\0';
    return *this;
}

TAnswerBytes& TAnswerBytes::Fail(std::uint8_t code) {
    Bytes += static_cast<char>(code);
    return *this;
}

TAnswerBytes& TAnswerBytes::Found(std::uint32_t hardwareId) {
    Ok();
    for (unsigned shift = 0; shift < 32; shift += 8) {
        Bytes += static_cast<char>((hardwareId >> shift) & 0xFF);
    }
    return *this;
}

TAnswerBytes& TAnswerBytes::Read(const std::string& bytes) {
    Ok();
    Bytes += bytes;
    return *this;
}

std::string CallText(const TTappedCall& call, const TLockSettings& settings) {
    std::string text = OperationName(call.Operation);
    const std::array<std::uint16_t, 4>& p = call.Params;
    if (call.Operation == LOCKDRIVER_OP_FIND || call.Operation == LOCKDRIVER_OP_OPEN) {
        text += p == settings.CurrentWords  ? " current"
                : p == settings.LegacyWords ? " legacy"
                                            : " other words";
    } else if (call.Operation == LOCKDRIVER_OP_READ) {
        text += " " + std::to_string(p[0]) + " " + std::to_string(p[1]);
    } else if (call.Operation == LOCKDRIVER_OP_WRITE) {
        text += " " + std::to_string(p[0]) + " " + call.Data.substr(0, p[1]);
    }
    return text;
}
