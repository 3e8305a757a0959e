// What the operator must hear of the history: a failure once per run, an end not recorded each
// time, records left unsent once, unusable central settings once.
#pragma once

#include "HistoryRecord.h"

#include <utility>

// The notices of one run, gathered until the front end takes them after a press.
class THistoryNotices {
public:
    explicit THistoryNotices(QString file) : File_(std::move(file)) {}

    // Adds text, told the next time the notices are taken.
    void Add(const QString& text);
    // Adds the history's own notice (its lines already broken), as it gives it.
    void Gather(const QString& notice) { Notice_ += notice; }
    // Adds what the operator must read beside the press's lines (TakeMemo).
    void GatherMemo(const QString& notice) {
        if (!notice.isEmpty()) {
            AppendLine(Memo_, notice);
        }
    }
    // What is to be read beside the press's lines now; empty when nothing.
    QString TakeMemo() { return std::exchange(Memo_, QString()); }
    // Notes a failure to write the history; told once per run (with problem, when taken).
    void Failed() { Failed_ = true; }
    // The line that refuses a press when the history is required and cannot be written, for
    // problem; the failure told next then says that the press was refused.
    QString RefusalLine(const QString& problem);
    // Tells that record's end could not be written for problem and is kept to be written.
    void EndNotRecorded(const THistoryRecord& record, const QString& problem);
    // Tells that record's end, kept, is written now.
    void EndRecorded(const THistoryRecord& record);
    // What is to be told now: the texts added, the run's one failure (for problem) and the
    // word on history's central database, from history when it is made and central in use,
    // unusable the last send's problem when the database could take nothing of the station.
    QString Take(const QString& problem, THistory* history, bool central, int unsentDays,
                 const QString& unusable = {});

private:
    // The run's one word on unusable central settings, else its one word on a database that
    // takes nothing of the station (unusable), else its one word on records left unsent for
    // unsentDays or more; empty when none is due.
    QString CentralWord(THistory& history, int unsentDays, const QString& unusable);

    QString File_;
    QString Notice_;
    QString Memo_;
    bool Failed_ = false;       // a failure since the last message
    bool Told_ = false;         // the run's one failure message was given
    bool Refused_ = false;      // a press was refused since the last message
    bool UnsentTold_ = false;   // the run's one "not yet sent" message was given
    bool CentralTold_ = false;  // the run's one word on unusable central settings was given
    bool UnusableTold_ = false; // the run's one word on a database that takes nothing was given
};
