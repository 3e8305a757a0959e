// The check of stations' chains of entries: each entry's hash and signature, the sequence
// without gaps, each entry naming its predecessor's hash, the keys trusted for each station.
#pragma once

#include "HistoryEntry.h"

#include <QByteArray>

#include <map>
#include <optional>
#include <vector>

// The kinds of break a check reports, as --json and the table name them.
namespace ChainBreak {
inline const QString Changed = QStringLiteral("changed");            // the hash does not match
inline const QString Signature = QStringLiteral("signature");        // a bad signature
inline const QString Missing = QStringLiteral("missing");            // a gap in the sequence
inline const QString Reordered = QStringLiteral("reordered");        // stored out of order
inline const QString Tail = QStringLiteral("tail");                  // a later entry is known
inline const QString UnknownKey = QStringLiteral("unknown-key");     // signed by an untrusted key
inline const QString OtherStation = QStringLiteral("other-station"); // claims another station
} // namespace ChainBreak

// A public key trusted to sign a station's entries.
struct TTrustedKey {
    entryseal::PublicKey Key{};
    QString Fingerprint; // SHA-256 of its DER, lower-case hexadecimal
    QString Station;     // the station it belongs to; empty: not bound to one
    QByteArray Pem;      // as the key file gave it
};

// The keys a check trusts, by fingerprint.
class TKeyring {
public:
    void Add(TTrustedKey key);
    const TTrustedKey* Find(const QString& fingerprint) const;
    bool Empty() const { return Keys_.empty(); }
    std::size_t Size() const { return Keys_.size(); }

private:
    std::map<QString, TTrustedKey> Keys_;
};

// The fingerprint of a public key: SHA-256 over its DER (SubjectPublicKeyInfo), lower-case
// hexadecimal; empty when OpenSSL cannot write it.
QString KeyFingerprint(EVP_PKEY* key);

// key's SubjectPublicKeyInfo as DER, as i2d_PUBKEY writes it; empty when it cannot be made.
QByteArray PublicKeyDer(EVP_PKEY* key);

// The text `history key` prints, which --keys reads back: the station's id, the fingerprint,
// then the public key as PEM.
QByteArray KeyFileText(const QString& station, const QString& fingerprint, const QByteArray& pem);

// One key from text as KeyFileText writes it (or a bare public key PEM); nothing with problem.
std::optional<TTrustedKey> ParseKeyText(const QByteArray& text, QString& problem);

// Every key of a file, or of each regular file in a folder; false with problem naming the file.
bool ReadKeys(const QString& fileOrFolder, TKeyring& keyring, QString& problem);

// The first break of a station's chain.
struct TChainFinding {
    QString Kind; // ChainBreak
    qint64 Seq = 0;
    QString Detail; // for people, in the program's language
};

// What the check found for one station.
struct TChainReport {
    QString Station;
    qint64 Entries = 0; // entries stored for it
    qint64 Last = 0;    // the last sequence number that held, 0 when none
    QString LastHash;   // that entry's hash
    std::optional<TChainFinding> Break;
};

// What a check knows beyond the entries themselves.
struct TChainContext {
    // Each station's latest sequence number known elsewhere (the station's own note, the
    // central database's): fewer stored means the tail was cut.
    std::map<QString, qint64> KnownLast;
    // The only station whose entries may be here (the local file's); empty: any.
    QString Home;
    // Threads to check signatures on; 0: one per core.
    int Threads = 0;
};

// Checks entries, given in the order they were stored, station by station (in the order each
// first appears); every station's first break is reported.
std::vector<TChainReport> CheckChains(const std::vector<THistoryEntry>& entries,
                                      const TKeyring& keyring, const TChainContext& context);
