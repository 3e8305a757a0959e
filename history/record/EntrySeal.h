// The seal of one history entry: its canonical encoding, the SHA-256 of that encoding and the
// station's Ed25519 signature of the hash, all through OpenSSL's EVP.
#pragma once

#include <openssl/types.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace entryseal {

using Bytes = std::vector<unsigned char>;
using Hash = std::array<unsigned char, 32>;
using PublicKey = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

// The tags that open an encoding, one for each form of entry, so that an entry's hash is never a
// hash of anything else, nor of the same fields read in another form.
inline constexpr std::string_view kEntryDomainV1 = "upsoftdog history entry v1";
inline constexpr std::string_view kEntryDomainV2 = "upsoftdog history entry v2";

// One field of an entry: its name and its value, both UTF-8 bytes.
struct SealField {
    std::string Name;
    std::string Value;
};

// The fields of an entry in the order the entry's kind fixes.
using SealFields = std::vector<SealField>;

// The canonical encoding: the tag domain, then each name and value, every item prefixed by its
// length as 4 bytes big-endian. Empty when the tag is empty or an item is too long for its
// prefix.
Bytes EncodeEntry(std::string_view domain, const SealFields& fields);

// The SHA-256 of some bytes; nothing when OpenSSL refuses.
std::optional<Hash> Sha256(const Bytes& bytes);

// The SHA-256 of the entry's canonical encoding under the tag domain; nothing when it has none.
std::optional<Hash> HashEntry(std::string_view domain, const SealFields& fields);

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const;
};
using KeyHandle = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// An Ed25519 private key held by OpenSSL; the raw bytes are never copied out.
class SealKey {
public:
    // A new random key; nothing when OpenSSL cannot make one.
    static std::optional<SealKey> Generate();
    // The key whose 32-byte seed is given (RFC 8032's secret key).
    static std::optional<SealKey> FromSeed(const Bytes& seed);
    // Takes an Ed25519 key already loaded (from a PEM file); nothing for any other kind.
    static std::optional<SealKey> FromHandle(KeyHandle key);

    // The 32-byte public key.
    PublicKey Public() const;
    // Ed25519 over the 32-byte hash; nothing when OpenSSL refuses.
    std::optional<Signature> Sign(const Hash& hash) const {
        return SignBytes(hash.data(), hash.size());
    }
    // Ed25519 over any message (an entry's is always its hash).
    std::optional<Signature> SignBytes(const unsigned char* data, std::size_t size) const;
    // The key as OpenSSL holds it, for writing it out as PEM.
    EVP_PKEY* Handle() const { return Key_.get(); }

private:
    explicit SealKey(KeyHandle key) : Key_(std::move(key)) {}
    KeyHandle Key_;
};

// True when the signature is the public key's Ed25519 signature of the message.
bool VerifyBytes(const PublicKey& publicKey, const unsigned char* data, std::size_t size,
                 const Signature& signature);

// OpenSSL's handle of an Ed25519 public key, made once for many checks; null when it is not one.
KeyHandle PublicHandle(const PublicKey& publicKey);

// True when the signature is key's Ed25519 signature of the message.
bool VerifyWith(EVP_PKEY* key, const unsigned char* data, std::size_t size,
                const Signature& signature);

// True when the signature is the public key's Ed25519 signature of the hash.
inline bool Verify(const PublicKey& publicKey, const Hash& hash, const Signature& signature) {
    return VerifyBytes(publicKey, hash.data(), hash.size(), signature);
}

// Lower-case hexadecimal of bytes.
std::string ToHex(const unsigned char* data, std::size_t size);
template <std::size_t N> std::string ToHex(const std::array<unsigned char, N>& bytes) {
    return ToHex(bytes.data(), bytes.size());
}
inline std::string ToHex(const Bytes& bytes) {
    return ToHex(bytes.data(), bytes.size());
}

// The bytes of a hexadecimal text (either case); nothing for an odd length or another character.
std::optional<Bytes> FromHex(std::string_view text);

} // namespace entryseal
