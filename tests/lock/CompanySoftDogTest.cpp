// The lock connection over the wiretap's in-memory lock: opens, fields, decoding, closing.
#include "AVelmCompanySoftDog.h"
#include "EnterpriseCode.h"
#include "ProgramTexts.h"
#include "RecordingReporter.h"
#include "Wiretap.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Drives TVelmCompanySoftDog through TWiretap::Entry, which records each driver call and works on
// a lock held in memory, then checks the answers, the recorded calls and the bytes left behind.
// The fixture takes the opening words from that lock, so a legacy open succeeds unless a test
// changes the lock or arms a failure. The tap is one shared instance, reset before and after each
// test. Tests set up memory first, open, and mostly note the call count or arm failures only
// afterwards, so that the opening calls do not disturb what is measured.
const char* const TestKey = "TestKey-0123456789ab";

class CompanySoftDogTest : public ::testing::Test {
protected:
    // The reset comes first, so the words copied into Settings are those of the lock the test will
    // run on. The key must be the one Encrypted is made with, or the decoding cases could not give
    // back their plain text.
    void SetUp() override {
        Tap().Reset();
        Settings.LegacyWords = Lock().LegacyWords;
        Settings.CurrentWords = Lock().CurrentWords;
        Settings.UpgradeText = Lock().UpgradeText;
        Settings.EnterpriseKey = TestKey;
    }
    // An armed failure or an upgraded lock would otherwise stay in the shared instance for
    // whatever uses it next.
    void TearDown() override { Tap().Reset(); }
    static TWiretap& Tap() { return TWiretap::Instance(); }
    static TMemoryLock& Lock() { return Tap().Lock; }
    // Gives a connection that is not open yet. Its boxes land in the fixture's Reporter, which
    // outlives the connections held in test bodies, so boxes shown during destruction can still be
    // counted.
    std::unique_ptr<TVelmCompanySoftDog> Connection() {
        return std::make_unique<TVelmCompanySoftDog>(&TWiretap::Entry, Settings, Reporter);
    }
    // The expectation records a failed open but does not stop the test: the connection is returned
    // either way.
    std::unique_ptr<TVelmCompanySoftDog> OpenedLegacy() {
        auto c = Connection();
        EXPECT_TRUE(c->OpenLegacy());
        return c;
    }
    // Writes straight to memory, past the driver, so it adds nothing to Calls. The range is not
    // checked: offset plus the size of bytes must stay within Memory.
    static void Store(std::size_t offset, const std::string& bytes) {
        std::copy(bytes.begin(), bytes.end(), Lock().Memory.begin() + static_cast<long>(offset));
    }
    // Built from a range rather than a C string, so zero bytes are kept and exactly count bytes
    // come back.
    static std::string Stored(std::size_t offset, std::size_t count) {
        auto first = Lock().Memory.begin() + static_cast<long>(offset);
        return std::string(first, first + static_cast<long>(count));
    }

    TLockSettings Settings;
    TRecordingReporter Reporter;
};

// --- opening -------------------------------------------------------------------------------

struct OpenCase {
    // Also becomes the last part of the test's name, so it has to be unique in its suite and hold
    // only letters, digits and underscores.
    const char* Name;
    bool LockUpgraded;
    bool UseUpgradedOpen;
    std::uint16_t FailingOperation; // 0: none
    // Both the answer of the open and what IsOpen says afterwards.
    bool Expected;
    // GoogleTest finds this by argument lookup and prints the name in its messages; without it the
    // parameter would be shown as raw bytes.
    friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.Name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class OpenTest : public CompanySoftDogTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTest, OpensOnlyWithTheMatchingWordsAndOnlyWhenTheDriverAgrees) {
    const OpenCase& c = GetParam();
    Lock().Upgraded = c.LockUpgraded;
    if (c.FailingOperation != 0) {
        Tap().Fail(c.FailingOperation, TWiretap::Every);
    }
    auto conn = Connection();
    EXPECT_EQ(c.UseUpgradedOpen ? conn->OpenUpgraded() : conn->OpenLegacy(), c.Expected);
    EXPECT_EQ(conn->IsOpen(), c.Expected);
    // Fatal, because the next check indexes the first call. That call is recorded even when it is
    // the one made to fail, so the words can be checked in the failing cases too.
    ASSERT_GE(Tap().Calls.size(), 1u);
    EXPECT_EQ(Tap().Calls[0].Params,
              c.UseUpgradedOpen ? Settings.CurrentWords : Settings.LegacyWords);
    // Closed in the failing cases as well: a failed open must leave no handle behind, and neither
    // it nor the close after it may show a box.
    conn->CloseConnection();
    EXPECT_EQ(Lock().OpenHandles, 0);
    EXPECT_TRUE(Reporter.Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenTest,
    ::testing::Values(OpenCase{"LegacyOnOldLock", false, false, 0, true},
                      OpenCase{"UpgradedOnUpgradedLock", true, true, 0, true},
                      OpenCase{"UpgradedOnOldLock", false, true, 0, false},
                      OpenCase{"LegacyOnUpgradedLock", true, false, 0, false},
                      OpenCase{"FindFails", false, false, LOCKDRIVER_OP_FIND, false},
                      OpenCase{"OpenFails", false, false, LOCKDRIVER_OP_OPEN, false},
                      OpenCase{"UpgradedOpenFails", true, true, LOCKDRIVER_OP_OPEN, false}),
    [](const auto& p) { return std::string(p.param.Name); });

// A second open must leave the first one standing. The unchanged call count shows that the refusal
// is decided before the driver is asked, for both kinds of open.
TEST_F(CompanySoftDogTest, SecondOpenAnswersFalseWithoutCallingTheDriver) {
    auto conn = OpenedLegacy();
    const std::size_t calls = Tap().Calls.size();
    EXPECT_FALSE(conn->OpenLegacy());
    EXPECT_FALSE(conn->OpenUpgraded());
    EXPECT_EQ(Tap().Calls.size(), calls);
    EXPECT_TRUE(conn->IsOpen());
}

TEST_F(CompanySoftDogTest, LockNumberComesFromTheFind) {
    // Set before the open, since the number is taken then. 0xFF comes out as eight upper-case hex
    // digits padded with zeros, and the old text is replaced, not appended to.
    Lock().HardwareID = 0xFF;
    auto conn = OpenedLegacy();
    std::string number = "stale";
    conn->GetLockNumber(number);
    EXPECT_EQ(number, "000000FF");
}

// --- writing fields ------------------------------------------------------------------------

using Setter = std::function<bool(TVelmCompanySoftDog&, const std::string&)>;

struct WriteCase {
    const char* Name;
    Setter Set;
    std::string Value;
    std::size_t Offset;
    // Empty can stand for a refusal because an accepted value always stores at least its
    // terminator: three spaces are trimmed to nothing and still store "$".
    std::string Expected; // the bytes at Offset afterwards; empty: refused
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.Name; }
};

class WriteTest : public CompanySoftDogTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, StoresTheTrimmedValueAndTerminatorOrRefusesBeforeTheLockIsTouched) {
    const WriteCase& c = GetParam();
    // A filler that none of the expected values contains, so a stray write or a cleared field tail
    // shows up in the comparison.
    std::fill(Lock().Memory.begin(), Lock().Memory.end(), 0xAA);
    const auto before = Lock().Memory;
    auto conn = OpenedLegacy();
    // Taken after the open, so the difference counts the setter's calls alone.
    const std::size_t calls = Tap().Calls.size();
    const bool ok = c.Set(*conn, c.Value);
    if (c.Expected.empty()) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(Tap().Calls.size(), calls) << "a refused value never reaches the driver";
        EXPECT_EQ(Lock().Memory, before);
        return;
    }
    EXPECT_TRUE(ok);
    // Value and terminator go in one write, whose second parameter is the byte count: "8004" makes
    // one call of 5 bytes.
    ASSERT_EQ(Tap().Calls.size(), calls + 1);
    EXPECT_EQ(Tap().Calls.back().Params[1], c.Expected.size());
    EXPECT_EQ(Stored(c.Offset, c.Expected.size()), c.Expected);
    // Everything else, the rest of the field included, is as it was.
    auto after = Lock().Memory;
    // Puts the old bytes back over the written range, so the two copies can differ only outside
    // it. For "8004" at 820 that range is 820 to 824, and 825 to 829 must still hold 0xAA.
    std::copy(before.begin() + static_cast<long>(c.Offset),
              before.begin() + static_cast<long>(c.Offset + c.Expected.size()),
              after.begin() + static_cast<long>(c.Offset));
    EXPECT_EQ(after, before);
}

// A std::function made from a member pointer takes the object as its first argument, so
// c.Set(*conn, c.Value) calls the setter on that connection.
const Setter Address = &TVelmCompanySoftDog::SetServerAddress;
const Setter Port = &TVelmCompanySoftDog::SetServerPort;
const Setter Path = &TVelmCompanySoftDog::SetServicePath;
// This setter and the next write to the same offset, 370, and are expected to store the same bytes
// for the same value.
const Setter Field370A = &TVelmCompanySoftDog::SetField370A;
const Setter Field370B = &TVelmCompanySoftDog::SetField370B;

// The limits count the terminator: 19 characters and "$" fill the 20 bytes from 800, 9 and "$" the
// 10 from 820, 59 and "$" the 60 from 830. Length is measured after trimming, so the 23-character
// address is accepted as 19. Only the ends are trimmed: "a b c" keeps its inner spaces and is
// refused at five characters. The control-byte value needs its explicit length of 5, since it
// begins with a zero byte that would end a C string at once.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTest,
    ::testing::Values(
        WriteCase{"Address19Chars", Address, "192.168.100.200.255", 800, "192.168.100.200.255$"},
        WriteCase{"Address20CharsRefused", Address, "192.168.100.200.2555", 800, ""},
        WriteCase{"AddressTrimmedToFit", Address, "  192.168.100.200.255\r\n", 800,
                  "192.168.100.200.255$"},
        WriteCase{"PortWithSpaces", Port, "  8004  ", 820, "8004$"},
        WriteCase{"Port9Chars", Port, "123456789", 820, "123456789$"},
        WriteCase{"Port10CharsRefused", Port, "1234567890", 820, ""},
        WriteCase{"Path", Path, "CRMUpdateonline.asmx", 830, "CRMUpdateonline.asmx$"},
        WriteCase{"Path59Chars", Path, std::string(59, 'p'), 830, std::string(59, 'p') + "$"},
        WriteCase{"Path60CharsRefused", Path, std::string(60, 'p'), 830, ""},
        WriteCase{"Field370A", Field370A, "0", 370, "0$"},
        WriteCase{"Field370B", Field370B, "0", 370, "0$"},
        WriteCase{"Field370ControlBytesTrimmed", Field370A, std::string("\0\t0\x1f ", 5), 370,
                  "0$"},
        WriteCase{"Field370FiveCharsRefused", Field370A, "a b c", 370, ""},
        WriteCase{"EmptyValueStoresTheTerminator", Port, "   ", 820, "$"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(CompanySoftDogTest, Flag890WritesTwoBytes) {
    std::fill(Lock().Memory.begin(), Lock().Memory.end(), 0xAA);
    auto conn = OpenedLegacy();
    EXPECT_TRUE(conn->SetFlag890(true));
    // Reads one byte more than is written: the third must still be the filler.
    EXPECT_EQ(Stored(890, 3), "1$\xAA");
    EXPECT_TRUE(conn->SetFlag890(false));
    EXPECT_EQ(Stored(890, 3), "0$\xAA");
    EXPECT_EQ(Tap().Calls.back().Params[1], 2);
}

TEST_F(CompanySoftDogTest, FailedWriteAnswersFalse) {
    auto conn = OpenedLegacy();
    // Armed once the connection is open, so the false answers come from the write and not from a
    // closed connection.
    Tap().Fail(LOCKDRIVER_OP_WRITE, TWiretap::Every);
    EXPECT_FALSE(conn->SetServerPort("8004"));
    EXPECT_FALSE(conn->SetFlag890(true));
}

TEST_F(CompanySoftDogTest, UpgradeHandsTheDriverTheDeploymentsUpgradeText) {
    auto conn = OpenedLegacy();
    EXPECT_TRUE(conn->UpgradeLock());
    // The data ends with a zero byte that counts as part of it. It is added as a string of length
    // one because appending the literal "\0" would add nothing.
    EXPECT_EQ(Tap().Calls.back().Data, Settings.UpgradeText + std::string(1, '\0'));
    EXPECT_TRUE(Lock().Upgraded);
}

// --- reading fields ------------------------------------------------------------------------

struct CodeCase {
    const char* Name;
    // Bytes past the terminator are leftovers and must not change the result.
    std::string FieldBytes; // at offset 500, up to 40 bytes
    std::string Expected;
    friend void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.Name; }
};

class EnterpriseCodeTest : public CompanySoftDogTest,
                           public ::testing::WithParamInterface<CodeCase> {};

TEST_P(EnterpriseCodeTest, DecodesOrShowsWhatIsStored) {
    Store(500, GetParam().FieldBytes);
    auto conn = OpenedLegacy();
    // A value no case expects, so a call that left its output alone would fail even where the
    // expected text is empty.
    std::string code = "stale";
    conn->GetEnterpriseCode(code);
    EXPECT_EQ(code, GetParam().Expected);
}

// Built from TestKey, which is a constant and therefore ready before this runs.
const std::string Encrypted = EncryptTextToHex("ENT-000123", TestKey);

// Text before the terminator that is not hex is returned unchanged, while hex that cannot be
// decoded gives the empty text: "0123456789ABCD" is 14 digits, only 7 bytes. A full field of 40
// digits without a terminator counts as no value, and a terminator in first place hides the valid
// code behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnterpriseCodeTest,
    ::testing::Values(CodeCase{"Valid", Encrypted + "$", "ENT-000123"},
                      CodeCase{"ValidWithLeftovers", Encrypted + "$\x01\x02zz", "ENT-000123"},
                      CodeCase{"EmptyValue", "$" + Encrypted, ""},
                      CodeCase{"NoTerminator", std::string(40, '0'), ""},
                      CodeCase{"NotHexShownAsStored", "12AB-not-hex$", "12AB-not-hex"},
                      CodeCase{"TooShortForOneBlock", "0123456789ABCD$", ""},
                      CodeCase{"GbkBytesShownAsStored", "\xC6\xF3\xD2\xB5$", "\xC6\xF3\xD2\xB5"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(CompanySoftDogTest, CategoryIsTheTextBeforeTheTerminator) {
    // The explicit length keeps the six zero bytes after "ABC$", filling all 10 bytes from 540.
    Store(540, std::string("ABC$\0\0\0\0\0\0", 10));
    auto conn = OpenedLegacy();
    std::string category;
    conn->GetEnterpriseCategory(category);
    EXPECT_EQ(category, "ABC");
}

TEST_F(CompanySoftDogTest, FailedReadsGiveTheEmptyText) {
    // Both fields hold good values, so only the failed reads can explain the empty results.
    Store(500, Encrypted + "$");
    Store(540, "ABC$");
    auto conn = OpenedLegacy();
    Tap().Fail(LOCKDRIVER_OP_READ, TWiretap::Every);
    std::string code = "stale";
    std::string category = "stale";
    conn->GetEnterpriseCode(code);
    conn->GetEnterpriseCategory(category);
    EXPECT_EQ(code, "");
    EXPECT_EQ(category, "");
}

TEST_F(CompanySoftDogTest, ReadFieldReadsTheWholeField) {
    auto conn = OpenedLegacy();
    std::string text;
    conn->ReadField(540, 10, text);
    // The driver is asked for all 10 bytes from 540 in one read; the terminator is looked for
    // afterwards, in what came back.
    EXPECT_EQ(Tap().Calls.back().Params[0], 540);
    EXPECT_EQ(Tap().Calls.back().Params[1], 10);
}

TEST_F(CompanySoftDogTest, TryReadFieldTellsAnEmptyFieldFromAFailedRead) {
    Store(830, "CRMUpdateonline.asmx$");
    auto conn = OpenedLegacy();
    std::string text = "stale";
    EXPECT_TRUE(conn->TryReadField(830, 60, text));
    EXPECT_EQ(text, "CRMUpdateonline.asmx");
    text = "stale";
    // A missing terminator is an empty value, not an error. The text is empty here and after the
    // failed read below, so only the answer tells the two apart.
    EXPECT_TRUE(conn->TryReadField(800, 20, text)); // never written: no terminator
    EXPECT_EQ(text, "");
    Tap().Fail(LOCKDRIVER_OP_READ, TWiretap::Every);
    text = "stale";
    EXPECT_FALSE(conn->TryReadField(830, 60, text));
    EXPECT_EQ(text, "");
}

// --- a connection that is not open ---------------------------------------------------------

TEST_F(CompanySoftDogTest, EveryOperationOnAClosedConnectionAnswersWithoutTheDriver) {
    Store(540, "ABC$");
    auto conn = Connection();
    // Set again before each read, so each call has to clear the text itself and cannot pass on the
    // work of the one before.
    std::string text = "stale";
    conn->GetLockNumber(text);
    EXPECT_EQ(text, "");
    text = "stale";
    conn->ReadField(540, 10, text);
    EXPECT_EQ(text, "");
    text = "stale";
    EXPECT_FALSE(conn->TryReadField(540, 10, text));
    EXPECT_EQ(text, "");
    text = "stale";
    conn->GetEnterpriseCode(text);
    EXPECT_EQ(text, "");
    text = "stale";
    conn->GetEnterpriseCategory(text);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(conn->UpgradeLock());
    EXPECT_FALSE(conn->WriteField("x$", 540));
    EXPECT_FALSE(conn->SetFlag890(true));
    EXPECT_FALSE(conn->SetServerAddress("10.0.0.1"));
    EXPECT_FALSE(conn->SetServerPort("8004"));
    EXPECT_FALSE(conn->SetServicePath("x"));
    EXPECT_FALSE(conn->SetField370A("0"));
    EXPECT_FALSE(conn->SetField370B("0"));
    conn->CloseConnection();
    // Destroyed before the checks, so that calls or boxes from the destructor would be counted
    // too.
    conn.reset();
    EXPECT_TRUE(Tap().Calls.empty());
    EXPECT_TRUE(Reporter.Boxes.empty());
}

// --- closing -------------------------------------------------------------------------------

TEST_F(CompanySoftDogTest, CloseReleasesTheLockOnce) {
    auto conn = OpenedLegacy();
    conn->CloseConnection();
    EXPECT_FALSE(conn->IsOpen());
    // The destructor of a connection already closed must not close again: the count stays at one.
    conn.reset();
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_CLOSE), 1u);
    EXPECT_EQ(Lock().OpenHandles, 0);
    EXPECT_TRUE(Reporter.Boxes.empty());
}

TEST_F(CompanySoftDogTest, DestructorClosesAnOpenConnection) {
    // Frees the connection with no CloseConnection before it, so the one close counted below is
    // the destructor's.
    OpenedLegacy().reset();
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_CLOSE), 1u);
    EXPECT_EQ(Lock().OpenHandles, 0);
}

TEST_F(CompanySoftDogTest, FailedCloseShowsTheBoxOnceForEachFailingClose) {
    auto conn = OpenedLegacy();
    Tap().Fail(LOCKDRIVER_OP_CLOSE, TWiretap::Every);
    conn->CloseConnection();
    // A failed close keeps the connection open, which is what lets a later close try again.
    EXPECT_TRUE(conn->IsOpen());
    ASSERT_EQ(Reporter.Boxes.size(), 1u);
    EXPECT_EQ(Reporter.Boxes[0].first, texts::utf8::CloseFailedText);
    EXPECT_EQ(Reporter.Boxes[0].second, texts::utf8::CloseFailedCaption);
    // Freeing tries again through the connection (a second box), then through the handle.
    conn.reset();
    EXPECT_EQ(Reporter.Boxes.size(), 2u);
    // One close from CloseConnection and two from freeing make three. The last, through the
    // handle, fails without a box, hence only two boxes.
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_CLOSE), 3u);
}

TEST_F(CompanySoftDogTest, CloseThatSucceedsOnTheRetryEndsTheRetries) {
    auto conn = OpenedLegacy();
    // Fails just the next driver call, whatever it is: if two calls were made so far, the third.
    // Here that is the close made by CloseConnection.
    Tap().Fail(TWiretap::AnyOperation, Tap().CallCount() + 1);
    conn->CloseConnection();
    conn.reset();
    EXPECT_EQ(Reporter.Boxes.size(), 1u);
    // The failed close and the destructor's successful one. The handle makes no third attempt once
    // the lock is released, and the success adds no box.
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_CLOSE), 2u);
    EXPECT_EQ(Lock().OpenHandles, 0);
}

} // namespace
