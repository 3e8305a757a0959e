// The softlock tool's commands: create, list, show, plug, unplug, read, write, upgrade, fault,
// set-code, set-category.
#include "SoftLockTool.h"

#include "AVelmCompanySoftDog.h"
#include "DriverSession.h"
#include "EnterpriseCode.h"
#include "SoftLock.h"
#include "SoftLockImage.h"
#include "SoftLockPorts.h"

#include <getopt.h>
#include <iconv.h>
#include <ini.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace softlock;
namespace fs = std::filesystem;

constexpr std::string_view Program = "softlock";

// A command line that is wrong in itself: exit 2, nothing done.
struct UsageError {
    std::string Message;
};

// A well-formed command that could not be carried out: exit 1.
struct Failure {
    std::string Message;
};

[[noreturn]] void Usage(std::string message) {
    throw UsageError{std::move(message)};
}
[[noreturn]] void Fail(std::string message) {
    throw Failure{std::move(message)};
}

// ---- Texts ---------------------------------------------------------------------------------

constexpr std::string_view TopHelp = R"(Usage: softlock COMMAND [ARGUMENTS] [OPTIONS]

Prepares, inspects and changes the software lock's emulated security locks. Each image file
in the ports directory is one plugged-in lock; the commands read, write, upgrade, set-code
and set-category go through the lock driver's entry point exactly as the program does.

Commands:
  create NAME --id HEX ...          make a new lock (secrets from --secrets FILE or options)
  list [--drawer]                   the plugged-in locks (or those in the drawer)
  show NAME [--secrets FILE]        a lock's header, faults, company fields and memory;
                                    never its secrets
  unplug NAME                       pull a lock out: move its image into the drawer
  plug NAME                         plug a lock back in from the drawer
  read NAME OFFSET COUNT            read memory through the driver; prints hexadecimal
  write NAME OFFSET TEXT            write memory through the driver (or --hex HEXBYTES)
  upgrade NAME                      upgrade an old lock through the driver
  set-code NAME PLAINTEXT           encrypt and store the enterprise code (key from --secrets)
  set-code NAME --raw TEXT          store the enterprise code field's text as given
  set-category NAME TEXT [--gbk]    store the enterprise category
  fault NAME KIND N CODE [--every]  make the lock fail its Nth operation of a kind
  fault NAME KIND --clear           take a fault off again
  ports                             print the ports directory
  help [COMMAND]                    this text, or a command's

Run 'softlock COMMAND --help' for a command's arguments and options.

Lock names are plain file names: letters, digits, '-', '_' and '.', not starting with '.'.

Environment:
  SOFTLOCK_PORTS  the ports directory; by default softlock/ports under $XDG_DATA_HOME,
                  else under ~/.local/share. Unplugged locks wait in "drawer" beside it.

Exit status: 0 done, 1 the operation failed, 2 the command line is wrong.
)";

constexpr std::string_view SecretsHelp = R"(
Secrets (never printed; --secrets keeps them off the command line):
  --secrets FILE          INI file with a [Lock] section, as in the program's deployment
                          settings: LegacyWords=0x1111,0x2222,0x3333,0x4444,
                          CurrentWords=W1,W2,W3,W4 and UpgradeText=TEXT (quotes allowed)
  --legacy W1,W2,W3,W4    the legacy access words (locks not yet upgraded)
  --current W1,W2,W3,W4   the current access words (upgraded locks)
  --upgrade-text TEXT     the upgrade text: exactly 8 printable ASCII characters
Words are decimal or 0x-hexadecimal, 0 to 65535. An option wins over the file's value.
)";

struct OptionSpec {
    const char* Name;
    bool TakesValue;
};

const std::vector<OptionSpec> SecretOptions{
    {"secrets", true}, {"legacy", true}, {"current", true}, {"upgrade-text", true}};

std::vector<OptionSpec> WithSecrets(std::vector<OptionSpec> options) {
    options.insert(options.end(), SecretOptions.begin(), SecretOptions.end());
    return options;
}

// Printable ASCII that cannot be mistaken for an escape or the end of a quoted text.
bool ShownAsItIs(unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '\\' && c != '\'';
}

void AppendEscaped(std::string& out, unsigned char c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    out += escaped;
}

// Shows a text from the command line or a file inside a message: printable ASCII as it is,
// any other byte escaped, so nothing can play tricks on the terminal.
std::string Quote(std::string_view text) {
    std::string out = "'";
    for (const unsigned char c : text) {
        if (ShownAsItIs(c)) {
            out += static_cast<char>(c);
        } else {
            AppendEscaped(out, c);
        }
    }
    return out + "'";
}

// The code page of the texts on a lock, as the program shows them.
constexpr const char* LockCodePage = "CP936";

// text converted by iconv from one encoding to another; nothing when a byte sequence is invalid
// or incomplete, or has no counterpart in the target encoding.
std::optional<std::string> Convert(std::string_view text, const char* from, const char* to) {
    const iconv_t handle = ::iconv_open(to, from);
    if (handle == reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1))) {
        Fail(std::string("iconv cannot convert from ") + from + " to " + to + ": " +
             std::generic_category().message(errno));
    }
    const std::unique_ptr<void, int (*)(iconv_t)> closer(handle, ::iconv_close);
    std::string input(text);
    char* in = input.data();
    std::size_t inLeft = input.size();
    std::string output(input.size() * 4 + 16, '\0');
    std::size_t done = 0;
    bool flushing = false;
    for (;;) {
        char* out = output.data() + done;
        std::size_t outLeft = output.size() - done;
        // Once all input is converted, a null input lets a stateful encoding close its text.
        const std::size_t result = flushing ? ::iconv(handle, nullptr, nullptr, &out, &outLeft)
                                            : ::iconv(handle, &in, &inLeft, &out, &outLeft);
        done = output.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing) {
                break;
            }
            flushing = true;
        } else if (errno == E2BIG) {
            output.resize(output.size() * 2);
        } else {
            return std::nullopt;
        }
    }
    output.resize(done);
    return output;
}

// Shows a value read from a lock, quoted: as UTF-8 when all of it is GBK text, with control
// characters, quotes and backslashes escaped; else like Quote. GBK's two-byte characters never
// decode to a control or direction character, so only the ASCII range needs escaping.
std::string ShownValue(const std::string& value) {
    const auto text = Convert(value, LockCodePage, "UTF-8");
    if (!text) {
        return Quote(value);
    }
    std::string out = "'";
    for (const unsigned char c : *text) {
        if (c >= 0x80 || ShownAsItIs(c)) {
            out += static_cast<char>(c);
        } else {
            AppendEscaped(out, c);
        }
    }
    return out + "'";
}

std::string Hex8(std::uint32_t value) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(value));
    return digits;
}

std::string Ordinal(std::uint32_t n) {
    const char* suffix = "th";
    if (n % 100 < 11 || n % 100 > 13) {
        suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    }
    return std::to_string(n) + suffix;
}

std::string ResultText(std::uint16_t code) {
    return std::string(softlock_result_name(code)) + " (" + std::to_string(code) + ", " +
           softlock_result_text(code) + ")";
}

// A failed driver call's answer; for an I/O error, with what the system reported, as the
// tool's own commands say it.
std::string DriverAnswer(std::uint16_t code) {
    std::string text = ResultText(code);
    if (code == SOFTLOCK_IO_ERROR) {
        if (const int error = softlock_last_system_error(); error != 0) {
            text += ": " + std::generic_category().message(error);
        }
    }
    return text;
}

// ---- Values --------------------------------------------------------------------------------

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A number written in decimal, or in hexadecimal after 0x; no sign, no blanks.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> ParseNumberUpTo(std::string_view text, std::uint64_t max) {
    const auto value = ParseNumber(text);
    return value && *value <= max ? value : std::nullopt;
}

std::optional<Words> ParseWords(std::string_view text) {
    Words words{};
    std::size_t count = 0;
    for (;;) {
        const auto comma = text.find(',');
        const auto word = ParseNumberUpTo(Trim(text.substr(0, comma)), 0xFFFF);
        if (!word || count == words.size()) {
            return std::nullopt;
        }
        words[count++] = static_cast<std::uint16_t>(*word);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return count == words.size() ? std::optional<Words>(words) : std::nullopt;
}

std::optional<std::uint32_t> ParseHardwareId(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || text.size() > 8 || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

bool IsUpgradeText(std::string_view text) {
    return text.size() == UpgradeTextSize &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
    std::string bytes;
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == ':') {
            if (high >= 0) {
                return std::nullopt; // a separator between the two digits of a byte
            }
            continue;
        }
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes += static_cast<char>(high * 16 + digit);
            high = -1;
        }
    }
    return high < 0 ? std::optional<std::string>(bytes) : std::nullopt;
}

std::optional<std::uint16_t> ParseResultCode(std::string_view text) {
    if (const auto number = ParseNumberUpTo(text, 0xFFFF)) {
        return *number == 0 ? std::nullopt : std::optional<std::uint16_t>(*number);
    }
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) ==
                          std::toupper(static_cast<unsigned char>(y));
               });
    };
    for (std::uint16_t code = 1; std::string_view(softlock_result_name(code)) != "UNKNOWN";
         ++code) {
        const std::string_view name = softlock_result_name(code);
        if (same(text, name) || same(text, name.substr(name.find('_') + 1))) {
            return code;
        }
    }
    return std::nullopt;
}

// ---- Command line --------------------------------------------------------------------------

// What getopt_long made of a command's arguments.
struct Parsed {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Values;
    bool Help = false;

    bool Has(const std::string& name) const { return Values.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const {
        const auto it = Values.find(name);
        return it == Values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

Parsed ParseArguments(const std::string& command, const std::vector<std::string>& arguments,
                      const std::vector<OptionSpec>& options) {
    constexpr int FirstOption = 256;
    std::vector<option> table;
    for (std::size_t i = 0; i < options.size(); ++i) {
        table.push_back({options[i].Name, options[i].TakesValue ? required_argument : no_argument,
                         nullptr, FirstOption + static_cast<int>(i)});
    }
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> words{command};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Parsed parsed;
    // "-": arguments come back in order whatever POSIXLY_CORRECT says; ":": a missing value
    // is told apart from an unknown option. optind 0 starts getopt afresh on every call.
    optind = 0;
    opterr = 0;
    int c = 0;
    while ((c = ::getopt_long(argc, argv.data(), "-:h", table.data(), nullptr)) != -1) {
        const std::string seen = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (c == 1) {
            parsed.Positional.emplace_back(optarg);
        } else if (c == 'h') {
            parsed.Help = true;
        } else if (c >= FirstOption) {
            parsed.Values[options[static_cast<std::size_t>(c - FirstOption)].Name] =
                optarg != nullptr ? optarg : "";
        } else if (c == ':') {
            Usage("option " + Quote(seen) + " needs a value");
        } else {
            Usage("unknown option " + (optopt != 0
                                           ? Quote(std::string("-") + static_cast<char>(optopt))
                                           : Quote(seen)));
        }
    }
    for (int i = optind; i < argc; ++i) {
        parsed.Positional.emplace_back(argv[static_cast<std::size_t>(i)]);
    }
    return parsed;
}

void ExpectPositional(const Parsed& parsed, std::size_t count, std::string_view what) {
    if (parsed.Positional.size() < count) {
        Usage("missing " + std::string(what));
    }
    if (parsed.Positional.size() > count) {
        Usage("unexpected argument " + Quote(parsed.Positional[count]));
    }
}

std::string LockName(const std::string& name) {
    if (!IsLockName(name)) {
        Usage(Quote(name) +
              " is not a lock name (letters, digits, '-', '_' and '.', not starting with '.')");
    }
    return name;
}

// ---- Secrets -------------------------------------------------------------------------------

struct Secrets {
    std::optional<Words> Legacy;
    std::optional<Words> Current;
    std::optional<std::string> UpgradeText;
    std::optional<std::string> EnterpriseKey; // from the file only, never from the command line
};

constexpr const char* LegacyKey = "LegacyWords";
constexpr const char* CurrentKey = "CurrentWords";
constexpr const char* UpgradeKey = "UpgradeText";
constexpr const char* EnterpriseKeyKey = "EnterpriseKey";
constexpr std::string_view WordsRule =
    "four words from 0 to 65535 (decimal or 0x-hexadecimal) separated by commas";
constexpr std::string_view TextRule = "exactly 8 printable ASCII characters";
constexpr std::string_view KeyRule = "UTF-8 text of at least 8 bytes";
constexpr std::size_t KeyMinimumSize = 8; // the DES key's size

int CollectLockKeys(void* user, const char* section, const char* name, const char* value) {
    auto& keys = *static_cast<std::map<std::string, std::string>*>(user);
    if (std::strcmp(section, "Lock") == 0 &&
        (std::strcmp(name, LegacyKey) == 0 || std::strcmp(name, CurrentKey) == 0 ||
         std::strcmp(name, UpgradeKey) == 0 || std::strcmp(name, EnterpriseKeyKey) == 0)) {
        keys[name] = value;
    }
    return 1;
}

// A value as the settings file holds it: blanks around it and one pair of quotes removed.
std::string Unquote(std::string_view value) {
    value = Trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// The secrets of the command line: the --secrets file first, then the options over it. The
// values themselves never appear in a message.
Secrets ReadSecrets(const Parsed& parsed) {
    Secrets secrets;
    if (const auto file = parsed.Value("secrets")) {
        std::map<std::string, std::string> keys;
        errno = 0;
        const int line = ::ini_parse(file->c_str(), CollectLockKeys, &keys);
        if (line == -1) {
            Usage("cannot read the secrets file " + Quote(*file) +
                  (errno != 0 ? ": " + std::generic_category().message(errno) : ""));
        }
        if (line == -2) {
            throw std::bad_alloc();
        }
        if (line > 0) {
            Usage("the secrets file " + Quote(*file) + " is not an INI file (line " +
                  std::to_string(line) + ")");
        }
        auto bad = [&](const char* key, std::string_view rule) {
            Usage("the secrets file " + Quote(*file) + ": [Lock] " + key + " must be " +
                  std::string(rule));
        };
        if (keys.count(LegacyKey) != 0 &&
            !(secrets.Legacy = ParseWords(Unquote(keys[LegacyKey])))) {
            bad(LegacyKey, WordsRule);
        }
        if (keys.count(CurrentKey) != 0 &&
            !(secrets.Current = ParseWords(Unquote(keys[CurrentKey])))) {
            bad(CurrentKey, WordsRule);
        }
        if (keys.count(UpgradeKey) != 0) {
            secrets.UpgradeText = Unquote(keys[UpgradeKey]);
            if (!IsUpgradeText(*secrets.UpgradeText)) {
                bad(UpgradeKey, TextRule);
            }
        }
        if (keys.count(EnterpriseKeyKey) != 0) {
            secrets.EnterpriseKey = Unquote(keys[EnterpriseKeyKey]);
            if (secrets.EnterpriseKey->size() < KeyMinimumSize ||
                !Convert(*secrets.EnterpriseKey, "UTF-8", "UTF-32LE")) {
                bad(EnterpriseKeyKey, KeyRule);
            }
        }
    }
    if (const auto words = parsed.Value("legacy")) {
        if (!(secrets.Legacy = ParseWords(*words))) {
            Usage("--legacy must be " + std::string(WordsRule));
        }
    }
    if (const auto words = parsed.Value("current")) {
        if (!(secrets.Current = ParseWords(*words))) {
            Usage("--current must be " + std::string(WordsRule));
        }
    }
    if (const auto text = parsed.Value("upgrade-text")) {
        if (!IsUpgradeText(*text)) {
            Usage("--upgrade-text must be " + std::string(TextRule));
        }
        secrets.UpgradeText = *text;
    }
    return secrets;
}

// A secret the command cannot do without; what is the phrase before "needed" ("the upgrade
// text is").
template <typename T>
const T& Need(const std::optional<T>& value, std::string_view what, std::string_view option,
              std::string_view key) {
    if (!value) {
        Usage(std::string(what) + " needed (" + std::string(option) + ", or " + std::string(key) +
              " in --secrets)");
    }
    return *value;
}

// ---- Locks ---------------------------------------------------------------------------------

fs::path Ports() {
    const auto ports = PortsDirectory();
    if (!ports) {
        Fail("no ports directory: HOME is not set; set SOFTLOCK_PORTS");
    }
    return *ports;
}

Image LoadPlugged(const fs::path& ports, const std::string& name) {
    Loaded loaded = LoadImage(ports / name);
    switch (loaded.Status) {
    case FileStatus::Ok:
        return std::move(*loaded.Lock);
    case FileStatus::Missing:
        Fail("no lock named " + Quote(name) + " is plugged in");
    case FileStatus::Damaged:
        Fail("lock " + Quote(name) + " is damaged: " + loaded.Why);
    case FileStatus::IoError:
        break;
    }
    Fail("lock " + Quote(name) + " " + loaded.Why);
}

// Takes the lock's own lock for an update by the tool.
void Hold(LockGuard& guard, const fs::path& ports, const std::string& name) {
    std::string why;
    switch (guard.Acquire(ports, name, &why)) {
    case LockGuard::Status::Ok:
        return;
    case LockGuard::Status::Busy:
        Fail("lock " + Quote(name) + " is busy: another process holds it");
    case LockGuard::Status::Missing:
        Fail("no lock named " + Quote(name) + " is plugged in (no ports directory " +
             Quote(ports.string()) + ")");
    case LockGuard::Status::IoError:
        break;
    }
    Fail(why);
}

// Whether a directory entry of that path exists, whatever it is.
bool Present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void MakeDirectory(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        Fail("cannot create " + Quote(dir.string()) + ": " + ec.message());
    }
}

// One lock reached through the driver's entry point, as the program reaches it: find and open
// with the lock's own words, the calls, then close. Find and open look at this lock only.
class DriverSession {
public:
    DriverSession(const std::string& name, const Words& words, bool current)
        : Name_(name), Session_([name](std::uint16_t operation, std::uint16_t* lockHandle,
                                       std::uint32_t* hardwareId, std::uint32_t* lp2,
                                       std::uint16_t* p1, std::uint16_t* p2, std::uint16_t* p3,
                                       std::uint16_t* p4, unsigned char* buffer) {
              return softlock_entry_for(name.c_str(), operation, lockHandle, hardwareId, lp2, p1,
                                        p2, p3, p4, buffer);
          }) {
        const char* which = current ? "current" : "legacy";
        if (const auto code = Session_.Find(words); code != 0) {
            if (code == SOFTLOCK_NOT_FOUND) {
                Fail("lock " + Quote(name) + " does not accept the given " + which + " words");
            }
            Fail("find on lock " + Quote(name) + " failed: " + DriverAnswer(code));
        }
        if (const auto code = Session_.Open(words, Session_.HardwareId); code != 0) {
            Fail("open of lock " + Quote(name) + " failed: " + DriverAnswer(code));
        }
    }

    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    // One call with P1 and P2 set; a failure ends the command with the driver's answer.
    void Run(std::uint16_t operation, const char* what, std::uint16_t p1, std::uint16_t p2,
             unsigned char* buffer) {
        Session_.P[0] = p1;
        Session_.P[1] = p2;
        if (const auto code = Session_.Call(operation, buffer); code != 0) {
            Fail(std::string(what) + " on lock " + Quote(Name_) + " failed: " + DriverAnswer(code));
        }
    }

    void Close() {
        if (const auto code = Session_.Close(); code != 0) {
            Fail("close of lock " + Quote(Name_) + " failed: " + DriverAnswer(code));
        }
    }

private:
    std::string Name_;
    TDriverSession Session_;
};

// Opens a plugged lock through the driver with the words its state calls for.
struct Reached {
    Image Lock;
    Words AccessWords;
};

Reached ReachLock(const std::string& name, const Secrets& secrets) {
    Image lock = LoadPlugged(Ports(), name);
    const Words& words =
        lock.Upgraded ? Need(secrets.Current,
                             "the current words of the upgraded lock " + Quote(name) + " are",
                             "--current", CurrentKey)
                      : Need(secrets.Legacy, "the legacy words of the lock " + Quote(name) + " are",
                             "--legacy", LegacyKey);
    return {std::move(lock), words};
}

std::string FaultText(FaultKind kind, const Fault& fault) {
    const std::string what = std::string(FaultKindName(kind));
    const std::string answer = " with " + ResultText(fault.Code);
    switch (fault.Mode) {
    case FaultMode::None:
        break;
    case FaultMode::Once:
        return "the " + Ordinal(fault.Nth) + " " + what + " fails" + answer + "; " +
               std::to_string(fault.Counted) + " counted so far";
    case FaultMode::Every:
        return "every " + what + " from the " + Ordinal(fault.Nth) + " on fails" + answer + "; " +
               std::to_string(fault.Counted) + " counted so far";
    case FaultMode::Spent:
        return "fired: the " + Ordinal(fault.Nth) + " " + what + " failed" + answer;
    }
    return "none";
}

// ---- Commands ------------------------------------------------------------------------------

struct Context {
    std::ostream& Out;
    std::ostream& Err;
};

int Create(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, "NAME");
    const std::string name = LockName(parsed.Positional[0]);
    const auto idText = parsed.Value("id");
    if (!idText) {
        Usage("the hardware identifier is needed (--id HEX)");
    }
    const auto id = ParseHardwareId(*idText);
    if (!id) {
        Usage("--id must be 1 to 8 hexadecimal digits");
    }
    const Secrets secrets = ReadSecrets(parsed);
    const Words& legacy = Need(secrets.Legacy, "the legacy words are", "--legacy", LegacyKey);
    const Words& current = Need(secrets.Current, "the current words are", "--current", CurrentKey);
    const std::string& text =
        Need(secrets.UpgradeText, "the upgrade text is", "--upgrade-text", UpgradeKey);
    const bool upgraded = parsed.Has("upgraded");
    const auto image = Image::Create(*id, legacy, current, text, upgraded);
    if (!image) {
        Fail("the random generator failed; nothing was created");
    }
    const fs::path ports = Ports();
    MakeDirectory(ports);
    LockGuard guard;
    Hold(guard, ports, name);
    std::string why;
    switch (StoreImage(ports, name, *image, parsed.Has("force"), &why)) {
    case StoreStatus::Ok:
        break;
    case StoreStatus::Exists:
        Fail("a lock named " + Quote(name) + " is already plugged in (--force replaces it)");
    default:
        Fail(why);
    }
    context.Out << "created lock " << name << ": identifier " << Hex8(*id) << ", "
                << (upgraded ? "upgraded" : "not upgraded") << "\n";
    return SoftlockExitOk;
}

int List(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 0, "");
    const fs::path ports = Ports();
    const fs::path dir = parsed.Has("drawer") ? DrawerDirectory(ports) : ports;
    const Listing listing = ListLocks(dir);
    if (listing.Status == FileStatus::Missing) {
        return SoftlockExitOk; // no directory yet: no lock
    }
    if (listing.Status != FileStatus::Ok) {
        Fail(Quote(dir.string()) + " " + listing.Why);
    }
    std::size_t width = 0;
    for (const std::string& name : listing.Names) {
        width = std::max(width, name.size());
    }
    for (const std::string& name : listing.Names) {
        const Loaded loaded = LoadImage(dir / name);
        context.Out << name << std::string(width - name.size() + 2, ' ');
        switch (loaded.Status) {
        case FileStatus::Ok:
            context.Out << Hex8(loaded.Lock->HardwareId) << "  "
                        << (loaded.Lock->Upgraded ? "upgraded" : "not upgraded") << "\n";
            break;
        case FileStatus::Missing:
            context.Out << "gone\n";
            break;
        case FileStatus::Damaged:
            context.Out << "damaged: " << loaded.Why << "\n";
            break;
        case FileStatus::IoError:
            context.Out << "unreadable: " << loaded.Why << "\n";
            break;
        }
    }
    return SoftlockExitOk;
}

// ---- Company fields ------------------------------------------------------------------------

// The longest plain enterprise code: the hexadecimal digits that fit before the terminator
// give this many bytes, of which only whole DES blocks are decoded.
constexpr std::size_t DesBlockSize = 8;
constexpr std::size_t MaxCodeSize =
    (CompanyFields::EnterpriseCode.Size - 1u) / 2u / DesBlockSize * DesBlockSize;

struct NamedField {
    const char* Label;
    TCompanyField Field;
};

const NamedField ShownFields[] = {
    {"enterprise code", CompanyFields::EnterpriseCode},
    {"enterprise category", CompanyFields::EnterpriseCategory},
    {"field 370", CompanyFields::Field370},
    {"server address", CompanyFields::ServerAddress},
    {"server port", CompanyFields::ServerPort},
    {"service path", CompanyFields::ServicePath},
    {"flag 890", CompanyFields::Flag890},
};

// All of a field's bytes, as a read of the field gets them.
std::string FieldBytes(const Image& lock, const TCompanyField& field) {
    const auto first = lock.Memory.begin() + field.Offset;
    return std::string(first, first + field.Size);
}

// The enterprise code as the program shows it, with a note on how it was read. The key, when
// there is one, is used and never shown.
std::string ShownEnterpriseCode(const std::string& stored, const std::optional<std::string>& key) {
    if (stored.empty()) {
        return ShownValue(stored);
    }
    if (!key) {
        return ShownValue(stored) + " (encrypted: --secrets FILE with [Lock] " + EnterpriseKeyKey +
               " decodes it)";
    }
    try {
        return ShownValue(DecryptHexText(stored, *key)) + " (decoded)";
    } catch (const TDecodeError& e) {
        if (std::string_view(e.what()) == NotHexMessage) {
            return ShownValue(stored) +
                   " (does not decode: not hexadecimal; the program shows it as stored)";
        }
        return ShownValue(stored) + " (not decoded: DES is not available)";
    }
}

// Each company field's value after the terminator rule, as the program reads it.
void ShowCompanyFields(std::ostream& out, const Image& lock,
                       const std::optional<std::string>& key) {
    out << "company fields, as the program reads them:\n";
    for (const NamedField& named : ShownFields) {
        const std::string bytes = FieldBytes(lock, named.Field);
        const std::string value = FieldValue(bytes);
        const std::string label = named.Label;
        out << "  " << label << std::string(21 - label.size(), ' ');
        if (bytes.find(FieldTerminator) == std::string::npos) {
            out << ShownValue(value) << " (no '$' in the field: reads as empty)\n";
        } else if (named.Field.Offset == CompanyFields::EnterpriseCode.Offset) {
            out << ShownEnterpriseCode(value, key) << "\n";
        } else {
            out << ShownValue(value) << "\n";
        }
    }
}

// The bytes to store for value in field; a usage error, naming the value as what, when the
// value holds the terminator or does not fit.
std::string FittingText(const std::string& value, const TCompanyField& field,
                        const std::string& what) {
    if (value.find(FieldTerminator) != std::string::npos) {
        Usage(what + " holds '$', the fields' terminator: it would read back cut short");
    }
    const auto text = FieldText(value, field.Size);
    if (!text) {
        const std::size_t size = FieldText(value, SIZE_MAX)->size() - 1;
        Usage(what + " is " + std::to_string(size) + " bytes; the field holds at most " +
              std::to_string(field.Size - 1u) + " before its '$'");
    }
    return *text;
}

// Stores text at the field's offset through the driver's entry point, as write does.
void StoreField(const std::string& name, const Secrets& secrets, const TCompanyField& field,
                const std::string& text) {
    const Reached reached = ReachLock(name, secrets);
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    DriverSession session(name, reached.AccessWords, reached.Lock.Upgraded);
    session.Run(LOCKDRIVER_OP_WRITE, "write", field.Offset, static_cast<std::uint16_t>(text.size()),
                bytes.data());
    session.Close();
}

// The key is the deployment's secret: it is taken from the secrets file only.
int SetCode(Context& context, const Parsed& parsed) {
    const auto raw = parsed.Value("raw");
    ExpectPositional(parsed, raw ? 1 : 2, raw ? "NAME" : "NAME or PLAINTEXT");
    const std::string name = LockName(parsed.Positional[0]);
    const Secrets secrets = ReadSecrets(parsed);
    std::string value;
    if (raw) {
        value = *raw;
    } else {
        if (!secrets.EnterpriseKey) {
            Usage(std::string("the enterprise code key is needed: ") + EnterpriseKeyKey +
                  " in the [Lock] section of --secrets FILE");
        }
        const std::string& plain = parsed.Positional[1];
        if (plain.size() > MaxCodeSize) {
            Usage("the enterprise code is " + std::to_string(plain.size()) + " bytes; at most " +
                  std::to_string(MaxCodeSize) + " fit: the field holds " +
                  std::to_string(CompanyFields::EnterpriseCode.Size - 1u) +
                  " hexadecimal digits before its '$', decoded in whole " +
                  std::to_string(DesBlockSize) + "-byte blocks");
        }
        try {
            value = EncryptTextToHex(plain, *secrets.EnterpriseKey);
        } catch (const TDecodeError& e) {
            Fail(std::string("cannot encrypt the enterprise code: ") + e.what());
        }
    }
    const std::string text = FittingText(value, CompanyFields::EnterpriseCode,
                                         raw ? "--raw TEXT" : "the encrypted code");
    StoreField(name, secrets, CompanyFields::EnterpriseCode, text);
    context.Out << "stored the enterprise code" << (raw ? " as given" : "") << " in lock " << name
                << ": " << text.size() << " bytes at offset "
                << CompanyFields::EnterpriseCode.Offset << "\n";
    return SoftlockExitOk;
}

int SetCategory(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 2, "NAME or TEXT");
    const std::string name = LockName(parsed.Positional[0]);
    const std::string& given = parsed.Positional[1];
    std::string value = given;
    const bool gbk = parsed.Has("gbk");
    if (gbk) {
        const auto converted = Convert(given, "UTF-8", LockCodePage);
        if (!converted) {
            Usage("TEXT " + Quote(given) + " is not UTF-8 text that converts to GBK");
        }
        value = *converted;
    }
    const std::string text =
        FittingText(value, CompanyFields::EnterpriseCategory, gbk ? "TEXT in GBK" : "TEXT");
    const Secrets secrets = ReadSecrets(parsed);
    StoreField(name, secrets, CompanyFields::EnterpriseCategory, text);
    context.Out << "stored the enterprise category in lock " << name << ": " << text.size()
                << " bytes at offset " << CompanyFields::EnterpriseCategory.Offset << "\n";
    return SoftlockExitOk;
}

int Show(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, "NAME");
    const std::string name = LockName(parsed.Positional[0]);
    const Secrets secrets = ReadSecrets(parsed);
    const Image lock = LoadPlugged(Ports(), name);
    std::ostream& out = context.Out;
    out << "lock              " << name << "\n"
        << "format version    " << FormatVersion << "\n"
        << "identifier        " << Hex8(lock.HardwareId) << "\n"
        << "upgraded          " << (lock.Upgraded ? "yes" : "no") << "\n";
    for (std::size_t i = 0; i < FaultKindCount; ++i) {
        const auto kind = static_cast<FaultKind>(i);
        const std::string label = "fault on " + std::string(FaultKindName(kind));
        out << label << std::string(18 - label.size(), ' ') << FaultText(kind, lock.Faults[i])
            << "\n";
    }
    ShowCompanyFields(out, lock, secrets.EnterpriseKey);
    out << "memory, " << MemorySize << " bytes:\n";
    for (std::size_t row = 0; row < MemorySize; row += 16) {
        char line[96];
        int at = std::snprintf(line, sizeof line, "%04zX ", row);
        std::string text;
        for (std::size_t i = row; i < row + 16; ++i) {
            const unsigned char byte = lock.Memory[i];
            at +=
                std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), " %02X", byte);
            text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
        }
        out << line << "  |" << text << "|\n";
    }
    return SoftlockExitOk;
}

int Unplug(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, "NAME");
    const std::string name = LockName(parsed.Positional[0]);
    const fs::path ports = Ports();
    if (!Present(ports / name)) {
        Fail("no lock named " + Quote(name) + " is plugged in");
    }
    // Under the lock's own lock, so that no update is halfway when the image leaves.
    LockGuard guard;
    Hold(guard, ports, name);
    std::string why;
    switch (MoveImage(ports, DrawerDirectory(ports), name, &why)) {
    case StoreStatus::Ok:
        break;
    case StoreStatus::Missing:
        Fail("no lock named " + Quote(name) + " is plugged in");
    case StoreStatus::Exists:
        Fail("the drawer already holds an image named " + Quote(name));
    case StoreStatus::IoError:
        Fail(why);
    }
    context.Out << "unplugged lock " << name << "\n";
    return SoftlockExitOk;
}

int Plug(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, "NAME");
    const std::string name = LockName(parsed.Positional[0]);
    const fs::path ports = Ports();
    if (!Present(DrawerDirectory(ports) / name)) {
        Fail("the drawer holds no image named " + Quote(name));
    }
    MakeDirectory(ports);
    LockGuard guard;
    Hold(guard, ports, name);
    std::string why;
    switch (MoveImage(DrawerDirectory(ports), ports, name, &why)) {
    case StoreStatus::Ok:
        break;
    case StoreStatus::Missing:
        Fail("the drawer holds no image named " + Quote(name));
    case StoreStatus::Exists:
        Fail("a lock named " + Quote(name) + " is already plugged in");
    case StoreStatus::IoError:
        Fail(why);
    }
    context.Out << "plugged in lock " << name << "\n";
    return SoftlockExitOk;
}

std::uint16_t Offset(const std::string& text) {
    const auto offset = ParseNumberUpTo(text, MemorySize);
    if (!offset) {
        Usage("OFFSET must be a number from 0 to " + std::to_string(MemorySize));
    }
    return static_cast<std::uint16_t>(*offset);
}

int Read(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 3, "NAME, OFFSET or COUNT");
    const std::string name = LockName(parsed.Positional[0]);
    const std::uint16_t offset = Offset(parsed.Positional[1]);
    const auto count = ParseNumberUpTo(parsed.Positional[2], MemorySize - offset);
    if (!count) {
        Usage("COUNT must be a number from 0 to " + std::to_string(MemorySize - offset) +
              " (the memory holds " + std::to_string(MemorySize) + " bytes)");
    }
    const Reached reached = ReachLock(name, ReadSecrets(parsed));
    std::vector<unsigned char> bytes(*count + 1, 0);
    DriverSession session(name, reached.AccessWords, reached.Lock.Upgraded);
    session.Run(LOCKDRIVER_OP_READ, "read", offset, static_cast<std::uint16_t>(*count),
                bytes.data());
    session.Close();
    for (std::size_t i = 0; i < *count; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        context.Out << digits;
    }
    context.Out << "\n";
    return SoftlockExitOk;
}

int Write(Context& context, const Parsed& parsed) {
    std::string data;
    if (const auto hex = parsed.Value("hex")) {
        ExpectPositional(parsed, 2, "NAME or OFFSET");
        const auto bytes = ParseHexBytes(*hex);
        if (!bytes) {
            Usage("--hex must be pairs of hexadecimal digits");
        }
        data = *bytes;
    } else {
        ExpectPositional(parsed, 3, "NAME, OFFSET or TEXT");
        data = parsed.Positional[2];
    }
    const std::string name = LockName(parsed.Positional[0]);
    const std::uint16_t offset = Offset(parsed.Positional[1]);
    if (data.size() > MemorySize - offset) {
        Usage(std::to_string(data.size()) + " bytes do not fit at offset " +
              std::to_string(offset) + ": the memory holds " + std::to_string(MemorySize) +
              " bytes");
    }
    const Reached reached = ReachLock(name, ReadSecrets(parsed));
    std::vector<unsigned char> bytes(data.begin(), data.end());
    bytes.push_back(0);
    DriverSession session(name, reached.AccessWords, reached.Lock.Upgraded);
    session.Run(LOCKDRIVER_OP_WRITE, "write", offset, static_cast<std::uint16_t>(data.size()),
                bytes.data());
    session.Close();
    context.Out << "wrote " << data.size() << " bytes at offset " << offset << " of lock " << name
                << "\n";
    return SoftlockExitOk;
}

int Upgrade(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 1, "NAME");
    const std::string name = LockName(parsed.Positional[0]);
    const Secrets secrets = ReadSecrets(parsed);
    const std::string& text =
        Need(secrets.UpgradeText, "the upgrade text is", "--upgrade-text", UpgradeKey);
    if (LoadPlugged(Ports(), name).Upgraded && !secrets.Current) {
        Fail("lock " + Quote(name) + " is already upgraded");
    }
    const Reached reached = ReachLock(name, secrets);
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    DriverSession session(name, reached.AccessWords, reached.Lock.Upgraded);
    session.Run(LOCKDRIVER_OP_UPGRADE, "upgrade", reached.AccessWords[0], reached.AccessWords[1],
                bytes.data());
    session.Close();
    context.Out << "upgraded lock " << name << "\n";
    return SoftlockExitOk;
}

int SetFault(Context& context, const Parsed& parsed) {
    const bool clear = parsed.Has("clear");
    if (clear && parsed.Has("every")) {
        Usage("--clear and --every do not go together");
    }
    ExpectPositional(parsed, clear ? 2 : 4, clear ? "NAME or KIND" : "NAME, KIND, N or CODE");
    const std::string name = LockName(parsed.Positional[0]);
    const std::string& kindName = parsed.Positional[1];
    std::vector<FaultKind> kinds;
    if (const auto kind = FaultKindFromName(kindName)) {
        kinds.push_back(*kind);
    } else if (clear && kindName == "all") {
        for (std::size_t i = 0; i < FaultKindCount; ++i) {
            kinds.push_back(static_cast<FaultKind>(i));
        }
    } else {
        Usage("KIND must be one of find, open, close, read, write, upgrade" +
              std::string(clear ? " or all" : ""));
    }
    Fault fault;
    if (!clear) {
        const auto nth = ParseNumber(parsed.Positional[2]);
        if (!nth || *nth < 1 || *nth > 0xFFFFFFFFu) {
            Usage("N must be a number from 1 to 4294967295");
        }
        const auto code = ParseResultCode(parsed.Positional[3]);
        if (!code) {
            Usage("CODE must be a result code from 1 to 65535, or its name such as "
                  "SOFTLOCK_INJECTED_FAULT");
        }
        fault = {parsed.Has("every") ? FaultMode::Every : FaultMode::Once, *code,
                 static_cast<std::uint32_t>(*nth), 0};
    }
    const fs::path ports = Ports();
    LoadPlugged(ports, name); // an unknown or damaged lock is refused before anything is made
    LockGuard guard;
    Hold(guard, ports, name);
    Image lock = LoadPlugged(ports, name);
    for (const FaultKind kind : kinds) {
        lock.FaultOf(kind) = fault;
    }
    std::string why;
    if (StoreImage(ports, name, lock, true, &why) != StoreStatus::Ok) {
        Fail(why);
    }
    for (const FaultKind kind : kinds) {
        context.Out << "lock " << name << ", " << FaultKindName(kind) << ": "
                    << (clear ? "no fault" : FaultText(kind, fault)) << "\n";
    }
    return SoftlockExitOk;
}

int PrintPorts(Context& context, const Parsed& parsed) {
    ExpectPositional(parsed, 0, "");
    context.Out << Ports().string() << "\n";
    return SoftlockExitOk;
}

std::string SetCodeHelp() {
    const TCompanyField& field = CompanyFields::EnterpriseCode;
    return "Usage: softlock set-code NAME PLAINTEXT --secrets FILE\n"
           "       softlock set-code NAME --raw TEXT (--secrets FILE | --legacy/--current "
           "WORDS)\n\n"
           "Encrypts PLAINTEXT (at most " +
           std::to_string(MaxCodeSize) +
           " bytes, taken as given) with DES-ECB under the key [Lock]\n"
           "EnterpriseKey of the secrets file, and writes its upper-case hexadecimal text and\n"
           "'$' into the enterprise code field (" +
           std::to_string(field.Size) + " bytes at offset " + std::to_string(field.Offset) +
           ") through the driver's entry\n"
           "point (find, open, write, close). The bytes after the '$' are left as they are.\n"
           "The key comes from the secrets file only: EnterpriseKey=KEY in [Lock], UTF-8 text\n"
           "of at least 8 bytes, of which the first 8 are the DES key.\n"
           "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n\n"
           "  --raw TEXT  store TEXT and '$' without encrypting, as for a code that does not\n"
           "              decode: blanks around it removed, no '$', at most " +
           std::to_string(field.Size - 1u) +
           " bytes;\n"
           "              no key needed\n" +
           std::string(SecretsHelp);
}

std::string SetCategoryHelp() {
    const TCompanyField& field = CompanyFields::EnterpriseCategory;
    return "Usage: softlock set-category NAME TEXT [--gbk] (--secrets FILE | --legacy/--current "
           "WORDS)\n\n"
           "Writes TEXT and '$' into the enterprise category field (" +
           std::to_string(field.Size) + " bytes at offset " + std::to_string(field.Offset) +
           ")\n"
           "through the driver's entry point (find, open, write, close); blanks around TEXT are\n"
           "removed, as for every field, and the bytes after the '$' are left as they are.\n"
           "TEXT is stored byte for byte as given, at most " +
           std::to_string(field.Size - 1u) +
           " bytes and no '$'. The program shows\n"
           "lock texts as GBK (code page 936): give --gbk for UTF-8 text beyond ASCII.\n"
           "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n\n"
           "  --gbk   convert TEXT from UTF-8 to GBK first; TEXT that does not convert is "
           "refused\n" +
           std::string(SecretsHelp);
}

struct Command {
    const char* Name;
    std::vector<OptionSpec> Options;
    std::string Help;
    int (*Run)(Context&, const Parsed&);
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands{
        {"create", WithSecrets({{"id", true}, {"upgraded", false}, {"force", false}}),
         "Usage: softlock create NAME --id HEX (--secrets FILE | --legacy W1,W2,W3,W4\n"
         "                       --current W1,W2,W3,W4 --upgrade-text TEXT) [--upgraded] "
         "[--force]\n\n"
         "Plugs in a new lock: an image file NAME in the ports directory (created if needed),\n"
         "with 1024 bytes of zeroed memory and no faults.\n\n"
         "  --id HEX      the hardware identifier: 1 to 8 hexadecimal digits (0x allowed)\n"
         "  --upgraded    the lock is upgraded already (it opens with its current words)\n"
         "  --force       replace a lock of the same name\n" +
             std::string(SecretsHelp),
         Create},
        {"list",
         {{"drawer", false}},
         "Usage: softlock list [--drawer]\n\n"
         "One line per plugged-in lock, in the order find looks at them: its name, its\n"
         "identifier (8 hexadecimal digits) and whether it is upgraded, or why its image is\n"
         "damaged.\n\n"
         "  --drawer      list the unplugged locks in the drawer instead\n",
         List},
        {"show",
         {{"secrets", true}},
         "Usage: softlock show NAME [--secrets FILE]\n\n"
         "A lock's format version, identifier, upgrade state and faults, its company fields,\n"
         "and a hexadecimal dump of its 1024 bytes of memory. The access words and the\n"
         "upgrade text are never shown: the image keeps only salted digests of them.\n\n"
         "The company fields are shown as the program reads them: each value is the text\n"
         "before the first '$' (empty when the field holds none), quoted, as UTF-8 when it is\n"
         "GBK text, with every other byte that is not printable as \\xNN. The enterprise code\n"
         "is decoded when the secrets file gives its key; a code that does not decode is\n"
         "shown as stored, as the program shows it.\n\n"
         "  --secrets FILE  INI file whose [Lock] EnterpriseKey=KEY is the enterprise code's\n"
         "                  DES key (its first 8 bytes); the key is never printed\n",
         Show},
        {"unplug",
         {},
         "Usage: softlock unplug NAME\n\n"
         "Pulls the lock out: moves its image into the drawer beside the ports directory.\n"
         "A handle opened on it answers SOFTLOCK_LOCK_REMOVED until it is plugged in again.\n",
         Unplug},
        {"plug",
         {},
         "Usage: softlock plug NAME\n\n"
         "Plugs a lock back in: moves its image from the drawer into the ports directory.\n",
         Plug},
        {"read", WithSecrets({}),
         "Usage: softlock read NAME OFFSET COUNT (--secrets FILE | --legacy/--current WORDS)\n\n"
         "Reads COUNT bytes of memory from OFFSET through the driver's entry point (find and\n"
         "open with the lock's own words, read, close) and prints them as hexadecimal digits.\n"
         "OFFSET and COUNT are decimal or 0x-hexadecimal; OFFSET + COUNT is at most 1024.\n"
         "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n" +
             std::string(SecretsHelp),
         Read},
        {"write", WithSecrets({{"hex", true}}),
         "Usage: softlock write NAME OFFSET TEXT (--secrets FILE | --legacy/--current WORDS)\n"
         "       softlock write NAME OFFSET --hex HEXBYTES ...\n\n"
         "Writes the bytes of TEXT (or of HEXBYTES, pairs of hexadecimal digits) into memory\n"
         "at OFFSET through the driver's entry point (find, open, write, close). They must\n"
         "fit in the 1024 bytes of memory; nothing is written otherwise.\n"
         "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n\n"
         "  --hex HEXBYTES  the bytes to write, e.g. 38303034 or \"38 30 30 34\"\n" +
             std::string(SecretsHelp),
         Write},
        {"upgrade", WithSecrets({}),
         "Usage: softlock upgrade NAME (--secrets FILE | --legacy WORDS --upgrade-text TEXT)\n\n"
         "Upgrades an old lock through the driver's entry point (find and open with the legacy\n"
         "words, upgrade with the upgrade text, close). From then on the lock opens with its\n"
         "current words only.\n" +
             std::string(SecretsHelp),
         Upgrade},
        {"set-code", WithSecrets({{"raw", true}}), SetCodeHelp(), SetCode},
        {"set-category", WithSecrets({{"gbk", false}}), SetCategoryHelp(), SetCategory},
        {"fault",
         {{"every", false}, {"clear", false}},
         "Usage: softlock fault NAME KIND N CODE [--every]\n"
         "       softlock fault NAME KIND --clear\n\n"
         "Makes the lock fail its Nth operation of KIND (find, open, close, read, write or\n"
         "upgrade) with result CODE, counting from now the operations of that kind that would\n"
         "otherwise succeed, in any process. A failed operation changes nothing else.\n\n"
         "  N         1 to 4294967295\n"
         "  CODE      a result code from 1 to 65535, or its name: SOFTLOCK_INJECTED_FAULT,\n"
         "            INJECTED_FAULT, SOFTLOCK_BUSY, ...\n"
         "  --every   fail every operation of KIND from the Nth on, not the Nth only\n"
         "  --clear   take the fault on KIND off (KIND may be \"all\")\n",
         SetFault},
        {"ports",
         {},
         "Usage: softlock ports\n\n"
         "Prints the ports directory: $SOFTLOCK_PORTS, else softlock/ports under the XDG data\n"
         "directory.\n",
         PrintPorts},
    };
    return commands;
}

const Command* FindCommand(std::string_view name) {
    for (const Command& command : Commands()) {
        if (name == command.Name) {
            return &command;
        }
    }
    return nullptr;
}

int Run(Context& context, const std::vector<std::string>& words, std::string& command) {
    if (words.empty()) {
        Usage("a command is needed");
    }
    command = words[0];
    if (command == "--help" || command == "-h" || command == "help") {
        if (words.size() > 1 && command == "help") {
            const Command* named = FindCommand(words[1]);
            if (named == nullptr) {
                Usage("unknown command " + Quote(words[1]));
            }
            context.Out << named->Help;
            return SoftlockExitOk;
        }
        context.Out << TopHelp;
        return SoftlockExitOk;
    }
    const Command* found = FindCommand(command);
    if (found == nullptr) {
        Usage("unknown command " + Quote(command));
    }
    const Parsed parsed = ParseArguments(command, {words.begin() + 1, words.end()}, found->Options);
    if (parsed.Help) {
        context.Out << found->Help;
        return SoftlockExitOk;
    }
    return found->Run(context, parsed);
}

} // namespace

int SoftlockMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    std::string command;
    try {
        Context context{out, err};
        std::vector<std::string> words;
        for (int i = 1; i < argc; ++i) {
            words.emplace_back(argv[i] != nullptr ? argv[i] : "");
        }
        return Run(context, words, command);
    } catch (const UsageError& e) {
        err << Program << ": " << e.Message << "\n";
        if (FindCommand(command) != nullptr) {
            err << "Try 'softlock " << command << " --help'.\n";
        } else {
            err << "Try 'softlock --help'.\n";
        }
        return SoftlockExitUsage;
    } catch (const Failure& e) {
        err << Program << ": " << e.Message << "\n";
        return SoftlockExitFailed;
    } catch (const std::bad_alloc&) {
        err << Program << ": out of memory\n";
        return SoftlockExitFailed;
    } catch (const std::exception& e) {
        err << Program << ": " << e.what() << "\n";
        return SoftlockExitFailed;
    } catch (...) {
        err << Program << ": unexpected failure\n";
        return SoftlockExitFailed;
    }
}
