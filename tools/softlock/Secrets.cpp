// Reading the lock's secrets through the program's settings reader and the command's options.
#include "Secrets.h"

#include "DeploymentSettings.h"
#include "Output.h"
#include "SettingsFiles.h"
#include "Values.h"

#include <QFile>

namespace softlocktool {

namespace {

const std::vector<OptionSpec> SecretOptions{
    {"secrets", true}, {"legacy", true}, {"current", true}, {"upgrade-text", true}};

// How an option's value breaks the rule its settings key has.
std::string RuleText(TSettingsProblem problem) {
    return SettingsProblemText(problem, TLanguage::English).toStdString();
}

std::string Quoted(const QString& text) {
    return Quote(text.toStdString());
}

std::string QuotedList(const QStringList& files) {
    std::string list;
    for (const QString& file : files) {
        list += (list.empty() ? "" : ", ") + Quoted(file);
    }
    return list;
}

// What is wrong with a file itself, or how a value breaks its rule.
std::string ProblemText(const TSettingsError& error) {
    return SettingsProblemText(error.Kind, TLanguage::English, error.SystemError).toStdString();
}

std::optional<softlock::Words> OptionWords(const std::string& text) {
    return ParseAccessWords(QString::fromUtf8(text));
}

} // namespace

std::string SettingsErrorText(const TSettingsError& error, bool secretsFile) {
    const std::string what = secretsFile ? "the secrets file " : "the settings file ";
    if (error.Kind == TSettingsProblem::Missing) {
        return Quoted(error.Key) + " " + ProblemText(error) + " (looked at " +
               QuotedList(error.LookedAt) + ")";
    }
    if (error.Key.isEmpty()) {
        return "cannot read " + what + Quoted(error.File) + ": " + ProblemText(error);
    }
    return what + Quoted(error.File) + ": " + error.Key.toStdString() + " " + ProblemText(error);
}

std::vector<OptionSpec> WithSecrets(std::vector<OptionSpec> options) {
    options.insert(options.end(), SecretOptions.begin(), SecretOptions.end());
    return options;
}

Secrets ReadSecrets(const Parsed& parsed) {
    Secrets secrets;
    const auto file = parsed.Value("secrets");
    const QStringList files =
        file ? QStringList{QFile::decodeName(file->c_str())} : SettingsFilePlaces();
    secrets.From = file ? "--secrets" : "the program's settings or --secrets FILE";
    TDeploymentSettings values;
    TSettingsError error;
    if (!ReadSettingsValues(files, values, error)) {
        Usage(SettingsErrorText(error, file.has_value()));
    }
    // The file --secrets names must be there; the program's files need not (the options may
    // give everything).
    if (file && values.Found.isEmpty()) {
        error.Kind = TSettingsProblem::NoFile;
        error.File = files.first();
        Usage(SettingsErrorText(error, true));
    }
    if (values.Has(TSettingsKey::LegacyWords)) {
        secrets.Legacy = values.Lock.LegacyWords;
    }
    if (values.Has(TSettingsKey::CurrentWords)) {
        secrets.Current = values.Lock.CurrentWords;
    }
    if (values.Has(TSettingsKey::UpgradeText)) {
        secrets.UpgradeText = values.Lock.UpgradeText;
    }
    if (values.Has(TSettingsKey::EnterpriseKey)) {
        secrets.EnterpriseKey = values.Lock.EnterpriseKey;
    }
    if (const auto words = parsed.Value("legacy")) {
        if (!(secrets.Legacy = OptionWords(*words))) {
            Usage("--legacy " + RuleText(TSettingsProblem::BadWords));
        }
    }
    if (const auto words = parsed.Value("current")) {
        if (!(secrets.Current = OptionWords(*words))) {
            Usage("--current " + RuleText(TSettingsProblem::BadWords));
        }
    }
    if (const auto text = parsed.Value("upgrade-text")) {
        if (!IsUpgradeText(*text)) {
            Usage("--upgrade-text " + RuleText(TSettingsProblem::BadUpgradeText));
        }
        secrets.UpgradeText = *text;
    }
    return secrets;
}

} // namespace softlocktool
