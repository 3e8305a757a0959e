// The seal of one history entry through OpenSSL's EVP: the encoding is written here once.
#include "EntrySeal.h"

#include <QByteArray>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdint>
#include <limits>

namespace entryseal {

namespace {

// Turns an entry's tag and fields into one byte string, hashes it with SHA-256, and signs or
// checks bytes with Ed25519. HashEntry passes what EncodeEntry makes to Sha256, and the header's
// Sign and Verify hand that hash to SignBytes and VerifyBytes. Generate and FromSeed both end in
// FromHandle, so the key's type is checked in one place. OpenSSL's objects sit in owning handles
// that free them on early returns too.
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using ContextHandle = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// Appends one item with its 4-byte big-endian length; false when it does not fit the prefix.
bool AppendItem(Bytes& out, std::string_view item) {
    if (item.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    const auto size = static_cast<std::uint32_t>(item.size());
    // The highest byte goes first: a length of 300 is written 00 00 01 2C. The prefix keeps item
    // borders in the hash, so "ab" then "c" does not encode like "a" then "bc".
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>((size >> shift) & 0xFFU));
    }
    out.insert(out.end(), item.begin(), item.end());
    return true;
}

} // namespace

Bytes EncodeEntry(std::string_view domain, const SealFields& fields) {
    Bytes out;
    // Once one item is refused, the && stops further appends; what out holds by then is dropped at
    // the return.
    bool fits = !domain.empty() && AppendItem(out, domain);
    for (const SealField& field : fields) {
        fits = fits && AppendItem(out, field.Name) && AppendItem(out, field.Value);
    }
    // Empty can stand for failure because an encoding that fits has at least five bytes: the tag's
    // prefix and one byte of tag.
    return fits ? out : Bytes{};
}

std::optional<Hash> Sha256(const Bytes& bytes) {
    Hash hash{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), hash.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != hash.size()) {
        return std::nullopt;
    }
    return hash;
}

std::optional<Hash> HashEntry(std::string_view domain, const SealFields& fields) {
    const Bytes encoding = EncodeEntry(domain, fields);
    // Zero bytes have a valid SHA-256 too, so without this check a refused entry would still get a
    // hash.
    if (encoding.empty()) {
        return std::nullopt;
    }
    return Sha256(encoding);
}

void KeyDeleter::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

std::optional<SealKey> SealKey::Generate() {
    return FromHandle(KeyHandle(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")));
}

std::optional<SealKey> SealKey::FromSeed(const Bytes& seed) {
    return FromHandle(KeyHandle(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size())));
}

std::optional<SealKey> SealKey::FromHandle(KeyHandle key) {
    // A failed generation or a seed of the wrong length arrives here as null. A refused key is
    // freed with the parameter.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        return std::nullopt;
    }
    return SealKey(std::move(key));
}

PublicKey SealKey::Public() const {
    PublicKey out{};
    std::size_t size = out.size();
    if (EVP_PKEY_get_raw_public_key(Key_.get(), out.data(), &size) != 1 || size != out.size()) {
        out.fill(0);
    }
    return out;
}

std::optional<Signature> SealKey::SignBytes(const unsigned char* data, std::size_t size) const {
    const ContextHandle context(EVP_MD_CTX_new());
    Signature signature{};
    std::size_t written = signature.size();
    // Ed25519 hashes the message itself, so no digest is named and the whole message goes in one
    // call. written enters as the buffer's room and returns as the signature's length.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, Key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &written, data, size) != 1 ||
        written != signature.size()) {
        return std::nullopt;
    }
    return signature;
}

KeyHandle PublicHandle(const PublicKey& publicKey) {
    return KeyHandle(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
}

// The key is only borrowed. Comparing with 1 matters, as OpenSSL may report an error with a
// negative number, which would otherwise count as true.
bool VerifyWith(EVP_PKEY* key, const unsigned char* data, std::size_t size,
                const Signature& signature) {
    const ContextHandle context(EVP_MD_CTX_new());
    return key != nullptr && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), data, size) == 1;
}

bool VerifyBytes(const PublicKey& publicKey, const unsigned char* data, std::size_t size,
                 const Signature& signature) {
    const KeyHandle key = PublicHandle(publicKey);
    return VerifyWith(key.get(), data, size, signature);
}

std::string ToHex(const unsigned char* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                   static_cast<qsizetype>(size))
        .toHex()
        .toStdString();
}

std::optional<Bytes> FromHex(std::string_view text) {
    // OpenSSL's reader, unlike Qt's, refuses a character that is not a digit; the error it
    // queues for that is taken back off, so a caller reading the queue later sees only its own.
    const std::string terminated(text);
    Bytes out(text.size() / 2);
    std::size_t size = 0;
    ERR_set_mark();
    // Empty text skips the reader and gives an empty result, not nothing. The '\0' means no
    // separator: "0aFF" gives two bytes, "0a:FF" is refused.
    const bool read = text.size() % 2 == 0 &&
                      (text.empty() || OPENSSL_hexstr2buf_ex(out.data(), out.size(), &size,
                                                             terminated.c_str(), '\0') == 1);
    ERR_pop_to_mark();
    if (!read) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

} // namespace entryseal
