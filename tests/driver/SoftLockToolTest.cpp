// The softlock tool: its commands, its refusals, its binary, and the lock handle on its locks.
#include "SoftDogForAdvanced.h"
#include "SoftLockTestSupport.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

using namespace softlocktest;
namespace fs = std::filesystem;

namespace {

// The secrets file as the program's deployment settings hold it, with its other sections.
constexpr const char* SecretsIni = "; deployment settings\n"
                                   "[Lock]\n"
                                   "LegacyWords=0x1111, 0x2222, 0x3333, 0x4444\n"
                                   "CurrentWords=43690,0xBBBB,0xcccc,0XDDDD\n"
                                   "UpgradeText=\"UPGRADE8\"\n"
                                   "EnterpriseKey=not-the-tool's-business\n"
                                   "[Update]\n"
                                   "ServerAddress=10.0.0.1\n";

class ToolTest : public PortsTest {
protected:
    void SetUp() override {
        PortsTest::SetUp();
        Secrets = (Root / "secrets.ini").string();
        WriteFile(Secrets, SecretsIni);
    }

    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Runs the tool's binary in a process of its own; its standard output goes to out.
    static int RunBinary(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::vector<std::string> words{SOFTLOCK_TOOL_PATH};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        int pipe[2];
        EXPECT_EQ(::pipe(pipe), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        std::string text;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(pipe[0], chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(pipe[0]);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot run " << argv[0];
            return -1;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (out != nullptr) {
            *out = text;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Secrets;
};

TEST_F(ToolTest, PreparesInspectsAndDrivesALock) {
    std::string out;
    std::string err;
    ASSERT_EQ(Tool({"create", "demo", "--id", "abcd", "--secrets", Secrets}, &out, &err), 0) << err;
    EXPECT_EQ(out, "created lock demo: identifier 0000ABCD, not upgraded\n");
    ASSERT_EQ(Tool({"list"}, &out), 0);
    EXPECT_EQ(out, "demo  0000ABCD  not upgraded\n");

    ASSERT_EQ(Tool({"write", "demo", "500", "ABC$", "--secrets", Secrets}, &out, &err), 0) << err;
    EXPECT_EQ(out, "wrote 4 bytes at offset 500 of lock demo\n");
    ASSERT_EQ(Tool({"write", "demo", "0x1F2", "--hex", "00 ff", "--secrets", Secrets}), 0);
    ASSERT_EQ(Tool({"read", "demo", "498", "8", "--legacy", "4369,8738,13107,17476"}, &out), 0);
    EXPECT_EQ(out, "00ff414243240000\n");

    ASSERT_EQ(Tool({"upgrade", "demo", "--secrets", Secrets}, &out, &err), 0) << err;
    EXPECT_EQ(out, "upgraded lock demo\n");
    // Upgraded: the tool now needs, and takes from the file, the current words.
    ASSERT_EQ(Tool({"read", "demo", "500", "4", "--secrets", Secrets}, &out), 0);
    EXPECT_EQ(out, "41424324\n");
    EXPECT_EQ(Tool({"read", "demo", "500", "4", "--legacy", "0x1111,0x2222,0x3333,0x4444"}, nullptr,
                   &err),
              2);
    EXPECT_NE(err.find("the current words of the upgraded lock 'demo' are needed"),
              std::string::npos)
        << err;

    ASSERT_EQ(Tool({"show", "demo"}, &out), 0);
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
    for (const char* secret : {"1111", "4369", "AAAA", "aaaa", "43690", "UPGRADE8"}) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(Bytes("demo").find(secret), std::string::npos) << secret;
    }
}

TEST_F(ToolTest, ReadPrintsTheBytesItWasGiven) {
    ASSERT_EQ(Tool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    ASSERT_EQ(Tool({"write", "a", "10", "--hex", "0001feFF", "--secrets", Secrets}), 0);
    ASSERT_EQ(Tool({"write", "a", "14", "hi$", "--secrets", Secrets}), 0);
    std::string out;
    ASSERT_EQ(Tool({"read", "a", "8", "10", "--secrets", Secrets}, &out), 0);
    EXPECT_EQ(out, "00000001feff68692400\n");
    ASSERT_EQ(Tool({"read", "a", "1024", "0", "--secrets", Secrets}, &out), 0);
    EXPECT_EQ(out, "\n");
}

TEST_F(ToolTest, OptionsWinOverTheSecretsFile) {
    ASSERT_EQ(Tool({"create", "a", "--id", "1", "--secrets", Secrets, "--legacy", "1,2,3,4"}), 0);
    Driver d;
    EXPECT_EQ(d.Find(Legacy), SOFTLOCK_NOT_FOUND);
    EXPECT_EQ(d.Find({1, 2, 3, 4}), LOCKDRIVER_OK);
    ASSERT_EQ(Tool({"create", "b", "--id", "2", "--secrets", Secrets, "--upgraded"}), 0);
    EXPECT_EQ(d.Find(Current), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId, 2u);
}

TEST_F(ToolTest, CreateRefusesToReplaceALockUnlessForced) {
    ASSERT_EQ(Tool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    const std::string first = Bytes("a");
    std::string err;
    EXPECT_EQ(Tool({"create", "a", "--id", "2", "--secrets", Secrets}, nullptr, &err), 1);
    EXPECT_NE(err.find("already plugged in (--force replaces it)"), std::string::npos) << err;
    EXPECT_EQ(Bytes("a"), first);
    ASSERT_EQ(Tool({"create", "a", "--id", "2", "--secrets", Secrets, "--force"}), 0);
    EXPECT_EQ(Load("a").HardwareId, 2u);
}

TEST_F(ToolTest, UnplugAndPlugMoveTheImageThroughTheDrawer) {
    ASSERT_EQ(Tool({"create", "a", "--id", "A", "--secrets", Secrets}), 0);
    const std::string image = Bytes("a");
    std::string out;
    ASSERT_EQ(Tool({"unplug", "a"}, &out), 0);
    EXPECT_EQ(out, "unplugged lock a\n");
    EXPECT_FALSE(fs::exists(File("a")));
    ASSERT_EQ(Tool({"list"}, &out), 0);
    EXPECT_EQ(out, "");
    ASSERT_EQ(Tool({"list", "--drawer"}, &out), 0);
    EXPECT_EQ(out, "a  0000000A  not upgraded\n");

    // A lock of the same name plugged meanwhile: neither move may replace the other.
    ASSERT_EQ(Tool({"create", "a", "--id", "B", "--secrets", Secrets}), 0);
    std::string err;
    EXPECT_EQ(Tool({"plug", "a"}, nullptr, &err), 1);
    EXPECT_NE(err.find("a lock named 'a' is already plugged in"), std::string::npos) << err;
    EXPECT_EQ(Tool({"unplug", "a"}, nullptr, &err), 1);
    EXPECT_NE(err.find("the drawer already holds an image named 'a'"), std::string::npos) << err;
    EXPECT_EQ(Load("a").HardwareId, 0xBu);

    fs::remove(File("a"));
    ASSERT_EQ(Tool({"plug", "a"}, &out), 0);
    EXPECT_EQ(out, "plugged in lock a\n");
    EXPECT_EQ(Bytes("a"), image);
}

TEST_F(ToolTest, FaultsAreSetShownAndCleared) {
    ASSERT_EQ(Tool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    std::string out;
    ASSERT_EQ(Tool({"fault", "a", "write", "3", "busy", "--every"}, &out), 0);
    EXPECT_EQ(out, "lock a, write: every write from the 3rd on fails with SOFTLOCK_BUSY (8, the "
                   "lock is busy with another process); 0 counted so far\n");
    ASSERT_EQ(Tool({"fault", "a", "open", "1", "0x10"}), 0);
    ASSERT_EQ(Tool({"show", "a"}, &out), 0);
    EXPECT_NE(out.find("fault on open     the 1st open fails with UNKNOWN (16, unknown result "
                       "code); 0 counted so far\n"),
              std::string::npos)
        << out;
    const softlock::Image armed = Load("a");
    EXPECT_EQ(armed.FaultOf(softlock::FaultKind::Write).Code, SOFTLOCK_BUSY);
    EXPECT_EQ(armed.FaultOf(softlock::FaultKind::Write).Mode, softlock::FaultMode::Every);
    EXPECT_EQ(armed.FaultOf(softlock::FaultKind::Open).Code, 16);

    ASSERT_EQ(Tool({"fault", "a", "all", "--clear"}, &out), 0);
    for (const softlock::Fault& fault : Load("a").Faults) {
        EXPECT_EQ(fault, softlock::Fault{});
    }
    EXPECT_EQ(Tool({"write", "a", "0", "x", "--secrets", Secrets}), 0);
}

TEST_F(ToolTest, TheToolBinaryAndThisProcessSeeEachOthersWork) {
    ASSERT_EQ(RunBinary({"create", "a", "--id", "C0FFEE", "--secrets", Secrets}), 0);
    ASSERT_EQ(RunBinary({"write", "a", "100", "from the tool", "--secrets", Secrets}), 0);
    ASSERT_EQ(RunBinary({"fault", "a", "read", "1", "INJECTED_FAULT"}), 0);

    Driver d;
    ASSERT_EQ(d.FindOpen(Legacy), LOCKDRIVER_OK);
    EXPECT_EQ(d.HardwareId, 0xC0FFEEu);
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
    ASSERT_EQ(Tool({"--help"}, &top), 0);
    for (const char* command : {"create", "list", "show", "unplug", "plug", "read", "write",
                                "upgrade", "fault", "ports"}) {
        EXPECT_NE(top.find(std::string("  ") + command + " "), std::string::npos) << command;
        std::string out;
        ASSERT_EQ(Tool({command, "--help"}, &out), 0) << command;
        EXPECT_EQ(out.rfind(std::string("Usage: softlock ") + command, 0), 0u) << out;
        std::string viaHelp;
        ASSERT_EQ(Tool({"help", command}, &viaHelp), 0);
        EXPECT_EQ(viaHelp, out);
    }
    std::string out;
    ASSERT_EQ(Tool({"ports"}, &out), 0);
    EXPECT_EQ(out, Ports.string() + "\n");
}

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
    ASSERT_EQ(Tool({"create", "a", "--id", "1", "--secrets", Secrets}), 0);
    std::ofstream(softlock::LockFilePath(Ports, "a")); // as after any update of "a"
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
    EXPECT_EQ(Tool(args, &out, &err), GetParam().Exit) << err;
    EXPECT_NE(err.find(GetParam().Error), std::string::npos) << err;
    EXPECT_EQ(err.rfind("softlock: ", 0), 0u) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(Snapshot(), before);
    for (const char* secret : {"1111", "4369", "UPGRADE8", "65536"}) {
        EXPECT_EQ(err.find(secret), std::string::npos) << "a secret in the message: " << err;
    }
}

const BadArguments Refusals[] = {
    {"NoCommand", {}, 2, "a command is needed"},
    {"UnknownCommand", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
    {"UnknownOption", {"list", "--bogus"}, 2, "unknown option '--bogus'"},
    {"UnknownShortOption", {"list", "-x"}, 2, "unknown option '-x'"},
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
    {"WordTooBig",
     {"create", "b", "--id", "1", "--secrets", "@", "--legacy", "1,2,3,65536"},
     2,
     "--legacy must be four words from 0 to 65535"},
    {"ThreeWords",
     {"create", "b", "--id", "1", "--secrets", "@", "--current", "1,2,3"},
     2,
     "--current must be four words"},
    {"FiveWords",
     {"create", "b", "--id", "1", "--secrets", "@", "--legacy", "1,2,3,4,5"},
     2,
     "--legacy must be four words"},
    {"NegativeWord",
     {"create", "b", "--id", "1", "--secrets", "@", "--legacy", "1,2,3,-4"},
     2,
     "--legacy must be four words"},
    {"WordNotANumber",
     {"create", "b", "--id", "1", "--secrets", "@", "--legacy", "1,2,3,0x1G"},
     2,
     "--legacy must be four words"},
    {"EmptyWord",
     {"create", "b", "--id", "1", "--secrets", "@", "--legacy", "1,,3,4"},
     2,
     "--legacy must be four words"},
    {"TextTooLong",
     {"create", "b", "--id", "1", "--secrets", "@", "--upgrade-text", "UPGRADE89"},
     2,
     "--upgrade-text must be exactly 8 printable ASCII characters"},
    {"TextTooShort",
     {"create", "b", "--id", "1", "--secrets", "@", "--upgrade-text", "UPGRAD"},
     2,
     "--upgrade-text must be exactly 8"},
    {"TextNotPrintable",
     {"create", "b", "--id", "1", "--secrets", "@", "--upgrade-text", "UPGRAD\t8"},
     2,
     "--upgrade-text must be exactly 8"},
    {"NoCurrentWords",
     {"create", "b", "--id", "1", "--legacy", "1,2,3,4", "--upgrade-text", "ABCDEFGH"},
     2,
     "the current words are needed (--current, or CurrentWords in --secrets)"},
    {"NoUpgradeText",
     {"create", "b", "--id", "1", "--legacy", "1,2,3,4", "--current", "1,2,3,4"},
     2,
     "the upgrade text is needed"},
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
     "is not an INI file (line 2)",
     "[Lock]\n[Lock\n"},
    {"SecretsFileWithoutLockSection",
     {"create", "b", "--id", "1", "--secrets", "@bad"},
     2,
     "the legacy words are needed (--legacy, or LegacyWords in --secrets)",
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
     {"read", "a", "0", "1", "--legacy", "1,2,3,4"},
     1,
     "lock 'a' does not accept the given legacy words"},
    {"UpgradeWithoutText",
     {"upgrade", "a", "--legacy", "0x1111,0x2222,0x3333,0x4444"},
     2,
     "the upgrade text is needed"},
    {"UpgradeWrongText",
     {"upgrade", "a", "--secrets", "@", "--upgrade-text", "WRONG123"},
     1,
     "upgrade on lock 'a' failed: SOFTLOCK_UPGRADE_REFUSED"},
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
    {"HelpOnUnknownCommand", {"help", "nosuch"}, 2, "unknown command 'nosuch'"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, ToolRefusalTest, ::testing::ValuesIn(Refusals),
                         LabelOf<BadArguments>);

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
    ASSERT_EQ(Tool({"create", "old", "--id", "C0FFEE", "--secrets", Secrets}), 0);
    DriveAnOldLock(softlock_entry);
    std::string out;
    ASSERT_EQ(Tool({"show", "old"}, &out), 0);
    EXPECT_NE(out.find("upgraded          yes\n"), std::string::npos) << out;
}

TEST_F(ToolTest, TheSharedLibraryIsALockDriverLoadedByPath) {
    ASSERT_EQ(Tool({"create", "old", "--id", "C0FFEE", "--secrets", Secrets}), 0);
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
