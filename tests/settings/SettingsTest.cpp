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
        Write(GoodFile + "[Driver]\nKind=library\nLibrary=/opt/lock/libdrv.so\nEntryPoint=Lock_Entry\n"),
        s, error));
    EXPECT_EQ(s.Driver, TDriverKind::Library);
    EXPECT_EQ(s.DriverLibrary, QStringLiteral("/opt/lock/libdrv.so"));
    EXPECT_EQ(s.DriverEntryPoint, QStringLiteral("Lock_Entry"));
}

struct BrokenCase {
    const char* Name;
    const char* Line; // replaces the line starting with the same key, or is appended
    const char* Key;  // the key the error must name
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
        BrokenCase{"UpgradeTextNine", "UpgradeText=Upgrade99", "[Lock] UpgradeText",
                   "Upgrade99"},
        BrokenCase{"UpgradeTextNotAscii", "UpgradeText=升级升级升级升级", "[Lock] UpgradeText"},
        BrokenCase{"KeyMissing", "EnterpriseKey", "[Lock] EnterpriseKey"},
        BrokenCase{"KeyShort", "EnterpriseKey=short7!", "[Lock] EnterpriseKey", "short7!"},
        BrokenCase{"KeyNotUtf8", "EnterpriseKey=\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8",
                   "[Lock] EnterpriseKey"},
        BrokenCase{"AddressMissing", "ServerAddress", "[Update] ServerAddress"},
        BrokenCase{"Address20Chars", "ServerAddress=192.168.100.200.25", "[Update] ServerAddress"},
        BrokenCase{"AddressHostName", "ServerAddress=update.example.com",
                   "[Update] ServerAddress"},
        BrokenCase{"AddressOctet256", "ServerAddress=10.0.0.256", "[Update] ServerAddress"},
        BrokenCase{"AddressThreeParts", "ServerAddress=10.0.1", "[Update] ServerAddress"},
        BrokenCase{"DriverKindUnknown", "[Driver]\nKind=hardware", "[Driver] Kind"},
        BrokenCase{"LibraryWithoutPath", "[Driver]\nKind=library\nEntryPoint=x",
                   "[Driver] Library"},
        BrokenCase{"LibraryWithoutEntryPoint", "[Driver]\nKind=library\nLibrary=/x.so",
                   "[Driver] EntryPoint"},
        BrokenCase{"LibraryBadEntryPoint",
                   "[Driver]\nKind=library\nLibrary=/x.so\nEntryPoint=a b", "[Driver] EntryPoint"}),
    [](const auto& p) { return std::string(p.param.Name); });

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
