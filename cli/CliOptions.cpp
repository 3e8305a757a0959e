// upsoftdog's options and help, with the exit-code table from ExitCodes.h.
#include "CliOptions.h"

#include "ExitCodes.h"
#include "HistoryExport.h"
#include "HistoryRecord.h"
#include "LockCommands.h"
#include "ToolkitTexts.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>

#include <algorithm>

namespace {

constexpr const char* CommandName = "upsoftdog";

// --wait takes an optional value, which the parser cannot: --wait=SECONDS is split off first.
const QString WaitOption = QStringLiteral("--wait");

QString TryHelp() {
    return QStringLiteral("请运行“%1 --help”查看可用的选项。").arg(QLatin1String(CommandName));
}

TCliAnswer Failure(const QString& problem) {
    return {ExitCode::Usage,
            QStringLiteral("%1: %2\n%3\n").arg(QLatin1String(CommandName), problem, TryHelp()),
            true};
}

QString ExitCodeHelp() {
    QString text = QStringLiteral("\n退出码：\n");
    for (const TExitCodeRow& row : ExitCodeTable) {
        text += QStringLiteral("  %1  %2\n").arg(row.Code, 3).arg(QString::fromUtf8(row.Meaning));
    }
    return text;
}

// A whole number of at least minimum, written in decimal digits alone (no sign, no space), or
// nothing.
std::optional<int> Number(const QString& text, int minimum) {
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= u'0' && c <= u'9';
    });
    bool ok = false;
    const int value = digits ? text.toInt(&ok) : 0;
    if (!ok || value < minimum) {
        return std::nullopt;
    }
    return value;
}

// The command line into options; asksForJson tells whether --json was among the options read.
TCliAnswer ReadOptions(const QStringList& arguments, TCliOptions& options, bool& asksForJson) {
    QStringList args;
    QString waitValue;
    bool waitSeen = false;
    for (const QString& argument : arguments) {
        if (argument.startsWith(WaitOption + u'=')) {
            waitValue = argument.mid(WaitOption.size() + 1);
            waitSeen = true;
            args << WaitOption;
        } else {
            waitSeen = waitSeen || argument == WaitOption;
            args << argument;
        }
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "数字安全锁升级的命令行：查看安全锁的锁号、企业类别和企业编码（view），升级旧锁并写入"
        "在线升级服务的设置（upgrade），与窗口程序的“信息查看”和“旧锁升级”相同。\n部署设置依次"
        "在 $XDG_CONFIG_HOME 和 $XDG_CONFIG_DIRS 下的 SecurityLock/UPSoftdog.ini 中查找。"));
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("view（信息查看）、upgrade（旧锁升级）或 history（列出历史记录）。"),
        QStringLiteral("view|upgrade|history"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示此帮助并退出。"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("显示版本并退出。"));
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        QStringLiteral("只读取这一个部署设置文件，不在通常的位置查找。"), QStringLiteral("FILE"));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("每把处理过的锁在标准输出上打印一个 JSON 对象（错误也是），从不提问。"));
    const QCommandLineOption finish(QStringLiteral("finish"),
                                    QStringLiteral("升级未完成的锁：回答“是”，补写在线升级设置。"));
    const QCommandLineOption noFinish(QStringLiteral("no-finish"),
                                      QStringLiteral("升级未完成的锁：回答“否”，不写入。"));
    const QCommandLineOption lock(
        QStringLiteral("lock"),
        QStringLiteral("只处理编号为 NUMBER（8 位十六进制）的锁，其他锁在写入前即被拒绝。"),
        QStringLiteral("NUMBER"));
    const QCommandLineOption wait(
        QStringLiteral("wait"),
        QStringLiteral("运行前等待数字安全锁插入，--wait=SECONDS 最多等待这么多秒（每秒最多查找 "
                       "4 次）。"));
    const QCommandLineOption each(
        QStringLiteral("each"),
        QStringLiteral("生产线模式：等待一把锁，运行命令，等它拔出，再等下一把，直到 Ctrl-C 或 "
                       "--count。本次运行中已升级的锁不再升级。"));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("与 --each 一起：处理 N 把锁后结束。"),
                                   QStringLiteral("N"));
    const QCommandLineOption noVerify(QStringLiteral("no-verify"),
                                      QStringLiteral("升级后不回读校验写入的设置。"));
    const QCommandLineOption csv(
        QStringLiteral("csv"),
        QStringLiteral(
            "history：以 CSV（RFC 4180，带表头，UTC 时间）打印；--json 打印 JSON Lines。"));
    const QCommandLineOption since(QStringLiteral("since"),
                                   QStringLiteral("history：只列出 DATE（如 2026-12-13 或 ISO 8601 "
                                                  "时间）及以后开始的记录。"),
                                   QStringLiteral("DATE"));
    const QCommandLineOption until(QStringLiteral("until"),
                                   QStringLiteral("history：只列出 DATE 以前开始的记录。"),
                                   QStringLiteral("DATE"));
    const QCommandLineOption outcome(
        QStringLiteral("outcome"),
        QStringLiteral("history：只列出结果为 KIND 的记录（如 upgraded、interrupted）。"),
        QStringLiteral("KIND"));
    const QCommandLineOption host(QStringLiteral("host"),
                                  QStringLiteral("history：只列出主机名为 NAME 的工作站的记录。"),
                                  QStringLiteral("NAME"));
    const QCommandLineOption local(
        QStringLiteral("local"),
        QStringLiteral("history：列出本机的历史记录文件，而不是设置中的历史数据库。"));
    const QCommandLineOption sync(
        QStringLiteral("sync"),
        QStringLiteral(
            "history：把本机尚未送出的记录立即送到历史数据库，并报告送出与未送出的条数。"));
    parser.addOptions({help, version, settings, json, finish, noFinish, lock, wait, each, count,
                       noVerify, csv, since, until, outcome, host, local, sync});

    bool parsed = parser.parse(args);
    asksForJson = parser.isSet(json);
    if (parser.isSet(help)) {
        return {ExitCode::Done, parser.helpText() + ExitCodeHelp(), false};
    }
    if (parser.isSet(version)) {
        return {ExitCode::Done,
                QStringLiteral("%1 %2\n").arg(QLatin1String(CommandName),
                                              QLatin1String(LOCKUTIL_PRODUCT_VERSION)),
                false};
    }
    if (!parsed) {
        // The toolkit's own texts are wanted only now: the parser says it again in Chinese.
        static QTranslator toolkitTexts;
        if (LoadToolkitTranslation(toolkitTexts)) {
            QCoreApplication::installTranslator(&toolkitTexts);
            parsed = parser.parse(args);
        }
        return Failure(parser.errorText());
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        return Failure(QStringLiteral("缺少命令：view 或 upgrade。"));
    }
    if (positional.size() > 1) {
        return Failure(QStringLiteral("多余的参数“%1”。").arg(positional.at(1)));
    }
    if (positional.first() == QStringLiteral("view")) {
        options.Command = TCliCommand::View;
    } else if (positional.first() == QStringLiteral("upgrade")) {
        options.Command = TCliCommand::Upgrade;
    } else if (positional.first() == QStringLiteral("history")) {
        options.Command = TCliCommand::History;
    } else {
        return Failure(QStringLiteral("未知的命令“%1”：应为 view、upgrade 或 history。")
                           .arg(positional.first()));
    }
    const bool history = options.Command == TCliCommand::History;
    for (const QCommandLineOption* pressOnly : {&wait, &each, &count}) {
        if (history && parser.isSet(*pressOnly)) {
            return Failure(QStringLiteral("--%1 不用于 history。").arg(pressOnly->names().first()));
        }
    }
    for (const QCommandLineOption* historyOnly :
         {&csv, &since, &until, &outcome, &host, &local, &sync}) {
        if (!history && parser.isSet(*historyOnly)) {
            return Failure(
                QStringLiteral("--%1 只用于 history。").arg(historyOnly->names().first()));
        }
    }
    if (history) {
        options.Csv = parser.isSet(csv);
        if (options.Csv && parser.isSet(json)) {
            return Failure(QStringLiteral("--csv 和 --json 不能同时使用。"));
        }
        for (const auto& [option, into] :
             {std::pair{&since, &options.Since}, std::pair{&until, &options.Until}}) {
            if (parser.isSet(*option)) {
                const std::optional<QDateTime> date = ParseHistoryDate(parser.value(*option));
                if (!date) {
                    return Failure(QStringLiteral("--%1 需要日期（2026-12-13）或 ISO 8601 时间。")
                                       .arg(option->names().first()));
                }
                *into = *date;
            }
        }
        options.Outcome = parser.value(outcome);
        if (parser.isSet(outcome) && !HistoryOutcomes().contains(options.Outcome)) {
            return Failure(QStringLiteral("未知的结果“%1”：应为 %2。")
                               .arg(options.Outcome, HistoryOutcomes().join(QStringLiteral("、"))));
        }
        options.Host = parser.value(host);
        options.Local = parser.isSet(local);
        options.Sync = parser.isSet(sync);
        if (parser.isSet(host) && options.Host.isEmpty()) {
            return Failure(QStringLiteral("--host 需要一个主机名。"));
        }
        // Sending lists nothing: a listing's option beside it is a mistake.
        for (const QCommandLineOption* listingOnly :
             {&csv, &since, &until, &outcome, &host, &local, &lock}) {
            if (options.Sync && parser.isSet(*listingOnly)) {
                return Failure(QStringLiteral("--sync 不能与 --%1 同时使用。")
                                   .arg(listingOnly->names().first()));
            }
        }
    }
    if (parser.isSet(settings)) {
        const QString file = parser.value(settings);
        if (file.isEmpty()) {
            return Failure(QStringLiteral("--settings 需要一个设置文件的路径。"));
        }
        options.SettingsFile = QFileInfo(file).absoluteFilePath();
    }
    options.Json = parser.isSet(json);
    if (parser.isSet(finish) && parser.isSet(noFinish)) {
        return Failure(QStringLiteral("--finish 和 --no-finish 不能同时使用。"));
    }
    if (parser.isSet(finish) || parser.isSet(noFinish)) {
        if (options.Command != TCliCommand::Upgrade) {
            return Failure(QStringLiteral("--finish 和 --no-finish 只用于 upgrade。"));
        }
        options.Finish = parser.isSet(finish);
    }
    if (parser.isSet(noVerify)) {
        if (options.Command != TCliCommand::Upgrade) {
            return Failure(QStringLiteral("--no-verify 只用于 upgrade。"));
        }
        options.Verify = false;
    }
    if (parser.isSet(lock)) {
        const QString number = parser.value(lock);
        // Eight hexadecimal digits and nothing else (a final newline included).
        const auto hexDigit = [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        };
        if (number.size() != 8 || !std::all_of(number.begin(), number.end(), hexDigit)) {
            return Failure(QStringLiteral("--lock 需要 8 位十六进制的锁编号。"));
        }
        options.LockNumber = number.toUpper().toStdString();
    }
    options.Wait = waitSeen;
    if (!waitValue.isEmpty() || (waitSeen && arguments.contains(WaitOption + u'='))) {
        const std::optional<int> seconds = Number(waitValue, 1);
        if (!seconds) {
            return Failure(QStringLiteral("--wait= 需要一个正整数的秒数。"));
        }
        options.WaitSeconds = *seconds;
    }
    options.Each = parser.isSet(each);
    if (parser.isSet(count)) {
        if (!options.Each) {
            return Failure(QStringLiteral("--count 只与 --each 一起使用。"));
        }
        const std::optional<int> n = Number(parser.value(count), 1);
        if (!n) {
            return Failure(QStringLiteral("--count 需要一个正整数。"));
        }
        options.Count = *n;
    }
    return {};
}

} // namespace

TCliAnswer ReadCliCommandLine(const QStringList& arguments, TCliOptions& options) {
    bool json = false;
    TCliAnswer answer = ReadOptions(arguments, options, json);
    answer.Json = json;
    return answer;
}

QStringList HistoryOutcomes() {
    return OutcomeNames() << HistoryOutcome::Started << HistoryOutcome::Interrupted;
}
