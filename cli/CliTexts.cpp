// upsoftdog's help headings and usage errors, in Chinese and in English.
#include "CliTexts.h"

namespace {

constexpr TCliTexts ChineseTexts{
    "请运行“%1 %2--help”查看可用的选项。",
    "命令：",
    "命令，见上；“upsoftdog 命令 --help”显示该命令的用法和选项。",
    "部署设置依次在 $XDG_CONFIG_HOME 和 $XDG_CONFIG_DIRS 下的 SecurityLock/UPSoftdog.ini 中查找。",
    "退出码：",
    "、",
    " 或 ",
    "缺少命令：应为 %1。",
    "未知的命令“%1”：应为 %2。",
    "缺少 %1 的命令：应为 %2。",
    "未知的 %1 命令“%2”：应为 %3。",
    "%1 需要一个登录名。",
    "%1 需要一个订单文件。",
    "多余的参数“%1”。",
    "history report 需要 --pdf OUT.pdf：回执写到哪个文件。",
    "%1 需要 --database。",
    "%1 只用于 %2。",
    "%1 不用于 %2。",
    "%1 和 %2 不能同时使用。",
    "%1 不能与 %2 同时使用。",
    "--settings 需要一个设置文件的路径。",
    "--lock 需要 8 位十六进制的锁编号。",
    "--wait= 需要一个正整数的秒数。",
    "--count 只与 --each 一起使用。",
    "--count 需要一个正整数。",
    "--orders 需要一个工作单文件（CSV）的路径。",
    "--%1 需要日期（2026-12-13）或 ISO 8601 时间。",
    "未知的结果“%1”：应为 %2。",
    "--host 需要一个主机名。",
    "--database 需要一个 PostgreSQL 连接串或 service=名称。",
    "--key 需要一个公钥文件（工作站 history key 的输出）。",
    "--keys 需要一个公钥文件或放公钥的文件夹。",
    "--file 需要一个导出文件的路径。",
    "--file 需要 --keys：导出文件自带的公钥不能证明它自己。",
    "--pdf 需要回执的 PDF 文件的路径。",
    "--plan 不能与 --each 同时使用：计划只看现在插着的这一把锁。",
};

constexpr TCliTexts EnglishTexts{
    "Try '%1 %2--help' for the options.",
    "Commands:",
    "The command, one of those above; 'upsoftdog COMMAND --help' shows its usage and options.",
    "The deployment settings are looked for in SecurityLock/UPSoftdog.ini under $XDG_CONFIG_HOME, "
    "then $XDG_CONFIG_DIRS.",
    "Exit status:",
    ", ",
    " or ",
    "A command is needed: %1.",
    "Unknown command '%1': the commands are %2.",
    "%1 needs a command: %2.",
    "Unknown %1 command '%2': %1's commands are %3.",
    "%1 needs a login name.",
    "%1 needs an orders file.",
    "Unexpected argument '%1'.",
    "history report needs --pdf OUT.pdf: the file to write the receipt to.",
    "%1 needs --database.",
    "%1 is only for %2.",
    "%1 is not for %2.",
    "%1 and %2 do not go together.",
    "%1 does not go with %2.",
    "--settings needs the path of a settings file.",
    "--lock needs a lock number of 8 hexadecimal digits.",
    "--wait= needs a whole number of seconds, at least 1.",
    "--count goes only with --each.",
    "--count needs a whole number, at least 1.",
    "--orders needs the path of an orders file (CSV).",
    "--%1 needs a date (2026-12-13) or an ISO 8601 time.",
    "Unknown outcome '%1': the outcomes are %2.",
    "--host needs a host name.",
    "--database needs a PostgreSQL connection string or service=NAME.",
    "--key needs a public key file (what the station's history key printed).",
    "--keys needs a public key file or a folder of them.",
    "--file needs the path of an export file.",
    "--file needs --keys: the keys an export carries cannot prove it.",
    "--pdf needs the path of the receipt's PDF file.",
    "--plan does not go with --each: a plan looks only at the lock plugged in now.",
};

} // namespace

const TCliTexts& CliTexts(TLanguage language) {
    return language == TLanguage::Chinese ? ChineseTexts : EnglishTexts;
}
