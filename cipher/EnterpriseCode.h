// Enterprise code decoding: hexadecimal conversion, DES-ECB decryption and cut-at-character.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// What went wrong in a decode: callers tell the kinds apart by this, never by the message.
enum class TDecodeErrorKind {
    NotHex,         // a character of the hexadecimal text is not a hexadecimal digit
    DesUnavailable, // OpenSSL's legacy provider, which holds DES, cannot be loaded
    DesFailed,      // OpenSSL refused a DES operation after the cipher was loaded
};

// The message of the hexadecimal conversion's error.
inline constexpr const char* NotHexMessage = "错误：不是一个 Hex 字符串！";

// The message when OpenSSL's legacy provider, which holds DES, cannot be loaded.
inline constexpr const char* DesUnavailableMessage =
    "错误：DES 不可用（无法加载 OpenSSL 的 legacy 提供者）！";

// The message when OpenSSL refuses a DES operation after the cipher was loaded.
inline constexpr const char* DesFailedMessage = "错误：DES 运算失败！";

// Raised by the hexadecimal conversion at the first character that is not a hexadecimal digit,
// and by the decryption when DES is not available. Its what() is the kind's message, UTF-8.
class TDecodeError : public std::runtime_error {
public:
    // The error of that kind, with the kind's message.
    explicit TDecodeError(TDecodeErrorKind kind);
    // What went wrong.
    TDecodeErrorKind Kind() const noexcept { return Kind_; }

private:
    TDecodeErrorKind Kind_;
};

// Value of a hexadecimal text (0-9, A-F, a-f); the empty text gives 0. Raises TDecodeError.
std::uint64_t HexToInt(const std::string& text);

// One byte per pair of hexadecimal characters; a final unpaired character is ignored.
std::string HexToText(const std::string& text);

// DES-ECB decryption of the whole 8-byte blocks of data with the first 8 bytes of keytext (zero
// padded when shorter); trailing zero bytes of the result removed. Raises TDecodeError when DES
// is not available (data shorter than one block needs no DES and gives the empty text).
std::string DecryptText(const std::string& data, const std::string& keytext);

// DecryptText(HexToText(text), key): the enterprise code from its field text. The key is the
// deployment's enterprise-code key, handed down by the caller.
std::string DecryptHexText(const std::string& text, const std::string& key);

// Whether DES gives the right answer here: DES's published known-answer block (key
// 0101010101010101, ciphertext 95F8A5E5DD31D900, plaintext 8000000000000000) decoded through
// DecryptHexText, the view's own path. Never raises.
bool DesWorks() noexcept;

// The part of text before the first ch; the empty text when ch does not occur. Never raises.
std::string CutAtChar(const std::string& text, char ch) noexcept;

// For preparing locks only: DES-ECB encryption of plain, zero-padded to whole blocks, as
// upper-case hexadecimal. Raises TDecodeError when DES is not available.
std::string EncryptTextToHex(const std::string& plain, const std::string& keytext);
