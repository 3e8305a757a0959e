// The lock reporter the tests give a connection: it records the boxes instead of showing them.
#pragma once

#include "LockSettings.h"

#include <string>
#include <utility>
#include <vector>

// Records each error the connection reports, as text and caption (UTF-8), and shows nothing.
class TRecordingReporter : public TLockReporter {
public:
    // Records the box and returns at once, as if the operator had answered it.
    void ShowError(const std::string& text, const std::string& caption) override {
        Boxes.emplace_back(text, caption);
    }

    std::vector<std::pair<std::string, std::string>> Boxes;
};
