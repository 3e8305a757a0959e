// Reads and checks the deployment settings (INI) into the plain struct the lock layers receive.
#include "DeploymentSettings.h"

#include "CodePage936.h"
#include "SettingsFiles.h"
#include "SettingsValues.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// When a key must be there.
enum class TNeed {
    Required,    // the program cannot start without it (the tool may do without)
    Optional,    // a default stands in
    WithLibrary, // read, and required, only when [Driver] Kind is library
};

// One key: where it is, when it is needed, and how its text becomes its value. Parse answers
// false when the text breaks the rule; problem comes set to the key's Problem and may be made
// more precise.
struct TKeyRule {
    TSettingsKey Key;
    const char* Section;
    const char* Name;
    TNeed Need;
    bool List; // a comma-separated list (only the access words may be one)
    TSettingsProblem Problem;
    bool (*Parse)(const QString& text, TDeploymentSettings& into, TSettingsProblem& problem);
};

// Every key, once, in the order of TSettingsKey, which is the order they are read in.
constexpr TKeyRule KeyRules[] = {
    {TSettingsKey::LegacyWords, "Lock", "LegacyWords", TNeed::Required, true,
     TSettingsProblem::BadWords, ParseLegacyWords},
    {TSettingsKey::CurrentWords, "Lock", "CurrentWords", TNeed::Required, true,
     TSettingsProblem::BadWords, ParseCurrentWords},
    {TSettingsKey::UpgradeText, "Lock", "UpgradeText", TNeed::Required, false,
     TSettingsProblem::BadUpgradeText, ParseUpgradeText},
    {TSettingsKey::EnterpriseKey, "Lock", "EnterpriseKey", TNeed::Required, false,
     TSettingsProblem::KeyNotCodePage936, ParseEnterpriseKey},
    {TSettingsKey::ServerAddress, "Update", "ServerAddress", TNeed::Required, false,
     TSettingsProblem::BadAddress, ParseServerAddress},
    {TSettingsKey::DriverKind, "Driver", "Kind", TNeed::Optional, false,
     TSettingsProblem::BadDriverKind, ParseDriverKind},
    {TSettingsKey::DriverLibrary, "Driver", "Library", TNeed::WithLibrary, false,
     TSettingsProblem::BadDriverLibrary, ParseDriverLibrary},
    {TSettingsKey::DriverEntryPoint, "Driver", "EntryPoint", TNeed::WithLibrary, false,
     TSettingsProblem::BadEntryPoint, ParseDriverEntryPoint},
    {TSettingsKey::SkinActive, "Skin", "Active", TNeed::Optional, false,
     TSettingsProblem::BadSkinActive, ParseSkinActive},
    {TSettingsKey::HistoryPath, "History", "Path", TNeed::Optional, false,
     TSettingsProblem::BadHistoryPath, ParseHistoryPath},
    {TSettingsKey::HistoryActive, "History", "Active", TNeed::Optional, false,
     TSettingsProblem::BadHistorySwitch, ParseHistoryActive},
    {TSettingsKey::HistoryRequired, "History", "Required", TNeed::Optional, false,
     TSettingsProblem::BadHistorySwitch, ParseHistoryRequired},
    {TSettingsKey::HistoryDatabase, "History", "Database", TNeed::Optional, false,
     TSettingsProblem::BadHistoryDatabase, ParseHistoryDatabase},
    {TSettingsKey::HistoryPassword, "History", "Password", TNeed::Optional, false,
     TSettingsProblem::BadHistoryPassword, ParseHistoryPassword},
    {TSettingsKey::HistorySslMode, "History", "SslMode", TNeed::Optional, false,
     TSettingsProblem::BadHistorySslMode, ParseHistorySslMode},
    {TSettingsKey::HistorySslCert, "History", "SslCert", TNeed::Optional, false,
     TSettingsProblem::BadHistorySslCert, ParseHistorySslCert},
    {TSettingsKey::HistorySslKey, "History", "SslKey", TNeed::Optional, false,
     TSettingsProblem::BadHistorySslKey, ParseHistorySslKey},
    {TSettingsKey::HistoryConnectTimeout, "History", "ConnectTimeout", TNeed::Optional, false,
     TSettingsProblem::BadHistoryTimeout, ParseHistoryConnectTimeout},
    {TSettingsKey::HistoryUnsentDays, "History", "UnsentDays", TNeed::Optional, false,
     TSettingsProblem::BadHistoryDays, ParseHistoryUnsentDays},
    {TSettingsKey::HistoryKey, "History", "Key", TNeed::Optional, false,
     TSettingsProblem::BadHistoryKey, ParseHistoryKey},
    {TSettingsKey::HistoryReaderDatabase, "History", "ReaderDatabase", TNeed::Optional, false,
     TSettingsProblem::BadHistoryDatabase, ParseHistoryReaderDatabase},
    {TSettingsKey::HistoryReaderPassword, "History", "ReaderPassword", TNeed::Optional, false,
     TSettingsProblem::BadHistoryPassword, ParseHistoryReaderPassword},
};
static_assert(std::size(KeyRules) == SettingsKeyCount);

const TKeyRule& RuleOf(TSettingsKey key) {
    return KeyRules[static_cast<std::size_t>(key)];
}

// The files in order, each checked and read the first time a key is looked for in it.
class TSources {
public:
    explicit TSources(std::vector<std::unique_ptr<TSettingsFile>> files)
        : Files_(std::move(files)) {}

    // The value of key from the first file that has it, and that file; no value when none has
    // it. False with error filled when a file on the way is not a readable settings file.
    bool Find(const QString& key, std::optional<TSettingsValue>& value, QString& file,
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

// Puts problems, if any, into error: the first, with the others as its More. True when there are
// none.
bool Told(std::vector<TSettingsError> problems, TSettingsError& error) {
    if (problems.empty()) {
        return true;
    }
    error = std::move(problems.front());
    error.More.assign(std::make_move_iterator(problems.begin() + 1),
                      std::make_move_iterator(problems.end()));
    return false;
}

// Fills error with a missing key, which names every file looked at.
bool MissingKey(TSettingsError& error, TSettingsKey key, const QStringList& lookedAt) {
    SettingsFailure(error, TSettingsProblem::Missing, QString(), SettingsKeyName(key));
    error.LookedAt = lookedAt;
    return false;
}

// Reads every key the settings know, in the table's order, into values. A file that cannot be read
// ends it; a bad value does not: every one is told in one error.
class TValueReader {
public:
    TValueReader(std::vector<std::unique_ptr<TSettingsFile>> files, TDeploymentSettings& values,
                 TSettingsError& error)
        : Values_(values), Error_(error) {
        Values_ = TDeploymentSettings();
        for (const auto& file : files) {
            Values_.LookedAt << file->Path();
        }
        Sources_ = TSources(std::move(files));
    }

    bool Read() {
        QString driverFile;
        for (const TKeyRule& rule : KeyRules) {
            if (rule.Need == TNeed::WithLibrary && Values_.Driver != TDriverKind::Library) {
                continue;
            }
            QString text;
            bool given = false;
            const std::size_t told = Problems_.size();
            if (!Text(rule, text, given)) {
                if (Problems_.size() == told) {
                    return false; // a file that cannot be read, in Error_
                }
                continue;
            }
            if (!given) {
                if (rule.Need == TNeed::WithLibrary) {
                    Problems_.emplace_back();
                    MissingKey(Problems_.back(), rule.Key, Values_.LookedAt);
                }
                continue;
            }
            if (rule.Key == TSettingsKey::DriverKind) {
                driverFile = File_;
            }
            TSettingsProblem problem = rule.Problem;
            if (!rule.Parse(text, Values_, problem)) {
                Bad(rule, problem);
                continue;
            }
            Values_.Given.set(static_cast<std::size_t>(rule.Key));
            KeyFiles_[static_cast<std::size_t>(rule.Key)] = File_;
        }
        // A client certificate goes with its private key.
        Paired(TSettingsKey::HistorySslCert, Values_.History.SslCert, TSettingsKey::HistorySslKey,
               Values_.History.SslKey, TSettingsProblem::SslCertWithoutKey);
        Paired(TSettingsKey::HistorySslKey, Values_.History.SslKey, TSettingsKey::HistorySslCert,
               Values_.History.SslCert, TSettingsProblem::SslKeyWithoutCert);
        Values_.Found = Sources_.Found();
        Values_.SettingsFile = !driverFile.isEmpty()     ? driverFile
                               : Values_.Found.isEmpty() ? QString()
                                                         : Values_.Found.first();
        return Told(std::move(Problems_), Error_);
    }

private:
    // The text of the rule's key, given only when a file has it. A list (an unquoted comma) is
    // allowed for the access words only: any other value with one would come back without the
    // spaces beside its commas, a different secret or path. False with Error_ filled when a file
    // cannot be read, or with the value's problem added to Problems_.
    bool Text(const TKeyRule& rule, QString& out, bool& given) {
        out.clear();
        std::optional<TSettingsValue> value;
        const QString key = QString::fromLatin1(rule.Section) + u'/' + QLatin1String(rule.Name);
        if (!Sources_.Find(key, value, File_, Error_)) {
            return false;
        }
        given = value.has_value();
        if (!given) {
            return true;
        }
        if (value->Typed) {
            return Bad(rule, TSettingsProblem::NotText);
        }
        if (value->List && !rule.List) {
            return Bad(rule, TSettingsProblem::HasComma);
        }
        if (value->NotUtf8) {
            return Bad(rule, TSettingsProblem::NotUtf8);
        }
        out = value->Parts.join(QLatin1Char(','));
        return true;
    }

    // Refuses key, given as value, when the key it goes with is none: named in the file that gave
    // it. Not when that key was refused itself: its own problem says what is wrong.
    void Paired(TSettingsKey key, const QString& value, TSettingsKey other,
                const QString& otherValue, TSettingsProblem alone) {
        const QString otherName = SettingsKeyName(other);
        const bool otherRefused =
            std::any_of(Problems_.begin(), Problems_.end(),
                        [&](const TSettingsError& e) { return e.Key == otherName; });
        if (value.isEmpty() || !otherValue.isEmpty() || otherRefused) {
            return;
        }
        Problems_.emplace_back();
        SettingsFailure(Problems_.back(), alone, KeyFiles_[static_cast<std::size_t>(key)],
                        SettingsKeyName(key));
    }

    bool Bad(const TKeyRule& rule, TSettingsProblem kind) {
        Problems_.emplace_back();
        return SettingsFailure(Problems_.back(), kind, File_, SettingsKeyName(rule.Key));
    }

    TSources Sources_{{}};
    std::vector<TSettingsError> Problems_; // the values refused or missing so far
    TDeploymentSettings& Values_;
    TSettingsError& Error_;
    QString File_;                                   // the file that gave the key read last
    std::array<QString, SettingsKeyCount> KeyFiles_; // the file that gave each key read
};

// The program needs every required value: the values refused and the required ones missing are
// one error, in the table's order.
bool Complete(const TDeploymentSettings& values, const std::vector<TSettingsError>& refused,
              TSettingsError& error) {
    if (values.Found.isEmpty() && refused.empty()) {
        SettingsFailure(error, TSettingsProblem::NoFile, QString());
        error.LookedAt = values.LookedAt;
        return false;
    }
    std::vector<TSettingsError> problems;
    for (const TKeyRule& rule : KeyRules) {
        const QString key = SettingsKeyName(rule.Key);
        const auto bad = std::find_if(refused.begin(), refused.end(),
                                      [&](const TSettingsError& e) { return e.Key == key; });
        if (bad != refused.end()) {
            problems.push_back(*bad);
        } else if (rule.Need == TNeed::Required && !values.Has(rule.Key)) {
            problems.emplace_back();
            MissingKey(problems.back(), rule.Key, values.LookedAt);
        }
    }
    return Told(std::move(problems), error);
}

// Reads files into settings, which change only when every required value is there.
bool Load(const QStringList& files, TDeploymentSettings& settings, TSettingsError& error) {
    TDeploymentSettings values;
    std::vector<TSettingsError> refused;
    if (!ReadSettingsValues(files, values, error)) {
        if (error.Key.isEmpty()) {
            return false; // a file that cannot be read
        }
        refused = error.Each();
    }
    if (!Complete(values, refused, error)) {
        return false;
    }
    settings = std::move(values);
    return true;
}

} // namespace

QString SettingsKeyName(TSettingsKey key) {
    const TKeyRule& rule = RuleOf(key);
    return QStringLiteral("[%1] %2").arg(QLatin1String(rule.Section), QLatin1String(rule.Name));
}

const char* SettingsKeyShortName(TSettingsKey key) {
    return RuleOf(key).Name;
}

const char* SettingsKeySection(TSettingsKey key) {
    return RuleOf(key).Section;
}

bool ReadSettingsValues(const QStringList& files, TDeploymentSettings& values,
                        TSettingsError& error) {
    std::vector<std::unique_ptr<TSettingsFile>> sources;
    for (const QString& file : files) {
        sources.push_back(std::make_unique<TSettingsFile>(file));
    }
    return TValueReader(std::move(sources), values, error).Read();
}

bool ReadSettingsBytes(const QString& name, const QByteArray& bytes, TDeploymentSettings& values,
                       TSettingsError& error) {
    std::vector<std::unique_ptr<TSettingsFile>> sources;
    sources.push_back(std::make_unique<TSettingsFile>(name, bytes));
    return TValueReader(std::move(sources), values, error).Read();
}

bool LoadDeploymentSettings(TDeploymentSettings& settings, TSettingsError& error) {
    return Load(SettingsFilePlaces(), settings, error);
}

bool LoadDeploymentSettingsFile(const QString& file, TDeploymentSettings& settings,
                                TSettingsError& error) {
    return Load({file}, settings, error);
}
