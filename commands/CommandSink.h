// Where the lock commands report as they go: a front end (window, command line) or a test.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

// What a press of the lock commands does: shows an upgraded lock's information, upgrades an old
// lock (or finishes an upgraded one), or finishes an upgrade cut short.
enum class TLockCommand { View, Upgrade, Finish };

// Receives what a command tells, in the order it happens.
class TCommandSink {
public:
    virtual ~TCommandSink() = default;
    // One line of output for the operator.
    virtual void Line(const QString& text) = 0;
    // A lock that did not close: the connection's error text and caption (UTF-8). The command
    // goes on once this returns.
    virtual void CloseFailed(const std::string& text, const std::string& caption) = 0;
    // Asks the operator a yes-or-no question; true for yes. Yes writes to the lock, so a front
    // end that cannot ask answers no.
    virtual bool Ask(const QString& caption, const QString& question) = 0;
    // The driver's last operation and its result when the command decided (once per command).
    virtual void DriverOutcome(std::uint16_t operation, std::uint16_t result) = 0;
    // command (the upgrade or finishing one) is about to change the lock numbered lockNumber
    // (the driver's upgrade or the first write); false refuses, and the command ends without
    // touching the lock. The writes last until WritesEnded, which comes once the lock is closed
    // again.
    virtual bool WritesBegin(TLockCommand command, const std::string& lockNumber) {
        static_cast<void>(command);
        static_cast<void>(lockNumber);
        return true;
    }
    // The writes that WritesBegin announced are over and their lock is closed.
    virtual void WritesEnded() {}
};
