// The deployment settings: the good file, and a table of broken ones that each name their key.
#include "DeploymentSettings.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

const QByteArray GoodFile = "[Lock]\n"
                            "LegacyWords=0x1234,22136,0xABCD,0\n"
                            "CurrentWords=65535,0x0001,2,0x00FF\n"
                            "UpgradeText=Up9rade!\n"
                            "EnterpriseKey=k3y-for-tests\n"
                            "[Update]\n"
                            "ServerAddress=192.168.10.200\n";

class SettingsTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& content) {
        const QString path = Dir.filePath(QStringLiteral("UPSoftdog.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    QTemporaryDir Dir;
};

TEST_F(SettingsTest, GoodFileGivesEveryValue) {
    TDeploymentSettings s;
    TSettingsError error;
    ASSERT_TRUE(LoadDeploymentSettingsFile(Write(GoodFile), s, error))
        << error.Message().toStdString();
    EXPECT_EQ(s.Lock.LegacyWords, (TAccessWords{0x1234, 22136, 0xABCD, 0}));
    EXPECT_EQ(s.Lock.CurrentWords, (TAccessWords{65535, 1, 2, 0xFF}));
    EXPECT_EQ(s.Lock.UpgradeText, "Up9rade!");
    EXPECT_EQ(s.Lock.EnterpriseKey, "k3y-for-tests");
    EXPECT_EQ(s.ServerAddress, "192.168.10.200");
    EXPECT_EQ(s.Driver, TDriverKind::SoftLock);
}

TEST_F(SettingsTest, LibraryDriverNeedsAPathAndAnEntryPoint) {
    TDeploymentSettings s;
    TSettingsError error;
    ASSERT_TRUE(LoadDeploymentSettingsFile(
        Write(GoodFile +
              "[Driver]\nKind=library\nLibrary=/opt/lock/libdrv.so\nEntryPoint=Lock_Entry\n"),
        s, error));
    EXPECT_EQ(s.Driver, TDriverKind::Library);
    EXPECT_EQ(s.DriverLibrary, QStringLiteral("/opt/lock/libdrv.so"));
    EXPECT_EQ(s.DriverEntryPoint, QStringLiteral("Lock_Entry"));
}

struct BrokenCase {
    const char* Name;
    const char* Line;             // replaces the line starting with the same key, or is appended
    const char* Key;              // the key the error must name
    const char* Secret = nullptr; // a value the message must not show
    friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.Name; }
};

// The file with one line changed: "Key=value" replaces the line of that key (or is appended),
// a bare "Key" removes it.
QByteArray WithLine(const QByteArray& file, const QByteArray& line) {
    const bool removal = !line.contains('=');
    const QByteArray key = removal ? line + "=" : line.left(line.indexOf('=') + 1);
    QList<QByteArray> lines = file.split('\n');
    bool replaced = false;
    for (QByteArray& l : lines) {
        if (l.startsWith(key)) {
            l = removal ? QByteArray() : line;
            replaced = true;
        }
    }
    QByteArray out = lines.join('\n');
    if (!replaced) {
        out += line + "\n";
    }
    return out;
}

class BrokenSettingsTest : public SettingsTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenSettingsTest, NamesTheFileAndTheKeyNeverTheValue) {
    const BrokenCase& c = GetParam();
    const QString path = Write(WithLine(GoodFile, c.Line));
    TDeploymentSettings s;
    TSettingsError error;
    EXPECT_FALSE(LoadDeploymentSettingsFile(path, s, error));
    const QString message = error.Message();
    EXPECT_EQ(error.Key, QString::fromUtf8(c.Key));
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.Key))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("k3y-for-tests")));
    EXPECT_FALSE(message.contains(QStringLiteral("Up9rade!")));
    if (c.Secret != nullptr) {
        EXPECT_FALSE(message.contains(QString::fromUtf8(c.Secret))) << message.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSettingsTest,
    ::testing::Values(
        BrokenCase{"LegacyMissing", "LegacyWords", "[Lock] LegacyWords"},
        BrokenCase{"LegacyThreeWords", "LegacyWords=1,2,3", "[Lock] LegacyWords"},
        BrokenCase{"LegacyFiveWords", "LegacyWords=1,2,3,4,5", "[Lock] LegacyWords"},
        BrokenCase{"Legacy65536", "LegacyWords=1,2,3,65536", "[Lock] LegacyWords", "65536"},
        BrokenCase{"LegacyNegative", "LegacyWords=1,2,-3,4", "[Lock] LegacyWords", "-3"},
        BrokenCase{"LegacyHexTooBig", "LegacyWords=0x10000,2,3,4", "[Lock] LegacyWords"},
        BrokenCase{"LegacyNotANumber", "LegacyWords=1,2,three,4", "[Lock] LegacyWords", "three"},
        BrokenCase{"LegacyEmptyWord", "LegacyWords=1,,3,4", "[Lock] LegacyWords"},
        BrokenCase{"LegacyBareHexPrefix", "LegacyWords=0x,2,3,4", "[Lock] LegacyWords"},
        BrokenCase{"CurrentMissing", "CurrentWords", "[Lock] CurrentWords"},
        BrokenCase{"CurrentBad", "CurrentWords=1.5,2,3,4", "[Lock] CurrentWords"},
        BrokenCase{"UpgradeTextMissing", "UpgradeText", "[Lock] UpgradeText"},
        BrokenCase{"UpgradeTextSeven", "UpgradeText=Upgr7de", "[Lock] UpgradeText", "Upgr7de"},
        BrokenCase{"UpgradeTextNine", "UpgradeText=Upgrade99", "[Lock] UpgradeText", "Upgrade99"},
        BrokenCase{"UpgradeTextNotAscii", "UpgradeText=升级升级升级升级", "[Lock] UpgradeText"},
        BrokenCase{"KeyMissing", "EnterpriseKey", "[Lock] EnterpriseKey"},
        BrokenCase{"KeyShort", "EnterpriseKey=short7!", "[Lock] EnterpriseKey", "short7!"},
        BrokenCase{"KeyNotUtf8", "EnterpriseKey=\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8",
                   "[Lock] EnterpriseKey"},
        BrokenCase{"AddressMissing", "ServerAddress", "[Update] ServerAddress"},
        BrokenCase{"Address20Chars", "ServerAddress=192.168.100.200.25", "[Update] ServerAddress"},
        BrokenCase{"AddressHostName", "ServerAddress=update.example.com", "[Update] ServerAddress"},
        BrokenCase{"AddressOctet256", "ServerAddress=10.0.0.256", "[Update] ServerAddress"},
        BrokenCase{"AddressThreeParts", "ServerAddress=10.0.1", "[Update] ServerAddress"},
        BrokenCase{"DriverKindUnknown", "[Driver]\nKind=hardware", "[Driver] Kind"},
        BrokenCase{"LibraryWithoutPath", "[Driver]\nKind=library\nEntryPoint=x",
                   "[Driver] Library"},
        BrokenCase{"LibraryWithoutEntryPoint", "[Driver]\nKind=library\nLibrary=/x.so",
                   "[Driver] EntryPoint"},
        BrokenCase{"LibraryBadEntryPoint", "[Driver]\nKind=library\nLibrary=/x.so\nEntryPoint=a b",
                   "[Driver] EntryPoint"},
        // Numbers just out of range or oddly written, in the other set of words too.
        BrokenCase{"CurrentWords65536", "CurrentWords=1,2,3,65536", "[Lock] CurrentWords", "65536"},
        BrokenCase{"CurrentNegative", "CurrentWords=-1,2,3,4", "[Lock] CurrentWords"},
        BrokenCase{"LegacyFiveDigitsTooBig", "LegacyWords=99999,2,3,4", "[Lock] LegacyWords",
                   "99999"},
        BrokenCase{"LegacySixDigits", "LegacyWords=000001,2,3,4", "[Lock] LegacyWords"},
        BrokenCase{"LegacyPlusSign", "LegacyWords=+1,2,3,4", "[Lock] LegacyWords"},
        BrokenCase{"LegacyHexNegative", "LegacyWords=0x-1,2,3,4", "[Lock] LegacyWords"},
        BrokenCase{"LegacyTrailingComma", "LegacyWords=1,2,3,4,", "[Lock] LegacyWords"},
        BrokenCase{"LegacyEmpty", "LegacyWords=", "[Lock] LegacyWords"},
        BrokenCase{"CurrentNotUtf8", "CurrentWords=1,2,3,\xff", "[Lock] CurrentWords"},
        // Text that is not UTF-8, or empty.
        BrokenCase{"UpgradeTextNotUtf8", "UpgradeText=Upgrad\xe5\xe6", "[Lock] UpgradeText"},
        BrokenCase{"UpgradeTextEmpty", "UpgradeText=", "[Lock] UpgradeText"},
        BrokenCase{"KeyEmpty", "EnterpriseKey=", "[Lock] EnterpriseKey"},
        BrokenCase{"AddressNotUtf8", "ServerAddress=10.0.0.\xff", "[Update] ServerAddress"},
        // A comma makes a list of the value, and the spaces beside it would be lost: a
        // different secret would be used without a word.
        BrokenCase{"UpgradeTextCommaAndSpace", "UpgradeText=Ab, cdefg", "[Lock] UpgradeText",
                   "cdefg"},
        BrokenCase{"KeyCommaAndSpace", "EnterpriseKey=k3y, for-tests", "[Lock] EnterpriseKey",
                   "for-tests"},
        BrokenCase{"LibraryPathWithComma",
                   "[Driver]\nKind=library\nLibrary=/opt/lock, v2/x.so\nEntryPoint=Entry",
                   "[Driver] Library"},
        // Not a dotted-decimal IPv4 address.
        BrokenCase{"AddressLeadingZero", "ServerAddress=010.0.0.1", "[Update] ServerAddress"},
        BrokenCase{"AddressTrailingDot", "ServerAddress=10.0.0.1.", "[Update] ServerAddress"},
        BrokenCase{"AddressWithPort", "ServerAddress=10.0.0.1:8004", "[Update] ServerAddress"},
        BrokenCase{"AddressNegativeOctet", "ServerAddress=10.0.-1.1", "[Update] ServerAddress"},
        BrokenCase{"AddressFiveParts", "ServerAddress=1.2.3.4.5", "[Update] ServerAddress"},
        BrokenCase{"AddressEmpty", "ServerAddress=", "[Update] ServerAddress"},
        BrokenCase{"AddressIPv6", "ServerAddress=\"::1\"", "[Update] ServerAddress"}),
    [](const auto& p) { return std::string(p.param.Name); });

// What the operator wrote is what the program uses: quoted values keep their commas, semicolons
// and spaces; outer spaces of an unquoted value are not part of it.
TEST_F(SettingsTest, QuotedAndSpacedValuesAreReadExactly) {
    const QByteArray file = WithLine(WithLine(WithLine(GoodFile, "UpgradeText=\"Ab, c;fg\""),
                                              "EnterpriseKey=\" key, with; all \""),
                                     "ServerAddress=   10.1.2.3   ");
    TDeploymentSettings s;
    TSettingsError error;
    ASSERT_TRUE(LoadDeploymentSettingsFile(Write(file), s, error)) << error.Message().toStdString();
    EXPECT_EQ(s.Lock.UpgradeText, "Ab, c;fg");
    EXPECT_EQ(s.Lock.EnterpriseKey, " key, with; all ");
    EXPECT_EQ(s.ServerAddress, "10.1.2.3");
}

// Files that are not settings at all: each is an error naming the file, never a crash.
TEST_F(SettingsTest, FilesThatAreNoSettingsAreRefused) {
    const QByteArray zero(1, '\0');
    const QByteArray binary = "\x7f"
                              "ELF\x02\x01\x01" +
                              zero + "\xff\xfe[Lock]" + zero + "\n=\n\n";
    const std::vector<QByteArray> files{
        "",                                 // empty
        QByteArray(70000, 'x'),             // one long line
        binary,                             // a program, not a text
        "\xef\xbb\xbf" + GoodFile.left(20), // cut short after a byte-order mark
        "[Lock]\nLegacyWords=1,2,3,4" + zero + "\nCurrentWords=5,6,7,8\n", // a zero byte
        "[Lock\nLegacyWords=1,2,3,4\n", // a section that never closes
        "[Lock]\nEnterpriseKey=\"never closed\n[Update]\nServerAddress=1.2.3.4\n",
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("UPSoftdog.ini"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(files[i]);
        out.close();
        TDeploymentSettings s;
        TSettingsError error;
        EXPECT_FALSE(LoadDeploymentSettingsFile(path, s, error)) << "file " << i;
        EXPECT_TRUE(error.Message().contains(path)) << "file " << i;
    }
}

// A byte-order mark, Windows line ends and comments in the local code page are a good file still.
TEST_F(SettingsTest, WindowsNotepadFileIsRead) {
    QByteArray file = "\xef\xbb\xbf; \xb2\xbf\xca\xf0\xc9\xe8\xd6\xc3\n" + GoodFile;
    file.replace("\n", "\r\n");
    TDeploymentSettings s;
    TSettingsError error;
    ASSERT_TRUE(LoadDeploymentSettingsFile(Write(file), s, error)) << error.Message().toStdString();
    EXPECT_EQ(s.Lock.UpgradeText, "Up9rade!");
    EXPECT_EQ(s.Lock.EnterpriseKey, "k3y-for-tests");
    EXPECT_EQ(s.ServerAddress, "192.168.10.200");
}

TEST_F(SettingsTest, MissingFileIsNamed) {
    const QString path = Dir.filePath(QStringLiteral("absent.ini"));
    TDeploymentSettings s;
    TSettingsError error;
    EXPECT_FALSE(LoadDeploymentSettingsFile(path, s, error));
    EXPECT_TRUE(error.Message().contains(path));
}

TEST_F(SettingsTest, DirectoryInPlaceOfTheFileIsRefused) {
    TDeploymentSettings s;
    TSettingsError error;
    EXPECT_FALSE(LoadDeploymentSettingsFile(Dir.path(), s, error));
    EXPECT_TRUE(error.Message().contains(Dir.path()));
}

} // namespace
