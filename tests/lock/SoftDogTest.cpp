// The lock handle against the wiretap's in-memory lock: what each operation passes and keeps.
#include "SoftDogForAdvanced.h"
#include "Wiretap.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>

namespace {

using testsupport::Words;

// The tests drive a TSoftDog whose entry point is the wiretap, a single shared object that records
// each driver call and answers from its in-memory lock. Because that state is shared, it is reset
// before and after each test, so an arranged failure, an unplugged lock or an upgraded one cannot
// leak into the next. A test gets a handle from Legacy or Opened, changes the lock or arranges a
// failure, then compares the handle's answers with the recorded calls and the lock's state.
class SoftDogTest : public ::testing::Test {
protected:
    void SetUp() override { Tap().Reset(); }
    void TearDown() override { Tap().Reset(); }
    static TWiretap& Tap() { return TWiretap::Instance(); }
    static TMemoryLock& Lock() { return Tap().Lock; }
    // Building the handle makes no driver call, so the first recorded call of a test is its own
    // find.
    static std::unique_ptr<TSoftDog> Legacy() {
        const Words& w = Lock().LegacyWords;
        return std::make_unique<TSoftDog>(&TWiretap::Entry, w[0], w[1], w[2], w[3]);
    }
    // Find must come before open, which passes on the identifier that find returned. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
    // here the test goes on with a handle that may not be open.
    static std::unique_ptr<TSoftDog> Opened() {
        auto dog = Legacy();
        EXPECT_TRUE(dog->FindLock());
        EXPECT_TRUE(dog->OpenLock());
        return dog;
    }
};

TEST_F(SoftDogTest, FindAndOpenPassTheAccessWordsAndTheFoundIdentifier) {
    auto dog = Opened();
    // ASSERT stops the test here, since the lines below index the first two calls.
    ASSERT_EQ(Tap().Calls.size(), 2u);
    EXPECT_EQ(Tap().Calls[0].Operation, LOCKDRIVER_OP_FIND);
    EXPECT_EQ(Tap().Calls[0].Params, Lock().LegacyWords);
    EXPECT_EQ(Tap().Calls[1].Operation, LOCKDRIVER_OP_OPEN);
    EXPECT_EQ(Tap().Calls[1].Params, Lock().LegacyWords);
    EXPECT_EQ(Tap().Calls[1].HardwareIdIn, Lock().HardwareID);
    EXPECT_EQ(Tap().Calls[1].Lp2, 0u);
    EXPECT_TRUE(dog->IsOpen());
    EXPECT_EQ(dog->LastOperation(), LOCKDRIVER_OP_OPEN);
    EXPECT_EQ(dog->LastResult(), 0);
}

struct LockNumberCase {
    std::uint32_t Id;
    const char* Expected;
    // GoogleTest finds this by argument-dependent lookup and prints the expected number for a case
    // instead of its raw bytes.
    friend void PrintTo(const LockNumberCase& c, std::ostream* os) { *os << c.Expected; }
};

class LockNumberTest : public SoftDogTest, public ::testing::WithParamInterface<LockNumberCase> {};

TEST_P(LockNumberTest, IsEightUpperCaseHexDigitsZeroPadded) {
    // Set after the fixture's reset and before the find, which hands the identifier to the handle.
    Lock().HardwareID = GetParam().Id;
    auto dog = Legacy();
    ASSERT_TRUE(dog->FindLock());
    // The old content must vanish: the number replaces the string, whereas ReadMemory appends to
    // it.
    std::string number = "stale";
    dog->GetLockNumber(number);
    EXPECT_EQ(number, GetParam().Expected);
}

// 255 is FF and so needs six zeros in front; the last two cases have the top bit set, which an
// unsigned 32-bit value must carry through unchanged.
INSTANTIATE_TEST_SUITE_P(Identifiers, LockNumberTest,
                         ::testing::Values(LockNumberCase{0, "00000000"},
                                           LockNumberCase{255, "000000FF"},
                                           LockNumberCase{0x0012ABCD, "0012ABCD"},
                                           LockNumberCase{0xDEADBEEF, "DEADBEEF"},
                                           LockNumberCase{0xFFFFFFFF, "FFFFFFFF"}));

TEST_F(SoftDogTest, FailedFindClearsTheLockNumberAndKeepsTheResult) {
    auto dog = Legacy();
    // A successful find comes first so that there is a number to clear; otherwise the empty string
    // would prove nothing.
    ASSERT_TRUE(dog->FindLock());
    Lock().Plugged = false;
    EXPECT_FALSE(dog->FindLock());
    std::string number = "stale";
    dog->GetLockNumber(number);
    EXPECT_EQ(number, "");
    EXPECT_EQ(dog->LastOperation(), LOCKDRIVER_OP_FIND);
    EXPECT_NE(dog->LastResult(), 0);
}

TEST_F(SoftDogTest, OpenFailureLeavesTheHandleClosed) {
    auto dog = Legacy();
    ASSERT_TRUE(dog->FindLock());
    Tap().Fail(LOCKDRIVER_OP_OPEN, TWiretap::Every);
    EXPECT_FALSE(dog->OpenLock());
    EXPECT_FALSE(dog->IsOpen());
    EXPECT_EQ(dog->LastResult(), TWiretap::FailCode);
    // Runs the destructor now, while its calls can still be counted.
    dog.reset();
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_CLOSE), 0u) << "nothing to close";
}

TEST_F(SoftDogTest, ReadAppendsEveryByteIncludingZerosAndPassesOffsetAndCount) {
    // The explicit length is needed: built from the literal alone, the string would end at the
    // first zero byte and hold 4 characters, not 10.
    const std::string stored("ABC$\0\0\0\0\0\0", 10);
    std::copy(stored.begin(), stored.end(), Lock().Memory.begin() + 540);
    auto dog = Opened();
    std::string text = "x";
    ASSERT_TRUE(dog->ReadMemory(540, 10, text));
    EXPECT_EQ(text, "x" + stored);
    EXPECT_EQ(text.size(), 11u);
    EXPECT_EQ(Tap().Calls.back().Operation, LOCKDRIVER_OP_READ);
    EXPECT_EQ(Tap().Calls.back().Params[0], 540);
    EXPECT_EQ(Tap().Calls.back().Params[1], 10);
    EXPECT_EQ(dog->Params()[0], 540) << "offset and count overwrite the first two access words";
}

TEST_F(SoftDogTest, FailedReadLeavesTheTextAlone) {
    auto dog = Opened();
    Tap().Fail(LOCKDRIVER_OP_READ, TWiretap::Every);
    std::string text = "kept";
    EXPECT_FALSE(dog->ReadMemory(0, 10, text));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(dog->LastOperation(), LOCKDRIVER_OP_READ);
    EXPECT_EQ(dog->LastResult(), TWiretap::FailCode);
}

TEST_F(SoftDogTest, WritePassesTheTextLengthAsCountWithOneZeroByteAfter) {
    auto dog = Opened();
    ASSERT_TRUE(dog->WriteMemory("8004$", 820));
    // The reference points into a vector, so it holds only until the next driver call is recorded.
    const TTappedCall& call = Tap().Calls.back();
    EXPECT_EQ(call.Operation, LOCKDRIVER_OP_WRITE);
    EXPECT_EQ(call.Params[0], 820);
    EXPECT_EQ(call.Params[1], 5) << "the count leaves out the zero byte";
    EXPECT_EQ(call.Data, std::string("8004$\0", 6));
    // The counted text fills bytes 820 to 824; byte 825 lies past the count.
    EXPECT_EQ(std::string(Lock().Memory.begin() + 820, Lock().Memory.begin() + 826),
              std::string("8004$\0", 6));
}

TEST_F(SoftDogTest, WriteKeepsBytesWithCodeZeroInsideTheText) {
    auto dog = Opened();
    // The count must come from the string's size, 3; measuring up to the first zero byte would
    // give 1.
    const std::string text("a\0b", 3);
    ASSERT_TRUE(dog->WriteMemory(text, 10));
    EXPECT_EQ(Tap().Calls.back().Params[1], 3);
    EXPECT_EQ(std::string(Lock().Memory.begin() + 10, Lock().Memory.begin() + 13), text);
}

TEST_F(SoftDogTest, WriteTooLongForTheCountWordNeverReachesTheDriver) {
    auto dog = Opened();
    const std::size_t before = Tap().Calls.size();
    // A 16-bit count holds at most 65535. Cut down to fit, 70000 would become 4464 and a partial
    // write could pass for a whole one, so the handle refuses before any call.
    EXPECT_FALSE(dog->WriteMemory(std::string(70000, 'x'), 0));
    EXPECT_EQ(Tap().Calls.size(), before);
}

TEST_F(SoftDogTest, UpgradePassesTheTextAndAZeroByteAndLeavesTheWordsAlone) {
    auto dog = Opened();
    ASSERT_TRUE(dog->UpgradeMemory("UPGRADE8"));
    const TTappedCall& call = Tap().Calls.back();
    EXPECT_EQ(call.Operation, LOCKDRIVER_OP_UPGRADE);
    // Eight characters and the zero byte make nine.
    EXPECT_EQ(call.Data, std::string("UPGRADE8\0", 9));
    EXPECT_EQ(call.Params, Lock().LegacyWords);
    EXPECT_TRUE(Lock().Upgraded);
}

TEST_F(SoftDogTest, UpgradeWithAShortTextStillHandsTheDriverNineBytes) {
    auto dog = Opened();
    EXPECT_FALSE(dog->UpgradeMemory("abc"));
    // Three characters are padded with six zeros to nine bytes; the call is made even though the
    // upgrade then fails.
    EXPECT_EQ(Tap().Calls.back().Data, std::string("abc\0\0\0\0\0\0", 9));
}

TEST_F(SoftDogTest, CloseOnAHandleNeverOpenedMakesNoCallAndKeepsTheLastResult) {
    auto dog = Legacy();
    // The failing find leaves a nonzero result, so a close that overwrote it would be noticed.
    Lock().Plugged = false;
    EXPECT_FALSE(dog->FindLock());
    const auto op = dog->LastOperation();
    const auto result = dog->LastResult();
    EXPECT_TRUE(dog->CloseLock());
    EXPECT_EQ(Tap().Calls.size(), 1u);
    EXPECT_EQ(dog->LastOperation(), op);
    EXPECT_EQ(dog->LastResult(), result);
}

TEST_F(SoftDogTest, CloseReleasesTheHandleOnce) {
    auto dog = Opened();
    EXPECT_TRUE(dog->CloseLock());
    EXPECT_FALSE(dog->IsOpen());
    // Closing a closed handle succeeds without a driver call, and so does destroying it, which
    // keeps the count at one.
    EXPECT_TRUE(dog->CloseLock());
    dog.reset();
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_CLOSE), 1u);
    EXPECT_EQ(Lock().OpenHandles, 0);
}

TEST_F(SoftDogTest, FailedCloseStaysOpenAndTheDestructorTriesAgain) {
    auto dog = Opened();
    // Calls are counted from the reset, not from this line. Only the third fails, so the
    // destructor's close, the fourth, succeeds and releases the handle.
    Tap().Fail(TWiretap::AnyOperation, 3); // the close after find and open
    EXPECT_FALSE(dog->CloseLock());
    EXPECT_TRUE(dog->IsOpen());
    dog.reset();
    EXPECT_EQ(Tap().CountOf(LOCKDRIVER_OP_CLOSE), 2u);
    EXPECT_EQ(Lock().OpenHandles, 0);
}

TEST_F(SoftDogTest, SetAccessWordsChangesWhatFindAndOpenPass) {
    // An upgraded lock answers to the current words, so the find with the legacy words fails
    // first.
    Lock().Upgraded = true;
    auto dog = Legacy();
    EXPECT_FALSE(dog->FindLock());
    const Words& w = Lock().CurrentWords;
    dog->SetAccessWords(w[0], w[1], w[2], w[3]);
    EXPECT_TRUE(dog->FindLock());
    EXPECT_TRUE(dog->OpenLock());
    EXPECT_EQ(Tap().Calls.back().Params, w);
}

TEST_F(SoftDogTest, NoEntryPointFailsEveryOperationWithoutCrashing) {
    TSoftDog dog(nullptr, 1, 2, 3, 4);
    std::string text;
    EXPECT_FALSE(dog.FindLock());
    EXPECT_FALSE(dog.OpenLock());
    EXPECT_FALSE(dog.ReadMemory(0, 4, text));
    EXPECT_FALSE(dog.WriteMemory("x", 0));
    EXPECT_FALSE(dog.UpgradeMemory("UPGRADE8"));
    // With no handle ever opened there is nothing to release, so close succeeds even without an
    // entry point.
    EXPECT_TRUE(dog.CloseLock());
    EXPECT_EQ(text, "");
}

// A driver library of another maker may throw from its entry point: the guard turns that into
// a failed answer, so the handle reports failure by result and nothing unwinds into the program.
std::uint16_t LOCKDRIVER_CALL ThrowingEntry(std::uint16_t, std::uint16_t*, std::uint32_t*,
                                            std::uint32_t*, std::uint16_t*, std::uint16_t*,
                                            std::uint16_t*, std::uint16_t*, unsigned char*) {
    throw std::runtime_error("driver fault");
}

TEST(ForeignEntryTest, AThrowingDriverAnswersAFailedCall) {
    TSoftDog dog(&ThrowingEntry, 1, 2, 3, 4);
    EXPECT_FALSE(dog.FindLock());
    EXPECT_EQ(dog.LastOperation(), LOCKDRIVER_OP_FIND);
    // The guard stores this code as the result, since a driver that throws returns none of its
    // own.
    EXPECT_EQ(dog.LastResult(), TDriverBlock::DriverThrew);
    EXPECT_FALSE(dog.OpenLock());
    EXPECT_FALSE(dog.IsOpen());
}

} // namespace
