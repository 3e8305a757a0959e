// Enterprise code decoding: DES known answers, block framing, hexadecimal and cut-at-character.
#include "EnterpriseCode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

// Bytes of a hexadecimal text, written independently of the unit under test.
std::string Bytes(const std::string& hex) {
    // Reads two digits at a time, so "4142" gives "AB", and an odd last digit is dropped. Meant
    // for the tables here, since text without a digit makes std::stoi throw.
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Names each case of a table after its Name field.
struct ByName {
    // A template, so that one functor serves each row type that has a Name. GoogleTest wants these
    // names unique within a suite and made of letters and digits, so a new row needs a name like
    // that.
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.Name;
    }
};

// --- DES known answers ---------------------------------------------------------------------

struct KnownAnswer {
    // Key, Plain and Cipher are hexadecimal, 16 digits for one block of 8 bytes. Cipher is in
    // capitals because it is compared as text with what EncryptTextToHex returns.
    const char* Name;
    const char* Key;
    const char* Plain;
    const char* Cipher;
    // Puts the row's name into test output in place of its raw fields.
    friend void PrintTo(const KnownAnswer& row, std::ostream* out) { *out << row.Name; }
};

class DesKnownAnswerTest : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(DesKnownAnswerTest, DecryptsAndEncrypts) {
    const KnownAnswer& row = GetParam();
    // Decryption drops the plaintext's trailing zero bytes.
    std::string plain = Bytes(row.Plain);
    // For a plaintext of zeros only, as in the VarKey rows, find_last_not_of gives npos; adding 1
    // wraps to 0 and the whole text is erased, so an empty result is expected.
    plain.erase(plain.find_last_not_of('\0') + 1);
    EXPECT_EQ(DecryptText(Bytes(row.Cipher), Bytes(row.Key)), plain);
    // Encryption gets all 8 bytes, trailing zeros included, since these are part of the known
    // answer.
    EXPECT_EQ(EncryptTextToHex(Bytes(row.Plain), Bytes(row.Key)), row.Cipher);
}

// The FIPS 46 worked example and rows of NIST SP 800-17's known-answer tables (variable
// plaintext, variable key, permutation and substitution), checked with the openssl command line.
INSTANTIATE_TEST_SUITE_P(
    Vectors, DesKnownAnswerTest,
    ::testing::Values(
        KnownAnswer{"Classic", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        // The same key with every parity bit cleared: parity is ignored.
        KnownAnswer{"ParityIgnored", "123456789ABCDEF0", "0123456789ABCDEF", "85E813540F0AB405"},
        KnownAnswer{"VarPlain1", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        KnownAnswer{"VarPlain2", "0101010101010101", "4000000000000000", "DD7F121CA5015619"},
        KnownAnswer{"VarPlain3", "0101010101010101", "2000000000000000", "2E8653104F3834EA"},
        KnownAnswer{"VarPlain4", "0101010101010101", "1000000000000000", "4BD388FF6CD81D4F"},
        KnownAnswer{"VarPlain64", "0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
        KnownAnswer{"VarKey1", "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
        KnownAnswer{"VarKey2", "4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
        KnownAnswer{"VarKey3", "2001010101010101", "0000000000000000", "7AD16FFB79C45926"},
        KnownAnswer{"VarKey4", "1001010101010101", "0000000000000000", "D3746294CA6A6CF3"},
        KnownAnswer{"VarKey56", "0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
        KnownAnswer{"Permutation1", "1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
        KnownAnswer{"Substitution1", "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"}),
    ByName());

// --- framing of the field text -------------------------------------------------------------

const std::string FramingKey = "Key12345";
// "ENTERPRISE-00042" under FramingKey, checked with the openssl command line.
const std::string TwoBlocks = "AB51FC7052ED2A91F1AB963E723DABF6";

struct FramingCase {
    const char* Name;
    std::string Hex;
    std::string Key;
    // Counts whole pairs of digits: 39 characters give 19 bytes.
    std::size_t HexBytes; // length of HexToText's result
    std::string Plain;
    friend void PrintTo(const FramingCase& row, std::ostream* out) { *out << row.Name; }
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, DecodesWholeBlocksAndDropsTrailingZeros) {
    const FramingCase& row = GetParam();
    // The two steps are checked one by one and then as the single call DecryptHexText, which has
    // to give the same text.
    const std::string data = HexToText(row.Hex);
    EXPECT_EQ(data.size(), row.HexBytes);
    EXPECT_EQ(DecryptText(data, row.Key), row.Plain);
    EXPECT_EQ(DecryptHexText(row.Hex, row.Key), row.Plain);
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Decoding takes whole blocks of 8 bytes. 14 digits give 7 bytes, no block and so an empty text;
// 39 digits give 19 bytes, two blocks and 3 bytes over. Zero bytes are dropped at the end of the
// text only, even when they fill a whole block, while those in the middle stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramingTest,
    ::testing::Values(
        FramingCase{"TwoBlocks", TwoBlocks, FramingKey, 16, "ENTERPRISE-00042"},
        // The most the field holds before its terminator: 19 bytes, the last 3 ignored.
        FramingCase{"ThirtyNineCharacters", TwoBlocks + "0A1B2C3", FramingKey, 19,
                    "ENTERPRISE-00042"},
        FramingCase{"FourteenCharacters", TwoBlocks.substr(0, 14), FramingKey, 7, ""},
        FramingCase{"Empty", "", FramingKey, 0, ""},
        FramingCase{"TrailingZerosRemoved", "4FE76F156FB7B663", FramingKey, 8, "ABC"},
        FramingCase{"ZeroLastBlockDisappears", "5941E423D879BB213FB2A89131BC53E6", FramingKey, 16,
                    "ABCDEFGH"},
        FramingCase{"OnlyZerosGiveEmpty", "3FB2A89131BC53E6", FramingKey, 8, ""},
        FramingCase{"InnerZerosKept", "EC4FAEA4C7F64655", FramingKey, 8, "AB\0\0CD"s},
        FramingCase{"LowerCase", Lower(TwoBlocks), FramingKey, 16, "ENTERPRISE-00042"},
        // "abc" is used as 61 62 63 00 00 00 00 00.
        FramingCase{"ShortKeyZeroPadded", "2750CF8D6427AD83", "abc", 8, "SHORTKEY"},
        FramingCase{"LongKeyFirstEightOnly", TwoBlocks, FramingKey + "-and-more", 16,
                    "ENTERPRISE-00042"}),
    ByName());

TEST(KeyPaddingTest, ShortKeyIsPaddedWithZeroBytesOnly) {
    // Padding must be zero bytes, not spaces or the key repeated.
    EXPECT_NE(DecryptHexText("2750CF8D6427AD83", "abc     "), "SHORTKEY");
    EXPECT_NE(DecryptHexText("2750CF8D6427AD83", "abcabcab"), "SHORTKEY");
    // The s suffix keeps the written zero bytes; as a plain literal the key would end after "abc".
    // Padding by hand has to equal the padding done inside.
    EXPECT_EQ(DecryptHexText("2750CF8D6427AD83", "abc\0\0\0\0\0"s), "SHORTKEY");
}

// --- hexadecimal ---------------------------------------------------------------------------

struct HexValue {
    const char* Text;
    // 64 bits, so the 16-digit rows use the full width, up to the top bit.
    std::uint64_t Value;
    friend void PrintTo(const HexValue& row, std::ostream* out) { *out << '"' << row.Text << '"'; }
};

class HexToIntTest : public ::testing::TestWithParam<HexValue> {};

TEST_P(HexToIntTest, ReadsDigitsOfEitherCase) {
    EXPECT_EQ(HexToInt(GetParam().Text), GetParam().Value);
}

// Empty text counts as 0 and is no error. Mixed case may occur in one text: "Ff" is 15 * 16 + 15 =
// 255.
INSTANTIATE_TEST_SUITE_P(Values, HexToIntTest,
                         ::testing::Values(HexValue{"", 0}, HexValue{"0", 0}, HexValue{"9", 9},
                                           HexValue{"A", 10}, HexValue{"f", 15},
                                           HexValue{"Ff", 255}, HexValue{"fF", 255},
                                           HexValue{"0123456789abcdef", 0x0123456789ABCDEFull},
                                           HexValue{"FEDCBA9876543210", 0xFEDCBA9876543210ull}));

class NotHexTest : public ::testing::TestWithParam<std::string> {};

TEST_P(NotHexTest, RaisesTheExactMessage) {
    // Caught by hand because the message and the kind are both checked, which EXPECT_THROW cannot
    // do.
    try {
        HexToInt(GetParam());
        FAIL() << "no error for " << ::testing::PrintToString(GetParam());
    } catch (const TDecodeError& e) {
        EXPECT_STREQ(e.what(), "错误：不是一个 Hex 字符串！");
        EXPECT_EQ(e.Kind(), TDecodeErrorKind::NotHex);
    }
}

// Neighbours of the digit ranges, separators, a zero byte and high bytes.
INSTANTIATE_TEST_SUITE_P(Characters, NotHexTest,
                         ::testing::Values("G", "g", "/", ":", "@", "`", "1 ", " 1", "-1", "0x10",
                                           "1\0"s, "\xC6\xF3", "\xFF", "Ａ", "123456789abcdefZ"));

TEST(HexToTextTest, OneBytePerPairAnyValue) {
    // The s suffix is needed because the expected text starts with a zero byte.
    EXPECT_EQ(HexToText("00417aFF80"), "\0\x41\x7a\xff\x80"s);
    // The third digit has no partner and adds no byte; a single digit, as in the next check, gives
    // no byte at all.
    EXPECT_EQ(HexToText("414"), "A");
    EXPECT_EQ(HexToText("4"), "");
}

TEST(HexToTextTest, BadCharacterInThePairedPartRaises) {
    // "41\0" and "42" are joined at run time, because in one literal \0 followed by 42 would be
    // read as the single octal escape \042. The zero byte then falls into the second pair, where
    // it is an error.
    for (const std::string& text : {"G1"s, "1G"s, "41 2"s, "4142z4"s, "41\0"s + "42"}) {
        EXPECT_THROW(HexToText(text), TDecodeError) << ::testing::PrintToString(text);
        // The error has to pass through the decrypting call too, before any block is decoded.
        EXPECT_THROW(DecryptHexText(text, FramingKey), TDecodeError)
            << ::testing::PrintToString(text);
    }
}

TEST(HexToTextTest, BadFinalUnpairedCharacterIsIgnored) {
    // Five characters make two pairs, and the fifth is never read as a digit, so it may be
    // anything. The same character inside a pair raises, as the test before shows.
    EXPECT_EQ(HexToText("4142Z"), "AB");
    EXPECT_EQ(HexToText("4142\0"s), "AB");
    EXPECT_EQ(DecryptHexText(TwoBlocks + "$", FramingKey), "ENTERPRISE-00042");
}

// --- cut at character ----------------------------------------------------------------------

struct CutCase {
    const char* Name;
    std::string Text;
    // Compared as a single byte, so a zero byte or half of a GBK character can be the mark as
    // well.
    char Ch;
    std::string Expected;
    friend void PrintTo(const CutCase& row, std::ostream* out) { *out << row.Name; }
};

class CutAtCharTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutAtCharTest, KeepsThePartBeforeTheFirstOccurrence) {
    EXPECT_EQ(CutAtChar(GetParam().Text, GetParam().Ch), GetParam().Expected);
}

// Text without the mark gives an empty result and not the whole text, just like a mark in first
// place. Only the first mark counts: "AB$CD$$" gives "AB".
INSTANTIATE_TEST_SUITE_P(
    Cases, CutAtCharTest,
    ::testing::Values(CutCase{"First", "$ABC", '$', ""}, CutCase{"Absent", "ABC", '$', ""},
                      CutCase{"EmptyText", "", '$', ""}, CutCase{"Last", "ABC$", '$', "ABC"},
                      CutCase{"Repeated", "AB$CD$$", '$', "AB"},
                      CutCase{"ZeroBytesAround", "\0A\0$\0B$"s, '$', "\0A\0"s},
                      CutCase{"AtZeroByte", "AB\0CD\0"s, '\0', "AB"},
                      CutCase{"HighByte", "\xC6\xF3\xD2\xB5", '\xD2', "\xC6\xF3"}),
    ByName());

// --- round trip ----------------------------------------------------------------------------

class RoundTripTest : public ::testing::TestWithParam<std::string> {};

TEST_P(RoundTripTest, EncryptedHexDecryptsToThePlainText) {
    const std::string hex = EncryptTextToHex(GetParam(), FramingKey);
    // Rounds up to whole blocks, with 16 digits for each: 9 bytes give (9 + 7) / 8 = 2 blocks and
    // 32 digits, and 8 bytes give 1 block and 16.
    EXPECT_EQ(hex.size(), (GetParam().size() + 7) / 8 * 16);
    // npos means that no character lies outside the digits and capital letters listed.
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    // Holds for texts that do not end in a zero byte, since decoding drops trailing zeros along
    // with the padding; a new row must keep to that.
    EXPECT_EQ(DecryptHexText(hex, FramingKey), GetParam());
}

// One byte, a whole block, a block and one, the field's most (16), GBK text, zero bytes inside.
INSTANTIATE_TEST_SUITE_P(Texts, RoundTripTest,
                         ::testing::Values("A", "ENT-0001", "ENT-00012", "ENTERPRISE-00042",
                                           "\xC6\xF3\xD2\xB5\xB4\xFA\xC2\xEB", // GBK 企业代码
                                           "\xC6\xF3\xD2\xB5-42", "A\0\0B"s, "\x80\xFF\x01"));

TEST(EncryptTextToHexTest, EmptyTextGivesEmptyText) {
    // No bytes make no block: nothing is padded up to a full one.
    EXPECT_EQ(EncryptTextToHex("", FramingKey), "");
}

TEST(EncryptTextToHexTest, GbkTextMatchesTheCommandLine) {
    // Eight GBK bytes fill exactly one block, so the result has 16 digits and no padding is
    // involved.
    EXPECT_EQ(EncryptTextToHex("\xC6\xF3\xD2\xB5\xB4\xFA\xC2\xEB", FramingKey), "5F749DFF603ED2E6");
}

// A context keyed once is reused for the same key and direction: changing either must rekey.
TEST(KeyedContextTest, AlternatingKeysAndDirectionsNeverMix) {
    const std::string classicKey = Bytes("133457799BBCDFF1");
    const std::string classicPlain = Bytes("0123456789ABCDEF");
    // Ten bytes, so two blocks, the second one padded with zeros.
    const std::string other = EncryptTextToHex("ENT-000123", FramingKey);
    // The calls change key and direction together, then the key alone twice, then the direction
    // alone. Going round again adds a change of key while encrypting, and starts from the context
    // the previous round left.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(EncryptTextToHex(classicPlain, classicKey), "85E813540F0AB405");
        EXPECT_EQ(DecryptHexText(other, FramingKey), "ENT-000123");
        EXPECT_EQ(DecryptText(Bytes("85E813540F0AB405"), classicKey), classicPlain);
        EXPECT_EQ(DecryptHexText(other, FramingKey), "ENT-000123");
        EXPECT_EQ(EncryptTextToHex("ENT-000123", FramingKey), other);
    }
    // A failed decode in between leaves the next one sound.
    EXPECT_THROW(DecryptHexText("zz" + other, FramingKey), TDecodeError);
    // The failed call above raised on "zz", and the same key and direction must still give the
    // right text.
    EXPECT_EQ(DecryptHexText(other, FramingKey), "ENT-000123");
}

// --- once-per-process set-up ---------------------------------------------------------------

TEST(DesSetUpTest, FirstUseFromManyThreadsAgrees) {
    // Each test runs in a process of its own under CTest, so these threads race the set-up.
    std::vector<std::string> results(4);
    // The results already have their final size, so the references stay valid, and each thread
    // writes to its own element, which needs no lock.
    std::vector<std::thread> threads;
    for (std::string& result : results)
        threads.emplace_back([&result] {
            // Repeats keep the threads overlapping after the first call; the last result is the
            // one compared.
            for (int i = 0; i < 50; ++i)
                result = DecryptHexText(TwoBlocks, FramingKey);
        });
    // All threads are joined before the results are read, which makes their writes visible here.
    for (std::thread& t : threads)
        t.join();
    for (const std::string& result : results)
        EXPECT_EQ(result, "ENTERPRISE-00042");
}

// Without the legacy provider, DES raises a clear error and everything else still works.
int DecodeWithoutLegacyProvider() {
    // An existing but empty directory, so that the search for the provider module finds nothing
    // there.
    const auto empty = std::filesystem::temp_directory_path() / "cipher-tests-no-modules";
    std::filesystem::create_directories(empty);
    // Must come before the first use of DES in the process, because the variable is read when the
    // provider is loaded. The change lasts for the rest of the process.
    setenv("OPENSSL_MODULES", empty.c_str(), 1);
    // The second try shows that the error comes back each time and not just during the first
    // set-up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            DecryptHexText(TwoBlocks, FramingKey);
            // Each way to fail has a return value of its own, as the process's exit code is what
            // the test outside gets to see.
            return 1;
        } catch (const TDecodeError& e) {
            if (std::string(e.what()) != DesUnavailableMessage ||
                e.Kind() != TDecodeErrorKind::DesUnavailable)
                return 2;
        }
        try {
            EncryptTextToHex("A", FramingKey);
            return 3;
        } catch (const TDecodeError&) {
        }
    }
    // "0123" is 2 bytes and so no whole block: DES is not needed, and the answer is empty rather
    // than an error. Plain hexadecimal decoding does not depend on it either.
    if (DecryptHexText("0123", FramingKey) != "" || HexToText("4142") != "AB")
        return 4;
    if (DesWorks())
        return 5;
    return 0;
}

TEST(DesSetUpTest, TheKnownAnswerHoldsWhereDesIsLoaded) {
    // The counterpart of the check in DecodeWithoutLegacyProvider, where DesWorks() has to be
    // false.
    EXPECT_TRUE(DesWorks());
}

TEST(DesSetUpTest, MissingProviderRaisesTheError) {
    // A fresh process, so that the provider is loaded there for the first time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 0 means that all steps went as expected. The changed environment stays in the
    // child process and cannot spoil the DES tests in this one.
    EXPECT_EXIT(std::exit(DecodeWithoutLegacyProvider()), ::testing::ExitedWithCode(0), "");
}

} // namespace
