// The values a command line gives the softlock tool, read from their text.
#pragma once

#include "SoftLockImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace softlocktool {

// A number written in decimal, or in hexadecimal after 0x; no sign, no blanks.
std::optional<std::uint64_t> ParseNumber(std::string_view text);

// Offsets, counts and words have a largest value; above it is no value at all.
std::optional<std::uint64_t> ParseNumberUpTo(std::string_view text, std::uint64_t max);

// A hardware identifier as the tool prints it: 1 to 8 hexadecimal digits, 0x allowed.
std::optional<std::uint32_t> ParseHardwareId(std::string_view text);

// The driver takes exactly 8 printable ASCII characters as the upgrade text.
bool IsUpgradeText(std::string_view text);

// Binary data on a command line: pairs of hexadecimal digits, blanks or ':' between bytes.
std::optional<std::string> ParseHexBytes(std::string_view text);

// A fault's result code as a number (not 0) or by its name, with or without SOFTLOCK_.
std::optional<std::uint16_t> ParseResultCode(std::string_view text);

} // namespace softlocktool
