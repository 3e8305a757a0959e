// The history's schema, one for the station's file and the central database, in ordered
// migrations, and how its values are written.
#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <vector>

// What differs between the two engines the history is kept in; everything else is one SQL.
struct THistoryEngine {
    const char* Driver; // Qt SQL's driver name
    const char* Id;     // the type of the row number column, which numbers itself
    bool Sqlite;        // the file keeps its id and version in its header too
};
extern const THistoryEngine SqliteEngine;
extern const THistoryEngine PostgresEngine;

// One step of the schema: its statements, and whether the records it finds get record ids
// (before AfterIds run).
struct THistoryMigration {
    std::vector<QString> Statements; // "%ID%" stands for the engine's row number type
    bool GiveRecordIds = false;
    std::vector<QString> AfterIds;
    // The station's file only: its press rows become entries of the station's chain (the
    // store's hook, signed at migration time, once every step has run), then these run.
    bool ChainPresses = false;
    std::vector<QString> StationOnly;
    // The central database only.
    std::vector<QString> CentralOnly;
};

// The schema: the statements of version N are the Nth step; a store at version N has had the
// first N applied, in order. The version is kept in history_schema.
const std::vector<THistoryMigration>& HistoryMigrations();

// The schema this program writes; a store of a later one is never written.
inline constexpr int HistorySchemaVersion = 6;
// The application id in the file's header, by which a history file is told from other SQLite
// files ("LKHS").
inline constexpr qint32 HistoryApplicationId = 0x4C4B4853;

// The forms an entry is sealed in: which of the record's columns its encoding holds, and the tag
// the encoding opens with. An entry keeps its form for good (the store keeps it beside the entry);
// the tag makes the form part of what is signed.
namespace HistoryEntryForm {
// The record's first 19 columns (26 fields), tag "upsoftdog history entry v1": the entries made
// before the work order was recorded, and those a file's migration makes of its old rows.
inline constexpr int First = 1;
// With the work order and its customer after the code (28 fields), tag "upsoftdog history entry
// v2": every other entry this program makes.
inline constexpr int WithOrder = 2;
inline constexpr int Current = WithOrder;
} // namespace HistoryEntryForm

struct THistoryRecord;

// One column of the record as both engines keep it: its name in SQL, how a record's value is
// written into it and read back, whether the press's end rewrites it, and the first form of
// entry that seals it.
struct THistoryColumn {
    const char* Name;
    QVariant (*Write)(const THistoryRecord& record);
    void (*Read)(THistoryRecord& record, const QVariant& value);
    bool Ending; // rewritten when the press ends, and by a late end of an interrupted press
    int Form = HistoryEntryForm::First;
};

// The record's columns, in the one order every statement names them (the row's id, its sent
// time and whether it is resolved are the store's, not the record's own).
const std::vector<THistoryColumn>& HistoryColumns();

// The names of the record's columns that entries of form seal (every column by default), joined
// by ", ".
QString HistoryColumnNames(int form = HistoryEntryForm::Current);

// A time as the file keeps it: UTC, ISO 8601 with milliseconds ("2026-12-13T08:40:00.123Z");
// empty for an invalid time. Kept this way, text order is time order.
QString HistoryUtc(const QDateTime& time);

// A time the file keeps, as UTC; invalid for NULL.
QDateTime HistoryTime(const QVariant& text);

// An empty text as NULL: "none", not an empty value.
QVariant NullWhenEmpty(const QString& text);

// A text for a column that is never NULL: a null text as an empty one (Qt binds a null text as
// NULL).
QVariant NotNullText(const QString& text);

// The lines of a press as the file keeps them: a JSON array, so a line may hold anything.
QString HistoryLinesJson(const QStringList& lines);

// The lines back from the file.
QStringList HistoryLines(const QString& json);
