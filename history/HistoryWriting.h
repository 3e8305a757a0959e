// Each press's record written to the run's history, and the ends that could not be written kept
// to be written at the next chance.
#pragma once

#include "HistoryNotices.h"
#include "HistoryOpening.h"

#include <vector>

// The records a run writes.
class THistoryWriting {
public:
    THistoryWriting(THistoryOpening& opening, THistoryNotices& notices)
        : Opening_(opening), Notices_(notices) {}

    // A record written; false notes the failure for the operator.
    bool Add(THistoryRecord& record);
    bool Update(const THistoryRecord& record);
    // Writes how a press whose start is recorded ended; when it cannot be written the operator
    // is told, and it is kept for WriteUnwrittenEnds.
    bool End(const THistoryRecord& record);
    // Writes the ends kept by End, each one written told; whether one was written.
    bool WriteUnwrittenEnds();

private:
    // Whether write could write to the history; else its problem noted.
    template <typename TWrite> bool Written(TWrite write);

    THistoryOpening& Opening_;
    THistoryNotices& Notices_;
    std::vector<THistoryRecord> Unwritten_; // ends of presses not yet written
};
