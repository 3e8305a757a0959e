// Text in code page 936 (GBK), the code page of the lock texts and of the enterprise key: the one
// module that converts it, for the program and the tool.
#pragma once

#include <QString>

#include <optional>
#include <string>

// Whether this Qt can convert both ways between Unicode and code page 936.
bool CodePage936Available();

// The bytes of text in code page 936; nothing when the converter is missing or a character has
// no counterpart there (never a substitute character in its place).
std::optional<std::string> ToCodePage936(const QString& text);

// The text of bytes in code page 936, decoded strictly: nothing when the converter is missing or
// a byte sequence is invalid, cut short or in a user-defined area (never a substitute or
// private-use character in its place).
std::optional<QString> FromCodePage936(const std::string& bytes);

// Display text of bytes read from a lock (code page 936): an invalid sequence shows as the
// replacement character, and so does a control character, which would otherwise break the line.
QString LockText(const std::string& bytes);
