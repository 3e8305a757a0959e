// The software lock through its entry point: what the lock handle relies on, and every refusal.
#include "SoftLock.h"
#include "DriverSession.h"
#include "Environment.h"
#include "PortsDir.h"
#include "SoftLockPorts.h"
#include "ToolRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <set>
#include <thread>

using namespace testsupport;
namespace fs = std::filesystem;

// Test-only allocation failure: when armed, the Nth allocation from now throws std::bad_alloc.
namespace {
std::atomic<long> AllocationsLeft{-1};
long FailAt = -1;       // armed by ArmedEntry for the one call it makes
bool FailFired = false; // whether that call met the failure

// The entry point with the allocation failure armed for exactly its own call.
std::uint16_t ArmedEntry(std::uint16_t operation, std::uint16_t* lockHandle,
                         std::uint32_t* hardwareId, std::uint32_t* lp2, std::uint16_t* p1,
                         std::uint16_t* p2, std::uint16_t* p3, std::uint16_t* p4,
                         unsigned char* buffer);
} // namespace

void* operator new(std::size_t size) {
    if (AllocationsLeft.load() >= 0 && AllocationsLeft.fetch_sub(1) == 0) {
        AllocationsLeft = -1;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

std::uint16_t ArmedEntry(std::uint16_t operation, std::uint16_t* lockHandle,
                         std::uint32_t* hardwareId, std::uint32_t* lp2, std::uint16_t* p1,
                         std::uint16_t* p2, std::uint16_t* p3, std::uint16_t* p4,
                         unsigned char* buffer) {
    AllocationsLeft = FailAt;
    const auto code =
        softlock_entry(operation, lockHandle, hardwareId, lp2, p1, p2, p3, p4, buffer);
    FailFired = AllocationsLeft.load() == -1;
    AllocationsLeft = -1;
    return code;
}

class SoftLockTest : public PortsTest {};

TEST_F(SoftLockTest, FindOpenWriteReadCloseOnAnOldLock) {
    Plug("old", 0x00ABCDEF);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.Find(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 0x00ABCDEFu);
    ASSERT_EQ(d.Open(Legacy, d.HardwareId()), LOCKDRIVER_OK);
    EXPECT_NE(d.Handle(), 0);

    ASSERT_EQ(d.Write(560, "8004$"), LOCKDRIVER_OK);
    std::string read;
    ASSERT_EQ(d.Read(558, 9, read), LOCKDRIVER_OK);
    EXPECT_EQ(read, std::string("\0\0"
                                "8004$\0\0",
                                9));
    EXPECT_EQ(d.Close(), LOCKDRIVER_OK);

    // What was written is on disk, not only in this process.
    const softlock::Image image = Load("old");
    EXPECT_EQ(std::string(image.Memory.begin() + 560, image.Memory.begin() + 565), "8004$");
}

TEST_F(SoftLockTest, AWriteStoresExactlyCountBytesNotTheZeroAfterThem) {
    Plug("a", 1);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(d.Write(10, "ZZZZZZ"), LOCKDRIVER_OK);
    ASSERT_EQ(d.Write(10, "abc"), LOCKDRIVER_OK); // the buffer holds "abc" and a zero byte
    std::string read;
    ASSERT_EQ(d.Read(10, 6, read), LOCKDRIVER_OK);
    EXPECT_EQ(read, "abcZZZ");
}

TEST_F(SoftLockTest, FindAnswersTheFirstAcceptingLockByNameWhateverTheCreationOrder) {
    Plug("c", 3);
    Plug("a", 1, false, {9, 9, 9, 9}); // other words: passed over
    Plug("b", 2);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.Find(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 2u);
    ASSERT_EQ(d.Find({9, 9, 9, 9}), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 1u);
    d.SetHardwareId(0x5555);
    EXPECT_EQ(d.Find({1, 2, 3, 4}), SOFTLOCK_NOT_FOUND);
    EXPECT_EQ(d.HardwareId(), 0x5555u) << "a failed find leaves the identifier alone";
}

TEST_F(SoftLockTest, AnOldLockAcceptsItsLegacyWordsAndAnUpgradedOneItsCurrentWordsOnly) {
    Plug("a-upgraded", 0xA, true);
    Plug("b-old", 0xB, false);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.Find(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 0xBu);
    ASSERT_EQ(d.Find(Current), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 0xAu);
    EXPECT_EQ(d.Open(Legacy, 0xA), SOFTLOCK_ACCESS_REFUSED);
    EXPECT_EQ(d.Open(Current, 0xB), SOFTLOCK_ACCESS_REFUSED);
    EXPECT_EQ(d.Open(Current, 0xC), SOFTLOCK_NOT_FOUND);
    Words nearly = Current;
    nearly[3] ^= 1;
    EXPECT_EQ(d.Find(nearly), SOFTLOCK_NOT_FOUND);
}

TEST_F(SoftLockTest, NoPortsDirectoryMeansNoLock) {
    fs::remove_all(Ports);
    TDriverSession d(softlock_entry);
    EXPECT_EQ(d.Find(Legacy), SOFTLOCK_NOT_FOUND);
    EXPECT_EQ(d.Open(Legacy, 1), SOFTLOCK_NOT_FOUND);
}

TEST_F(SoftLockTest, UpgradeSwitchesTheAcceptedWords) {
    Plug("a", 0x77);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(d.Write(0, "kept"), LOCKDRIVER_OK);
    ASSERT_EQ(d.Upgrade(UpgradeText), LOCKDRIVER_OK);
    EXPECT_EQ(d.Upgrade(UpgradeText), SOFTLOCK_UPGRADE_REFUSED) << "only once";
    std::string read;
    EXPECT_EQ(d.Read(0, 4, read), LOCKDRIVER_OK) << "the open handle goes on working";
    EXPECT_EQ(read, "kept");
    ASSERT_EQ(d.Close(), LOCKDRIVER_OK);

    TDriverSession after(softlock_entry);
    EXPECT_EQ(after.Find(Legacy), SOFTLOCK_NOT_FOUND);
    ASSERT_EQ(after.FindOpen(Current), LOCKDRIVER_OK);
    EXPECT_EQ(after.HardwareId(), 0x77u);
    EXPECT_TRUE(Load("a").Upgraded);
}

struct RefusedUpgrade {
    const char* Label;
    std::string Buffer; // the nine bytes handed to the driver
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const RefusedUpgrade& c, std::ostream* os) {
    *os << c.Label;
}

class UpgradeRefusalTest : public PortsTest,
                           public ::testing::WithParamInterface<RefusedUpgrade> {};

TEST_P(UpgradeRefusalTest, ChangesNothing) {
    Plug("a", 1);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    const std::string before = Bytes("a");
    std::string buffer = GetParam().Buffer;
    EXPECT_EQ(d.Call(LOCKDRIVER_OP_UPGRADE, reinterpret_cast<unsigned char*>(buffer.data())),
              SOFTLOCK_UPGRADE_REFUSED);
    EXPECT_EQ(Bytes("a"), before);
    EXPECT_EQ(d.Find(Legacy), LOCKDRIVER_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UpgradeRefusalTest,
    ::testing::Values(RefusedUpgrade{"WrongText", std::string("UPGRADE9\0", 9)},
                      RefusedUpgrade{"SevenCharacters", std::string("UPGRADE\0\0", 9)},
                      RefusedUpgrade{"NoZeroAfterTheText", std::string("UPGRADE8X", 9)},
                      RefusedUpgrade{"Empty", std::string(9, '\0')},
                      RefusedUpgrade{"OtherCase", std::string("upgrade8\0", 9)}),
    LabelOf<RefusedUpgrade>);

TEST_F(SoftLockTest, AnUpgradedLockRefusesTheUpgrade) {
    Plug("a", 1, true);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Current), LOCKDRIVER_OK);
    const std::string before = Bytes("a");
    EXPECT_EQ(d.Upgrade(UpgradeText), SOFTLOCK_UPGRADE_REFUSED);
    EXPECT_EQ(Bytes("a"), before);
}

TEST_F(SoftLockTest, ALockPulledOutOrReplacedAnswersRemovedUntilPluggedBackIn) {
    Plug("a", 0x10);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(RunTool({"unplug", "a"}), 0);
    std::string read;
    EXPECT_EQ(d.Read(0, 4, read), SOFTLOCK_LOCK_REMOVED);
    EXPECT_EQ(d.Write(0, "x"), SOFTLOCK_LOCK_REMOVED);
    EXPECT_EQ(d.Upgrade(UpgradeText), SOFTLOCK_LOCK_REMOVED);
    EXPECT_FALSE(fs::exists(File("a"))) << "nothing recreated the image";
    TDriverSession other(softlock_entry);
    EXPECT_EQ(other.Find(Legacy), SOFTLOCK_NOT_FOUND);
    EXPECT_EQ(other.Open(Legacy, 0x10), SOFTLOCK_NOT_FOUND);

    ASSERT_EQ(RunTool({"plug", "a"}), 0);
    EXPECT_EQ(d.Read(0, 4, read), LOCKDRIVER_OK) << "the same lock is back";

    // Another lock in the same port is not the lock that was opened.
    fs::remove(File("a"));
    Plug("a", 0x11);
    EXPECT_EQ(d.Read(0, 4, read), SOFTLOCK_LOCK_REMOVED);
    EXPECT_EQ(d.Write(0, "x"), SOFTLOCK_LOCK_REMOVED);
    EXPECT_EQ(d.Close(), LOCKDRIVER_OK) << "closing always lets the handle go";
}

struct Range {
    std::uint16_t Offset;
    std::uint16_t Count;
    bool Fits;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const Range& c, std::ostream* os) {
    *os << "offset " << c.Offset << " count " << c.Count;
}

class RangeTest : public PortsTest, public ::testing::WithParamInterface<Range> {};

TEST_P(RangeTest, ReadAndWriteStayInsideTheMemory) {
    const Range r = GetParam();
    Plug("a", 1);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    const std::string before = Bytes("a");
    const std::uint16_t expected = r.Fits ? LOCKDRIVER_OK : SOFTLOCK_OUT_OF_RANGE;

    std::vector<unsigned char> buffer(std::size_t{r.Count} + 1, 0xEE);
    d.SetRange(r.Offset, r.Count);
    EXPECT_EQ(d.Call(LOCKDRIVER_OP_READ, buffer.data()), expected);
    if (!r.Fits) {
        EXPECT_EQ(buffer, std::vector<unsigned char>(buffer.size(), 0xEE)) << "nothing read";
    }
    std::fill(buffer.begin(), buffer.end(), 0x5A);
    d.SetRange(r.Offset, r.Count);
    EXPECT_EQ(d.Call(LOCKDRIVER_OP_WRITE, buffer.data()), expected);
    if (!r.Fits) {
        EXPECT_EQ(Bytes("a"), before) << "nothing written";
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, RangeTest,
                         ::testing::Values(Range{0, 1024, true}, Range{1023, 1, true},
                                           Range{1024, 0, true}, Range{0, 0, true},
                                           Range{0, 1025, false}, Range{1, 1024, false},
                                           Range{1024, 1, false}, Range{1025, 0, false},
                                           Range{0xFFFF, 0xFFFF, false}, Range{0xFFFF, 2, false}));

TEST_F(SoftLockTest, EveryNullPointerIsABadParameter) {
    Plug("a", 1);
    for (const std::uint16_t op :
         {LOCKDRIVER_OP_FIND, LOCKDRIVER_OP_OPEN, LOCKDRIVER_OP_CLOSE, LOCKDRIVER_OP_READ,
          LOCKDRIVER_OP_WRITE, LOCKDRIVER_OP_UPGRADE}) {
        for (int missing = 0; missing < 8; ++missing) {
            std::uint16_t handle = 0;
            std::uint32_t id = 0;
            std::uint32_t lp2 = 0;
            Words p = Legacy;
            p[1] = 4; // a read or write of 4 bytes needs its buffer
            std::array<unsigned char, 1024> buffer{};
            auto pick = [&](auto* pointer, int index) {
                return index == missing ? nullptr : pointer;
            };
            EXPECT_EQ(softlock_entry(op, pick(&handle, 0), pick(&id, 1), pick(&lp2, 2),
                                     pick(&p[0], 3), pick(&p[1], 4), pick(&p[2], 5), pick(&p[3], 6),
                                     pick(buffer.data(), 7)),
                      SOFTLOCK_BAD_PARAMETER)
                << "operation " << op << ", argument " << missing + 2;
        }
    }
}

TEST_F(SoftLockTest, AReadOrWriteOfNoBytesNeedsNoBuffer) {
    Plug("a", 1);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    d.SetRange(8, 0);
    const auto withoutBuffer = [&](std::uint16_t operation) { return d.Call(operation, nullptr); };
    EXPECT_EQ(withoutBuffer(LOCKDRIVER_OP_READ), LOCKDRIVER_OK);
    EXPECT_EQ(withoutBuffer(LOCKDRIVER_OP_WRITE), LOCKDRIVER_OK);
}

TEST_F(SoftLockTest, UnknownOperationsAreRefused) {
    TDriverSession d(softlock_entry);
    for (const std::uint16_t op : std::initializer_list<std::uint16_t>{0, 2, 7, 49, 51, 0xFFFF}) {
        EXPECT_EQ(d.Call(op), SOFTLOCK_BAD_OPERATION) << op;
    }
}

TEST_F(SoftLockTest, HandlesNotOpenInThisProcessAreRefused) {
    Plug("a", 1);
    TDriverSession d(softlock_entry);
    std::string read;
    for (const std::uint16_t handle : std::initializer_list<std::uint16_t>{0, 0xBEEF}) {
        d.SetHandle(handle);
        EXPECT_EQ(d.Read(0, 1, read), SOFTLOCK_BAD_HANDLE);
        EXPECT_EQ(d.Write(0, "x"), SOFTLOCK_BAD_HANDLE);
        EXPECT_EQ(d.Upgrade(UpgradeText), SOFTLOCK_BAD_HANDLE);
        EXPECT_EQ(d.Close(), SOFTLOCK_BAD_HANDLE);
    }
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(d.Close(), LOCKDRIVER_OK);
    EXPECT_EQ(d.Close(), SOFTLOCK_BAD_HANDLE) << "a second close";
    EXPECT_EQ(d.Read(0, 1, read), SOFTLOCK_BAD_HANDLE) << "a read after close";
    EXPECT_FALSE(Load("a").Upgraded);
}

TEST_F(SoftLockTest, HandlesAreNeverZeroAndRunOutCleanly) {
    Plug("a", 1);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.Find(Legacy), LOCKDRIVER_OK);
    std::set<std::uint16_t> open;
    std::uint16_t code = LOCKDRIVER_OK;
    while ((code = d.Open(Legacy, 1)) == LOCKDRIVER_OK) {
        ASSERT_NE(d.Handle(), 0);
        ASSERT_TRUE(open.insert(d.Handle()).second) << "handle " << d.Handle() << " given twice";
    }
    EXPECT_EQ(code, SOFTLOCK_TOO_MANY_HANDLES);
    EXPECT_EQ(open.size(), 0xFFFFu);
    d.SetHandle(1234);
    ASSERT_EQ(d.Close(), LOCKDRIVER_OK);
    ASSERT_EQ(d.Open(Legacy, 1), LOCKDRIVER_OK);
    EXPECT_EQ(d.Handle(), 1234);
    for (const std::uint16_t handle : open) {
        d.SetHandle(handle);
        ASSERT_EQ(d.Close(), LOCKDRIVER_OK);
    }
}

TEST_F(SoftLockTest, ResultCodesHaveNamesAndTexts) {
    EXPECT_STREQ(softlock_result_name(LOCKDRIVER_OK), "LOCKDRIVER_OK");
    EXPECT_STREQ(softlock_result_name(SOFTLOCK_LOCK_REMOVED), "SOFTLOCK_LOCK_REMOVED");
    EXPECT_STREQ(softlock_result_name(SOFTLOCK_INTERNAL_ERROR), "SOFTLOCK_INTERNAL_ERROR");
    EXPECT_STREQ(softlock_result_name(SOFTLOCK_INTERNAL_ERROR + 1), "UNKNOWN");
    std::set<std::string> texts;
    for (std::uint16_t code = 0; code <= SOFTLOCK_INTERNAL_ERROR; ++code) {
        texts.insert(softlock_result_text(code));
    }
    EXPECT_EQ(texts.size(), SOFTLOCK_INTERNAL_ERROR + 1u) << "each code its own text";
}

// Where the locks live: the variable wins, then the XDG data directory, then the home.
TEST(SoftLockPortsTest, ThePortsDirectoryFollowsTheEnvironment) {
    TEnvironment environment;
    const auto set = [&environment](const char* ports, const char* xdg, const char* home) {
        for (auto [name, value] : {std::pair{"SOFTLOCK_PORTS", ports},
                                   std::pair{"XDG_DATA_HOME", xdg}, std::pair{"HOME", home}}) {
            environment.Set(name, value);
        }
        return softlock::PortsDirectory().value_or("<none>").string();
    };
    EXPECT_EQ(set("/p/ports", "/x", "/h"), "/p/ports");
    EXPECT_EQ(set("", "/x", "/h"), "/x/softlock/ports");
    EXPECT_EQ(set(nullptr, "/x", "/h"), "/x/softlock/ports");
    EXPECT_EQ(set(nullptr, "relative", "/h"), "/h/.local/share/softlock/ports");
    EXPECT_EQ(set(nullptr, nullptr, "/h"), "/h/.local/share/softlock/ports");
    EXPECT_EQ(softlock::DrawerDirectory("/p/ports"), fs::path("/p/drawer"));
    EXPECT_EQ(softlock::DrawerDirectory("/p/ports/"), fs::path("/p/drawer"));
    EXPECT_EQ(softlock::DrawerDirectory("/p/x/../ports"), fs::path("/p/drawer"));
}

// ---- Damaged images ------------------------------------------------------------------------

struct Damage {
    const char* Label;
    std::string (*Apply)(std::string bytes);
    const char* Why; // what the tool's list says about it
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const Damage& c, std::ostream* os) {
    *os << c.Label;
}

std::string Resized(std::string bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

const Damage Damages[] = {
    {"Empty", [](std::string b) { return Resized(b, 0); }, "empty file"},
    {"OneByte", [](std::string b) { return Resized(b, 1); }, "truncated (1 of 1264"},
    {"HeadOnly", [](std::string b) { return Resized(b, 16); }, "truncated (16 of 1264"},
    {"HalfTheHeader", [](std::string b) { return Resized(b, 100); }, "truncated (100 of"},
    {"OneByteShort", [](std::string b) { return Resized(b, softlock::ImageSize - 1); },
     "truncated (1263 of"},
    {"OneByteTooMany", [](std::string b) { return b + '\0'; }, "wrong length (1265 of"},
    {"BadMagic", [](std::string b) { return Flipped(b, 0); }, "not a lock image (bad magic)"},
    {"FlippedIdentifier", [](std::string b) { return Flipped(b, 16); }, "checksum mismatch"},
    {"FlippedMemoryByte", [](std::string b) { return Flipped(b, 208 + 500); }, "checksum mismatch"},
    {"FlippedChecksum", [](std::string b) { return Flipped(b, softlock::ImageSize - 1); },
     "checksum mismatch"},
    {"WrongVersion", [](std::string b) { return Reseal(Flipped(b, 9)); },
     "unsupported format version 257"},
    {"WrongLengthField", [](std::string b) { return Reseal(Flipped(b, 12)); },
     "wrong length field (1265)"},
    {"BadUpgradedFlag",
     [](std::string b) {
         b[20] = 2;
         return Reseal(b);
     },
     "bad header field"},
    {"UnknownFaultMode",
     [](std::string b) {
         b[136] = 7;
         return Reseal(b);
     },
     "bad fault record (find)"},
};

class DamagedImageTest : public PortsTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedImageTest, IsPassedOverRefusedAndNeverRewritten) {
    Plug("a-damaged", 0xA);
    Plug("b-sound", 0xB);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(d.HardwareId(), 0xAu);
    ASSERT_EQ(RunTool({"fault", "a-damaged", "write", "1", "9"}), 0) << "armed, yet never counted";

    const std::string damaged = GetParam().Apply(Bytes("a-damaged"));
    SetBytes("a-damaged", damaged);

    TDriverSession other(softlock_entry);
    ASSERT_EQ(other.Find(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(other.HardwareId(), 0xBu) << "the damaged image is not a lock";
    EXPECT_EQ(other.Open(Legacy, 0xA), SOFTLOCK_NOT_FOUND);

    std::string read;
    EXPECT_EQ(d.Read(0, 4, read), SOFTLOCK_IMAGE_DAMAGED);
    EXPECT_EQ(d.Write(0, "x"), SOFTLOCK_IMAGE_DAMAGED);
    EXPECT_EQ(d.Upgrade(UpgradeText), SOFTLOCK_IMAGE_DAMAGED);
    EXPECT_EQ(d.Close(), LOCKDRIVER_OK);
    EXPECT_EQ(Bytes("a-damaged"), damaged);

    std::string out;
    EXPECT_EQ(RunTool({"list"}, &out), 0);
    EXPECT_NE(out.find("a-damaged  damaged: " + std::string(GetParam().Why)), std::string::npos)
        << out;
    EXPECT_EQ(RunTool({"fault", "a-damaged", "read", "1", "9"}), 1);
    const std::string secrets = (Root / "secrets.ini").string();
    std::ofstream(secrets) << "[Lock]\nLegacyWords=1,2,3,4\nCurrentWords=1,2,3,4\n"
                              "UpgradeText=12345678\n";
    EXPECT_EQ(RunTool({"create", "a-damaged", "--id", "1", "--secrets", secrets}), 1);
    EXPECT_EQ(Bytes("a-damaged"), damaged);
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedImageTest, ::testing::ValuesIn(Damages), LabelOf<Damage>);

struct NotAFile {
    const char* Label;
    void (*Make)(const fs::path& where, const fs::path& sound);
    const char* Why;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const NotAFile& c, std::ostream* os) {
    *os << c.Label;
}

const NotAFile NotFiles[] = {
    {"Directory", [](const fs::path& where, const fs::path&) { fs::create_directory(where); },
     "a directory"},
    {"Fifo", [](const fs::path& where, const fs::path&) { ::mkfifo(where.c_str(), 0600); },
     "not a regular file"},
    {"SymbolicLink",
     [](const fs::path& where, const fs::path& sound) { fs::create_symlink(sound, where); },
     "a symbolic link"},
};

class NotAFileTest : public PortsTest, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(NotAFileTest, WhereAnImageShouldBeIsDamaged) {
    Plug("a", 0xA);
    Plug("b", 0xB);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(d.HardwareId(), 0xAu);
    fs::rename(File("a"), Root / "elsewhere");
    GetParam().Make(File("a"), Root / "elsewhere");

    TDriverSession other(softlock_entry);
    ASSERT_EQ(other.Find(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(other.HardwareId(), 0xBu);
    std::string read;
    EXPECT_EQ(d.Read(0, 4, read), SOFTLOCK_IMAGE_DAMAGED);
    EXPECT_EQ(d.Write(0, "x"), SOFTLOCK_IMAGE_DAMAGED);
    std::string out;
    EXPECT_EQ(RunTool({"list"}, &out), 0);
    EXPECT_NE(out.find(GetParam().Why), std::string::npos) << out;
    EXPECT_NE(fs::symlink_status(File("a")).type(), fs::file_type::regular);
}

INSTANTIATE_TEST_SUITE_P(Entries, NotAFileTest, ::testing::ValuesIn(NotFiles), LabelOf<NotAFile>);

TEST_F(SoftLockTest, AnIoErrorKeepsWhatTheSystemSaidForItsThreadUntilTheNextCall) {
    Plug("a", 0xA);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    ASSERT_EQ(RunTool({"fault", "a", "write", "1", "SOFTLOCK_IO_ERROR"}), 0);
    EXPECT_EQ(d.Write(0, "x"), SOFTLOCK_IO_ERROR);
    EXPECT_FALSE(softlock::LastIoError()) << "an injected fault is no system error";

    // The lock's own lock file cannot be opened: even root meets that.
    const fs::path lockFile = softlock::LockFilePath(Ports, "a");
    fs::remove(lockFile);
    fs::create_directory(lockFile);
    EXPECT_EQ(d.Write(0, "x"), SOFTLOCK_IO_ERROR);
    EXPECT_EQ(softlock::LastIoError().value(), EISDIR) << softlock::LastIoError().message();
    std::error_code elsewhere;
    std::thread([&] { elsewhere = softlock::LastIoError(); }).join();
    EXPECT_FALSE(elsewhere) << "another thread's: " << elsewhere.message();
    std::string read;
    EXPECT_EQ(d.Read(0, 1, read), LOCKDRIVER_OK);
    EXPECT_FALSE(softlock::LastIoError()) << "not forgotten by the next call";
}

TEST_F(SoftLockTest, AHugeFileIsRefusedWithoutReadingIt) {
    Plug("a", 0xA);
    Plug("b", 0xB);
    // Sparse: a read of it all would take a while and a lot of memory.
    ASSERT_EQ(::truncate(File("a").c_str(), off_t{1} << 40), 0);
    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.Find(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 0xBu);
}

// ---- The entry point's boundary ------------------------------------------------------------

// Fails each allocation of one call in turn: the call answers out of memory (or succeeds once
// it needs no more), never throws, and leaves a sound image and no stray file behind.
TEST_F(SoftLockTest, RunningOutOfMemoryAnywhereIsAnAnswerNotACrash) {
    Plug("a", 0xA);
    ASSERT_EQ(RunTool({"fault", "a", "read", "1000", "9"}), 0); // reads go through the update path
    const auto sweep = [&](const char* what, const std::function<std::uint16_t()>& call) {
        for (long failAt = 0;; ++failAt) {
            FailAt = failAt;
            FailFired = false;
            const std::uint16_t code = call();
            FailAt = -1;
            ASSERT_LT(failAt, 10000) << what;
            if (!FailFired) {
                ASSERT_EQ(code, LOCKDRIVER_OK) << what;
                EXPECT_GT(failAt, 3) << what << ": the sweep never reached the driver's work";
                return;
            }
            ASSERT_TRUE(code == SOFTLOCK_OUT_OF_MEMORY || code == LOCKDRIVER_OK)
                << what << " at allocation " << failAt << ": " << code;
            Load("a");
            for (const auto& entry : fs::directory_iterator(Ports)) {
                const std::string name = entry.path().filename().string();
                ASSERT_TRUE(name == "a" || name == ".a.lock") << what << ": left " << name;
            }
        }
    };
    TDriverSession d(ArmedEntry);
    sweep("find", [&] { return d.Find(Legacy); });
    sweep("open", [&] { return d.Open(Legacy, 0xA); });
    std::string read;
    sweep("read", [&] { return d.Read(0, 8, read); });
    sweep("write", [&] { return d.Write(0, "abcd"); });
    sweep("upgrade", [&] {
        const auto code = d.Upgrade(UpgradeText);
        return code == SOFTLOCK_UPGRADE_REFUSED ? std::uint16_t{LOCKDRIVER_OK}
                                                : code; // done by an earlier try
    });
    EXPECT_TRUE(Load("a").Upgraded);
    sweep("close", [&] {
        TDriverSession extra(softlock_entry);
        if (const auto code = extra.FindOpen(Current); code != LOCKDRIVER_OK) {
            return code;
        }
        // Only the close runs armed; a close that failed is retried unarmed by extra.
        TDriverSession closer(ArmedEntry);
        closer.SetHandle(extra.Handle());
        const auto code = closer.Close();
        if (code == LOCKDRIVER_OK) {
            extra.Disown();
        }
        return code;
    });
}

} // namespace
