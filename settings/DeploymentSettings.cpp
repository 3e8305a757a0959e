// Reads and checks the deployment settings (INI) into the plain struct the lock layers receive.
#include "DeploymentSettings.h"

#include "CodePage936.h"
#include "SettingsFiles.h"

#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

// The files in order, each checked and read the first time a key is looked for in it.
class TSources {
public:
    explicit TSources(const QStringList& files) {
        for (const QString& file : files) {
            Files_.push_back(std::make_unique<TSettingsFile>(file));
        }
    }

    // The value of key from the first file that has it, and that file; no value when none has
    // it. False with error filled when a file on the way is not a readable settings file.
    bool Find(const QString& key, std::optional<QVariant>& value, QString& file,
              TSettingsError& error) {
        value.reset();
        for (const auto& f : Files_) {
            if (!f->Open(error)) {
                return false;
            }
            if ((value = f->Value(key))) {
                file = f->Path();
                return true;
            }
        }
        return true;
    }

    // The files that exist, of those opened so far.
    QStringList Found() const {
        QStringList found;
        for (const auto& f : Files_) {
            if (f->Exists()) {
                found << f->Path();
            }
        }
        return found;
    }

private:
    std::vector<std::unique_ptr<TSettingsFile>> Files_;
};

QString KeyName(const QString& key) {
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    return QStringLiteral("[%1] %2").arg(key.left(slash), key.mid(slash + 1));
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
        static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,5}$"));
        ok = decimal.match(t).hasMatch();
        value = ok ? t.toUInt(&ok, 10) : 0;
    }
    if (!ok || value > 0xFFFF) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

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

// Reads every key the settings know, in a fixed order, into values; the first bad value ends it.
class TValueReader {
public:
    TValueReader(const QStringList& files, TSettingsValues& values, TSettingsError& error)
        : Sources_(files), Values_(values), Error_(error) {
        Values_ = TSettingsValues();
        Values_.LookedAt = files;
    }

    bool Read() {
        QString text;
        bool given = false;
        if (!Words("Lock/LegacyWords", Values_.LegacyWords) ||
            !Words("Lock/CurrentWords", Values_.CurrentWords)) {
            return false;
        }
        if (!Text("Lock/UpgradeText", text, given)) {
            return false;
        }
        if (given) {
            if (text.size() != 8 || !IsPrintableAscii(text)) {
                return Bad(TSettingsProblem::BadUpgradeText);
            }
            Values_.UpgradeText = text.toStdString();
        }
        if (!Text("Lock/EnterpriseKey", text, given)) {
            return false;
        }
        if (given && !EnterpriseKey(text)) {
            return false;
        }
        if (!Text("Update/ServerAddress", text, given)) {
            return false;
        }
        if (given) {
            if (!IsIPv4Address(text)) {
                return Bad(TSettingsProblem::BadAddress);
            }
            Values_.ServerAddress = text.toStdString();
        }
        if (!Driver() || !Skin()) {
            return false;
        }
        Values_.Found = Sources_.Found();
        return true;
    }

private:
    // The text of key, given only when a file has it. A list (an unquoted comma) is allowed for
    // the access words only: any other value with one would come back without the spaces
    // beside its commas, a different secret or path. Error_ filled when false, or when a
    // failure is reported through Bad afterwards.
    bool Text(const char* key, QString& out, bool& given, bool list = false) {
        out.clear();
        Key_ = QString::fromLatin1(key);
        std::optional<QVariant> value;
        if (!Sources_.Find(Key_, value, File_, Error_)) {
            return false;
        }
        given = value.has_value();
        if (!given) {
            return true;
        }
        if (value->typeId() == QMetaType::QStringList) {
            if (!list) {
                return Bad(TSettingsProblem::HasComma);
            }
            out = value->toStringList().join(QLatin1Char(','));
        } else if (value->typeId() == QMetaType::QString) {
            out = value->toString();
        } else {
            return Bad(TSettingsProblem::NotText);
        }
        if (out.contains(QChar::ReplacementCharacter)) {
            return Bad(TSettingsProblem::NotUtf8);
        }
        return true;
    }

    bool Words(const char* key, std::optional<TAccessWords>& words) {
        QString text;
        bool given = false;
        if (!Text(key, text, given, true)) {
            return false;
        }
        if (given && !(words = ParseAccessWords(text))) {
            return Bad(TSettingsProblem::BadWords);
        }
        return true;
    }

    // The key's bytes are its text in code page 936, as the locks' codes were encrypted with.
    bool EnterpriseKey(const QString& text) {
        if (!CodePage936Available()) {
            return Bad(TSettingsProblem::NoCodePage936);
        }
        std::optional<std::string> bytes = ToCodePage936(text);
        if (!bytes) {
            return Bad(TSettingsProblem::KeyNotCodePage936);
        }
        if (bytes->size() < 8) {
            return Bad(TSettingsProblem::KeyTooShort);
        }
        Values_.EnterpriseKey = std::move(bytes);
        return true;
    }

    // The driver: the software lock unless a file names a library, which then needs its path
    // and entry point.
    bool Driver() {
        QString text;
        bool given = false;
        if (!Text("Driver/Kind", text, given)) {
            return false;
        }
        if (!given) {
            return true;
        }
        Values_.DriverFile = File_;
        if (text.compare(QLatin1String("softlock"), Qt::CaseInsensitive) == 0) {
            Values_.Driver = TDriverKind::SoftLock;
            return true;
        }
        if (text.compare(QLatin1String("library"), Qt::CaseInsensitive) != 0) {
            return Bad(TSettingsProblem::BadDriverKind);
        }
        Values_.Driver = TDriverKind::Library;
        if (!Text("Driver/Library", Values_.DriverLibrary, given)) {
            return false;
        }
        if (!given) {
            return Missing();
        }
        if (Values_.DriverLibrary.trimmed().isEmpty()) {
            return Bad(TSettingsProblem::BadDriverLibrary);
        }
        if (!Text("Driver/EntryPoint", Values_.DriverEntryPoint, given)) {
            return false;
        }
        if (!given) {
            return Missing();
        }
        static const QRegularExpression symbol(QStringLiteral("^[A-Za-z_][A-Za-z0-9_@]*$"));
        if (!symbol.match(Values_.DriverEntryPoint).hasMatch()) {
            return Bad(TSettingsProblem::BadEntryPoint);
        }
        return true;
    }

    // Whether the built-in skin draws the windows; a user of a high-contrast theme turns it off
    // to see the platform's own look. Optional, on by default.
    bool Skin() {
        QString text;
        bool given = false;
        if (!Text("Skin/Active", text, given)) {
            return false;
        }
        if (!given) {
            return true;
        }
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            Values_.SkinActive = true;
        } else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            Values_.SkinActive = false;
        } else {
            return Bad(TSettingsProblem::BadSkinActive);
        }
        return true;
    }

    bool Bad(TSettingsProblem kind) { return SettingsFailure(Error_, kind, File_, KeyName(Key_)); }

    bool Missing() {
        SettingsFailure(Error_, TSettingsProblem::Missing, QString(), KeyName(Key_));
        Error_.LookedAt = Values_.LookedAt;
        return false;
    }

    TSources Sources_;
    TSettingsValues& Values_;
    TSettingsError& Error_;
    QString Key_;  // the key read last
    QString File_; // the file that gave it
};

// The program needs every value but the driver's: the first missing one is the error.
bool Complete(const TSettingsValues& values, TDeploymentSettings& settings, TSettingsError& error) {
    if (values.Found.isEmpty()) {
        SettingsFailure(error, TSettingsProblem::NoFile, QString());
        error.LookedAt = values.LookedAt;
        return false;
    }
    auto missing = [&](const char* key) {
        SettingsFailure(error, TSettingsProblem::Missing, QString(), QString::fromLatin1(key));
        error.LookedAt = values.LookedAt;
        return false;
    };
    if (!values.LegacyWords) {
        return missing("[Lock] LegacyWords");
    }
    if (!values.CurrentWords) {
        return missing("[Lock] CurrentWords");
    }
    if (!values.UpgradeText) {
        return missing("[Lock] UpgradeText");
    }
    if (!values.EnterpriseKey) {
        return missing("[Lock] EnterpriseKey");
    }
    if (!values.ServerAddress) {
        return missing("[Update] ServerAddress");
    }
    TDeploymentSettings s;
    s.Lock.LegacyWords = *values.LegacyWords;
    s.Lock.CurrentWords = *values.CurrentWords;
    s.Lock.UpgradeText = *values.UpgradeText;
    s.Lock.EnterpriseKey = *values.EnterpriseKey;
    s.ServerAddress = *values.ServerAddress;
    s.Driver = values.Driver.value_or(TDriverKind::SoftLock);
    s.DriverLibrary = values.DriverLibrary;
    s.DriverEntryPoint = values.DriverEntryPoint;
    s.SettingsFile = values.DriverFile.isEmpty() ? values.Found.first() : values.DriverFile;
    s.SkinActive = values.SkinActive.value_or(true);
    settings = std::move(s);
    return true;
}

} // namespace

bool ReadSettingsValues(const QStringList& files, TSettingsValues& values, TSettingsError& error) {
    return TValueReader(files, values, error).Read();
}

bool LoadDeploymentSettings(TDeploymentSettings& settings, TSettingsError& error) {
    TSettingsValues values;
    return ReadSettingsValues(SettingsFilePlaces(), values, error) &&
           Complete(values, settings, error);
}

bool LoadDeploymentSettingsFile(const QString& file, TDeploymentSettings& settings,
                                TSettingsError& error) {
    TSettingsValues values;
    return ReadSettingsValues({file}, values, error) && Complete(values, settings, error);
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
