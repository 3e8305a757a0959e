// A parameter block that closes what it opened: for the tool, the benchmarks and the tests; the
// program goes through TSoftDog, which has a closing rule of its own.
#pragma once

#include "DriverBlock.h"

#include <cstdint>
#include <vector>

// A TDriverBlock that notes every handle an open gave out and no close took back, and closes
// them when it ends, newest first. TSoftDog cannot share this: it closes once more on
// destruction only when its own last close failed, and a second closer would add driver calls.
class TDriverSession : public TDriverBlock {
public:
    explicit TDriverSession(TDriverFunction entry);
    ~TDriverSession();

    // Find with the words, then open what was found.
    std::uint16_t FindOpen(const Words& words);
    // Stops noting the handles opened so far: they were closed elsewhere, or are left open.
    void Disown() { Opened_.clear(); }

private:
    // The entry point as the block calls it, noting opens and closes on the way.
    TDriverFunction Noting(TDriverFunction entry);

    TDriverFunction Entry_;
    // Handles opened and not yet closed, oldest first.
    std::vector<std::uint16_t> Opened_;
};
