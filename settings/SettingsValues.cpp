// The settings keys' value rules: what text each key takes and the value it gives.
#include "SettingsValues.h"

#include "CodePage936.h"

static bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

static bool IsAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

template <typename Predicate> static bool AllOf(const QString& text, Predicate predicate) {
    return std::all_of(text.begin(), text.end(), predicate);
}

std::optional<std::uint16_t> ParseWord(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    uint value = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        ok = !digits.isEmpty() && !digits.startsWith(QLatin1Char('+')) &&
             !digits.startsWith(QLatin1Char('-'));
        value = ok ? digits.toUInt(&ok, 16) : 0;
    } else {
        ok = t.size() >= 1 && t.size() <= 5 && AllOf(t, IsDigit);
        value = ok ? t.toUInt(&ok, 10) : 0;
    }
    if (!ok || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<TAccessWords> ParseAccessWords(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    TAccessWords words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::optional<std::uint16_t> word = ParseWord(parts[static_cast<qsizetype>(i)]);
        if (!word) {
            return std::nullopt;
        }
        words[i] = *word;
    }
    return words;
}

static bool IsPrintableAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            return false;
        }
    }
    return true;
}

// Four decimal numbers 0 to 255 without leading zeros, separated by dots, and nothing else.
static bool IsIPv4Address(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) {
        return false;
    }
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || !AllOf(part, IsDigit) ||
            (part.size() > 1 && part.front() == u'0') || part.toUInt() > 255) {
            return false;
        }
    }
    return true;
}

bool ParseLegacyWords(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    const auto words = ParseAccessWords(text);
    if (words) {
        into.Lock.LegacyWords = *words;
    }
    return words.has_value();
}

bool ParseCurrentWords(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    const auto words = ParseAccessWords(text);
    if (words) {
        into.Lock.CurrentWords = *words;
    }
    return words.has_value();
}

bool ParseUpgradeText(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    if (text.size() != 8 || !IsPrintableAscii(text)) {
        return false;
    }
    into.Lock.UpgradeText = text.toStdString();
    return true;
}

// The key's bytes are its text in code page 936, as the locks' codes were encrypted with.
bool ParseEnterpriseKey(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem) {
    if (!CodePage936Available()) {
        problem = TSettingsProblem::NoCodePage936;
        return false;
    }
    std::optional<std::string> bytes = ToCodePage936(text);
    if (!bytes) {
        return false;
    }
    if (bytes->size() < 8) {
        problem = TSettingsProblem::KeyTooShort;
        return false;
    }
    into.Lock.EnterpriseKey = std::move(*bytes);
    return true;
}

bool ParseServerAddress(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    if (!IsIPv4Address(text)) {
        return false;
    }
    into.ServerAddress = text.toStdString();
    return true;
}

// The software lock unless a file names a library, which then needs its path and entry point.
bool ParseDriverKind(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    if (text.compare(QLatin1String("softlock"), Qt::CaseInsensitive) == 0) {
        into.Driver = TDriverKind::SoftLock;
        return true;
    }
    if (text.compare(QLatin1String("library"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    into.Driver = TDriverKind::Library;
    return true;
}

bool ParseDriverLibrary(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    // Loaded as exactly that file: a relative path would depend on the working directory.
    if (!text.startsWith(u'/') || text.contains(QChar(u'\0'))) {
        return false;
    }
    into.DriverLibrary = text;
    return true;
}

bool ParseDriverEntryPoint(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    into.DriverEntryPoint = text;
    // A C name, or a decorated one (Name@16).
    const auto nameStart = [](QChar c) { return IsAsciiLetter(c) || c == u'_'; };
    const auto namePart = [&](QChar c) { return nameStart(c) || IsDigit(c) || c == u'@'; };
    return !text.isEmpty() && nameStart(text.front()) && AllOf(text, namePart);
}

// Whether the built-in skin draws the windows; a user of a high-contrast theme turns it off to
// see the platform's own look.
bool ParseSkinActive(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    const bool on = text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    if (!on && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    into.SkinActive = on;
    return true;
}

// A true or false, in any case; false when it is neither.
static bool ParseSwitch(const QString& text, bool& into) {
    const bool on = text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    if (!on && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    into = on;
    return true;
}

// Where the presses are recorded: a station's shared folder, say, named by an absolute path (a
// relative one would depend on where the program was started).
bool ParseHistoryPath(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    if (!text.startsWith(u'/') || text.endsWith(u'/') || text.contains(QChar(u'\0'))) {
        return false;
    }
    into.History.Path = text;
    return true;
}

// An absolute path of a file, or empty for none; false when it is neither.
static bool ParseFileOrNone(const QString& text, QString& into) {
    if (!text.isEmpty() &&
        (!text.startsWith(u'/') || text.endsWith(u'/') || text.contains(QChar(u'\0')))) {
        return false;
    }
    into = text;
    return true;
}

// The station's private key for stations provisioned centrally, by an absolute path; empty: the
// station's own key beside the history.
bool ParseHistoryKey(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    return ParseFileOrNone(text, into.History.Key);
}

bool ParseHistoryActive(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    return ParseSwitch(text, into.History.Active);
}

bool ParseHistoryRequired(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    return ParseSwitch(text, into.History.Required);
}

// The central database's connection string, kept as text: libpq, which alone knows its grammar,
// is loaded with the history on the first press, never at start-up.
bool ParseHistoryDatabase(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    if (text.contains(QChar(u'\0'))) {
        return false;
    }
    into.History.Database = text;
    return true;
}

bool ParseHistoryPassword(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    if (text.contains(QChar(u'\0'))) {
        return false;
    }
    into.History.Password = text;
    return true;
}

bool ParseHistoryReaderDatabase(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    if (text.contains(QChar(u'\0'))) {
        return false;
    }
    into.History.ReaderDatabase = text;
    return true;
}

bool ParseHistoryReaderPassword(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    if (text.contains(QChar(u'\0'))) {
        return false;
    }
    into.History.ReaderPassword = text;
    return true;
}

// libpq's sslmode values, exactly (libpq refuses any other spelling).
bool ParseHistorySslMode(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    static const QStringList modes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                                      QStringLiteral("prefer"),    QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    if (!modes.contains(text)) {
        return false;
    }
    into.History.SslMode = text;
    return true;
}

// The station's client certificate and its key for a login by certificate, by absolute paths
// (handed to libpq as they are); empty: none. That both or neither are given is the reader's
// rule, over the two keys.
bool ParseHistorySslCert(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    return ParseFileOrNone(text, into.History.SslCert);
}

bool ParseHistorySslKey(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    return ParseFileOrNone(text, into.History.SslKey);
}

// Whole decimal number from low to high, digits only.
static bool ParseWhole(const QString& text, int low, int high, int& into) {
    bool ok = !text.isEmpty() && text.size() <= 5 && AllOf(text, IsDigit);
    const int value = ok ? text.toInt(&ok) : 0;
    if (!ok || value < low || value > high) {
        return false;
    }
    into = value;
    return true;
}

bool ParseHistoryConnectTimeout(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    return ParseWhole(text, 1, 60, into.History.ConnectTimeout);
}

bool ParseHistoryUnsentDays(const QString& text, TDeploymentSettings& into, TSettingsProblem&) {
    return ParseWhole(text, 1, 3650, into.History.UnsentDays);
}
