// The deployment settings reader: the good file, a table of broken ones that each name their
// key, read by the program and by the softlock tool alike; the places it looks at, key by key;
// and files that are no settings files at each of them.
#include "BadSettingsFiles.h"
#include "ChildProcess.h"
#include "DeploymentSettings.h"
#include "EnterpriseCode.h"
#include "Environment.h"
#include "PortsDir.h"
#include "Secrets.h"
#include "SettingsFiles.h"
#include "ToolRunner.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <ostream>

using namespace testsupport;
using namespace settingstest;

namespace {

const QByteArray GoodFile = "[Lock]\n"
                            "LegacyWords=0x1234,22136,0xABCD,0\n"
                            "CurrentWords=65535,0x0001,2,0x00FF\n"
                            "UpgradeText=Up9rade!\n"
                            "EnterpriseKey=k3y-for-tests\n"
                            "[Update]\n"
                            "ServerAddress=192.168.10.200\n";

// Each test has its own ports directory and configuration places (TPortsDir), so the tool can
// run on the files too.
class SettingsTest : public PortsTest {
protected:
    QString Write(const QByteArray& content) {
        const QString path = QString::fromStdString((Root / "UPSoftdog.ini").string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }

    // What the tool says on the file: its command that reads every secret.
    static int ToolOn(const QString& path, std::string* err) {
        return RunTool({"create", "b", "--id", "1", "--secrets", path.toStdString()}, nullptr, err);
    }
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
    EXPECT_TRUE(s.SkinActive) << "the skin is on unless a file turns it off";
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
    std::optional<TSettingsProblem> Problem = std::nullopt; // what the error must say, if given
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
    // The values are looked for in what the message says besides the file's name: the name of
    // a temporary file is random and may hold a value's characters ("-3" in ".../test-3EmbAe").
    const QString besidesPath = QString(message).remove(path);
    EXPECT_FALSE(besidesPath.contains(QStringLiteral("k3y-for-tests")));
    EXPECT_FALSE(besidesPath.contains(QStringLiteral("Up9rade!")));
    if (c.Secret != nullptr) {
        EXPECT_FALSE(besidesPath.contains(QString::fromUtf8(c.Secret))) << message.toStdString();
    }
    if (c.Problem) {
        EXPECT_EQ(error.Kind, *c.Problem) << message.toStdString();
    }
    // The tool reads the file with the same reader: a bad value is the same error, file, key
    // and problem (a key it does not need may be missing for the tool).
    if (error.Kind != TSettingsProblem::Missing ||
        error.Key.startsWith(QLatin1String("[Driver]"))) {
        std::string err;
        EXPECT_EQ(ToolOn(path, &err), 2);
        EXPECT_EQ(err.substr(0, err.find('\n')),
                  "softlock: " + softlocktool::SettingsErrorText(error, true));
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
        BrokenCase{"LibraryRelativePath",
                   "[Driver]\nKind=library\nLibrary=./libdrv.so\nEntryPoint=Entry",
                   "[Driver] Library", nullptr, TSettingsProblem::BadDriverLibrary},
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
        BrokenCase{"AddressIPv6", "ServerAddress=\"::1\"", "[Update] ServerAddress"},
        // More than five decimal digits, whatever the number's value.
        BrokenCase{"LegacyEightDigits", "LegacyWords=00065535,2,3,4", "[Lock] LegacyWords",
                   "00065535", TSettingsProblem::BadWords},
        // The key's bytes are its text in code page 936: counted there, and only what it can
        // represent (three characters are 9 bytes of UTF-8 but 6 of code page 936).
        BrokenCase{"KeyShortInCodePage936", "EnterpriseKey=密钥密", "[Lock] EnterpriseKey",
                   "密钥密", TSettingsProblem::KeyTooShort},
        BrokenCase{"KeyBeyondCodePage936", "EnterpriseKey=key-\xF0\x9F\x98\x80-key",
                   "[Lock] EnterpriseKey", nullptr, TSettingsProblem::KeyNotCodePage936},
        BrokenCase{"KeyBeyondGbkButInGb18030", "EnterpriseKey=k3y-\xE2\x82\xAF-abc",
                   "[Lock] EnterpriseKey", nullptr, TSettingsProblem::KeyNotCodePage936},
        // QSettings reads @-values as other types than text: never taken for a value.
        BrokenCase{"KeyAsByteArray", "EnterpriseKey=@ByteArray(k3y-for-tests)",
                   "[Lock] EnterpriseKey", nullptr, TSettingsProblem::NotText},
        BrokenCase{"UpgradeTextAsRectangle", "UpgradeText=@Rect(1 2 3 4)", "[Lock] UpgradeText",
                   nullptr, TSettingsProblem::NotText},
        BrokenCase{"AddressInvalidVariant", "ServerAddress=@Invalid()", "[Update] ServerAddress",
                   nullptr, TSettingsProblem::NotText},
        // Typed values that QSettings reads as text or as a list are typed values still.
        BrokenCase{"KeyAsString", "EnterpriseKey=@String(k3y-for-tests)", "[Lock] EnterpriseKey",
                   nullptr, TSettingsProblem::NotText},
        BrokenCase{
            "UpgradeTextAsVariant",
            "UpgradeText=\"@Variant(\\0\\0\\0\\n\\0\\0\\0\\x10\\0U\\0p\\0\\x39\\0r\\0\\x61\\0"
            "\\x64\\0\\x65\\0!)\"",
            "[Lock] UpgradeText", nullptr, TSettingsProblem::NotText},
        BrokenCase{
            "WordsAsSerialisedList",
            "LegacyWords=@Variant(\\0\\0\\0\\v\\0\\0\\0\\x4\\0\\0\\0\\x2\\0\\x31\\0\\0\\0\\x2\\0"
            "\\x32\\0\\0\\0\\x2\\0\\x33\\0\\0\\0\\x2\\0\\x34)",
            "[Lock] LegacyWords", nullptr, TSettingsProblem::NotText},
        BrokenCase{
            "AddressAsSerialisedList",
            "ServerAddress=@Variant(\\0\\0\\0\\v\\0\\0\\0\\x2\\0\\0\\0\\x2\\0\\x31\\0\\0\\0\\x2\\0"
            "\\x32)",
            "[Update] ServerAddress", nullptr, TSettingsProblem::NotText},
        BrokenCase{"WordsWithATypedPart", "LegacyWords=1,2,3,@String(4)", "[Lock] LegacyWords",
                   nullptr, TSettingsProblem::NotText},
        // A replacement character written as such is UTF-8 text: what is wrong is its code page.
        BrokenCase{"KeyWithReplacementCharacter", "EnterpriseKey=k3y-\xEF\xBF\xBD-for-tests",
                   "[Lock] EnterpriseKey", nullptr, TSettingsProblem::KeyNotCodePage936},
        // A final newline (an escaped \n) is no part of an address or a name.
        BrokenCase{"AddressWithTrailingNewline", "ServerAddress=10.0.0.1\\n",
                   "[Update] ServerAddress", nullptr, TSettingsProblem::BadAddress},
        BrokenCase{"EntryPointWithTrailingNewline",
                   "[Driver]\nKind=library\nLibrary=/x.so\nEntryPoint=Lock_Entry\\n",
                   "[Driver] EntryPoint", nullptr, TSettingsProblem::BadEntryPoint},
        // The skin is turned off by false and on by true, nothing else: a near miss would leave
        // a high-contrast user with the skin they meant to take off, or the other way round.
        BrokenCase{"SkinNo", "[Skin]\nActive=no", "[Skin] Active", nullptr,
                   TSettingsProblem::BadSkinActive},
        BrokenCase{"SkinZero", "[Skin]\nActive=0", "[Skin] Active", nullptr,
                   TSettingsProblem::BadSkinActive},
        BrokenCase{"SkinEmpty", "[Skin]\nActive=", "[Skin] Active", nullptr,
                   TSettingsProblem::BadSkinActive},
        BrokenCase{"SkinFalseAndMore", "[Skin]\nActive=false, please", "[Skin] Active", nullptr,
                   TSettingsProblem::HasComma},
        BrokenCase{"SkinTyped", "[Skin]\nActive=@Invalid()", "[Skin] Active", nullptr,
                   TSettingsProblem::NotText},
        // The history's place is absolute (a relative one would follow the working directory),
        // and its switches are true or false like the skin's.
        BrokenCase{"HistoryRelative", "[History]\nPath=state/history.sqlite", "[History] Path",
                   nullptr, TSettingsProblem::BadHistoryPath},
        BrokenCase{"HistoryFolder", "[History]\nPath=/srv/station/", "[History] Path", nullptr,
                   TSettingsProblem::BadHistoryPath},
        BrokenCase{"KeyRelative", "[History]\nKey=keys/station.pem", "[History] Key", nullptr,
                   TSettingsProblem::BadHistoryKey},
        BrokenCase{"KeyFolder", "[History]\nKey=/etc/keys/", "[History] Key", nullptr,
                   TSettingsProblem::BadHistoryKey},
        BrokenCase{"HistoryActiveNo", "[History]\nActive=no", "[History] Active", nullptr,
                   TSettingsProblem::BadHistorySwitch},
        BrokenCase{"HistoryRequiredOne", "[History]\nRequired=1", "[History] Required", nullptr,
                   TSettingsProblem::BadHistorySwitch},
        // The central database: libpq's own spellings and ranges, and the password is a secret
        // whatever is wrong with it.
        BrokenCase{"SslModeUpperCase", "[History]\nSslMode=VERIFY-FULL", "[History] SslMode",
                   nullptr, TSettingsProblem::BadHistorySslMode},
        BrokenCase{"SslModeUnknown", "[History]\nSslMode=on", "[History] SslMode", nullptr,
                   TSettingsProblem::BadHistorySslMode},
        BrokenCase{"TimeoutZero", "[History]\nConnectTimeout=0", "[History] ConnectTimeout",
                   nullptr, TSettingsProblem::BadHistoryTimeout},
        BrokenCase{"TimeoutOverAMinute", "[History]\nConnectTimeout=61", "[History] ConnectTimeout",
                   nullptr, TSettingsProblem::BadHistoryTimeout},
        BrokenCase{"TimeoutWithUnit", "[History]\nConnectTimeout=2s", "[History] ConnectTimeout",
                   nullptr, TSettingsProblem::BadHistoryTimeout},
        BrokenCase{"UnsentDaysZero", "[History]\nUnsentDays=0", "[History] UnsentDays", nullptr,
                   TSettingsProblem::BadHistoryDays},
        BrokenCase{"UnsentDaysTenYearsAndMore", "[History]\nUnsentDays=3651",
                   "[History] UnsentDays", nullptr, TSettingsProblem::BadHistoryDays},
        BrokenCase{"PasswordCommaAndSpace", "[History]\nPassword=s3cr3t-pw, more",
                   "[History] Password", "s3cr3t-pw", TSettingsProblem::HasComma},
        BrokenCase{"PasswordTyped", "[History]\nPassword=@String(s3cr3t-pw)", "[History] Password",
                   "s3cr3t-pw", TSettingsProblem::NotText},
        // A login by certificate: absolute files, the certificate and its key together.
        BrokenCase{"SslCertRelative", "[History]\nSslCert=certs/a.crt\nSslKey=/etc/st/a.key",
                   "[History] SslCert", nullptr, TSettingsProblem::BadHistorySslCert},
        BrokenCase{"SslKeyFolder", "[History]\nSslCert=/etc/st/a.crt\nSslKey=/etc/st/",
                   "[History] SslKey", nullptr, TSettingsProblem::BadHistorySslKey},
        BrokenCase{"SslCertWithoutKey", "[History]\nSslCert=/etc/st/a.crt", "[History] SslCert",
                   nullptr, TSettingsProblem::SslCertWithoutKey},
        BrokenCase{"SslKeyWithAnEmptyCert", "[History]\nSslCert=\nSslKey=/etc/st/a.key",
                   "[History] SslKey", nullptr, TSettingsProblem::SslKeyWithoutCert}),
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

// [Skin] Active, the one switch of the look: true or false in any case, quoted or not.
TEST_F(SettingsTest, SkinIsTurnedOffByFalseOnly) {
    const struct {
        const char* Line;
        bool Active;
    } cases[] = {
        {"[Skin]\nActive=false", false},
        {"[Skin]\nActive = FALSE ", false},
        {"[Skin]\nActive=\"False\"", false},
        {"[Skin]\nActive=true", true},
        {"[Skin]\nActive=TRUE", true},
        {"[Skin]\nactive=false", true}, // names are case-sensitive
    };
    for (const auto& c : cases) {
        TDeploymentSettings s;
        TSettingsError error;
        ASSERT_TRUE(LoadDeploymentSettingsFile(Write(WithLine(GoodFile, c.Line)), s, error))
            << c.Line << ": " << error.Message().toStdString();
        EXPECT_EQ(s.SkinActive, c.Active) << c.Line;
    }
}

// [History]: recorded at the default place unless a file says otherwise.
TEST_F(SettingsTest, HistoryKeysAreRead) {
    const struct {
        const char* Line;
        bool Active;
        bool Required;
        const char* Path;
        const char* Key;
    } cases[] = {
        {"", true, false, "", ""},
        {"[History]\nActive=false\nKey=", false, false, "", ""},
        {"[History]\nRequired=TRUE\nPath=\"/srv/station, 2/history.sqlite\"", true, true,
         "/srv/station, 2/history.sqlite", ""},
        {"[History]\nKey=/etc/SecurityLock/station-key.pem", true, false, "",
         "/etc/SecurityLock/station-key.pem"},
    };
    for (const auto& c : cases) {
        TDeploymentSettings s;
        TSettingsError error;
        ASSERT_TRUE(LoadDeploymentSettingsFile(Write(WithLine(GoodFile, c.Line)), s, error))
            << c.Line << ": " << error.Message().toStdString();
        EXPECT_EQ(s.History.Active, c.Active) << c.Line;
        EXPECT_EQ(s.History.Required, c.Required) << c.Line;
        EXPECT_EQ(s.History.Path, QString::fromUtf8(c.Path)) << c.Line;
        EXPECT_EQ(s.History.Key, QString::fromUtf8(c.Key)) << c.Line;
    }
}

// The central database's keys: absent, the local file alone with the defaults; given, kept as
// written (the connection string is parsed by the history library on the first press).
TEST_F(SettingsTest, CentralHistoryKeysAreRead) {
    const struct {
        const char* Line;
        const char* Database;
        const char* Password;
        const char* SslMode;
        int Timeout;
        int Days;
        const char* SslCert = "";
        const char* SslKey = "";
    } cases[] = {
        {"", "", "", "", 2, 7},
        {"[History]\nDatabase=\"host=db.example.net dbname=locks user=station\"\n"
         "Password=\"pa ss;word\"\nSslMode=verify-ca\nConnectTimeout=60\nUnsentDays=3650",
         "host=db.example.net dbname=locks user=station", "pa ss;word", "verify-ca", 60, 3650},
        {"[History]\nDatabase=service=team\nSslMode=disable\nConnectTimeout=1\nUnsentDays=1",
         "service=team", "", "disable", 1, 1},
        {"[History]\nDatabase=host=db.example.net\nSslCert=/etc/st/a.crt\n"
         "SslKey=\"/etc/st/a, key.pem\"",
         "host=db.example.net", "", "", 2, 7, "/etc/st/a.crt", "/etc/st/a, key.pem"},
        {"[History]\nSslCert=\nSslKey=", "", "", "", 2, 7},
    };
    for (const auto& c : cases) {
        TDeploymentSettings s;
        TSettingsError error;
        ASSERT_TRUE(LoadDeploymentSettingsFile(Write(WithLine(GoodFile, c.Line)), s, error))
            << c.Line << ": " << error.Message().toStdString();
        EXPECT_EQ(s.History.Database, QString::fromUtf8(c.Database)) << c.Line;
        EXPECT_EQ(s.History.Password, QString::fromUtf8(c.Password)) << c.Line;
        EXPECT_EQ(s.History.SslMode, QString::fromUtf8(c.SslMode)) << c.Line;
        EXPECT_EQ(s.History.ConnectTimeout, c.Timeout) << c.Line;
        EXPECT_EQ(s.History.UnsentDays, c.Days) << c.Line;
        EXPECT_EQ(s.History.SslCert, QString::fromUtf8(c.SslCert)) << c.Line;
        EXPECT_EQ(s.History.SslKey, QString::fromUtf8(c.SslKey)) << c.Line;
    }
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

// A file that is itself the problem, at a path with control characters: the program's and the
// tool's messages, written out here in full, show the path escaped.
TEST_F(SettingsTest, AFileLevelErrorShowsItsPathEscaped) {
    const struct {
        const char* Label;
        void (*Make)(const std::filesystem::path& file);
        const char* Program; // what the program says after the path
        const char* Tool;    // what the tool says after the path
    } cases[] = {
        {"malformed", [](const std::filesystem::path& f) { WriteFile(f, "[Lock\nA=1\n"); },
         "：文件格式错误，无法读取。", "': it is not an INI file"},
        {"FIFO", [](const std::filesystem::path& f) { ::mkfifo(f.c_str(), 0600); },
         "：是命名管道（FIFO），不是普通文件。", "': it is a FIFO, not a regular file"},
        {"over 64 KiB",
         [](const std::filesystem::path& f) { WriteFile(f, std::string(65537, ';')); },
         "：大于 64 KiB，不是设置文件。", "': it is larger than 64 KiB: not a settings file"},
    };
    const std::filesystem::path dir = Root / "a\x1b[2J\nb";
    std::filesystem::create_directories(dir);
    const std::string shown = Root.string() + "/a\\x1B[2J\\x0Ab/UPSoftdog.ini";
    for (const auto& c : cases) {
        const std::filesystem::path file = dir / "UPSoftdog.ini";
        std::filesystem::remove(file);
        c.Make(file);
        TDeploymentSettings s;
        TSettingsError error;
        ASSERT_FALSE(LoadDeploymentSettingsFile(QString::fromStdString(file.string()), s, error));
        EXPECT_EQ(error.Message().toStdString(), "部署设置文件 " + shown + c.Program) << c.Label;
        std::string err;
        EXPECT_EQ(RunTool({"read", "a", "0", "1", "--secrets", file.string()}, nullptr, &err), 2);
        EXPECT_EQ(err.substr(0, err.find('\n')),
                  "softlock: cannot read the secrets file '" + shown + c.Tool)
            << c.Label;
    }
}

// The copy QSettings parses lives in a private directory of the runtime folder for the reading
// alone: a good file and a malformed one leave nothing there.
TEST_F(SettingsTest, TheParsedCopyIsGoneOnceRead) {
    const std::filesystem::path runtime = Root / "copies";
    std::filesystem::create_directories(runtime);
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    for (const QByteArray& content : {GoodFile, QByteArray("[Lock\n") + GoodFile}) {
        TDeploymentSettings s;
        TSettingsError error;
        LoadDeploymentSettingsFile(Write(content), s, error);
        EXPECT_TRUE(std::filesystem::is_empty(runtime)) << content.left(6).toStdString();
    }
    if (before.isNull()) {
        ::unsetenv("XDG_RUNTIME_DIR");
    } else {
        ::setenv("XDG_RUNTIME_DIR", before.constData(), 1);
    }
}

// QSettings answers a file it has read before from what it kept: the second reading of a
// malformed file must refuse it as the first did.
TEST_F(SettingsTest, AMalformedFileIsRefusedEachTimeItIsRead) {
    const QString path = Write("[Lock\n" + GoodFile);
    for (int reading = 1; reading <= 3; ++reading) {
        TDeploymentSettings s;
        TSettingsError error;
        EXPECT_FALSE(LoadDeploymentSettingsFile(path, s, error)) << "reading " << reading;
        EXPECT_EQ(error.Kind, TSettingsProblem::NotIni) << "reading " << reading;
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
    const QString path = QString::fromStdString((Root / "absent.ini").string());
    TDeploymentSettings s;
    TSettingsError error;
    EXPECT_FALSE(LoadDeploymentSettingsFile(path, s, error));
    EXPECT_TRUE(error.Message().contains(path));
}

TEST_F(SettingsTest, DirectoryInPlaceOfTheFileIsRefused) {
    TDeploymentSettings s;
    TSettingsError error;
    const QString dir = QString::fromStdString(Root.string());
    EXPECT_FALSE(LoadDeploymentSettingsFile(dir, s, error));
    EXPECT_TRUE(error.Message().contains(dir));
}

// Values whose reading once depended on who read them: what the program takes is what the tool
// takes. A code the tool stores under the key decodes under the key the program read.
struct GoodCase {
    const char* Name;
    const char* Line; // replaces the EnterpriseKey line
    std::string Key;  // the key's bytes the program must take
    friend void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.Name; }
};

class GoodValuesTest : public SettingsTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(GoodValuesTest, TheProgramAndTheToolTakeTheSameKey) {
    const QString path = Write(WithLine(GoodFile, GetParam().Line));
    TDeploymentSettings s;
    TSettingsError error;
    ASSERT_TRUE(LoadDeploymentSettingsFile(path, s, error)) << error.Message().toStdString();
    EXPECT_EQ(s.Lock.EnterpriseKey, GetParam().Key);
    EXPECT_EQ(s.Lock.UpgradeText, "Up9rade!");

    std::string err;
    ASSERT_EQ(ToolOn(path, &err), 0) << err;
    ASSERT_EQ(
        RunTool({"set-code", "b", "ENT-2026-0815", "--secrets", path.toStdString()}, nullptr, &err),
        0)
        << err;
    const auto memory = Load("b").Memory;
    const std::string field(memory.begin() + 500, memory.begin() + 532);
    EXPECT_EQ(DecryptHexText(field, s.Lock.EnterpriseKey), "ENT-2026-0815");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GoodValuesTest,
    ::testing::Values(
        // Quotes inside a value quote that part and are no part of it.
        GoodCase{"QuotesInsideTheKey", "EnterpriseKey=Key\"1234567\"xyz", "Key1234567xyz"},
        GoodCase{"EscapedBackslash", "EnterpriseKey=abc\\\\def12", "abc\\def12"},
        // A backslash before any other character escapes nothing and is dropped with it.
        GoodCase{"BackslashBeforeALetter", "EnterpriseKey=abc\\def123", "abcef123"},
        GoodCase{"ChineseKey", "EnterpriseKey=企业密钥", "\xC6\xF3\xD2\xB5\xC3\xDC\xD4\xBF"},
        // @@ is a text that starts with @; an @ anywhere else is itself.
        GoodCase{"DoubledAt", "EnterpriseKey=@@k3y-for-tests", "@k3y-for-tests"},
        GoodCase{"AtInside", "EnterpriseKey=k3y@for@@tests", "k3y@for@@tests"},
        // An indented line is a line of its own, never the value's continuation.
        GoodCase{"IndentedLineAfterTheKey", "EnterpriseKey=k3y-for-tests\n    UpgradeText=Up9rade!",
                 "k3y-for-tests"}),
    [](const auto& p) { return std::string(p.param.Name); });

// The places by the XDG base directory rules: relative directories are ignored, every system
// directory is looked at in order, and the defaults stand in for what is unset or empty.
TEST(SettingsPlacesTest, FollowTheXdgRules) {
    const struct {
        const char* ConfigHome;
        const char* ConfigDirs;
        QStringList Places;
    } cases[] = {
        {nullptr,
         nullptr,
         {"/home/op/.config/SecurityLock/UPSoftdog.ini", "/etc/xdg/SecurityLock/UPSoftdog.ini"}},
        {"/cfg",
         "/a:/b/",
         {"/cfg/SecurityLock/UPSoftdog.ini", "/a/SecurityLock/UPSoftdog.ini",
          "/b/SecurityLock/UPSoftdog.ini"}},
        {"relative",
         "rel:/a::",
         {"/home/op/.config/SecurityLock/UPSoftdog.ini", "/a/SecurityLock/UPSoftdog.ini"}},
        {"",
         "",
         {"/home/op/.config/SecurityLock/UPSoftdog.ini", "/etc/xdg/SecurityLock/UPSoftdog.ini"}},
        {"/etc/xdg", nullptr, {"/etc/xdg/SecurityLock/UPSoftdog.ini"}},
    };
    for (const auto& c : cases) {
        const TEnvironment environment{{"HOME", "/home/op"},
                                       {"XDG_CONFIG_HOME", c.ConfigHome},
                                       {"XDG_CONFIG_DIRS", c.ConfigDirs}};
        EXPECT_EQ(SettingsFilePlaces(), c.Places)
            << (c.ConfigHome ? c.ConfigHome : "(unset)") << " "
            << (c.ConfigDirs ? c.ConfigDirs : "(unset)");
    }
}

// Key by key over the user's file and two system-wide ones: the first file with a key gives it,
// an error names the file that holds the bad value, a missing key every file looked at, and a
// file is read only when a key is still missing.
class SettingsPlacesFileTest : public SettingsTest {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", Places.ConfigHome().c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", Places.ConfigDirs().c_str(), 1);
    }
    void TearDown() override { Places.Restore(); }

    void Put(int place, const std::string& text) const { WriteFile(Places.File(place), text); }
    QString File(int place) const { return QString::fromStdString(Places.File(place).string()); }

    TPlaces Places{Root};
};

TEST_F(SettingsPlacesFileTest, EachKeyComesFromTheFirstFileThatHasIt) {
    Put(0, "[Lock]\nLegacyWords=1,2,3,4\nUpgradeText=UserText\n");
    Put(1, "[Lock]\nLegacyWords=5,6,7,8\nCurrentWords=9,10,11,12\nEnterpriseKey=system-1-key\n");
    Put(2, "[Lock]\nUpgradeText=SysText2\nEnterpriseKey=system-2-key\n[Update]\n"
           "ServerAddress=10.9.8.7\n[Driver]\nKind=softlock\n");
    TDeploymentSettings s;
    TSettingsError error;
    ASSERT_TRUE(LoadDeploymentSettings(s, error)) << error.Message().toStdString();
    EXPECT_EQ(s.Lock.LegacyWords, (TAccessWords{1, 2, 3, 4}));
    EXPECT_EQ(s.Lock.CurrentWords, (TAccessWords{9, 10, 11, 12}));
    EXPECT_EQ(s.Lock.UpgradeText, "UserText");
    EXPECT_EQ(s.Lock.EnterpriseKey, "system-1-key");
    EXPECT_EQ(s.ServerAddress, "10.9.8.7");
    EXPECT_EQ(s.SettingsFile, File(2)) << "the file that chose the driver";
}

TEST_F(SettingsPlacesFileTest, ABadValueNamesTheFileThatHoldsIt) {
    Put(0, "[Lock]\nLegacyWords=1,2,3,4\n");
    Put(2, GoodSettings + "[Update]\nServerAddress=10.0.0.256\n");
    TDeploymentSettings s;
    TSettingsError error;
    ASSERT_FALSE(LoadDeploymentSettings(s, error));
    EXPECT_EQ(error.File, File(2));
    EXPECT_EQ(error.Key, QStringLiteral("[Update] ServerAddress"));
    EXPECT_TRUE(error.Message().contains(File(2))) << error.Message().toStdString();
    EXPECT_FALSE(error.Message().contains(File(0))) << error.Message().toStdString();
    // The tool, reading the program's settings by default, says the same.
    std::string err;
    EXPECT_EQ(RunTool({"read", "a", "0", "1"}, nullptr, &err), 2);
    EXPECT_EQ(err.substr(0, err.find('\n')),
              "softlock: " + softlocktool::SettingsErrorText(error, false));
}

TEST_F(SettingsPlacesFileTest, AMissingKeyNamesEveryFileLookedAt) {
    Put(1, "[Lock]\nLegacyWords=1,2,3,4\n");
    TDeploymentSettings s;
    TSettingsError error;
    ASSERT_FALSE(LoadDeploymentSettings(s, error));
    EXPECT_EQ(error.Kind, TSettingsProblem::Missing);
    EXPECT_EQ(error.Key, QStringLiteral("[Lock] CurrentWords"));
    for (int place = 0; place < TPlaces::Count; ++place) {
        EXPECT_TRUE(error.Message().contains(File(place))) << error.Message().toStdString();
    }
    // No file at all is said as such, with every place.
    std::filesystem::remove(Places.File(1));
    ASSERT_FALSE(LoadDeploymentSettings(s, error));
    EXPECT_EQ(error.Kind, TSettingsProblem::NoFile);
    EXPECT_EQ(error.LookedAt, (QStringList{File(0), File(1), File(2)}));
}

// Thousands of system directories would make a box no one can read: the message names the
// first ten and how many more there were; the whole list is there for standard error.
TEST_F(SettingsPlacesFileTest, AMissingKeyListsTenFilesAndHowManyMore) {
    std::string dirs = Places.ConfigDirs();
    for (int i = 0; i < 50; ++i) {
        dirs += ":/nowhere/" + std::to_string(i);
    }
    ::setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
    Put(0, "[Lock]\nLegacyWords=1,2,3,4\n");
    TDeploymentSettings s;
    TSettingsError error;
    ASSERT_FALSE(LoadDeploymentSettings(s, error));
    ASSERT_EQ(error.LookedAt.size(), 53);
    const QString message = error.Message();
    EXPECT_TRUE(message.contains(QStringLiteral("/nowhere/6/SecurityLock/UPSoftdog.ini、另有 43 "
                                                "个（完整列表见标准错误输出）")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("/nowhere/7/"))) << message.toStdString();
    EXPECT_TRUE(error.Message(true).contains(QStringLiteral("/nowhere/49/SecurityLock")));
}

TEST_F(SettingsPlacesFileTest, AFileIsNotTouchedOnceEveryKeyIsFound) {
    Put(0, GoodSettings +
               "[Driver]\nKind=softlock\n[Skin]\nActive=true\n"
               "[History]\nPath=/srv/history.sqlite\nActive=true\nRequired=false\n"
               "Database=\nPassword=\nSslMode=verify-full\nSslCert=\nSslKey=\n"
               "ConnectTimeout=2\nUnsentDays=7\nKey=\nReaderDatabase=\nReaderPassword=\n");
    std::filesystem::create_directories(Places.File(1).parent_path());
    BadFiles[0].Make(Places.File(1)); // a FIFO, which would block whoever opened it
    TDeploymentSettings s;
    TSettingsError error;
    EXPECT_TRUE(LoadDeploymentSettings(s, error)) << error.Message().toStdString();
}

// Paths from the environment are used as their bytes and reach the operator's message escaped:
// control characters, and bytes that are not UTF-8.
TEST_F(SettingsPlacesFileTest, PathsAreUsedAsGivenAndShownEscaped) {
    const struct {
        const char* Dir;
        const char* Shown;
    } cases[] = {
        {"a\x1b[2J\nb", "a\\x1B[2J\\x0Ab"},
        {"h\xff\xfe", "h\\xFF\\xFE"},
    };
    for (const auto& c : cases) {
        const std::string home = (Root / c.Dir).string();
        const std::string shown = std::string(c.Shown) + "/SecurityLock/UPSoftdog.ini";
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        WriteFile(std::filesystem::path(home) / "SecurityLock/UPSoftdog.ini",
                  "[Lock]\nLegacyWords=x\n");
        TDeploymentSettings s;
        TSettingsError error;
        ASSERT_FALSE(LoadDeploymentSettings(s, error));
        EXPECT_EQ(error.Kind, TSettingsProblem::BadWords) << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(QString::fromStdString(shown)))
            << error.Message().toStdString();
        EXPECT_FALSE(error.Message().contains(QChar(0x1b)));
        std::string err;
        EXPECT_EQ(RunTool({"read", "a", "0", "1"}, nullptr, &err), 2);
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
        EXPECT_NE(err.find(shown + "': [Lock] LegacyWords must be"), std::string::npos) << err;
    }
}

// A file that is no settings file, at each place: the error names it and says what it is, at
// once; the tool says the same of it.
class BadFileTest : public SettingsPlacesFileTest,
                    public ::testing::WithParamInterface<std::tuple<BadFile, int>> {};

TEST_P(BadFileTest, IsNamedWithWhatIsWrongWithIt) {
    const auto& [bad, place] = GetParam();
    Places.Put(bad, place);
    TSettingsError expected;
    SettingsFailure(expected, bad.Problem, File(place));
    const auto checks = [&, &bad = bad] {
        TDeploymentSettings s;
        TSettingsError error;
        ASSERT_FALSE(LoadDeploymentSettings(s, error));
        EXPECT_EQ(error.Kind, bad.Problem) << error.Message().toStdString();
        EXPECT_EQ(error.Message(), expected.Message());
        std::string err;
        EXPECT_EQ(RunTool({"read", "a", "0", "1"}, nullptr, &err), 2);
        EXPECT_EQ(err.substr(0, err.find('\n')),
                  "softlock: " + softlocktool::SettingsErrorText(expected, false));
    };
    MeetAs(bad, Root, checks);
}

INSTANTIATE_TEST_SUITE_P(Places, BadFileTest,
                         ::testing::Combine(::testing::ValuesIn(BadFiles),
                                            ::testing::Range(0, TPlaces::Count)),
                         BadFileName);

} // namespace
