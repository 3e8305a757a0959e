// A front end that shows nothing, for the benchmarks that press: the commands' own cost and the
// history's stay.
#pragma once

#include "CommandSink.h"

#include <cstdint>
#include <string>

class TQuietSink : public TCommandSink {
public:
    void Line(const QString&) override {}
    void CloseFailed(const std::string&, const std::string&) override {}
    bool Ask(const QString&, const QString&) override { return false; }
    void DriverOutcome(std::uint16_t, std::uint16_t) override {}
};
