// The lock's secrets a softlock command needs: the program's settings, --secrets FILE or the
// settings on standard input, read by the program's own reader; never the command line.
#pragma once

#include "CommandLine.h"
#include "DeploymentSettings.h"
#include "Errors.h"
#include "SoftLockImage.h"
#include "ToolTexts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace softlocktool {

// The keys of the settings file's [Lock] section that the commands need.
inline constexpr TSettingsKey LegacyKey = TSettingsKey::LegacyWords;
inline constexpr TSettingsKey CurrentKey = TSettingsKey::CurrentWords;
inline constexpr TSettingsKey UpgradeKey = TSettingsKey::UpgradeText;

// Each secret only when the settings give it.
struct Secrets {
    std::optional<softlock::Words> Legacy;
    std::optional<softlock::Words> Current;
    std::optional<std::string> UpgradeText;
    // Its bytes in code page 936, as the program takes them.
    std::optional<std::string> EnterpriseKey;
    // Where the settings came from, as a message names it.
    std::string From;
};

// Every command that reaches a lock through the driver takes the same option, --secrets FILE
// (or - for standard input).
std::vector<OptionSpec> WithSecrets(std::vector<OptionSpec> options);

// The options that once took secrets (--legacy, --current, --upgrade-text) are a usage error that
// says where the secrets go: every local account can read a command line.
void RefuseSecretOptions(const Parsed& parsed);

// Whether name (without "--") is one of those options, taken only to be refused.
bool IsRefusedSecretOption(std::string_view name);

// The secrets of the command: --secrets FILE, --secrets - (the file on standard input), else the
// program's own files as the program finds them. The values themselves never appear in a
// message; a bad settings file is a usage error naming the file and the key.
Secrets ReadSecrets(const Parsed& parsed);

// A settings error as the tool says it, a line for each value; secretsFile tells whether
// --secrets named the file.
std::string SettingsErrorText(const TSettingsError& error, bool secretsFile);

// The same, each line on its own (as Usage tells several problems).
std::vector<std::string> SettingsErrorLines(const TSettingsError& error, bool secretsFile);

// A secret the command cannot do without; what names it (ToolTexts' LegacyWords, ...).
template <typename T>
const T& Need(const std::optional<T>& value, const std::string& what, TSettingsKey key,
              const Secrets& secrets) {
    if (!value) {
        Usage(Fill(ToolTexts().Needed,
                   {what, SettingsKeyShortName(key), SettingsKeySection(key), secrets.From}));
    }
    return *value;
}

} // namespace softlocktool
