// The lock's secrets a softlock command needs: the program's settings (or --secrets FILE), read
// by the program's own reader, and the options over them.
#pragma once

#include "CommandLine.h"
#include "DeploymentSettings.h"
#include "Errors.h"
#include "SoftLockImage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace softlocktool {

// The keys of the settings file's [Lock] section that the commands need.
inline constexpr TSettingsKey LegacyKey = TSettingsKey::LegacyWords;
inline constexpr TSettingsKey CurrentKey = TSettingsKey::CurrentWords;
inline constexpr TSettingsKey UpgradeKey = TSettingsKey::UpgradeText;

// Each secret only when the settings or an option give it.
struct Secrets {
    std::optional<softlock::Words> Legacy;
    std::optional<softlock::Words> Current;
    std::optional<std::string> UpgradeText;
    // Its bytes in code page 936, as the program takes them; from the settings only, never
    // from the command line.
    std::optional<std::string> EnterpriseKey;
    // Where the settings came from, as a message names it: "--secrets" or the program's files.
    std::string From;
};

// Every command that reaches a lock through the driver takes the same secret options.
std::vector<OptionSpec> WithSecrets(std::vector<OptionSpec> options);

// The secrets of the command line: the settings first (--secrets FILE, else the program's own
// files as the program finds them), then the options over them. The values themselves never
// appear in a message; a bad settings file is a usage error naming the file and the key.
Secrets ReadSecrets(const Parsed& parsed);

// A settings error as the tool says it; secretsFile tells whether --secrets named the file.
std::string SettingsErrorText(const TSettingsError& error, bool secretsFile);

// A secret the command cannot do without; what is the phrase before "needed" ("the upgrade
// text is").
template <typename T>
const T& Need(const std::optional<T>& value, std::string_view what, std::string_view option,
              TSettingsKey key, const Secrets& secrets) {
    if (!value) {
        Usage(std::string(what) + " needed (" + std::string(option) + ", or " +
              SettingsKeyShortName(key) + " in " + secrets.From + ")");
    }
    return *value;
}

} // namespace softlocktool
