// Fuzz target: any bytes as a software lock's image file, as they are and with the checksum
// made right, so that the decoder's checks behind the checksum are reached too.
#include "SoftLockImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// A broken property is a finding like a crash: stop so that the input is kept.
void Require(bool property) {
    if (!property)
        std::abort();
}

// Decodes the bytes; a sound image must be exactly what encoding it again gives, so that
// nothing in the file escapes the checks, and must answer its questions without failing. A
// search passes over an image on its header alone: the header of a sound image must decode,
// to what the whole image says.
void Check(const std::vector<unsigned char>& bytes) {
    const softlock::Decoded decoded = softlock::DecodeImage(bytes, bytes.size());
    Require(decoded.Lock.has_value() != !decoded.Damage.empty());
    const std::optional<softlock::ImageHeader> header = softlock::DecodeHeader(bytes);
    if (header)
        header->AcceptsWords({1, 2, 3, 4});
    if (!decoded.Lock)
        return;
    Require(header == static_cast<const softlock::ImageHeader&>(*decoded.Lock));
    Require(decoded.Lock->Encode() == bytes);
    decoded.Lock->AcceptsWords({1, 2, 3, 4});
    decoded.Lock->AcceptsUpgradeText("UPGRADE8");
    for (const softlock::Fault& fault : decoded.Lock->Faults) {
        softlock::Fault counted = fault;
        counted.Count();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    Check(bytes);
    if (size == softlock::ImageSize) {
        constexpr std::size_t body = softlock::ImageSize - softlock::DigestSize;
        const softlock::Digest sum = softlock::Sha256({bytes.data(), body});
        std::copy(sum.begin(), sum.end(), bytes.begin() + body);
        Check(bytes);
    }
    return 0;
}
