// The software lock's image: encoding, decoding and integrity check of one lock's file.
//
// Image file format, version 1. Fixed layout, 1264 bytes, every number little-endian:
//
//   offset  size  field
//        0     8  magic "SOFTLOCK"
//        8     2  format version (1)
//       10     2  reserved, zero
//       12     4  image length in bytes (1264)
//       16     4  hardware identifier
//       20     1  upgraded: 0 not yet, 1 upgraded
//       21     3  reserved, zero
//       24    16  salt (random per image, from RAND_bytes)
//       40    32  SHA-256(salt | "legacy words"  | the four legacy words, 2 bytes each)
//       72    32  SHA-256(salt | "current words" | the four current words, 2 bytes each)
//                 -- the header ends here (HeaderSize, 104 bytes)
//      104    32  SHA-256(salt | "upgrade text"  | the 8 bytes of the upgrade text)
//      136    72  six fault records of 12 bytes, for find, open, close, read, write, upgrade:
//                   +0 mode (1) 0 none, 1 once, 2 every time, 3 once and already fired
//                   +1 reserved (1), zero
//                   +2 result code to answer (2)
//                   +4 N: the operation of that kind that fails first, from 1 (4)
//                   +8 operations of that kind counted since the fault was set (4)
//      208  1024  user memory
//     1232    32  SHA-256 of bytes 0..1231
//
// The header is enough to tell which lock an image is and whether given words open it, so a
// search reads the rest only of an image it may answer with. The access words and the upgrade
// text are secrets of the deployment and never stored in clear; the salt keeps equal secrets
// from giving equal digests on two locks. The checksum tells damage from a sound image; it is
// not a seal against someone who can write the file.
#include "SoftLockImage.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace softlock {
namespace {

constexpr std::array<unsigned char, 8> Magic{'S', 'O', 'F', 'T', 'L', 'O', 'C', 'K'};
constexpr std::size_t VersionAt = 8;
constexpr std::size_t VersionReservedAt = 10;
constexpr std::size_t LengthAt = 12;
constexpr std::size_t HeadSize = 16; // magic, version, length: enough to name most damage
constexpr std::size_t IdAt = 16;
constexpr std::size_t UpgradedAt = 20;
constexpr std::size_t UpgradedReservedAt = 21;
constexpr std::size_t UpgradedReservedSize = 3;
constexpr std::size_t SaltAt = 24;
constexpr std::size_t LegacyAt = 40;
constexpr std::size_t CurrentAt = 72;
constexpr std::size_t UpgradeAt = 104;
constexpr std::size_t FaultsAt = 136;
constexpr std::size_t FaultRecordSize = 12;
constexpr std::size_t MemoryAt = 208;
constexpr std::size_t ChecksumAt = 1232;
static_assert(CurrentAt + DigestSize == HeaderSize);
static_assert(FaultsAt + FaultKindCount * FaultRecordSize == MemoryAt);
static_assert(MemoryAt + MemorySize == ChecksumAt);
static_assert(ChecksumAt + DigestSize == ImageSize);

constexpr std::array<std::string_view, FaultKindCount> KindNames{"find", "open",  "close",
                                                                 "read", "write", "upgrade"};

void PutU16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
}

std::uint16_t GetU16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t GetU32(const unsigned char* at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | at[i];
    }
    return v;
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// SHA-256 over the parts in order; a digest that cannot be computed is an internal error.
Digest Sha256Parts(std::initializer_list<std::span<const unsigned char>> parts) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    for (auto part : parts) {
        if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) {
            throw std::runtime_error("SHA-256 failed");
        }
    }
    Digest out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1 || length != DigestSize) {
        throw std::runtime_error("SHA-256 failed");
    }
    return out;
}

std::span<const unsigned char> Bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

Digest SaltedDigest(const std::array<unsigned char, SaltSize>& salt, std::string_view tag,
                    std::span<const unsigned char> secret) {
    return Sha256Parts({salt, Bytes(tag), secret});
}

Digest WordsDigest(const std::array<unsigned char, SaltSize>& salt, std::string_view tag,
                   const Words& words) {
    std::array<unsigned char, 8> bytes{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        PutU16(bytes.data() + 2 * i, words[i]);
    }
    Digest digest = SaltedDigest(salt, tag, bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return digest;
}

bool SameDigest(const Digest& a, const Digest& b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

constexpr std::string_view LegacyTag = "legacy words";
constexpr std::string_view CurrentTag = "current words";
constexpr std::string_view UpgradeTag = "upgrade text";

// Whether a decoded fault record is one the software lock could have written.
bool FaultIsSound(const Fault& f) {
    switch (f.Mode) {
    case FaultMode::None:
        return f.Code == 0 && f.Nth == 0 && f.Counted == 0;
    case FaultMode::Once:
        return f.Code != 0 && f.Nth >= 1 && f.Counted < f.Nth;
    case FaultMode::Every:
        return f.Code != 0 && f.Nth >= 1 && f.Counted <= f.Nth;
    case FaultMode::Spent:
        return f.Code != 0 && f.Nth >= 1 && f.Counted == f.Nth;
    }
    return false;
}

std::string SizeText(std::uint64_t size) {
    return std::to_string(size) + " of " + std::to_string(ImageSize) + " bytes";
}

// Why the first HeadSize bytes (magic, version, length field) are not an image's; empty when
// they are.
std::string FormatDamage(const unsigned char* p) {
    if (!std::equal(Magic.begin(), Magic.end(), p)) {
        return "not a lock image (bad magic)";
    }
    if (const std::uint16_t version = GetU16(p + VersionAt); version != FormatVersion) {
        return "unsupported format version " + std::to_string(version);
    }
    if (const std::uint32_t length = GetU32(p + LengthAt); length != ImageSize) {
        return "wrong length field (" + std::to_string(length) + ")";
    }
    return {};
}

// Whether the header's flag and reserved bytes are ones the software lock writes.
bool FieldsAreSound(const unsigned char* p) {
    const unsigned char* reserved = p + UpgradedReservedAt;
    return GetU16(p + VersionReservedAt) == 0 && p[UpgradedAt] <= 1 &&
           std::all_of(reserved, reserved + UpgradedReservedSize,
                       [](unsigned char b) { return b == 0; });
}

// The header's fields; p holds at least HeaderSize bytes.
ImageHeader HeaderAt(const unsigned char* p) {
    ImageHeader header;
    header.HardwareId = GetU32(p + IdAt);
    header.Upgraded = p[UpgradedAt] == 1;
    std::copy_n(p + SaltAt, SaltSize, header.Salt.begin());
    std::copy_n(p + LegacyAt, DigestSize, header.LegacyDigest.begin());
    std::copy_n(p + CurrentAt, DigestSize, header.CurrentDigest.begin());
    return header;
}

} // namespace

std::string_view FaultKindName(FaultKind kind) {
    return KindNames[static_cast<std::size_t>(kind)];
}

std::optional<FaultKind> FaultKindFromName(std::string_view name) {
    for (std::size_t i = 0; i < KindNames.size(); ++i) {
        if (KindNames[i] == name) {
            return static_cast<FaultKind>(i);
        }
    }
    return std::nullopt;
}

bool Fault::Count() {
    if (Mode == FaultMode::Once) {
        ++Counted;
        if (Counted >= Nth) {
            Mode = FaultMode::Spent;
            return true;
        }
        return false;
    }
    if (Mode == FaultMode::Every) {
        // Past N every operation fails; the counter stops at N so the image stops changing.
        if (Counted < Nth) {
            ++Counted;
        }
        return Counted >= Nth;
    }
    return false;
}

std::optional<Image> Image::Create(std::uint32_t hardwareId, const Words& legacy,
                                   const Words& current, std::string_view upgradeText,
                                   bool upgraded) {
    Image image;
    if (RAND_bytes(image.Salt.data(), static_cast<int>(image.Salt.size())) != 1) {
        return std::nullopt;
    }
    image.HardwareId = hardwareId;
    image.Upgraded = upgraded;
    image.LegacyDigest = WordsDigest(image.Salt, LegacyTag, legacy);
    image.CurrentDigest = WordsDigest(image.Salt, CurrentTag, current);
    image.UpgradeDigest = SaltedDigest(image.Salt, UpgradeTag, Bytes(upgradeText));
    return image;
}

bool ImageHeader::AcceptsWords(const Words& words) const {
    if (Upgraded) {
        return SameDigest(WordsDigest(Salt, CurrentTag, words), CurrentDigest);
    }
    return SameDigest(WordsDigest(Salt, LegacyTag, words), LegacyDigest);
}

bool Image::AcceptsUpgradeText(std::string_view text) const {
    return text.size() == UpgradeTextSize &&
           SameDigest(SaltedDigest(Salt, UpgradeTag, Bytes(text)), UpgradeDigest);
}

std::vector<unsigned char> Image::Encode() const {
    std::vector<unsigned char> out(ImageSize, 0);
    unsigned char* p = out.data();
    std::copy(Magic.begin(), Magic.end(), p);
    PutU16(p + VersionAt, FormatVersion);
    PutU32(p + LengthAt, static_cast<std::uint32_t>(ImageSize));
    PutU32(p + IdAt, HardwareId);
    p[UpgradedAt] = Upgraded ? 1 : 0;
    std::copy(Salt.begin(), Salt.end(), p + SaltAt);
    std::copy(LegacyDigest.begin(), LegacyDigest.end(), p + LegacyAt);
    std::copy(CurrentDigest.begin(), CurrentDigest.end(), p + CurrentAt);
    std::copy(UpgradeDigest.begin(), UpgradeDigest.end(), p + UpgradeAt);
    for (std::size_t i = 0; i < FaultKindCount; ++i) {
        unsigned char* f = p + FaultsAt + i * FaultRecordSize;
        f[0] = static_cast<unsigned char>(Faults[i].Mode);
        PutU16(f + 2, Faults[i].Code);
        PutU32(f + 4, Faults[i].Nth);
        PutU32(f + 8, Faults[i].Counted);
    }
    std::copy(Memory.begin(), Memory.end(), p + MemoryAt);
    const Digest sum = Sha256({p, ChecksumAt});
    std::copy(sum.begin(), sum.end(), p + ChecksumAt);
    return out;
}

Decoded DecodeImage(std::span<const unsigned char> bytes, std::uint64_t fileSize) {
    const unsigned char* p = bytes.data();
    if (fileSize == 0) {
        return {std::nullopt, "empty file"};
    }
    if (bytes.size() < HeadSize) {
        return {std::nullopt, "truncated (" + SizeText(fileSize) + ")"};
    }
    if (std::string damage = FormatDamage(p); !damage.empty()) {
        return {std::nullopt, std::move(damage)};
    }
    if (fileSize < ImageSize || bytes.size() < ImageSize) {
        return {std::nullopt, "truncated (" + SizeText(fileSize) + ")"};
    }
    if (fileSize > ImageSize) {
        return {std::nullopt, "wrong length (" + SizeText(fileSize) + ")"};
    }
    const Digest sum = Sha256({p, ChecksumAt});
    if (!std::equal(sum.begin(), sum.end(), p + ChecksumAt)) {
        return {std::nullopt, "checksum mismatch"};
    }
    if (!FieldsAreSound(p)) {
        return {std::nullopt, "bad header field"};
    }
    Image image;
    static_cast<ImageHeader&>(image) = HeaderAt(p);
    std::copy_n(p + UpgradeAt, DigestSize, image.UpgradeDigest.begin());
    for (std::size_t i = 0; i < FaultKindCount; ++i) {
        const unsigned char* f = p + FaultsAt + i * FaultRecordSize;
        Fault& fault = image.Faults[i];
        fault.Mode = static_cast<FaultMode>(f[0]);
        fault.Code = GetU16(f + 2);
        fault.Nth = GetU32(f + 4);
        fault.Counted = GetU32(f + 8);
        if (f[0] > static_cast<unsigned char>(FaultMode::Spent) || f[1] != 0 ||
            !FaultIsSound(fault)) {
            return {std::nullopt, "bad fault record (" + std::string(KindNames[i]) + ")"};
        }
    }
    std::copy_n(p + MemoryAt, MemorySize, image.Memory.begin());
    return {std::move(image), {}};
}

std::optional<ImageHeader> DecodeHeader(std::span<const unsigned char> bytes) {
    if (bytes.size() < HeaderSize || !FormatDamage(bytes.data()).empty() ||
        !FieldsAreSound(bytes.data())) {
        return std::nullopt;
    }
    return HeaderAt(bytes.data());
}

Digest Sha256(std::span<const unsigned char> bytes) {
    return Sha256Parts({bytes});
}

} // namespace softlock
