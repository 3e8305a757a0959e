// Answers the message boxes a command raises, and notes what they said.
#include "BoxAnswerer.h"

#include "UpgradeSoftdog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

TBoxAnswerer::TBoxAnswerer(QMessageBox::StandardButton answer) : Answer_(answer) {
    qApp->installEventFilter(this);
}

TBoxAnswerer::~TBoxAnswerer() {
    qApp->removeEventFilter(this);
}

bool TBoxAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) {
        return false;
    }
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || !window->isModal()) {
        return false;
    }
    auto* box = qobject_cast<QMessageBox*>(window);
    if (box == nullptr) {
        Seen.push_back({window->objectName(), {}, window->windowTitle(), {}, 0, {}, {}});
        QTimer::singleShot(0, window, &QWidget::close);
        return false;
    }
    const auto* main = qobject_cast<const Tmain*>(box->parentWidget());
    Seen.push_back({box->objectName(), box->text(), box->windowTitle(), box->standardButtons(),
                    box->buttons().size(), box->standardButton(box->defaultButton()),
                    main != nullptr ? main->Memo->toPlainText() : QString()});
    // Once exec() runs the box's own event loop: answered now, the box would open after it.
    QTimer::singleShot(0, box, [box, answer = Answer_] {
        if (QAbstractButton* button = box->button(answer)) {
            button->click();
        } else {
            box->reject(); // a box without that button is a finding of its own, not a hang
        }
    });
    return false;
}
