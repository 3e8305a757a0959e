// The history as the press's journal.
#include "PressJournal.h"

#include "CodePage936.h"

#include <utility>

// Builds one record per press and passes it to the recorder as the press moves on. Opening starts
// a fresh record and decides whether the press is recorded, Writing stores it as started, and
// Ended completes it. Record_ and Recording_ carry the state between these calls, so one journal
// follows one press at a time.
THistoryJournal::THistoryJournal(THistoryRecorder& recorder) : Recorder_(recorder) {}

// Owned_ is initialised before Recorder_, so the reference binds to the object just moved in;
// recorder must not be null.
THistoryJournal::THistoryJournal(std::unique_ptr<THistoryRecorder> recorder)
    : Owned_(std::move(recorder)), Recorder_(*Owned_) {}

bool THistoryJournal::Opening(const TPressRequest& request, QString& refusal) {
    Record_ = THistoryRecord();
    Recording_ = Recorder_.Active();
    if (!Recording_) {
        return true;
    }
    Record_.Started = QDateTime::currentDateTimeUtc();
    Record_.Command = CommandName(request.Command);
    // The order is the press's from its start: its first entry seals it.
    Record_.Order = request.Order;
    Record_.Customer = request.Customer;
    Recorder_.Stamp(Record_);
    if (Recorder_.Ready() || !Recorder_.Required()) {
        return true;
    }
    Recording_ = false;
    refusal = Recorder_.RefusalLine();
    return false;
}

bool THistoryJournal::Writing(TLockCommand command, const std::string& lockNumber,
                              QString& refusal) {
    // A non-zero Id means the start is already stored, so a second call adds no duplicate.
    if (!Recording_ || Record_.Id != 0) {
        return true;
    }
    // Written first: a press killed from here on leaves a record that says so.
    Record_.LockNumber = LockText(lockNumber);
    Record_.Command = CommandName(command);
    Record_.Outcome = HistoryOutcome::Started;
    if (Recorder_.Add(Record_) || !Recorder_.Required()) {
        return true;
    }
    refusal = Recorder_.RefusalLine();
    return false;
}

void THistoryJournal::Ended(const TPressReport& report) {
    if (!std::exchange(Recording_, false)) {
        return;
    }
    Record_.Ended = QDateTime::currentDateTimeUtc();
    Record_.Command = CommandName(report.Command);
    Record_.Outcome = OutcomeName(report.Outcome);
    Record_.Lines = report.Lines;
    if (!report.LockNumber.empty()) {
        Record_.LockNumber = LockText(report.LockNumber);
    }
    if (report.Outcome == TCommandOutcome::Shown) {
        Record_.Category = LockText(report.Category);
        Record_.Code = LockText(report.Code);
    }
    Record_.FailedStep = report.FailedStep;
    Record_.DriverOperation = report.LastOperation;
    Record_.DriverResult = report.LastResult;
    // With Id 0, as when Writing was never called, the whole record is added at once; otherwise
    // the started one is updated.
    if (Record_.Id != 0 ? Recorder_.End(Record_) : Recorder_.Add(Record_)) {
        // Recorded here first; the central database gets it after, never in the press's time.
        Recorder_.SendLater();
    }
}

QString THistoryJournal::TakeMessage() {
    return Recorder_.TakeMessage();
}

QString THistoryJournal::InterruptedNotice() {
    // Only the first call asks the recorder; later ones return an empty string.
    if (std::exchange(InterruptedAsked_, true)) {
        return {};
    }
    return Recorder_.InterruptedNotice();
}
