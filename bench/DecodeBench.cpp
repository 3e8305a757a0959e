// Decoding benchmark: DecryptHexText on a full enterprise code field against a bare OpenSSL
// DES-ECB decryption of the same two blocks with a context made once.
#include "BenchTable.h"
#include "EnterpriseCode.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// How often the decoder reaches the costly OpenSSL set-up calls. The definitions below take the
// place of libcrypto's for the code linked into this program and hand every call on.
std::atomic<long> ProviderLoads{0};
std::atomic<long> CipherFetches{0};
std::atomic<long> ContextsMade{0};
std::atomic<long> KeySchedules{0};

} // namespace

extern "C" {

OSSL_PROVIDER* OSSL_PROVIDER_load(OSSL_LIB_CTX* ctx, const char* name) {
    static const auto next =
        benchtable::NextDefinition<OSSL_PROVIDER* (*)(OSSL_LIB_CTX*, const char*)>(
            "OSSL_PROVIDER_load");
    ProviderLoads.fetch_add(1, std::memory_order_relaxed);
    return next(ctx, name);
}

EVP_CIPHER* EVP_CIPHER_fetch(OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties) {
    static const auto next =
        benchtable::NextDefinition<EVP_CIPHER* (*)(OSSL_LIB_CTX*, const char*, const char*)>(
            "EVP_CIPHER_fetch");
    CipherFetches.fetch_add(1, std::memory_order_relaxed);
    return next(ctx, algorithm, properties);
}

EVP_CIPHER_CTX* EVP_CIPHER_CTX_new(void) {
    static const auto next =
        benchtable::NextDefinition<EVP_CIPHER_CTX* (*)()>("EVP_CIPHER_CTX_new");
    ContextsMade.fetch_add(1, std::memory_order_relaxed);
    return next();
}

int EVP_CipherInit_ex2(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key,
                       const unsigned char* iv, int enc, const OSSL_PARAM params[]) {
    static const auto next =
        benchtable::NextDefinition<int (*)(EVP_CIPHER_CTX*, const EVP_CIPHER*, const unsigned char*,
                                           const unsigned char*, int, const OSSL_PARAM*)>(
            "EVP_CipherInit_ex2");
    if (key != nullptr) {
        KeySchedules.fetch_add(1, std::memory_order_relaxed);
    }
    return next(ctx, cipher, key, iv, enc, params);
}

} // extern "C"

namespace {

// A 20-character key of the deployment's shape; only its first 8 bytes are the DES key.
const std::string Key = "BenchKey-5D21E07A93C";
// An enterprise code of 16 characters: two DES blocks.
const std::string Plain = "91310000MA1K4X7Q";
// Seven more hexadecimal characters make the field's most, 39, and no whole block.
const std::string Tail = "3C9A5E1";

// The floor: DES-ECB through the same provider, fetched and keyed once, only the update per
// call. It lives in a library context of its own, so the decoder still loads its provider on
// its first call.
class TBareDes {
public:
    TBareDes() {
        Context_ = OSSL_LIB_CTX_new();
        Legacy_ = OSSL_PROVIDER_load(Context_, "legacy");
        Default_ = OSSL_PROVIDER_load(Context_, "default");
        Cipher_ = EVP_CIPHER_fetch(Context_, "DES-ECB", nullptr);
        Decrypt_ = EVP_CIPHER_CTX_new();
        Encrypt_ = EVP_CIPHER_CTX_new();
        unsigned char key[8] = {};
        std::memcpy(key, Key.data(), sizeof key);
        if (Cipher_ == nullptr || Decrypt_ == nullptr || Encrypt_ == nullptr ||
            EVP_DecryptInit_ex2(Decrypt_, Cipher_, key, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(Decrypt_, 0) != 1 ||
            EVP_EncryptInit_ex2(Encrypt_, Cipher_, key, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(Encrypt_, 0) != 1) {
            std::fprintf(stderr, "DES-ECB is not available\n");
            std::abort();
        }
    }
    ~TBareDes() {
        EVP_CIPHER_CTX_free(Encrypt_);
        EVP_CIPHER_CTX_free(Decrypt_);
        EVP_CIPHER_free(Cipher_);
        OSSL_PROVIDER_unload(Default_);
        OSSL_PROVIDER_unload(Legacy_);
        OSSL_LIB_CTX_free(Context_);
    }
    TBareDes(const TBareDes&) = delete;
    TBareDes& operator=(const TBareDes&) = delete;

    // Decrypts the two blocks at in into out.
    bool Decrypt(const unsigned char* in, unsigned char* out) {
        int written = 0;
        return EVP_DecryptUpdate(Decrypt_, out, &written, in, 16) == 1 && written == 16;
    }

    // The two blocks of a 16-byte text, encrypted, as upper-case hexadecimal.
    std::string EncryptHex(const std::string& plain) {
        unsigned char out[16];
        int written = 0;
        if (plain.size() != 16 ||
            EVP_EncryptUpdate(Encrypt_, out, &written,
                              reinterpret_cast<const unsigned char*>(plain.data()), 16) != 1 ||
            written != 16) {
            std::abort();
        }
        static constexpr char Digits[] = "0123456789ABCDEF";
        std::string hex;
        for (const unsigned char byte : out) {
            hex += Digits[byte >> 4];
            hex += Digits[byte & 0xF];
        }
        return hex;
    }

private:
    OSSL_LIB_CTX* Context_ = nullptr;
    OSSL_PROVIDER* Legacy_ = nullptr;
    OSSL_PROVIDER* Default_ = nullptr;
    EVP_CIPHER* Cipher_ = nullptr;
    EVP_CIPHER_CTX* Decrypt_ = nullptr;
    EVP_CIPHER_CTX* Encrypt_ = nullptr;
};

TBareDes* Bare = nullptr;
std::string Code;

// The counters' values at one moment.
struct TCounts {
    long Loads = ProviderLoads.load();
    long Fetches = CipherFetches.load();
    long Contexts = ContextsMade.load();
    long Keyings = KeySchedules.load();
};

void BM_DecryptHexText(benchmark::State& state) {
    const TCounts before;
    for (auto _ : state) {
        std::string plain = DecryptHexText(Code, Key);
        benchmark::DoNotOptimize(plain);
    }
    const TCounts after;
    const auto perCall = [](long count) {
        return benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
    };
    state.counters["loads"] = perCall(after.Loads - before.Loads);
    state.counters["fetches"] = perCall(after.Fetches - before.Fetches);
    state.counters["contexts"] = perCall(after.Contexts - before.Contexts);
    state.counters["keyings"] = perCall(after.Keyings - before.Keyings);
}
BENCHMARK(BM_DecryptHexText);

void BM_BareDes(benchmark::State& state) {
    const std::string data = HexToText(Code).substr(0, 16);
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    unsigned char out[16];
    for (auto _ : state) {
        if (!Bare->Decrypt(in, out)) {
            state.SkipWithError("DES-ECB failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareDes);

} // namespace

int main(int argc, char** argv) {
    TBareDes bare;
    Bare = &bare;
    Code = bare.EncryptHex(Plain) + Tail;

    // The decoder's first call loads its provider and fetches the cipher: timed on its own.
    const TCounts before;
    const auto start = std::chrono::steady_clock::now();
    const std::string first = DecryptHexText(Code, Key);
    const double firstNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const TCounts after;
    if (first != Plain) {
        std::fprintf(stderr, "DecryptHexText gave the wrong plaintext\n");
        return 1;
    }

    benchtable::TMedianReporter reporter;
    if (!benchtable::RunInterleaved(argc, argv, reporter)) {
        return 1;
    }
    using namespace benchtable;
    const double decode = reporter.Nanoseconds("BM_DecryptHexText");
    const double floor = reporter.Nanoseconds("BM_BareDes");
    PrintRow("decode: DecryptHexText, 39-char code (2 blocks)", Duration(decode), Duration(floor),
             Ratio(decode / floor), "<= 1.5x bare DES-ECB, cached context",
             Verdict(decode / floor <= 1.5));
    const double loads = reporter.Counter("BM_DecryptHexText", "loads");
    const double fetches = reporter.Counter("BM_DecryptHexText", "fetches");
    const double setUps = loads + fetches;
    PrintRow("decode: provider loads + cipher fetches per call",
             setUps == 0 ? "0" : Number(setUps, 4), "0", "-",
             "0 per call (first call: " + std::to_string(after.Loads - before.Loads) + " loads + " +
                 std::to_string(after.Fetches - before.Fetches) + " fetch)",
             Verdict(setUps == 0));
    PrintRow("decode: contexts made + keyings per call",
             Number(reporter.Counter("BM_DecryptHexText", "contexts"), 0) + " + " +
                 Number(reporter.Counter("BM_DecryptHexText", "keyings"), 0),
             "0 + 0", "-", "(informs)", "-");
    PrintRow("decode: first call, with the one provider load", Duration(firstNs), Duration(decode),
             Ratio(firstNs / decode), "(informs: paid once per process)", "-");
    return 0;
}
