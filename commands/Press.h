// A press: one request in, one report out, whichever front end makes it. The press runs the lock
// command, the read-back after an upgrade and the calls to its journal; its lines, question and
// close failures reach the front end's sink as they happen.
#pragma once

#include "CommandSink.h"
#include "DeploymentSettings.h"
#include "LockCommands.h"
#include "LockDriver.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

// How the press answers the 升级未完成 question: the front end's sink asks, or the answer is given.
enum class TFinishAnswer { Ask, Yes, No };

// What work orders (upgrade --orders) ask of the lock a press is for.
struct TOrderCheck {
    // The lock LockNumber names is on none of them: it is refused without a driver call.
    bool Unlisted = false;
    // The enterprise fields it must already carry: read before its upgrade and any write (a
    // view: before its lines), and a lock that carries others is refused, naming both.
    TExpectedFields Fields;
};

// What a press is asked to do.
struct TPressRequest {
    TLockCommand Command = TLockCommand::View;
    // The lock the press is for, as 8 upper-case hexadecimal digits; empty: any lock. Another lock
    // is refused before the command makes a single driver call, and at its first write.
    std::string LockNumber;
    TFinishAnswer Finish = TFinishAnswer::Ask;
    // Whether a completed upgrade (or finish) is read back.
    bool ReadBack = false;
    // When set and true after the command, the read-back is skipped (the program is stopping).
    std::function<bool()> Stopping;
    // A plan (a dry run): the command's own finds, opens and reads, then what it would do, without
    // a single change to the lock, without asking, and without a record in the journal.
    bool Plan = false;
    // The work order the press is made for and its customer (UTF-8), which its record carries;
    // empty: none.
    QString Order;
    QString Customer;
    // Set for a press made for work orders: it acts on the lock LockNumber names alone, and when
    // that is empty (no lock answered when the orders were looked up) on none.
    std::optional<TOrderCheck> Orders;
};

// What the read-back after a completed upgrade came to; NotRead for any other outcome.
enum class TReadBackVerdict { NotRead, Passed, Mismatch, Unreadable, Skipped };

// Who refused a press whose outcome is Refused.
enum class TRefusedBy {
    Nobody,
    JournalAtStart,      // the journal could not be written before the press began
    JournalAtFirstWrite, // the journal could not record the writes about to begin
    OtherLock,           // another lock than the request's answered
    Unlisted,            // the work orders do not list the lock
    OtherFields,         // the lock carries other enterprise fields than its work order's
};

// What a press did. The command's result (Command is what ran: an upgrade press on an upgraded
// lock finishes it), with what the press adds.
struct TPressReport : TCommandResult {
    // Every line shown, in order.
    QStringList Lines;
    int CloseFailures = 0;
    TReadBackVerdict ReadBack = TReadBackVerdict::NotRead;
    TRefusedBy RefusedBy = TRefusedBy::Nobody;
    // Set by a plan: what the command would do. Outcome and FailedStep are then those the command
    // would come to with the request's answer (without yes: no), Lines is empty (the plan printed
    // nothing) and Writes is 0.
    std::optional<TCommandPlan> Plan;
};

// Where a press is recorded. The press calls Opening before it touches any lock, Writing before
// its first write, and Ended with its report, unless Opening refused it.
class TPressJournal {
public:
    virtual ~TPressJournal() = default;
    // False refuses the press before it touches a lock; refusal is then the line that says why.
    virtual bool Opening(const TPressRequest& request, QString& refusal) = 0;
    // command is about to write to the lock numbered lockNumber: false refuses the writes,
    // refusal is then the line that says why.
    virtual bool Writing(TLockCommand command, const std::string& lockNumber, QString& refusal) = 0;
    virtual void Ended(const TPressReport& report) = 0;
    // What the operator must hear about the journal after a press, beyond its lines; empty when
    // nothing. Each thing is told once.
    virtual QString TakeMessage() = 0;
    // What the operator must read beside the press's own lines (the window's memo, standard
    // error on the command line), told once; empty when nothing.
    virtual QString TakeMemoNotice() { return {}; }
    // The upgrades on this station still interrupted, in one line with what to do about them;
    // answered on the first call only (empty when none, and on every later call).
    virtual QString InterruptedNotice() = 0;
};

// Runs presses on the locks behind entry with the deployment's settings, telling sink as they go
// and recording them in journal (none: not recorded). Holds references only.
class TPress {
public:
    TPress(LockDriverEntry entry, const TDeploymentSettings& settings, TCommandSink& sink,
           TPressJournal* journal);

    TPressReport Run(const TPressRequest& request);

private:
    class TPressSink;

    // The command the request names, or its refusal; then the read-back.
    void Command(const TPressRequest& request, TLockCommands& commands, TPressReport& report);
    void ReadBack(const TPressRequest& request, TLockCommands& commands, TPressReport& report);
    // The plan of the command the request names, or of its refusal.
    void Plan(const TPressRequest& request, TLockCommands& commands, TPressReport& report);
    // Ends the press refused before its command, with line, for the lock numbered lockNumber.
    static void Refuse(TLockCommands& commands, const TPressRequest& request, TPressReport& report,
                       const QString& line, const std::string& lockNumber, TRefusedBy by);

    LockDriverEntry Entry_;
    const TDeploymentSettings& Settings_;
    TCommandSink& Sink_;
    TPressJournal* Journal_;
};
