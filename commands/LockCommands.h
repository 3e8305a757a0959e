// The program's lock commands: whether a lock is upgraded, the view, the upgrade and finishing an
// upgrade cut short. Their lines, question and outcome go to a sink; each returns what happened.
#pragma once

#include "AVelmCompanySoftDog.h"
#include "CommandSink.h"
#include "DeploymentSettings.h"
#include "LockDriver.h"

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a command came to.
enum class TCommandOutcome {
    Shown,          // the view printed the lock's information
    NotUpgraded,    // the view found no lock, or one not yet upgraded
    OpenFailed,     // the lock did not open for the upgrade or for finishing it
    ReadFailed,     // an upgraded lock could not be opened again or read
    Upgraded,       // the upgrade ran to its end
    FailedAtStep,   // the upgrade, or finishing it, stopped at step FailedStep
    NothingToDo,    // an upgraded lock that holds its online-update settings
    Finished,       // the missing online-update settings were written on the operator's yes
    LeftUnfinished, // the operator answered no: nothing was written
    Refused,        // the front end refused the writes to this lock: nothing was written
    // The upgrade (or finishing it) ran to its end, and the front end's read-back after it found
    // the lock holding something else, or could not read it. No command answers it; the front
    // end that reads back does. The last outcome.
    Mismatch,
};

// The outcome's stable name, as the command line's JSON and the history write it.
QString OutcomeName(TCommandOutcome outcome);
// Every outcome's name, in the order above.
QStringList OutcomeNames();
// The command's stable name, as the operator gave it: "view" or "upgrade" (finishing an
// upgrade is upgrade's).
QString CommandName(TLockCommand command);

// The line that ends every command's output.
QString SeparatorLine();
// The line that refuses the lock numbered found when the press is for the one numbered wanted.
QString NotTheWantedLock(const std::string& found, const std::string& wanted);
// The line that refuses the lock numbered found, which work orders do not list.
QString NotAListedLock(const std::string& found);
// The line that refuses the lock numbered found, which answered only after the work orders were
// looked up (no lock answered then).
QString NotTheLookedUpLock(const std::string& found);

// The enterprise fields a lock must already carry before a command acts on it, as the view shows
// them (the category as code page 936 text, the code decoded); nothing: either will do.
struct TExpectedFields {
    std::optional<QString> Category;
    std::optional<QString> Code;
};

// What reading back an upgrade's writes found.
enum class TReadBack {
    Matches,    // the lock holds every value the upgrade wrote
    Differs,    // a field holds another value, or another lock answered
    Unreadable, // the lock did not open as an upgraded lock, or a field could not be read
};

// What a command did, for a front end or a history, without parsing its lines.
struct TCommandResult {
    TCommandOutcome Outcome = TCommandOutcome::OpenFailed;
    // What ran: the view, the upgrade of an old lock, or finishing an upgraded one.
    TLockCommand Command = TLockCommand::View;
    // 1 to 4 with FailedAtStep (the number its failure line ends with), else 0.
    int FailedStep = 0;
    // The lock worked on, as 8 hexadecimal digits; empty when none was found.
    std::string LockNumber;
    // What the view read: the enterprise category's bytes, and the enterprise code as shown
    // (decoded, else as stored).
    std::string Category;
    std::string Code;
    // The driver's last operation and its result on the connection that decided the outcome.
    std::uint16_t LastOperation = 0;
    std::uint16_t LastResult = 0;
    // The changes made to the lock: the driver's upgrade and each field written.
    int Writes = 0;
};

// The name a plan gives the driver's own upgrade, in the place of a field's.
inline constexpr std::string_view DriverUpgradeName = "upgrade";

// One change a planned command would make to the lock, in the order it would make it: the
// driver's own upgrade, or a write of the upgrade plan.
struct TPlannedStep {
    // The field's name (CompanyFields), or DriverUpgradeName.
    std::string Field;
    // The field's offset; none for the driver's upgrade.
    std::optional<std::uint16_t> Offset;
    // The value the write stores, as the text rule leaves it, before its terminator; empty for the
    // driver's upgrade.
    std::string Value;
    // False when the value does not fit its field: the command stops at this write without
    // touching the lock.
    bool Fits = true;
    // The number its failure line ends with, and that line.
    int FailureNumber = 0;
    QString FailureLine;
};

// How a planned command would end: its outcome, the step it would stop at (FailedAtStep), and
// the lines it would print, its separator left out.
struct TPlannedEnd {
    TCommandOutcome Outcome = TCommandOutcome::OpenFailed;
    int FailedStep = 0;
    QStringList Lines;
};

// What a command would do to the lock that answers now, as its own finds, opens and reads tell
// it, without a single change to the lock.
struct TCommandPlan {
    // The changes, in order (on yes, when it asks), and how it ends when each is made.
    std::vector<TPlannedStep> Steps;
    TPlannedEnd End;
    // Whether it asks the 升级未完成 question (Caption, Question) before the changes; no makes none
    // of them and ends as NoEnd.
    bool Asks = false;
    QString Caption;
    QString Question;
    TPlannedEnd NoEnd;
};

// The commands on the locks behind entry, with the deployment's settings; everything they tell
// goes to sink. Holds references only: entry's settings and sink must outlive it. Every
// connection is closed and freed within the command that made it, and no error escapes.
class TLockCommands {
public:
    TLockCommands(LockDriverEntry entry, const TDeploymentSettings& settings, TCommandSink& sink);

    // True when a lock is attached that opens as an upgraded lock; the lock is closed again.
    bool LockIsUpgraded();
    // "信息查看": the information of an upgraded lock, or why there is none; then the separator.
    TCommandResult View();
    // "旧锁升级": upgrades an old lock, or finishes an upgraded one; then the separator.
    TCommandResult Upgrade();
    // On an upgraded lock: nothing to do when its online-update settings are in place, else asks
    // whether to write them (an upgrade cut short after the driver's upgrade leaves them out,
    // and nothing else could ever finish it); then the separator. An old lock reads as failed.
    TCommandResult Finish();
    // From now on the commands act only on a lock that carries fields: they read those expected
    // (the code, then the category) on the connection that opened the lock, before its upgrade,
    // any write or the view's lines. A lock that carries others is refused (outcome Refused, a
    // line naming each value found and expected); one whose fields cannot be read fails to read.
    void Expect(const TExpectedFields& fields) { Expected_ = fields; }
    // Ends a press refused before it began (its journal cannot be written, or another lock than
    // the one asked for answers): line, then the separator; the lock is not touched.
    TCommandResult Refuse(const QString& line);
    // The number (8 hexadecimal digits) of the lock that answers the current access words, else
    // of the one that answers the legacy words; empty when none answers. Finds only: no lock is
    // opened, and nothing goes to the sink.
    std::string AnsweringLock();
    // Opens the upgraded lock numbered lockNumber again, reads the five fields the upgrade
    // writes and compares them with what it wrote; when they differ or cannot be read, says so
    // and prints the separator. Close failures go to the sink.
    TReadBack ReadBack(const std::string& lockNumber);
    // What View, Upgrade or Finish would do to the lock that answers now, into plan: the same
    // finds, opens and reads as the command, then no change at all (no driver upgrade, no write).
    // Asks nothing and prints nothing; close failures go to the sink. The result is the command's
    // as it would end once every change is made (on yes, when it asks), with Writes 0.
    TCommandResult Plan(TLockCommand command, TCommandPlan& plan);

private:
    // Hands the connection's close failures to the sink.
    class TCloseReporter : public TLockReporter {
    public:
        explicit TCloseReporter(TCommandSink& sink) : Sink_(sink) {}
        void ShowError(const std::string& text, const std::string& caption) override;

    private:
        TCommandSink& Sink_;
    };

    // What an upgraded lock's online-update settings tell: all five fields hold what the
    // upgrade writes, some do not, or the lock could not be read; or the lock does not carry the
    // enterprise fields expected, which decides how the command ends before the settings are
    // read.
    enum class TUpdateSettings { Written, Missing, Unreadable, Decided };

    // How a command ends before any change, not yet told: its outcome and its one line. The
    // command prints the line; its plan keeps it.
    struct TEarlyEnd {
        TCommandOutcome Outcome = TCommandOutcome::Refused;
        QString Line;
    };

    TConnectionHolder Connect();
    // The commands without their report of the driver's outcome.
    bool CheckUpgraded(TCommandResult& result);
    TCommandResult ReadLockInfo();
    TCommandResult RunUpgrade();
    TCommandResult RunView();
    TCommandResult RunUpgradeOrFinish();
    TCommandResult RunFinish();
    TCommandResult PlanView(TCommandPlan& plan);
    TCommandResult PlanUpgradeOrFinish(TCommandPlan& plan);
    TCommandResult PlanUpgrade(TCommandPlan& plan);
    TCommandResult PlanFinish(TCommandPlan& plan);
    // Opens the upgraded lock on connection and reads its information into result; false, with
    // the fields cleared, when it does not open or a field cannot be read. Prints nothing.
    bool ReadLockFields(TVelmCompanySoftDog& connection, TCommandResult& result);
    // Runs command by run inside the guard every command has, then prints the separator and
    // reports the driver's outcome.
    TCommandResult Guarded(TLockCommand command, TCommandResult (TLockCommands::*run)());
    // The read-back's comparison, printing nothing.
    TReadBack ReadBackFields(const std::string& lockNumber);
    // Reads the settings on a connection of its own, closed before any question is asked: the
    // lock is not held open while the operator thinks. With Decided, decided is how the command
    // ends. Prints nothing.
    TUpdateSettings ReadUpdateSettings(TCommandResult& result, TEarlyEnd& decided);
    // The upgrade's changes on an opened connection (with the driver's upgrade first, for an old
    // lock); the first that fails ends them. Prints the outcome; done is the outcome when every
    // change is made.
    TCommandResult MakeChanges(TVelmCompanySoftDog& connection, bool driverUpgrade,
                               TCommandOutcome done, TCommandResult& result);
    // The same changes into plan, none made: the plan ends as the command would, at a value
    // that does not fit or with done.
    TCommandResult PlanChanges(TCommandPlan& plan, bool driverUpgrade, TCommandOutcome done,
                               TCommandResult& result);
    // Nothing when the lock open on connection carries the fields expected (or none are), after
    // reading those expected; else how the command ends: refused, with the line that names each
    // value, or read failed. Prints nothing.
    std::optional<TEarlyEnd> ExpectedFieldsEnd(TVelmCompanySoftDog& connection,
                                               TCommandResult& result);
    // The line that refuses the lock numbered number, whose category and code are these, or
    // empty when they are the ones expected.
    QString FieldsDiffer(const std::string& number, const std::string& category,
                         const std::string& code) const;
    // Ends result with outcome and its line.
    TCommandResult Ended(TCommandResult& result, TCommandOutcome outcome, const QString& line);
    // Ends result with the upgrade's failure at step.
    TCommandResult FailedAt(TCommandResult& result, int step);
    // Reports the driver's outcome of a command that ends with result.
    TCommandResult Reported(const TCommandResult& result);

    LockDriverEntry Entry_;
    const TDeploymentSettings& Settings_;
    TCommandSink& Sink_;
    TCloseReporter Reporter_;
    TExpectedFields Expected_;
};
