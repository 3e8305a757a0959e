// The run's records written, and the ends kept when they could not be.
#include "HistoryWriting.h"

template <typename TWrite> bool THistoryWriting::Written(TWrite write) {
    THistory* history = Opening_.History();
    if (history != nullptr && write(*history)) {
        return true;
    }
    Opening_.NoteProblem();
    return false;
}

bool THistoryWriting::Add(THistoryRecord& record) {
    if (!Written([&](THistory& history) { return history.Add(record); })) {
        Notices_.Failed();
        return false;
    }
    return true;
}

bool THistoryWriting::Update(const THistoryRecord& record) {
    if (!Written([&](THistory& history) { return history.Update(record); })) {
        Notices_.Failed();
        return false;
    }
    return true;
}

bool THistoryWriting::End(const THistoryRecord& record) {
    if (Written([&](THistory& history) { return history.Update(record); })) {
        return true;
    }
    // Told each time, plainly: the file still says the press started, and a listing would call
    // it interrupted. Kept to be written at the next chance.
    Notices_.EndNotRecorded(record, Opening_.Problem());
    Unwritten_.push_back(record);
    return false;
}

bool THistoryWriting::WriteUnwrittenEnds() {
    THistory* history = Opening_.History();
    if (Unwritten_.empty() || history == nullptr) {
        return false;
    }
    bool written = false;
    for (auto at = Unwritten_.begin(); at != Unwritten_.end();) {
        if (!history->Update(*at)) {
            ++at;
            continue;
        }
        Notices_.EndRecorded(*at);
        at = Unwritten_.erase(at);
        written = true;
    }
    return written;
}
