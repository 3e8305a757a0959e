// The runs of upsoftdog: each lock's command, its read-back, its report and its exit code.
#include "CliRun.h"

#include "CliHistory.h"
#include "CliOutput.h"
#include "CodePage936.h"
#include "ExitCodes.h"
#include "HistoryRecorder.h"
#include "LockCommands.h"
#include "LockPresence.h"
#include "SleepInhibitor.h"
#include "Station.h"
#include "StopSignals.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <chrono>
#include <set>
#include <utility>

namespace {

const QString Separator = QStringLiteral("------------------------------------");
const QString ReadBackFailed = QStringLiteral("数字安全锁升级校验失败");
const QString WaitingFor = QStringLiteral("等待插入数字安全锁……");

// The driver's find is asked at most this often while waiting.
constexpr std::chrono::milliseconds PollInterval{250};

int ExitCodeOf(const TCommandResult& result) {
    switch (result.Outcome) {
    case TCommandOutcome::Shown:
    case TCommandOutcome::Upgraded:
    case TCommandOutcome::NothingToDo:
    case TCommandOutcome::Finished:
        return ExitCode::Done;
    case TCommandOutcome::NotUpgraded:
    case TCommandOutcome::Refused:
        return ExitCode::NoLock;
    case TCommandOutcome::OpenFailed:
        // The find found nothing: there is no lock of the kind the command needs.
        return result.LastOperation == LOCKDRIVER_OP_FIND ? ExitCode::NoLock : ExitCode::OpenFailed;
    case TCommandOutcome::ReadFailed:
        return ExitCode::ReadFailed;
    case TCommandOutcome::FailedAtStep:
        return ExitCode::UpgradeFailed;
    case TCommandOutcome::LeftUnfinished:
        return ExitCode::Unfinished;
    case TCommandOutcome::Mismatch:
        return ExitCode::Mismatch;
    }
    return ExitCode::UpgradeFailed;
}

QJsonValue TextOrNull(const std::string& bytes, bool present) {
    return present ? QJsonValue(LockText(bytes)) : QJsonValue(QJsonValue::Null);
}

// One lock's report, printed as lines as it went, or as one JSON object at its end.
struct TLockReport {
    QString Command;
    std::string LockNumber;
    QString Outcome;
    int Step = 0;
    QStringList Lines;
    int CloseFailures = 0;
    int Exit = ExitCode::Done;
    // The view's values, when it showed them.
    std::optional<std::pair<std::string, std::string>> CategoryAndCode;
    // The read-back of a completed upgrade: "passed", "mismatch", "unreadable", "skipped"
    // (--no-verify, or a stop signal); nothing for any other outcome.
    QString Verification;

    QJsonObject Json() const {
        QJsonObject object{
            {QStringLiteral("command"), Command},
            {QStringLiteral("lock"), LockNumber.empty()
                                         ? QJsonValue(QJsonValue::Null)
                                         : QJsonValue(QString::fromStdString(LockNumber))},
            {QStringLiteral("outcome"), Outcome},
            {QStringLiteral("step"), Step > 0 ? QJsonValue(Step) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("lines"), QJsonArray::fromStringList(Lines)},
            {QStringLiteral("close_failures"), CloseFailures},
            {QStringLiteral("exit"), Exit},
        };
        if (Command == QStringLiteral("view")) {
            object.insert(QStringLiteral("category"),
                          TextOrNull(CategoryAndCode ? CategoryAndCode->first : std::string(),
                                     CategoryAndCode.has_value()));
            object.insert(QStringLiteral("code"),
                          TextOrNull(CategoryAndCode ? CategoryAndCode->second : std::string(),
                                     CategoryAndCode.has_value()));
        } else {
            object.insert(QStringLiteral("verification"), Verification.isEmpty()
                                                              ? QJsonValue(QJsonValue::Null)
                                                              : QJsonValue(Verification));
        }
        return object;
    }
};

// Hands the read-back's close failures to the sink, as the commands' own.
class TSinkReporter : public TLockReporter {
public:
    explicit TSinkReporter(TCommandSink& sink) : Sink_(sink) {}
    void ShowError(const std::string& text, const std::string& caption) override {
        Sink_.CloseFailed(text, caption);
    }

private:
    TCommandSink& Sink_;
};

class TRunner {
public:
    TRunner(const TCliOptions& options, const TStation& station)
        : Options_(options), Settings_(station.Settings()), Entry_(station.Driver()),
          History_(Settings_.History, QStringLiteral(LOCKUTIL_PRODUCT_VERSION),
                   station.HistoryFactory()) {}

    // The command on whatever lock answers now; prints its report and answers its exit code.
    int RunOnce() { return Report(Handle()); }

    // Waits up to the options' time for a lock to answer (at once without --wait).
    void WaitForLock() {
        const auto start = std::chrono::steady_clock::now();
        const auto limit = std::chrono::seconds(Options_.WaitSeconds);
        while (FindLock().empty()) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if (Options_.WaitSeconds > 0 && waited >= limit) {
                break;
            }
            ShowWaiting(waited);
            QThread::msleep(static_cast<unsigned long>(PollInterval.count()));
        }
        ShowProgress(QString());
    }

    // The production loop: each lock plugged in is handled once, until the count or a signal.
    // Answers the code of the last lock that was not done (0 when every one was).
    int RunEach() {
        int exitCode = ExitCode::Done;
        for (int handled = 1;; ++handled) {
            const std::string number = WaitForAnyLock();
            TLockReport report;
            if (Done_.contains(number)) {
                report = DoneEarlier(number);
            } else {
                report = Handle();
                // A lock that does not read back what was written is checked again next time.
                if (report.Outcome == OutcomeName(TCommandOutcome::Upgraded) ||
                    report.Outcome == OutcomeName(TCommandOutcome::Finished)) {
                    Done_.insert(report.LockNumber);
                }
            }
            const int code = Report(report);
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
            WaitUntilPulled(number);
        }
    }

private:
    // One find, alternating between the current and the legacy words from call to call, so
    // that waiting asks the driver once per interval; the lock number, or empty.
    std::string FindLock() {
        const TAccessWords& words =
            FindLegacyNext_ ? Settings_.Lock.LegacyWords : Settings_.Lock.CurrentWords;
        FindLegacyNext_ = !FindLegacyNext_;
        return FindLockNumber(Entry_, words);
    }

    void ShowWaiting(std::chrono::steady_clock::duration waited) {
        if (Options_.Json) {
            return;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
        ShowProgress(WaitingFor + QStringLiteral("（%1 秒）").arg(seconds));
    }

    std::string WaitForAnyLock() {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (std::string number = FindLock(); !number.empty()) {
                ShowProgress(QString());
                return number;
            }
            ShowWaiting(std::chrono::steady_clock::now() - start);
            QThread::msleep(static_cast<unsigned long>(PollInterval.count()));
        }
    }

    // Pulled: neither kind of find has answered with its number, one after the other.
    void WaitUntilPulled(const std::string& number) {
        int misses = 0;
        while (misses < 2) {
            misses = FindLock() == number ? 0 : misses + 1;
            if (misses < 2) {
                QThread::msleep(static_cast<unsigned long>(PollInterval.count()));
            }
        }
    }

    TLockReport DoneEarlier(const std::string& number) {
        TLockReport report;
        report.Command = CommandName();
        report.LockNumber = number;
        report.Outcome = QStringLiteral("done-earlier");
        report.Lines = {QStringLiteral("数字安全锁 %1 已在本次运行中升级，不再升级")
                            .arg(QString::fromStdString(number)),
                        Separator};
        if (!Options_.Json) {
            for (const QString& line : report.Lines) {
                PrintOut(line);
            }
        }
        return report;
    }

    QString CommandName() const {
        return Options_.Command == TCliCommand::View ? QStringLiteral("view")
                                                     : QStringLiteral("upgrade");
    }

    // The command on the lock that answers now, and the read-back after an upgrade's writes.
    TLockReport Handle() {
        TCliSink sink(Options_.Json, Options_.Finish, Options_.LockNumber);
        TLockReport report;
        report.Command = CommandName();
        // The history sees what the sink sees, and is written first for the writes.
        THistoryPress press(&History_, sink, Options_.Command == TCliCommand::View);
        TLockCommands commands(Entry_, Settings_, press);
        // Another lock than --lock names is refused before the command: not a single driver call
        // of the command is made, and the press is recorded with the lock it found.
        const std::string other = press.Allowed() ? OtherThanWanted() : std::string();
        TCommandResult result = !press.Allowed() ? commands.Refuse(History_.RefusalLine())
                                : !other.empty()
                                    ? commands.Refuse(NotTheWantedLock(other, Options_.LockNumber))
                                : Options_.Command == TCliCommand::View ? commands.View()
                                                                        : commands.Upgrade();
        if (!other.empty()) {
            result.LockNumber = other;
        }
        report.LockNumber = result.LockNumber;
        report.Outcome = OutcomeName(result.Outcome);
        report.Step = result.FailedStep;
        report.Exit = ExitCodeOf(result);
        if (result.Outcome == TCommandOutcome::Shown) {
            report.CategoryAndCode.emplace(result.Category, result.Code);
        }
        const bool completed = result.Outcome == TCommandOutcome::Upgraded ||
                               result.Outcome == TCommandOutcome::Finished;
        if (completed) {
            report.Verification = QStringLiteral("skipped");
        }
        // A stop signal during the writes: the lock is closed, so the program ends now.
        if (completed && Options_.Verify && !StopSignals::Pending()) {
            TSinkReporter reporter(press);
            const TReadBack readBack =
                ReadBackUpgrade(Entry_, Settings_, reporter, result.LockNumber);
            if (readBack == TReadBack::Matches) {
                report.Verification = QStringLiteral("passed");
            } else {
                report.Verification = readBack == TReadBack::Differs ? QStringLiteral("mismatch")
                                                                     : QStringLiteral("unreadable");
                press.Line(ReadBackFailed);
                press.Line(Separator);
                // The lock is not known to be upgraded: the history and the report say so.
                result.Outcome = TCommandOutcome::Mismatch;
                report.Outcome = OutcomeName(result.Outcome);
                report.Exit = ExitCodeOf(result);
            }
        }
        press.Finish(result);
        if (press.RefusedByHistory()) {
            report.Exit = ExitCode::StartupError;
        }
        // Never in the press's own output: on standard error, once per run for a failure.
        if (const QString message = History_.TakeMessage(); !message.isEmpty()) {
            PrintError(message);
        }
        if (const QString notice = TakeSleepInhibitorNotice(); !notice.isEmpty()) {
            PrintError(notice);
        }
        // After the first press, with the history it loaded: upgrades still cut short.
        if (!std::exchange(InterruptedTold_, true)) {
            if (const QString notice = History_.InterruptedNotice(); !notice.isEmpty()) {
                PrintError(notice);
            }
        }
        report.Lines = sink.Lines();
        report.CloseFailures = sink.CloseFailures();
        return report;
    }

    // Prints the report as JSON (the lines went out already otherwise) and ends a held stop:
    // a stop signal during it answers ExitCode::Stopped, and the run ends.
    int Report(const TLockReport& report) {
        if (Options_.Json) {
            PrintJson(report.Json());
        }
        return StopSignals::Release() ? ExitCode::Stopped : report.Exit;
    }

    // With --lock: the number of the lock that answers when it is another one; else empty.
    std::string OtherThanWanted() {
        if (Options_.LockNumber.empty()) {
            return {};
        }
        std::string found = FindLockNumber(Entry_, Settings_.Lock);
        return found != Options_.LockNumber ? found : std::string();
    }

    const TCliOptions& Options_;
    const TDeploymentSettings& Settings_;
    LockDriverEntry Entry_;
    // At its end it lets a send to the central database that the presses began end first, within
    // its one bound: what is left goes with a later press or --sync.
    THistoryRecorder History_;
    std::set<std::string> Done_;
    bool FindLegacyNext_ = false;
    bool InterruptedTold_ = false;
};

} // namespace

namespace {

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
    TStation station;
    std::optional<TStartupProblem> problem = DecodingProblem(MissingDecoding());
    if (!problem) {
        problem = station.ReadSettings(options.SettingsFile);
    }
    if (problem) {
        return StartupFailed(*problem, options.Json);
    }
    const TDeploymentSettings& settings = station.Settings();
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
