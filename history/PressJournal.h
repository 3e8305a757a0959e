// The history as the press's journal: each press's record, written over the front end's
// recorder, and what the operator must hear about the history after it.
#pragma once

#include "HistoryRecord.h"
#include "HistoryRecorder.h"
#include "Press.h"

#include <memory>

// Records each press in a recorder's history: a view once it ended; an upgrade as started
// before its first write, then how it ended. With the history off it records nothing and
// refuses nothing.
class THistoryJournal : public TPressJournal {
public:
    // Records in recorder, which must outlive the journal.
    explicit THistoryJournal(THistoryRecorder& recorder);
    // Records in a recorder of its own.
    explicit THistoryJournal(std::unique_ptr<THistoryRecorder> recorder);

    bool Opening(const TPressRequest& request, QString& refusal) override;
    bool Writing(TLockCommand command, const std::string& lockNumber, QString& refusal) override;
    void Ended(const TPressReport& report) override;
    QString TakeMessage() override;
    QString TakeMemoNotice() override { return Recorder_.TakeMemoNotice(); }
    QString InterruptedNotice() override;

private:
    // Set when the journal makes its own; declared first, so that it outlives Recorder_'s uses.
    std::unique_ptr<THistoryRecorder> Owned_;
    THistoryRecorder& Recorder_;
    // Whether the press under way is recorded.
    bool Recording_ = false;
    bool InterruptedAsked_ = false;
    THistoryRecord Record_;
};
