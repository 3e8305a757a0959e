// How the main window looks to assistive tools: a frame named by its caption, and a notice
// that hands each command's new lines to a screen reader.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

// A non-visual notice of the window's: a screen reader speaks its text each time it is shown.
// The toolkit here has no announcement of its own, so the lines a command adds are given to an
// accessible object in the notification role that is shown anew after each command; screen
// readers speak a notification as it appears, wherever the focus is.
class TCommandNotice : public QObject {
    Q_OBJECT

public:
    // A notice of `window`'s whose lines appear in `shownIn` (where a magnifier should look).
    TCommandNotice(QWidget* shownIn, QWidget* window);

    // Shows `lines` as the notice's text, one line each, and tells assistive tools; nothing when
    // there are none.
    void Announce(const QStringList& lines);
    // The text announced last; empty before the first.
    QString Text() const { return Text_; }
    // The widget whose area the notice stands for.
    QWidget* ShownIn() const { return ShownIn_; }

private:
    QPointer<QWidget> ShownIn_;
    QString Text_;
};

// Gives assistive tools the main window's own view of itself (a frame named by its caption,
// with the notice among its children); call before the first window is built. Idempotent.
void InstallWindowAccessibility();
