// Quoting and the texts the softlock tool prints.
#include "Output.h"

#include "Errors.h"
#include "SoftLock.h"

#include "CodePage936.h"
#include "SettingsError.h"
#include "SettingsFiles.h"

#include <cstdio>
#include <system_error>

namespace softlocktool {

using namespace softlock;

namespace {

// Printable ASCII that cannot be mistaken for an escape or the end of a quoted text.
bool ShownAsItIs(unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '\\' && c != '\'';
}

void AppendEscaped(std::string& out, unsigned char c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    out += escaped;
}

std::string Ordinal(std::uint32_t n) {
    const char* suffix = "th";
    if (n % 100 < 11 || n % 100 > 13) {
        suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    }
    return std::to_string(n) + suffix;
}

} // namespace

std::string Quote(std::string_view text) {
    std::string out = "'";
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (ShownAsItIs(c)) {
            out += static_cast<char>(c);
        } else {
            AppendEscaped(out, c);
        }
    }
    return out + "'";
}

// Quoted as UTF-8 when all of the value is GBK text, with control characters, quotes and
// backslashes escaped; else like Quote. GBK's two-byte characters never decode to a control or
// direction character, so only the ASCII range needs escaping.
std::string ShownValue(const std::string& value) {
    const std::optional<QString> text = FromCodePage936(value);
    if (!text) {
        return Quote(value);
    }
    std::string out = "'";
    for (const char byte : text->toStdString()) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x80 || ShownAsItIs(c)) {
            out += static_cast<char>(c);
        } else {
            AppendEscaped(out, c);
        }
    }
    return out + "'";
}

std::string ShownMessage(std::string_view message) {
    const QByteArray bytes(message.data(), static_cast<qsizetype>(message.size()));
    return EscapedText(PathFromBytes(bytes), false).toStdString();
}

std::string Hex8(std::uint32_t value) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
    return digits;
}

std::string ResultText(std::uint16_t code) {
    return std::string(softlock_result_name(code)) + " (" + std::to_string(code) + ", " +
           softlock_result_text(code) + ")";
}

std::string DriverAnswer(std::uint16_t code) {
    std::string text = ResultText(code);
    if (code == SOFTLOCK_IO_ERROR) {
        if (const int error = softlock_last_system_error(); error != 0) {
            text += ": " + std::generic_category().message(error);
        }
    }
    return text;
}

std::string FaultText(FaultKind kind, const Fault& fault) {
    const std::string what = std::string(FaultKindName(kind));
    const std::string answer = " with " + ResultText(fault.Code);
    switch (fault.Mode) {
    case FaultMode::None:
        break;
    case FaultMode::Once:
        return "the " + Ordinal(fault.Nth) + " " + what + " fails" + answer + "; " +
               std::to_string(fault.Counted) + " counted so far";
    case FaultMode::Every:
        return "every " + what + " from the " + Ordinal(fault.Nth) + " on fails" + answer + "; " +
               std::to_string(fault.Counted) + " counted so far";
    case FaultMode::Spent:
        return "fired: the " + Ordinal(fault.Nth) + " " + what + " failed" + answer;
    }
    return "none";
}

std::string LowerHex(std::span<const unsigned char> bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

void WriteHexDump(std::ostream& out, std::span<const unsigned char> bytes) {
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        char line[96];
        int at = std::snprintf(line, sizeof line, "%04zX ", row);
        std::string text;
        for (std::size_t i = row; i < row + 16 && i < bytes.size(); ++i) {
            const unsigned char byte = bytes[i];
            at +=
                std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), " %02X", byte);
            text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
        }
        out << line << "  |" << text << "|\n";
    }
}

} // namespace softlocktool
