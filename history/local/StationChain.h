// The station's chain in its history file: its key, the next entry sealed onto the last one,
// the station's own note of its last entry, and what opening the file finds against that note.
#pragma once

#include "EntryTable.h"
#include "StationKey.h"

#include <optional>
#include <vector>

// The name of the station's note of its last entry, beside the history.
inline constexpr const char* StationTipFileName = "station-tip";
// The station's former public keys, each as `history key` printed it, oldest first: kept when
// the key changes, so that a check of the station's own chain trusts the entries they signed.
inline constexpr const char* StationFormerKeysFileName = "station-former-keys";

class TStationChain {
public:
    // The chain of the history file; keyFile: the settings' private key ([History] Key=), empty
    // for the station's own key beside the history.
    TStationChain(const QString& historyFile, QString keyFile);

    // Loads the key (once); false with Problem().
    bool Load();
    bool Loaded() const { return Key_.has_value(); }
    const TStationKey& Key() const { return *Key_; }
    // The key as `history key` prints it: the station's id, fingerprint and PEM.
    QByteArray KeyText() const;

    // Reads the station's last entry from table: call in the transaction that appends.
    bool ReadTip(TEntryTable& table);
    // Reads the station's last entry, and adds the chain's first (its key, sealed in form) when
    // it has none.
    bool Start(TEntryTable& table, int form = HistoryEntryForm::Current);
    // Seals entry (its Kind, Record and Note given) as the station's next and adds it to table.
    bool Append(TEntryTable& table, THistoryEntry& entry);
    // What opening finds, in the transaction that appends: the file cut or changed at its end
    // (a break entry, and notice filled), an empty chain (its first key entry), a key that is
    // not the chain's (a key entry). False with Problem().
    bool Settle(TEntryTable& table, QString& notice);
    // Notes the last entry appended beside the history, when something was (no fsync).
    void WriteNote();
    // The station's former public keys (as KeyText), oldest first; none when it never changed.
    std::vector<QByteArray> FormerKeys() const;
    // The station's note of its last entry: its sequence number, or 0 when there is none.
    qint64 NotedSeq() const;

    QString Problem() const { return Problem_; }

private:
    struct TTip {
        qint64 Seq = 0;
        QString Hash = FirstPrevious;
    };
    bool SealWith(TEntryTable& table, THistoryEntry& entry, const entryseal::SealKey& key,
                  const QString& signer);
    std::optional<TTip> ReadNote() const;
    // A break entry when the file does not hold the noted entry; whether one was written.
    bool CheckBreak(TEntryTable& table, QString& notice, bool& written);
    // A key entry when the chain's latest key is not the one loaded.
    bool CheckKey(TEntryTable& table);
    // Keeps the key text of the key being replaced with the station's former keys (synced: it
    // is written once per change of key); false with Problem().
    bool KeepFormerKey(const QString& keyText);
    // A key entry naming the loaded key.
    THistoryEntry KeyEntry() const;
    bool Fail(const QString& problem);

    QString File_;
    QString Dir_;
    QString KeyFile_;
    std::optional<TStationKey> Key_;
    TTip Tip_;
    bool Appended_ = false;
    QString Problem_;
};
