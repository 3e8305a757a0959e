// Fuzz target: any bytes as the enterprise code field, through cut, hexadecimal and DES.
#include "EnterpriseCode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// A fixed key for fuzzing only; deployments supply their own.
const std::string FuzzKey = "fuzz-key-not-a-deployment-key";

// A broken property is a finding like a crash: stop so that the input is kept.
void Require(bool property) {
    if (!property)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string field = CutAtChar(input, '$');
    Require(field.find('$') == std::string::npos);
    Require(input.compare(0, field.size(), field) == 0);

    try {
        const std::string bytes = HexToText(field);
        Require(bytes.size() == field.size() / 2);
    } catch (const TDecodeError&) {
    }

    try {
        const std::string plain = DecryptHexText(field, FuzzKey);
        Require(plain.size() <= field.size() / 16 * 8);
        Require(plain.empty() || plain.back() != '\0');
        // Decrypted text has no trailing zeros, so it must survive a round trip.
        Require(DecryptHexText(EncryptTextToHex(plain, FuzzKey), FuzzKey) == plain);
    } catch (const TDecodeError&) {
    }

    // The raw bytes as DES data too: any length, any byte.
    try {
        const std::string plain = DecryptText(input, FuzzKey);
        Require(plain.size() <= size / 8 * 8);
    } catch (const TDecodeError&) {
    }
    return 0;
}
