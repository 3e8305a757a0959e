// Reading the lock's secrets through the program's settings reader and the command's options.
#include "Secrets.h"

#include "DeploymentSettings.h"
#include "Output.h"
#include "SettingsFiles.h"
#include "Values.h"

#include <QFile>

#include <cstring>

namespace softlocktool {

namespace {

const std::vector<OptionSpec> SecretOptions{
    {"secrets", true}, {"legacy", true}, {"current", true}, {"upgrade-text", true}};

constexpr std::string_view WordsRule =
    "four words from 0 to 65535 (decimal or 0x-hexadecimal) separated by commas";
constexpr std::string_view TextRule = "exactly 8 printable ASCII characters";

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
    switch (error.Kind) {
    case TSettingsProblem::NoFile:
        return "not found";
    case TSettingsProblem::BrokenLink:
        return "it is a symbolic link to nothing";
    case TSettingsProblem::DirectoryDenied:
        return "its directory cannot be searched (permission denied)";
    case TSettingsProblem::PermissionDenied:
        return "permission denied";
    case TSettingsProblem::Fifo:
        return "it is a FIFO, not a regular file";
    case TSettingsProblem::Device:
        return "it is a device, not a regular file";
    case TSettingsProblem::Directory:
        return "it is a directory, not a regular file";
    case TSettingsProblem::NotRegularFile:
        return "it is not a regular file";
    case TSettingsProblem::TooLarge:
        return "it is larger than " + std::to_string(MaxSettingsFileSize / 1024) +
               " KiB: not a settings file";
    case TSettingsProblem::Unreadable:
        return std::strerror(error.SystemError);
    case TSettingsProblem::NotIni:
        return "it is not an INI file";
    case TSettingsProblem::Changed:
        return "it changed while it was read; try again";
    case TSettingsProblem::Missing:
        return "is missing";
    case TSettingsProblem::NotText:
        return "must be text (write a leading @ as @@)";
    case TSettingsProblem::HasComma:
        return "must be quoted: it holds a comma";
    case TSettingsProblem::NotUtf8:
        return "must be UTF-8 text (the file holds bytes that are not)";
    case TSettingsProblem::BadWords:
        return "must be " + std::string(WordsRule);
    case TSettingsProblem::BadUpgradeText:
        return "must be " + std::string(TextRule);
    case TSettingsProblem::KeyNotCodePage936:
        return "must be text that code page 936 (GBK) can represent";
    case TSettingsProblem::KeyTooShort:
        return "must be text of at least 8 bytes in code page 936 (GBK)";
    case TSettingsProblem::NoCodePage936:
        return "cannot be converted: this Qt has no code page 936 (GBK) converter";
    case TSettingsProblem::BadAddress:
        return "must be a dotted-decimal IPv4 address";
    case TSettingsProblem::BadDriverKind:
        return "must be softlock or library";
    case TSettingsProblem::BadDriverLibrary:
        return "must be the path of a driver library";
    case TSettingsProblem::BadEntryPoint:
        return "must be the name of the library's exported entry point";
    case TSettingsProblem::BadSkinActive:
        return "must be true or false";
    case TSettingsProblem::DriverUnusable:
        break;
    }
    return "cannot be used";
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
    TSettingsValues values;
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
    secrets.Legacy = values.LegacyWords;
    secrets.Current = values.CurrentWords;
    secrets.UpgradeText = values.UpgradeText;
    secrets.EnterpriseKey = values.EnterpriseKey;
    if (const auto words = parsed.Value("legacy")) {
        if (!(secrets.Legacy = OptionWords(*words))) {
            Usage("--legacy must be " + std::string(WordsRule));
        }
    }
    if (const auto words = parsed.Value("current")) {
        if (!(secrets.Current = OptionWords(*words))) {
            Usage("--current must be " + std::string(WordsRule));
        }
    }
    if (const auto text = parsed.Value("upgrade-text")) {
        if (!IsUpgradeText(*text)) {
            Usage("--upgrade-text must be " + std::string(TextRule));
        }
        secrets.UpgradeText = *text;
    }
    return secrets;
}

} // namespace softlocktool
