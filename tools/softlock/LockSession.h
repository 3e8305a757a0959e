// One lock reached through the driver's entry point, as the program reaches it.
#pragma once

#include "DriverSession.h"
#include "Secrets.h"
#include "SoftLockImage.h"

#include <cstdint>
#include <string>

namespace softlocktool {

// The commands read, write, upgrade, set-code and set-category go no other way: find and open
// with the lock's own words, the calls, then close. Find and open look at this lock only,
// through softlock_entry_for; a failed call ends the command with the driver's answer.
class LockSession {
public:
    // Finds and opens the lock name with words, naming them current or legacy in a refusal.
    LockSession(const std::string& name, const softlock::Words& words, bool current);

    LockSession(const LockSession&) = delete;
    LockSession& operator=(const LockSession&) = delete;

    // The count bytes from offset; a failure ends the command with the driver's answer.
    std::string Read(std::uint16_t offset, std::uint16_t count);
    // Stores data at offset; a failure ends the command with the driver's answer.
    void Write(std::uint16_t offset, const std::string& data);
    // Runs the lock's upgrade with text; a failure ends the command with the driver's answer.
    void Upgrade(const std::string& text);

    // A failed close is a failed command, though the session would close the handle anyway.
    void Close();

private:
    // Ends the command when code is a failure of the call named what.
    void Check(std::uint16_t code, const char* what) const;

    std::string Name_;
    TDriverSession Session_;
};

// A plugged lock and the words its state calls for to open it.
struct Reached {
    softlock::Image Lock;
    softlock::Words AccessWords;
};

// An upgraded lock opens with its current words, one not yet upgraded with its legacy words:
// the command needs the one its lock calls for.
Reached ReachLock(const std::string& name, const Secrets& secrets);

// write, set-code and set-category store bytes the same way: find, open, write, close.
void WriteThroughDriver(const std::string& name, const Secrets& secrets, std::uint16_t offset,
                        const std::string& data);

} // namespace softlocktool
