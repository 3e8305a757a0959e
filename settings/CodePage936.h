// Text in code page 936 (GBK), the code page of the lock texts and of the enterprise key.
#pragma once

#include <QString>

#include <optional>
#include <string>

// The converter's name, as the window's lock texts are decoded by it too.
inline constexpr const char* CodePage936Name = "GBK";

// Whether this Qt can convert both ways between Unicode and code page 936.
bool CodePage936Available();

// The bytes of text in code page 936; nothing when the converter is missing or a character has
// no counterpart there (never a substitute character in its place).
std::optional<std::string> ToCodePage936(const QString& text);
