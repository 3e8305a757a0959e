// Keeps the machine from sleeping or shutting down while a lock is being written: a logind
// "sleep:shutdown" block inhibitor, held over D-Bus for as long as the object lives.
#pragma once

#include <QString>

// Takes the inhibitor when made and drops it when destroyed. Without a system bus or logind (or
// when logind refuses, or its module is missing) it holds nothing and the writes go on: a lock
// must never be left half written because the machine has no session manager. Taking it waits
// one second at most, the bus connection included: a bus that never answers is left behind.
class TSleepInhibitor {
public:
    TSleepInhibitor();
    ~TSleepInhibitor();
    TSleepInhibitor(const TSleepInhibitor&) = delete;
    TSleepInhibitor& operator=(const TSleepInhibitor&) = delete;

    // True while logind holds the block for this object.
    bool Held() const { return Lock_ >= 0; }

private:
    // logind keeps the block until every copy of this descriptor is closed.
    int Lock_ = -1;
};

// The module's call that asks logind for the block: the descriptor that holds it, or -1.
using TInhibitSleepCall = int (*)();
// Where the inhibitors find that call: whoever starts the program hands over how to load it (the
// module is loaded on the first write, never before). Asked once; without it, or when it answers
// null (no module), the inhibitors hold nothing.
void FindSleepInhibitorWith(TInhibitSleepCall (*find)());

// What the operator must hear about the inhibitor after a press: once per run, that the system
// bus did not answer in time and the writes went on without the block; empty otherwise.
QString TakeSleepInhibitorNotice();
