// Start-up benchmark hook, preloaded (LD_PRELOAD) into the program or the bare window so neither
// carries code for it: once the first window has been painted, it reports the monotonic clock
// and the window's object name on the file descriptor named by LOCKUTIL_FIRST_PAINT_FD, and quits.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

class TFirstPaint : public QObject {
public:
    explicit TFirstPaint(int fd) : QObject(qApp), Fd_(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!Seen_ && event->type() == QEvent::Paint) {
            if (const auto* widget = qobject_cast<QWidget*>(watched)) {
                Seen_ = true;
                Window_ = widget->window()->objectName().toUtf8();
                // Reported from the event loop, once the whole window is painted and flushed.
                QTimer::singleShot(0, this, &TFirstPaint::Report);
            }
        }
        return false;
    }

private:
    void Report() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        dprintf(Fd_, "first-paint %lld %s\n",
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                Window_.isEmpty() ? "-" : Window_.constData());
        QCoreApplication::quit();
    }

    int Fd_;
    bool Seen_ = false;
    QByteArray Window_;
};

// Called from the application object's constructor, before the program builds any window.
void Install() {
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("LOCKUTIL_FIRST_PAINT_FD", &ok);
    if (ok && fd > 2) {
        qApp->installEventFilter(new TFirstPaint(fd));
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
