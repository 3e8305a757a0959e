// upsoftdog history reconcile: the orders file read, its locks reconciled by the history library
// in one query, and the result printed as a table, JSON Lines or CSV.
#include "CliReconcile.h"

#include "CliOutput.h"
#include "ExitCodes.h"
#include "HistoryExport.h"
#include "HistoryReconcile.h"
#include "HistoryRecorder.h"
#include "Orders.h"
#include "SettingsError.h"
#include "Station.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// history reconcile's messages, in one place.
namespace Msg {
// Both texts go in through one arg call, which fills %1 and %2 in a single pass: a path that
// itself holds "%2" is not taken for a placeholder, as it could be with two chained calls.
QString CannotRead(const QString& what, const QString& problem) {
    return QStringLiteral("无法读取历史记录 %1：%2").arg(what, problem);
}
const QString NoCentral = QStringLiteral(
    "设置中没有历史数据库的读者帐户（[History] ReaderDatabase），--host 和 --all 无从核对。");
QString NoFile(const QString& file) {
    return QStringLiteral("还没有历史记录（%1）：列出的锁都没有记录。").arg(file);
}
const QString Central = QStringLiteral("历史数据库");
// The nine headings stand in the order TableRow gives its cells; a column added to one must be
// added to the other at the same place.
const QStringList Header = {
    QStringLiteral("锁编号"), QStringLiteral("订单"), QStringLiteral("客户"),
    QStringLiteral("状态"),   QStringLiteral("时间"), QStringLiteral("工作站"),
    QStringLiteral("结果"),   QStringLiteral("步骤"), QStringLiteral("序号")};
// The count shows from the second time on: Times 1 gives "完成", Times 3 gives "完成（3 次）". The switch
// has no default, so a compiler that checks enum switches can point out a state added later; a
// value outside the enum ends in the empty text below.
QString State(const TReconciledLock& lock) {
    switch (lock.State) {
    case TReconcileState::Done:
        return lock.Times > 1 ? QStringLiteral("完成（%1 次）").arg(lock.Times)
                              : QStringLiteral("完成");
    case TReconcileState::Failed:
        return QStringLiteral("失败");
    case TReconcileState::Interrupted:
        return QStringLiteral("中断");
    case TReconcileState::Missing:
        return QStringLiteral("缺失");
    case TReconcileState::Unexpected:
        return lock.Times > 1 ? QStringLiteral("未列出（升级 %1 次）").arg(lock.Times)
                              : QStringLiteral("未列出");
    }
    return {};
}
// The total counts the listed locks, and the unexpected ones stand apart from it. With 5 listed, 3
// done (1 of them repeated), 1 failed, 0 interrupted, 1 missing and 2 unexpected, the text says 共
// 5 把锁, 完成 3 with 1 in brackets, then 1, 0, 1, and 2 after the semicolon.
QString Summary(const THistoryReconcile& r) {
    QString text = QStringLiteral("共 %1 把锁：完成 %2").arg(r.Locks.size()).arg(r.Done);
    if (r.Repeated > 0) {
        text += QStringLiteral("（其中 %1 把不止一次）").arg(r.Repeated);
    }
    text += QStringLiteral("，失败 %1，中断 %2，缺失 %3；未列出而升级的锁 %4 把")
                .arg(r.Failed)
                .arg(r.Interrupted)
                .arg(r.Missing)
                .arg(r.Unexpected.size());
    // Without a valid first time there is no period to tell, and the brackets are left out.
    if (r.First.isValid()) {
        text +=
            QStringLiteral("（%1 至 %2）").arg(HistoryLocalTime(r.First), HistoryLocalTime(r.Last));
    }
    return text + QStringLiteral("。");
}
} // namespace Msg

using TFormat = THistoryReconciling::TFormat;

// Tells that something the command needs cannot be used (on standard error, or as the JSON
// error object); answers code.
int Refused(TJsonError kind, const QString& message, int code, bool json) {
    // The two go to different streams: the JSON object to standard output, where a program reads
    // the results, the plain message to standard error. The object carries the same code that is
    // returned.
    json ? PrintJson(ErrorObject(kind, message, code)) : PrintError(message);
    return code;
}

// The orders file's locks as reconcile takes them.
std::vector<THistoryOrder> HistoryOrders(const TOrders& orders) {
    // One entry per line, in the file's order, with nothing merged or dropped here.
    std::vector<THistoryOrder> listed;
    listed.reserve(orders.Size());
    for (const TOrderLine& line : orders.Lines()) {
        listed.push_back({QString::fromStdString(line.Lock), line.Order, line.Customer});
    }
    return listed;
}

// What the history holds of the orders' locks: the station's file or the central database's
// stations, and where it was read; false with problem.
bool ReadRows(const THistorySettings& settings, const THistoryReconciling& reconciling,
              const QStringList& locks, THistoryReconcileRows& rows, TReconciledOrders& reconciled,
              QString& problem) {
    // Either option selects the central database. Host is handed to ReconcileCentral as it stands,
    // so with All alone it is empty.
    const bool central = reconciling.All || !reconciling.Host.isEmpty();
    // Checked before the history is opened, so missing reader settings are told as such and not as
    // a failed connection.
    if (central && !HistoryCentral(settings).ReaderInUse()) {
        problem = Msg::NoCentral;
        return false;
    }
    const QString file = HistoryFile(settings);
    // Set before the early return below, so that the caller knows where the history was looked for
    // even when there is no file. For the central database the file is a placeholder until the
    // server's name replaces it.
    reconciled.Central = central;
    reconciled.Where = file;
    // No file: nothing recorded, every lock missing (and asking makes no file).
    if (!central && !QFileInfo::exists(file)) {
        // This is a success, not a refusal: rows stays as the caller made it, and the run goes on
        // to print its result. The notice goes to standard error, which keeps JSON Lines and CSV
        // output whole.
        PrintError(Msg::NoFile(file));
        return true;
    }
    // The factory gets problem to fill; when it answers null, this function adds no message of its
    // own and problem goes to the caller as the factory left it.
    const std::unique_ptr<THistory> history = HistoryLibraryFactory(settings)(file, problem);
    if (!history) {
        return false;
    }
    if (central) {
        reconciled.Where = history->Server();
    }
    const bool read = central ? history->ReconcileCentral(reconciling.Host, locks, rows)
                              : history->Reconcile(locks, rows);
    // Taken before the result is judged, so a notice is printed after a failed read too.
    if (const QString notice = history->TakeNotice(); !notice.isEmpty()) {
        PrintError(notice);
    }
    if (!read) {
        // The text is built here because history, which holds the problem, is destroyed on return.
        problem = Msg::CannotRead(central ? Msg::Central : file, history->Problem());
    }
    return read;
}

// An empty text becomes null, so a key stays in the object when it has no value and a reader can
// count on finding it.
QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject LockJson(const TReconciledLock& lock) {
    QJsonObject object{{QStringLiteral("lock"), lock.Listed.Lock},
                       {QStringLiteral("order"), TextOrNull(lock.Listed.Order)},
                       {QStringLiteral("customer"), TextOrNull(lock.Listed.Customer)},
                       {QStringLiteral("state"), ReconcileStateName(lock.State)},
                       {QStringLiteral("times"), lock.Times},
                       {QStringLiteral("presses"), lock.Presses}};
    // A lock without a press gets an empty record in its place, so the inserts below need no
    // branches. The sequence is a number and has no empty form to turn into null, hence the
    // separate pressed flag.
    const THistoryRecord press = lock.Press.value_or(THistoryRecord());
    const bool pressed = lock.Press.has_value();
    object.insert(QStringLiteral("started"), TextOrNull(HistoryUtc(press.Started)));
    object.insert(QStringLiteral("ended"), TextOrNull(HistoryUtc(press.Ended)));
    object.insert(QStringLiteral("command"), TextOrNull(PressCommand(press)));
    object.insert(QStringLiteral("outcome"), TextOrNull(press.Outcome));
    object.insert(QStringLiteral("step"), press.FailedStep > 0 ? QJsonValue(press.FailedStep)
                                                               : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("host"), TextOrNull(press.Host));
    object.insert(QStringLiteral("station"), TextOrNull(press.Station));
    object.insert(QStringLiteral("sequence"),
                  pressed ? QJsonValue(press.Seq) : QJsonValue(QJsonValue::Null));
    // The order and customer recorded with the press, beside those of the orders file above: the
    // two pairs can differ, and the object shows both.
    object.insert(QStringLiteral("press_order"), TextOrNull(press.Order));
    object.insert(QStringLiteral("press_customer"), TextOrNull(press.Customer));
    return object;
}

// The single key "summary" tells this line from the locks' lines, which have "lock". The sizes are
// cast to qint64 because an unsigned size would fit several QJsonValue constructors equally well.
// Without tips, "stations" is an empty array.
QJsonObject SummaryJson(const THistoryReconcile& r, int exit) {
    QJsonArray stations;
    for (const THistoryStationTip& tip : r.Tips) {
        stations.append(QJsonObject{{QStringLiteral("station"), tip.Station},
                                    {QStringLiteral("host"), tip.Host},
                                    {QStringLiteral("sequence"), tip.Seq},
                                    {QStringLiteral("hash"), tip.Hash}});
    }
    return {{QStringLiteral("summary"),
             QJsonObject{{QStringLiteral("listed"), static_cast<qint64>(r.Locks.size())},
                         {QStringLiteral("done"), r.Done},
                         {QStringLiteral("repeated"), r.Repeated},
                         {QStringLiteral("failed"), r.Failed},
                         {QStringLiteral("interrupted"), r.Interrupted},
                         {QStringLiteral("missing"), r.Missing},
                         {QStringLiteral("unexpected"), static_cast<qint64>(r.Unexpected.size())},
                         {QStringLiteral("first"), TextOrNull(HistoryUtc(r.First))},
                         {QStringLiteral("last"), TextOrNull(HistoryUtc(r.Last))},
                         {QStringLiteral("stations"), stations},
                         {QStringLiteral("exit"), exit}}}};
}

// A lock's row of the table; what came from the history or the orders file is escaped.
QStringList TableRow(const TReconciledLock& lock) {
    // Without a press the row stops after the state: four cells under nine headings, so
    // TerminalTable has to accept rows shorter than the header.
    if (!lock.Press) {
        return {EscapedText(lock.Listed.Lock), EscapedText(lock.Listed.Order),
                EscapedText(lock.Listed.Customer), Msg::State(lock)};
    }
    const THistoryRecord& p = *lock.Press;
    // The end of the press is the time shown; a press without a valid end shows its start instead.
    // A step of 0 or less leaves its cell empty.
    return {EscapedText(lock.Listed.Lock),
            EscapedText(lock.Listed.Order),
            EscapedText(lock.Listed.Customer),
            Msg::State(lock),
            HistoryLocalTime(p.Ended.isValid() ? p.Ended : p.Started),
            EscapedText(p.Host),
            EscapedText(p.Outcome),
            p.FailedStep > 0 ? QString::number(p.FailedStep) : QString(),
            QString::number(p.Seq)};
}

// The CSV's columns, each a lock's text.
QStringList CsvRow(const TReconciledLock& lock) {
    // The texts are raw here, without the terminal's escaping; Print passes them through
    // HistoryCsvField. The fifteen fields must keep the order of CsvHeader, since nothing else
    // ties a value to its column.
    const THistoryRecord p = lock.Press.value_or(THistoryRecord());
    const bool pressed = lock.Press.has_value();
    return {lock.Listed.Lock,
            lock.Listed.Order,
            lock.Listed.Customer,
            ReconcileStateName(lock.State),
            QString::number(lock.Times),
            QString::number(lock.Presses),
            HistoryUtc(p.Started),
            HistoryUtc(p.Ended),
            p.Outcome,
            p.FailedStep > 0 ? QString::number(p.FailedStep) : QString(),
            p.Host,
            p.Station,
            pressed ? QString::number(p.Seq) : QString(),
            p.Order,
            p.Customer};
}

// These names are joined without HistoryCsvField, so none may hold a comma, a quote or a line
// break. They match the keys of LockJson, which has "command" besides.
const QStringList CsvHeader = {
    QStringLiteral("lock"),     QStringLiteral("order"),       QStringLiteral("customer"),
    QStringLiteral("state"),    QStringLiteral("times"),       QStringLiteral("presses"),
    QStringLiteral("started"),  QStringLiteral("ended"),       QStringLiteral("outcome"),
    QStringLiteral("step"),     QStringLiteral("host"),        QStringLiteral("station"),
    QStringLiteral("sequence"), QStringLiteral("press_order"), QStringLiteral("press_customer")};

// Listed locks come first, then the unexpected ones, in one list for the three formats. It holds
// pointers into result, which must stay unchanged while they are used.
void Print(const THistoryReconcile& result, TFormat format, int exit) {
    std::vector<const TReconciledLock*> locks;
    for (const TReconciledLock& lock : result.Locks) {
        locks.push_back(&lock);
    }
    for (const TReconciledLock& lock : result.Unexpected) {
        locks.push_back(&lock);
    }
    switch (format) {
    case TFormat::Table: {
        std::vector<QStringList> rows{Msg::Header};
        for (const TReconciledLock* lock : locks) {
            rows.push_back(TableRow(*lock));
        }
        for (const QString& line : TerminalTable(rows)) {
            PrintOut(line);
        }
        PrintOut(Msg::Summary(result));
        return;
    }
    case TFormat::Json:
        for (const TReconciledLock* lock : locks) {
            PrintJson(LockJson(*lock));
        }
        PrintJson(SummaryJson(result, exit));
        return;
    case TFormat::Csv: {
        // The CSV is gathered whole, with CRLF after the header and after each row, and written as
        // bytes: PrintOut would add a line feed of its own at the end.
        QString csv = CsvHeader.join(u',') + QStringLiteral("\r\n");
        for (const TReconciledLock* lock : locks) {
            QStringList fields;
            for (const QString& field : CsvRow(*lock)) {
                fields << HistoryCsvField(field);
            }
            csv += fields.join(u',') + QStringLiteral("\r\n");
        }
        PrintBytes(csv.toUtf8());
        // Beside the data, for the one who runs it.
        PrintError(Msg::Summary(result));
        return;
    }
    }
}

} // namespace

bool ReconcileOrdersFile(const THistorySettings& settings, const THistoryReconciling& reconciling,
                         TReconciledOrders& reconciled, QString& problem, int& exitCode) {
    // The orders file comes first, so one that cannot be used ends the run before the history is
    // opened. On success exitCode and problem are not set here, so the caller must give exitCode
    // its starting value.
    TOrdersError error;
    const std::optional<TOrders> read = TOrders::Read(reconciling.OrdersFile, error);
    if (!read) {
        problem = error.Message;
        exitCode = ExitCode::Usage;
        return false;
    }
    const std::vector<THistoryOrder> orders = HistoryOrders(*read);
    THistoryReconcileRows rows;
    if (!ReadRows(settings, reconciling, ReconcileLocks(orders), rows, reconciled, problem)) {
        exitCode = ExitCode::StartupError;
        return false;
    }
    // Central and Where were filled by ReadRows; the result completes reconciled.
    reconciled.Result = ReconcileOrders(orders, rows);
    return true;
}

int ReconcileHistory(const THistorySettings& settings, const THistoryReconciling& reconciling) {
    TReconciledOrders reconciled;
    QString problem;
    int code = ExitCode::Done;
    if (!ReconcileOrdersFile(settings, reconciling, reconciled, problem, code)) {
        // The exit code tells which half failed: Usage is set for the orders file alone, and a
        // history failure sets StartupError.
        return Refused(code == ExitCode::Usage ? TJsonError::Orders : TJsonError::History, problem,
                       code, reconciling.Format == TFormat::Json);
    }
    const THistoryReconcile& result = reconciled.Result;
    // Worked out before printing because the JSON summary carries it. EndOutput replaces only Done
    // by OutputFailed, so NotAllDone outlasts a failed write.
    const int exit = result.AllDone() ? ExitCode::Done : ExitCode::NotAllDone;
    Print(result, reconciling.Format, exit);
    return exit;
}
