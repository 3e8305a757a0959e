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
