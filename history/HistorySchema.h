// The history file's schema, in ordered migrations, and how its values are written.
#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <vector>

// The schema: the statements of version N are the Nth list; a file at version N has had the
// first N applied, in order.
const std::vector<std::vector<QString>>& HistoryMigrations();

// A time as the file keeps it: UTC, ISO 8601 with milliseconds ("2026-12-13T08:40:00.123Z");
// empty for an invalid time. Kept this way, text order is time order.
QString HistoryUtc(const QDateTime& time);

// A time the file keeps, as UTC; invalid for NULL.
QDateTime HistoryTime(const QVariant& text);

// An empty text as NULL: "none", not an empty value.
QVariant NullWhenEmpty(const QString& text);

// The lines of a press as the file keeps them: a JSON array, so a line may hold anything.
QString HistoryLinesJson(const QStringList& lines);

// The lines back from the file.
QStringList HistoryLines(const QString& json);
