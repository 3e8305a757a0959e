// The seal of a history entry against the standards (RFC 8032, SHA-256) and the documented
// vectors, and the station's key files: made once, refused when damaged, one key under a race.
#include "EntrySeal.h"
#include "StationKey.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

using namespace entryseal;

namespace {

Bytes Hex(std::string_view text) {
    const std::optional<Bytes> bytes = FromHex(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(Bytes{});
}

template <std::size_t N> std::array<unsigned char, N> Fixed(std::string_view text) {
    const Bytes bytes = Hex(text);
    std::array<unsigned char, N> out{};
    EXPECT_EQ(bytes.size(), N);
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// RFC 8032 section 7.1, TEST 1: the documented vectors are signed with this key.
constexpr std::string_view Test1Secret =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";

SealKey KeyFrom(std::string_view secret) {
    std::optional<SealKey> key = SealKey::FromSeed(Hex(secret));
    EXPECT_TRUE(key.has_value());
    return std::move(key).value();
}

} // namespace

TEST(EntrySeal, Ed25519MatchesRfc8032) {
    struct Vector {
        std::string_view Secret, Public, Message, Signature;
    };
    const Vector vectors[] = {
        {Test1Secret, "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
         "1cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
         "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
         "984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.Secret);
        const SealKey key = KeyFrom(v.Secret);
        EXPECT_EQ(ToHex(key.Public()), v.Public);
        const Bytes message = Hex(v.Message);
        const std::optional<Signature> signature = key.SignBytes(message.data(), message.size());
        ASSERT_TRUE(signature.has_value());
        EXPECT_EQ(ToHex(*signature), v.Signature);
        EXPECT_TRUE(VerifyBytes(Fixed<32>(v.Public), message.data(), message.size(),
                                Fixed<64>(v.Signature)));
    }
}

TEST(EntrySeal, Sha256OfAbc) {
    const std::string abc = "abc";
    const std::optional<Hash> hash = Sha256(Bytes(abc.begin(), abc.end()));
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(ToHex(*hash), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The short vectors of docs/history-entries.md (1 and 2 under the first form's tag, 4 under the
// second's), byte for byte: the same fields under the other tag are another hash.
TEST(EntrySeal, DocumentedVectors) {
    struct Vector {
        std::string_view Domain;
        SealFields Fields;
        std::string_view Encoding, Hash, Signature;
    };
    const Vector vectors[] = {
        {kEntryDomainV1,
         {{"kind", "start"}, {"sequence", "1"}},
         "0000001a7570736f6674646f6720686973746f727920656e747279207631000000046b696e640000000573746"
         "1"
         "72740000000873657175656e63650000000131",
         "b1e4bce46ec602066a59fd3e91d5782b6a05be75d71811b596abeb775fa02df1",
         "792d3c7c72760688b74754ad20906c549b4700d773a855ad3f201f85b1340c4fce9753423c76624517b9d4b2"
         "f6bc93d668c52c4dc30b2479041f7d2a85346809"},
        {kEntryDomainV1,
         {{"station", "6f1c1b8e-3d7a-4c59-9b1e-2a5d4f0c7e21"},
          {"sequence", "2"},
          {"outcome", "成功"}},
         "0000001a7570736f6674646f6720686973746f727920656e7472792076310000000773746174696f6e000000"
         "2436663163316238652d336437612d346335392d396231652d326135643466306337653231000000087365717"
         "5"
         "656e63650000000132000000076f7574636f6d6500000006e68890e58a9f",
         "23620c7990f610224bfd7d7c985a71bac4535f95d4824dd2bceeef140ecc251d",
         "ef3ed65978eb8b56b3680b8df3c596b3e9e5e4c597b015fef344a7bada44c978c2d81e59809ccff2a7b10b0a"
         "9d4ac6d3499a308916053d0285d14e36acd46507"},
        {kEntryDomainV2,
         {{"kind", "start"}, {"sequence", "1"}},
         "0000001a7570736f6674646f6720686973746f727920656e747279207632000000046b696e64000000057374"
         "6172740000000873657175656e63650000000131",
         "6a34214458d9c87bb86712731a9d96dd4154e9756d05141e23b4c2711d4979ab",
         "b85041331054fd6eb59823ca6ca7ed8707c7daefc007ed6f788ebe37a18ea29c85ad250c7106d8b99e673fd3"
         "e2f4ce3347076ac454431fe5546f07c2c8914f05"},
    };
    const SealKey key = KeyFrom(Test1Secret);
    for (const Vector& v : vectors) {
        EXPECT_EQ(ToHex(EncodeEntry(v.Domain, v.Fields)), v.Encoding);
        const std::optional<Hash> hash = HashEntry(v.Domain, v.Fields);
        ASSERT_TRUE(hash.has_value());
        EXPECT_EQ(ToHex(*hash), v.Hash);
        const std::optional<Signature> signature = key.Sign(*hash);
        ASSERT_TRUE(signature.has_value());
        EXPECT_EQ(ToHex(*signature), v.Signature);
        EXPECT_TRUE(Verify(key.Public(), *hash, *signature));
    }
    // No tag, no encoding: an entry of a form without one has no hash to hold.
    EXPECT_TRUE(EncodeEntry({}, vectors[0].Fields).empty());
    EXPECT_FALSE(HashEntry({}, vectors[0].Fields).has_value());
}

// Every byte of every name and value is in the hash, and the lengths keep neighbours apart.
TEST(EntrySeal, EveryByteCounts) {
    const SealFields fields = {{"station", "s-1"}, {"sequence", "7"}, {"outcome", "成功"}};
    const Hash original = HashEntry(kEntryDomainV1, fields).value();
    for (std::size_t f = 0; f < fields.size(); ++f) {
        for (const bool name : {true, false}) {
            const std::size_t size = (name ? fields[f].Name : fields[f].Value).size();
            for (std::size_t i = 0; i < size; ++i) {
                SealFields changed = fields;
                std::string& text = name ? changed[f].Name : changed[f].Value;
                text[i] = static_cast<char>(text[i] ^ 0x01);
                EXPECT_NE(HashEntry(kEntryDomainV1, changed).value(), original)
                    << f << ' ' << name << ' ' << i;
            }
        }
    }
    const auto hash = [](const SealFields& f) { return HashEntry(kEntryDomainV1, f).value(); };
    EXPECT_NE(hash({{"ab", "c"}}), hash({{"a", "bc"}}));
    EXPECT_NE(hash({{"a", ""}, {"b", ""}}), hash({{"a", "\0\0\0\x01b"}}));
    EXPECT_NE(hash({{"x", "1"}, {"y", "2"}}), hash({{"y", "2"}, {"x", "1"}}));
    EXPECT_NE(hash(fields), HashEntry(kEntryDomainV2, fields).value());
}

TEST(EntrySeal, SignatureHoldsOnlyForItsHashAndKey) {
    const SealKey key = KeyFrom(Test1Secret);
    const SealKey other = SealKey::Generate().value();
    const Hash hash = HashEntry(kEntryDomainV1, {{"sequence", "1"}}).value();
    const Hash another = HashEntry(kEntryDomainV1, {{"sequence", "2"}}).value();
    const Signature signature = key.Sign(hash).value();
    EXPECT_TRUE(Verify(key.Public(), hash, signature));
    EXPECT_FALSE(Verify(key.Public(), another, signature));
    EXPECT_FALSE(Verify(other.Public(), hash, signature));
    EXPECT_FALSE(Verify(key.Public(), hash, other.Sign(hash).value()));
    Signature flipped = signature;
    flipped[10] ^= 0x40;
    EXPECT_FALSE(Verify(key.Public(), hash, flipped));
}

TEST(EntrySeal, HexRoundTripAndRefusals) {
    EXPECT_EQ(ToHex(FromHex("00Ff7a").value()), "00ff7a");
    EXPECT_EQ(FromHex("").value(), Bytes{});
    for (const std::string_view bad : {"abc", "zz", "ab:cd", "0g", " 00"}) {
        EXPECT_FALSE(FromHex(bad).has_value()) << bad;
    }
    EXPECT_EQ(ERR_peek_error(), 0UL) << "a refused text leaves no error behind";
}

namespace {

class StationKeyTest : public ::testing::Test {
protected:
    QString File(const char* name) const { return QDir(Dir.path()).filePath(QLatin1String(name)); }
    QByteArray Read(const char* name) const {
        QFile file(File(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir Dir;
};

// The private key's base64 body, the bytes that must never be shown.
QByteArray PrivateBody(const QByteArray& pem) {
    QList<QByteArray> lines = pem.split('\n');
    return lines.size() > 2 ? lines[1] : QByteArray("(none)");
}

} // namespace

TEST_F(StationKeyTest, MadeOnceThenReloaded) {
    const TStationKeyResult first = OpenStationKey(Dir.path());
    ASSERT_TRUE(first.Key.has_value()) << first.Problem.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(File(StationKeyFileName)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777U, 0600U);
    EXPECT_TRUE(Read(StationKeyFileName).startsWith("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_EQ(Read(StationPublicKeyFileName), first.Key->PublicPem);
    EXPECT_TRUE(first.Key->PublicPem.startsWith("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_EQ(Read(StationIdFileName), first.Key->StationId.toLatin1() + '\n');
    EXPECT_EQ(first.Key->Fingerprint.size(), 64);

    const QByteArray privatePem = Read(StationKeyFileName);
    const TStationKeyResult again = OpenStationKey(Dir.path());
    ASSERT_TRUE(again.Key.has_value()) << again.Problem.toStdString();
    EXPECT_EQ(again.Key->Key.Public(), first.Key->Key.Public());
    EXPECT_EQ(again.Key->StationId, first.Key->StationId);
    EXPECT_EQ(again.Key->Fingerprint, first.Key->Fingerprint);
    EXPECT_EQ(Read(StationKeyFileName), privatePem);
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";
}

// The fingerprint is the SHA-256 of the public key's DER: for RFC 8032's TEST 1 key, the
// 12-byte SubjectPublicKeyInfo prefix and the raw key (the value docs/history-entries.md shows).
TEST_F(StationKeyTest, FingerprintIsSha256OfTheDer) {
    const SealKey key = KeyFrom(Test1Secret);
    const Bytes der =
        Hex("302a300506032b6570032100d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af"
            "021a68f707511a");
    EXPECT_EQ(PublicKeyFingerprint(key).toStdString(), ToHex(Sha256(der).value()));
    EXPECT_EQ(PublicKeyFingerprint(key),
              "06e3fd8fda29bb60ab59557de61edb0aecdb231134be30e75b455f8e1b792fa9");
}

// A damaged or exposed file is a problem naming the file, never showing its bytes, left as it was.
TEST_F(StationKeyTest, DamagedOrExposedFilesAreRefusedAndKept) {
    ASSERT_TRUE(OpenStationKey(Dir.path()).Key.has_value());
    const QByteArray pem = Read(StationKeyFileName);
    const QByteArray body = PrivateBody(pem);
    struct Case {
        const char* Name;
        const char* File;
        QByteArray Bytes;
        unsigned Mode;
    };
    QByteArray cut = pem;
    cut.chop(40);
    QByteArray flipped = pem;
    flipped[40] = flipped[40] == 'A' ? 'B' : 'A';
    const Case cases[] = {
        {"cut", StationKeyFileName, cut, 0600},
        {"flipped", StationKeyFileName, flipped, 0600},
        {"group-readable", StationKeyFileName, pem, 0640},
        {"other-readable", StationKeyFileName, pem, 0604},
        {"other public key", StationPublicKeyFileName,
         "-----BEGIN PUBLIC "
         "KEY-----\nMCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
         "-----END PUBLIC KEY-----\n",
         0644},
        {"id", StationIdFileName, "not an id\n", 0644},
        {"id without newline", StationIdFileName, "6f1c1b8e-3d7a-4c59-9b1e-2a5d4f0c7e21", 0644},
        {"id in braces", StationIdFileName, "{6f1c1b8e-3d7a-4c59-9b1e-2a5d4f0c7e21}\n", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        for (const char* name : {StationKeyFileName, StationPublicKeyFileName, StationIdFileName}) {
            ASSERT_TRUE(QFile::copy(File(name), QDir(dir.path()).filePath(QLatin1String(name))));
        }
        const QString target = QDir(dir.path()).filePath(QLatin1String(c.File));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Bytes);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.Mode), 0);

        const TStationKeyResult result = OpenStationKey(dir.path());
        EXPECT_FALSE(result.Key.has_value());
        EXPECT_TRUE(result.Problem.contains(target)) << result.Problem.toStdString();
        EXPECT_FALSE(result.Problem.toUtf8().contains(body)) << "the key's bytes are shown";
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.Bytes) << "the file was changed";
    }
}

// A key file in a form the program does not write is still read as OpenSSL reads it: the same
// key behind text before it or another block first, and a key of another kind refused.
TEST_F(StationKeyTest, KeyFilesInOtherFormsAreReadAsOpenSslReadsThem) {
    const TStationKeyResult made = OpenStationKey(Dir.path());
    ASSERT_TRUE(made.Key.has_value()) << made.Problem.toStdString();
    const QByteArray pem = Read(StationKeyFileName);
    EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(ec, nullptr);
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PrivateKey(bio, ec, nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    const QByteArray ecCopy(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    EVP_PKEY_free(ec);
    struct Case {
        const char* Name;
        QByteArray Bytes;
        bool Same; // the station's key; else refused
    };
    const Case cases[] = {
        {"text before", "the station's key\n" + pem, true},
        {"another block first", made.Key->PublicPem + pem, true},
        {"a key of another kind", ecCopy, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        for (const char* name : {StationKeyFileName, StationPublicKeyFileName, StationIdFileName}) {
            ASSERT_TRUE(QFile::copy(File(name), QDir(dir.path()).filePath(QLatin1String(name))));
        }
        const QString target = QDir(dir.path()).filePath(QLatin1String(StationKeyFileName));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.Bytes);
        file.close();
        const TStationKeyResult result = OpenStationKey(dir.path());
        ASSERT_EQ(result.Key.has_value(), c.Same) << result.Problem.toStdString();
        if (c.Same) {
            EXPECT_EQ(result.Key->Key.Public(), made.Key->Key.Public());
            EXPECT_EQ(result.Key->Fingerprint, made.Key->Fingerprint);
            EXPECT_EQ(result.Key->PublicPem, made.Key->PublicPem);
        } else {
            EXPECT_TRUE(result.Problem.contains(target)) << result.Problem.toStdString();
        }
    }
}

// Two processes making the key at once end with one key, which both use.
TEST_F(StationKeyTest, ConcurrentFirstUseEndsWithOneKey) {
    for (int round = 0; round < 5; ++round) {
        QTemporaryDir dir;
        int pipes[2][2];
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(::pipe(pipes[i]), 0);
            children[i] = ::fork();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                const TStationKeyResult result = OpenStationKey(dir.path());
                const QByteArray answer =
                    result.Key ? QByteArray::fromStdString(ToHex(result.Key->Key.Public())) +
                                     result.Key->StationId.toLatin1()
                               : QByteArray("problem");
                const ssize_t written = ::write(pipes[i][1], answer.constData(),
                                                static_cast<std::size_t>(answer.size()));
                ::_exit(written == answer.size() ? 0 : 1);
            }
            ::close(pipes[i][1]);
        }
        QByteArray answers[2];
        for (int i = 0; i < 2; ++i) {
            char buffer[256];
            ssize_t n = 0;
            while ((n = ::read(pipes[i][0], buffer, sizeof buffer)) > 0) {
                answers[i].append(buffer, n);
            }
            ::close(pipes[i][0]);
            int status = 0;
            ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_NE(answers[0], "problem");
        EXPECT_EQ(answers[0], answers[1]);
        const TStationKeyResult after = OpenStationKey(dir.path());
        ASSERT_TRUE(after.Key.has_value());
        EXPECT_EQ(QByteArray::fromStdString(ToHex(after.Key->Key.Public())) +
                      after.Key->StationId.toLatin1(),
                  answers[0]);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    }
}
