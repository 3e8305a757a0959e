// Answers the message boxes a command raises, as an operator does, and notes what they said.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <vector>

// One box as the answerer saw it when it came up.
struct TSeenBox {
    QString Name;
    QString Text;
    QString Caption;
    QMessageBox::StandardButtons Buttons;
    qsizetype ButtonCount = 0;
    // The button that Enter presses (NoButton when the box leaves it to the toolkit).
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
    // What the main window's memo held while the box was up (empty over another window).
    QString MemoAtBox;
};

// Watches the whole application while it lives: each modal window that comes up is noted and,
// once its own event loop runs, a message box is answered with the chosen button (rejected when
// it has none) and any other modal window closed, so that no command waits for an operator.
class TBoxAnswerer : public QObject {
public:
    explicit TBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~TBoxAnswerer() override;
    TBoxAnswerer(const TBoxAnswerer&) = delete;
    TBoxAnswerer& operator=(const TBoxAnswerer&) = delete;

    // Every box seen, in order.
    std::vector<TSeenBox> Seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMessageBox::StandardButton Answer_;
};
