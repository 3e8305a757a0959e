// The chains' check: the seals in parallel (the costly part), then each station's chain in the
// order its entries were stored.
#include "ChainCheck.h"

#include "EveryCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

namespace Msg {
const QString NoKey = QStringLiteral("不是 Ed25519 公钥");
QString FingerprintDiffers(const QString& given, const QString& real) {
    return QStringLiteral("文件中写的指纹 %1 与公钥的指纹 %2 不符").arg(given, real);
}
QString Unreadable(const QString& file, const QString& why) {
    return QStringLiteral("无法读取公钥 %1（%2）").arg(file, why);
}
const QString NoKeysInFolder = QStringLiteral("文件夹中没有公钥");
QString Changed() {
    return QStringLiteral("条目的内容与其哈希不符（条目被改动）");
}
QString BadSignature(const QString& signer) {
    return QStringLiteral("签名不是密钥 %1 的签名").arg(signer.left(16));
}
QString Missing(qint64 seq, qint64 next) {
    return next > 0 ? QStringLiteral("缺少序号 %1 的条目（下一个是 %2）").arg(seq).arg(next)
                    : QStringLiteral("缺少序号 %1 的条目").arg(seq);
}
QString Reordered(qint64 seq, qint64 expected) {
    return QStringLiteral("序号 %1 的条目出现在序号 %2 的位置").arg(seq).arg(expected);
}
const QString PreviousDiffers = QStringLiteral("条目记载的前一条目哈希与前一条目不符");
QString Tail(qint64 last, qint64 known) {
    return QStringLiteral("最后的条目是序号 %1，但已知有序号 %2 的条目（尾部被截去）")
        .arg(last)
        .arg(known);
}
QString UnknownKey(const QString& signer) {
    return QStringLiteral("签名的密钥 %1 不在受信任的公钥中").arg(signer.left(16));
}
const QString NotCurrentKey = QStringLiteral("签名的密钥不是链中此时的密钥");
QString OtherStationKey(const QString& owner) {
    return QStringLiteral("条目由另一个工作站（%1）的密钥签名").arg(owner);
}
QString NotHome(const QString& home) {
    return QStringLiteral("条目声称属于另一个工作站，而本历史记录属于 %1").arg(home);
}
const QString BadKeyNote = QStringLiteral("密钥条目中的公钥无法读取");
} // namespace Msg

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioHandle = std::unique_ptr<BIO, BioDeleter>;

// The value of the line "name: value" in text; empty when none.
QString HeaderValue(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(name + ':')) {
            return QString::fromLatin1(line.mid(name.size() + 1).trimmed());
        }
    }
    return {};
}

} // namespace

QByteArray PublicKeyDer(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    int size = 0;
    unsigned char raw[32];
    std::size_t rawSize = sizeof raw;
    if (EVP_PKEY_get_id(key) == EVP_PKEY_ED25519 &&
        EVP_PKEY_get_raw_public_key(key, raw, &rawSize) == 1 && rawSize == sizeof raw) {
        // An Ed25519 key's is its raw key under the algorithm's identifier (RFC 8410), put
        // together by the ASN.1 layer alone: i2d_PUBKEY asks the key's provider for an encoder,
        // and the first such search cost about 0.3 ms of every press's opening of the history.
        X509_PUBKEY* info = X509_PUBKEY_new();
        auto* bits = static_cast<unsigned char*>(OPENSSL_memdup(raw, rawSize));
        if (info != nullptr && bits != nullptr &&
            X509_PUBKEY_set0_param(info, OBJ_nid2obj(NID_ED25519), V_ASN1_UNDEF, nullptr, bits,
                                   static_cast<int>(rawSize)) == 1) {
            bits = nullptr; // the info's now
            size = i2d_X509_PUBKEY(info, &der);
        }
        OPENSSL_free(bits);
        X509_PUBKEY_free(info);
    } else {
        size = i2d_PUBKEY(key, &der);
    }
    if (size <= 0) {
        return {};
    }
    QByteArray bytes(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return bytes;
}

QString KeyFingerprint(EVP_PKEY* key) {
    const QByteArray der = PublicKeyDer(key);
    if (der.isEmpty()) {
        return {};
    }
    const auto* begin = reinterpret_cast<const unsigned char*>(der.constData());
    const std::optional<entryseal::Hash> hash =
        entryseal::Sha256(entryseal::Bytes(begin, begin + der.size()));
    return hash ? QString::fromLatin1(entryseal::ToHex(*hash)) : QString();
}

void TKeyring::Add(TTrustedKey key) {
    const QString fingerprint = key.Fingerprint;
    Keys_.insert_or_assign(fingerprint, std::move(key));
}

const TTrustedKey* TKeyring::Find(const QString& fingerprint) const {
    const auto at = Keys_.find(fingerprint);
    return at == Keys_.end() ? nullptr : &at->second;
}

QByteArray KeyFileText(const QString& station, const QString& fingerprint, const QByteArray& pem) {
    return "station: " + station.toLatin1() + "\nfingerprint: " + fingerprint.toLatin1() + "\n" +
           pem;
}

namespace {

struct TPubkeyFree {
    void operator()(X509_PUBKEY* info) const { X509_PUBKEY_free(info); }
};

// The key of text when its first PEM block is an Ed25519 public key, taken apart by the ASN.1
// layer; null otherwise, for PEM_read_bio_PUBKEY to judge. That one asks every decoder of the
// default provider which can read the text: about 0.3 ms of every press's opening of the history.
entryseal::KeyHandle ReadOwnPublicKey(const QByteArray& text) {
    const BioHandle bio(BIO_new_mem_buf(text.constData(), static_cast<int>(text.size())));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    // PEM's reader skips the lines before the key: the station and fingerprint lines.
    if (!bio || PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    entryseal::KeyHandle key;
    const unsigned char* at = data;
    const std::unique_ptr<X509_PUBKEY, TPubkeyFree> info(
        std::strcmp(name, PEM_STRING_PUBLIC) == 0 && header != nullptr && header[0] == '\0'
            ? d2i_X509_PUBKEY(nullptr, &at, length)
            : nullptr);
    ASN1_OBJECT* object = nullptr;
    const unsigned char* raw = nullptr;
    int rawLength = 0;
    X509_ALGOR* algorithm = nullptr;
    if (info && at == data + length &&
        X509_PUBKEY_get0_param(&object, &raw, &rawLength, &algorithm, info.get()) == 1 &&
        OBJ_obj2nid(object) == NID_ED25519 && rawLength == 32) {
        // RFC 8410: the parameters are absent.
        int kind = V_ASN1_UNDEF;
        X509_ALGOR_get0(nullptr, &kind, nullptr, algorithm);
        if (kind == V_ASN1_UNDEF) {
            key.reset(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, 32));
        }
    }
    if (!key) {
        ERR_clear_error();
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    return key;
}

} // namespace

std::optional<TTrustedKey> ParseKeyText(const QByteArray& text, QString& problem) {
    entryseal::KeyHandle key = ReadOwnPublicKey(text);
    if (!key) {
        const BioHandle bio(BIO_new_mem_buf(text.constData(), static_cast<int>(text.size())));
        // PEM's reader skips the lines before the key: the station and fingerprint lines.
        key.reset(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
    std::size_t size = 32;
    TTrustedKey trusted;
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519 ||
        EVP_PKEY_get_raw_public_key(key.get(), trusted.Key.data(), &size) != 1 || size != 32) {
        problem = Msg::NoKey;
        return std::nullopt;
    }
    trusted.Fingerprint = KeyFingerprint(key.get());
    const QString given = HeaderValue(text, "fingerprint").toLower();
    if (!given.isEmpty() && given != trusted.Fingerprint) {
        problem = Msg::FingerprintDiffers(given, trusted.Fingerprint);
        return std::nullopt;
    }
    trusted.Station = HeaderValue(text, "station");
    const qsizetype begin = text.indexOf("-----BEGIN");
    trusted.Pem = begin >= 0 ? text.mid(begin) : text;
    return trusted;
}

namespace {

bool ReadKeyFile(const QString& file, TKeyring& keyring, QString& problem) {
    QFile in(file);
    // A key file is small; a larger file is not one.
    if (!in.open(QIODevice::ReadOnly)) {
        problem = Msg::Unreadable(file, in.errorString());
        return false;
    }
    const QByteArray text = in.read(64 * 1024);
    QString why;
    std::optional<TTrustedKey> key = ParseKeyText(text, why);
    if (!key) {
        problem = Msg::Unreadable(file, why);
        return false;
    }
    keyring.Add(std::move(*key));
    return true;
}

} // namespace

bool ReadKeys(const QString& fileOrFolder, TKeyring& keyring, QString& problem) {
    const QFileInfo info(fileOrFolder);
    if (!info.isDir()) {
        return ReadKeyFile(fileOrFolder, keyring, problem);
    }
    const QFileInfoList files =
        QDir(fileOrFolder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        if (!ReadKeyFile(file.filePath(), keyring, problem)) {
            return false;
        }
    }
    if (files.isEmpty()) {
        problem = Msg::Unreadable(fileOrFolder, Msg::NoKeysInFolder);
        return false;
    }
    return true;
}

namespace {

// What the parallel pass found of one entry's seal.
struct TSealCheck {
    bool HashHolds = false;
    bool Signed = false; // by the key its signer names, when that key is known
};

// The keys entries may be signed by: the keyring's and those the chains' key entries bring.
class TSigners {
public:
    explicit TSigners(const TKeyring& keyring) : Keyring_(keyring) {}

    // Notes the key a key entry brings.
    void Note(const THistoryEntry& entry) {
        QString ignored;
        std::optional<TTrustedKey> key = ParseKeyText(entry.Note.toLatin1(), ignored);
        if (key && Keyring_.Find(key->Fingerprint) == nullptr) {
            Chain_.emplace(key->Fingerprint, std::move(*key));
        }
    }
    const TTrustedKey* Find(const QString& fingerprint) const {
        if (const TTrustedKey* key = Keyring_.Find(fingerprint)) {
            return key;
        }
        const auto at = Chain_.find(fingerprint);
        return at == Chain_.end() ? nullptr : &at->second;
    }

private:
    const TKeyring& Keyring_;
    std::map<QString, TTrustedKey> Chain_;
};

TSealCheck CheckSeal(const THistoryEntry& entry, const TSigners& signers,
                     std::map<QString, entryseal::KeyHandle>& handles) {
    TSealCheck check;
    const std::optional<entryseal::Hash> hash = EntrySealHash(entry);
    check.HashHolds = hash && QString::fromLatin1(entryseal::ToHex(*hash)) == entry.Hash;
    const TTrustedKey* key = signers.Find(entry.Signer);
    const std::optional<entryseal::Bytes> signature =
        entryseal::FromHex(entry.Signature.toStdString());
    const std::optional<entryseal::Bytes> stored = entryseal::FromHex(entry.Hash.toStdString());
    if (key == nullptr || !signature || signature->size() != 64 || !stored ||
        stored->size() != 32) {
        return check;
    }
    auto at = handles.find(key->Fingerprint);
    if (at == handles.end()) {
        at = handles.emplace(key->Fingerprint, entryseal::PublicHandle(key->Key)).first;
    }
    entryseal::Signature bytes{};
    std::copy(signature->begin(), signature->end(), bytes.begin());
    // The signature is over the stored hash: a changed entry is told as changed, not as badly
    // signed, when its hash was left as it was.
    check.Signed = entryseal::VerifyWith(at->second.get(), stored->data(), stored->size(), bytes);
    return check;
}

std::vector<TSealCheck> CheckSeals(const std::vector<THistoryEntry>& entries,
                                   const TSigners& signers, int threads) {
    std::vector<TSealCheck> checks(entries.size());
    OnEveryCore(entries.size(), threads, [&](std::size_t first, std::size_t step) {
        std::map<QString, entryseal::KeyHandle> handles; // each thread its own
        for (std::size_t i = first; i < entries.size(); i += step) {
            checks[i] = CheckSeal(entries[i], signers, handles);
        }
    });
    return checks;
}

// One station's chain walked in stored order.
class TChainWalk {
public:
    TChainWalk(TChainReport& report, const TKeyring& keyring, const TSigners& signers,
               const QString& home)
        : Report_(report), Keyring_(keyring), Signers_(signers), Home_(home) {}

    // Takes the next stored entry; false once the chain has broken.
    bool Take(const THistoryEntry& entry, const TSealCheck& seal,
              const std::multiset<qint64>& later);
    // Checks the stored tail against the latest entry known elsewhere.
    void End(qint64 knownLast);

private:
    bool Fail(const QString& kind, qint64 seq, const QString& detail) {
        Report_.Break = TChainFinding{kind, seq, detail};
        return false;
    }
    bool InOrder(const THistoryEntry& entry, const std::multiset<qint64>& later);
    bool SignedRightly(const THistoryEntry& entry, const TSealCheck& seal);
    // Whether key may sign this station's entries from here on.
    bool Trusted(const TTrustedKey& key, const THistoryEntry& entry) const;
    void FollowKey(const THistoryEntry& entry);

    TChainReport& Report_;
    const TKeyring& Keyring_;
    const TSigners& Signers_;
    const QString& Home_;
    QString Current_; // the key the chain's last key entry named
    QString Previous_ = FirstPrevious;
};

bool TChainWalk::Take(const THistoryEntry& entry, const TSealCheck& seal,
                      const std::multiset<qint64>& later) {
    if (!Home_.isEmpty() && entry.Station != Home_) {
        return Fail(ChainBreak::OtherStation, entry.Seq, Msg::NotHome(Home_));
    }
    // A changed entry's own sequence number is not to be believed either: the chain breaks
    // where the entry stands, not where it now claims to.
    if (!seal.HashHolds) {
        return Fail(ChainBreak::Changed, Report_.Last + 1, Msg::Changed());
    }
    if (!InOrder(entry, later)) {
        return false;
    }
    if (!SignedRightly(entry, seal)) {
        return false;
    }
    if (entry.Previous != Previous_) {
        return Fail(ChainBreak::Changed, entry.Seq, Msg::PreviousDiffers);
    }
    if (entry.Kind == HistoryEntryKind::Key) {
        FollowKey(entry);
    }
    Previous_ = entry.Hash;
    Report_.Last = entry.Seq;
    Report_.LastHash = entry.Hash;
    return true;
}

bool TChainWalk::InOrder(const THistoryEntry& entry, const std::multiset<qint64>& later) {
    const qint64 expected = Report_.Last + 1;
    if (entry.Seq == expected) {
        return true;
    }
    if (entry.Seq < expected || later.count(expected) > 0) {
        return Fail(ChainBreak::Reordered, entry.Seq, Msg::Reordered(entry.Seq, expected));
    }
    return Fail(ChainBreak::Missing, expected, Msg::Missing(expected, entry.Seq));
}

bool TChainWalk::Trusted(const TTrustedKey& key, const THistoryEntry& entry) const {
    if (!Current_.isEmpty()) {
        return key.Fingerprint == Current_;
    }
    // Before the chain names its key: a key the check was given for this station. The first
    // key entry may bring its own key only when the check was given it.
    return Keyring_.Find(key.Fingerprint) != nullptr &&
           (key.Station.isEmpty() || key.Station == entry.Station);
}

bool TChainWalk::SignedRightly(const THistoryEntry& entry, const TSealCheck& seal) {
    const TTrustedKey* key = Signers_.Find(entry.Signer);
    if (key == nullptr) {
        return Fail(ChainBreak::UnknownKey, entry.Seq, Msg::UnknownKey(entry.Signer));
    }
    if (!key->Station.isEmpty() && key->Station != entry.Station) {
        return Fail(ChainBreak::OtherStation, entry.Seq, Msg::OtherStationKey(key->Station));
    }
    if (!seal.Signed) {
        return Fail(ChainBreak::Signature, entry.Seq, Msg::BadSignature(entry.Signer));
    }
    if (!Trusted(*key, entry)) {
        return Fail(ChainBreak::UnknownKey, entry.Seq,
                    Current_.isEmpty() ? Msg::UnknownKey(entry.Signer) : Msg::NotCurrentKey);
    }
    return true;
}

void TChainWalk::FollowKey(const THistoryEntry& entry) {
    QString ignored;
    const std::optional<TTrustedKey> key = ParseKeyText(entry.Note.toLatin1(), ignored);
    // A key entry whose key cannot be read leaves the signer in charge: the next entry signed
    // by another key is then not trusted.
    if (key) {
        Current_ = key->Fingerprint;
    } else if (Current_.isEmpty()) {
        Current_ = entry.Signer;
    }
}

void TChainWalk::End(qint64 knownLast) {
    if (!Report_.Break && knownLast > Report_.Last) {
        Fail(ChainBreak::Tail, Report_.Last + 1, Msg::Tail(Report_.Last, knownLast));
    }
}

} // namespace

std::vector<TChainReport> CheckChains(const std::vector<THistoryEntry>& entries,
                                      const TKeyring& keyring, const TChainContext& context) {
    TSigners signers(keyring);
    for (const THistoryEntry& entry : entries) {
        if (entry.Kind == HistoryEntryKind::Key) {
            signers.Note(entry);
        }
    }
    const std::vector<TSealCheck> seals = CheckSeals(entries, signers, context.Threads);
    // Each station's entries, by where they were stored, stations in the order they appear.
    std::vector<QString> order;
    std::map<QString, std::vector<std::size_t>> byStation;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& list = byStation[entries[i].Station];
        if (list.empty()) {
            order.push_back(entries[i].Station);
        }
        list.push_back(i);
    }
    for (const auto& [station, last] : context.KnownLast) {
        if (byStation.count(station) == 0) {
            order.push_back(station);
            byStation[station];
        }
    }
    std::vector<TChainReport> reports;
    for (const QString& station : order) {
        const std::vector<std::size_t>& list = byStation[station];
        TChainReport report{station, static_cast<qint64>(list.size()), 0, {}, {}};
        TChainWalk walk(report, keyring, signers, context.Home);
        // The sequence numbers stored after the entry taken: a gap filled later is a
        // reordering.
        std::multiset<qint64> later;
        for (const std::size_t i : list) {
            later.insert(entries[i].Seq);
        }
        for (const std::size_t i : list) {
            later.erase(later.find(entries[i].Seq));
            if (!walk.Take(entries[i], seals[i], later)) {
                break;
            }
        }
        const auto known = context.KnownLast.find(station);
        walk.End(known == context.KnownLast.end() ? 0 : known->second);
        reports.push_back(std::move(report));
    }
    return reports;
}
