// What find and open read of the plugged locks: the header of each image, and the whole only of
// an image they may answer with; an image damaged behind its header is never the answer.
#include "DriverSession.h"
#include "PortsDir.h"
#include "SoftLock.h"

#include <fcntl.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

using namespace testsupport;
using softlock::HeaderSize;
using softlock::ImageSize;

namespace {

// The bytes this process has had from read calls so far (rchar of /proc/self/io), and how many
// of them taking this count itself added; nullopt where the kernel keeps no count.
struct ReadCount {
    long long Chars = 0;
    long long Own = 0;
};

std::optional<ReadCount> CountReads() {
    // Under valgrind the count includes what valgrind itself reads for the process.
    if (RUNNING_ON_VALGRIND) {
        return std::nullopt;
    }
    char text[512];
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) {
        return std::nullopt;
    }
    text[got] = '\0';
    const char* at = std::strstr(text, "rchar:");
    if (at == nullptr) {
        return std::nullopt;
    }
    return ReadCount{std::strtoll(at + std::strlen("rchar:"), nullptr, 10), got};
}

// Bytes the calls in body read, not counting the counting.
std::optional<long long> BytesReadBy(const std::function<void()>& body) {
    const auto before = CountReads();
    body();
    const auto after = CountReads();
    if (!before || !after) {
        return std::nullopt;
    }
    return after->Chars - before->Chars - before->Own;
}

constexpr long long Header = HeaderSize;
constexpr long long Whole = ImageSize;

class SearchTest : public PortsTest {};

TEST_F(SearchTest, FindAndOpenReadOnlyTheHeaderOfEachLockThatCannotBeTheOne) {
    // Old and upgraded locks with other words, and one with a lock's own words last by name.
    constexpr int Others = 40;
    for (int i = 0; i < Others; ++i) {
        const auto w = static_cast<std::uint16_t>(0x100 + i);
        char name[16];
        std::snprintf(name, sizeof name, "other-%02d", i);
        Plug(name, static_cast<std::uint32_t>(0x100 + i), i % 2 == 1, {w, w, w, w}, {w, w, w, w});
    }
    Plug("z", 0xF1);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.Find(Legacy), LOCKDRIVER_OK); // whatever a first call sets up, it is done

    const auto found = BytesReadBy([&] {
        EXPECT_EQ(d.Find(Legacy), LOCKDRIVER_OK);
        EXPECT_EQ(d.HardwareId(), 0xF1u);
    });
    const auto opened = BytesReadBy([&] { EXPECT_EQ(d.Open(Legacy, 0xF1), LOCKDRIVER_OK); });
    if (!found || !opened) {
        GTEST_SKIP() << "no count of the bytes read (/proc/self/io missing, or under valgrind)";
    }
    EXPECT_LE(*found, Others * Header + Whole) << "find read more than the headers";
    EXPECT_LE(*opened, Others * Header + Whole) << "open read more than the headers";
    EXPECT_GE(*found, Whole) << "the lock found must be read whole, for its checksum";
    EXPECT_GE(*opened, Whole) << "the lock opened must be read whole, for its checksum";
}

struct TailDamage {
    const char* Label;
    std::string (*Apply)(std::string bytes);
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const TailDamage& c, std::ostream* os) {
    *os << c.Label;
}

std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

const TailDamage TailDamages[] = {
    {"FirstByteAfterTheHeader", [](std::string b) { return Flipped(b, HeaderSize); }},
    {"LastMemoryByte", [](std::string b) { return Flipped(b, ImageSize - 33); }},
    {"Checksum", [](std::string b) { return Flipped(b, ImageSize - 1); }},
    {"FaultRecordResealed",
     [](std::string b) {
         b[136] = 7;
         return Reseal(b);
     }},
    {"CutShort", [](std::string b) { return b.substr(0, ImageSize - 1); }},
    {"OneByteTooMany", [](std::string b) { return b + '\0'; }},
};

class TailDamageTest : public PortsTest, public ::testing::WithParamInterface<TailDamage> {};

// Whether a damaged image's header accepts the words or not, it is never a lock; the one that
// does not is passed over on its header alone.
TEST_P(TailDamageTest, AnImageDamagedBehindItsHeaderIsNeverFound) {
    constexpr Words OtherWords{7, 7, 7, 7};
    Plug("a-accepts", 0xA);
    Plug("b-other", 0xB, false, OtherWords, OtherWords);
    TDriverSession opened{softlock_entry};
    ASSERT_EQ(opened.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(opened.HardwareId(), 0xAu);
    const std::string accepts = GetParam().Apply(Bytes("a-accepts"));
    const std::string other = GetParam().Apply(Bytes("b-other"));
    SetBytes("a-accepts", accepts);
    SetBytes("b-other", other);

    TDriverSession d(softlock_entry);
    d.SetHardwareId(0x5555);
    const auto read = BytesReadBy([&] { EXPECT_EQ(d.Find(Legacy), SOFTLOCK_NOT_FOUND); });
    EXPECT_EQ(d.HardwareId(), 0x5555u);
    if (read) {
        EXPECT_LE(*read, Whole + Header) << "the image with other words was read past its header";
    }
    EXPECT_EQ(d.Find(OtherWords), SOFTLOCK_NOT_FOUND);
    EXPECT_EQ(d.Open(Legacy, 0xA), SOFTLOCK_NOT_FOUND);
    EXPECT_EQ(d.Open(OtherWords, 0xB), SOFTLOCK_NOT_FOUND);
    std::string memory;
    EXPECT_EQ(opened.Read(0, 4, memory), SOFTLOCK_IMAGE_DAMAGED);
    EXPECT_EQ(opened.Write(0, "x"), SOFTLOCK_IMAGE_DAMAGED);
    EXPECT_EQ(Bytes("a-accepts"), accepts) << "rewritten";
    EXPECT_EQ(Bytes("b-other"), other) << "rewritten";

    Plug("c-sound", 0xC);
    ASSERT_EQ(d.Find(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 0xCu) << "a sound lock behind them is found";
}

INSTANTIATE_TEST_SUITE_P(Images, TailDamageTest, ::testing::ValuesIn(TailDamages),
                         LabelOf<TailDamage>);

} // namespace
