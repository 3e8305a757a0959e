// Reads and checks the deployment settings (INI) into the plain struct the lock layers receive.
#include "DeploymentSettings.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace {

const char* const Organization = "SecurityLock";
const char* const Application = "UPSoftdog";

// Reads values from one or more QSettings, the first that has the key winning.
class SettingsReader {
public:
    // The order of sources is their priority. The file name is only for error messages and
    // SettingsFile; nothing is read through it.
    SettingsReader(std::vector<std::unique_ptr<QSettings>> sources, QString file)
        : Sources_(std::move(sources)), File_(std::move(file)) {}

    // Returns false in every case, so a check can report and leave in one return statement.
    bool Fail(TSettingsError& error, const QString& key, const QString& problem) const {
        error.File = File_;
        error.Key = key;
        error.Problem = problem;
        return false;
    }

    const QString& File() const { return File_; }

    // The text of key, or nothing when it is absent. Lists (values with commas) are re-joined;
    // wasList tells whether it was one, as the spaces around its commas are then gone.
    std::optional<QString> Value(const QString& key, bool* wasList = nullptr) const {
        // Presence decides, not content: a key left empty in the first file still hides the same
        // key in the next one.
        for (const auto& s : Sources_) {
            if (!s->contains(key)) {
                continue;
            }
            const QVariant v = s->value(key);
            // QSettings splits an unquoted value at its commas, so 1, 2, 3 arrives as a list and
            // is joined to "1,2,3", while a value in double quotes stays one string. wasList is
            // written only when the key is found.
            const bool list = v.typeId() == QMetaType::QStringList;
            if (wasList != nullptr) {
                *wasList = list;
            }
            return list ? v.toStringList().join(QLatin1Char(',')) : v.toString();
        }
        return std::nullopt;
    }

    // The worst status of the files read.
    QSettings::Status Status() const {
        // An access error outranks a format error and ends the search at once. One unreadable file
        // is enough to fail the load, even if another holds all the keys.
        QSettings::Status worst = QSettings::NoError;
        for (const auto& s : Sources_) {
            if (s->status() == QSettings::AccessError) {
                return QSettings::AccessError;
            }
            if (s->status() != QSettings::NoError) {
                worst = s->status();
            }
        }
        return worst;
    }

private:
    std::vector<std::unique_ptr<QSettings>> Sources_;
    QString File_;
};

// Turns "Lock/LegacyWords" into "[Lock] LegacyWords", the form the operator sees in the file. The
// key must contain a slash.
QString KeyName(const QString& key) {
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    return QStringLiteral("[%1] %2").arg(key.left(slash), key.mid(slash + 1));
}

// Leaves word untouched on failure. Leading zeros do not mean octal: "010" is ten.
bool ParseWord(const QString& text, std::uint16_t& word) {
    const QString t = text.trimmed();
    bool ok = false;
    uint value = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        // toUInt would accept a plus sign after the prefix, so signs are refused before the
        // conversion.
        ok = !digits.isEmpty() && !digits.startsWith(QLatin1Char('+')) &&
             !digits.startsWith(QLatin1Char('-'));
        value = ok ? digits.toUInt(&ok, 16) : 0;
    } else {
        // Five digits cannot overflow uint, so 70000 converts correctly and is then refused by the
        // 0xFFFF limit below.
        static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,5}$"));
        ok = decimal.match(t).hasMatch();
        value = ok ? t.toUInt(&ok, 10) : 0;
    }
    if (!ok || value > 0xFFFF) {
        return false;
    }
    word = static_cast<std::uint16_t>(value);
    return true;
}

// Empty parts count, so "1,2,3," splits into four and fails on the last. Words before a bad one
// are already written by then, so pass a target that can be thrown away, as Load does.
bool ParseWords(const QString& text, TAccessWords& words) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!ParseWord(parts[i], words[static_cast<std::size_t>(i)])) {
            return false;
        }
    }
    return true;
}

// Accepts space (0x20) to tilde (0x7E). Empty text passes, so the caller checks the length.
bool IsPrintableAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

bool IsIPv4Address(const QString& text) {
    static const QRegularExpression dotted(
        QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])"
                       "(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    return text.size() <= 19 && dotted.match(text).hasMatch();
}

bool Load(const SettingsReader& reader, TDeploymentSettings& settings, TSettingsError& error) {
    // The status comes before any key, or a file that could not be read would be reported as one
    // with a missing key.
    if (reader.Status() == QSettings::AccessError) {
        return reader.Fail(error, QString(), QStringLiteral("无法读取此文件"));
    }
    if (reader.Status() != QSettings::NoError) {
        return reader.Fail(error, QString(), QStringLiteral("文件格式错误，无法读取"));
    }
    // Filled in place of the caller's struct, so a failure halfway leaves no mixture of old and
    // new settings.
    TDeploymentSettings s;

    // A list is allowed for the access words only: any other value with an unquoted comma
    // would come back without the spaces beside its commas, a different secret or path.
    auto text = [&](const char* key, QString& out, bool list = false) {
        bool wasList = false;
        const std::optional<QString> v = reader.Value(QString::fromLatin1(key), &wasList);
        if (!v) {
            return reader.Fail(error, KeyName(QString::fromLatin1(key)), QStringLiteral("缺少此项"));
        }
        if (wasList && !list) {
            return reader.Fail(error, KeyName(QString::fromLatin1(key)),
                               QStringLiteral("值中有逗号，请把整个值放在双引号中"));
        }
        // Bytes that are not valid UTF-8 decode to this character. Going on would use a secret or
        // path that differs from the one in the file.
        if (v->contains(QChar::ReplacementCharacter)) {
            return reader.Fail(error, KeyName(QString::fromLatin1(key)),
                               QStringLiteral("不是有效的 UTF-8 文本"));
        }
        out = *v;
        return true;
    };
    auto bad = [&](const char* key, const QString& problem) {
        return reader.Fail(error, KeyName(QString::fromLatin1(key)), problem);
    };

    QString value;
    const QString wordsProblem =
        QStringLiteral("应为四个 0 到 65535 之间的数（十进制或 0x 十六进制），以逗号分隔");
    if (!text("Lock/LegacyWords", value, true)) {
        return false;
    }
    if (!ParseWords(value, s.Lock.LegacyWords)) {
        return bad("Lock/LegacyWords", wordsProblem);
    }
    if (!text("Lock/CurrentWords", value, true)) {
        return false;
    }
    if (!ParseWords(value, s.Lock.CurrentWords)) {
        return bad("Lock/CurrentWords", wordsProblem);
    }
    if (!text("Lock/UpgradeText", value)) {
        return false;
    }
    // With only ASCII allowed, eight characters are also eight bytes in the std::string.
    if (value.size() != 8 || !IsPrintableAscii(value)) {
        return bad("Lock/UpgradeText", QStringLiteral("应为 8 个可打印的 ASCII 字符"));
    }
    s.Lock.UpgradeText = value.toStdString();
    if (!text("Lock/EnterpriseKey", value)) {
        return false;
    }
    // The minimum is applied to the UTF-8 bytes that are stored, so a character outside ASCII
    // counts more than once.
    const QByteArray key = value.toUtf8();
    if (key.size() < 8) {
        return bad("Lock/EnterpriseKey", QStringLiteral("至少应有 8 个字符"));
    }
    s.Lock.EnterpriseKey = key.toStdString();
    if (!text("Update/ServerAddress", value)) {
        return false;
    }
    if (!IsIPv4Address(value)) {
        return bad("Update/ServerAddress",
                   QStringLiteral("应为点分十进制的 IPv4 地址，最多 19 个字符"));
    }
    s.ServerAddress = value.toStdString();

    // The driver: the software lock unless the file names a library.
    const std::optional<QString> kind = reader.Value(QStringLiteral("Driver/Kind"));
    // Read directly because text() would make a missing key an error. A key that is present but
    // empty matches neither kind and is refused.
    if (!kind || kind->compare(QLatin1String("softlock"), Qt::CaseInsensitive) == 0) {
        s.Driver = TDriverKind::SoftLock;
    } else if (kind->compare(QLatin1String("library"), Qt::CaseInsensitive) == 0) {
        s.Driver = TDriverKind::Library;
        if (!text("Driver/Library", s.DriverLibrary)) {
            return false;
        }
        // Trimming serves the test only; the path is stored as written.
        if (s.DriverLibrary.trimmed().isEmpty()) {
            return bad("Driver/Library", QStringLiteral("应为驱动库文件的路径"));
        }
        if (!text("Driver/EntryPoint", s.DriverEntryPoint)) {
            return false;
        }
        // The pattern admits ASCII only, so the name survives the toLatin1() conversion in
        // ResolveLockDriver unchanged.
        static const QRegularExpression symbol(QStringLiteral("^[A-Za-z_][A-Za-z0-9_@]*$"));
        if (!symbol.match(s.DriverEntryPoint).hasMatch()) {
            return bad("Driver/EntryPoint", QStringLiteral("应为驱动库导出的入口函数名"));
        }
    } else {
        return bad("Driver/Kind", QStringLiteral("应为 softlock 或 library"));
    }

    s.SettingsFile = reader.File();
    settings = std::move(s);
    return true;
}

} // namespace

QString TSettingsError::Message() const {
    if (Key.isEmpty()) {
        // Both values go into one arg() call, so a "%2" inside a file name is not taken for a
        // placeholder.
        return QStringLiteral("部署设置文件 %1：%2。").arg(File, Problem);
    }
    return QStringLiteral("部署设置文件 %1 中的 %2 有误：%3。").arg(File, Key, Problem);
}

// The QSettings object is built only to ask Qt for the path; no value is read from it.
QString UserSettingsFile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(Organization),
                     QString::fromLatin1(Application))
        .fileName();
}

QString SystemSettingsFile() {
    return QSettings(QSettings::IniFormat, QSettings::SystemScope,
                     QString::fromLatin1(Organization), QString::fromLatin1(Application))
        .fileName();
}

bool LoadDeploymentSettings(TDeploymentSettings& settings, TSettingsError& error) {
    const QString user = UserSettingsFile();
    const QString system = SystemSettingsFile();
    std::vector<std::unique_ptr<QSettings>> sources;
    for (const QString& file : {user, system}) {
        // A missing file would open as empty settings without an error, so it is left out here.
        // The user's file is added first and therefore wins key by key.
        if (QFileInfo(file).isFile()) {
            sources.push_back(std::make_unique<QSettings>(file, QSettings::IniFormat));
        }
    }
    // Name the file the operator would edit: the user's when it exists, else the system's.
    const QString named = QFileInfo(user).isFile() || !QFileInfo(system).isFile() ? user : system;
    if (sources.empty()) {
        // Both paths reach the operator: the user's as the file, the system's inside the problem
        // text.
        error.File = user;
        error.Key.clear();
        error.Problem = QStringLiteral("找不到此文件（也没有系统范围的 %1）").arg(system);
        return false;
    }
    return Load(SettingsReader(std::move(sources), named), settings, error);
}

bool LoadDeploymentSettingsFile(const QString& file, TDeploymentSettings& settings,
                                TSettingsError& error) {
    if (!QFileInfo(file).isFile()) {
        error.File = file;
        error.Key.clear();
        error.Problem = QStringLiteral("找不到此文件");
        return false;
    }
    std::vector<std::unique_ptr<QSettings>> sources;
    // With a single source there is no fallback: a required key absent here is an error even if
    // the system file has it.
    sources.push_back(std::make_unique<QSettings>(file, QSettings::IniFormat));
    return Load(SettingsReader(std::move(sources), file), settings, error);
}
