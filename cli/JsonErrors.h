// The kinds of error object upsoftdog prints with --json: the one list that the program uses and
// the manual page documents. Scripts depend on the names.
#pragma once

#include <array>
#include <cstddef>

enum class TJsonError {
    Usage,    // the command line is wrong
    Settings, // the deployment settings cannot be used
    Decoding, // DES or code page 936 does not work here
    Driver,   // the lock driver library cannot be used
    History,  // the history cannot be read, or records were left unsent
    Report,   // the receipt cannot be made or written
    Orders,   // the orders file (--orders) cannot be read or is not one
};

// The names, in the order of TJsonError.
inline constexpr std::array<const char*, 7> JsonErrorKinds{
    "usage", "settings", "decoding", "driver", "history", "report", "orders",
};

inline constexpr const char* JsonErrorName(TJsonError kind) {
    return JsonErrorKinds[static_cast<std::size_t>(kind)];
}
