// The upgrade's writes as the tests expect them at the lock: the tests' one statement of them,
// besides the golden transcripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// One write of the upgrade after the driver's upgrade: where it goes, the bytes the lock stores
// (the terminator included) and the number its failure line ends with.
struct TExpectedWrite {
    std::uint16_t Offset;
    std::string Bytes;
    int FailureNumber;
};

// The number of the failure line when the driver's own upgrade fails, before any write.
inline constexpr int DriverUpgradeFailureNumber = 1;

// The upgrade's writes in order, for an update server at serverAddress.
inline std::vector<TExpectedWrite> ExpectedUpgradeWrites(const std::string& serverAddress) {
    return {
        {370, "0$", 2},    {370, "0$", 3},
        {890, "1$", 4},    {800, serverAddress + "$", 4},
        {820, "8004$", 4}, {830, "CRMUpdateonline.asmx$", 4},
    };
}

} // namespace testsupport
