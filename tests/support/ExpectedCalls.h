// The upgrade's writes as the tests expect them at the lock, and the reads that tell whether an
// upgraded lock holds them: the tests' one statement of them, besides the golden transcripts.
#pragma once

#include <cstdint>
#include <functional>
#include <regex>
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

// One read of the check whether an upgraded lock holds its online-update settings: the field,
// and whether the value read there counts as the upgrade's write made.
struct TExpectedRead {
    std::uint16_t Offset;
    std::uint16_t Size;
    std::function<bool(const std::string&)> Holds;
};

// The check's reads in order: each of the five fields once.
inline std::vector<TExpectedRead> ExpectedSettingsReads() {
    const auto is = [](const std::string& expected) {
        return [expected](const std::string& value) { return value == expected; };
    };
    // Four numbers of 0 to 255 without leading zeros; a port of 1 to 65535.
    const auto ipv4 = [](const std::string& value) {
        static const std::regex dotted("((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
                                       "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
        return std::regex_match(value, dotted);
    };
    const auto port = [](const std::string& value) {
        static const std::regex digits("[1-9][0-9]{0,4}");
        return std::regex_match(value, digits) && std::stoul(value) <= 65535;
    };
    return {
        {370, 5, is("0")},
        {890, 10, is("1")},
        {800, 20, ipv4},
        {820, 10, port},
        {830, 60, is("CRMUpdateonline.asmx")},
    };
}

} // namespace testsupport
