// The softlock tool's help texts: the overview and each command's arguments and options.
#include "Help.h"

#include "AVelmCompanySoftDog.h"
#include "CompanyFields.h"

#include <vector>

namespace softlocktool {

namespace {

constexpr std::string_view Overview = R"(Usage: softlock COMMAND [ARGUMENTS] [OPTIONS]

Prepares, inspects and changes the software lock's emulated security locks. Each image file
in the ports directory is one plugged-in lock; the commands read, write, upgrade, set-code
and set-category go through the lock driver's entry point exactly as the program does.

Commands:
  create NAME --id HEX ...          make a new lock (secrets from the settings)
  list [--drawer]                   the plugged-in locks (or those in the drawer)
  show NAME [--secrets FILE]        a lock's header, faults, company fields and memory;
                                    never its secrets
  unplug NAME                       pull a lock out: move its image into the drawer
  plug NAME                         plug a lock back in from the drawer
  read NAME OFFSET COUNT            read memory through the driver; prints hexadecimal
  write NAME OFFSET TEXT            write memory through the driver (or --hex HEXBYTES)
  upgrade NAME                      upgrade an old lock through the driver
  set-code NAME PLAINTEXT           encrypt and store the enterprise code (key from settings)
  set-code NAME --raw TEXT          store the enterprise code field's text as given
  set-category NAME TEXT            store the enterprise category (in GBK)
  fault NAME KIND N CODE [--every]  make the lock fail its Nth operation of a kind
  fault NAME KIND --clear           take a fault off again
  ports                             print the ports directory
  help [COMMAND]                    this text, or a command's
  -v, --version                     the tool's version

Run 'softlock COMMAND --help' for a command's arguments and options. Every command takes
--ports DIR, the ports directory, in place of $SOFTLOCK_PORTS.

Lock names are plain file names: letters, digits, '-', '_' and '.', not starting with '.'.

Environment:
  SOFTLOCK_PORTS  the ports directory; by default softlock/ports under $XDG_DATA_HOME,
                  else under ~/.local/share. Unplugged locks wait in "drawer" beside it.
  XDG_CONFIG_HOME, XDG_CONFIG_DIRS
                  where the program's settings are found, and the tool's without --secrets

Exit status: 0 done, 1 the operation failed, 2 the command line is wrong.
)";

constexpr std::string_view SecretsHelp = R"(
Secrets (never printed, never taken from the command line, which every local account can
read): from the program's own deployment settings, found and checked as the program finds
them (~/.config/SecurityLock/UPSoftdog.ini, then the system-wide files under
$XDG_CONFIG_DIRS), by the program's own reader; or from one file:
  --secrets FILE          a deployment settings file: its [Lock] section gives
                          LegacyWords=W1,W2,W3,W4, CurrentWords=W1,W2,W3,W4,
                          UpgradeText=TEXT and EnterpriseKey=KEY
  --secrets -             the same file on standard input
Words are decimal (at most 5 digits) or 0x-hexadecimal, 0 to 65535; the upgrade text is
exactly 8 printable ASCII characters. A bad settings file is refused with its name and key,
as the program refuses it. --legacy, --current and --upgrade-text are refused.
)";

std::string SetCodeHelp() {
    const TCompanyField& field = CompanyFields::EnterpriseCode;
    return "Usage: softlock set-code NAME PLAINTEXT [--bytes] [--secrets FILE]\n"
           "       softlock set-code NAME --raw TEXT [--bytes] [--secrets FILE]\n\n"
           "Encrypts PLAINTEXT (at most " +
           std::to_string(MaxCodeSize) +
           " bytes in GBK) with DES-ECB under the key [Lock] EnterpriseKey of\n"
           "the settings, and writes its upper-case hexadecimal text and '$' into the enterprise\n"
           "code field (" +
           std::to_string(field.Size) + " bytes at offset " + std::to_string(field.Offset) +
           ") through the driver's entry point (find, open, write,\n"
           "close). The bytes after the '$' are left as they are. The key comes from the settings\n"
           "only; its bytes are its text in code page 936 (GBK), at least 8, of which the first 8\n"
           "are the DES key, exactly as the program takes them. Text beyond ASCII is stored in "
           "GBK,\n"
           "as the program shows lock texts; text GBK cannot hold is refused. DES must work here,\n"
           "as the program needs it to start.\n"
           "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n\n"
           "  --raw TEXT  store TEXT and '$' without encrypting, as for a code that does not\n"
           "              decode: blanks around it removed, no '$', at most " +
           std::to_string(field.Size - 1u) +
           " bytes;\n"
           "              no key needed\n"
           "  --bytes     take PLAINTEXT or TEXT byte for byte as given, not converted to GBK\n" +
           std::string(SecretsHelp);
}

std::string SetCategoryHelp() {
    const TCompanyField& field = CompanyFields::EnterpriseCategory;
    return "Usage: softlock set-category NAME TEXT [--bytes] [--secrets FILE]\n\n"
           "Writes TEXT and '$' into the enterprise category field (" +
           std::to_string(field.Size) + " bytes at offset " + std::to_string(field.Offset) +
           ")\n"
           "through the driver's entry point (find, open, write, close); blanks around TEXT are\n"
           "removed, as for every field, and the bytes after the '$' are left as they are.\n"
           "The program shows lock texts as GBK (code page 936): TEXT beyond ASCII is stored in\n"
           "GBK, at most " +
           std::to_string(field.Size - 1u) +
           " bytes and no '$'; text GBK cannot hold is refused.\n"
           "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n\n"
           "  --bytes  store TEXT byte for byte as given, not converted\n"
           "  --gbk    accepted for older command lines: converting to GBK is the default\n" +
           std::string(SecretsHelp);
}

struct NamedHelp {
    const char* Command;
    std::string Text;
};

const std::vector<NamedHelp>& Texts() {
    static const std::vector<NamedHelp> texts{
        {"create",
         "Usage: softlock create NAME --id HEX [--secrets FILE] [--upgraded] [--force]\n\n"
         "Plugs in a new lock: an image file NAME in the ports directory (created if needed),\n"
         "with 1024 bytes of zeroed memory and no faults.\n\n"
         "  --id HEX      the hardware identifier: 1 to 8 hexadecimal digits (0x allowed)\n"
         "  --upgraded    the lock is upgraded already (it opens with its current words)\n"
         "  --force       replace a lock of the same name\n" +
             std::string(SecretsHelp)},
        {"list",
         "Usage: softlock list [--drawer]\n\n"
         "One line per plugged-in lock, in the order find looks at them: its name, its\n"
         "identifier (8 hexadecimal digits) and whether it is upgraded, or why its image is\n"
         "damaged.\n\n"
         "  --drawer      list the unplugged locks in the drawer instead\n"},
        {"show",
         "Usage: softlock show NAME [--secrets FILE]\n\n"
         "A lock's format version, identifier, upgrade state and faults, its company fields,\n"
         "and a hexadecimal dump of its 1024 bytes of memory. The access words and the\n"
         "upgrade text are never shown: the image keeps only salted digests of them.\n\n"
         "The company fields are shown as the program reads them: each value is the text\n"
         "before the first '$' (empty when the field holds none), quoted, as UTF-8 when it is\n"
         "GBK text, with every other byte that is not printable as \\xNN. The enterprise code\n"
         "is decoded when the settings give its key; a code that does not decode is shown as\n"
         "stored, as the program shows it.\n\n"
         "  --secrets FILE  a deployment settings file whose [Lock] EnterpriseKey=KEY is the\n"
         "                  enterprise code's key, in place of the program's settings; the key\n"
         "                  is never printed\n"},
        {"unplug",
         "Usage: softlock unplug NAME\n\n"
         "Pulls the lock out: moves its image into the drawer beside the ports directory.\n"
         "A handle opened on it answers SOFTLOCK_LOCK_REMOVED until it is plugged in again.\n"},
        {"plug",
         "Usage: softlock plug NAME\n\n"
         "Plugs a lock back in: moves its image from the drawer into the ports directory.\n"},
        {"read",
         "Usage: softlock read NAME OFFSET COUNT [--secrets FILE]\n\n"
         "Reads COUNT bytes of memory from OFFSET through the driver's entry point (find and\n"
         "open with the lock's own words, read, close) and prints them as hexadecimal digits.\n"
         "OFFSET and COUNT are decimal or 0x-hexadecimal; OFFSET + COUNT is at most 1024.\n"
         "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n" +
             std::string(SecretsHelp)},
        {"write",
         "Usage: softlock write NAME OFFSET TEXT [--secrets FILE]\n"
         "       softlock write NAME OFFSET --hex HEXBYTES ...\n\n"
         "Writes the bytes of TEXT (or of HEXBYTES, pairs of hexadecimal digits) into memory\n"
         "at OFFSET through the driver's entry point (find, open, write, close). They must\n"
         "fit in the 1024 bytes of memory; nothing is written otherwise.\n"
         "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n\n"
         "  --hex HEXBYTES  the bytes to write, e.g. 38303034 or \"38 30 30 34\"\n" +
             std::string(SecretsHelp)},
        {"upgrade",
         "Usage: softlock upgrade NAME [--secrets FILE]\n\n"
         "Upgrades an old lock through the driver's entry point (find and open with the legacy\n"
         "words, upgrade with the upgrade text, close). From then on the lock opens with its\n"
         "current words only.\n" +
             std::string(SecretsHelp)},
        {"set-code", SetCodeHelp()},
        {"set-category", SetCategoryHelp()},
        {"fault",
         "Usage: softlock fault NAME KIND N CODE [--every]\n"
         "       softlock fault NAME KIND --clear\n\n"
         "Makes the lock fail its Nth operation of KIND (find, open, close, read, write or\n"
         "upgrade) with result CODE, counting from now the operations of that kind that would\n"
         "otherwise succeed, in any process. A failed operation changes nothing else.\n\n"
         "  N         1 to 4294967295\n"
         "  CODE      a result code from 1 to 65535, or its name: SOFTLOCK_INJECTED_FAULT,\n"
         "            INJECTED_FAULT, SOFTLOCK_BUSY, ...\n"
         "  --every   fail every operation of KIND from the Nth on, not the Nth only\n"
         "  --clear   take the fault on KIND off (KIND may be \"all\")\n"},
        {"ports",
         "Usage: softlock ports\n\n"
         "Prints the ports directory: $SOFTLOCK_PORTS, else softlock/ports under the XDG data\n"
         "directory.\n"},
    };
    return texts;
}

} // namespace

std::string_view TopHelp() {
    return Overview;
}

std::string CommandHelp(std::string_view command) {
    for (const NamedHelp& help : Texts()) {
        if (command == help.Command) {
            return help.Text;
        }
    }
    return {};
}

} // namespace softlocktool
