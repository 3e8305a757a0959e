// The softlock tool's usage errors, in Chinese and in English.
#include "ToolTexts.h"

#include <cstddef>

namespace softlocktool {

namespace {

constexpr TToolTexts ChineseTexts{
    "请运行“softlock %1 --help”。",
    "请运行“softlock --help”。",
    "选项 %1 需要一个值",
    "选项 %1 不带值",
    "未知的选项 %1",
    "缺少 %1",
    "多余的参数 %1",
    "%1 不是锁名（字母、数字、“-”、“_”和“.”，不以“.”开头）",
    "--ports 需要一个目录",
    "需要一个命令",
    "未知的命令 %1",
    "、",
    " 或 ",
    "OFFSET 须为 0 到 %1 之间的数",
    "COUNT 须为 0 到 %1 之间的数（存储区共 %2 字节）",
    "需要硬件标识（--id HEX）",
    "--id 须为 1 到 8 位十六进制数字",
    "--hex 须为成对的十六进制数字",
    "%1 字节放不进偏移 %2 处：存储区共 %3 字节",
    "KIND 须为 find、open、close、read、write 或 upgrade",
    "KIND 须为 find、open、close、read、write、upgrade 或 all",
    "N 须为 1 到 4294967295 之间的数",
    "CODE 须为 1 到 65535 之间的结果码，或其名称，如 SOFTLOCK_INJECTED_FAULT",
    "%1 和 %2 不能同时使用",
    "需要%1（%4 的 [%3] 节中的 %2）",
    "旧访问字",
    "当前访问字",
    "升级文本",
    "锁 %1 的旧访问字",
    "已升级的锁 %1 的当前访问字",
    "标准输入上的设置",
    "--secrets FILE",
    "程序的设置或 --secrets FILE",
    "程序的设置",
    "需要企业编码的密钥：%3 的 [%2] 节中的 %1",
    "%1 被拒绝：命令行上的秘密每个本地帐户都能看到。请把 %2 写在程序的设置或 --secrets FILE "
    "所给文件的 [%3] 节中，或用 --secrets - 从标准输入传入该文件",
    "%1 含有字段的结束符“$”：读回时会被截断",
    "%1 有 %2 字节；该字段在“$”前至多容纳 %3 字节",
    "%1 %2 不是能转换为 GBK（代码页 936）的 UTF-8 文本；--bytes 按给出的字节原样写入",
    "加密后的编码",
    "%1（GBK）",
    "企业编码有 %1 字节%2；至多放得下 %3 字节：该字段在“$”前容纳 %4 个十六进制数字，按整块的 %5 "
    "字节解码",
    "（GBK）",
};

constexpr TToolTexts EnglishTexts{
    "Try 'softlock %1 --help'.",
    "Try 'softlock --help'.",
    "option %1 needs a value",
    "option %1 takes no value",
    "unknown option %1",
    "missing %1",
    "unexpected argument %1",
    "%1 is not a lock name (letters, digits, '-', '_' and '.', not starting with '.')",
    "--ports needs a directory",
    "a command is needed",
    "unknown command %1",
    ", ",
    " or ",
    "OFFSET must be a number from 0 to %1",
    "COUNT must be a number from 0 to %1 (the memory holds %2 bytes)",
    "the hardware identifier is needed (--id HEX)",
    "--id must be 1 to 8 hexadecimal digits",
    "--hex must be pairs of hexadecimal digits",
    "%1 bytes do not fit at offset %2: the memory holds %3 bytes",
    "KIND must be one of find, open, close, read, write, upgrade",
    "KIND must be one of find, open, close, read, write, upgrade or all",
    "N must be a number from 1 to 4294967295",
    "CODE must be a result code from 1 to 65535, or its name such as SOFTLOCK_INJECTED_FAULT",
    "%1 and %2 do not go together",
    "%1 needed (%2 in the [%3] section of %4)",
    "the legacy words are",
    "the current words are",
    "the upgrade text is",
    "the legacy words of the lock %1 are",
    "the current words of the upgraded lock %1 are",
    "the settings on standard input",
    "--secrets FILE",
    "the program's settings or --secrets FILE",
    "the program's settings",
    "the enterprise code key is needed: %1 in the [%2] section of %3",
    "%1 is refused: a secret on the command line can be read by every local account. Put %2 in "
    "the [%3] section of the program's settings or of a file given with --secrets FILE, or pass "
    "that file on standard input with --secrets -",
    "%1 holds '$', the fields' terminator: it would read back cut short",
    "%1 is %2 bytes; the field holds at most %3 before its '$'",
    "%1 %2 is not UTF-8 text that converts to GBK (code page 936); --bytes stores its bytes as "
    "given",
    "the encrypted code",
    "%1 in GBK",
    "the enterprise code is %1 bytes%2; at most %3 fit: the field holds %4 hexadecimal digits "
    "before its '$', decoded in whole %5-byte blocks",
    " in GBK",
};

} // namespace

TLanguage ToolLanguage() {
    return LanguageFromEnvironment();
}

const TToolTexts& ToolTexts() {
    return ToolLanguage() == TLanguage::Chinese ? ChineseTexts : EnglishTexts;
}

std::string Fill(std::string_view text, std::initializer_list<std::string> arguments) {
    std::string filled;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const auto index = static_cast<std::size_t>(next - '1');
        if (text[i] == '%' && next >= '1' && next <= '9' && index < arguments.size()) {
            filled += *(arguments.begin() + index);
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

std::string ToolList(std::initializer_list<const char*> names) {
    const TToolTexts& texts = ToolTexts();
    std::string list;
    std::size_t i = 0;
    for (const char* name : names) {
        if (i > 0) {
            list += i + 1 == names.size() ? texts.ListLast : texts.ListSeparator;
        }
        list += name;
        ++i;
    }
    return list;
}

} // namespace softlocktool
