// Shows the lock connection's errors as the skinned modal message box.
#pragma once

#include "LockSettings.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// The program's reporter: one modal error box with a single OK button over the given window.
class TMessageBoxReporter : public TLockReporter {
public:
    // beforeBox runs before each box (the window shows what it has printed so far).
    explicit TMessageBoxReporter(QWidget* window, std::function<void()> beforeBox = {})
        : Window_(window), BeforeBox_(std::move(beforeBox)) {}
    // Shows the box and returns when the operator has answered it.
    void ShowError(const std::string& text, const std::string& caption) override;

private:
    QPointer<QWidget> Window_;
    std::function<void()> BeforeBox_;
};
