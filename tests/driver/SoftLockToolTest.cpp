// The softlock tool: its commands, its refusals, its binary, and the lock handle on its locks.
#include "AVelmCompanySoftDog.h"
#include "ChildProcess.h"
#include "DriverSession.h"
#include "Files.h"
#include "PortsDir.h"
#include "RecordingReporter.h"
#include "SoftDogForAdvanced.h"
#include "SoftLock.h"
#include "SoftLockPorts.h"
#include "ToolRunner.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The secrets file as the program's deployment settings hold it, with its other sections.
constexpr const char* SecretsIni = "; deployment settings\n"
                                   "[Lock]\n"
                                   "LegacyWords=0x1111, 0x2222, 0x3333, 0x4444\n"
                                   "CurrentWords=43690,0xBBBB,0xcccc,0XDDDD\n"
                                   "UpgradeText=\"UPGRADE8\"\n"
                                   "EnterpriseKey=\"EntKey-for-tests\"\n"
                                   "[Update]\n"
                                   "ServerAddress=10.0.0.1\n";

const std::string EnterpriseKey = "EntKey-for-tests";

class ToolTest : public PortsTest {
protected:
    void SetUp() override {
        Secrets = (Root / "secrets.ini").string();
        WriteFile(Secrets, SecretsIni);
    }

    // Runs the tool's binary in a process of its own; its standard output goes to out.
    static int RunBinary(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::vector<std::string> words{SOFTLOCK_TOOL_PATH};
        words.insert(words.end(), args.begin(), args.end());
        TChildProcess tool(words);
        // Read to the end first: a full pipe would hold the tool back from ending.
        const std::string text = tool.Output();
        const std::optional<int> status = tool.Ended(std::chrono::minutes(1));
        if (out != nullptr) {
            *out = text;
        }
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    std::string Secrets;
};

TEST_F(ToolTest, PreparesInspectsAndDrivesALock) {
    std::string out;
    std::string err;
    ASSERT_EQ(RunTool({"create", "demo", "--id", "abcd", "--secrets", Secrets}, &out, &err), 0)
        << err;
    EXPECT_EQ(out, "created lock demo: identifier 0000ABCD, not upgraded\n");
    ASSERT_EQ(RunTool({"list"}, &out), 0);
    EXPECT_EQ(out, "demo  0000ABCD  not upgraded\n");

    ASSERT_EQ(RunTool({"write", "demo", "500", "ABC$", "--secrets", Secrets}, &out, &err), 0)
        << err;
    EXPECT_EQ(out, "wrote 4 bytes at offset 500 of lock demo\n");
    ASSERT_EQ(RunTool({"write", "demo", "0x1F2", "--hex", "00 ff", "--secrets", Secrets}), 0);
    ASSERT_EQ(RunTool({"read", "demo", "498", "8", "--secrets", Secrets}, &out), 0);
    EXPECT_EQ(out, "00ff414243240000\n");

    ASSERT_EQ(RunTool({"upgrade", "demo", "--secrets", Secrets}, &out, &err), 0) << err;
    EXPECT_EQ(out, "upgraded lock demo\n");
    // Upgraded: the tool now needs, and takes from the file, the current words.
    ASSERT_EQ(RunTool({"read", "demo", "500", "4", "--secrets", Secrets}, &out), 0);
    EXPECT_EQ(out, "41424324\n");
    const std::string legacyOnly = (Root / "legacy.ini").string();
    WriteFile(legacyOnly, "[Lock]\nLegacyWords=0x1111,0x2222,0x3333,0x4444\n");
    EXPECT_EQ(RunTool({"read", "demo", "500", "4", "--secrets", legacyOnly}, nullptr, &err), 2);
    EXPECT_NE(err.find("the current words of the upgraded lock 'demo' are needed"),
              std::string::npos)
        << err;

    ASSERT_EQ(RunTool({"show", "demo"}, &out), 0);
    EXPECT_NE(out.find("identifier        0000ABCD\n"), std::string::npos) << out;
    EXPECT_NE(out.find("upgraded          yes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("format version    1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("fault on read     none\n"), std::string::npos) << out;
    EXPECT_NE(
        out.find("01F0  00 00 00 FF 41 42 43 24 00 00 00 00 00 00 00 00  |....ABC$........|\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("0000  00 00"), std::string::npos);
    EXPECT_NE(out.find("03F0 "), std::string::npos) << "all 1024 bytes";
    // Never the secrets, in any spelling.
    for (const char* secret : {"1111", "4369", "AAAA", "aaaa", "43690", "UPGRADE8", "EntKey"}) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(Bytes("demo").find(secret), std::string::npos) << secret;
    }
}

TEST_F(ToolTest, ReadPrintsTheBytesItWasGiven) {
    ASSERT_EQ(RunTool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    ASSERT_EQ(RunTool({"write", "a", "10", "--hex", "0001feFF", "--secrets", Secrets}), 0);
    ASSERT_EQ(RunTool({"write", "a", "14", "hi$", "--secrets", Secrets}), 0);
    std::string out;
    ASSERT_EQ(RunTool({"read", "a", "8", "10", "--secrets", Secrets}, &out), 0);
    EXPECT_EQ(out, "00000001feff68692400\n");
    ASSERT_EQ(RunTool({"read", "a", "1024", "0", "--secrets", Secrets}, &out), 0);
    EXPECT_EQ(out, "\n");
}

// The secrets may come on standard input (--secrets -), where no other account sees them; the
// file there is read and refused as any settings file is.
TEST_F(ToolTest, SecretsComeOnStandardInput) {
    const std::string input = (Root / "input").string();
    const auto withInput = [&](const std::string& text, const std::vector<std::string>& args,
                               std::string* err) {
        WriteFile(input, text);
        const int file = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(file, 0);
        const int saved = ::dup(STDIN_FILENO);
        ::dup2(file, STDIN_FILENO);
        ::close(file);
        const int status = RunTool(args, nullptr, err);
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        return status;
    };
    std::string err;
    ASSERT_EQ(withInput("[Lock]\nLegacyWords=1,2,3,4\nCurrentWords=5,6,7,8\nUpgradeText=ABCDEFGH\n",
                        {"create", "a", "--id", "1", "--secrets", "-"}, &err),
              0)
        << err;
    TDriverSession d(softlock_entry);
    EXPECT_EQ(d.Find({1, 2, 3, 4}), LOCKDRIVER_OK);
    EXPECT_EQ(
        withInput("[Lock]\nLegacyWords=1,2,3\n", {"read", "a", "0", "1", "--secrets", "-"}, &err),
        2);
    EXPECT_EQ(err.rfind("softlock: the secrets file 'standard input': [Lock] LegacyWords must be "
                        "four words",
                        0),
              0u)
        << err;
    EXPECT_EQ(withInput(std::string(70000, ';'), {"read", "a", "0", "1", "--secrets", "-"}, &err),
              2);
    EXPECT_NE(err.find("it is larger than 64 KiB"), std::string::npos) << err;
}

// A ports directory (SOFTLOCK_PORTS, or --ports) with control characters in its name reaches
// the tool's errors escaped, as the program escapes paths.
TEST_F(ToolTest, ControlCharactersOfThePortsDirectoryAreEscaped) {
    const fs::path ports = Root / "q\x1b[2J";
    ASSERT_EQ(
        RunTool({"create", "a", "--id", "1", "--secrets", Secrets, "--ports", ports.string()}), 0);
    const fs::path lockFile = softlock::LockFilePath(ports, "a");
    fs::remove(lockFile);
    fs::create_directory(lockFile); // the lock file cannot be opened: its path is in the error
    std::string err;
    EXPECT_EQ(RunTool({"unplug", "a", "--ports", ports.string()}, nullptr, &err), 1);
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_NE(err.find("q\\x1B[2J/.a.lock"), std::string::npos) << err;
}

TEST_F(ToolTest, CreateRefusesToReplaceALockUnlessForced) {
    ASSERT_EQ(RunTool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    const std::string first = Bytes("a");
    std::string err;
    EXPECT_EQ(RunTool({"create", "a", "--id", "2", "--secrets", Secrets}, nullptr, &err), 1);
    EXPECT_NE(err.find("already plugged in (--force replaces it)"), std::string::npos) << err;
    EXPECT_EQ(Bytes("a"), first);
    ASSERT_EQ(RunTool({"create", "a", "--id", "2", "--secrets", Secrets, "--force"}), 0);
    EXPECT_EQ(Load("a").HardwareId, 2u);
}

TEST_F(ToolTest, UnplugAndPlugMoveTheImageThroughTheDrawer) {
    ASSERT_EQ(RunTool({"create", "a", "--id", "A", "--secrets", Secrets}), 0);
    const std::string image = Bytes("a");
    std::string out;
    ASSERT_EQ(RunTool({"unplug", "a"}, &out), 0);
    EXPECT_EQ(out, "unplugged lock a\n");
    EXPECT_FALSE(fs::exists(File("a")));
    ASSERT_EQ(RunTool({"list"}, &out), 0);
    EXPECT_EQ(out, "");
    ASSERT_EQ(RunTool({"list", "--drawer"}, &out), 0);
    EXPECT_EQ(out, "a  0000000A  not upgraded\n");

    // A lock of the same name plugged meanwhile: neither move may replace the other.
    ASSERT_EQ(RunTool({"create", "a", "--id", "B", "--secrets", Secrets}), 0);
    std::string err;
    EXPECT_EQ(RunTool({"plug", "a"}, nullptr, &err), 1);
    EXPECT_NE(err.find("a lock named 'a' is already plugged in"), std::string::npos) << err;
    EXPECT_EQ(RunTool({"unplug", "a"}, nullptr, &err), 1);
    EXPECT_NE(err.find("the drawer already holds an image named 'a'"), std::string::npos) << err;
    EXPECT_EQ(Load("a").HardwareId, 0xBu);

    fs::remove(File("a"));
    ASSERT_EQ(RunTool({"plug", "a"}, &out), 0);
    EXPECT_EQ(out, "plugged in lock a\n");
    EXPECT_EQ(Bytes("a"), image);
}

TEST_F(ToolTest, FaultsAreSetShownAndCleared) {
    ASSERT_EQ(RunTool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    std::string out;
    ASSERT_EQ(RunTool({"fault", "a", "write", "3", "busy", "--every"}, &out), 0);
    EXPECT_EQ(out, "lock a, write: every write from the 3rd on fails with SOFTLOCK_BUSY (8, the "
                   "lock is busy with another process); 0 counted so far\n");
    ASSERT_EQ(RunTool({"fault", "a", "open", "1", "0x10"}), 0);
    ASSERT_EQ(RunTool({"show", "a"}, &out), 0);
    EXPECT_NE(out.find("fault on open     the 1st open fails with UNKNOWN (16, unknown result "
                       "code); 0 counted so far\n"),
              std::string::npos)
        << out;
    const softlock::Image armed = Load("a");
    EXPECT_EQ(armed.FaultOf(softlock::FaultKind::Write).Code, SOFTLOCK_BUSY);
    EXPECT_EQ(armed.FaultOf(softlock::FaultKind::Write).Mode, softlock::FaultMode::Every);
    EXPECT_EQ(armed.FaultOf(softlock::FaultKind::Open).Code, 16);

    ASSERT_EQ(RunTool({"fault", "a", "all", "--clear"}, &out), 0);
    for (const softlock::Fault& fault : Load("a").Faults) {
        EXPECT_EQ(fault, softlock::Fault{});
    }
    EXPECT_EQ(RunTool({"write", "a", "0", "x", "--secrets", Secrets}), 0);
}

TEST_F(ToolTest, TheToolBinaryAndThisProcessSeeEachOthersWork) {
    ASSERT_EQ(RunBinary({"create", "a", "--id", "C0FFEE", "--secrets", Secrets}), 0);
    ASSERT_EQ(RunBinary({"write", "a", "100", "from the tool", "--secrets", Secrets}), 0);
    ASSERT_EQ(RunBinary({"fault", "a", "read", "1", "INJECTED_FAULT"}), 0);

    TDriverSession d(softlock_entry);
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId(), 0xC0FFEEu);
    std::string read;
    EXPECT_EQ(d.Read(100, 13, read), SOFTLOCK_INJECTED_FAULT) << "the fault the tool set";
    ASSERT_EQ(d.Read(100, 13, read), LOCKDRIVER_OK);
    EXPECT_EQ(read, "from the tool");

    ASSERT_EQ(d.Write(100, "from the test"), LOCKDRIVER_OK);
    std::string out;
    ASSERT_EQ(RunBinary({"read", "a", "100", "4", "--secrets", Secrets}, &out), 0);
    EXPECT_EQ(out, "66726f6d\n"); // "from"
    ASSERT_EQ(RunBinary({"--help"}, &out), 0);
    EXPECT_NE(out.find("Usage: softlock COMMAND"), std::string::npos);
}

TEST_F(ToolTest, HelpCoversEveryCommand) {
    std::string top;
    ASSERT_EQ(RunTool({"--help"}, &top), 0);
    for (const char* command : {"create", "list", "show", "unplug", "plug", "read", "write",
                                "upgrade", "set-code", "set-category", "fault", "ports"}) {
        EXPECT_NE(top.find(std::string("  ") + command + " "), std::string::npos) << command;
        std::string out;
        ASSERT_EQ(RunTool({command, "--help"}, &out), 0) << command;
        EXPECT_EQ(out.rfind(std::string("Usage: softlock ") + command, 0), 0u) << out;
        std::string viaHelp;
        ASSERT_EQ(RunTool({"help", command}, &viaHelp), 0);
        EXPECT_EQ(viaHelp, out);
    }
    std::string out;
    ASSERT_EQ(RunTool({"ports"}, &out), 0);
    EXPECT_EQ(out, Ports.string() + "\n");
}

// ---- Company fields ------------------------------------------------------------------------

// GBK bytes of the texts the tests store.
const std::string GbkSoftwareCategoryA = "\xC8\xED\xBC\xFE\xC0\xE0\xB1\xF0"
                                         "A"; // 软件类别A

// What the program reads, through the lock connection, from a lock the tool prepared.
class CompanyFieldsTest : public ToolTest {
protected:
    void Read(std::string& code, std::string& category) {
        const TLockSettings settings{Legacy, Current, UpgradeText, EnterpriseKey};
        TVelmCompanySoftDog connection(softlock_entry, settings, Reporter);
        ASSERT_TRUE(connection.OpenUpgraded()) << connection.Handle().LastResult();
        connection.GetEnterpriseCode(code);
        connection.GetEnterpriseCategory(category);
        connection.CloseConnection();
        EXPECT_TRUE(Reporter.Boxes.empty());
    }

    std::string Field(std::size_t offset, std::size_t size) {
        const auto memory = Load("demo").Memory;
        return std::string(memory.begin() + static_cast<long>(offset),
                           memory.begin() + static_cast<long>(offset + size));
    }

    TRecordingReporter Reporter;
};

TEST_F(CompanyFieldsTest, TheProgramReadsWhatTheToolStores) {
    ASSERT_EQ(RunTool({"create", "demo", "--id", "C0FFEE", "--secrets", Secrets}), 0);
    // Leftovers after a terminator stay, and do not count.
    ASSERT_EQ(RunTool({"write", "demo", "500", std::string(50, '#'), "--secrets", Secrets}), 0);
    std::string out;
    std::string err;
    ASSERT_EQ(RunTool({"set-code", "demo", "ENTERPRISE-00042", "--secrets", Secrets}, &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "stored the enterprise code in lock demo: 33 bytes at offset 500\n");
    // The longest category, blanks around it removed as for every field.
    ASSERT_EQ(RunTool({"set-category", "demo", " 软件类别A\t", "--gbk", "--secrets", Secrets}, &out,
                      &err),
              0)
        << err;
    EXPECT_EQ(out, "stored the enterprise category in lock demo: 10 bytes at offset 540\n");
    const std::string code = Field(500, 40);
    EXPECT_EQ(code.find_first_not_of("0123456789ABCDEF"), 32u) << code;
    EXPECT_EQ(code.substr(32), "$#######");
    EXPECT_EQ(Field(540, 10), GbkSoftwareCategoryA + "$");

    ASSERT_EQ(RunTool({"upgrade", "demo", "--secrets", Secrets}), 0);
    std::string plain;
    std::string category;
    Read(plain, category);
    EXPECT_EQ(plain, "ENTERPRISE-00042");
    EXPECT_EQ(category, GbkSoftwareCategoryA);

    // Upgraded now: the tool takes the current words. Bytes as given, the rest left as it was.
    ASSERT_EQ(RunTool({"set-category", "demo", "IT", "--secrets", Secrets}, &out, &err), 0) << err;
    EXPECT_EQ(Field(540, 10), "IT$" + GbkSoftwareCategoryA.substr(3) + "$");
    ASSERT_EQ(RunTool({"set-code", "demo", "E", "--secrets", Secrets}), 0);
    Read(plain, category);
    EXPECT_EQ(plain, "E");
    EXPECT_EQ(category, "IT");

    // A code that does not decode reaches the program as stored.
    ASSERT_EQ(RunTool({"set-code", "demo", "--raw", " 12G4 ", "--secrets", Secrets}, &out, &err), 0)
        << err;
    EXPECT_EQ(out, "stored the enterprise code as given in lock demo: 5 bytes at offset 500\n");
    Read(plain, category);
    EXPECT_EQ(plain, "12G4");
}

// Text beyond ASCII goes in as GBK, as the program shows it, unless --bytes asks for the bytes
// as given; --gbk, once needed for the conversion, is still accepted.
TEST_F(CompanyFieldsTest, TextIsStoredInGbkUnlessBytesAreAskedFor) {
    ASSERT_EQ(RunTool({"create", "demo", "--id", "1", "--secrets", Secrets}), 0);
    const std::string enterprise = "企业";
    const std::string gbk = "\xC6\xF3\xD2\xB5";
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, gbk + "$"}, {"--gbk", gbk + "$"}, {"--bytes", enterprise + "$"}};
    for (const auto& [option, field] : cases) {
        std::vector<std::string> args{"set-category", "demo", enterprise, "--secrets", Secrets};
        if (option != nullptr) {
            args.emplace_back(option);
        }
        std::string err;
        ASSERT_EQ(RunTool(args, nullptr, &err), 0) << err;
        EXPECT_EQ(Field(540, field.size()), field) << (option != nullptr ? option : "default");
    }
    // A plaintext beyond ASCII is encrypted as its GBK bytes, which the program decodes.
    std::string err;
    ASSERT_EQ(RunTool({"set-code", "demo", "企业编码-01", "--secrets", Secrets}, nullptr, &err), 0)
        << err;
    ASSERT_EQ(RunTool({"upgrade", "demo", "--secrets", Secrets}), 0);
    std::string code;
    std::string category;
    Read(code, category);
    EXPECT_EQ(code, "\xC6\xF3\xD2\xB5\xB1\xE0\xC2\xEB-01");
}

// Without --secrets the tool reads the program's own settings, where the program finds them.
TEST_F(CompanyFieldsTest, TheProgramsSettingsAreTheDefault) {
    fs::create_directories(Root / "config/SecurityLock");
    WriteFile((Root / "config/SecurityLock/UPSoftdog.ini").string(), SecretsIni);
    std::string err;
    ASSERT_EQ(RunTool({"create", "demo", "--id", "1"}, nullptr, &err), 0) << err;
    ASSERT_EQ(RunTool({"set-code", "demo", "ENT-0002"}, nullptr, &err), 0) << err;
    std::string out;
    ASSERT_EQ(RunTool({"show", "demo"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("  enterprise code      'ENT-0002' (decoded)\n"), std::string::npos) << out;
}

TEST_F(ToolTest, TellsItsVersionAndTakesThePortsDirectoryAsAnOption) {
    std::string out;
    for (const char* option : {"--version", "-v"}) {
        ASSERT_EQ(RunTool({option}, &out), 0);
        EXPECT_EQ(out, "softlock " LOCKUTIL_PRODUCT_VERSION "\n");
    }
    const std::string other = (Root / "other-ports").string();
    std::string err;
    ASSERT_EQ(RunTool({"create", "x", "--id", "7", "--secrets", Secrets, "--ports", other}, nullptr,
                      &err),
              0)
        << err;
    ASSERT_EQ(RunTool({"list", "--ports", other}, &out), 0);
    EXPECT_EQ(out, "x  00000007  not upgraded\n");
    // Through the driver too, which finds its locks by the same directory.
    ASSERT_EQ(RunTool({"read", "x", "0", "2", "--secrets", Secrets, "--ports", other}, &out, &err),
              0)
        << err;
    EXPECT_EQ(out, "0000\n");
    ASSERT_EQ(RunTool({"list"}, &out), 0);
    EXPECT_EQ(out, "") << "SOFTLOCK_PORTS names the same directory as before";
}

// One look at a lock through show: the lock's memory set up by tool commands ("@" is the
// secrets file, "@nokey" one without EnterpriseKey), then one line of show expected.
struct ShowCase {
    const char* Label;
    std::vector<std::vector<std::string>> Setup;
    std::vector<std::string> ShowOptions;
    const char* Line;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << c.Label;
}

class ShowFieldsTest : public ToolTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowFieldsTest, PrintsTheFieldAsTheProgramReadsIt) {
    const std::string noKey = (Root / "nokey.ini").string();
    WriteFile(noKey, "[Lock]\nLegacyWords=0x1111,0x2222,0x3333,0x4444\n");
    auto resolve = [&](std::vector<std::string> args) {
        for (std::string& arg : args) {
            arg = arg == "@" ? Secrets : arg == "@nokey" ? noKey : arg;
        }
        return args;
    };
    ASSERT_EQ(RunTool({"create", "demo", "--id", "1", "--secrets", Secrets}), 0);
    std::string err;
    for (const auto& command : GetParam().Setup) {
        ASSERT_EQ(RunTool(resolve(command), nullptr, &err), 0) << err;
    }
    std::vector<std::string> show{"show", "demo"};
    for (const std::string& option : resolve(GetParam().ShowOptions)) {
        show.push_back(option);
    }
    std::string out;
    ASSERT_EQ(RunTool(show, &out, &err), 0) << err;
    const auto first = out.find("company fields, as the program reads them:\n");
    const auto last = out.find("memory, 1024 bytes:\n");
    ASSERT_LT(first, last) << out;
    const std::string fields = out.substr(first, last - first);
    EXPECT_NE(fields.find(GetParam().Line), std::string::npos) << fields;
    EXPECT_EQ(std::count(fields.begin(), fields.end(), '\n'), 8) << "a line per field";
    EXPECT_EQ(out.find("EntKey"), std::string::npos) << "the key is never shown";
}

const ShowCase ShowCases[] = {
    {"DecodedCode",
     {{"set-code", "demo", "ENT-0001", "--secrets", "@"}},
     {"--secrets", "@"},
     "  enterprise code      'ENT-0001' (decoded)\n"},
    {"CodeWithoutKey",
     {{"set-code", "demo", "ENT-0001", "--secrets", "@"}},
     {},
     "' (encrypted: --secrets FILE with [Lock] EnterpriseKey decodes it)\n"},
    {"CodeWithAFileWithoutKey",
     {{"set-code", "demo", "ENT-0001", "--secrets", "@"}},
     {"--secrets", "@nokey"},
     "' (encrypted: --secrets FILE with [Lock] EnterpriseKey decodes it)\n"},
    {"CodeNotHexadecimal",
     {{"set-code", "demo", "--raw", "12G4", "--secrets", "@"}},
     {"--secrets", "@"},
     "  enterprise code      '12G4' (does not decode: not hexadecimal; the program shows it as "
     "stored)\n"},
    {"GbkCategory",
     {{"set-category", "demo", "软件", "--gbk", "--secrets", "@"}},
     {},
     "  enterprise category  '软件'\n"},
    {"ControlsQuotesAndBackslashesEscaped",
     {{"write", "demo", "540", "--hex", "1B5B324A075C2724", "--secrets", "@"}},
     {},
     "  enterprise category  '\\x1B[2J\\x07\\x5C\\x27'\n"},
    {"BytesThatAreNotGbkEscaped",
     {{"write", "demo", "540", "--hex", "C8ED41C8FFC824", "--secrets", "@"}},
     {},
     "  enterprise category  '\\xC8\\xEDA\\xC8\\xFF\\xC8'\n"},
    // Code page 936's user-defined area and a lone 0xFF hold no agreed character.
    {"UserDefinedAreaEscaped",
     {{"write", "demo", "540", "--hex", "A14041FF24", "--secrets", "@"}},
     {},
     "  enterprise category  '\\xA1@A\\xFF'\n"},
    {"FieldWithoutTerminator",
     {{"write", "demo", "820", "8004", "--secrets", "@"}},
     {},
     "  server port          '' (no '$' in the field: reads as empty)\n"},
    {"EmptyValue",
     {{"write", "demo", "370", "$0$", "--secrets", "@"}},
     {},
     "  field 370            ''\n"},
    {"ValueBeforeTheFirstTerminator",
     {{"write", "demo", "800", "10.0.0.1$9$", "--secrets", "@"},
      {"write", "demo", "830", "CRMUpdateonline.asmx$", "--secrets", "@"},
      {"write", "demo", "890", "1$", "--secrets", "@"}},
     {},
     "  server address       '10.0.0.1'\n"
     "  server port          '' (no '$' in the field: reads as empty)\n"
     "  service path         'CRMUpdateonline.asmx'\n"
     "  flag 890             '1'\n"},
};

INSTANTIATE_TEST_SUITE_P(Fields, ShowFieldsTest, ::testing::ValuesIn(ShowCases), LabelOf<ShowCase>);

// ---- Bad command lines ---------------------------------------------------------------------

struct BadArguments {
    const char* Label;
    std::vector<std::string> Args; // "@" stands for the secrets file, "@bad" for a bad one
    int Exit;
    const char* Error;
    const char* BadSecrets = nullptr; // contents of "@bad"
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const BadArguments& c, std::ostream* os) {
    *os << c.Label;
}

class ToolRefusalTest : public ToolTest, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(ToolRefusalTest, SaysWhyAndChangesNothing) {
    ASSERT_EQ(RunTool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    WriteFile(softlock::LockFilePath(Ports, "a"), ""); // as after any update of "a"
    const std::string bad = (Root / "bad.ini").string();
    if (GetParam().BadSecrets != nullptr) {
        WriteFile(bad, GetParam().BadSecrets);
    }
    std::vector<std::string> args = GetParam().Args;
    for (std::string& arg : args) {
        arg = arg == "@" ? Secrets : arg == "@bad" ? bad : arg;
    }
    const auto before = Snapshot();
    std::string out;
    std::string err;
    EXPECT_EQ(RunTool(args, &out, &err), GetParam().Exit) << err;
    EXPECT_NE(err.find(GetParam().Error), std::string::npos) << err;
    EXPECT_EQ(err.rfind("softlock: ", 0), 0u) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(Snapshot(), before);
    for (const char* secret : {"1111", "4369", "UPGRADE8", "65536", "EntKey", "short7"}) {
        EXPECT_EQ(err.find(secret), std::string::npos) << "a secret in the message: " << err;
    }
}

const BadArguments Refusals[] = {
    {"NoCommand", {}, 2, "a command is needed"},
    {"UnknownCommand", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
    {"UnknownOption", {"list", "--bogus"}, 2, "unknown option '--bogus'"},
    {"UnknownShortOption", {"list", "-x"}, 2, "unknown option '-x'"},
    // A value given with '=' may be a secret: the option is named alone.
    {"UnknownOptionWithAValue",
     {"set-code", "a", "ENT-0001", "--secrets", "@", "--key=EntKey-for-tests"},
     2,
     "unknown option '--key'\n"},
    {"ValueForAFlag",
     {"fault", "a", "read", "1", "9", "--every=short7!"},
     2,
     "option '--every' takes no value\n"},
    {"MissingOptionValue",
     {"create", "b", "--secrets", "@", "--id"},
     2,
     "option '--id' needs a value"},
    {"ExtraArgument",
     {"create", "b", "c", "--id", "1", "--secrets", "@"},
     2,
     "unexpected argument 'c'"},
    {"MissingName", {"show"}, 2, "missing NAME"},
    {"NoIdentifier", {"create", "b", "--secrets", "@"}, 2, "identifier is needed (--id HEX)"},
    {"IdentifierTooLong",
     {"create", "b", "--id", "123456789", "--secrets", "@"},
     2,
     "--id must be 1 to 8 hexadecimal digits"},
    {"IdentifierNotHex",
     {"create", "b", "--id", "12G4", "--secrets", "@"},
     2,
     "--id must be 1 to 8 hexadecimal digits"},
    {"IdentifierNegative",
     {"create", "b", "--id", "-1", "--secrets", "@"},
     2,
     "--id must be 1 to 8 hexadecimal digits"},
    // Secrets never come from the command line, which every local account can read.
    {"LegacyWordsOnTheCommandLine",
     {"create", "b", "--id", "1", "--legacy", "1,2,3,4"},
     2,
     "--legacy is refused: a secret on the command line can be read by every local account. "
     "Put LegacyWords in the [Lock] section of the program's settings or of a file given with "
     "--secrets FILE, or pass that file on standard input with --secrets -"},
    {"CurrentWordsOnTheCommandLine",
     {"read", "a", "0", "1", "--secrets", "@", "--current", "1,2,3,4"},
     2,
     "--current is refused: a secret on the command line can be read by every local account. "
     "Put CurrentWords in the [Lock] section"},
    {"UpgradeTextOnTheCommandLine",
     {"upgrade", "a", "--upgrade-text", "ABCDEFGH"},
     2,
     "--upgrade-text is refused: a secret on the command line can be read by every local "
     "account. Put UpgradeText in the [Lock] section"},
    {"NoCurrentWords",
     {"create", "b", "--id", "1", "--secrets", "@bad"},
     2,
     "the current words are needed (CurrentWords in the [Lock] section of --secrets FILE)",
     "[Lock]\nLegacyWords=1,2,3,4\nUpgradeText=ABCDEFGH\n"},
    {"NoUpgradeText",
     {"create", "b", "--id", "1", "--secrets", "@bad"},
     2,
     "the upgrade text is needed",
     "[Lock]\nLegacyWords=1,2,3,4\nCurrentWords=1,2,3,4\n"},
    {"NameEscapes",
     {"create", "../b", "--id", "1", "--secrets", "@"},
     2,
     "'../b' is not a lock name"},
    {"NameWithSlash", {"show", "a/b"}, 2, "'a/b' is not a lock name"},
    {"HiddenName",
     {"create", ".a.lock", "--id", "1", "--secrets", "@", "--force"},
     2,
     "'.a.lock' is not a lock name"},
    {"EmptyName", {"unplug", ""}, 2, "'' is not a lock name"},
    {"NameWithControlCharacters", {"plug", "a\x1b[2J"}, 2, "'a\\x1B[2J' is not a lock name"},
    {"NameTooLong", {"show", std::string(201, 'n')}, 2, "is not a lock name"},
    {"SecretsFileMissing",
     {"create", "b", "--id", "1", "--secrets", "/nonexistent/s.ini"},
     2,
     "cannot read the secrets file '/nonexistent/s.ini'"},
    {"SecretsFileBadWords",
     {"create", "b", "--id", "1", "--secrets", "@bad"},
     2,
     "[Lock] LegacyWords must be four words from 0 to 65535",
     "[Lock]\nLegacyWords=0x1111,0x2222\n"},
    {"SecretsFileBadText",
     {"read", "a", "0", "1", "--secrets", "@bad"},
     2,
     "[Lock] UpgradeText must be exactly 8 printable ASCII characters",
     "[Lock]\nLegacyWords=0x1111,0x2222,0x3333,0x4444\nUpgradeText=UPGRADE89\n"},
    {"SecretsFileNotIni",
     {"create", "b", "--id", "1", "--secrets", "@bad"},
     2,
     "bad.ini': it is not an INI file",
     "[Lock]\n[Lock\n"},
    {"SecretsFileWithoutLockSection",
     {"create", "b", "--id", "1", "--secrets", "@bad"},
     2,
     "the legacy words are needed (LegacyWords in the [Lock] section of --secrets FILE)",
     "[Other]\nLegacyWords=1,2,3,4\n"},
    {"WriteWithoutText", {"write", "a", "0", "--secrets", "@"}, 2, "missing NAME, OFFSET or TEXT"},
    {"WriteOffsetTooBig",
     {"write", "a", "1025", "x", "--secrets", "@"},
     2,
     "OFFSET must be a number from 0 to 1024"},
    {"WriteOffsetNotANumber",
     {"write", "a", "ten", "x", "--secrets", "@"},
     2,
     "OFFSET must be a number"},
    {"WriteTooLong",
     {"write", "a", "1020", "hello", "--secrets", "@"},
     2,
     "5 bytes do not fit at offset 1020"},
    {"WriteBadHex",
     {"write", "a", "0", "--hex", "123", "--secrets", "@"},
     2,
     "--hex must be pairs of hexadecimal digits"},
    {"WriteHexAndText",
     {"write", "a", "0", "text", "--hex", "00", "--secrets", "@"},
     2,
     "unexpected argument 'text'"},
    {"ReadCountTooBig",
     {"read", "a", "1000", "25", "--secrets", "@"},
     2,
     "COUNT must be a number from 0 to 24"},
    {"ReadWithoutWords", {"read", "a", "0", "1"}, 2, "the legacy words of the lock 'a' are needed"},
    {"ReadUnknownLock",
     {"read", "nosuch", "0", "1", "--secrets", "@"},
     1,
     "no lock named 'nosuch' is plugged in"},
    {"ReadWrongWords",
     {"read", "a", "0", "1", "--secrets", "@bad"},
     1,
     "lock 'a' does not accept the given legacy words",
     "[Lock]\nLegacyWords=1,2,3,4\n"},
    {"UpgradeWithoutText",
     {"upgrade", "a", "--secrets", "@bad"},
     2,
     "the upgrade text is needed",
     "[Lock]\nLegacyWords=0x1111,0x2222,0x3333,0x4444\n"},
    {"UpgradeWrongText",
     {"upgrade", "a", "--secrets", "@bad"},
     1,
     "upgrade on lock 'a' failed: SOFTLOCK_UPGRADE_REFUSED",
     "[Lock]\nLegacyWords=0x1111,0x2222,0x3333,0x4444\nUpgradeText=WRONG123\n"},
    {"FaultUnknownKind",
     {"fault", "a", "opening", "1", "9"},
     2,
     "KIND must be one of find, open, close, read, write, upgrade"},
    {"FaultZerothOperation",
     {"fault", "a", "read", "0", "9"},
     2,
     "N must be a number from 1 to 4294967295"},
    {"FaultNTooBig", {"fault", "a", "read", "4294967296", "9"}, 2, "N must be a number"},
    {"FaultCodeZero", {"fault", "a", "read", "1", "0"}, 2, "CODE must be a result code"},
    {"FaultCodeTooBig", {"fault", "a", "read", "1", "65536"}, 2, "CODE must be a result code"},
    {"FaultCodeUnknownName",
     {"fault", "a", "read", "1", "SOFTLOCK_NOPE"},
     2,
     "CODE must be a result code"},
    {"FaultAllWithoutClear", {"fault", "a", "all", "1", "9"}, 2, "KIND must be one of"},
    {"FaultClearAndEvery",
     {"fault", "a", "read", "--clear", "--every"},
     2,
     "--clear and --every do not go together"},
    {"FaultClearWithCount",
     {"fault", "a", "read", "1", "9", "--clear"},
     2,
     "unexpected argument '1'"},
    {"FaultUnknownLock",
     {"fault", "nosuch", "read", "1", "9"},
     1,
     "no lock named 'nosuch' is plugged in"},
    {"ShowUnknownLock", {"show", "nosuch"}, 1, "no lock named 'nosuch' is plugged in"},
    {"UnplugUnknownLock", {"unplug", "nosuch"}, 1, "no lock named 'nosuch' is plugged in"},
    {"PlugNotInTheDrawer", {"plug", "a"}, 1, "the drawer holds no image named 'a'"},
    {"CreateOverALock",
     {"create", "a", "--id", "2", "--secrets", "@"},
     1,
     "a lock named 'a' is already plugged in"},
    {"ListWithArgument", {"list", "a"}, 2, "unexpected argument 'a'"},
    {"CodeTooLong",
     {"set-code", "a", "ENTERPRISE-000042", "--secrets", "@"},
     2,
     "the enterprise code is 17 bytes; at most 16 fit"},
    {"CodeWithoutKeyInTheFile",
     {"set-code", "a", "ENT-0001", "--secrets", "@bad"},
     2,
     "the enterprise code key is needed: EnterpriseKey in the [Lock] section of --secrets FILE",
     "[Lock]\nLegacyWords=0x1111,0x2222,0x3333,0x4444\n[Other]\nEnterpriseKey=EntKey-for-tests\n"},
    {"CodeWithoutSecretsFile",
     {"set-code", "a", "ENT-0001"},
     2,
     "the enterprise code key is needed"},
    {"CodeKeyOnTheCommandLine",
     {"set-code", "a", "ENT-0001", "--secrets", "@", "--key", "EntKey-for-tests"},
     2,
     "unknown option '--key'"},
    {"CodeKeyTooShort",
     {"set-code", "a", "ENT-0001", "--secrets", "@bad"},
     2,
     "[Lock] EnterpriseKey must be text of at least 8 bytes in code page 936 (GBK)",
     "[Lock]\nLegacyWords=0x1111,0x2222,0x3333,0x4444\nEnterpriseKey=short7!\n"},
    {"CodeKeyNotUtf8",
     {"set-code", "a", "ENT-0001", "--secrets", "@bad"},
     2,
     "[Lock] EnterpriseKey must be UTF-8 text",
     "[Lock]\nLegacyWords=0x1111,0x2222,0x3333,0x4444\nEnterpriseKey=short7!\xff\xfe\n"},
    {"ShowWithABadKey",
     {"show", "a", "--secrets", "@bad"},
     2,
     "[Lock] EnterpriseKey must be",
     "[Lock]\nEnterpriseKey=short7!\n"},
    {"CodeWithoutPlaintext", {"set-code", "a", "--secrets", "@"}, 2, "missing NAME or PLAINTEXT"},
    {"CodePlaintextAndRaw",
     {"set-code", "a", "ENT-0001", "--raw", "12G4", "--secrets", "@"},
     2,
     "unexpected argument 'ENT-0001'"},
    {"RawCodeTooLong",
     {"set-code", "a", "--raw", std::string(40, 'F'), "--secrets", "@"},
     2,
     "--raw TEXT is 40 bytes; the field holds at most 39 before its '$'"},
    {"RawCodeWithTerminator",
     {"set-code", "a", "--raw", "0123$4567", "--secrets", "@"},
     2,
     "--raw TEXT holds '$'"},
    {"CodeOfAnUnknownLock",
     {"set-code", "nosuch", "ENT-0001", "--secrets", "@"},
     1,
     "no lock named 'nosuch' is plugged in"},
    {"CategoryTooLong",
     {"set-category", "a", "  ABCDEFGHIJ ", "--secrets", "@"},
     2,
     "TEXT is 10 bytes; the field holds at most 9 before its '$'"},
    {"CategoryTooLongInGbk",
     {"set-category", "a", "软件类别AB", "--gbk", "--secrets", "@"},
     2,
     "TEXT in GBK is 10 bytes"},
    {"CategoryBeyondGbk",
     {"set-category", "a", "\xF0\x9F\x98\x80", "--gbk", "--secrets", "@"},
     2,
     "TEXT '\\xF0\\x9F\\x98\\x80' is not UTF-8 text that converts to GBK"},
    {"CategoryNotUtf8",
     {"set-category", "a", "\xC8\xED", "--gbk", "--secrets", "@"},
     2,
     "is not UTF-8 text that converts to GBK"},
    {"CategoryGbkAndBytes",
     {"set-category", "a", "IT", "--gbk", "--bytes", "--secrets", "@"},
     2,
     "--gbk and --bytes do not go together"},
    {"CodeBeyondGbk",
     {"set-code", "a", "\xF0\x9F\x98\x80", "--secrets", "@"},
     2,
     "PLAINTEXT '\\xF0\\x9F\\x98\\x80' is not UTF-8 text that converts to GBK"},
    {"CategoryWithTerminator", {"set-category", "a", "IT$", "--secrets", "@"}, 2, "TEXT holds '$'"},
    {"CategoryWithoutWords", {"set-category", "a", "IT"}, 2, "the legacy words of the lock"},
    {"CategoryWrongWords",
     {"set-category", "a", "IT", "--secrets", "@bad"},
     1,
     "lock 'a' does not accept the given legacy words",
     "[Lock]\nLegacyWords=1,2,3,4\n"},
    {"HelpOnUnknownCommand", {"help", "nosuch"}, 2, "unknown command 'nosuch'"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, ToolRefusalTest, ::testing::ValuesIn(Refusals),
                         LabelOf<BadArguments>);

// ---- I/O failures in the driver ------------------------------------------------------------

struct DriverIoFailure {
    const char* Label;
    std::vector<std::string> Args; // "@" stands for the secrets file
    const char* Operation;         // the driver operation the error names
    const char* Reason;            // what the tool adds to the driver's answer
    bool Injected = false;         // a fault set on the lock answers the I/O error
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const DriverIoFailure& c, std::ostream* os) {
    *os << c.Label;
}

class DriverIoFailureTest : public ToolTest,
                            public ::testing::WithParamInterface<DriverIoFailure> {};

TEST_P(DriverIoFailureTest, SaysWhatTheSystemReportedAndChangesNothing) {
    ASSERT_EQ(RunTool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    if (GetParam().Injected) {
        ASSERT_EQ(RunTool({"fault", "a", "write", "1", "SOFTLOCK_IO_ERROR"}), 0);
    } else {
        // An update cannot open the lock's own lock file: even root meets that.
        const fs::path lockFile = softlock::LockFilePath(Ports, "a");
        fs::remove(lockFile);
        fs::create_directory(lockFile);
    }
    std::vector<std::string> args = GetParam().Args;
    for (std::string& arg : args) {
        arg = arg == "@" ? Secrets : arg;
    }
    const softlock::Image before = Load("a");
    std::string out;
    std::string err;
    EXPECT_EQ(RunTool(args, &out, &err), 1);
    EXPECT_EQ(err, "softlock: " + std::string(GetParam().Operation) +
                       " on lock 'a' failed: SOFTLOCK_IO_ERROR (10, the lock's image could not be "
                       "read or written)" +
                       GetParam().Reason + "\n");
    EXPECT_EQ(out, "");
    const softlock::Image after = Load("a");
    EXPECT_EQ(after.Memory, before.Memory);
    EXPECT_EQ(after.Upgraded, before.Upgraded);
}

const DriverIoFailure DriverIoFailures[] = {
    {"Write", {"write", "a", "0", "x", "--secrets", "@"}, "write", ": Is a directory"},
    {"Upgrade", {"upgrade", "a", "--secrets", "@"}, "upgrade", ": Is a directory"},
    {"SetCode", {"set-code", "a", "plain", "--secrets", "@"}, "write", ": Is a directory"},
    {"SetCategory", {"set-category", "a", "X", "--secrets", "@"}, "write", ": Is a directory"},
    {"InjectedHasNoSystemReason", {"write", "a", "0", "x", "--secrets", "@"}, "write", "", true},
};

INSTANTIATE_TEST_SUITE_P(Commands, DriverIoFailureTest, ::testing::ValuesIn(DriverIoFailures),
                         LabelOf<DriverIoFailure>);

// ---- A close that fails ---------------------------------------------------------------------

struct FailedClose {
    const char* Label;
    std::vector<std::string> Args; // the secrets file is added
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const FailedClose& c, std::ostream* os) {
    *os << c.Label;
}

class FailedCloseTest : public ToolTest, public ::testing::WithParamInterface<FailedClose> {};

// The calls went through, but a lock that does not close is a failed command: no success line.
TEST_P(FailedCloseTest, IsAFailedCommand) {
    ASSERT_EQ(RunTool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    ASSERT_EQ(RunTool({"fault", "a", "close", "1", "INJECTED_FAULT"}), 0);
    std::vector<std::string> args = GetParam().Args;
    args.insert(args.end(), {"--secrets", Secrets});
    std::string out;
    std::string err;
    EXPECT_EQ(RunTool(args, &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "softlock: close of lock 'a' failed: SOFTLOCK_INJECTED_FAULT (9, a fault set "
                   "on the lock fired)\n");
}

const FailedClose FailedCloses[] = {
    {"Write", {"write", "a", "0", "x"}},
    {"SetCode", {"set-code", "a", "plain"}},
    {"SetCategory", {"set-category", "a", "X"}},
    {"Read", {"read", "a", "0", "4"}},
    {"Upgrade", {"upgrade", "a"}},
};

INSTANTIATE_TEST_SUITE_P(Commands, FailedCloseTest, ::testing::ValuesIn(FailedCloses),
                         LabelOf<FailedClose>);

// ---- The lock handle on the software lock ---------------------------------------------------

// What the program does: the handle finds and opens an old lock with the legacy words, writes,
// reads, upgrades and closes; afterwards only the current words reach the lock.
void DriveAnOldLock(LockDriverEntry entry) {
    {
        TSoftDog dog(entry, Legacy[0], Legacy[1], Legacy[2], Legacy[3]);
        ASSERT_TRUE(dog.FindLock()) << dog.LastResult();
        std::string number;
        dog.GetLockNumber(number);
        EXPECT_EQ(number, "00C0FFEE");
        ASSERT_TRUE(dog.OpenLock()) << dog.LastResult();
        ASSERT_TRUE(dog.WriteMemory("8004$", 560)) << dog.LastResult();
        std::string text = "kept:";
        ASSERT_TRUE(dog.ReadMemory(560, 10, text)) << dog.LastResult();
        EXPECT_EQ(text, std::string("kept:8004$\0\0\0\0\0", 15));
        ASSERT_TRUE(dog.UpgradeMemory(UpgradeText)) << dog.LastResult();
        EXPECT_FALSE(dog.UpgradeMemory(UpgradeText));
        EXPECT_EQ(dog.LastResult(), SOFTLOCK_UPGRADE_REFUSED);
        ASSERT_TRUE(dog.CloseLock()) << dog.LastResult();
    }
    {
        TSoftDog legacy(entry, Legacy[0], Legacy[1], Legacy[2], Legacy[3]);
        EXPECT_FALSE(legacy.FindLock());
        EXPECT_EQ(legacy.LastResult(), SOFTLOCK_NOT_FOUND);
        std::string number = "stale";
        legacy.GetLockNumber(number);
        EXPECT_EQ(number, "");
    }
    TSoftDog current(entry, Current[0], Current[1], Current[2], Current[3]);
    ASSERT_TRUE(current.FindLock());
    ASSERT_TRUE(current.OpenLock());
    std::string text;
    ASSERT_TRUE(current.ReadMemory(560, 5, text));
    EXPECT_EQ(text, "8004$");
    // The destructor closes the still open lock.
}

TEST_F(ToolTest, TheLockHandleDrivesALockTheToolMade) {
    ASSERT_EQ(RunTool({"create", "old", "--id", "C0FFEE", "--secrets", Secrets}), 0);
    DriveAnOldLock(softlock_entry);
    std::string out;
    ASSERT_EQ(RunTool({"show", "old"}, &out), 0);
    EXPECT_NE(out.find("upgraded          yes\n"), std::string::npos) << out;
}

TEST_F(ToolTest, TheSharedLibraryIsALockDriverLoadedByPath) {
    ASSERT_EQ(RunTool({"create", "old", "--id", "C0FFEE", "--secrets", Secrets}), 0);
    void* library = ::dlopen(SOFTLOCK_SHARED_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    void* entry = ::dlsym(library, "softlock_entry");
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(::dlsym(library, "softlock_result_name"), nullptr);
    EXPECT_NE(::dlsym(library, "softlock_result_text"), nullptr);
    EXPECT_EQ(::dlsym(library, "_ZN8softlock10IsLockNameESt17basic_string_viewIcSt11char_"
                               "traitsIcEE"),
              nullptr)
        << "the software lock's insides stay hidden";
    DriveAnOldLock(reinterpret_cast<LockDriverEntry>(entry));
    ::dlclose(library);
}

} // namespace
