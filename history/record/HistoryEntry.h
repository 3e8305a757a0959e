// One entry of a station's history: what the station wrote, where it stands in the station's
// chain, and its seal. Entries are only ever added: a press's start and its end are two entries,
// and a record as the history lists it is its press's last entry.
#pragma once

#include "EntrySeal.h"
#include "HistoryRecord.h"
#include "HistorySchema.h"

#include <QJsonObject>

#include <optional>

// What an entry says.
namespace HistoryEntryKind {
inline const QString Start = QStringLiteral("start");             // an upgrade about to write
inline const QString End = QStringLiteral("end");                 // how a press ended
inline const QString Interrupted = QStringLiteral("interrupted"); // a start whose process died
inline const QString Migrated = QStringLiteral("migrated");       // recorded before signing
inline const QString Key = QStringLiteral("key");                 // the station's key from here on
inline const QString Break = QStringLiteral("break");             // the history was found cut
} // namespace HistoryEntryKind

// Whether an entry of kind carries a press (its Record), as against the chain's own entries.
bool IsPressEntry(const QString& kind);

struct THistoryEntry {
    qint64 Id = 0;    // the row in the store that holds it: the order it was stored in
    QString Station;  // the station's id (a UUID), kept with its key
    qint64 Seq = 0;   // 1, 2, 3, ... per station, without gaps
    QString Kind;     // HistoryEntryKind
    QDateTime Time;   // UTC, when the entry was made
    QString Signer;   // the fingerprint of the key that signed it
    QString Previous; // the hash of the station's entry Seq - 1 (64 zeros for the first)
    // The press as of this entry (every field of the record's columns); empty for the chain's
    // own entries. Record.Id, Record.Sent and Record.Resolved are the store's, never sealed.
    THistoryRecord Record;
    // key: the new public key (PEM); break: what the station expected and what it found.
    QString Note;
    QString Hash;      // SHA-256 of the canonical encoding, lower-case hexadecimal
    QString Signature; // Ed25519 of the hash by Signer, lower-case hexadecimal
    // The form it is sealed in (HistoryEntryForm), kept beside it: which fields its encoding
    // holds and the tag that opens it. The tag is in what is signed, so the form is too.
    int Form = HistoryEntryForm::Current;
};

// The hash the first entry of a chain names as its previous one.
inline const QString FirstPrevious = QString(64, u'0');

// The entry's fields in the one order they are sealed: station, sequence, kind, time, signer,
// previous, the record's columns its form seals, note. Every value is text (numbers in
// decimal). An entry of the first form that holds a work order or a customer, which that form
// cannot say, gives every column's: its encoding then matches no hash its station made.
entryseal::SealFields EntryFields(const THistoryEntry& entry);

// The tag an entry of form opens its encoding with; empty for a form this program does not know.
std::string_view EntryDomain(int form);

// The SHA-256 of the entry's encoding (its form's tag, then its fields); nothing when it has
// none: a form this program does not know, or one of the first form holding a work order or a
// customer.
std::optional<entryseal::Hash> EntrySealHash(const THistoryEntry& entry);

// The SHA-256 of the entry's encoding, lower-case hexadecimal; empty when it has none.
QString EntryHash(const THistoryEntry& entry);

// Seals entry with key (its fingerprint signer): fills Signer, Hash and Signature. False when
// OpenSSL refuses.
bool SealEntry(THistoryEntry& entry, const entryseal::SealKey& key, const QString& signer);

// The entry as export and verify --file carry it: its seal, its form, and its fields as
// [name, value] pairs in their sealed order, so that anyone can re-encode it.
QJsonObject EntryJson(const THistoryEntry& entry);

// An entry back from EntryJson's object; nothing, with problem, when it is not one. Its form is
// the one its fields are of (a work order and a customer among them: the second), never the
// object's "form", which is there for people: fields dropped or added make another encoding.
std::optional<THistoryEntry> EntryFromJson(const QJsonObject& object, QString& problem);
