// The check of stations' chains: every kind of break found where it is, in one station of two
// stored interleaved; the key files it trusts; an entry's export form; and one whole entry's
// seal as docs/history-entries.md gives it.
#include "ChainCheck.h"
#include "HistorySchema.h"
#include "StationKey.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/pem.h>

#include <functional>

using namespace entryseal;

namespace {

// The vector test at the end spells this id out among its expected fields and seals it into its
// fixed hashes, so another value here would break that test too.
const QString StationA = QStringLiteral("6f1c1b8e-3d7a-4c59-9b1e-2a5d4f0c7e21");
const QString StationB = QStringLiteral("0b7e4f2a-91c3-4d68-a5e0-3c8f1d2b6a97");

// A key of fixed bytes, with what others know of it.
struct TSigner {
    // The station the key's text names, which need not be the station whose entries the key signs:
    // the cases below set the two apart on purpose.
    QString Station;
    SealKey Key;
    QString Fingerprint;
    QByteArray Pem;

    // Built from the three fields on each call. The same text serves as a key file, as input to
    // the keyring and as the note of a key entry.
    QByteArray Text() const { return KeyFileText(Station, Fingerprint, Pem); }
};

// Writes the public half of the key as PEM into a memory BIO and gives it back as bytes; the
// result is empty if the BIO cannot be made or the write fails.
QByteArray PublicPem(const SealKey& key) {
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray pem;
    if (bio != nullptr && PEM_write_bio_PUBKEY(bio, key.Handle()) == 1) {
        BUF_MEM* memory = nullptr;
        BIO_get_mem_ptr(bio, &memory);
        // The buffer belongs to the BIO, so its bytes are copied here before BIO_free releases
        // them.
        pem = QByteArray(memory->data, static_cast<qsizetype>(memory->length));
    }
    BIO_free(bio);
    return pem;
}

// Makes the key from a seed of 32 equal bytes. The same seed gives the same key in every run and
// in every scene, so two signers made with 0x11 differ at most in the station they name.
TSigner Signer(const QString& station, unsigned char seed) {
    std::optional<SealKey> key = SealKey::FromSeed(Bytes(32, seed));
    EXPECT_TRUE(key.has_value());
    // The fingerprint and the PEM are taken while the optional still holds the key; the return
    // statement moves the key out of it.
    const QString fingerprint = PublicKeyFingerprint(*key);
    const QByteArray pem = PublicPem(*key);
    return TSigner{station, std::move(*key), fingerprint, pem};
}

// A press as a station records it, every field set.
THistoryRecord Upgrade(qint64 n) {
    // The values follow from n, so entries differ from one another yet are the same in every run.
    // For n = 4 the id ends in 7a04, the lock is LK40004, and the press runs from 03:04:00.125 to
    // 03:04:11.375. The order and the customer are left to Append.
    THistoryRecord record;
    record.RecordId =
        QStringLiteral("3a9d5c1e-7b2f-4e80-9d6a-1c4b8e2f7a%1").arg(n, 2, 10, QChar(u'0'));
    record.Started = QDateTime(QDate(2026, 12, 14), QTime(3, 0, 0, 125), Qt::UTC).addSecs(n * 60);
    record.Ended = record.Started.addMSecs(11250);
    record.Command = QStringLiteral("upgrade");
    record.User = QStringLiteral("operator");
    record.Host = QStringLiteral("station-7");
    record.Version = QStringLiteral("2.4.1");
    record.LockNumber = QStringLiteral("LK%1").arg(40000 + n);
    record.Category = QStringLiteral("standard");
    record.Code = QStringLiteral("A7C4");
    record.Outcome = QStringLiteral("upgraded");
    record.FailedStep = 4;
    record.DriverOperation = 7;
    record.DriverResult = 3;
    record.Lines = QStringList{QStringLiteral("lock LK%1").arg(40000 + n), QStringLiteral("done")};
    record.Pid = 4242;
    record.BootId = QStringLiteral("e1d2c3b4-a596-4788-99aa-bbccddeeff00");
    record.ProcessStart = 987654;
    record.PidNamespace = 4026531836;
    return record;
}

// Appends to entries the station's next entry, signed by signer, sealed in form: a press of
// the second form was made for a work order.
void Append(std::vector<THistoryEntry>& entries, const QString& station, const QString& kind,
            const TSigner& signer, const QString& note = {}, int form = HistoryEntryForm::Current) {
    THistoryEntry entry;
    entry.Station = station;
    entry.Previous = FirstPrevious;
    // The whole list is walked because stations are interleaved; the last match wins, so Seq and
    // Previous end up being those of the station's latest entry. With no match Previous stays
    // FirstPrevious and the entry becomes number 1.
    for (const THistoryEntry& earlier : entries) {
        if (earlier.Station == station) {
            entry.Seq = earlier.Seq;
            entry.Previous = earlier.Hash;
        }
    }
    ++entry.Seq;
    entry.Kind = kind;
    entry.Time = QDateTime(QDate(2026, 12, 14), QTime(4, 0), Qt::UTC).addSecs(entry.Seq);
    // A key entry keeps an empty record. A press of the first form gets no order or customer,
    // because that form has no fields for them and SealEntry refuses an entry that sets them.
    if (IsPressEntry(kind)) {
        entry.Record = Upgrade(entry.Seq);
        if (form == HistoryEntryForm::WithOrder) {
            // Padded to four digits, so entry 4 is made for PO-2027-0004.
            entry.Record.Order = QStringLiteral("PO-2027-%1").arg(entry.Seq, 4, 10, QChar(u'0'));
            entry.Record.Customer = QStringLiteral("宁波港务集团");
        }
    }
    entry.Form = form;
    entry.Note = note;
    // Sealing comes last, since the hash covers the fields set above. A failed ASSERT returns from
    // this helper alone: nothing is appended, and the calling test goes on with a shorter chain.
    ASSERT_TRUE(SealEntry(entry, signer.Key, signer.Fingerprint));
    entries.push_back(entry);
}

// Puts the text of key into the chain of the station that key names, signed with by. A station's
// first key entry is signed by the key it carries; a turnover passes the old key as by.
void AppendKey(std::vector<THistoryEntry>& entries, const TSigner& key, const TSigner& by,
               int form = HistoryEntryForm::Current) {
    Append(entries, key.Station, HistoryEntryKind::Key, by, QString::fromLatin1(key.Text()), form);
}

// Builds the keyring through the text form, so a key is bound to the station its text names, just
// as one read from a file would be.
TKeyring Trusting(std::initializer_list<const TSigner*> signers) {
    TKeyring keyring;
    for (const TSigner* signer : signers) {
        QString problem;
        std::optional<TTrustedKey> key = ParseKeyText(signer->Text(), problem);
        EXPECT_TRUE(key.has_value()) << problem.toStdString();
        keyring.Add(std::move(*key));
    }
    return keyring;
}

// Two stations, each a key entry and four presses, stored interleaved: A1 B1 A2 B2 ... A5 B5.
// A's first three entries are of the first form (made before work orders, or by a migration),
// the rest of the second, each press with its work order.
struct TScene {
    // Members are initialised in the order they are declared, so A and B have to stand before
    // Keyring, whose initialiser reads them.
    TSigner A = Signer(StationA, 0x11);
    TSigner B = Signer(StationB, 0x22);
    // Names station A but is left out of the keyring, so its signatures are sound while the key
    // itself is unknown to the check.
    TSigner Stranger = Signer(StationA, 0x33);
    std::vector<THistoryEntry> Entries;
    TKeyring Keyring = Trusting({&A, &B});
    TChainContext Context{{}, {}, 2};

    TScene() {
        AppendKey(Entries, A, A, HistoryEntryForm::First);
        AppendKey(Entries, B, B);
        for (int i = 0; i < 4; ++i) {
            // The key entry is number 1, so i = 0 and 1 give A's entries 2 and 3 in the first
            // form, and i = 2 and 3 give entries 4 and 5 with an order. The cases below depend on
            // 3 being the last of the first form and 4 the first of the second.
            Append(Entries, StationA, HistoryEntryKind::End, A, {},
                   i < 2 ? HistoryEntryForm::First : HistoryEntryForm::WithOrder);
            Append(Entries, StationB, HistoryEntryKind::End, B);
        }
    }
    // The stored position of station's entry seq.
    std::size_t At(const QString& station, qint64 seq) const {
        // Searched for rather than computed, because cases remove, swap and add entries. If a
        // number is stored twice, the first one is found.
        for (std::size_t i = 0; i < Entries.size(); ++i) {
            if (Entries[i].Station == station && Entries[i].Seq == seq) {
                return i;
            }
        }
        // Marks the test as failed, but the caller still gets position 0 and carries on with that
        // entry.
        ADD_FAILURE() << "no entry " << seq;
        return 0;
    }
    // The reference points into Entries, so it must not be kept across a call that adds or removes
    // entries.
    THistoryEntry& Entry(qint64 seq) { return Entries[At(StationA, seq)]; }
    // The entries after it keep their Seq and Previous, so the gap stays visible in the chain.
    void Remove(qint64 seq) {
        Entries.erase(Entries.begin() + static_cast<long>(At(StationA, seq)));
    }
};

// What a station's report should say: no break (Kind empty) and its last seq, or a break.
struct TExpected {
    QString Kind;
    // With Kind empty this is the last sequence number of a whole chain; otherwise it is the
    // number at which the break is reported.
    qint64 Seq = 0;
};

// The pointer leads into reports and is good for as long as that vector is unchanged; it is null
// when the station has no report.
const TChainReport* ReportOf(const std::vector<TChainReport>& reports, const QString& station) {
    for (const TChainReport& report : reports) {
        if (report.Station == station) {
            return &report;
        }
    }
    return nullptr;
}

void ExpectReport(const std::vector<TChainReport>& reports, const QString& station,
                  const TExpected& expected) {
    const TChainReport* report = ReportOf(reports, station);
    ASSERT_NE(report, nullptr) << station.toStdString();
    if (expected.Kind.isEmpty()) {
        // The message after the macro is evaluated only when the expectation fails, that is when
        // Break holds a value, so reading through it there is sound.
        EXPECT_FALSE(report->Break.has_value())
            << station.toStdString() << ": " << report->Break->Kind.toStdString() << " at "
            << report->Break->Seq << " " << report->Break->Detail.toStdString();
        EXPECT_EQ(report->Last, expected.Seq) << station.toStdString();
        return;
    }
    ASSERT_TRUE(report->Break.has_value()) << station.toStdString();
    EXPECT_EQ(report->Break->Kind.toStdString(), expected.Kind.toStdString())
        << report->Break->Detail.toStdString();
    EXPECT_EQ(report->Break->Seq, expected.Seq);
    // The wording of the detail is left open; it just has to say something.
    EXPECT_FALSE(report->Break->Detail.isEmpty());
}

QString MadeUpSignature() {
    // 128 hexadecimal digits are 64 bytes, the length of an Ed25519 signature. The text is
    // therefore well formed and fails on verification, unlike the "zz" case, which fails on its
    // form.
    return QString(128, u'7');
}

} // namespace

// Each way of breaking station A's chain is found as its own kind at its own sequence number;
// station B, stored between A's entries, stays whole unless the case touches it.
TEST(ChainCheck, EachBreakFoundWhereItIs) {
    using namespace ChainBreak;
    // Change edits a new scene; A and B are what the two stations' reports must then say. {{}, 5}
    // stands for a whole chain whose last entry is 5.
    struct Case {
        const char* Name;
        std::function<void(TScene&)> Change;
        TExpected A, B;
    };
    // The number expected is that of the first break met. Deleting 3 leaves 1 2 4 5 and the absent
    // 3 is named; swapping 2 and 3 gives 1 3 2 4 5 and 3 is named, as the first entry out of turn.
    const Case cases[] = {
        {"untouched", [](TScene&) {}, {{}, 5}, {{}, 5}},
        {"middle entry deleted", [](TScene& s) { s.Remove(3); }, {Missing, 3}, {{}, 5}},
        {"two entries swapped",
         [](TScene& s) { std::swap(s.Entries[s.At(StationA, 2)], s.Entries[s.At(StationA, 3)]); },
         {Reordered, 3},
         {{}, 5}},
        {"last entry stored twice",
         [](TScene& s) { s.Entries.push_back(s.Entry(5)); },
         {Reordered, 5},
         {{}, 5}},
        {"tail cut, a later entry known",
         [](TScene& s) {
             // What is left, 1 to 3, is a sound chain by itself. Only the known last number 5
             // shows that it was cut, and the break is put at 4, the first number lacking.
             s.Remove(5);
             s.Remove(4);
             s.Context.KnownLast[StationA] = 5;
         },
         {Tail, 4},
         {{}, 5}},
        {"every entry gone, one known",
         [](TScene& s) {
             // No entry of A is left to be grouped under, yet a report for A is still required: it
             // has to come from KnownLast, with the break at 1.
             for (qint64 seq = 5; seq >= 1; --seq) {
                 s.Remove(seq);
             }
             s.Context.KnownLast[StationA] = 5;
         },
         {Tail, 1},
         {{}, 5}},
        {"made-up signature",
         [](TScene& s) { s.Entry(4).Signature = MadeUpSignature(); },
         {ChainBreak::Signature, 4},
         {{}, 5}},
        {"signature not hexadecimal",
         [](TScene& s) { s.Entry(4).Signature = QStringLiteral("zz"); },
         {ChainBreak::Signature, 4},
         {{}, 5}},
        {"entry signed by a key not trusted",
         [](TScene& s) {
             // Sealing again replaces the hash as well, so entry 4 no longer links to entry 3. The
             // unknown key at 3 comes first and is what must be reported.
             ASSERT_TRUE(SealEntry(s.Entry(3), s.Stranger.Key, s.Stranger.Fingerprint));
         },
         {UnknownKey, 3},
         {{}, 5}},
        {"entry signed by the other station's key",
         [](TScene& s) { ASSERT_TRUE(SealEntry(s.Entry(3), s.B.Key, s.B.Fingerprint)); },
         {OtherStation, 3},
         {{}, 5}},
        {"station's key bound to another station",
         [](TScene& s) {
             // The seed is that of A, so this is A's own key with the same fingerprint, its text
             // merely naming station B. The entries stay untouched and the break lies at the first
             // one that key signed.
             TSigner moved = Signer(StationB, 0x11);
             s.Keyring = Trusting({&moved, &s.B});
         },
         {OtherStation, 1},
         {{}, 5}},
        {"entries of another station in this station's file",
         [](TScene& s) { s.Context.Home = StationA; },
         {{}, 5},
         {OtherStation, 1}},
        {"rewritten and signed again with the station's key",
         [](TScene& s) {
             // Once sealed again, entry 3 holds by itself: its hash fits its fields and A's
             // signature fits the hash. Entry 4 still carries the old hash of 3 as its Previous,
             // which is why the break shows at 4 and not at 3.
             s.Entry(3).Record.Outcome = QStringLiteral("failed");
             ASSERT_TRUE(SealEntry(s.Entry(3), s.A.Key, s.A.Fingerprint));
         },
         {Changed, 4},
         {{}, 5}},
        {"entry inserted at the end with a made-up signature",
         [](TScene& s) {
             // The entry is first sealed properly as number 6, so its hash and its link hold and
             // the signature is the one thing wrong with it.
             Append(s.Entries, StationA, HistoryEntryKind::End, s.A);
             s.Entries.back().Signature = MadeUpSignature();
         },
         {ChainBreak::Signature, 6},
         {{}, 5}},
        {"key turned over to a new key, signed by the old",
         [](TScene& s) {
             // This key is not put in the keyring. Entry 6 carries its text and is signed by A,
             // and that alone must make entry 7, signed by the new key, acceptable.
             const TSigner next = Signer(StationA, 0x44);
             AppendKey(s.Entries, next, s.A);
             Append(s.Entries, StationA, HistoryEntryKind::End, next);
         },
         {{}, 7},
         {{}, 5}},
        {"new key signing its own key entry",
         [](TScene& s) {
             // The same two entries as in the turnover above, but here the new key signs entry 6
             // itself, so nothing the check already trusts vouches for it.
             const TSigner next = Signer(StationA, 0x44);
             AppendKey(s.Entries, next, next);
             Append(s.Entries, StationA, HistoryEntryKind::End, next);
         },
         {UnknownKey, 6},
         {{}, 5}},
        {"new key signing its own key entry, even when given to the check",
         [](TScene& s) {
             const TSigner next = Signer(StationA, 0x44);
             AppendKey(s.Entries, next, next);
             Append(s.Entries, StationA, HistoryEntryKind::End, next);
             // Being in the keyring does not replace the old key's signature: within a chain that
             // has begun, a new key must be brought in by the key before it.
             s.Keyring = Trusting({&s.A, &next, &s.B});
         },
         {UnknownKey, 6},
         {{}, 5}},
        {"old key signing after it was turned over",
         [](TScene& s) {
             // Entry 6 hands the chain over to the new key. From then on A's key counts as unknown
             // for this station although it is still in the keyring, so entry 7 is refused.
             AppendKey(s.Entries, Signer(StationA, 0x44), s.A);
             Append(s.Entries, StationA, HistoryEntryKind::End, s.A);
         },
         {UnknownKey, 7},
         {{}, 5}},
        // The form an entry says it is sealed in is held by the tag its hash was made with:
        // the order fields cannot be dropped, added or read in another form unnoticed.
        {"an order entry said to be of the first form, its order dropped",
         [](TScene& s) {
             // With its order cleared this is a consistent entry of the first form, and only the
             // stored hash, made for the second form, gives it away. The cases that follow
             // likewise edit an entry and leave its hash and signature as they were.
             s.Entry(4).Form = HistoryEntryForm::First;
             s.Entry(4).Record.Order.clear();
             s.Entry(4).Record.Customer.clear();
         },
         {Changed, 4},
         {{}, 5}},
        {"an order entry said to be of the first form",
         [](TScene& s) { s.Entry(4).Form = HistoryEntryForm::First; },
         {Changed, 4},
         {{}, 5}},
        {"an order entry's order changed",
         [](TScene& s) { s.Entry(4).Record.Order = QStringLiteral("PO-2027-0005"); },
         {Changed, 4},
         {{}, 5}},
        {"an order entry's customer emptied",
         [](TScene& s) { s.Entry(4).Record.Customer.clear(); },
         {Changed, 4},
         {{}, 5}},
        {"an entry of a form not known",
         [](TScene& s) { s.Entry(4).Form = 3; },
         {Changed, 4},
         {{}, 5}},
        {"an entry of the first form said to be of the second",
         [](TScene& s) { s.Entry(3).Form = HistoryEntryForm::WithOrder; },
         {Changed, 3},
         {{}, 5}},
        {"an entry of the first form given an order",
         [](TScene& s) { s.Entry(2).Record.Order = QStringLiteral("PO-2027-0002"); },
         {Changed, 2},
         {{}, 5}},
        {"an entry of the first form given an order and signed again, which it cannot be",
         [](TScene& s) {
             // The first form has no field that could carry a customer, so sealing must return
             // false. The check must still report the entry, with the customer left in its record,
             // as changed.
             s.Entry(2).Record.Customer = QStringLiteral("宁波港务集团");
             EXPECT_FALSE(SealEntry(s.Entry(2), s.A.Key, s.A.Fingerprint));
         },
         {Changed, 2},
         {{}, 5}},
        {"self-signed first key entry of a key not trusted",
         [](TScene& s) {
             // A separate list makes Append start afresh, giving an entry numbered 1 with
             // FirstPrevious. It then takes the place of A's first entry, so that its signer is
             // the first thing found wrong.
             std::vector<THistoryEntry> forged;
             AppendKey(forged, s.Stranger, s.Stranger);
             for (THistoryEntry& entry : s.Entries) {
                 if (entry.Station == StationA && entry.Seq == 1) {
                     entry = forged.front();
                 }
             }
         },
         {UnknownKey, 1},
         {{}, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A scene for each case keeps one case's changes out of the next.
        TScene scene;
        c.Change(scene);
        const std::vector<TChainReport> reports =
            CheckChains(scene.Entries, scene.Keyring, scene.Context);
        // Also holds for the case that removes all of A's entries. A failure here ends the whole
        // test, so the remaining cases are not run.
        ASSERT_EQ(reports.size(), 2U);
        ExpectReport(reports, StationA, c.A);
        ExpectReport(reports, StationB, c.B);
    }
}

// One byte of any stored field of entry 3 changed: its hash no longer holds (a changed
// signature is a bad signature, a changed station one that is not the file's), found at 3.
TEST(ChainCheck, OneByteOfAnyFieldChanged) {
    const TScene untouched;
    const qint64 seq = 4; // a press of the second form, its work order sealed
    const THistoryEntry& entry = untouched.Entries[untouched.At(StationA, seq)];
    ASSERT_EQ(entry.Form, HistoryEntryForm::WithOrder);
    const QJsonObject stored = EntryJson(entry);
    std::vector<QString> names;
    // The names come from the entry itself, so a field added to the form is tested without a
    // change here.
    for (const SealField& field : EntryFields(entry)) {
        names.push_back(QString::fromStdString(field.Name));
    }
    names.push_back(QStringLiteral("hash"));
    names.push_back(QStringLiteral("signature"));
    // Six fields stand before the record (station, sequence, kind, time, signer, previous), then
    // one for each history column, then the note; hash and signature are stored beside them. With
    // the 28 fields of the second form that makes 30 names.
    EXPECT_EQ(names.size(), 6 + HistoryColumns().size() + 1 + 2);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QJsonObject object = stored;
        QJsonArray fields = object.value(QStringLiteral("fields")).toArray();
        QString text;
        // Stays -1 for hash and signature, which are members of the object itself and not pairs in
        // the fields array.
        qsizetype field = -1;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (fields.at(i).toArray().at(0).toString() == name) {
                field = i;
                text = fields.at(i).toArray().at(1).toString();
            }
        }
        if (field < 0) {
            text = object.value(name).toString();
        }
        // The first letter or digit moves to the next of its kind; an empty field gains one.
        const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("[0-9A-Za-z]")));
        // Also taken by the customer, whose Chinese text holds no ASCII letter or digit.
        if (at < 0) {
            text += u'x';
        } else {
            const char16_t c = text[at].unicode();
            // Staying among digits or letters of the same case keeps the text readable as a time,
            // a number or JSON, so that the entry is still read and the check has to find the
            // change. "upgraded" becomes "vpgraded", the year 2026 becomes 3026, and 9, z and Z
            // wrap round to 0, a and A.
            text[at] = QChar(c == u'9' ? u'0' : c == u'z' ? u'a' : c == u'Z' ? u'A' : c + 1);
        }
        if (field >= 0) {
            // toArray gave a copy, so the altered array has to be put back into the object.
            fields.replace(field, QJsonArray{name, text});
            object.insert(QStringLiteral("fields"), fields);
        } else {
            object.insert(name, text);
        }
        QString problem;
        std::optional<THistoryEntry> changed = EntryFromJson(object, problem);
        ASSERT_TRUE(changed.has_value()) << problem.toStdString();
        // Fixed seeds and times, with Ed25519 signing the same way each time, make this scene
        // equal to the untouched one, so the changed entry fits exactly where the original stood.
        TScene scene;
        // Makes this A's own file, so B's entries are foreign in every round; hence the last
        // expectation of the loop.
        scene.Context.Home = StationA;
        scene.Entries[scene.At(StationA, seq)] = *changed;
        const std::vector<TChainReport> reports =
            CheckChains(scene.Entries, scene.Keyring, scene.Context);
        // The entry now belongs to a station starting with 7f1c instead of 6f1c. A's chain lacks
        // number 4, and the entry turns up in a report of its own as not belonging to this file.
        if (name == QLatin1String("station")) {
            ExpectReport(reports, StationA, {ChainBreak::Missing, seq});
            ExpectReport(reports, changed->Station, {ChainBreak::OtherStation, seq});
        } else {
            const bool signature = name == QLatin1String("signature");
            // The break is expected at 4 even when the sequence itself was changed to 5: what
            // counts is the place the entry holds in the chain.
            ExpectReport(reports, StationA,
                         {signature ? ChainBreak::Signature : ChainBreak::Changed, seq});
        }
        ExpectReport(reports, StationB, {ChainBreak::OtherStation, 1});
    }
}

// What `history key` prints is what --keys reads back; a fingerprint that is not the key's, or
// text that holds no Ed25519 public key, is refused.
TEST(ChainCheck, KeyTextRoundTripAndRefusals) {
    const TSigner a = Signer(StationA, 0x11);
    QString problem;
    const std::optional<TTrustedKey> key = ParseKeyText(a.Text(), problem);
    ASSERT_TRUE(key.has_value()) << problem.toStdString();
    EXPECT_EQ(key->Station, StationA);
    EXPECT_EQ(key->Fingerprint, a.Fingerprint);
    EXPECT_EQ(key->Key, a.Key.Public());
    EXPECT_EQ(key->Pem, a.Pem);
    // Bare PEM without the heading lines is accepted too: the fingerprint is worked out from the
    // key, and the station stays empty.
    const std::optional<TTrustedKey> bare = ParseKeyText(a.Pem, problem);
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->Station.isEmpty());
    EXPECT_EQ(bare->Fingerprint, a.Fingerprint);

    const TSigner b = Signer(StationB, 0x22);
    // In turn: the fingerprint of another key, a fingerprint with its last digit replaced, a
    // damaged PEM body, a station line with no key, and no text at all. The second entry needs A's
    // fingerprint to end in something other than 0, which matters if the seed is changed.
    const QByteArray refused[] = {
        KeyFileText(StationA, b.Fingerprint, a.Pem),
        KeyFileText(StationA, a.Fingerprint.left(63) + u'0', a.Pem),
        a.Text().replace("-----BEGIN PUBLIC KEY-----\nMC", "-----BEGIN PUBLIC KEY-----\nMD"),
        "station: " + StationA.toLatin1() + "\n",
        {},
    };
    for (const QByteArray& text : refused) {
        SCOPED_TRACE(text.toStdString());
        // Cleared for each text, so that a problem found afterwards was set by this refusal and
        // not left by an earlier one.
        problem.clear();
        EXPECT_FALSE(ParseKeyText(text, problem).has_value());
        EXPECT_FALSE(problem.isEmpty());
    }

    QTemporaryDir dir;
    for (const TSigner* signer : {&a, &b}) {
        // The file is closed at the end of each round, which writes it out before ReadKeys looks
        // at the directory.
        QFile file(QDir(dir.path()).filePath(signer->Station + QStringLiteral(".key")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(signer->Text());
    }
    TKeyring keyring;
    ASSERT_TRUE(ReadKeys(dir.path(), keyring, problem)) << problem.toStdString();
    EXPECT_EQ(keyring.Size(), 2U);
    ASSERT_NE(keyring.Find(b.Fingerprint), nullptr);
    EXPECT_EQ(keyring.Find(b.Fingerprint)->Station, StationB);
    QFile junk(QDir(dir.path()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a key\n");
    // This file object is still alive when the directory is read, so it is closed by hand;
    // otherwise its text could still be sitting in the buffer.
    junk.close();
    // One file that holds no key makes the whole read fail, whatever its extension, and the
    // problem must name that file.
    EXPECT_FALSE(ReadKeys(dir.path(), keyring, problem));
    EXPECT_TRUE(problem.contains(junk.fileName())) << problem.toStdString();
}

// An entry read back from its export form is the entry that was sealed; an object that is not
// one is refused with a problem.
// The form of an entry read back is the one its fields are of: without the order's two fields
// an entry of the second form reads as one of the first, whose hash it does not hold.
TEST(ChainCheck, ExportFormRoundTrip) {
    const TScene scene;
    const THistoryEntry& first = scene.Entries[scene.At(StationA, 3)];
    const THistoryEntry& second = scene.Entries[scene.At(StationA, 4)];
    // The first of the three is A's key entry, so an entry with an empty record and a long note
    // makes the round trip as well as two presses.
    for (const THistoryEntry& entry : {scene.Entries[0], first, second}) {
        QString problem;
        const std::optional<THistoryEntry> back = EntryFromJson(EntryJson(entry), problem);
        ASSERT_TRUE(back.has_value()) << problem.toStdString();
        EXPECT_EQ(back->Form, entry.Form);
        // Worked out anew from the fields read back, so it shows that no sealed value was lost or
        // altered; the next line compares just the stored text.
        EXPECT_EQ(EntryHash(*back), entry.Hash);
        EXPECT_EQ(back->Hash, entry.Hash);
        EXPECT_EQ(back->Signature, entry.Signature);
        EXPECT_EQ(EntryJson(*back), EntryJson(entry));
    }
    EXPECT_EQ(EntryJson(first).value(QStringLiteral("fields")).toArray().size(), 26);
    EXPECT_EQ(EntryJson(second).value(QStringLiteral("fields")).toArray().size(), 28);

    const QJsonObject whole = EntryJson(second);
    QJsonArray fields = whole.value(QStringLiteral("fields")).toArray();
    QJsonArray withoutOrder;
    for (const QJsonValue& field : fields) {
        const QString name = field.toArray().at(0).toString();
        if (name != QLatin1String("work_order") && name != QLatin1String("customer")) {
            withoutOrder.append(field);
        }
    }
    QJsonObject dropped = whole;
    // The object keeps the hash and signature of the second form. Reading still accepts it, as 26
    // fields make a proper entry of the first form; it is the recomputed hash that differs.
    dropped.insert(QStringLiteral("fields"), withoutOrder);
    QString problem;
    const std::optional<THistoryEntry> downgraded = EntryFromJson(dropped, problem);
    ASSERT_TRUE(downgraded.has_value()) << problem.toStdString();
    EXPECT_EQ(downgraded->Form, HistoryEntryForm::First);
    EXPECT_NE(EntryHash(*downgraded), second.Hash);

    QJsonArray renamed = fields;
    // Position 2 is the kind. Its value stays right and only the name is wrong, so reading has to
    // compare names and not just positions.
    renamed.replace(2, QJsonArray{QStringLiteral("sort"), QStringLiteral("end")});
    QJsonArray shortened = fields;
    shortened.removeLast();
    QJsonArray lengthened = fields;
    lengthened.append(fields.at(0));
    // 26 fields and the customer without its work order: 27 fields, which fit neither form.
    QJsonArray halfOrder = withoutOrder;
    halfOrder.append(QJsonArray{QStringLiteral("customer"), QStringLiteral("宁波港务集团")});
    // The last two are not lists of name and text at all: a plain string in place of the array,
    // and a pair made of numbers.
    for (const QJsonValue& bad :
         {QJsonValue(renamed), QJsonValue(shortened), QJsonValue(lengthened), QJsonValue(halfOrder),
          QJsonValue(QStringLiteral("fields")), QJsonValue(QJsonArray{QJsonArray{1, 2}})}) {
        QJsonObject object = whole;
        object.insert(QStringLiteral("fields"), bad);
        QString refusal;
        EXPECT_FALSE(EntryFromJson(object, refusal).has_value());
        EXPECT_FALSE(refusal.isEmpty());
    }
}

// Vectors 3 and 5 of docs/history-entries.md: a whole entry, every field set, in each form, signed
// with RFC 8032's TEST 1 key; the second form's is the first's with the work order and its
// customer.
TEST(HistoryEntrySeal, WholeEntryVectors) {
    THistoryEntry entry;
    entry.Station = StationA;
    entry.Seq = 7;
    entry.Kind = HistoryEntryKind::End;
    entry.Time = QDateTime(QDate(2026, 12, 14), QTime(3, 0, 11, 375), Qt::UTC);
    entry.Previous =
        QStringLiteral("23620c7990f610224bfd7d7c985a71bac4535f95d4824dd2bceeef140ecc251d");
    // A reference into entry, so the order and customer set through it in the loop below are what
    // gets sealed.
    THistoryRecord& r = entry.Record;
    r.RecordId = QStringLiteral("3a9d5c1e-7b2f-4e80-9d6a-1c4b8e2f7a05");
    r.Started = QDateTime(QDate(2026, 12, 14), QTime(3, 0, 0, 125), Qt::UTC);
    r.Ended = QDateTime(QDate(2026, 12, 14), QTime(3, 0, 11, 250), Qt::UTC);
    r.Command = QStringLiteral("upgrade");
    r.User = QStringLiteral("operator");
    r.Host = QStringLiteral("station-7");
    r.Version = QStringLiteral("1.0.0.0");
    r.LockNumber = QStringLiteral("3F5A0C17");
    // Category, Code and the entry's note are left unset on purpose: they must appear among the
    // fields with empty values, not be left out.
    r.Outcome = QStringLiteral("upgraded");
    r.FailedStep = 0;
    r.DriverOperation = 6;
    r.DriverResult = 0;
    r.Lines = QStringList{QStringLiteral("打开数字安全锁成功"),
                          QStringLiteral("数字安全锁升级成功"), QString(36, QLatin1Char('-'))};
    r.Pid = 4242;
    r.BootId = QStringLiteral("e1d2c3b4-a596-4788-99aa-bbccddeeff00");
    r.ProcessStart = 987654;
    // Larger than a signed 32-bit integer can hold, so a narrower field would show here as a wrong
    // value.
    r.PidNamespace = 4026531836;
    const std::optional<SealKey> key = SealKey::FromSeed(
        FromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60").value());
    ASSERT_TRUE(key.has_value());

    using TFields = std::vector<std::pair<std::string, std::string>>;
    // A list of pairs and not a map, because the order of the fields is compared along with their
    // names and values.
    const TFields before = {
        {"station", "6f1c1b8e-3d7a-4c59-9b1e-2a5d4f0c7e21"},
        {"sequence", "7"},
        {"kind", "end"},
        {"time", "2026-12-14T03:00:11.375Z"},
        {"signer", "06e3fd8fda29bb60ab59557de61edb0aecdb231134be30e75b455f8e1b792fa9"},
        {"previous", "23620c7990f610224bfd7d7c985a71bac4535f95d4824dd2bceeef140ecc251d"},
        {"record_id", "3a9d5c1e-7b2f-4e80-9d6a-1c4b8e2f7a05"},
        {"started", "2026-12-14T03:00:00.125Z"},
        {"ended", "2026-12-14T03:00:11.250Z"},
        {"command", "upgrade"},
        {"user", "operator"},
        {"host", "station-7"},
        {"version", "1.0.0.0"},
        {"lock_number", "3F5A0C17"},
        {"category", ""},
        {"code", ""},
    };
    // Stands between code and outcome in the second form, which is why the expected fields are
    // split into before and after.
    const TFields order = {{"work_order", "PO-2027-0042"}, {"customer", "宁波港务集团"}};
    const TFields after = {
        {"outcome", "upgraded"},
        {"failed_step", "0"},
        {"driver_operation", "6"},
        {"driver_result", "0"},
        {"lines", "[\"打开数字安全锁成功\",\"数字安全锁升级成功\",\"-------------------------------"
                  "-----\"]"},
        {"pid", "4242"},
        {"boot_id", "e1d2c3b4-a596-4788-99aa-bbccddeeff00"},
        {"process_start", "987654"},
        {"pid_namespace", "4026531836"},
        {"note", ""},
    };
    const struct {
        int Form;
        bool WithOrder;
        // Length of the encoded entry, tag included. The second form is 64 bytes longer, 48 of
        // them the text of the two added pairs in UTF-8: 10 and 12 for the work order, 8 and 18
        // for the customer.
        std::size_t Bytes;
        std::string Hash, Signature;
    } vectors[] = {
        {HistoryEntryForm::First, false, 915,
         "a88960e710a508c4e250b2be36aaef1ba3748866f9ba9377966aeb8aa2f67240",
         "c3b33b1b14f73fa99defef9acc9601191712fc5cb7ef88e80a4e24ea7e9a177fb73651d5bb708e3a916614"
         "3b3afe63474d5e819e7100234ed3cfb31c05a8f001"},
        {HistoryEntryForm::WithOrder, true, 979,
         "4effaf82e1a82db3d0d31d278a7c3eb95a3c3aae74c1a33c096a2166b85c1549",
         "0ccabeb5e8552c1bf711ffcd60367b0f72dd9b05aba62021988932a8a1a2256cba3b9ec6d65fca910b1ffe"
         "f8367d6a9935c2dce31f0c5c072f141e5125107e0e"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.Form);
        entry.Form = v.Form;
        // Set in both rounds: the first form is refused if an order is present, and the second
        // needs it for the documented hash. The one entry is sealed twice, its hash and signature
        // being replaced.
        r.Order = v.WithOrder ? QStringLiteral("PO-2027-0042") : QString();
        r.Customer = v.WithOrder ? QStringLiteral("宁波港务集团") : QString();
        ASSERT_TRUE(SealEntry(entry, *key, PublicKeyFingerprint(*key)));
        TFields documented = before;
        if (v.WithOrder) {
            documented.insert(documented.end(), order.begin(), order.end());
        }
        documented.insert(documented.end(), after.begin(), after.end());
        TFields fields;
        // Read after sealing, since the signer among the fields is the fingerprint handed to
        // SealEntry.
        for (const SealField& field : EntryFields(entry)) {
            fields.emplace_back(field.Name, field.Value);
        }
        // Compared ahead of length, hash and signature, so that a mismatch shows first as the
        // field that differs and not merely as another hash.
        EXPECT_EQ(fields, documented);
        EXPECT_EQ(EncodeEntry(EntryDomain(v.Form), EntryFields(entry)).size(), v.Bytes);
        EXPECT_EQ(entry.Hash.toStdString(), v.Hash);
        EXPECT_EQ(entry.Signature.toStdString(), v.Signature);
    }
}
