// The sending of a station's records to the central database on a thread of its own, and every
// wait for it held within one bound.
#pragma once

#include "HistoryRecord.h"

#include <functional>
#include <memory>
#include <optional>
#include <thread>

// One sender thread for a run. Owned with the thread what they share, so that a thread left
// running past its bound touches nothing of this object's.
class THistorySending {
public:
    // boundMs: the longest a send may take whatever the server does.
    explicit THistorySending(int boundMs);
    // Lets the sends asked for end, within the bound in all: a send still running then is left
    // to itself, and NoteAbandonedWork makes the program end by EndProgram without waiting.
    ~THistorySending();
    THistorySending(const THistorySending&) = delete;
    THistorySending& operator=(const THistorySending&) = delete;

    // Starts the thread, with the sender make gives, when none runs; false when make gives
    // none.
    bool Start(const std::function<std::unique_ptr<THistorySender>()>& make);
    // Asks the thread to send; the caller never waits. A send running now is followed by one
    // more.
    void Later();
    // Sends now and waits for it within the bound; nothing when it did not end in time (the
    // send is left to itself, and a later send gets a thread of its own).
    std::optional<THistorySync> Now();
    // Waits up to ms for a send asked for or running to end; false when one still runs.
    bool WaitFor(int ms);
    // The last send's problem when it found the database unusable (THistorySync::Unusable);
    // else empty.
    QString UnusableProblem() const;

private:
    struct TShared;
    static void Loop(const std::shared_ptr<TShared>& shared);
    // Leaves the thread to end alone, whenever it does.
    void Abandon();

    int BoundMs_;
    std::shared_ptr<TShared> Shared_;
    std::thread Thread_;
};
