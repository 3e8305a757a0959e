// Where the deployment settings files are, and the checks a file passes before anything opens it.
#pragma once

#include "SettingsError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The most a settings file may hold: a few hundred bytes is usual, and a larger file is not one.
inline constexpr qint64 MaxSettingsFileSize = 64 * 1024;

// A path (or any text of the system) as its bytes: UTF-8, and each byte that is not part of it
// as the lone surrogate U+DC80 + byte, so that PathBytes gives the same bytes back and
// EscapedText shows that byte as \xNN.
QString PathFromBytes(const QByteArray& bytes);

// The bytes of a path from PathFromBytes (or any text): what the system is given to open.
QByteArray PathBytes(const QString& path);

// Reads from fd until its end or most bytes; the system's errno when a read failed, else 0.
int ReadAtMost(int fd, qsizetype most, QByteArray& bytes);

// The files looked at, in order: SecurityLock/UPSoftdog.ini under the user's configuration
// directory (XDG_CONFIG_HOME, else ~/.config), then under each XDG_CONFIG_DIRS entry (else
// /etc/xdg). A relative directory is ignored, as the XDG base directory rules say.
QStringList SettingsFilePlaces();

// One value as a file gives it, with what makes it no text.
struct TSettingsValue {
    QStringList Parts;    // the value, or the parts of a list
    bool List = false;    // an unquoted comma made a list of it
    bool Typed = false;   // a part starts with @ (not @@): a typed value to QSettings, never text
    bool NotUtf8 = false; // the file's bytes there are not UTF-8
};

// One place's file: checked, its bytes read once from the checked descriptor and parsed, the
// first time a value is wanted from it.
class TSettingsFile {
public:
    explicit TSettingsFile(QString path);
    // A file given as its bytes (read from standard input), named name in messages.
    TSettingsFile(QString name, QByteArray bytes);
    ~TSettingsFile();
    TSettingsFile(const TSettingsFile&) = delete;
    TSettingsFile& operator=(const TSettingsFile&) = delete;

    // Checks and reads the file the first time (later calls answer the same). True when it can
    // be used, an absent file included; false with error naming this file otherwise.
    bool Open(TSettingsError& error);
    // Whether the file exists; only after Open answered true.
    bool Exists() const { return Exists_; }
    // The value the file gives key ("Section/Name"), when it has the key.
    std::optional<TSettingsValue> Value(const QString& key) const;
    const QString& Path() const { return Path_; }

private:
    QString Path_;
    bool Opened_ = false;
    std::optional<QByteArray> Given_; // the bytes, when they were given
    std::optional<TSettingsError> Problem_;
    bool Exists_ = false;
    QHash<QString, TSettingsValue> Values_; // every key the file gives, "Section/Name"
};
