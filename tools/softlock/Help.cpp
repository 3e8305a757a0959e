// The softlock tool's help texts: the overview and each command's arguments and options, each
// written once in each language.
#include "Help.h"

#include "AVelmCompanySoftDog.h"
#include "CompanyFields.h"
#include "ToolTexts.h"

namespace softlocktool {

namespace {

// clang-format off
constexpr TProgramText Overview{
    "用法：softlock 命令 [参数] [选项]\n"
    "\n"
    "准备、查看和修改软件锁模拟的数字安全锁。端口目录中的每个映像文件是一把插着的锁；read、\n"
    "write、upgrade、set-code 和 set-category 命令与程序一样经过锁驱动的入口。\n"
    "\n"
    "命令：\n"
    "  create NAME --id HEX ...          新建一把锁（秘密取自设置）\n"
    "  list [--drawer]                   插着的锁（或抽屉中的锁）\n"
    "  show NAME [--secrets FILE]        锁的头部、故障、企业字段和存储区；从不显示它的秘密\n"
    "  unplug NAME                       拔出锁：把它的映像移入抽屉\n"
    "  plug NAME                         把锁从抽屉插回\n"
    "  read NAME OFFSET COUNT            经驱动读取存储区，以十六进制打印\n"
    "  write NAME OFFSET TEXT            经驱动写入存储区（或 --hex HEXBYTES）\n"
    "  upgrade NAME                      经驱动升级旧锁\n"
    "  set-code NAME PLAINTEXT           加密并写入企业编码（密钥取自设置）\n"
    "  set-code NAME --raw TEXT          按原样写入企业编码字段的文本\n"
    "  set-category NAME TEXT            写入企业类别（GBK）\n"
    "  fault NAME KIND N CODE [--every]  让锁某一类的第 N 次操作失败\n"
    "  fault NAME KIND --clear           取消故障\n"
    "  ports                             打印端口目录\n"
    "  help [COMMAND]                    本帮助，或某个命令的帮助\n"
    "  -v, --version                     本工具的版本\n"
    "\n"
    "运行“softlock 命令 --help”查看命令的参数和选项。每个命令都接受 --ports DIR（端口目录），\n"
    "代替 $SOFTLOCK_PORTS。\n"
    "\n"
    "锁名是普通的文件名：字母、数字、“-”、“_”和“.”，不以“.”开头。\n"
    "\n"
    "环境变量：\n"
    "  SOFTLOCK_PORTS  端口目录；默认为 $XDG_DATA_HOME 下的 softlock/ports，否则为\n"
    "                  ~/.local/share 下的。拔出的锁放在它旁边的“drawer”中。\n"
    "  XDG_CONFIG_HOME, XDG_CONFIG_DIRS\n"
    "                  程序的设置所在之处；没有 --secrets 时也是本工具的\n"
    "\n"
    "退出码：0 完成，1 操作失败，2 命令行或设置有误。\n",
    "Usage: softlock COMMAND [ARGUMENTS] [OPTIONS]\n"
    "\n"
    "Prepares, inspects and changes the software lock's emulated security locks. Each image file\n"
    "in the ports directory is one plugged-in lock; the commands read, write, upgrade, set-code\n"
    "and set-category go through the lock driver's entry point exactly as the program does.\n"
    "\n"
    "Commands:\n"
    "  create NAME --id HEX ...          make a new lock (secrets from the settings)\n"
    "  list [--drawer]                   the plugged-in locks (or those in the drawer)\n"
    "  show NAME [--secrets FILE]        a lock's header, faults, company fields and memory;\n"
    "                                    never its secrets\n"
    "  unplug NAME                       pull a lock out: move its image into the drawer\n"
    "  plug NAME                         plug a lock back in from the drawer\n"
    "  read NAME OFFSET COUNT            read memory through the driver; prints hexadecimal\n"
    "  write NAME OFFSET TEXT            write memory through the driver (or --hex HEXBYTES)\n"
    "  upgrade NAME                      upgrade an old lock through the driver\n"
    "  set-code NAME PLAINTEXT           encrypt and store the enterprise code (key from settings)\n"
    "  set-code NAME --raw TEXT          store the enterprise code field's text as given\n"
    "  set-category NAME TEXT            store the enterprise category (in GBK)\n"
    "  fault NAME KIND N CODE [--every]  make the lock fail its Nth operation of a kind\n"
    "  fault NAME KIND --clear           take a fault off again\n"
    "  ports                             print the ports directory\n"
    "  help [COMMAND]                    this text, or a command's\n"
    "  -v, --version                     the tool's version\n"
    "\n"
    "Run 'softlock COMMAND --help' for a command's arguments and options. Every command takes\n"
    "--ports DIR, the ports directory, in place of $SOFTLOCK_PORTS.\n"
    "\n"
    "Lock names are plain file names: letters, digits, '-', '_' and '.', not starting with '.'.\n"
    "\n"
    "Environment:\n"
    "  SOFTLOCK_PORTS  the ports directory; by default softlock/ports under $XDG_DATA_HOME,\n"
    "                  else under ~/.local/share. Unplugged locks wait in \"drawer\" beside it.\n"
    "  XDG_CONFIG_HOME, XDG_CONFIG_DIRS\n"
    "                  where the program's settings are found, and the tool's without --secrets\n"
    "\n"
    "Exit status: 0 done, 1 the operation failed, 2 the command line or the settings are wrong.\n"};

// What follows the help of each command that reads the secrets.
constexpr TProgramText SecretsHelp{
    "\n"
    "秘密（从不打印，也从不取自每个本地帐户都能看到的命令行）：取自程序自己的部署设置，与程序\n"
    "一样查找和检查（~/.config/SecurityLock/UPSoftdog.ini，然后是 $XDG_CONFIG_DIRS 下的系统\n"
    "文件），由程序自己的读取器读取；或取自一个文件：\n"
    "  --secrets FILE          一个部署设置文件：其 [Lock] 节给出\n"
    "                          LegacyWords=W1,W2,W3,W4、CurrentWords=W1,W2,W3,W4、\n"
    "                          UpgradeText=TEXT 和 EnterpriseKey=KEY\n"
    "  --secrets -             从标准输入读取同样的文件\n"
    "访问字为十进制（至多 5 位）或 0x 开头的十六进制，0 到 65535；升级文本恰为 8 个可打印的\n"
    "ASCII 字符。有误的设置文件与程序一样被拒绝，并指出文件名和键。--legacy、--current 和\n"
    "--upgrade-text 一概拒绝。\n",
    "\n"
    "Secrets (never printed, never taken from the command line, which every local account can\n"
    "read): from the program's own deployment settings, found and checked as the program finds\n"
    "them (~/.config/SecurityLock/UPSoftdog.ini, then the system-wide files under\n"
    "$XDG_CONFIG_DIRS), by the program's own reader; or from one file:\n"
    "  --secrets FILE          a deployment settings file: its [Lock] section gives\n"
    "                          LegacyWords=W1,W2,W3,W4, CurrentWords=W1,W2,W3,W4,\n"
    "                          UpgradeText=TEXT and EnterpriseKey=KEY\n"
    "  --secrets -             the same file on standard input\n"
    "Words are decimal (at most 5 digits) or 0x-hexadecimal, 0 to 65535; the upgrade text is\n"
    "exactly 8 printable ASCII characters. A bad settings file is refused with its name and key,\n"
    "as the program refuses it. --legacy, --current and --upgrade-text are refused.\n"};

struct TCommandHelp {
    const char* Command;
    bool Secrets; // whether the secrets' part follows
    // %1 to %7: the enterprise code's most plaintext bytes, its field's size and offset, the
    // most bytes before its '$'; the enterprise category field's size, offset and most bytes.
    TProgramText Text;
};

constexpr TCommandHelp Commands[] = {
    {"create", true,
     {
      "用法：softlock create NAME --id HEX [--secrets FILE] [--upgraded] [--force]\n"
      "\n"
      "插入一把新锁：端口目录（需要时新建）中的映像文件 NAME，存储区为 1024 个零字节，没有故障。\n"
      "\n"
      "  --id HEX      硬件标识：1 到 8 位十六进制数字（可带 0x）\n"
      "  --upgraded    锁已升级（用当前访问字打开）\n"
      "  --force       替换同名的锁\n",
      "Usage: softlock create NAME --id HEX [--secrets FILE] [--upgraded] [--force]\n"
      "\n"
      "Plugs in a new lock: an image file NAME in the ports directory (created if needed),\n"
      "with 1024 bytes of zeroed memory and no faults.\n"
      "\n"
      "  --id HEX      the hardware identifier: 1 to 8 hexadecimal digits (0x allowed)\n"
      "  --upgraded    the lock is upgraded already (it opens with its current words)\n"
      "  --force       replace a lock of the same name\n"}},
    {"list", false,
     {
      "用法：softlock list [--drawer]\n"
      "\n"
      "每把插着的锁一行，按 find 查找它们的顺序：锁名、标识（8 位十六进制数字）和是否已升级，\n"
      "或映像损坏的原因。\n"
      "\n"
      "  --drawer      改为列出抽屉中拔出的锁\n",
      "Usage: softlock list [--drawer]\n"
      "\n"
      "One line per plugged-in lock, in the order find looks at them: its name, its\n"
      "identifier (8 hexadecimal digits) and whether it is upgraded, or why its image is\n"
      "damaged.\n"
      "\n"
      "  --drawer      list the unplugged locks in the drawer instead\n"}},
    {"show", false,
     {
      "用法：softlock show NAME [--secrets FILE]\n"
      "\n"
      "锁的格式版本、标识、升级状态和故障，企业字段，以及 1024 字节存储区的十六进制转储。访问字\n"
      "和升级文本从不显示：映像只保存它们加盐的摘要。\n"
      "\n"
      "企业字段按程序读取的方式显示：每个值是第一个“$”之前的文本（字段中没有“$”时为空），加引号，\n"
      "GBK 文本显示为 UTF-8，其他不可打印的字节显示为 \\xNN。设置给出企业编码的密钥时解码企业\n"
      "编码；不能解码的编码与程序一样按存储的样子显示。\n"
      "\n"
      "  --secrets FILE  一个部署设置文件，其 [Lock] EnterpriseKey=KEY 是企业编码的密钥，代替程序\n"
      "                  的设置；密钥从不打印\n",
      "Usage: softlock show NAME [--secrets FILE]\n"
      "\n"
      "A lock's format version, identifier, upgrade state and faults, its company fields,\n"
      "and a hexadecimal dump of its 1024 bytes of memory. The access words and the\n"
      "upgrade text are never shown: the image keeps only salted digests of them.\n"
      "\n"
      "The company fields are shown as the program reads them: each value is the text\n"
      "before the first '$' (empty when the field holds none), quoted, as UTF-8 when it is\n"
      "GBK text, with every other byte that is not printable as \\xNN. The enterprise code\n"
      "is decoded when the settings give its key; a code that does not decode is shown as\n"
      "stored, as the program shows it.\n"
      "\n"
      "  --secrets FILE  a deployment settings file whose [Lock] EnterpriseKey=KEY is the\n"
      "                  enterprise code's key, in place of the program's settings; the key\n"
      "                  is never printed\n"}},
    {"unplug", false,
     {
      "用法：softlock unplug NAME\n"
      "\n"
      "拔出锁：把它的映像移入端口目录旁边的抽屉。在它再次插入之前，已打开的句柄都回答\n"
      "SOFTLOCK_LOCK_REMOVED。\n",
      "Usage: softlock unplug NAME\n"
      "\n"
      "Pulls the lock out: moves its image into the drawer beside the ports directory.\n"
      "A handle opened on it answers SOFTLOCK_LOCK_REMOVED until it is plugged in again.\n"}},
    {"plug", false,
     {
      "用法：softlock plug NAME\n"
      "\n"
      "把锁插回：把它的映像从抽屉移回端口目录。\n",
      "Usage: softlock plug NAME\n"
      "\n"
      "Plugs a lock back in: moves its image from the drawer into the ports directory.\n"}},
    {"read", true,
     {
      "用法：softlock read NAME OFFSET COUNT [--secrets FILE]\n"
      "\n"
      "经驱动的入口（用锁自己的访问字查找并打开、读取、关闭）从 OFFSET 起读取 COUNT 字节存储区，\n"
      "以十六进制数字打印。OFFSET 和 COUNT 为十进制或 0x 开头的十六进制；OFFSET + COUNT 至多为\n"
      "1024。\n"
      "已升级的锁需要它的当前访问字，尚未升级的锁需要旧访问字。\n",
      "Usage: softlock read NAME OFFSET COUNT [--secrets FILE]\n"
      "\n"
      "Reads COUNT bytes of memory from OFFSET through the driver's entry point (find and\n"
      "open with the lock's own words, read, close) and prints them as hexadecimal digits.\n"
      "OFFSET and COUNT are decimal or 0x-hexadecimal; OFFSET + COUNT is at most 1024.\n"
      "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n"}},
    {"write", true,
     {
      "用法：softlock write NAME OFFSET TEXT [--secrets FILE]\n"
      "      softlock write NAME OFFSET --hex HEXBYTES ...\n"
      "\n"
      "经驱动的入口（查找、打开、写入、关闭）把 TEXT（或 HEXBYTES，成对的十六进制数字）的字节\n"
      "写入存储区的 OFFSET 处。它们须放得进 1024 字节的存储区，否则什么也不写。\n"
      "已升级的锁需要它的当前访问字，尚未升级的锁需要旧访问字。\n"
      "\n"
      "  --hex HEXBYTES  要写入的字节，如 38303034 或 \"38 30 30 34\"\n",
      "Usage: softlock write NAME OFFSET TEXT [--secrets FILE]\n"
      "       softlock write NAME OFFSET --hex HEXBYTES ...\n"
      "\n"
      "Writes the bytes of TEXT (or of HEXBYTES, pairs of hexadecimal digits) into memory\n"
      "at OFFSET through the driver's entry point (find, open, write, close). They must\n"
      "fit in the 1024 bytes of memory; nothing is written otherwise.\n"
      "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n"
      "\n"
      "  --hex HEXBYTES  the bytes to write, e.g. 38303034 or \"38 30 30 34\"\n"}},
    {"upgrade", true,
     {
      "用法：softlock upgrade NAME [--secrets FILE]\n"
      "\n"
      "经驱动的入口（用旧访问字查找并打开、用升级文本升级、关闭）升级旧锁。此后这把锁只能用\n"
      "当前访问字打开。\n",
      "Usage: softlock upgrade NAME [--secrets FILE]\n"
      "\n"
      "Upgrades an old lock through the driver's entry point (find and open with the legacy\n"
      "words, upgrade with the upgrade text, close). From then on the lock opens with its\n"
      "current words only.\n"}},
    {"set-code", true,
     {
      "用法：softlock set-code NAME PLAINTEXT [--bytes] [--secrets FILE]\n"
      "      softlock set-code NAME --raw TEXT [--bytes] [--secrets FILE]\n"
      "\n"
      "用设置中 [Lock] EnterpriseKey 的密钥以 DES-ECB 加密 PLAINTEXT（GBK 至多 %1 字节），经驱动的\n"
      "入口（查找、打开、写入、关闭）把它的大写十六进制文本和“$”写入企业编码字段（偏移 %3 处的\n"
      "%2 字节）。“$”之后的字节保持原样。密钥只取自设置；它的字节是其文本的代码页 936（GBK）字节，\n"
      "至少 8 个，前 8 个是 DES 密钥，与程序取用的完全相同。ASCII 以外的文本按 GBK 写入，与程序\n"
      "显示锁文本的方式相同；GBK 容纳不了的文本被拒绝。DES 须在本机可用，程序启动也需要它。\n"
      "已升级的锁需要它的当前访问字，尚未升级的锁需要旧访问字。\n"
      "\n"
      "  --raw TEXT  不加密，写入 TEXT 和“$”，如同不能解码的编码：去掉两端的空白，不含“$”，\n"
      "              至多 %4 字节；不需要密钥\n"
      "  --bytes     按给出的字节原样使用 PLAINTEXT 或 TEXT，不转换为 GBK\n",
      "Usage: softlock set-code NAME PLAINTEXT [--bytes] [--secrets FILE]\n"
      "       softlock set-code NAME --raw TEXT [--bytes] [--secrets FILE]\n"
      "\n"
      "Encrypts PLAINTEXT (at most %1 bytes in GBK) with DES-ECB under the key [Lock] EnterpriseKey of\n"
      "the settings, and writes its upper-case hexadecimal text and '$' into the enterprise\n"
      "code field (%2 bytes at offset %3) through the driver's entry point (find, open, write,\n"
      "close). The bytes after the '$' are left as they are. The key comes from the settings\n"
      "only; its bytes are its text in code page 936 (GBK), at least 8, of which the first 8\n"
      "are the DES key, exactly as the program takes them. Text beyond ASCII is stored in GBK,\n"
      "as the program shows lock texts; text GBK cannot hold is refused. DES must work here,\n"
      "as the program needs it to start.\n"
      "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n"
      "\n"
      "  --raw TEXT  store TEXT and '$' without encrypting, as for a code that does not\n"
      "              decode: blanks around it removed, no '$', at most %4 bytes;\n"
      "              no key needed\n"
      "  --bytes     take PLAINTEXT or TEXT byte for byte as given, not converted to GBK\n"}},
    {"set-category", true,
     {
      "用法：softlock set-category NAME TEXT [--bytes] [--secrets FILE]\n"
      "\n"
      "经驱动的入口（查找、打开、写入、关闭）把 TEXT 和“$”写入企业类别字段（偏移 %6 处的 %5 字节）；\n"
      "与每个字段一样去掉 TEXT 两端的空白，“$”之后的字节保持原样。程序把锁文本显示为 GBK（代码页\n"
      "936）：ASCII 以外的 TEXT 按 GBK 写入，至多 %7 字节，不含“$”；GBK 容纳不了的文本被拒绝。\n"
      "已升级的锁需要它的当前访问字，尚未升级的锁需要旧访问字。\n"
      "\n"
      "  --bytes  按给出的字节原样写入 TEXT，不转换\n"
      "  --gbk    为旧的命令行保留：转换为 GBK 本是默认\n",
      "Usage: softlock set-category NAME TEXT [--bytes] [--secrets FILE]\n"
      "\n"
      "Writes TEXT and '$' into the enterprise category field (%5 bytes at offset %6)\n"
      "through the driver's entry point (find, open, write, close); blanks around TEXT are\n"
      "removed, as for every field, and the bytes after the '$' are left as they are.\n"
      "The program shows lock texts as GBK (code page 936): TEXT beyond ASCII is stored in\n"
      "GBK, at most %7 bytes and no '$'; text GBK cannot hold is refused.\n"
      "An upgraded lock needs its current words, one not yet upgraded its legacy words.\n"
      "\n"
      "  --bytes  store TEXT byte for byte as given, not converted\n"
      "  --gbk    accepted for older command lines: converting to GBK is the default\n"}},
    {"fault", false,
     {
      "用法：softlock fault NAME KIND N CODE [--every]\n"
      "      softlock fault NAME KIND --clear\n"
      "\n"
      "让锁的第 N 次 KIND 类操作（find、open、close、read、write 或 upgrade）以结果 CODE 失败，\n"
      "从现在起在任何进程中计算该类本会成功的操作。失败的操作不改变别的。\n"
      "\n"
      "  N         1 到 4294967295\n"
      "  CODE      1 到 65535 的结果码，或其名称：SOFTLOCK_INJECTED_FAULT、INJECTED_FAULT、\n"
      "            SOFTLOCK_BUSY……\n"
      "  --every   从第 N 次起 KIND 类的每次操作都失败，而不只是第 N 次\n"
      "  --clear   取消 KIND 类的故障（KIND 可为 \"all\"）\n",
      "Usage: softlock fault NAME KIND N CODE [--every]\n"
      "       softlock fault NAME KIND --clear\n"
      "\n"
      "Makes the lock fail its Nth operation of KIND (find, open, close, read, write or\n"
      "upgrade) with result CODE, counting from now the operations of that kind that would\n"
      "otherwise succeed, in any process. A failed operation changes nothing else.\n"
      "\n"
      "  N         1 to 4294967295\n"
      "  CODE      a result code from 1 to 65535, or its name: SOFTLOCK_INJECTED_FAULT,\n"
      "            INJECTED_FAULT, SOFTLOCK_BUSY, ...\n"
      "  --every   fail every operation of KIND from the Nth on, not the Nth only\n"
      "  --clear   take the fault on KIND off (KIND may be \"all\")\n"}},
    {"ports", false,
     {
      "用法：softlock ports\n"
      "\n"
      "打印端口目录：$SOFTLOCK_PORTS，否则为 XDG 数据目录下的 softlock/ports。\n",
      "Usage: softlock ports\n"
      "\n"
      "Prints the ports directory: $SOFTLOCK_PORTS, else softlock/ports under the XDG data\n"
      "directory.\n"}},
};
// clang-format on

} // namespace

std::string_view TopHelp() {
    return Overview.In(ToolLanguage());
}

std::string CommandHelp(std::string_view command) {
    const TLanguage language = ToolLanguage();
    const TCompanyField& code = CompanyFields::EnterpriseCode;
    const TCompanyField& category = CompanyFields::EnterpriseCategory;
    for (const TCommandHelp& help : Commands) {
        if (command == help.Command) {
            return Fill(help.Text.In(language),
                        {std::to_string(MaxCodeSize), std::to_string(code.Size),
                         std::to_string(code.Offset), std::to_string(code.Size - 1U),
                         std::to_string(category.Size), std::to_string(category.Offset),
                         std::to_string(category.Size - 1U)}) +
                   (help.Secrets ? SecretsHelp.In(language) : "");
        }
    }
    return {};
}

} // namespace softlocktool
