// The history as people and scripts read it: a table for a terminal (local times), JSON Lines
// and CSV (RFC 4180, UTC ISO 8601), interrupted upgrades first with what to do about them.
#pragma once

#include "ChainCheck.h"
#include "HistoryEntry.h"
#include "HistoryRecord.h"

#include <map>
#include <optional>

// The records in listing order: interrupted presses that no later press resolved first (each
// waits for the operator), then the rest, each part oldest first.
std::vector<THistoryRecord> HistoryListingOrder(std::vector<THistoryRecord> records);

// A lock number as messages show it: escaped, and "?" when the press found none.
QString ShownLock(const QString& lockNumber);

// What to do about an interrupted press: finish it with 旧锁升级 on its lock.
QString InterruptedHint(const THistoryRecord& record);

// The interrupted presses among records in one line: how many, their locks and how to finish
// them; empty when there are none.
QString InterruptedSummary(const std::vector<THistoryRecord>& records);

// rows (the header first) as the lines of a terminal table: each column as wide as its widest
// cell (a wide East Asian character two columns), two spaces between. The cells are shown as
// given: escape what came from elsewhere first.
QStringList TerminalTable(const std::vector<QStringList>& rows);

// A time as the terminal tables show it, in the local zone; empty for an invalid time.
QString HistoryLocalTime(const QDateTime& time);

// A field of CSV as the exports write it: quoted where it holds a comma, a quote or a line break,
// and a formula's first character (= + - @, a tab or a CR) kept from a spreadsheet by a ' before
// it.
QString HistoryCsvField(const QString& text);

// The lines of a terminal table, times in the local zone; each interrupted press followed by its
// hint; one a later press resolved is shown so, without the hint; the work order after the lock
// when a press was made for one. Every value is escaped (control and line-breaking characters as
// \xNN).
QStringList HistoryTable(const std::vector<THistoryRecord>& records);

// The entries an export gives beside the records: each record's, and the chain's own.
class THistoryEntryIndex {
public:
    // Indexes entries, which must outlive the index.
    explicit THistoryEntryIndex(const std::vector<THistoryEntry>& entries);
    // The entries of record's press (its station's, with its record id), by sequence number.
    std::vector<const THistoryEntry*> Of(const THistoryRecord& record) const;
    // The entries that carry no press (a key, a break), in stored order.
    const std::vector<const THistoryEntry*>& Chain() const { return Chain_; }

private:
    std::map<std::pair<QString, QString>, std::vector<const THistoryEntry*>> Presses_;
    std::vector<const THistoryEntry*> Chain_;
};

// One record as one line of JSON (no line break); times in UTC. With its press's entries (the
// seals that let a third party check it) when they are given.
QByteArray HistoryJsonLine(const THistoryRecord& record,
                           const std::vector<const THistoryEntry*>& entries = {});

// One of the chain's own entries as a line of JSON (no line break): {"entry": ...}.
QByteArray HistoryEntryLine(const THistoryEntry& entry);

// A public key as `history key --json` prints it: station, fingerprint, public_key (PEM).
QJsonObject HistoryKeyJson(const TTrustedKey& key);

// A station's public key as the line an export opens with: {"key": ...} (no line break).
QByteArray HistoryKeyLine(const TTrustedKey& key);

// The records as CSV: a header row, then one row per record, CRLF after each; fields quoted
// where they hold a comma, a quote or a line break; the lines of a press joined by LF. A field
// that begins with = + - @, a tab or a CR is prefixed with ' and quoted, so that a spreadsheet
// never runs it as a formula (the JSON keeps the exact value). The last columns are the seal of
// each record's last entry, found in entries when given.
QByteArray HistoryCsv(const std::vector<THistoryRecord>& records,
                      const THistoryEntryIndex* entries = nullptr);

// Every entry of an export of history --json (its records' and its chain's own), by station
// then sequence number, since an export is in listing order; its key lines are not read, since a
// key an export carries proves nothing about it. The lines are parsed on every core. False with
// problem naming the file (and the line).
bool ReadHistoryExport(const QString& file, std::vector<THistoryEntry>& entries, QString& problem);

// A date or time of the command line: "2026-12-13" (local midnight), or an ISO 8601 time with
// or without a zone (local without). Nothing when it is neither.
std::optional<QDateTime> ParseHistoryDate(const QString& text);
