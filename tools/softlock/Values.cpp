// Reading the softlock tool's values from their text; nothing when the text is not one.
#include "Values.h"

#include "SoftLock.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace softlocktool {

using namespace softlock;

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> ParseNumberUpTo(std::string_view text, std::uint64_t max) {
    const auto value = ParseNumber(text);
    return value && *value <= max ? value : std::nullopt;
}

std::optional<std::uint32_t> ParseHardwareId(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || text.size() > 8 || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

bool IsUpgradeText(std::string_view text) {
    return text.size() == UpgradeTextSize &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
    std::string bytes;
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == ':') {
            if (high >= 0) {
                return std::nullopt; // a separator between the two digits of a byte
            }
            continue;
        }
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    return high < 0 ? std::optional<std::string>(bytes) : std::nullopt;
}

std::optional<std::uint16_t> ParseResultCode(std::string_view text) {
    if (const auto number = ParseNumberUpTo(text, 0xFFFF)) {
        return *number == 0 ? std::nullopt : std::optional<std::uint16_t>(*number);
    }
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) ==
                          std::toupper(static_cast<unsigned char>(y));
               });
    };
    for (std::uint16_t code = 1; std::string_view(softlock_result_name(code)) != "UNKNOWN";
         ++code) {
        const std::string_view name = softlock_result_name(code);
        if (same(text, name) || same(text, name.substr(name.find('_') + 1))) {
            return code;
        }
    }
    return std::nullopt;
}

} // namespace softlocktool
