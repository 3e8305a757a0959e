// Keeps the machine from sleeping or shutting down while a lock is being written: a logind
// "sleep:shutdown" block inhibitor, held over D-Bus for as long as the object lives.
#pragma once

// Takes the inhibitor when made and drops it when destroyed. Without a system bus or logind (or
// when logind refuses, or its module is missing) it holds nothing and the writes go on: a lock
// must never be left half written because the machine has no session manager.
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
