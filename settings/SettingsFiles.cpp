// Finds the settings files by the XDG rules, checks each, and reads its bytes once to parse them.
#include "SettingsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>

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

// Checks the file at path by its status alone, opening nothing (a FIFO would block the open, a
// device or a huge file the read). Fills checked with what the checks saw.
// Answers whether the file can be read; absent tells a missing file apart from a bad one.
bool Check(const QString& path, struct stat& checked, bool& absent, TSettingsError& error) {
    absent = false;
    const QByteArray name = PathBytes(path);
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
    return true;
}

// Reads the bytes of the checked file from one descriptor, which must be the file the checks saw
// (a FIFO or a huge file put in its place since is never read), unchanged while it is read.
bool ReadChecked(const QString& path, const struct stat& checked, QByteArray& bytes,
                 TSettingsError& error) {
    // Never blocks: a FIFO swapped in opens at once, and fstat then tells it apart.
    const int fd =
        ::open(PathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return SettingsFailure(error,
                               e == EACCES || e == EPERM ? TSettingsProblem::PermissionDenied
                                                         : TSettingsProblem::Unreadable,
                               path, QString(), e);
    }
    struct stat opened {};
    bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && SameFile(checked, opened);
    int readError = 0;
    if (same) {
        // One byte more than a settings file may hold tells a file that grew.
        readError = ReadAtMost(fd, MaxSettingsFileSize + 1, bytes);
        const qsizetype done = bytes.size();
        struct stat after {};
        same = readError != 0 ||
               (::fstat(fd, &after) == 0 && SameFile(checked, after) && done == checked.st_size);
    }
    ::close(fd);
    if (readError != 0) {
        return SettingsFailure(error, TSettingsProblem::Unreadable, path, QString(), readError);
    }
    if (!same) {
        return SettingsFailure(error, TSettingsProblem::Changed, path);
    }
    return true;
}

// The directory for the copies QSettings parses: the user's runtime directory (private, in
// memory) when there is one, else the temporary directory.
QString CopyBase() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        return runtime;
    }
    return QDir::tempPath();
}

// QSettings makes a typed value of a text that starts with @, and reads bytes that are not UTF-8
// and a replacement character alike. So that neither is lost, it is given stand-ins for both, two
// private-use characters of the last plane, which are taken back in its answers; the stand-ins
// written as such in a file are made bytes that are not UTF-8.
const QString AtStandIn = QString::fromUcs4(U"\U0010FFFC", 1);
const QString ReplacementStandIn = QString::fromUcs4(U"\U0010FFFD", 1);

QByteArray WithStandIns(QByteArray bytes) {
    bytes.replace(AtStandIn.toUtf8(), "\xFF");
    bytes.replace(ReplacementStandIn.toUtf8(), "\xFF");
    bytes.replace("\xEF\xBF\xBD", ReplacementStandIn.toUtf8());
    bytes.replace("@", AtStandIn.toUtf8());
    return bytes;
}

// A value of QSettings' answer read with stand-ins, as the file gave it.
TSettingsValue FromStandIns(const QVariant& value) {
    TSettingsValue read;
    read.List = value.typeId() == QMetaType::QStringList;
    read.Parts = read.List ? value.toStringList() : QStringList{value.toString()};
    // Without an @, QSettings answers nothing but text and lists of text.
    read.Typed = !read.List && value.typeId() != QMetaType::QString;
    for (QString& part : read.Parts) {
        read.NotUtf8 = read.NotUtf8 || part.contains(QChar::ReplacementCharacter);
        part.replace(AtStandIn, QStringLiteral("@"));
        part.replace(ReplacementStandIn, QChar(QChar::ReplacementCharacter));
        if (part.startsWith(QLatin1String("@@"))) {
            part.remove(0, 1);
        } else if (part.startsWith(u'@')) {
            read.Typed = true;
        }
    }
    return read;
}

// A new directory only this user can enter (0700), under a name mkdtemp makes; removed with what
// is left in it at the end. QTemporaryDir seeded Qt's random generator from the processor for its
// name (a few hundred RDSEED instructions, about 0.2 ms of every start) and listed the directory
// to remove it.
class TCopyDirectory {
public:
    explicit TCopyDirectory(const QString& base) {
        QByteArray name = QFile::encodeName(base + QStringLiteral("/upsoftdog-settings-XXXXXX"));
        if (::mkdtemp(name.data()) != nullptr) {
            Path_ = QFile::decodeName(name);
        }
    }
    ~TCopyDirectory() {
        if (!Path_.isEmpty() && ::rmdir(QFile::encodeName(Path_).constData()) != 0) {
            QDir(Path_).removeRecursively();
        }
    }
    TCopyDirectory(const TCopyDirectory&) = delete;
    TCopyDirectory& operator=(const TCopyDirectory&) = delete;

    bool IsValid() const { return !Path_.isEmpty(); }
    QString FilePath(const QString& name) const { return Path_ + u'/' + name; }

private:
    QString Path_;
};

// Parses bytes as an INI file: QSettings reads only files, so it is given a copy under a name of
// its own in a new directory only this user can enter (0700), removed again at once. The name is
// never used twice, so what QSettings keeps of a file by name is never taken for these bytes.
bool ParseIni(const QString& path, const QByteArray& bytes, QHash<QString, TSettingsValue>& values,
              TSettingsError& error) {
    static std::atomic<unsigned> copies{0};
    const TCopyDirectory dir(CopyBase());
    if (!dir.IsValid()) {
        return SettingsFailure(error, TSettingsProblem::Unreadable, path, QString(), EIO);
    }
    const QString copy =
        dir.FilePath(QStringLiteral("settings-%1.ini").arg(copies.fetch_add(1) + 1));
    const int fd = ::open(PathBytes(copy).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return SettingsFailure(error, TSettingsProblem::Unreadable, path, QString(), errno);
    }
    const QByteArray text = WithStandIns(bytes);
    const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) ==
                         static_cast<ssize_t>(text.size());
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        QFile::remove(copy);
        return SettingsFailure(error, TSettingsProblem::Unreadable, path, QString(), writeError);
    }
    QSettings::Status status = QSettings::NoError;
    {
        // Never a scoped QSettings: it would open files of its own choosing (the
        // organisation's). The copy is read here, in the constructor, and never again.
        const QSettings settings(copy, QSettings::IniFormat);
        status = settings.status();
        if (status == QSettings::NoError) {
            for (const QString& key : settings.allKeys()) {
                values.insert(key, FromStandIns(settings.value(key)));
            }
        }
    }
    QFile::remove(copy);
    if (status == QSettings::FormatError) {
        return SettingsFailure(error, TSettingsProblem::NotIni, path);
    }
    if (status != QSettings::NoError) {
        return SettingsFailure(error, TSettingsProblem::Unreadable, path, QString(), EIO);
    }
    return true;
}

// How many bytes the UTF-8 sequence that lead begins takes, or 0: no sequence begins so.
int SequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

struct TDecoded {
    char32_t Character;
    int Length;
};

// The character of the well-formed UTF-8 sequence at bytes[at], or nothing.
std::optional<TDecoded> DecodeUtf8(const QByteArray& bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    // The bits of the lead byte that belong to the character, by the sequence's length.
    static constexpr unsigned char LeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    const int length = SequenceLength(byte(at));
    if (length == 0 || at + length > bytes.size()) {
        return std::nullopt;
    }
    char32_t c = byte(at) & LeadBits[length];
    for (int k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (byte(at + k) & 0x3F);
    }
    // No overlong form, no surrogate, nothing beyond U+10FFFF.
    if ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000) ||
        (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        return std::nullopt;
    }
    return TDecoded{c, length};
}

} // namespace

QString PathFromBytes(const QByteArray& bytes) {
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        if (const std::optional<TDecoded> decoded = DecodeUtf8(bytes, i)) {
            text += QString::fromUcs4(&decoded->Character, 1);
            i += decoded->Length;
        } else {
            // A byte of no character stands in for itself as a lone low surrogate.
            text += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return text;
}

QByteArray PathBytes(const QString& path) {
    QByteArray bytes;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        const bool pair =
            c.isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate();
        if (!pair && c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) {
            bytes += static_cast<char>(c.unicode() - 0xDC00);
        } else {
            bytes += QStringView(path).mid(i, pair ? 2 : 1).toUtf8();
            i += pair ? 1 : 0;
        }
    }
    return bytes;
}

int ReadAtMost(int fd, qsizetype most, QByteArray& bytes) {
    bytes.resize(most);
    qsizetype done = 0;
    int error = 0;
    while (done < most) {
        const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(most - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        done += n;
    }
    bytes.resize(done);
    return error;
}

QStringList SettingsFilePlaces() {
    QStringList places;
    QString home = AbsoluteOrNothing(PathFromBytes(qgetenv("XDG_CONFIG_HOME")));
    if (home.isEmpty()) {
        home = QDir::homePath() + QStringLiteral("/.config");
    }
    places << QDir::cleanPath(home + PlaceInDirectory);
    QStringList system;
    for (const QString& dir :
         PathFromBytes(qgetenv("XDG_CONFIG_DIRS")).split(u':', Qt::SkipEmptyParts)) {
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

TSettingsFile::TSettingsFile(QString name, QByteArray bytes)
    : Path_(std::move(name)), Given_(std::move(bytes)) {}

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
    TSettingsError problem;
    QHash<QString, TSettingsValue> values;
    if (Given_) {
        if (Given_->size() > MaxSettingsFileSize) {
            SettingsFailure(problem, TSettingsProblem::TooLarge, Path_);
        } else if (ParseIni(Path_, *Given_, values, problem)) {
            Values_ = std::move(values);
            Exists_ = true;
            return true;
        }
        Problem_ = problem;
        error = problem;
        return false;
    }
    struct stat checked {};
    bool absent = false;
    if (!Check(Path_, checked, absent, problem)) {
        if (absent) {
            return true;
        }
        Problem_ = problem;
        error = problem;
        return false;
    }
    QByteArray bytes;
    if (!ReadChecked(Path_, checked, bytes, problem) || !ParseIni(Path_, bytes, values, problem)) {
        Problem_ = problem;
        error = problem;
        return false;
    }
    Values_ = std::move(values);
    Exists_ = true;
    return true;
}

std::optional<TSettingsValue> TSettingsFile::Value(const QString& key) const {
    const auto it = Values_.find(key);
    if (it == Values_.end()) {
        return std::nullopt;
    }
    return *it;
}
