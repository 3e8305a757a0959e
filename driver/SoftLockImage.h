// The software lock's image: what one emulated lock holds, and its fixed on-disk form.
#pragma once

#include "LockDriver.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace softlock {

constexpr std::uint16_t FormatVersion = 1;
constexpr std::size_t MemorySize = LOCKDRIVER_MEMORY_SIZE;
constexpr std::size_t UpgradeTextSize = 8;
constexpr std::size_t SaltSize = 16;
constexpr std::size_t DigestSize = 32;
// Bytes of an image file; the layout is described where it is read (SoftLockImage.cpp).
constexpr std::size_t ImageSize = 1264;
// Bytes at the start of an image file that say which lock it is and which words open it.
constexpr std::size_t HeaderSize = 104;

using Words = std::array<std::uint16_t, 4>;
using Digest = std::array<unsigned char, DigestSize>;

// The operations a fault can be set on, in the order their faults are stored.
enum class FaultKind : std::uint8_t { Find, Open, Close, Read, Write, Upgrade };
constexpr std::size_t FaultKindCount = 6;

// Name of a fault kind as the tool spells it ("find", "read", ...).
std::string_view FaultKindName(FaultKind kind);
// The fault kind of a name, if it is one.
std::optional<FaultKind> FaultKindFromName(std::string_view name);

// Armed: the Nth operation fails (Once), or every one from the Nth on (Every). Spent: a Once
// fault that has fired; it no longer counts.
enum class FaultMode : std::uint8_t { None = 0, Once = 1, Every = 2, Spent = 3 };

// One injected fault: which operation of its kind fails, with which result, and how many
// operations of that kind it has counted so far.
struct Fault {
    FaultMode Mode = FaultMode::None;
    std::uint16_t Code = 0;
    std::uint32_t Nth = 0;
    std::uint32_t Counted = 0;

    // Whether the fault still counts operations (and so needs the image rewritten on each).
    bool Armed() const { return Mode == FaultMode::Once || Mode == FaultMode::Every; }
    // Counts one operation that would otherwise succeed; true when this one must fail instead.
    bool Count();
    bool operator==(const Fault&) const = default;
};

// What an image file's header holds: which lock it is and the salted digests of the words
// that open it. Enough to pass over a lock that cannot be the one looked for.
struct ImageHeader {
    std::uint32_t HardwareId = 0;
    bool Upgraded = false;
    std::array<unsigned char, SaltSize> Salt{};
    Digest LegacyDigest{};
    Digest CurrentDigest{};

    // Whether the lock opens with these words: legacy before the upgrade, current after it.
    bool AcceptsWords(const Words& words) const;
    bool operator==(const ImageHeader&) const = default;
};

// One emulated lock. The access words and the upgrade text are kept only as salted digests.
struct Image : ImageHeader {
    Digest UpgradeDigest{};
    std::array<Fault, FaultKindCount> Faults{};
    std::array<unsigned char, MemorySize> Memory{};

    // A new lock with zeroed memory, no faults and a fresh random salt; nullopt when the
    // random generator fails.
    static std::optional<Image> Create(std::uint32_t hardwareId, const Words& legacy,
                                       const Words& current, std::string_view upgradeText,
                                       bool upgraded);
    // Whether text is the lock's upgrade text (exactly UpgradeTextSize bytes to match).
    bool AcceptsUpgradeText(std::string_view text) const;
    Fault& FaultOf(FaultKind kind) { return Faults[static_cast<std::size_t>(kind)]; }
    const Fault& FaultOf(FaultKind kind) const { return Faults[static_cast<std::size_t>(kind)]; }
    // The image file's bytes, checksum included.
    std::vector<unsigned char> Encode() const;
};

// Outcome of decoding an image file's bytes.
struct Decoded {
    std::optional<Image> Lock; // set when the bytes are a sound image
    std::string Damage;        // otherwise why not, in a few words
};

// Decodes an image file's bytes; fileSize is the file's real size when bytes holds only its
// first ImageSize bytes.
Decoded DecodeImage(std::span<const unsigned char> bytes, std::uint64_t fileSize);

// Decodes the header at the start of an image file's bytes; nullopt when there are fewer than
// HeaderSize bytes or the header is not one the software lock writes. A header that decodes
// says nothing of the rest: only DecodeImage tells a sound image.
std::optional<ImageHeader> DecodeHeader(std::span<const unsigned char> bytes);

// SHA-256 of the bytes, through OpenSSL.
Digest Sha256(std::span<const unsigned char> bytes);

} // namespace softlock
