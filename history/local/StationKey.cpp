// The station's key files: each made whole (a new file flushed, then renamed into place without
// replacing anything) so a crash or a second process leaves either no file or a whole one.
#include "StationKey.h"

#include "ChainCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// The key's messages for the operator, in one place. None of them carries a key's bytes.
namespace Msg {
// Base 8, padded to four digits so that it reads like a chmod argument: mode 0640 becomes "640",
// then "0640".
QString ModeText(unsigned mode) {
    return QString::number(mode, 8).rightJustified(4, u'0');
}
QString Unreadable(const QString& file, const QString& error) {
    return QStringLiteral("站点密钥文件 %1 无法读取（%2）").arg(file, error);
}
QString NotRegular(const QString& file) {
    return QStringLiteral("站点密钥文件 %1 不是普通文件，未改动它").arg(file);
}
QString OthersCanRead(const QString& file, unsigned mode) {
    return QStringLiteral("站点私钥文件 %1 的权限是 %2，其他用户也能读取；请改为 0600，未改动它")
        .arg(file, ModeText(mode));
}
QString Damaged(const QString& file) {
    return QStringLiteral("站点密钥文件 %1 已损坏，不是 Ed25519 密钥，未改动它").arg(file);
}
QString Mismatch(const QString& file) {
    return QStringLiteral("站点公钥文件 %1 与站点私钥不符，未改动它").arg(file);
}
QString NotWritten(const QString& file, const QString& error) {
    return QStringLiteral("站点密钥文件 %1 无法写入（%2）").arg(file, error);
}
QString NotMade() {
    return QStringLiteral("无法生成站点密钥（OpenSSL 拒绝）");
}
} // namespace Msg

// The largest key file read: a PEM Ed25519 key is a few hundred bytes.
constexpr off_t MaxKeyFileSize = 16 * 1024;

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Bytes that are wiped before their memory is given back (the private key's PEM).
class SecretBytes {
public:
    SecretBytes() = default;
    ~SecretBytes() { Wipe(); }
    // Not copyable: two objects sharing one QByteArray buffer would make data() detach in Wipe(),
    // which would then clear a fresh copy and leave the shared bytes as they were.
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    QByteArray& Data() { return Data_; }
    // OPENSSL_cleanse is used because a plain memset of memory about to be freed may be optimised
    // away. It has to run before clear(), which would let go of the buffer with the bytes still in
    // it.
    void Wipe() {
        if (!Data_.isEmpty()) {
            OPENSSL_cleanse(Data_.data(), static_cast<std::size_t>(Data_.size()));
        }
        Data_.clear();
    }

private:
    QByteArray Data_;
};

// Owns one file descriptor and closes it on every way out of a scope. A negative value stands for
// a failed open and is left alone.
class Fd {
public:
    explicit Fd(int fd) : Fd_(fd) {}
    ~Fd() {
        if (Fd_ >= 0) {
            ::close(Fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return Fd_; }
    // Closes early so that the caller sees close()'s result, which the destructor drops. Fd_ turns
    // -1 first, so the destructor does not close the same number again when it may already belong
    // to another file. Call it only while a descriptor is held.
    bool Close() {
        const int fd = Fd_;
        Fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int Fd_;
};

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioHandle = std::unique_ptr<BIO, BioDeleter>;

// Missing means ENOENT alone, the one state in which ReadOrMake creates a file. Every other
// failure is Problem, so a file that exists but cannot be read does not lead to a new key. Read
// says that the bytes arrived, not that they parse.
enum class ReadState { Missing, Read, Problem };

// Reads exactly size bytes, looping because read() may return fewer. An earlier end of file, as
// when the file shrank after fstat, is a failure; a size of 0 succeeds at once with out empty.
bool ReadAll(int fd, QByteArray& out, off_t size) {
    out.resize(static_cast<qsizetype>(size));
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::read(fd, out.data() + done, static_cast<std::size_t>(out.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

// Reads a key file whole; a private one must be readable by its owner alone.
ReadState ReadKeyFile(const QString& file, bool secret, QByteArray& out, QString& problem) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from hanging on a FIFO. The checks below use fstat on this descriptor, so they judge
    // the very file that is read even if the path is renamed meanwhile.
    Fd fd(::open(QFile::encodeName(file).constData(),
                 O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.Get() < 0 && errno == ENOENT) {
        return ReadState::Missing;
    }
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) {
        problem = Msg::Unreadable(file, ErrnoText(errno));
        return ReadState::Problem;
    }
    // Checked before ReadAll allocates st_size bytes: 16384 pass, 16385 are reported as damaged.
    if (!S_ISREG(st.st_mode) || st.st_size > MaxKeyFileSize) {
        problem = S_ISREG(st.st_mode) ? Msg::Damaged(file) : Msg::NotRegular(file);
        return ReadState::Problem;
    }
    // Any group or other bit refuses a private file, write and execute included: 0640 masked with
    // 0077 leaves 0040, while 0600 leaves 0.
    if (secret && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        problem = Msg::OthersCanRead(file, st.st_mode & 07777U);
        return ReadState::Problem;
    }
    if (!ReadAll(fd.Get(), out, st.st_size)) {
        problem = Msg::Unreadable(file, ErrnoText(errno != 0 ? errno : EIO));
        return ReadState::Problem;
    }
    return ReadState::Read;
}

// Loops because write() may take only part of the bytes; an interrupted call is repeated from the
// same position. On false, errno still holds write()'s error for WriteNewFile to return.
bool WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    auto size = static_cast<std::size_t>(bytes.size());
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// rename() that fails with EEXIST instead of replacing; a hard link where the file system lacks it.
int RenameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only these two errors lead to the hard link; the others, EEXIST among them, go back to the
    // caller unchanged.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // link() also fails with EEXIST when the target exists, so the fallback keeps the rule that
    // nothing is replaced.
    if (::link(from.constData(), to.constData()) != 0) {
        return errno;
    }
    ::unlink(from.constData());
    return 0;
}

// Flushes the folder so that the new name, and not just the file's contents, survives a power
// loss. Failures are not reported, as the file is already in place by then.
void SyncFolder(const QString& dir) {
    Fd fd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0) {
        ::fsync(fd.Get());
    }
}

// Puts a new file in place whole; answers 0, EEXIST when one was there first, or the errno.
int WriteNewFile(const QString& file, const QByteArray& bytes, mode_t mode) {
    const QByteArray target = QFile::encodeName(file);
    // The temporary file stands in the target's own folder because neither rename nor link crosses
    // file systems. The random part keeps two processes from writing to the same name.
    const QByteArray temp =
        target + ".new-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    int error = 0;
    {
        Fd fd(::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.Get() < 0) {
            return errno;
        }
        // The flush must come before the rename, or a crash could leave the final name on
        // incomplete contents. The chain stops at the first failing step, and errno is saved
        // before fd's destructor can change it.
        if (!WriteAll(fd.Get(), bytes) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
            error = errno;
        }
    }
    if (error == 0) {
        error = RenameNoReplace(temp, target);
    }
    if (error != 0) {
        ::unlink(temp.constData());
        return error;
    }
    SyncFolder(QFileInfo(file).absolutePath());
    return 0;
}

// Writes the file unless it is there; false with the problem when it can be neither.
bool PlaceFile(const QString& file, const QByteArray& bytes, mode_t mode, QString& problem) {
    const int error = WriteNewFile(file, bytes, mode);
    // EEXIST counts as success: another process placed its file first, and ReadOrMake goes on to
    // read that one.
    if (error == 0 || error == EEXIST) {
        return true;
    }
    problem = Msg::NotWritten(file, ErrnoText(error));
    return false;
}

// Reads the file, making it from `make` first when it is missing (another process's wins).
ReadState ReadOrMake(const QString& file, bool secret, QByteArray& out, QString& problem,
                     const std::function<bool(QByteArray&)>& make) {
    ReadState state = ReadKeyFile(file, secret, out, problem);
    if (state != ReadState::Missing) {
        return state;
    }
    SecretBytes made;
    if (!make(made.Data())) {
        problem = Msg::NotMade();
        return ReadState::Problem;
    }
    if (!PlaceFile(file, made.Data(), secret ? 0600 : 0644, problem)) {
        return ReadState::Problem;
    }
    // Read back instead of returning made: after EEXIST the file holds the other process's bytes,
    // and both processes must end up with the same key or id. A file just written also passes the
    // same checks as an old one.
    state = ReadKeyFile(file, secret, out, problem);
    return state == ReadState::Missing ? ReadState::Problem : state;
}

// BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied while the BIO is
// still alive.
QByteArray TakeBio(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, static_cast<qsizetype>(size)) : QByteArray();
}

// The null cipher writes the PEM without a passphrase, so access to it rests on the 0600 mode that
// ReadOrMake gives the file and ReadKeyFile checks.
bool PrivatePem(QByteArray& out) {
    const std::optional<entryseal::SealKey> key = entryseal::SealKey::Generate();
    const BioHandle bio(BIO_new(BIO_s_secmem()));
    if (!key || !bio ||
        PEM_write_bio_PKCS8PrivateKey(bio.get(), key->Handle(), nullptr, nullptr, 0, nullptr,
                                      nullptr) != 1) {
        return false;
    }
    out = TakeBio(bio.get());
    return !out.isEmpty();
}

QByteArray PublicPem(const entryseal::SealKey& key) {
    // The bytes PEM_write_bio_PUBKEY writes, without its search for an encoder (PublicKeyDer).
    const QByteArray der = PublicKeyDer(key.Handle());
    const BioHandle bio(BIO_new(BIO_s_mem()));
    if (der.isEmpty() || !bio ||
        PEM_write_bio(bio.get(), PEM_STRING_PUBLIC, "",
                      reinterpret_cast<const unsigned char*>(der.constData()), der.size()) <= 0) {
        return {};
    }
    return TakeBio(bio.get());
}

// One block of a PEM file as PEM_read_bio gives it, freed (its bytes cleansed) at the end.
struct TPemBlock {
    char* Name = nullptr;
    char* Header = nullptr;
    unsigned char* Data = nullptr;
    long Length = 0;

    TPemBlock() = default;
    TPemBlock(const TPemBlock&) = delete;
    TPemBlock& operator=(const TPemBlock&) = delete;
    ~TPemBlock() {
        OPENSSL_free(Name);
        OPENSSL_free(Header);
        OPENSSL_clear_free(Data, static_cast<std::size_t>(Length));
    }
};
struct TPkcs8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
struct TOctetsFree {
    void operator()(ASN1_OCTET_STRING* octets) const { ASN1_STRING_clear_free(octets); }
};

// The key of pem when its first block is an unencrypted PKCS #8 Ed25519 key, the form the
// program writes, taken apart by the ASN.1 layer (RFC 8410: the seed is an OCTET STRING in the
// private key's); nothing otherwise, for PEM_read_bio_PrivateKey to judge. That one asks every
// decoder of the default provider which can read the file, which cost about 0.5 ms of every
// press's opening of the history.
std::optional<entryseal::SealKey> ParseOwnForm(const QByteArray& pem) {
    const BioHandle bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    TPemBlock block;
    if (!bio ||
        PEM_read_bio(bio.get(), &block.Name, &block.Header, &block.Data, &block.Length) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    if (std::strcmp(block.Name, PEM_STRING_PKCS8INF) != 0 || block.Header == nullptr ||
        block.Header[0] != '\0') {
        return std::nullopt;
    }
    const unsigned char* at = block.Data;
    const std::unique_ptr<PKCS8_PRIV_KEY_INFO, TPkcs8Free> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, block.Length));
    const unsigned char* inner = nullptr;
    int innerLength = 0;
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OBJECT* object = nullptr;
    if (!info || at != block.Data + block.Length ||
        PKCS8_pkey_get0(nullptr, &inner, &innerLength, &algorithm, info.get()) != 1 ||
        algorithm == nullptr) {
        ERR_clear_error();
        return std::nullopt;
    }
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    if (OBJ_obj2nid(object) != NID_ED25519) {
        return std::nullopt;
    }
    const unsigned char* seedAt = inner;
    const std::unique_ptr<ASN1_OCTET_STRING, TOctetsFree> octets(
        d2i_ASN1_OCTET_STRING(nullptr, &seedAt, innerLength));
    if (!octets || seedAt != inner + innerLength || ASN1_STRING_length(octets.get()) != 32) {
        ERR_clear_error();
        return std::nullopt;
    }
    const unsigned char* seedBytes = ASN1_STRING_get0_data(octets.get());
    entryseal::Bytes seed(seedBytes, seedBytes + 32);
    std::optional<entryseal::SealKey> key = entryseal::SealKey::FromSeed(seed);
    OPENSSL_cleanse(seed.data(), seed.size());
    return key;
}

std::optional<entryseal::SealKey> ParsePrivate(const QByteArray& pem) {
    if (std::optional<entryseal::SealKey> key = ParseOwnForm(pem)) {
        return key;
    }
    const BioHandle bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) {
        return std::nullopt;
    }
    return entryseal::SealKey::FromHandle(
        entryseal::KeyHandle(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)));
}

// The key of file's bytes pem; nothing, the file named damaged, when they hold none.
std::optional<entryseal::SealKey> ParsedKey(const QByteArray& pem, const QString& file,
                                            QString& problem) {
    std::optional<entryseal::SealKey> key = ParsePrivate(pem);
    if (!key) {
        problem = Msg::Damaged(file);
    }
    return key;
}

std::optional<entryseal::SealKey> LoadPrivate(const QString& file, QString& problem) {
    SecretBytes pem;
    const ReadState state = ReadOrMake(file, true, pem.Data(), problem, PrivatePem);
    if (state != ReadState::Read) {
        return std::nullopt;
    }
    return ParsedKey(pem.Data(), file, problem);
}

std::optional<entryseal::SealKey> ReadPrivate(const QString& file, QString& problem) {
    SecretBytes pem;
    const ReadState state = ReadKeyFile(file, true, pem.Data(), problem);
    if (state == ReadState::Missing) {
        problem = Msg::Unreadable(file, ErrnoText(ENOENT));
    }
    if (state != ReadState::Read) {
        return std::nullopt;
    }
    return ParsedKey(pem.Data(), file, problem);
}

std::optional<QString> LoadId(const QString& file, QString& problem) {
    QByteArray text;
    const auto makeId = [](QByteArray& out) {
        out = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '\n';
        return true;
    };
    if (ReadOrMake(file, false, text, problem, makeId) != ReadState::Read) {
        return std::nullopt;
    }
    // Only the form the program writes: a lower-case UUID and a newline.
    const QString id =
        QUuid::fromString(QString::fromLatin1(text.trimmed())).toString(QUuid::WithoutBraces);
    // Comparing with the id rendered again enforces the exact form: an upper-case UUID, or one
    // lacking the final newline, still parses but differs from id + '\n'. Text that does not parse
    // gives a null UUID.
    if (QUuid(id).isNull() || text != id.toLatin1() + '\n') {
        problem = Msg::Damaged(file);
        return std::nullopt;
    }
    return id;
}

bool CheckPublic(const QString& file, const QByteArray& pem, QString& problem) {
    QByteArray stored;
    const auto copy = [&pem](QByteArray& out) {
        out = pem;
        return !pem.isEmpty();
    };
    if (ReadOrMake(file, false, stored, problem, copy) != ReadState::Read) {
        return false;
    }
    // The comparison is byte for byte, so the same key with other line endings is a mismatch too.
    if (stored != pem) {
        problem = Msg::Mismatch(file);
        return false;
    }
    return true;
}

} // namespace

QString PublicKeyFingerprint(const entryseal::SealKey& key) {
    return KeyFingerprint(key.Handle());
}

// The private key comes first because the public file is derived from it. A failure returns with
// Key empty; files made up to then stay and are loaded by the next call.
TStationKeyResult OpenStationKey(const QString& dir) {
    const QDir folder(dir);
    TStationKeyResult result;
    std::optional<entryseal::SealKey> key =
        LoadPrivate(folder.filePath(QLatin1String(StationKeyFileName)), result.Problem);
    if (!key) {
        return result;
    }
    const std::optional<QString> id =
        LoadId(folder.filePath(QLatin1String(StationIdFileName)), result.Problem);
    const QByteArray pem = PublicPem(*key);
    if (!id || !CheckPublic(folder.filePath(QLatin1String(StationPublicKeyFileName)), pem,
                            result.Problem)) {
        return result;
    }
    // Computed before the move below, after which *key no longer holds its handle.
    QString fingerprint = PublicKeyFingerprint(*key);
    result.Key = TStationKey{std::move(*key), *id, pem, std::move(fingerprint)};
    return result;
}

std::optional<entryseal::SealKey> ReadPrivateKey(const QString& file, QString& problem) {
    return ReadPrivate(file, problem);
}

TStationKeyResult OpenStationKey(const QString& dir, const QString& keyFile) {
    TStationKeyResult result;
    std::optional<entryseal::SealKey> key = ReadPrivate(keyFile, result.Problem);
    if (!key) {
        return result;
    }
    const std::optional<QString> id =
        LoadId(QDir(dir).filePath(QLatin1String(StationIdFileName)), result.Problem);
    if (!id) {
        return result;
    }
    QByteArray pem = PublicPem(*key);
    QString fingerprint = PublicKeyFingerprint(*key);
    result.Key = TStationKey{std::move(*key), *id, std::move(pem), std::move(fingerprint)};
    return result;
}
