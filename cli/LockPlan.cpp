// A plan on the command line: the one place of its texts, and its JSON object.
#include "LockPlan.h"

#include "CodePage936.h"

#include <QJsonArray>

namespace {

// The plan's own lines, exactly as the operator reads them; the command's lines it quotes come
// with the plan.
namespace Msg {
const QString Heading = QStringLiteral("计划：只读取数字安全锁，不写入，不记入历史记录");
QString Lock(const std::string& number) {
    return QStringLiteral("数字安全锁 %1").arg(LockText(number));
}
QString Order(const QString& order, const QString& customer) {
    return QStringLiteral("工作单 %1，客户 %2").arg(order, customer);
}
const QString NothingToWrite = QStringLiteral("没有要写入的内容");
QString Question(const QString& caption, const QString& question) {
    return QStringLiteral("将提问“%1”：%2").arg(caption, question);
}
const QString Changes = QStringLiteral("将依次（每个值后写入结束符 $）：");
const QString ChangesOnYes = QStringLiteral("回答“是”将依次（每个值后写入结束符 $）：");
QString LockUpgrade(int number, const QString& failure) {
    return QStringLiteral("%1. 运行数字安全锁自身的升级操作，失败时显示“%2”")
        .arg(number)
        .arg(failure);
}
QString Write(int number, const TPlannedStep& step) {
    return QStringLiteral("%1. 在 %2（%3）写入 %4，失败时显示“%5”")
        .arg(number)
        .arg(step.Offset.value_or(0))
        .arg(QString::fromStdString(step.Field), LockText(step.Value), step.FailureLine);
}
QString TooLong(int number, const TPlannedStep& step) {
    return QStringLiteral("%1. 在 %2（%3）写入 %4：值放不进这个字段，将在此停止，显示“%5”")
        .arg(number)
        .arg(step.Offset.value_or(0))
        .arg(QString::fromStdString(step.Field), LockText(step.Value), step.FailureLine);
}
const QString ReadBack = QStringLiteral("写入后回读校验写入的设置");
const QString NoReadBack = QStringLiteral("写入后不回读校验（--no-verify）");
QString OnNo(const QStringList& lines) {
    return QStringLiteral("回答“否”不写入，显示“%1”").arg(lines.join(QStringLiteral("”“")));
}
const QString AnswerYes = QStringLiteral("将回答“是”（--finish）");
const QString AnswerNo = QStringLiteral("将回答“否”（--no-finish）");
const QString AnswerAsk =
    QStringLiteral("没有 --finish 或 --no-finish：在终端上会提问（默认“否”），没有终端时回答“否”");
const QString Expected = QStringLiteral("预计输出：");
const QString Indent = QStringLiteral("  ");
QString ExitCode(int code, const QString& outcome) {
    return QStringLiteral("预计退出码 %1（%2）").arg(code).arg(outcome);
}
} // namespace Msg

// The way the plan ends with the request's answer: without yes, no (as the press took it).
const TPlannedEnd& EndTaken(const TLockReport& report) {
    const TCommandPlan& plan = *report.Press.Plan;
    return plan.Asks && report.Answer != TFinishAnswer::Yes ? plan.NoEnd : plan.End;
}

// Whether a command that ends so has made its writes, and reads them back unless told not to.
bool Completes(const TPlannedEnd& end) {
    return end.Outcome == TCommandOutcome::Upgraded || end.Outcome == TCommandOutcome::Finished;
}

QJsonObject EndJson(const TLockReport& report, const TPlannedEnd& end) {
    return {{QStringLiteral("outcome"), OutcomeName(end.Outcome)},
            {QStringLiteral("exit"), ExitCodeOf(report.Press, end)},
            {QStringLiteral("lines"), QJsonArray::fromStringList(end.Lines)}};
}

QJsonValue NumberOrNull(int number) {
    return number > 0 ? QJsonValue(number) : QJsonValue(QJsonValue::Null);
}

} // namespace

QStringList PlanLines(const TLockReport& report) {
    const TCommandPlan& plan = *report.Press.Plan;
    QStringList lines{Msg::Heading};
    if (!report.Press.LockNumber.empty()) {
        lines << Msg::Lock(report.Press.LockNumber);
    }
    if (!report.Order.isEmpty()) {
        lines << Msg::Order(report.Order, report.Customer);
    }
    if (plan.Asks) {
        lines << Msg::Question(plan.Caption, plan.Question);
    }
    if (plan.Steps.empty()) {
        lines << Msg::NothingToWrite;
    } else {
        lines << (plan.Asks ? Msg::ChangesOnYes : Msg::Changes);
    }
    int number = 0;
    for (const TPlannedStep& step : plan.Steps) {
        ++number;
        lines << (!step.Offset ? Msg::LockUpgrade(number, step.FailureLine)
                  : step.Fits  ? Msg::Write(number, step)
                               : Msg::TooLong(number, step));
    }
    if (Completes(plan.End)) {
        lines << (report.ReadBack ? Msg::ReadBack : Msg::NoReadBack);
    }
    if (plan.Asks) {
        lines << Msg::OnNo(plan.NoEnd.Lines);
        lines << (report.Answer == TFinishAnswer::Yes  ? Msg::AnswerYes
                  : report.Answer == TFinishAnswer::No ? Msg::AnswerNo
                                                       : Msg::AnswerAsk);
    }
    lines << Msg::Expected;
    for (const QString& line : EndTaken(report).Lines) {
        lines << Msg::Indent + line;
    }
    lines << Msg::ExitCode(report.Exit, OutcomeName(report.Press.Outcome)) << SeparatorLine();
    return lines;
}

QJsonObject PlanJson(const TLockReport& report) {
    const TPressReport& press = report.Press;
    const TCommandPlan& plan = *press.Plan;
    // The changes the command would make: up to a value that does not fit, where it stops.
    QJsonArray steps;
    for (const TPlannedStep& step : plan.Steps) {
        if (!step.Fits) {
            break;
        }
        steps.append(QJsonObject{
            {QStringLiteral("field"), QString::fromStdString(step.Field)},
            {QStringLiteral("offset"),
             step.Offset ? QJsonValue(*step.Offset) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("value"), LockTextOrNull(step.Value, step.Offset.has_value())},
            {QStringLiteral("failure"), step.FailureNumber},
        });
    }
    QJsonValue question(QJsonValue::Null);
    if (plan.Asks) {
        // With --json the command never asks: without --finish it answers no.
        question = QJsonObject{
            {QStringLiteral("caption"), plan.Caption},
            {QStringLiteral("text"), plan.Question},
            {QStringLiteral("answer"),
             report.Answer == TFinishAnswer::Yes ? QStringLiteral("yes") : QStringLiteral("no")},
            {QStringLiteral("yes"), EndJson(report, plan.End)},
            {QStringLiteral("no"), EndJson(report, plan.NoEnd)},
        };
    }
    QJsonObject object{
        {QStringLiteral("command"), CommandName(report.Command)},
        {QStringLiteral("plan"), true},
        {QStringLiteral("lock"), press.LockNumber.empty()
                                     ? QJsonValue(QJsonValue::Null)
                                     : QJsonValue(QString::fromStdString(press.LockNumber))},
        {QStringLiteral("steps"), steps},
        {QStringLiteral("question"), question},
        {QStringLiteral("outcome"), OutcomeName(press.Outcome)},
        {QStringLiteral("step"), NumberOrNull(press.FailedStep)},
        {QStringLiteral("exit"), report.Exit},
        {QStringLiteral("lines"), QJsonArray::fromStringList(PlanLines(report))},
        {QStringLiteral("close_failures"), press.CloseFailures},
    };
    if (report.Command == TLockCommand::View) {
        const bool shown = press.Outcome == TCommandOutcome::Shown;
        object.insert(QStringLiteral("category"), LockTextOrNull(press.Category, shown));
        object.insert(QStringLiteral("code"), LockTextOrNull(press.Code, shown));
    } else {
        // The read-back the command would make after its writes, as the answer taken ends it.
        object.insert(QStringLiteral("verification"),
                      !Completes(EndTaken(report)) ? QJsonValue(QJsonValue::Null)
                      : report.ReadBack            ? QStringLiteral("planned")
                                                   : QStringLiteral("skipped"));
    }
    InsertOrder(report, object);
    return object;
}
