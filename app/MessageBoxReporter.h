// Shows the lock connection's errors as the skinned modal message box.
#pragma once

#include "LockSettings.h"

#include <QPointer>
#include <QWidget>

// The program's reporter: one modal error box with a single OK button over the given window.
class TMessageBoxReporter : public TLockReporter {
public:
    explicit TMessageBoxReporter(QWidget* window) : Window_(window) {}
    // Shows the box and returns when the operator has answered it.
    void ShowError(const std::string& text, const std::string& caption) override;

private:
    QPointer<QWidget> Window_;
};
