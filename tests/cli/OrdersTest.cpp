// The orders file's reader: a table of bad files, each with the one error that names its line
// and column, a table of good ones, and the files that must never be read.
#include "Orders.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

namespace {

// Parse is given the bytes separately, so no file of this name has to exist; the expected messages
// contain it.
const QString Name = QStringLiteral("orders.csv");

struct BadCase {
    const char* Label;
    QByteArray Bytes;
    int Line;
    // The number of the field, counted from 1, not of the character; 0 when the error concerns the
    // whole line or file, and the message then gives no column.
    int Column;
    QString Problem; // the message after its "line, column:" part
    // Makes GoogleTest print the label for a failing row rather than the contents of the struct.
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.Label; }
};

// Must stay above Lines and BadCases, which use it while the file's globals are initialized from
// top to bottom. Its order makes lock column 1, order column 2 and customer column 3 in the rows
// below.
const QByteArray Header = "lock,order,customer\n";

// A header and data lines of n lines in all.
QByteArray Lines(int n) {
    QByteArray bytes = Header;
    // Starts at 1 because the header is already one line: Lines(100001) has 100000 data lines.
    for (int i = 1; i < n; ++i) {
        // The large base keeps each number at eight hexadecimal digits and the counter keeps them
        // distinct (10000001, 10000002 and so on), so no line is refused for its lock before the
        // line limit matters.
        bytes += QByteArray::number(0x10000000 + i, 16) + ",WO-1,Acme\n";
    }
    return bytes;
}

const BadCase BadCases[] = {
    {"NotUtf8", Header + "0005C3E9,WO-1,\xff\xfe\n", 2, 3, "不是有效的 UTF-8 文本"},
    {"OverlongUtf8", Header + "0005C3E9,WO-1,\xC0\xAF\n", 2, 3, "不是有效的 UTF-8 文本"},
    {"Surrogate", Header + "0005C3E9,\xED\xA0\x80,Acme\n", 2, 2, "不是有效的 UTF-8 文本"},
    {"NotUtf8InTheHeader", "lock,ord\xE9r,customer\n0005C3E9,WO-1,Acme\n", 1, 2,
     "不是有效的 UTF-8 文本"},
    {"MissingColumn", "lock,order\n0005C3E9,WO-1\n", 1, 0, "表头缺少必需的列 customer"},
    {"UnknownColumn", "lock,order,customer,colour\n", 1, 4,
     "未知的列“colour”，应为 lock、order、customer、category 或 code"},
    // Names are exact: a column named otherwise is none of them.
    {"ColumnNameInCapitals", "Lock,order,customer\n", 1, 1,
     "未知的列“Lock”，应为 lock、order、customer、category 或 code"},
    {"DuplicatedColumn", "lock,order,customer,order\n", 1, 4, "列“order”重复，第 2 列已有"},
    {"LockOfSevenDigits", Header + "0005C3E,WO-1,Acme\n", 2, 1,
     "“0005C3E”不是锁编号（8 位十六进制数字）"},
    {"LockNotHexadecimal", Header + "0005C3EG,WO-1,Acme\n", 2, 1,
     "“0005C3EG”不是锁编号（8 位十六进制数字）"},
    {"LockWithABlank", Header + " 0005C3E9,WO-1,Acme\n", 2, 1,
     "“ 0005C3E9”不是锁编号（8 位十六进制数字）"},
    {"MoreFieldsThanTheHeader", Header + "0005C3E9,WO-1,Acme,x\n", 2, 0,
     "有 4 个字段，表头有 3 个"},
    {"FewerFieldsThanTheHeader", Header + "0005C3E9,WO-1\n", 2, 0, "有 2 个字段，表头有 3 个"},
    {"UnterminatedQuote", Header + "0005C3E9,\"WO-1,Acme\n0005C3EA,WO-2,Acme\n", 2, 2,
     "引号没有结束"},
    {"QuoteInsideAField", Header + "0005C3E9,WO\"1,Acme\n", 2, 2,
     "引号只能括住整个字段（字段中的引号写成两个引号）"},
    {"TextAfterTheClosingQuote", Header + "0005C3E9,\"WO\"1,Acme\n", 2, 2,
     "结束的引号之后只能是逗号或换行"},
    {"CarriageReturnAlone", Header + "0005C3E9,WO\r1,Acme\n", 2, 2, "回车符之后没有换行符"},
    // Lock numbers are one whatever their case; both lines are named.
    {"ListedTwice", Header + "0005C3E9,WO-1,Acme\n0005c3e9,WO-2,Acme\n", 3, 1,
     "锁 0005C3E9 已在第 2 行列出"},
    // Lines are the file's: a quoted line break counts.
    {"ListedTwiceAfterAQuotedLineBreak",
     Header + "0005C3E9,WO-1,\"Acme\r\nShanghai\"\r\n0005C3EA,WO-1,Acme\n0005C3E9,WO-3,Acme\n", 5,
     1, "锁 0005C3E9 已在第 2 行列出"},
    {"EmptyOrder", Header + "0005C3E9,,Acme\n", 2, 2, "工作单号为空"},
    {"BlankOrder", Header + "0005C3E9,\"  \",Acme\n", 2, 2, "工作单号为空"},
    {"EmptyCustomer", Header + "0005C3E9,WO-1,\n", 2, 3, "客户为空"},
    {"ControlCharacter", Header + "0005C3E9,WO-1\x1B[2J,Acme\n", 2, 2, "含有控制字符"},
    {"BlankLine", Header + "0005C3E9,WO-1,Acme\n\n0005C3EA,WO-1,Acme\n", 3, 0, "空行"},
    {"NoLocks", Header, 2, 0, "表头之后没有列出任何锁"},
    {"Empty", "", 1, 0, "文件是空的，第一行应为表头（如 lock,order,customer）"},
    {"ByteOrderMarkAlone", "\xEF\xBB\xBF", 1, 0,
     "文件是空的，第一行应为表头（如 lock,order,customer）"},
    {"OverAHundredThousandLines", Lines(100001), 100001, 0, "工作单文件最多 100000 行"},
};

class OrdersBadFile : public ::testing::TestWithParam<BadCase> {};

// The start and the end of the message are checked separately, because the column's name may stand
// in brackets between them, as AFieldIsNamedByItsColumn shows.
TEST_P(OrdersBadFile, IsOneErrorThatNamesTheLineAndColumn) {
    const BadCase& c = GetParam();
    TOrdersError error;
    EXPECT_FALSE(TOrders::Parse(Name, c.Bytes, error));
    EXPECT_EQ(error.Line, c.Line);
    EXPECT_EQ(error.Column, c.Column);
    const QString where = c.Column == 0
                              ? QStringLiteral("第 %1 行").arg(c.Line)
                              : QStringLiteral("第 %1 行第 %2 列").arg(c.Line).arg(c.Column);
    EXPECT_TRUE(error.Message.startsWith(QStringLiteral("工作单文件 orders.csv ") + where))
        << error.Message.toStdString();
    EXPECT_TRUE(error.Message.endsWith(QStringLiteral("：") + c.Problem + QStringLiteral("。")))
        << error.Message.toStdString();
}

// The label becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
std::string LabelOf(const ::testing::TestParamInfo<BadCase>& row) {
    return row.param.Label;
}

INSTANTIATE_TEST_SUITE_P(Table, OrdersBadFile, ::testing::ValuesIn(BadCases), LabelOf);

// A field's column is named as the header names it.
TEST(Orders, AFieldIsNamedByItsColumn) {
    // Shared by both calls, so the second comparison also shows that a new error replaces the old
    // message.
    TOrdersError error;
    EXPECT_FALSE(TOrders::Parse(Name, "customer,order,lock\nAcme,,0005C3E9\n", error));
    EXPECT_EQ(error.Message,
              QStringLiteral("工作单文件 orders.csv 第 2 行第 2 列（order）：工作单号为空。"));
    EXPECT_FALSE(TOrders::Parse(Name, "customer,lock,order\nAcme,0005C3E9,\"WO-1\n", error));
    EXPECT_EQ(error.Message,
              QStringLiteral("工作单文件 orders.csv 第 2 行第 3 列（order）：引号没有结束。"));
}

// What RFC 4180 allows, in the columns' any order, each lock found by its number in either case.
TEST(Orders, AGoodFileInEveryShapeTheFormatAllows) {
    // The byte order mark is a literal of its own because the c of customer is a hexadecimal digit
    // and would otherwise be read as part of the last escape.
    const QByteArray bytes = "\xEF\xBB\xBF"
                             "customer,lock,code,order,category\r\n"
                             "\"Acme, Shanghai\",00a3f27c,ENT-2026-0815,WO-1,生产企业\r\n"
                             "\"He said \"\"yes\"\"\",00A3F27D,,\"WO-2\r\nsecond line\",\r\n"
                             "\"\"\"\",0000ABCD,\"\",\"\tWO-3\",\"\"";
    TOrdersError error;
    const std::optional<TOrders> orders = TOrders::Parse(Name, bytes, error);
    ASSERT_TRUE(orders) << error.Message.toStdString();
    ASSERT_EQ(orders->Size(), 3U);

    // The file has this number in lower case; it is found in upper case and stored in upper case.
    const TOrderLine& first = (*orders)[*orders->Find("00A3F27C")];
    EXPECT_EQ(first.Lock, "00A3F27C");
    EXPECT_EQ(first.Customer, QStringLiteral("Acme, Shanghai"));
    EXPECT_EQ(first.Order, QStringLiteral("WO-1"));
    EXPECT_EQ(first.Code, QStringLiteral("ENT-2026-0815"));
    EXPECT_EQ(first.Category, QStringLiteral("生产企业"));
    EXPECT_EQ(first.Line, 2);

    const TOrderLine& second = (*orders)[*orders->Find("00a3f27d")];
    EXPECT_EQ(second.Customer, QStringLiteral("He said \"yes\""));
    // A line break inside quotes is kept as it was written, both characters of it.
    EXPECT_EQ(second.Order, QStringLiteral("WO-2\r\nsecond line"));
    // An empty field checks nothing, quoted or not.
    EXPECT_FALSE(second.Code);
    EXPECT_FALSE(second.Category);

    const TOrderLine& third = (*orders)[*orders->Find("0000abcd")];
    // Four quotes in the file: the outer two enclose the field, the inner two stand for one.
    EXPECT_EQ(third.Customer, QStringLiteral("\""));
    EXPECT_EQ(third.Order, QStringLiteral("\tWO-3"));
    EXPECT_EQ(third.Line, 5);
    EXPECT_FALSE(third.Code);

    EXPECT_FALSE(orders->Find("00A3F27E"));
    EXPECT_FALSE(orders->Find(""));
}

// The most lines a file may have are read, LF or CRLF.
TEST(Orders, AHundredThousandLinesAreRead) {
    TOrdersError error;
    const QByteArray bytes = Lines(100000);
    const std::optional<TOrders> orders = TOrders::Parse(Name, bytes, error);
    ASSERT_TRUE(orders) << error.Message.toStdString();
    // One less than the number of lines, as the header lists no lock.
    EXPECT_EQ(orders->Size(), 99999U);
    QByteArray crlf = bytes;
    crlf.replace("\n", "\r\n");
    EXPECT_TRUE(TOrders::Parse(Name, crlf, error)) << error.Message.toStdString();
}

// Gives each test a temporary folder of its own, removed with everything in it when the test ends.
class OrdersFile : public ::testing::Test {
protected:
    QString Path(const char* name) const { return Dir.filePath(QLatin1String(name)); }
    // Reads path, which must fail with problem.
    void ExpectRefused(const QString& path, const QString& problem) const {
        TOrdersError error;
        EXPECT_FALSE(TOrders::Read(path, error)) << path.toStdString();
        EXPECT_EQ(error.Message, QStringLiteral("工作单文件 %1：%2。").arg(path, problem));
        EXPECT_EQ(error.Line, 0);
    }
    QTemporaryDir Dir;
};

TEST_F(OrdersFile, AGoodFileIsRead) {
    QFile file(Path("good.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Header + "0005C3E9,WO-1,Acme\n");
    // Closing writes out what is buffered, so that Read, which opens the file by its name, finds
    // the full contents.
    file.close();
    TOrdersError error;
    const std::optional<TOrders> orders = TOrders::Read(file.fileName(), error);
    ASSERT_TRUE(orders) << error.Message.toStdString();
    EXPECT_TRUE(orders->Find("0005C3E9"));
}

// Nothing that is not a regular file is opened to be read, whatever it would give: a FIFO would
// block, a device never end.
TEST_F(OrdersFile, OnlyARegularFileOfBoundedSizeIsRead) {
    ExpectRefused(Path("missing.csv"), QStringLiteral("文件不存在"));
    ExpectRefused(Dir.path(), QStringLiteral("是目录，不是普通文件"));
    ExpectRefused(QStringLiteral("/dev/zero"), QStringLiteral("是设备文件，不是普通文件"));
    // Nobody writes to this FIFO, so a reader that opened it in the usual blocking way would hang
    // the test instead of failing it.
    ASSERT_EQ(::mkfifo(Path("fifo.csv").toLocal8Bit().constData(), 0600), 0);
    ExpectRefused(Path("fifo.csv"), QStringLiteral("是命名管道（FIFO），不是普通文件"));

    QFile large(Path("large.csv"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // Sets the size without writing any contents: one byte over the limit, the smallest size that
    // must be refused.
    ASSERT_TRUE(large.resize(MaxOrdersFileSize + 1));
    large.close();
    ExpectRefused(large.fileName(), QStringLiteral("大于 32 MiB，不是工作单文件"));
}

TEST_F(OrdersFile, AFileThisUserCannotReadIsSaidSo) {
    // Permission bits do not stop root from reading, so the refusal could not be seen.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    QFile file(Path("secret.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Header + "0005C3E9,WO-1,Acme\n");
    file.close();
    // The contents are a good orders file, which leaves the missing read permission as the only
    // reason to refuse it.
    ASSERT_TRUE(file.setPermissions(QFileDevice::WriteOwner));
    ExpectRefused(file.fileName(), QStringLiteral("没有读取此文件的权限"));
}

} // namespace
