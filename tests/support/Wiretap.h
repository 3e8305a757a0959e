// The wiretap: a driver entry point that records every call, fails the calls it is told to, and
// forwards the rest to a target driver or answers them from a byte string.
#pragma once

#include "LockDriver.h"
#include "LockSettings.h"
#include "MemoryLock.h"
#include "OperationName.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One call as the wiretap saw it: the parameter block on entry, the answer, what it left.
struct TTappedCall {
    std::uint16_t Operation = 0;
    std::uint16_t HandleIn = 0;
    std::uint32_t HardwareIdIn = 0;
    std::uint32_t Lp2 = 0;
    std::array<std::uint16_t, 4> Params{};
    // What a write handed over (its count bytes and the zero byte after them) or an upgrade
    // (the 9 bytes of its text).
    std::string Data;
    std::uint16_t Result = 0;
    std::uint16_t HandleOut = 0;
    std::uint32_t HardwareIdOut = 0;
    // The count bytes a successful read left in the buffer.
    std::string Read;
};

// The wiretap is process-wide, because a driver entry point is a plain C function pointer: give
// Entry to the code under test and call Reset before and after each use.
//
// Answers from bytes (AnswerFrom) take the place of the target, call by call in order: one byte
// of result (0 is success, anything else the failure code); after a successful find, 4 bytes of
// hardware identifier (little-endian); after a successful read, the count bytes read (zeros once
// the bytes run out). An open that succeeds gets the next handle from the wiretap (1, 2, ...).
// When no byte is left every call answers NoMoreAnswers.
class TWiretap {
public:
    // Matches a call of any operation (Fail, Before).
    static constexpr std::uint16_t AnyOperation = 0;
    // Matches every call of the operation (Fail, Before).
    static constexpr std::size_t Every = 0;
    // The code a scripted failure answers unless it is given another.
    static constexpr std::uint16_t FailCode = 0x7E57;
    // The answer of every call once the answer bytes have run out.
    static constexpr std::uint16_t NoMoreAnswers = 0xFFFE;

    // The one wiretap of the process.
    static TWiretap& Instance();
    // The entry point, of the driver's exact shape.
    static std::uint16_t LOCKDRIVER_CALL Entry(std::uint16_t operation, std::uint16_t* lockHandle,
                                               std::uint32_t* hardwareId, std::uint32_t* lp2,
                                               std::uint16_t* p1, std::uint16_t* p2,
                                               std::uint16_t* p3, std::uint16_t* p4,
                                               unsigned char* buffer);

    // Forgets calls, counts, failures, hooks and answer bytes, renews the in-memory lock and
    // forwards to target from now on (null: to the in-memory lock). Recording is on again.
    void Reset(LockDriverEntry target = nullptr);
    // The nth call (from 1) of operation (AnyOperation: the nth call of all) answers code
    // without reaching the target; nth Every: each call of the operation does.
    void Fail(std::uint16_t operation, std::size_t nth, std::uint16_t code = FailCode);
    // Runs hook just before the nth call (from 1) of operation goes on (to pull a lock out, say).
    void Before(std::uint16_t operation, std::size_t nth, std::function<void()> hook);
    // Answers every call from bytes instead of the target (the format is described above).
    void AnswerFrom(std::string bytes);

    // The operations of the recorded calls, in order.
    std::vector<std::uint16_t> Operations() const;
    // Calls of operation so far, recorded or not.
    std::size_t CountOf(std::uint16_t operation) const;
    // Calls of every operation so far, recorded or not.
    std::size_t CallCount() const { return Total_; }
    // Opens minus closes that answered success: the handles a caller has left open.
    long HandleBalance() const { return Balance_; }

    // The lock the wiretap forwards to when it has no other target.
    TMemoryLock Lock;
    // Record each call in Calls (off for benchmarks).
    bool Record = true;
    std::vector<TTappedCall> Calls;

private:
    struct TPick {
        std::uint16_t Operation;
        std::size_t Nth;
        bool Matches(std::uint16_t operation, std::size_t nthOfAll, std::size_t nthOfIts) const;
    };

    std::uint16_t Tap(std::uint16_t operation, std::uint16_t* lockHandle, std::uint32_t* hardwareId,
                      std::uint32_t* lp2, std::uint16_t* p1, std::uint16_t* p2, std::uint16_t* p3,
                      std::uint16_t* p4, unsigned char* buffer);
    std::uint16_t AnswerFromBytes(std::uint16_t operation, std::uint16_t* lockHandle,
                                  std::uint32_t* hardwareId, std::uint16_t count,
                                  unsigned char* buffer);
    // The next answer byte, or nothing once they have run out.
    std::optional<unsigned char> NextByte();

    LockDriverEntry Target_ = nullptr;
    std::vector<std::pair<TPick, std::uint16_t>> Failures_;
    std::vector<std::pair<TPick, std::function<void()>>> Hooks_;
    std::optional<std::string> Answers_;
    std::size_t AnswerAt_ = 0;
    std::uint16_t NextHandle_ = 1;
    std::size_t Total_ = 0;
    std::map<std::uint16_t, std::size_t> PerOperation_;
    long Balance_ = 0;
};

// Writes answer bytes call by call, for the fuzz seeds and the tests that read them back.
struct TAnswerBytes {
    // A call that succeeds (open, close, write, upgrade).
    TAnswerBytes& Ok();
    // A call that fails with code (1 to 255).
    TAnswerBytes& Fail(std::uint8_t code);
    // A find that succeeds with hardwareId.
    TAnswerBytes& Found(std::uint32_t hardwareId);
    // A read that succeeds with bytes (as many as the read asks for).
    TAnswerBytes& Read(const std::string& bytes);

    std::string Bytes;
};

// A call as the test driver's log names it: the operation, then the access words of a find or
// open ("current", "legacy", "other words"), a read's offset and count, or a write's offset and
// the bytes it stores.
std::string CallText(const TTappedCall& call, const TLockSettings& settings);
