// The entries on either engine: added once each, read in the order stored, and the records the
// history lists made of each press's latest entry; the station's sent marks, the central
// database's last entry of each station and the stations' keys.
#pragma once

#include "HistoryEntry.h"
#include "HistoryReconcile.h"
#include "PressTable.h"

#include <map>
#include <optional>
#include <utility>

// entries as the central database's hand-over takes them: a JSON array of objects, each named by
// the entry's columns (an empty value that the tables keep as NULL is null).
QByteArray EntriesJson(const std::vector<THistoryEntry>& entries);

// The entry tables of an open connection (brought up to date by Migrate first).
class TEntryTable : public TPressTable {
public:
    using TPressTable::TPressTable;

    // Adds entry, filling its Id. orNothing: an entry whose station and sequence are there
    // already is left as it is, no error.
    bool Insert(THistoryEntry& entry, bool orNothing = false);
    // Adds each of entries once, in one transaction.
    bool InsertAll(const std::vector<THistoryEntry>& entries);
    // The station's entry of the highest sequence number; nothing when it has none.
    bool Last(const QString& station, std::optional<THistoryEntry>& last);
    // Whether the store holds the station's entry seq with that hash.
    bool Holds(const QString& station, qint64 seq, const QString& hash, bool& held);
    // The latest entry of the press recordId; nothing when it has none.
    bool LatestOf(const QString& recordId, std::optional<THistoryEntry>& latest);
    // The public key the station's latest key entry names (its note); empty when none.
    bool LatestKeyNote(const QString& station, QString& note);
    // The entries of where (SQL over the entry's columns; empty: all), in the order stored.
    bool Entries(const QString& where, const QVariantList& values,
                 std::vector<THistoryEntry>& entries);

    // The records filter lets through, each its press's latest entry, in the order each press
    // was first stored, or by start time; legacy: with the rows of before entries (Seq 0).
    bool List(const THistoryFilter& filter, bool byTime, bool legacy,
              std::vector<THistoryRecord>& records);
    // Each press whose latest entry says it started, with that entry's sequence number.
    bool Started(std::vector<THistoryRecord>& records);
    // What the entries hold of the locks listed (upper-case numbers), of the stations of host
    // (empty: every station), in one statement: the presses of those locks and those of the
    // others upgraded between their first and last start (THistoryReconcileRows), then each of
    // their stations' last entry.
    bool Reconcile(const QStringList& locks, const QString& host, THistoryReconcileRows& rows);
    // The last entry of each of stations (its id, and its host as its presses name it).
    bool Tips(const std::map<QString, QString>& stations, std::vector<THistoryStationTip>& tips);

    // The station's file: up to limit of the station's entries not yet sent, by sequence.
    bool UnsentEntries(const QString& station, int limit, std::vector<THistoryEntry>& entries);
    // Up to limit ended records of the station whose latest entry is not yet sent, oldest first.
    bool UnsentRecords(const QString& station, int limit, std::vector<THistoryRecord>& records);
    // Marks the station's entries up to sequence upTo sent at when (they go in sequence order:
    // what comes before an entry sent was sent before it).
    bool MarkSent(const QString& station, qint64 upTo, const QDateTime& when);
    // How many ended records of the station wait to be sent, and the start of the oldest.
    bool CountUnsent(const QString& station, qint64& count, QDateTime& oldest);
    // The start of the first ended record of the station still waiting, in the order recorded
    // (invalid when none): one look through the sequence's index, whatever the backlog.
    bool OldestUnsent(const QString& station, QDateTime& oldest);

    // The central database: raises the station's last entry sent to seq (hash), never lowers it.
    bool RaiseTip(const QString& station, qint64 seq, const QString& hash);
    // Registers the station's public key unless the station has one registered.
    bool RegisterKey(const QString& station, const QString& fingerprint, const QByteArray& pem);
    // Each station's last entry sent, and every registered key as `history key` prints it.
    bool Knowledge(std::vector<std::pair<QString, qint64>>& tips, std::vector<QByteArray>& keys);
};
