// Answers the connection's close-failure box the way an operator does, and counts it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <utility>
#include <vector>

// Watches the whole application for the error box; each one shown is recorded and then
// dismissed with its OK button once its own event loop runs.
class ErrorBoxAnswerer : public QObject {
public:
    ErrorBoxAnswerer() { qApp->installEventFilter(this); }
    ~ErrorBoxAnswerer() override { qApp->removeEventFilter(this); }
    ErrorBoxAnswerer(const ErrorBoxAnswerer&) = delete;
    ErrorBoxAnswerer& operator=(const ErrorBoxAnswerer&) = delete;

    // Text and caption of every box shown, in order.
    std::vector<std::pair<QString, QString>> Boxes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == QStringLiteral("ErrorBox")) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                Boxes.emplace_back(box->text(), box->windowTitle());
                QTimer::singleShot(0, box, [box] {
                    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                        ok->click();
                    } else {
                        box->reject(); // a box without OK would be a finding of its own
                    }
                });
            }
        }
        return false;
    }
};
