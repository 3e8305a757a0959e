// Lock bytes on the memo: any value of the view command's fields becomes exactly one line.
#include "CodePage936.h"
#include "ProgramTexts.h"
#include "UpgradeSoftdog.h"

#include <QPlainTextEdit>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A character that would break a memo line or mark it up on its own.
bool BreaksALine(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

std::string Bytes(unsigned first, int second = -1) {
    std::string bytes(1, static_cast<char>(first));
    if (second >= 0) {
        bytes += static_cast<char>(second);
    }
    return bytes;
}

// Every one- and two-byte value a field can start with: something shows, nothing breaks the line.
TEST(LockTextTest, EveryOneAndTwoByteValueShowsAsOneLine) {
    std::size_t breaking = 0;
    std::string first;
    for (unsigned a = 0; a < 256; ++a) {
        for (int b = -1; b < 256; ++b) {
            const std::string bytes = Bytes(a, b);
            const QString text = LockText(bytes);
            const bool bad = text.isEmpty() || std::any_of(text.begin(), text.end(), BreaksALine);
            if (bad && breaking++ == 0) {
                first = bytes;
            }
        }
    }
    EXPECT_EQ(breaking, 0u) << "first: " << testing::PrintToString(first);
}

struct ShownCase {
    const char* Label;
    std::string Bytes;
    QString Shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.Label;
}

class LockTextTableTest : public ::testing::TestWithParam<ShownCase> {};

// What the operator reads for a value, through the memo itself.
TEST_P(LockTextTableTest, IsShownAsOneMemoLine) {
    Tmain window;
    window.AddLine(texts::CategoryLabel + LockText(GetParam().Bytes));
    EXPECT_EQ(window.Memo->document()->blockCount(), 1);
    EXPECT_EQ(window.Memo->toPlainText().toStdString(),
              (texts::CategoryLabel + GetParam().Shown).toStdString());
}

const QString Bad = QString(QChar::ReplacementCharacter);

INSTANTIATE_TEST_SUITE_P(
    Values, LockTextTableTest,
    ::testing::Values(
        ShownCase{"Empty", "", QString()}, ShownCase{"Ascii", "A1-b", QStringLiteral("A1-b")},
        ShownCase{"Chinese", "\xC6\xF3\xD2\xB5", QStringLiteral("企业")},
        ShownCase{"LoneLeadByteAtTheEnd", "AB\x81", QStringLiteral("AB") + Bad},
        ShownCase{"LeadByteThenSpace", "\x81 x", Bad + QStringLiteral(" x")},
        ShownCase{"ZeroBytes", std::string("a\0\0b", 4), QStringLiteral("a") + Bad + Bad + "b"},
        ShownCase{"NewLineAndReturn", "1\n2\r3", QStringLiteral("1") + Bad + "2" + Bad + "3"},
        ShownCase{"Escape", "\x1b[2J", Bad + QStringLiteral("[2J")},
        ShownCase{"Delete", "\x7f", Bad}, ShownCase{"Tab", "a\tb", QStringLiteral("a") + Bad + "b"},
        ShownCase{"EuroSign", "\x80", QStringLiteral("€")}),
    [](const auto& c) { return std::string(c.param.Label); });

} // namespace
