// The deployment values the lock connection needs: access words, upgrade text, decoding key.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Four 16-bit words that open a lock.
using TAccessWords = std::array<std::uint16_t, 4>;

// Secrets of the deployment, read from its settings file by the program; never in the source.
struct TLockSettings {
    TAccessWords LegacyWords{};  // opens a lock that has not been upgraded
    TAccessWords CurrentWords{}; // opens an upgraded lock
    std::string UpgradeText;     // 8 printable characters handed to the driver's upgrade
    std::string EnterpriseKey;   // its first 8 bytes are the enterprise code's DES key
};

// Receives the errors the connection reports outside the memo (the failed close).
class TLockReporter {
public:
    virtual ~TLockReporter() = default;
    // Shows a modal error with text and caption (UTF-8) and returns when it is dismissed.
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
};
