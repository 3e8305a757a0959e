// The language of the programs' own command-line texts, from the locale's variables.
#include "ProgramLanguage.h"

#include <cstdlib>

TLanguage LanguageOfLocale(std::string_view localeName) {
    const bool chinese = localeName.starts_with("zh") &&
                         (localeName.size() == 2 ||
                          std::string_view("_.@-").find(localeName[2]) != std::string_view::npos);
    return chinese ? TLanguage::Chinese : TLanguage::English;
}

TLanguage LanguageFromEnvironment() {
    // The variables that choose the language of messages, the first one set counting.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            const std::string_view locale(value);
            return LanguageOfLocale(locale.substr(0, locale.find(':')));
        }
    }
    return TLanguage::English;
}
