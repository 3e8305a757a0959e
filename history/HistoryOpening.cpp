// The history made once per run, and opened for each press.
#include "HistoryOpening.h"

bool THistoryOpening::Made() {
    // A factory that answered null is tried again at the next call; a history once made is kept
    // for the run.
    if (!History_) {
        History_ = Factory_(File_, Problem_);
    }
    return History_ != nullptr;
}

bool THistoryOpening::Open() {
    if (!Made()) {
        Notices_.Failed();
        return false;
    }
    const bool open = History_->Open();
    TellNotice();
    if (!open) {
        // Copied at once, because the failure message is built later from Problem_.
        Problem_ = History_->Problem();
        Notices_.Failed();
    }
    return open;
}

void THistoryOpening::NoteProblem() {
    if (History_) {
        Problem_ = History_->Problem();
    }
}

void THistoryOpening::TellNotice() {
    Notices_.Gather(History_->TakeNotice());
    Notices_.GatherMemo(History_->TakeChainNotice());
}
