// Start-up benchmark hook, preloaded (LD_PRELOAD) into the program or a bare window so none
// carries code for it. Once the first window has been painted it reports, on the file
// descriptor named by LOCKUTIL_FIRST_PAINT_FD, the monotonic clock at the first paint and once
// the work queued until then (a program's checks after its first paint) is done, and the
// window's object name; then it quits. With LOCKUTIL_PRESSES=N it first presses the window's
// Btn_View and Btn_Upgrade alternately N times (Btn_Upgrade first with LOCKUTIL_UPGRADE_FIRST)
// and reports the resident memory after the first press, the second and the last (with
// LOCKUTIL_CLEAR_MEMO the memo emptied after each press); with LOCKUTIL_STAY set it stays running
// after its report (idle).
#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace {

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// This process's resident memory in KiB, from /proc/self/status.
long ResidentKib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kib;
}

class TFirstPaint : public QObject {
public:
    TFirstPaint(int fd, int presses, bool upgradeFirst, bool stay)
        : QObject(qApp), Fd_(fd), Presses_(presses), UpgradeFirst_(upgradeFirst), Stay_(stay) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!Seen_ && event->type() == QEvent::Paint) {
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                Seen_ = true;
                Window_ = widget->window();
                // Queued before anything the window queues while it paints, so this runs once
                // the whole window is painted and flushed; Ready after what the window queued.
                QMetaObject::invokeMethod(this, &TFirstPaint::Painted, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void Painted() {
        PaintedNs_ = MonotonicNs();
        QMetaObject::invokeMethod(this, &TFirstPaint::Ready, Qt::QueuedConnection);
    }

    void Ready() {
        const long long ready = MonotonicNs();
        const QByteArray name = Window_ == nullptr ? QByteArray() : Window_->objectName().toUtf8();
        long firstKib = -1;
        long secondKib = -1;
        long lastKib = -1;
        if (Presses_ > 0 && Window_ != nullptr) {
            for (int i = 0; i < Presses_; ++i) {
                Press(i);
                if (i == 0) {
                    firstKib = ResidentKib();
                } else if (i == 1) {
                    secondKib = ResidentKib();
                }
            }
            lastKib = ResidentKib();
        }
        dprintf(Fd_, "first-paint %lld ready %lld presses %d %ld %ld %ld window %s\n", PaintedNs_,
                ready, Presses_, firstKib, secondKib, lastKib,
                name.isEmpty() ? "-" : name.constData());
        ::close(Fd_);
        if (!Stay_) {
            QCoreApplication::quit();
        }
    }

    // Press i: the view on even, the upgrade on odd (or the other way); then whatever the press
    // queued.
    void Press(int i) {
        const char* name = (i % 2 == 0) != UpgradeFirst_ ? "Btn_View" : "Btn_Upgrade";
        if (auto* button = Window_->findChild<QPushButton*>(QLatin1String(name))) {
            button->click();
        }
        QCoreApplication::processEvents();
        if (qEnvironmentVariableIsSet("LOCKUTIL_CLEAR_MEMO")) {
            if (auto* memo = Window_->findChild<QPlainTextEdit*>()) {
                memo->clear();
            }
            QCoreApplication::processEvents();
        }
    }

    int Fd_;
    int Presses_;
    bool UpgradeFirst_;
    bool Stay_;
    bool Seen_ = false;
    QWidget* Window_ = nullptr;
    long long PaintedNs_ = 0;
};

// Called from the application object's constructor, before the program builds any window.
void Install() {
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("LOCKUTIL_FIRST_PAINT_FD", &ok);
    if (ok && fd > 2) {
        const int presses = qEnvironmentVariableIntValue("LOCKUTIL_PRESSES");
        qApp->installEventFilter(
            new TFirstPaint(fd, presses, qEnvironmentVariableIsSet("LOCKUTIL_UPGRADE_FIRST"),
                            qEnvironmentVariableIsSet("LOCKUTIL_STAY")));
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
