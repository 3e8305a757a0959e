// Finds the settings files by the XDG rules and checks each before QSettings reads it.
#include "SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

const QString PlaceInDirectory = QStringLiteral("/SecurityLock/UPSoftdog.ini");

// The directory an XDG variable names when it is absolute; empty otherwise.
QString AbsoluteOrNothing(const QString& dir) {
    return QDir::isAbsolutePath(dir) ? dir : QString();
}

// Same file, same contents as far as the file system tells: what was checked is what was read.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Checks the file at path without ever opening anything but a small regular file (a FIFO would
// block the open, a device or a huge file the read). Fills checked with what the checks saw.
// Answers whether the file can be read; absent tells a missing file apart from a bad one.
bool Check(const QString& path, struct stat& checked, bool& absent, TSettingsError& error) {
    absent = false;
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    if (::lstat(name.constData(), &link) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) {
            absent = true;
            return false;
        }
        return SettingsFailure(
            error, e == EACCES ? TSettingsProblem::DirectoryDenied : TSettingsProblem::Unreadable,
            path, QString(), e);
    }
    if (::stat(name.constData(), &checked) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) {
            return SettingsFailure(error, TSettingsProblem::BrokenLink, path);
        }
        return SettingsFailure(
            error, e == EACCES ? TSettingsProblem::DirectoryDenied : TSettingsProblem::Unreadable,
            path, QString(), e);
    }
    if (S_ISFIFO(checked.st_mode)) {
        return SettingsFailure(error, TSettingsProblem::Fifo, path);
    }
    if (S_ISCHR(checked.st_mode) || S_ISBLK(checked.st_mode)) {
        return SettingsFailure(error, TSettingsProblem::Device, path);
    }
    if (S_ISDIR(checked.st_mode)) {
        return SettingsFailure(error, TSettingsProblem::Directory, path);
    }
    if (!S_ISREG(checked.st_mode)) {
        return SettingsFailure(error, TSettingsProblem::NotRegularFile, path);
    }
    if (checked.st_size > MaxSettingsFileSize) {
        return SettingsFailure(error, TSettingsProblem::TooLarge, path);
    }
    // Readable by this user: the open tells, whatever the permission bits, ACLs or root say.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return SettingsFailure(error,
                               e == EACCES || e == EPERM ? TSettingsProblem::PermissionDenied
                                                         : TSettingsProblem::Unreadable,
                               path, QString(), e);
    }
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && SameFile(checked, opened);
    ::close(fd);
    if (!same) {
        return SettingsFailure(error, TSettingsProblem::Changed, path);
    }
    return true;
}

// QSettings keeps the files it has read by path, and parses one again only when its size or time
// has changed: read again unchanged, a malformed file then reports no format error. The
// malformed files are kept here the same way, so a second reading answers as the first.
bool Malformed(const QString& path, const struct stat& file, bool formatError) {
    struct TSeen {
        qint64 Size;
        qint64 Milliseconds;
    };
    static std::mutex lock;
    static QHash<QString, TSeen> malformed;
    const TSeen now{static_cast<qint64>(file.st_size),
                    static_cast<qint64>(file.st_mtim.tv_sec) * 1000 +
                        file.st_mtim.tv_nsec / 1000000};
    const QString key = QFileInfo(path).absoluteFilePath();
    const std::lock_guard<std::mutex> guard(lock);
    if (formatError) {
        malformed.insert(key, now);
        return true;
    }
    const auto it = malformed.find(key);
    if (it == malformed.end()) {
        return false;
    }
    if (it->Size == now.Size && it->Milliseconds == now.Milliseconds) {
        return true; // the same file, answered from what QSettings kept
    }
    malformed.erase(it);
    return false;
}

} // namespace

QStringList SettingsFilePlaces() {
    QStringList places;
    QString home = AbsoluteOrNothing(qEnvironmentVariable("XDG_CONFIG_HOME"));
    if (home.isEmpty()) {
        home = QDir::homePath() + QStringLiteral("/.config");
    }
    places << QDir::cleanPath(home + PlaceInDirectory);
    QStringList system;
    for (const QString& dir :
         qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (!AbsoluteOrNothing(dir).isEmpty()) {
            system << dir;
        }
    }
    if (system.isEmpty()) {
        system << QStringLiteral("/etc/xdg");
    }
    for (const QString& dir : system) {
        const QString place = QDir::cleanPath(dir + PlaceInDirectory);
        if (!places.contains(place)) {
            places << place;
        }
    }
    return places;
}

TSettingsFile::TSettingsFile(QString path) : Path_(std::move(path)) {}

TSettingsFile::~TSettingsFile() = default;

bool TSettingsFile::Open(TSettingsError& error) {
    if (Opened_) {
        if (Problem_) {
            error = *Problem_;
            return false;
        }
        return true;
    }
    Opened_ = true;
    struct stat checked {};
    bool absent = false;
    TSettingsError problem;
    if (!Check(Path_, checked, absent, problem)) {
        if (absent) {
            return true;
        }
        Problem_ = problem;
        error = problem;
        return false;
    }
    // Never a scoped QSettings: it would open files of its own choosing (the organisation's),
    // unchecked. The file is read here, in the constructor, and never again.
    auto settings = std::make_unique<QSettings>(Path_, QSettings::IniFormat);
    struct stat after {};
    if (Malformed(Path_, checked, settings->status() == QSettings::FormatError)) {
        SettingsFailure(problem, TSettingsProblem::NotIni, Path_);
    } else if (settings->status() != QSettings::NoError) {
        SettingsFailure(problem, TSettingsProblem::Unreadable, Path_, QString(), EIO);
    } else if (::stat(QFile::encodeName(Path_).constData(), &after) != 0 ||
               !SameFile(checked, after)) {
        SettingsFailure(problem, TSettingsProblem::Changed, Path_);
    } else {
        Settings_ = std::move(settings);
        return true;
    }
    Problem_ = problem;
    error = problem;
    return false;
}

std::optional<QVariant> TSettingsFile::Value(const QString& key) const {
    if (Settings_ == nullptr || !Settings_->contains(key)) {
        return std::nullopt;
    }
    return Settings_->value(key);
}
