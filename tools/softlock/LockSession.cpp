// The softlock tool's calls on one lock through the software lock's exported entry point.
#include "LockSession.h"

#include "Errors.h"
#include "LockImages.h"
#include "Output.h"
#include "SoftLock.h"

namespace softlocktool {

using namespace softlock;

LockSession::LockSession(const std::string& name, const Words& words, bool current)
    : Name_(name),
      Session_([name](std::uint16_t operation, std::uint16_t* lockHandle, std::uint32_t* hardwareId,
                      std::uint32_t* lp2, std::uint16_t* p1, std::uint16_t* p2, std::uint16_t* p3,
                      std::uint16_t* p4, unsigned char* buffer) {
          return softlock_entry_for(name.c_str(), operation, lockHandle, hardwareId, lp2, p1, p2,
                                    p3, p4, buffer);
      }) {
    const char* which = current ? "current" : "legacy";
    if (const auto code = Session_.Find(words); code != 0) {
        if (code == SOFTLOCK_NOT_FOUND) {
            Fail("lock " + Quote(name) + " does not accept the given " + which + " words");
        }
        Fail("find on lock " + Quote(name) + " failed: " + DriverAnswer(code));
    }
    if (const auto code = Session_.Open(words, Session_.HardwareId()); code != 0) {
        Fail("open of lock " + Quote(name) + " failed: " + DriverAnswer(code));
    }
}

void LockSession::Check(std::uint16_t code, const char* what) const {
    if (code != 0) {
        Fail(std::string(what) + " on lock " + Quote(Name_) + " failed: " + DriverAnswer(code));
    }
}

std::string LockSession::Read(std::uint16_t offset, std::uint16_t count) {
    std::string bytes;
    Check(Session_.Read(offset, count, bytes), "read");
    return bytes;
}

void LockSession::Write(std::uint16_t offset, const std::string& data) {
    Check(Session_.Write(offset, data), "write");
}

void LockSession::Upgrade(const std::string& text) {
    Check(Session_.Upgrade(text), "upgrade");
}

void LockSession::Close() {
    if (const auto code = Session_.Close(); code != 0) {
        Fail("close of lock " + Quote(Name_) + " failed: " + DriverAnswer(code));
    }
}

Reached ReachLock(const std::string& name, const Secrets& secrets) {
    Image lock = LoadPlugged(Ports(), name);
    const Words& words =
        lock.Upgraded ? Need(secrets.Current, Fill(ToolTexts().CurrentWordsOf, {Quote(name)}),
                             CurrentKey, secrets)
                      : Need(secrets.Legacy, Fill(ToolTexts().LegacyWordsOf, {Quote(name)}),
                             LegacyKey, secrets);
    return {std::move(lock), words};
}

void WriteThroughDriver(const std::string& name, const Secrets& secrets, std::uint16_t offset,
                        const std::string& data) {
    const Reached reached = ReachLock(name, secrets);
    LockSession session(name, reached.AccessWords, reached.Lock.Upgraded);
    session.Write(offset, data);
    session.Close();
}

} // namespace softlocktool
