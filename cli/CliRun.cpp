// The runs of upsoftdog: each lock's command, its read-back, its report and its exit code.
#include "CliRun.h"

#include "CliCentral.h"
#include "CliHistory.h"
#include "CliOutput.h"
#include "CliReconcile.h"
#include "CliReport.h"
#include "ExitCodes.h"
#include "LockPlan.h"
#include "LockPresence.h"
#include "LockReport.h"
#include "LockWait.h"
#include "OrdersRun.h"
#include "Press.h"
#include "SleepInhibitor.h"
#include "Station.h"
#include "StopSignals.h"

#include <QJsonDocument>

#include <set>
#include <string>
#include <unistd.h>

namespace {

// A lock upgraded earlier in the run, plugged in again.
QString DoneEarlierLine(const std::string& number) {
    return QStringLiteral("数字安全锁 %1 已在本次运行中升级，不再升级")
        .arg(QString::fromStdString(number));
}

class TRunner {
public:
    TRunner(const TCliOptions& options, const TStation& station, std::optional<TOrdersRun> orders)
        : Options_(options), Settings_(station.Settings()), Entry_(station.Driver()),
          Journal_(station.Journal(QStringLiteral(LOCKUTIL_PRODUCT_VERSION))),
          Wait_(Entry_, Settings_.Lock, options.Json), Orders_(std::move(orders)) {}

    // The command on whatever lock answers now; prints its report and answers its exit code.
    int RunOnce() { return Report(Handle(Orders_ ? AnsweringLock() : std::string())); }

    // Waits up to the options' time for a lock to answer (at once without --wait).
    void WaitForLock() { Wait_.ForLock(Options_.WaitSeconds); }

    // The production loop: each lock plugged in is handled once, until the count or a signal,
    // or with orders until every listed lock is done. Answers the code of the last lock that was
    // not done (0 when every one was, and when every listed lock is).
    int RunEach() {
        int exitCode = ExitCode::Done;
        TellOrdersProgress();
        for (int handled = 1;; ++handled) {
            const std::string number = Wait_.ForAnyLock();
            const int code = Report(HandleOnce(number));
            if (code == ExitCode::Stopped) {
                return code;
            }
            if (code != ExitCode::Done) {
                exitCode = code;
            }
            // Every listed lock done: the orders are complete, and so is the run, whatever failed
            // on the way.
            if (Orders_ && Orders_->AllDone()) {
                return ExitCode::Done;
            }
            // The count reached: the run ends now, with the last lock still plugged in. And
            // when nobody reads the reports any more, no further lock is taken on.
            if (handled == Options_.Count || OutputFailed()) {
                return exitCode;
            }
            TellOrdersProgress();
            Wait_.UntilPulled(number);
        }
    }

    // Ends the run with its exit code: with orders, the summary of the listed locks on standard
    // error, and with --json as the last object. A plan has none: it did nothing to any lock,
    // and its one report is all it prints.
    int Finish(int code) {
        if (Orders_ && !Options_.Plan) {
            ShowProgress(QString());
            PrintError(Orders_->SummaryLine());
            if (Options_.Json) {
                PrintJson(Orders_->Summary());
            }
        }
        return code;
    }

private:
    // The lock numbered number, pressed unless it was upgraded earlier in the run.
    TLockReport HandleOnce(const std::string& number) {
        if (Done_.contains(number)) {
            return DoneEarlier(number);
        }
        TLockReport report = Handle(number);
        // A lock that does not read back what was written is checked again next time.
        if (report.Press.Outcome == TCommandOutcome::Upgraded ||
            report.Press.Outcome == TCommandOutcome::Finished) {
            Done_.insert(report.Press.LockNumber);
        }
        return report;
    }

    TLockReport DoneEarlier(const std::string& number) {
        TLockReport report;
        report.Command = Request().Command;
        report.DoneEarlier = true;
        report.Press.LockNumber = number;
        report.Press.Lines = {DoneEarlierLine(number), SeparatorLine()};
        if (!Options_.Json) {
            for (const QString& line : report.Press.Lines) {
                PrintOut(line);
            }
        }
        return report;
    }

    TPressRequest Request() const {
        TPressRequest request;
        request.Command =
            Options_.Command == TCliCommand::View ? TLockCommand::View : TLockCommand::Upgrade;
        request.LockNumber = Options_.LockNumber;
        request.Finish = !Options_.Finish   ? TFinishAnswer::Ask
                         : *Options_.Finish ? TFinishAnswer::Yes
                                            : TFinishAnswer::No;
        request.ReadBack = Options_.Verify;
        request.Plan = Options_.Plan;
        request.Stopping = [] { return StopSignals::Pending(); };
        return request;
    }

    // The press on the lock that answers now, with the read-back after an upgrade's writes;
    // with orders, for the lock numbered number alone (empty: none answered).
    TLockReport Handle(const std::string& number) {
        TCliSink sink(Options_.Json);
        TPressRequest request = Request();
        if (Orders_) {
            Orders_->Prepare(request, number);
        }
        TLockReport report;
        report.Command = request.Command;
        report.Answer = request.Finish;
        report.ReadBack = request.ReadBack;
        report.Order = request.Order;
        report.Customer = request.Customer;
        report.Press = TPress(Entry_, Settings_, sink, Journal_.get()).Run(request);
        report.Exit = ExitCodeOf(report.Press);
        // A plan did nothing to its lock: the listed locks stand as they were.
        if (Orders_ && !report.Press.Plan) {
            Orders_->Note(number, report);
        }
        // A plan records nothing and opens no history: the journal has nothing to tell of it.
        if (!report.Press.Plan) {
            TellAfterPress();
        } else if (!Options_.Json) {
            for (const QString& line : PlanLines(report)) {
                PrintOut(line);
            }
        }
        return report;
    }

    // The number of the lock that answers the current access words, else the legacy ones; empty
    // when none does.
    std::string AnsweringLock() const {
        std::string number = FindLockNumber(Entry_, Settings_.Lock.CurrentWords);
        return number.empty() ? FindLockNumber(Entry_, Settings_.Lock.LegacyWords) : number;
    }

    // The orders' progress on a terminal's standard error, never beside JSON on the same
    // terminal; and the summary so far, for a stop signal that ends the run while it waits.
    void TellOrdersProgress() {
        if (!Orders_) {
            return;
        }
        const QString progress = Orders_->Progress();
        if (!Options_.Json || !OutputIsTerminal()) {
            Wait_.SetStatus(progress);
            ShowProgress(progress);
        }
        // On a terminal from the start of the line: the progress line gives way to it.
        const QString clear = ::isatty(STDERR_FILENO) == 1 ? QStringLiteral("\r\033[K") : QString();
        const QByteArray err = (clear + Orders_->SummaryLine() + u'\n').toUtf8();
        const QByteArray out =
            Options_.Json ? QJsonDocument(Orders_->Summary()).toJson(QJsonDocument::Compact) + '\n'
                          : QByteArray();
        StopSignals::SetLastWords(out.constData(), static_cast<std::size_t>(out.size()),
                                  err.constData(), static_cast<std::size_t>(err.size()));
    }

    // Never in the press's own output: on standard error, once per run for a failure.
    void TellAfterPress() {
        if (const QString notice = Journal_->TakeMemoNotice(); !notice.isEmpty()) {
            PrintError(notice);
        }
        if (const QString message = Journal_->TakeMessage(); !message.isEmpty()) {
            PrintError(message);
        }
        if (const QString notice = TakeSleepInhibitorNotice(); !notice.isEmpty()) {
            PrintError(notice);
        }
        // After the first press, with the history it loaded: upgrades still cut short.
        if (const QString notice = Journal_->InterruptedNotice(); !notice.isEmpty()) {
            PrintError(notice);
        }
    }

    // Prints the report as JSON (the lines went out already otherwise) and ends a held stop:
    // a stop signal during it answers ExitCode::Stopped, and the run ends.
    int Report(const TLockReport& report) {
        if (Options_.Json) {
            PrintJson(report.Json());
        }
        return StopSignals::Release() ? ExitCode::Stopped : report.Exit;
    }

    const TCliOptions& Options_;
    const TDeploymentSettings& Settings_;
    LockDriverEntry Entry_;
    // At its end it lets a send to the central database that the presses began end first, within
    // its one bound: what is left goes with a later press or --sync.
    std::unique_ptr<TPressJournal> Journal_;
    TLockWait Wait_;
    std::set<std::string> Done_;
    std::optional<TOrdersRun> Orders_;
};

// Tells why the program cannot start, on standard error or as the JSON error object; answers
// the exit code.
int StartupFailed(const TStartupProblem& problem, bool json) {
    if (!json) {
        PrintError(problem.Message);
        return ExitCode::StartupError;
    }
    const TJsonError kind = problem.Part == TStartupProblem::TPart::Decoding ? TJsonError::Decoding
                            : problem.Part == TStartupProblem::TPart::Settings
                                ? TJsonError::Settings
                                : TJsonError::Driver;
    PrintJson(ErrorObject(kind, problem.Message, ExitCode::StartupError));
    return ExitCode::StartupError;
}

// Tells why the orders file cannot be used, on standard error or as the JSON error object;
// answers the exit code.
int OrdersFailed(const TOrdersError& error, bool json) {
    if (json) {
        PrintJson(ErrorObject(TJsonError::Orders, error.Message, ExitCode::Usage));
    } else {
        PrintError(error.Message);
    }
    return ExitCode::Usage;
}

} // namespace

int RunCli(const TCliOptions& options) {
    // The administrator's commands read no station's settings.
    if (IsCentralCommand(options.Command)) {
        return RunCentral(options);
    }
    // Read whole before anything else: a bad file touches no lock. (history report reads its
    // orders file itself.)
    const bool press =
        options.Command == TCliCommand::View || options.Command == TCliCommand::Upgrade;
    std::optional<TOrdersRun> orders;
    if (press && !options.OrdersFile.isEmpty()) {
        TOrdersError error;
        std::optional<TOrders> read = TOrders::Read(options.OrdersFile, error);
        if (!read) {
            return OrdersFailed(error, options.Json);
        }
        orders.emplace(std::move(*read), options.Command == TCliCommand::View
                                             ? TLockCommand::View
                                             : TLockCommand::Upgrade);
    }
    TStation station;
    std::optional<TStartupProblem> problem = DecodingProblem(MissingDecoding());
    if (!problem) {
        problem = station.ReadSettings(options.SettingsFile);
    }
    if (problem) {
        return StartupFailed(*problem, options.Json);
    }
    const TDeploymentSettings& settings = station.Settings();
    if (options.Command == TCliCommand::HistoryKey) {
        return PrintStationKey(settings.History, options.Json);
    }
    if (options.Command == TCliCommand::HistoryVerify) {
        return VerifyHistory(settings.History, {options.Host, options.All, options.Keys,
                                                options.ExportFile, options.Json});
    }
    if (options.Command == TCliCommand::HistoryReconcile) {
        THistoryReconciling reconciling{options.OrdersFile, options.Host, options.All};
        reconciling.Format = options.Csv    ? THistoryReconciling::TFormat::Csv
                             : options.Json ? THistoryReconciling::TFormat::Json
                                            : THistoryReconciling::TFormat::Table;
        return ReconcileHistory(settings.History, reconciling);
    }
    if (options.Command == TCliCommand::HistoryReport) {
        return ReportHistory(settings.History,
                             {options.OrdersFile, options.PdfFile, options.Host, options.All,
                              options.Json, QStringLiteral(LOCKUTIL_PRODUCT_VERSION)});
    }
    if (options.Command == TCliCommand::History) {
        THistoryListing listing;
        listing.Format = options.Csv    ? THistoryListing::TFormat::Csv
                         : options.Json ? THistoryListing::TFormat::Json
                                        : THistoryListing::TFormat::Table;
        listing.Filter = {QString::fromStdString(options.LockNumber), options.Since, options.Until,
                          options.Outcome, options.Host};
        listing.Local = options.Local;
        return options.Sync ? SyncHistory(settings.History, options.Json)
                            : ListHistory(settings.History, listing);
    }
    if (problem = station.LoadDriver(); problem) {
        return StartupFailed(*problem, options.Json);
    }
    TRunner runner(options, station, std::move(orders));
    if (options.Each) {
        return runner.Finish(runner.RunEach());
    }
    if (options.Wait) {
        runner.WaitForLock();
    }
    return runner.Finish(runner.RunOnce());
}
