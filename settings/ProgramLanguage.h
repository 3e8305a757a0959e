// The language of the programs' own command-line texts (--help, usage errors and the toolkit's
// headings beside them): Chinese under a Chinese locale, English under any other.
#pragma once

#include <string_view>

// The languages the programs speak: the window and its messages Chinese, the command lines'
// own texts either, the settings' problems either.
enum class TLanguage { Chinese, English };

// The language of a locale name: Chinese for zh ("zh_CN.UTF-8", "zh_TW", "zh"), English for
// every other (C, POSIX, en_US.UTF-8, de_DE, an empty name).
TLanguage LanguageOfLocale(std::string_view localeName);

// The language from LANGUAGE (its first entry), LC_ALL, LC_MESSAGES or LANG, the first one set;
// English when none is.
TLanguage LanguageFromEnvironment();

// One text in both languages, and the one a language picks.
struct TProgramText {
    const char* Chinese;
    const char* English;

    constexpr const char* In(TLanguage language) const {
        return language == TLanguage::Chinese ? Chinese : English;
    }
};
