// The company fields in a lock's memory, as the softlock tool shows and stores them.
#pragma once

#include "AVelmCompanySoftDog.h"
#include "Commands.h"
#include "SoftLockImage.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace softlocktool {

// The longest plain enterprise code: the hexadecimal digits that fit before the terminator
// give this many bytes, of which only whole DES blocks are decoded.
inline constexpr std::size_t DesBlockSize = 8;
inline constexpr std::size_t MaxCodeSize =
    (CompanyFields::EnterpriseCode.Size - 1u) / 2u / DesBlockSize * DesBlockSize;

// Each company field's value after the terminator rule, as the program reads it; the key,
// when there is one, decodes the enterprise code and is never shown.
void ShowCompanyFields(std::ostream& out, const softlock::Image& lock,
                       const std::optional<std::string>& key);

// Stores an enterprise code encrypted with the deployment's key, or as given, for the program
// to decode or to refuse; text in code page 936 unless --bytes.
int SetCode(Context& context, const Parsed& parsed);
// Stores an enterprise category, in code page 936 unless --bytes, for the program to show.
int SetCategory(Context& context, const Parsed& parsed);

} // namespace softlocktool
