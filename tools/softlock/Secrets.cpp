// Reading the lock's secrets through the program's settings reader: never from the command line.
#include "Secrets.h"

#include "DeploymentSettings.h"
#include "Output.h"
#include "SettingsFiles.h"
#include "ToolTexts.h"
#include "Values.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>
namespace softlocktool {

namespace {

// The options that once took secrets, and the keys that hold them now.
const std::pair<const char*, TSettingsKey> RefusedOptions[] = {
    {"legacy", TSettingsKey::LegacyWords},
    {"current", TSettingsKey::CurrentWords},
    {"upgrade-text", TSettingsKey::UpgradeText},
};

// The settings file on standard input: at most one byte more than a settings file may hold, so
// that a larger one is told as such.
QByteArray StandardInput() {
    QByteArray bytes;
    if (const int systemError = ReadAtMost(STDIN_FILENO, MaxSettingsFileSize + 1, bytes)) {
        TSettingsError error;
        SettingsFailure(error, TSettingsProblem::Unreadable, QStringLiteral("standard input"),
                        QString(), systemError);
        Usage(SettingsErrorText(error, true));
    }
    return bytes;
}

std::string Quoted(const QString& text) {
    return Quote(PathBytes(text).toStdString());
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

// One problem of the settings, as SettingsErrorText tells each.
std::string OneSettingsErrorText(const TSettingsError& error, bool secretsFile) {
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

} // namespace

std::vector<std::string> SettingsErrorLines(const TSettingsError& error, bool secretsFile) {
    std::vector<std::string> lines;
    for (const TSettingsError& each : error.Each()) {
        // In Chinese, as the program says it.
        lines.push_back(ToolLanguage() == TLanguage::Chinese
                            ? each.OneMessage(true).toStdString()
                            : OneSettingsErrorText(each, secretsFile));
    }
    return lines;
}

std::string SettingsErrorText(const TSettingsError& error, bool secretsFile) {
    std::string text;
    for (const std::string& line : SettingsErrorLines(error, secretsFile)) {
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

std::vector<OptionSpec> WithSecrets(std::vector<OptionSpec> options) {
    options.push_back({"secrets", true, OptionCompletion::File});
    // Taken with their values only to be refused with a word on where the secrets go.
    for (const auto& refused : RefusedOptions) {
        options.push_back({refused.first, true, OptionCompletion::Never});
    }
    return options;
}

void RefuseSecretOptions(const Parsed& parsed) {
    for (const auto& [option, key] : RefusedOptions) {
        if (parsed.Has(option)) {
            Usage(Fill(
                ToolTexts().SecretRefused,
                {"--" + std::string(option), SettingsKeyShortName(key), SettingsKeySection(key)}));
        }
    }
}

bool IsRefusedSecretOption(std::string_view name) {
    return std::any_of(std::begin(RefusedOptions), std::end(RefusedOptions),
                       [&](const auto& refused) { return name == refused.first; });
}

Secrets ReadSecrets(const Parsed& parsed) {
    Secrets secrets;
    const auto file = parsed.Value("secrets");
    const bool fromInput = file && *file == "-";
    TDeploymentSettings values;
    TSettingsError error;
    bool read = false;
    QStringList files;
    if (fromInput) {
        secrets.From = ToolTexts().FromInput;
        read = ReadSettingsBytes(QStringLiteral("standard input"), StandardInput(), values, error);
    } else {
        files = file ? QStringList{PathFromBytes(QByteArray(file->c_str()))} : SettingsFilePlaces();
        secrets.From = file ? ToolTexts().FromFile : ToolTexts().FromSettings;
        read = ReadSettingsValues(files, values, error);
    }
    if (!read) {
        Usage(SettingsErrorLines(error, file.has_value()));
    }
    // The file --secrets names must be there; the program's files need not (a command may need
    // none of the secrets).
    if (file && !fromInput && values.Found.isEmpty()) {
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
    return secrets;
}

} // namespace softlocktool
