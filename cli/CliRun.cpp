// The runs of upsoftdog: each lock's command, its read-back, its report and its exit code.
#include "CliRun.h"

#include "CliCentral.h"
#include "CliHistory.h"
#include "CliOutput.h"
#include "CliReconcile.h"
#include "ExitCodes.h"
#include "LockReport.h"
#include "LockWait.h"
#include "Press.h"
#include "SleepInhibitor.h"
#include "Station.h"
#include "StopSignals.h"

#include <set>
#include <string>

namespace {

// A lock upgraded earlier in the run, plugged in again.
QString DoneEarlierLine(const std::string& number) {
    return QStringLiteral("数字安全锁 %1 已在本次运行中升级，不再升级")
        .arg(QString::fromStdString(number));
}

class TRunner {
public:
    TRunner(const TCliOptions& options, const TStation& station)
        : Options_(options), Settings_(station.Settings()), Entry_(station.Driver()),
          Journal_(station.Journal(QStringLiteral(LOCKUTIL_PRODUCT_VERSION))),
          Wait_(Entry_, Settings_.Lock, options.Json) {}

    // The command on whatever lock answers now; prints its report and answers its exit code.
    int RunOnce() { return Report(Handle()); }

    // Waits up to the options' time for a lock to answer (at once without --wait).
    void WaitForLock() { Wait_.ForLock(Options_.WaitSeconds); }

    // The production loop: each lock plugged in is handled once, until the count or a signal.
    // Answers the code of the last lock that was not done (0 when every one was).
    int RunEach() {
        int exitCode = ExitCode::Done;
        for (int handled = 1;; ++handled) {
            const std::string number = Wait_.ForAnyLock();
            const int code = Report(HandleOnce(number));
            if (code == ExitCode::Stopped) {
                return code;
            }
            if (code != ExitCode::Done) {
                exitCode = code;
            }
            // The count reached: the run ends now, with the last lock still plugged in. And
            // when nobody reads the reports any more, no further lock is taken on.
            if (handled == Options_.Count || OutputFailed()) {
                return exitCode;
            }
            Wait_.UntilPulled(number);
        }
    }

private:
    // The lock numbered number, pressed unless it was upgraded earlier in the run.
    TLockReport HandleOnce(const std::string& number) {
        if (Done_.contains(number)) {
            return DoneEarlier(number);
        }
        TLockReport report = Handle();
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
        request.Stopping = [] { return StopSignals::Pending(); };
        return request;
    }

    // The press on the lock that answers now, with the read-back after an upgrade's writes.
    TLockReport Handle() {
        TCliSink sink(Options_.Json);
        const TPressRequest request = Request();
        TLockReport report;
        report.Command = request.Command;
        report.Press = TPress(Entry_, Settings_, sink, Journal_.get()).Run(request);
        report.Exit = ExitCodeOf(report.Press);
        TellAfterPress();
        return report;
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

} // namespace

int RunCli(const TCliOptions& options) {
    // The administrator's commands read no station's settings.
    if (IsCentralCommand(options.Command)) {
        return RunCentral(options);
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
    TRunner runner(options, station);
    if (options.Each) {
        return runner.RunEach();
    }
    if (options.Wait) {
        runner.WaitForLock();
    }
    return runner.RunOnce();
}
