// Runs the built program on a virtual X server of its own and checks its window from outside:
// ctest starts the test under scripts/virtual-display.sh, which gives it the display.
#include "ProgramTexts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

namespace {

// Bounds each poll, each program start and each run of a client tool, in milliseconds. A tool run
// inside a poll has this limit to itself as well, and Eventually looks at its own deadline only
// between two tries, so a poll can last longer than the number says.
constexpr int StartTimeoutMs = 30000;

// Polls `ready` until it holds or the time is up; the answer says which.
bool Eventually(const std::function<bool()>& ready, int timeoutMs = StartTimeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tried before the clock is looked at, so it runs at least once even with a
    // timeout of 0, and once more after the last sleep.
    while (!ready()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Sleeping without an event loop is enough here: what is polled is the state of other
        // processes, read through blocking tool runs.
        QThread::msleep(100);
    }
    return true;
}

// The number of colours in an image: a window not yet painted is one flat colour.
qsizetype ColourCount(const QImage& image) {
    // A set keeps each colour once, so the size is the number of distinct pixel values, alpha
    // included. A null image has no rows and gives 0.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size();
}

} // namespace

class RealWindowTest : public QObject {
    Q_OBJECT

private:
    // A member rather than a local, so that cleanupTestCase can still end the process when a
    // failed check has left the test early. WindowId finds its window by this process's id.
    QProcess Program_;
    // Filled by initTestCase from the system environment and extended by UseSettings. A QProcess
    // takes a copy, so a test has to call UseSettings before it hands this to the program.
    QProcessEnvironment Environment_;
    // Holds the config, ports and state paths of the program under test, and is removed from disk
    // with the test object.
    QTemporaryDir Sandbox_;

    // Puts a deployment settings file with the given content where the program looks for it
    // (the user's configuration, pointed into the sandbox) and an empty ports directory.
    void UseSettings(const QByteArray& content) {
        const QString dir = Sandbox_.filePath(QStringLiteral("config/SecurityLock"));
        QVERIFY(QDir().mkpath(dir));
        QFile file(dir + QStringLiteral("/UPSoftdog.ini"));
        // Both tests write the same path, so the earlier content has to go completely before the
        // new one is written.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QVERIFY(QDir().mkpath(Sandbox_.filePath(QStringLiteral("ports"))));
        Environment_.insert(QStringLiteral("XDG_CONFIG_HOME"),
                            Sandbox_.filePath(QStringLiteral("config")));
        // This directory is never created here, so a settings file installed system-wide cannot
        // stand in for the one in the sandbox.
        Environment_.insert(QStringLiteral("XDG_CONFIG_DIRS"),
                            Sandbox_.filePath(QStringLiteral("no-system-config")));
        Environment_.insert(QStringLiteral("SOFTLOCK_PORTS"),
                            Sandbox_.filePath(QStringLiteral("ports")));
        Environment_.insert(QStringLiteral("XDG_STATE_HOME"),
                            Sandbox_.filePath(QStringLiteral("state")));
    }

    // An unreadable demo file gives an empty array, which UseSettings would write out as an empty
    // settings file.
    static QByteArray DemoSettings() {
        QFile demo(QStringLiteral(DEMO_SETTINGS));
        return demo.open(QIODevice::ReadOnly) ? demo.readAll() : QByteArray();
    }

    // Takes a screenshot of a window, with its frame, once it has painted itself.
    QImage Screenshot(const QString& window, const QString& name) {
        const QString directory = QStringLiteral(SCREENSHOT_DIR);
        QDir().mkpath(directory);
        const QString screenshot = directory + u'/' + name;
        QImage picture;
        // Each try captures anew and overwrites the same file, so what remains on disk afterwards
        // is the last capture.
        const bool painted = Eventually([&] {
            Run(QStringLiteral("import"),
                {QStringLiteral("-frame"), QStringLiteral("-window"), window, screenshot});
            // A capture that failed to load ends the test here, before any counting. More than 16
            // means at least 17 distinct colours, which a flat, unpainted window with a simple
            // frame is not expected to reach.
            return picture.load(screenshot) && ColourCount(picture) > 16;
        });
        if (painted) {
            qInfo("screenshot: %s", qPrintable(screenshot));
            return picture;
        }
        // A null image is the answer for "never painted"; callers check isNull().
        return {};
    }

    // Runs an X client tool on the virtual display and returns what it printed.
    QString Run(const QString& tool, const QStringList& arguments, int* exitCode = nullptr) {
        QProcess process;
        process.setProcessEnvironment(Environment_);
        process.start(tool, arguments);
        // The result of the wait is not looked at: a tool that did not start or finish simply
        // yields the text it got out so far, often none, and the caller's own check on that text
        // then fails or is tried again.
        process.waitForFinished(StartTimeoutMs);
        // A crash is reported as -1, so that it cannot be taken for the success code 0.
        if (exitCode != nullptr) {
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The id of the program's top-level window, once the window manager has it.
    QString WindowId() {
        // The list has the columns id, desktop, pid, host and title. A line such as "0x0200  0
        // 4242 host title" has the pid 4242 in fields[2] and gives back "0x0200" from fields[0].
        const QString pid = QString::number(Program_.processId());
        const QStringList lines =
            Run(QStringLiteral("wmctrl"), {QStringLiteral("-l"), QStringLiteral("-p")})
                .split(u'\n');
        for (const QString& line : lines) {
            // Runs of spaces pad the columns; without simplified() the split would give empty
            // fields and shift the pid away from index 2.
            const QStringList fields = line.simplified().split(u' ');
            // The size test also passes over the empty string that the split leaves after the
            // final newline.
            if (fields.size() > 2 && fields[2] == pid) {
                return fields[0];
            }
        }
        // An empty id means "not there yet", which the caller polls on.
        return {};
    }

    QSize ClientSize(const QString& window) {
        // A default QSize is -1 by -1, so a window that is gone, or output without these lines,
        // cannot compare equal to a real size.
        QSize size;
        const QStringList lines =
            Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).split(u'\n');
        for (const QString& line : lines) {
            const QString text = line.trimmed();
            if (text.startsWith(QStringLiteral("Width:"))) {
                // Takes what follows the first colon: "Width: 440" gives 440.
                size.setWidth(text.section(u':', 1).trimmed().toInt());
            } else if (text.startsWith(QStringLiteral("Height:"))) {
                size.setHeight(text.section(u':', 1).trimmed().toInt());
            }
        }
        return size;
    }

    // The answer keeps the tool's own form, name(type) = value with a newline, so callers trim it
    // or search in it.
    QString Property(const QString& window, const QString& name) {
        return Run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, name});
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips all tests of the class. A missing server is a reason to
        // skip, while the tools checked below are required and make the run fail.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            QSKIP("Xvfb is not installed (Debian package xvfb): no X server to map the window on");
        }
        for (const char* tool : {"xwininfo", "xprop", "wmctrl", "openbox", "import"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: run scripts/deps.sh").arg(tool)));
        }

        // The virtual X server and its window manager come from scripts/virtual-display.sh.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"),
                 "no display: run the test under scripts/virtual-display.sh, as ctest does");
        Environment_ = QProcessEnvironment::systemEnvironment();
        // Forces the X11 platform plugin; together with the removed Wayland variable it keeps the
        // program's window on the virtual X display, where the tools look for it.
        Environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        Environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));

        // wmctrl -m succeeds once a window manager answers on the display. It may still be
        // starting when the test begins, hence the poll; without it the window list would not be
        // dependable.
        QVERIFY2(Eventually([this] {
                     int exitCode = -1;
                     Run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, &exitCode);
                     return exitCode == 0;
                 }),
                 "openbox did not take the display");
    }

    void cleanupTestCase() {
        if (Program_.state() != QProcess::NotRunning) {
            // Asks first and kills only after five seconds without an end; the wait after the kill
            // lets the process be collected before the QProcess is destroyed.
            Program_.terminate();
            if (!Program_.waitForFinished(5000)) {
                Program_.kill();
                Program_.waitForFinished(5000);
            }
        }
    }

    void windowMapsAtItsFixedSizeAndClosesCleanly() {
        UseSettings(DemoSettings());
        Program_.setProcessEnvironment(Environment_);
        Program_.start(QStringLiteral(UPSOFTDOG_PROGRAM), {});
        QVERIFY2(Program_.waitForStarted(StartTimeoutMs), UPSOFTDOG_PROGRAM);
        QString window;
        // The window is mapped some time after the process has started, so the id is polled for
        // and kept in `window` for all the steps below.
        QVERIFY2(Eventually([&] {
                     window = WindowId();
                     return !window.isEmpty();
                 }),
                 "the program's window never appeared");

        QCOMPARE(Property(window, QStringLiteral("_NET_WM_NAME")).trimmed(),
                 QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"%1\"").arg(texts::Caption));
        QCOMPARE(ClientSize(window), QSize(440, 178));

        // The size hints pin the size, and the window manager offers no resize or maximise.
        const QString hints = Property(window, QStringLiteral("WM_NORMAL_HINTS"));
        QVERIFY2(hints.contains(QStringLiteral("program specified minimum size: 440 by 178")),
                 qPrintable(hints));
        QVERIFY2(hints.contains(QStringLiteral("program specified maximum size: 440 by 178")),
                 qPrintable(hints));
        const QString actions = Property(window, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
        QVERIFY2(actions.contains(QStringLiteral("_NET_WM_ACTION_CLOSE")), qPrintable(actions));
        for (const char* action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                   "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
            QVERIFY2(!actions.contains(QString::fromLatin1(action)), qPrintable(actions));
        }
        // The property above only states what is offered; these two requests try it. In
        // "0,-1,-1,800,600" the first 0 is the gravity, each -1 leaves the position alone, and 800
        // by 600 is the size asked for.
        Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"), window,
                                       QStringLiteral("-e"), QStringLiteral("0,-1,-1,800,600")});
        Run(QStringLiteral("wmctrl"),
            {QStringLiteral("-i"), QStringLiteral("-r"), window, QStringLiteral("-b"),
             QStringLiteral("add,maximized_vert,maximized_horz")});
        // Still the fixed size after both requests.
        QCOMPARE(ClientSize(window), QSize(440, 178));

        // A screenshot with the title bar, taken once the window has painted itself.
        const QImage picture = Screenshot(window, QStringLiteral("realwindow.png"));
        QVERIFY2(!picture.isNull(), "the window was never painted");
        // The capture includes the frame: the title bar must add height, so the height is strictly
        // above 178, while side borders may be absent, so a width of exactly 440 passes.
        QVERIFY(picture.width() >= 440 && picture.height() > 178);

        // Closing the window ends the program with exit code 0.
        Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window});
        // The request to close goes through the window manager, like a click on the close button,
        // so the program ends by its own path and has an exit code to check.
        QVERIFY2(Program_.waitForFinished(StartTimeoutMs), "the program did not end");
        QCOMPARE(Program_.exitStatus(), QProcess::NormalExit);
        QCOMPARE(Program_.exitCode(), 0);
    }

    void brokenSettingsStopTheProgramWithTheErrorBox() {
        QByteArray broken = DemoSettings();
        // Misspells one key and leaves the rest of the demo settings as they are, so the error can
        // come from this key alone.
        broken.replace("CurrentWords=", "CurrentWordz=");
        UseSettings(broken);
        // A local process, apart from Program_: if a check leaves the test early, its destructor
        // ends the program.
        QProcess program;
        program.setProcessEnvironment(Environment_);
        program.start(QStringLiteral(UPSOFTDOG_PROGRAM), {});
        QVERIFY2(program.waitForStarted(StartTimeoutMs), UPSOFTDOG_PROGRAM);
        const QString pid = QString::number(program.processId());
        QString box;
        // The same search as in WindowId, which looks for the pid of Program_ and so cannot find
        // this process.
        QVERIFY2(Eventually([&] {
                     for (const QString& line : Run(QStringLiteral("wmctrl"),
                                                    {QStringLiteral("-l"), QStringLiteral("-p")})
                                                    .split(u'\n')) {
                         const QStringList fields = line.simplified().split(u' ');
                         if (fields.size() > 2 && fields[2] == pid) {
                             box = fields[0];
                             return true;
                         }
                     }
                     return false;
                 }),
                 "the error box never appeared");
        QVERIFY(Property(box, QStringLiteral("_NET_WM_NAME")).contains(texts::CloseFailedCaption));
        QVERIFY(!Screenshot(box, QStringLiteral("startup-error.png")).isNull());
        Run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), box});
        QVERIFY2(program.waitForFinished(StartTimeoutMs), "the program did not end");
        // The box was closed normally, yet the exit code has to tell the caller that the start
        // failed.
        QCOMPARE(program.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        // The message names the section and the key as the program expects them, not the misspelt
        // name from the file.
        QVERIFY2(said.contains(QStringLiteral("[Lock] CurrentWords")), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("0x")), "no value of the file is shown");
    }
};

// The test opens no window of its own, so it needs no GUI application object; images can be loaded
// and read without one.
QTEST_GUILESS_MAIN(RealWindowTest)

#include "RealWindowTest.moc"
