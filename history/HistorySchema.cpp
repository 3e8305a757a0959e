// The history file's schema and the way its values are written, apart from the file's handling.
#include "HistorySchema.h"

#include <QJsonArray>
#include <QJsonDocument>

// The schema, one list of statements per version in order; a file at version N has had the
// first N applied.
const std::vector<std::vector<QString>>& HistoryMigrations() {
    static const std::vector<std::vector<QString>> migrations = {
        // 1: one row per press.
        {QStringLiteral("CREATE TABLE press ("
                        " id INTEGER PRIMARY KEY,"
                        " started TEXT NOT NULL," // UTC, ISO 8601 with milliseconds
                        " ended TEXT,"
                        " command TEXT NOT NULL,"
                        " user TEXT NOT NULL,"
                        " host TEXT NOT NULL,"
                        " version TEXT NOT NULL,"
                        " lock_number TEXT,"
                        " category TEXT,"
                        " code TEXT,"
                        " outcome TEXT NOT NULL,"
                        " failed_step INTEGER NOT NULL DEFAULT 0,"
                        " driver_operation INTEGER NOT NULL DEFAULT 0,"
                        " driver_result INTEGER NOT NULL DEFAULT 0,"
                        " lines TEXT NOT NULL DEFAULT '[]'," // a JSON array of the lines
                        " pid INTEGER NOT NULL,"
                        " boot_id TEXT NOT NULL,"
                        " process_start INTEGER NOT NULL)"),
         QStringLiteral("CREATE INDEX press_started ON press(started)"),
         QStringLiteral("CREATE INDEX press_open ON press(outcome) WHERE outcome = 'started'")},
    };
    return migrations;
}

QString HistoryUtc(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QDateTime HistoryTime(const QVariant& text) {
    if (text.isNull()) {
        return {};
    }
    QDateTime time = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    time.setTimeSpec(Qt::UTC);
    return time;
}

// An empty text is stored as NULL: "none", not an empty value.
QVariant NullWhenEmpty(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

QString HistoryLinesJson(const QStringList& lines) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(lines)).toJson(QJsonDocument::Compact));
}

QStringList HistoryLines(const QString& json) {
    QStringList lines;
    for (const QJsonValue& line : QJsonDocument::fromJson(json.toUtf8()).array()) {
        lines << line.toString();
    }
    return lines;
}
