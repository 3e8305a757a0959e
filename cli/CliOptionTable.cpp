// upsoftdog's options: the table, and how each option's value is read.
#include "CliOptionTable.h"

#include "HistoryExport.h"
#include "HistoryRecord.h"
#include "LockCommands.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

namespace {

// Describes the command line as two tables, one of options and one of commands, and turns each
// option's value into members of TCliOptions. An option's row holds the mask of the commands that
// take it, its help in Chinese and English, and a reader that answers nothing on success or the
// text of the problem. Readers also refuse options that contradict each other, asking Given about
// the others. The functions at the end hand out the tables and build names and messages from them,
// so a new option or command starts with its row.
constexpr unsigned CliPress = CliView | CliUpgrade;
// Both words serve as the Parent of two-word commands. History also names a command of its own,
// while Central has no row by itself and needs a second word.
const char* const History = "history";
const char* const Central = "central";

// A whole number of at least minimum, written in decimal digits alone (no sign, no space), or
// nothing.
std::optional<int> Number(const QString& text, int minimum) {
    // Checked before toInt, which would accept a sign and surrounding spaces: "+5" and " 5" stop
    // here. Comparing with the ASCII digits also leaves out the digits of other scripts.
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    bool ok = false;
    // Text that is not all digits leaves ok false, and so does a number too large for int, such as
    // "99999999999", so one test below refuses both. With a minimum of 1, "007" gives 7 and "0"
    // gives nothing.
    const int value = digits ? text.toInt(&ok) : 0;
    if (!ok || value < minimum) {
        return std::nullopt;
    }
    return value;
}

// Eight hexadecimal digits and nothing else (a final newline included).
bool IsLockNumber(const QString& number) {
    // Either case passes, so "1a2B3c4D" is a lock number; ReadLock makes it upper case afterwards.
    const auto hexDigit = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    };
    return number.size() == 8 && std::all_of(number.begin(), number.end(), hexDigit);
}

using TReading = TCliOptionReading;

// The texts hold Chinese in UTF-8, so they must be decoded as such. QLatin1String is kept for
// option and command names, which are plain ASCII.
QString Text(const char* text) {
    return QString::fromUtf8(text);
}
using TProblem = std::optional<QString>;

// The path is made absolute while the options are read, against the current directory of that
// moment: "site.ini" given in /srv is kept as /srv/site.ini, and a later change of directory does
// not move it.
TProblem ReadSettings(const TReading& reading) {
    if (reading.Value.isEmpty()) {
        return Text(reading.Texts.SettingsNeedsFile);
    }
    reading.Options.SettingsFile = QFileInfo(reading.Value).absoluteFilePath();
    return std::nullopt;
}

// --finish and --no-finish: the two answers to the question, one at a time.
TProblem ReadFinish(const TReading& reading, bool finish) {
    // Both rows come through here, so the pair is refused whichever of the two is read first.
    if (reading.Given("finish") && reading.Given("no-finish")) {
        return Text(reading.Texts.Together)
            .arg(QLatin1String("--finish"), QLatin1String("--no-finish"));
    }
    reading.Options.Finish = finish;
    return std::nullopt;
}

TProblem ReadLock(const TReading& reading) {
    if (!IsLockNumber(reading.Value)) {
        return Text(reading.Texts.LockNeedsNumber);
    }
    // Kept in upper case, so that one lock has one spelling: "1a2b3c4d" becomes "1A2B3C4D". The
    // check above has left only ASCII characters to convert.
    reading.Options.LockNumber = reading.Value.toUpper().toStdString();
    return std::nullopt;
}

// A whole number of at least 1 into a member of the options, or the problem.
TProblem ReadPositive(const TReading& reading, int& into, const QString& problem) {
    // The member is written only when the number is good, so a refused value leaves its earlier
    // content in place.
    const std::optional<int> number = Number(reading.Value, 1);
    if (!number) {
        return problem;
    }
    into = *number;
    return std::nullopt;
}

TProblem ReadWait(const TReading& reading) {
    reading.Options.Wait = true;
    // A bare --wait is complete here and leaves WaitSeconds as it was. A written value must be at
    // least 1, so --wait=0 is a problem and not another way to say "no limit".
    if (!reading.ValueWritten) {
        return std::nullopt;
    }
    return ReadPositive(reading, reading.Options.WaitSeconds, Text(reading.Texts.WaitNeedsSeconds));
}

TProblem ReadCount(const TReading& reading) {
    // Looked at before the number: "--count=x" without --each is told about --each first, since no
    // number would make it right.
    if (!reading.Given("each")) {
        return Text(reading.Texts.CountOnlyWithEach);
    }
    return ReadPositive(reading, reading.Options.Count, Text(reading.Texts.CountNeedsNumber));
}

// The orders file is read when the run starts: a bad one is its own error, naming its line.
TProblem ReadOrders(const TReading& reading) {
    if (reading.Value.isEmpty()) {
        return Text(reading.Texts.OrdersNeedsFile);
    }
    // Both options say which locks may be handled, so only one of them can be given. The check
    // stands here alone; ReadLock does not repeat it.
    if (reading.Given("lock")) {
        return Text(reading.Texts.Together).arg(QLatin1String("--orders"), QLatin1String("--lock"));
    }
    reading.Options.OrdersFile = reading.Value;
    return std::nullopt;
}

TProblem ReadCsv(const TReading& reading) {
    // The --json row is a plain Flag that checks nothing, so this reader is the one that refuses
    // the pair.
    if (reading.Given("json")) {
        return Text(reading.Texts.Together).arg(QLatin1String("--csv"), QLatin1String("--json"));
    }
    reading.Options.Csv = true;
    return std::nullopt;
}

// Serves --since and --until: the lambdas in the table pass the name for the message and the
// member to fill, which stays untouched when the date cannot be read.
TProblem ReadDate(const TReading& reading, const char* name, QDateTime& into) {
    const std::optional<QDateTime> date = ParseHistoryDate(reading.Value);
    if (!date) {
        return Text(reading.Texts.DateNeeded).arg(QLatin1String(name));
    }
    into = *date;
    return std::nullopt;
}

TProblem ReadOutcome(const TReading& reading) {
    // The comparison is exact, case included: "upgraded" passes where "Upgraded" does not. The
    // message lists the same HistoryOutcomes that the check uses, so the two cannot drift apart.
    if (!HistoryOutcomes().contains(reading.Value)) {
        // Both arguments go into one call of arg, which fills the places together. With two calls,
        // a typed value holding "%2" would itself be taken for a place to fill.
        return Text(reading.Texts.UnknownOutcome)
            .arg(reading.Value, CliList(HistoryOutcomes(), reading.Texts));
    }
    reading.Options.Outcome = reading.Value;
    return std::nullopt;
}

// A value that must not be empty into a member of the options, or the problem.
TProblem ReadText(const TReading& reading, QString TCliOptions::*member, const QString& problem) {
    // An empty value must not get through, because the history commands read an empty string as an
    // option not given: VerifyHistory with an empty Host, and without All, checks the station's
    // own file instead of the central database.
    if (reading.Value.isEmpty()) {
        return problem;
    }
    reading.Options.*member = reading.Value;
    return std::nullopt;
}

TProblem ReadHost(const TReading& reading) {
    return ReadText(reading, &TCliOptions::Host, Text(reading.Texts.HostNeedsName));
}

// A connection string that holds no password: a password on the command line is seen by every
// user of the machine (ps) and kept in the shell's history.
TProblem ReadDatabase(const TReading& reading) {
    // Blank text counts as missing. To libpq an empty connection string is valid and means its
    // defaults and environment, so the administrator has to name the database here. The value is
    // then kept as written, not trimmed.
    if (reading.Value.trimmed().isEmpty()) {
        return Text(reading.Texts.DatabaseNeeded);
    }
    reading.Options.Database = reading.Value;
    return std::nullopt;
}

TProblem ReadStationKey(const TReading& reading) {
    return ReadText(reading, &TCliOptions::StationKeyFile, Text(reading.Texts.KeyNeedsFile));
}

// One asks for every station and the other for the stations of one host name, so together they
// have no single meaning. ReadHost makes no such check and relies on this one.
TProblem ReadAll(const TReading& reading) {
    if (reading.Given("host")) {
        return Text(reading.Texts.Together).arg(QLatin1String("--all"), QLatin1String("--host"));
    }
    reading.Options.All = true;
    return std::nullopt;
}

// Only the path is kept. The keys themselves are read when the check runs, and a path that cannot
// be read is reported there.
TProblem ReadKeys(const TReading& reading) {
    return ReadText(reading, &TCliOptions::Keys, Text(reading.Texts.KeysNeedsPath));
}

// An export is checked against keys given apart from it: the keys it carries prove nothing.
TProblem ReadExportFile(const TReading& reading) {
    if (reading.Value.isEmpty()) {
        return Text(reading.Texts.FileNeedsPath);
    }
    // An export takes the place of the database, so the options that choose stations in the
    // database have nothing to act on.
    for (const char* other : {"--host", "--all"}) {
        // Adding 2 skips the two dashes: Given is asked for "host" while the message shows
        // "--host", both from one literal.
        if (reading.Given(other + 2)) {
            return Text(reading.Texts.NotWith).arg(QLatin1String("--file"), QLatin1String(other));
        }
    }
    if (!reading.Given("keys")) {
        return Text(reading.Texts.FileNeedsKeys);
    }
    reading.Options.ExportFile = reading.Value;
    return std::nullopt;
}

TProblem ReadPdf(const TReading& reading) {
    return ReadText(reading, &TCliOptions::PdfFile, Text(reading.Texts.PdfNeedsFile));
}

// Sending lists nothing: a listing's option beside it is a mistake.
TProblem ReadSync(const TReading& reading) {
    // The names are tried in this order and the first one given is reported: with --csv and
    // --since both present, the problem names --csv. "json" is left out on purpose of the command,
    // as SyncHistory can answer in JSON. A new option that shapes or filters the listing belongs
    // in this list too.
    for (const char* listing : {"csv", "since", "until", "outcome", "host", "local", "lock"}) {
        if (reading.Given(listing)) {
            return Text(reading.Texts.NotWith)
                .arg(QLatin1String("--sync"), QStringLiteral("--") + QLatin1String(listing));
        }
    }
    reading.Options.Sync = true;
    return std::nullopt;
}

// A plan looks at the one lock that answers now: a production loop of plans would never end, as
// it ends only on locks done, and would have no one exit code of the run it stands for.
TProblem ReadPlan(const TReading& reading) {
    // The --each row is a plain Flag, so the pair is refused here and nowhere else among the
    // readers.
    if (reading.Given("each")) {
        return Text(reading.Texts.PlanNotWithEach);
    }
    reading.Options.Plan = true;
    return std::nullopt;
}

// A flag that sets one member of the options to a value.
template <auto Member, bool Value> TProblem Flag(const TReading& reading) {
    // Each instance is an ordinary function that a table row can point to. Value is there for
    // --no-verify, which clears Verify, while the other flags made this way set their member to
    // true. Nothing is checked here, so an option that must refuse another needs a reader of its
    // own, as ReadCsv and ReadSync are.
    reading.Options.*Member = Value;
    return std::nullopt;
}

// How a problem names the two answers, in either language.
const char* const AnswerMention = "--finish/--no-finish";

// clang-format off
const TCliOption Table[] = {
    {"help", "h", TCliValue::None, nullptr, CliEveryVerb,
     {"显示此帮助并退出。", "Show this help and exit."}, nullptr},
    {"version", "v", TCliValue::None, nullptr, CliEveryVerb,
     {"显示版本并退出。", "Show the version and exit."}, nullptr},
    {"settings", nullptr, TCliValue::Required, "FILE", CliStationVerbs,
     {"只读取这一个部署设置文件，不在通常的位置查找。",
      "Read this one deployment settings file only, not the usual places."},
     ReadSettings, TCliCompletion::Files},
    {"json", nullptr, TCliValue::None, nullptr, CliEveryVerb,
     {"每把处理过的锁在标准输出上打印一个 JSON 对象（错误也是），从不提问；history verify "
      "每个工作站一个；history reconcile 每把锁一个，最后是汇总。",
      "Print one JSON object for each lock handled on standard output (errors too); never "
      "ask. history verify: one for each station; history reconcile: one for each lock, then "
      "the summary."},
     Flag<&TCliOptions::Json, true>},
    {"finish", nullptr, TCliValue::None, nullptr, CliUpgrade,
     {"升级未完成的锁：回答“是”，补写在线升级设置。",
      "A lock whose upgrade was cut short: answer yes, and write the online-update settings."},
     [](const TReading& reading) { return ReadFinish(reading, true); },
     TCliCompletion::Nothing, AnswerMention},
    {"no-finish", nullptr, TCliValue::None, nullptr, CliUpgrade,
     {"升级未完成的锁：回答“否”，不写入。",
      "A lock whose upgrade was cut short: answer no, and write nothing."},
     [](const TReading& reading) { return ReadFinish(reading, false); },
     TCliCompletion::Nothing, AnswerMention},
    {"lock", nullptr, TCliValue::Required, "NUMBER", CliPress | CliHistory,
     {"只处理编号为 NUMBER（8 位十六进制）的锁，其他锁在写入前即被拒绝。",
      "Act only on the lock numbered NUMBER (8 hexadecimal digits); any other lock is refused "
      "before it is written to."},
     ReadLock},
    {"wait", nullptr, TCliValue::Optional, "SECONDS", CliPress,
     {"运行前等待数字安全锁插入，--wait=SECONDS 最多等待这么多秒（每秒最多查找 4 次）。",
      "Wait for a lock to be plugged in before running; --wait=SECONDS waits at most that "
      "long (looking at most 4 times a second)."},
     ReadWait},
    {"each", nullptr, TCliValue::None, nullptr, CliPress,
     {"生产线模式：等待一把锁，运行命令，等它拔出，再等下一把，直到 Ctrl-C 或 --count。"
      "本次运行中已升级的锁不再升级。",
      "The production line: wait for a lock, run the command, wait until it is pulled out, and "
      "wait for the next, until Ctrl-C or --count. A lock upgraded earlier in the run is not "
      "upgraded again."},
     Flag<&TCliOptions::Each, true>},
    {"count", nullptr, TCliValue::Required, "N", CliPress,
     {"与 --each 一起：处理 N 把锁后结束。", "With --each: end after N locks."}, ReadCount},
    {"orders", nullptr, TCliValue::Required, "FILE", CliPress,
     {"只处理工作单文件 FILE（CSV，列 lock、order、customer，可选 category、code）列出的锁："
      "其他锁，以及企业类别或编码与工作单不符的锁，在写入前即被拒绝；与 --each 一起，列出的锁都"
      "完成后即结束。最后报告完成、失败、被拒绝和未处理的数目。",
      "Act only on the locks the orders file FILE lists (CSV with the columns lock, order and "
      "customer, optionally category and code): any other lock, and one whose enterprise "
      "category or code differs, is refused before it is written to; with --each, end once "
      "every listed lock is done. At the end, tell how many are done, failed, refused and "
      "left."},
     ReadOrders, TCliCompletion::Files},
    {"no-verify", nullptr, TCliValue::None, nullptr, CliUpgrade,
     {"升级后不回读校验写入的设置。",
      "Do not read the written settings back after the upgrade."},
     Flag<&TCliOptions::Verify, false>},
    {"plan", nullptr, TCliValue::None, nullptr, CliPress,
     {"只读取锁，打印命令会做的事：按顺序的每次写入（字段、值、失败时的编号）、没有要写入的内容"
      "或会提出的问题，以及真正运行时的退出码，并以该退出码结束；不写入锁，不记入历史记录。"
      "不与 --each 一起使用。",
      "Read the lock and print what the command would do: each write in order (field, value, the "
      "number of its failure line), nothing to write, or the question it would ask, and the exit "
      "code the real run would give, which it ends with; write nothing to the lock and record "
      "nothing in the history. Not with --each."},
     ReadPlan},
    {"csv", nullptr, TCliValue::None, nullptr, CliHistory | CliHistoryReconcile,
     {"history 与 history reconcile：以 CSV（RFC 4180，带表头，UTC 时间）打印；--json 打印 JSON "
      "Lines。",
      "history and history reconcile: print CSV (RFC 4180, with a header row, times in UTC); "
      "--json prints JSON Lines."},
     ReadCsv},
    {"since", nullptr, TCliValue::Required, "DATE", CliHistory,
     {"history：只列出 DATE（如 2026-12-13 或 ISO 8601 时间）及以后开始的记录。",
      "history: list only the records started at or after DATE (such as 2026-12-13, or an "
      "ISO 8601 time)."},
     [](const TReading& reading) { return ReadDate(reading, "since", reading.Options.Since); }},
    {"until", nullptr, TCliValue::Required, "DATE", CliHistory,
     {"history：只列出 DATE 以前开始的记录。",
      "history: list only the records started before DATE."},
     [](const TReading& reading) { return ReadDate(reading, "until", reading.Options.Until); }},
    {"outcome", nullptr, TCliValue::Required, "KIND", CliHistory,
     {"history：只列出结果为 KIND 的记录（如 upgraded、interrupted）。",
      "history: list only the records whose outcome is KIND (such as upgraded, interrupted)."},
     ReadOutcome, TCliCompletion::Outcomes},
    {"host", nullptr, TCliValue::Required, "NAME",
     CliHistory | CliHistoryVerify | CliHistoryReconcile | CliHistoryReport,
     {"history：只列出主机名为 NAME 的工作站的记录；history verify：只检查它在历史数据库中的条目；"
      "history reconcile 与 history report：只核对、只用它在历史数据库中的记录。",
      "history: list only the records of the station whose host name is NAME; history verify: "
      "check only its entries in the history database; history reconcile and history report: "
      "reconcile or use only its records in the history database."},
     ReadHost},
    {"local", nullptr, TCliValue::None, nullptr, CliHistory,
     {"history：列出本机的历史记录文件，而不是设置中的历史数据库。",
      "history: list this station's history file, not the history database of the settings."},
     Flag<&TCliOptions::Local, true>},
    {"sync", nullptr, TCliValue::None, nullptr, CliHistory,
     {"history：把本机尚未送出的记录立即送到历史数据库，并报告送出与未送出的条数。",
      "history: send this station's records not yet sent to the history database now, and "
      "say how many went and how many wait."},
     ReadSync},
    {"all", nullptr, TCliValue::None, nullptr,
     CliHistoryVerify | CliHistoryReconcile | CliHistoryReport,
     {"history verify 与 history reconcile：检查或核对历史数据库中每个工作站的记录，而不是本机的"
      "历史记录文件；history report：用历史数据库中每个工作站的记录。",
      "history verify and history reconcile: check or reconcile every station's records in the "
      "history database, not this station's file; history report: use every station's records "
      "there."},
     ReadAll},
    {"keys", nullptr, TCliValue::Required, "PATH", CliHistoryVerify,
     {"history verify：只信任 PATH 中的公钥（history key 打印的文件，或放这些文件的文件夹）。",
      "history verify: trust only the public keys in PATH (a file as history key prints it, "
      "or a folder of them)."},
     ReadKeys, TCliCompletion::Files},
    {"file", nullptr, TCliValue::Required, "EXPORT", CliHistoryVerify,
     {"history verify：检查 history --json 导出的文件，不用数据库；需要 --keys。",
      "history verify: check a file that history --json exported, without a database; needs "
      "--keys."},
     ReadExportFile, TCliCompletion::Files},
    {"pdf", nullptr, TCliValue::Required, "OUT", CliHistoryReport,
     {"history report：把回执写成 A4 的 PDF 文件 OUT（先写在它旁边的临时文件，再改名替换它）。",
      "history report: write the receipt as the A4 PDF file OUT (written beside it first, then "
      "renamed over it)."},
     ReadPdf, TCliCompletion::Files},
    {"database", nullptr, TCliValue::Required, "CONNINFO", CliCentral,
     {"central：以数据库管理员身份连接的历史数据库：libpq 连接串或 service=名称，不含口令（口令来自 "
      "~/.pgpass、服务文件、PGPASSWORD 或终端上的提示）。",
      "central: the history database, as a database administrator connects to it: a libpq "
      "connection string or service=NAME, without a password (which comes from ~/.pgpass, the "
      "service file, PGPASSWORD or a prompt on a terminal)."},
     ReadDatabase},
    {"key", nullptr, TCliValue::Required, "FILE", CliCentralAddStation,
     {"central add-station：登记该工作站的公钥（其 history key 的输出）。",
      "central add-station: register the station's public key (what its history key printed)."},
     ReadStationKey, TCliCompletion::Files},
    {"certificate", nullptr, TCliValue::None, nullptr, CliCentralAddStation,
     {"central add-station：工作站用 TLS 客户端证书登录，不设口令。",
      "central add-station: the station logs in with a TLS client certificate, without a "
      "password."},
     Flag<&TCliOptions::Certificate, true>},
};
// clang-format on

// clang-format off
const TCliVerbName Verbs[] = {
    {CliView, TCliCommand::View, "view", nullptr,
     {"查看安全锁的锁号、企业类别和企业编码，与窗口的“信息查看”相同。",
      "Show a lock's number, enterprise category and enterprise code, as the window's 信息查看 "
      "does."},
     nullptr},
    {CliUpgrade, TCliCommand::Upgrade, "upgrade", nullptr,
     {"升级旧锁并写入在线升级服务的设置，与窗口的“旧锁升级”相同；升级未完成的锁先问是否补写。",
      "Upgrade an old lock and write the online-update service's settings, as the window's "
      "旧锁升级 does; a lock whose upgrade was cut short is asked about first."},
     nullptr},
    {CliHistory, TCliCommand::History, History, nullptr,
     {"列出历史记录中的每次操作，或用 --sync 把本机尚未送出的记录送到历史数据库。",
      "List the presses the history holds, or with --sync send this station's records not yet "
      "sent to the history database."},
     nullptr},
    {CliHistoryKey, TCliCommand::HistoryKey, "key", History,
     {"打印本工作站签名历史记录的公钥，供管理员登记。",
      "Print the public key this station signs its history with, for the administrator to "
      "register."},
     nullptr},
    {CliHistoryVerify, TCliCommand::HistoryVerify, "verify", History,
     {"检查历史记录的签名链：退出码 0 为完好，9 为未能证实。",
      "Check the history's signed chains: exit code 0 when they hold, 9 when they cannot be "
      "proven."},
     nullptr},
    {CliHistoryReconcile, TCliCommand::HistoryReconcile, "reconcile", History,
     {"按订单文件核对每把锁是否完成：退出码 0 为都已完成，10 为否。",
      "Hold each lock of an orders file against the history: exit code 0 when every one is "
      "done, 10 when not."},
     "FILE",
     {"订单文件（CSV，列 lock、order、customer）。",
      "The orders file (CSV with the columns lock, order and customer)."}},
    {CliHistoryReport, TCliCommand::HistoryReport, "report", History,
     {"把订单文件所列的锁的核对结果写成 PDF 回执（--pdf OUT）。",
      "Write a PDF receipt (--pdf OUT) of the locks the orders file lists, as history reconcile "
      "finds them."},
     "FILE",
     {"订单文件（CSV，列 lock、order、customer）。",
      "The orders file (CSV with the columns lock, order and customer)."}},
    {CliCentralInit, TCliCommand::CentralInit, "init", Central,
     {"管理员：安装或升级中央历史数据库的结构。",
      "The administrator's: install or upgrade the central database's schema."},
     nullptr},
    {CliCentralMaintain, TCliCommand::CentralMaintain, "maintain", Central,
     {"管理员：预建中央历史数据库的按月分区。",
      "The administrator's: make the central database's month partitions ahead."},
     nullptr},
    {CliCentralAddStation, TCliCommand::CentralAddStation, "add-station", Central,
     {"管理员：添加工作站的帐户并登记其公钥（--key）。",
      "The administrator's: add a station's login and register its public key (--key)."},
     "NAME", {"工作站的登录名。", "The station's login name."}},
    {CliCentralAddReader, TCliCommand::CentralAddReader, "add-reader", Central,
     {"管理员：添加只读历史记录的读者帐户。",
      "The administrator's: add a reader's login, which reads the history only."},
     "NAME", {"读者的登录名。", "The reader's login name."}},
    {CliCentralListStations, TCliCommand::CentralListStations, "list-stations", Central,
     {"管理员：列出登记的工作站及其公钥。",
      "The administrator's: list the registered stations and their keys."},
     nullptr},
    {CliCentralRemoveStation, TCliCommand::CentralRemoveStation, "remove-station", Central,
     {"管理员：停用工作站，保留其条目。",
      "The administrator's: disable a station, keeping its entries."},
     "NAME", {"工作站的登录名。", "The station's login name."}},
};
// clang-format on

} // namespace

// Chinese first, then English, the same order as the texts in the rows of both tables.
const TCliText CliDescription{
    "数字安全锁升级的命令行：窗口程序的“信息查看”和“旧锁升级”，以及它们的历史记录和中央历史数据库"
    "。",
    "The command line of the security lock upgrade: the window's two buttons, their history and "
    "the central history database."};

// A view of the static table, with nothing copied: its rows can be referred to for the whole run.
std::span<const TCliOption> CliOptionTable() {
    return Table;
}

// The order of the rows is also the order in which CliVerbProblem looks through them.
std::span<const TCliVerbName> CliVerbNames() {
    return Verbs;
}

const TCliVerbName& CliVerbName(TCliCommand command) {
    // The row found is used without comparing it with the end of the table, so each command passed
    // in must have a row in Verbs. A new TCliCommand needs its row before anything asks for its
    // name.
    return *std::find_if(std::begin(Verbs), std::end(Verbs),
                         [command](const TCliVerbName& verb) { return verb.Command == command; });
}

// The words as they are typed, the parent first: HistoryKey gives "history" and "key", while View
// has no parent and gives "view" alone. Callers join them with a space for messages.
QStringList CliVerbWords(const TCliVerbName& verb) {
    QStringList words;
    if (verb.Parent != nullptr) {
        words << QLatin1String(verb.Parent);
    }
    return words << QLatin1String(verb.Name);
}

// Mention replaces the option's own name where two options are spoken of as one: --finish and
// --no-finish both give "--finish/--no-finish". An option without it, such as lock, gives
// "--lock".
QString CliMention(const TCliOption& option) {
    return option.Mention != nullptr ? QString::fromUtf8(option.Mention)
                                     : QStringLiteral("--") + QLatin1String(option.Name);
}

// An option of one command is "only for" it; one of all but this command is "not for" this one.
QString CliVerbProblem(const TCliOption& option, TCliCommand command, const TCliTexts& texts) {
    // Equality, not a test of bits: only a mask of exactly one command matches. --pdf has the mask
    // of history report alone, so beside view it is told to be only for "history report".
    for (const TCliVerbName& verb : Verbs) {
        if (option.Verbs == verb.Verb) {
            return Text(texts.OnlyFor).arg(CliMention(option), CliVerbWords(verb).join(u' '));
        }
    }
    // Reached by options that several commands share. --lock belongs to view, upgrade and history,
    // equals no single row, and beside history verify is told to be not for "history verify". The
    // caller is expected to have found already that the command does not take the option.
    return Text(texts.NotFor)
        .arg(CliMention(option), CliVerbWords(CliVerbName(command)).join(u' '));
}

QString CliList(const QStringList& names, const TCliTexts& texts) {
    // An empty list gives an empty text and a single name stands alone. This also keeps last()
    // below from being called on an empty list.
    if (names.size() < 2) {
        return names.join(QString());
    }
    // Every name but the last is joined with ListSeparator, and ListLast goes before the last one.
    // Of the names a, b and c, the separator stands between a and b, and ListLast between b and c;
    // with two names only ListLast is used.
    return names.mid(0, names.size() - 1).join(Text(texts.ListSeparator)) + Text(texts.ListLast) +
           names.last();
}

// Adds the two outcomes that OutcomeNames is not relied on to give, so that --outcome can also ask
// for records that are started or interrupted. ReadOutcome checks against this list and shows it
// in its message, in this order.
QStringList HistoryOutcomes() {
    return OutcomeNames() << HistoryOutcome::Started << HistoryOutcome::Interrupted;
}
