// The history as a front end keeps it: loaded on the first press, one record per press, and
// what the operator must hear when it cannot be written.
#pragma once

#include "DeploymentSettings.h"
#include "HistoryNotices.h"
#include "HistoryOpening.h"
#include "HistoryRecord.h"
#include "HistorySending.h"
#include "HistoryWriting.h"

#include <memory>
#include <vector>

// The central database the settings name (none when Database is empty).
THistoryCentral HistoryCentral(const THistorySettings& settings);

// The file settings put the history in: their Path, else the default.
QString HistoryFile(const THistorySettings& settings);

// One front end's history for the run.
class THistoryRecorder {
public:
    // version is the program's, recorded with every press; factory makes the history when the
    // first press needs it (the program's start hands the history library's).
    THistoryRecorder(THistorySettings settings, QString version, THistoryFactory factory);
    // Lets the sends asked for end, within CentralSendBoundMs in all whatever the server does: a
    // send still running then is left to itself, and NoteAbandonedWork makes the program end by
    // EndProgram without waiting for it.
    ~THistoryRecorder();
    THistoryRecorder(const THistoryRecorder&) = delete;
    THistoryRecorder& operator=(const THistoryRecorder&) = delete;

    // The file.
    QString File() const { return File_; }
    // Whether the settings turn the history on.
    bool Active() const { return Settings_.Active; }
    // Whether a press must be refused when its record cannot be written.
    bool Required() const { return Settings_.Required; }
    // Opens the history for a press (loading it the first time); false when it cannot be
    // written, the reason in Problem().
    bool Ready();
    // Why the history cannot be written, last.
    QString Problem() const { return Opening_.Problem(); }
    // The line that refuses a press when the history is required and cannot be written; the
    // message that follows then says that the press was refused.
    QString RefusalLine();
    // What the operator must hear after a press: a failure once per run, a damaged file moved
    // aside each time; empty when nothing.
    QString TakeMessage();
    // What the operator must read beside the press's lines (a break of the station's chain),
    // once; empty when nothing.
    QString TakeMemoNotice() { return Notices_.TakeMemo(); }

    // A record written (Add or Update); false notes the failure for TakeMessage.
    bool Add(THistoryRecord& record);
    bool Update(const THistoryRecord& record);
    // Writes how a press whose start is recorded ended. When it cannot be written the operator
    // is told (TakeMessage) that the outcome is not recorded, and it is kept to be written at
    // the next chance: the next press (Ready) or listing of this run.
    bool End(const THistoryRecord& record);
    // Fills the fields every record of this program carries: user, host, version.
    void Stamp(THistoryRecord& record) const;

    // Whether the settings name a central database ([History] Database).
    bool Central() const { return Central_.InUse(); }
    // Asks the sender thread to send the ended records; the caller never waits. A send running
    // now is followed by one more.
    void SendLater();
    // Sends now and waits for it, at most CentralSendBoundMs whatever the server does: a send
    // still running then is left to itself (the program must end by EndProgram), and a later
    // send gets a thread of its own.
    THistorySync Sync();
    // Waits up to ms for a send asked for or running to end; false when one still runs. (At its
    // end the recorder itself waits for them, within CentralSendBoundMs.)
    bool WaitForSending(int ms);
    // The records filter lets through: the local file's, or every station's in the central
    // database, read within CentralSendBoundMs on a connection of its own; false with Problem().
    bool List(const THistoryFilter& filter, bool local, std::vector<THistoryRecord>& records);
    // How many ended records wait on this station to be sent; -1 when the file cannot say.
    qint64 UnsentCount();
    // This station's upgrades still interrupted, in one line with what to do about them; empty
    // when none, when the history is off or has no file yet (none is made).
    QString InterruptedNotice();

private:
    // Writes the ends kept by End; each one written is told and sent.
    void WriteUnwrittenEnds();
    // Starts the sender thread when the settings name a central database.
    bool StartSender();
    bool ListCentral(const THistoryFilter& filter, std::vector<THistoryRecord>& records);
    // Longest a send may take: connecting, then the statements.
    int SendBoundMs() const;

    THistorySettings Settings_;
    THistoryCentral Central_; // read from Settings_ once
    QString Version_;
    QString File_;
    // The recorder's jobs: telling the operator, opening, writing, and (below) sending.
    THistoryNotices Notices_;
    THistoryOpening Opening_;
    THistoryWriting Writing_;
    // Last: its end waits for the sends asked for, within their bound, before the rest goes.
    THistorySending Sending_;
};
