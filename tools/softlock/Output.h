// What the softlock tool prints: quoted texts, lock texts, faults, answers and hex dumps.
#pragma once

#include "SoftLockImage.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace softlocktool {

// Shows a text from the command line or a file inside a message: printable ASCII as it is,
// any other byte escaped, so nothing can play tricks on the terminal.
std::string Quote(std::string_view text);

// Shows a value read from a lock as the program would, yet safely quoted like Quote.
std::string ShownValue(const std::string& value);

// A message as the tool prints it: control characters from a path or the environment
// (SOFTLOCK_PORTS) escaped as the program escapes them; the escapes Quote made stay as they are.
std::string ShownMessage(std::string_view message);

// A hardware identifier as list, show and create print it: 8 upper-case hexadecimal digits.
std::string Hex8(std::uint32_t value);

// A result code's name, number and text, so that a reader needs no table to make sense of it.
std::string ResultText(std::uint16_t code);

// A failed driver call's answer; for an I/O error, with what the system reported, as the
// tool's own commands say it.
std::string DriverAnswer(std::uint16_t code);

// A fault set on a lock in words, for show and for fault's confirmation alike.
std::string FaultText(softlock::FaultKind kind, const softlock::Fault& fault);

// Bytes read through the driver as one word of lower-case hexadecimal digits, for scripts.
std::string LowerHex(std::span<const unsigned char> bytes);

// A memory dump for reading by eye: rows of 16 bytes with their offset and printable ASCII.
void WriteHexDump(std::ostream& out, std::span<const unsigned char> bytes);

} // namespace softlocktool
