// Enterprise code decoding: hexadecimal conversion, DES-ECB through OpenSSL, cut-at-character.
#include "EnterpriseCode.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>

namespace {

constexpr std::size_t DesBlockSize = 8;

// DES lives in OpenSSL 3's legacy provider. It is loaded into a library context of our own, so
// the process-wide default context (and whatever else uses it) is left as it is. The legacy
// provider holds DES-ECB whole: nothing else is loaded beside it (the default provider cost
// about 0.4 MiB at start-up for nothing DES needs).
class TDesProvider {
public:
    TDesProvider() {
        // Initialising libcrypto before this object is constructed completely makes its exit
        // handler run after our destructor, so everything here is freed while libcrypto still
        // stands. Without the configuration file: our context never reads it, and parsing it
        // cost about 0.5 MiB at start-up. (The default context then runs on OpenSSL's defaults.)
        if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1 ||
            (Context = OSSL_LIB_CTX_new()) == nullptr) {
            Release();
            return;
        }
        Legacy = OSSL_PROVIDER_load(Context, "legacy");
        if (Legacy != nullptr)
            Cipher = EVP_CIPHER_fetch(Context, "DES-ECB", nullptr);
        if (Cipher == nullptr) {
            Release();
            // A failed load leaves its reasons in this thread's error queue; nobody reads them.
            // Only then: the first touch of the error queue costs about 0.4 MiB of libcrypto.
            ERR_clear_error();
        }
    }

    ~TDesProvider() { Release(); }

    TDesProvider(const TDesProvider&) = delete;
    TDesProvider& operator=(const TDesProvider&) = delete;

    // The fetched DES-ECB cipher; raises TDecodeError when the provider could not be loaded.
    const EVP_CIPHER* Get() const {
        if (Cipher == nullptr)
            throw TDecodeError(TDecodeErrorKind::DesUnavailable);
        return Cipher;
    }

private:
    void Release() noexcept {
        EVP_CIPHER_free(Cipher);
        Cipher = nullptr;
        if (Legacy != nullptr)
            OSSL_PROVIDER_unload(Legacy);
        Legacy = nullptr;
        OSSL_LIB_CTX_free(Context);
        Context = nullptr;
    }

    OSSL_LIB_CTX* Context = nullptr;
    OSSL_PROVIDER* Legacy = nullptr;
    EVP_CIPHER* Cipher = nullptr;
};

// Loaded once per process on first use; the static's initialisation is thread-safe.
const EVP_CIPHER* DesEcb() {
    static const TDesProvider provider;
    return provider.Get();
}

struct TCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

// A cipher context keyed once and reused while the same key and direction come again: keying
// DES costs more than decrypting the two blocks of an enterprise code. One per thread.
class TKeyedContext {
public:
    ~TKeyedContext() { OPENSSL_cleanse(Key_, sizeof Key_); }

    // The context ready to run DES-ECB with key in the given direction; null when it cannot be.
    EVP_CIPHER_CTX* For(const EVP_CIPHER* cipher, const unsigned char (&key)[DesBlockSize],
                        bool encrypt) {
        // Same key and direction: ECB keeps no state between whole blocks and the run is never
        // finalised, so the keyed context is simply used again.
        if (Ctx_ != nullptr && Encrypt_ == encrypt && CRYPTO_memcmp(Key_, key, sizeof Key_) == 0) {
            return Ctx_.get();
        }
        if (Ctx_ == nullptr) {
            Ctx_.reset(EVP_CIPHER_CTX_new());
        }
        if (Ctx_ == nullptr ||
            EVP_CipherInit_ex2(Ctx_.get(), cipher, key, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(Ctx_.get(), 0) != 1) {
            Ctx_.reset();
            return nullptr;
        }
        std::copy_n(key, DesBlockSize, Key_);
        Encrypt_ = encrypt;
        return Ctx_.get();
    }

    // Forgets the context after a failed run, so the next call keys a fresh one.
    void Drop() noexcept { Ctx_.reset(); }

private:
    TCipherCtx Ctx_;
    unsigned char Key_[DesBlockSize] = {};
    bool Encrypt_ = false;
};

// Runs DES-ECB without padding over data, whose length is a whole number of blocks.
std::string RunDes(const std::string& data, const std::string& keytext, bool encrypt) {
    const EVP_CIPHER* cipher = DesEcb();

    // A short key is padded with zero bytes; only the first block of the key text counts.
    unsigned char key[DesBlockSize] = {};
    std::copy_n(keytext.begin(), std::min(keytext.size(), DesBlockSize), key);

    thread_local TKeyedContext keyed;
    EVP_CIPHER_CTX* const ctx = keyed.For(cipher, key, encrypt);
    OPENSSL_cleanse(key, sizeof key);
    if (ctx == nullptr) {
        ERR_clear_error();
        throw TDecodeError(TDecodeErrorKind::DesFailed);
    }
    // Any failure below leaves the context in an unknown state: it is not used again.
    struct TDropOnFailure {
        TKeyedContext& Keyed;
        bool Done = false;
        ~TDropOnFailure() {
            if (!Done) {
                Keyed.Drop();
            }
        }
    } guard{keyed};

    std::string out(data.size(), '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(data.data());
    // EVP takes int lengths: feed very long data in whole-block chunks that fit.
    constexpr std::size_t chunk = (INT_MAX / DesBlockSize) * DesBlockSize;
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t step = std::min(chunk, data.size() - done);
        int written = 0;
        if (EVP_CipherUpdate(ctx, dst + done, &written, src + done, static_cast<int>(step)) != 1 ||
            static_cast<std::size_t>(written) != step) {
            ERR_clear_error();
            throw TDecodeError(TDecodeErrorKind::DesFailed);
        }
        done += step;
    }
    // No EVP_CipherFinal_ex: without padding and with whole blocks there is nothing left to
    // flush, and an unfinished run lets the keyed context serve the next call as it is.
    guard.Done = true;
    return out;
}

// Digit value of a hexadecimal character, or -1.
int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The message of each kind of decode error.
const char* DecodeErrorMessage(TDecodeErrorKind kind) noexcept {
    switch (kind) {
    case TDecodeErrorKind::NotHex:
        return NotHexMessage;
    case TDecodeErrorKind::DesUnavailable:
        return DesUnavailableMessage;
    case TDecodeErrorKind::DesFailed:
        break;
    }
    return DesFailedMessage;
}

} // namespace

TDecodeError::TDecodeError(TDecodeErrorKind kind)
    : std::runtime_error(DecodeErrorMessage(kind)), Kind_(kind) {}

std::uint64_t HexToInt(const std::string& text) {
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            throw TDecodeError(TDecodeErrorKind::NotHex);
        // Callers pass two characters; longer texts wrap around, as unsigned arithmetic does.
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::string HexToText(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            throw TDecodeError(TDecodeErrorKind::NotHex);
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::string DecryptText(const std::string& data, const std::string& keytext) {
    const std::size_t whole = data.size() / DesBlockSize * DesBlockSize;
    if (whole == 0)
        return {};
    std::string plain = RunDes(whole == data.size() ? data : data.substr(0, whole), keytext, false);
    const std::size_t end = plain.find_last_not_of('\0');
    plain.resize(end == std::string::npos ? 0 : end + 1);
    return plain;
}

std::string DecryptHexText(const std::string& text, const std::string& key) {
    return DecryptText(HexToText(text), key);
}

bool DesWorks() noexcept {
    try {
        // The plaintext's trailing zero bytes are removed like those of any code.
        return DecryptHexText("95F8A5E5DD31D900", std::string(DesBlockSize, '\x01')) == "\x80";
    } catch (const TDecodeError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::string CutAtChar(const std::string& text, char ch) noexcept {
    try {
        const std::size_t at = text.find(ch);
        return at == std::string::npos ? std::string() : text.substr(0, at);
    } catch (const std::bad_alloc&) {
        // The lock connection reads every field through here: a failure reads as no value.
        return {};
    }
}

std::string EncryptTextToHex(const std::string& plain, const std::string& keytext) {
    if (plain.empty())
        return {};
    std::string padded = plain;
    padded.resize((plain.size() + DesBlockSize - 1) / DesBlockSize * DesBlockSize, '\0');
    const std::string sealed = RunDes(padded, keytext, true);

    // Two digits per byte, plus the terminating zero that OpenSSL writes.
    std::string hex(sealed.size() * 2 + 1, '\0');
    if (OPENSSL_buf2hexstr_ex(hex.data(), hex.size(), nullptr,
                              reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(),
                              '\0') != 1) {
        ERR_clear_error();
        throw TDecodeError(TDecodeErrorKind::DesFailed);
    }
    hex.pop_back();
    return hex;
}
