// Reading the lock's secrets from the settings file and the options of a softlock command.
#include "Secrets.h"

#include "Output.h"
#include "Values.h"

#include <ini.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <system_error>

namespace softlocktool {

namespace {

const std::vector<OptionSpec> SecretOptions{
    {"secrets", true}, {"legacy", true}, {"current", true}, {"upgrade-text", true}};

constexpr std::string_view WordsRule =
    "four words from 0 to 65535 (decimal or 0x-hexadecimal) separated by commas";
constexpr std::string_view TextRule = "exactly 8 printable ASCII characters";
constexpr std::string_view KeyRule = "UTF-8 text of at least 8 bytes";
constexpr std::size_t KeyMinimumSize = 8; // the DES key's size

int CollectLockKeys(void* user, const char* section, const char* name, const char* value) {
    auto& keys = *static_cast<std::map<std::string, std::string>*>(user);
    if (std::strcmp(section, "Lock") == 0 &&
        (std::strcmp(name, LegacyKey) == 0 || std::strcmp(name, CurrentKey) == 0 ||
         std::strcmp(name, UpgradeKey) == 0 || std::strcmp(name, EnterpriseKeyKey) == 0)) {
        keys[name] = value;
    }
    return 1;
}

// A value as the settings file holds it: blanks around it and one pair of quotes removed.
std::string Unquote(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

} // namespace

std::vector<OptionSpec> WithSecrets(std::vector<OptionSpec> options) {
    options.insert(options.end(), SecretOptions.begin(), SecretOptions.end());
    return options;
}

Secrets ReadSecrets(const Parsed& parsed) {
    Secrets secrets;
    if (const auto file = parsed.Value("secrets")) {
        std::map<std::string, std::string> keys;
        errno = 0;
        const int line = ::ini_parse(file->c_str(), CollectLockKeys, &keys);
        if (line == -1) {
            Usage("cannot read the secrets file " + Quote(*file) +
                  (errno != 0 ? ": " + std::generic_category().message(errno) : ""));
        }
        if (line == -2) {
            throw std::bad_alloc();
        }
        if (line > 0) {
            Usage("the secrets file " + Quote(*file) + " is not an INI file (line " +
                  std::to_string(line) + ")");
        }
        auto bad = [&](const char* key, std::string_view rule) {
            Usage("the secrets file " + Quote(*file) + ": [Lock] " + key + " must be " +
                  std::string(rule));
        };
        if (keys.count(LegacyKey) != 0 &&
            !(secrets.Legacy = ParseWords(Unquote(keys[LegacyKey])))) {
            bad(LegacyKey, WordsRule);
        }
        if (keys.count(CurrentKey) != 0 &&
            !(secrets.Current = ParseWords(Unquote(keys[CurrentKey])))) {
            bad(CurrentKey, WordsRule);
        }
        if (keys.count(UpgradeKey) != 0) {
            secrets.UpgradeText = Unquote(keys[UpgradeKey]);
            if (!IsUpgradeText(*secrets.UpgradeText)) {
                bad(UpgradeKey, TextRule);
            }
        }
        if (keys.count(EnterpriseKeyKey) != 0) {
            secrets.EnterpriseKey = Unquote(keys[EnterpriseKeyKey]);
            if (secrets.EnterpriseKey->size() < KeyMinimumSize ||
                !Convert(*secrets.EnterpriseKey, "UTF-8", "UTF-32LE")) {
                bad(EnterpriseKeyKey, KeyRule);
            }
        }
    }
    if (const auto words = parsed.Value("legacy")) {
        if (!(secrets.Legacy = ParseWords(*words))) {
            Usage("--legacy must be " + std::string(WordsRule));
        }
    }
    if (const auto words = parsed.Value("current")) {
        if (!(secrets.Current = ParseWords(*words))) {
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
