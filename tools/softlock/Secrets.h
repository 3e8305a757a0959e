// The lock's secrets a softlock command needs, from --secrets FILE and the options over it.
#pragma once

#include "CommandLine.h"
#include "Errors.h"
#include "SoftLockImage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace softlocktool {

// The keys of the settings file's [Lock] section, as messages name them.
inline constexpr const char* LegacyKey = "LegacyWords";
inline constexpr const char* CurrentKey = "CurrentWords";
inline constexpr const char* UpgradeKey = "UpgradeText";
inline constexpr const char* EnterpriseKeyKey = "EnterpriseKey";

// Each secret only when the file or an option gives it.
struct Secrets {
    std::optional<softlock::Words> Legacy;
    std::optional<softlock::Words> Current;
    std::optional<std::string> UpgradeText;
    std::optional<std::string> EnterpriseKey; // from the file only, never from the command line
};

// Every command that reaches a lock through the driver takes the same secret options.
std::vector<OptionSpec> WithSecrets(std::vector<OptionSpec> options);

// The secrets of the command line: the --secrets file first, then the options over it. The
// values themselves never appear in a message.
Secrets ReadSecrets(const Parsed& parsed);

// A secret the command cannot do without; what is the phrase before "needed" ("the upgrade
// text is").
template <typename T>
const T& Need(const std::optional<T>& value, std::string_view what, std::string_view option,
              std::string_view key) {
    if (!value) {
        Usage(std::string(what) + " needed (" + std::string(option) + ", or " + std::string(key) +
              " in --secrets)");
    }
    return *value;
}

} // namespace softlocktool
