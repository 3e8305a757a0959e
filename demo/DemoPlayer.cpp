// The demo player: starts the program's window like the program does, presses its buttons as
// an operator would, prints the memo's new lines and saves a screenshot after each press.
#include "BoundedWork.h"
#include "Startup.h"
#include "UpgradeSoftdog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// How long the window manager gets to frame the window, and the window to settle after a press.
constexpr int FrameWaitMs = 10000;
constexpr int SettleMs = 300;

void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Saves the window, with the title bar the window manager draws around it, as it is on screen.
bool SaveScreenshot(QWidget& window, const QString& file) {
    QCoreApplication::processEvents();
    QTest::qWait(SettleMs);
    QScreen* screen = window.screen();
    if (screen == nullptr) {
        return false;
    }
    const QRect frame = window.frameGeometry();
    const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    return !shot.isNull() && shot.save(file);
}

// Answers a message box that comes up during a press (a lock that does not close, or the
// question whether to finish an upgrade that was cut short): it is saved as a screenshot, its
// text printed, and OK pressed, else the box's default button (否 for the question, which then
// writes nothing), so the demo never hangs on it.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QString directory) : Directory_(std::move(directory)) {
        QObject::connect(&Timer_, &QTimer::timeout, [this] { Answer(); });
        Timer_.start(100);
    }

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        ++Count_;
        const QString file =
            QDir(Directory_).filePath(QStringLiteral("demo-box-%1.png").arg(Count_));
        Print(QStringLiteral("  message box \"%1\": %2").arg(box->windowTitle(), box->text()));
        if (SaveScreenshot(*box, file)) {
            Print(QStringLiteral("  screenshot: %1").arg(file));
        }
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            QTest::mouseClick(ok, Qt::LeftButton);
        } else if (QAbstractButton* byDefault = box->defaultButton()) {
            QTest::mouseClick(byDefault, Qt::LeftButton);
        } else {
            box->reject();
        }
    }

    QString Directory_;
    QTimer Timer_;
    int Count_ = 0;
};

// The screenshots' folder the command line names, made when missing: 0, or the exit code after
// saying what is wrong.
int ScreenshotFolder(QDir& folder) {
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fputs("Usage: UPSoftdogDemo SCREENSHOT_DIRECTORY\n", stderr);
        return 2;
    }
    folder = QDir(args.at(1));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    return 0;
}

// The program's window, started as the program starts it and shown; null when it did not come up.
std::unique_ptr<Tmain> ShownWindow() {
    std::unique_ptr<Tmain> window = StartMainWindow();
    if (window == nullptr) {
        return nullptr;
    }
    if (!QTest::qWaitForWindowExposed(window.get(), FrameWaitMs)) {
        std::fputs("the window did not come up\n", stderr);
        return nullptr;
    }
    // The frame grows around the window once the window manager has put its title bar on.
    if (!QTest::qWaitFor([&] { return window->frameGeometry().size() != window->size(); },
                         FrameWaitMs)) {
        Print(QStringLiteral("(no window manager frame: the screenshots show the window alone)"));
    }
    return window;
}

// Presses the buttons in turn as an operator would, printing the memo's new lines and saving a
// screenshot after each press; false when a screenshot could not be saved.
bool PlaySteps(Tmain& window, const QDir& screenshots) {
    struct Step {
        QPushButton* Button;
        const char* Name;
    };
    const Step steps[] = {
        {window.Btn_View, "view"}, {window.Btn_Upgrade, "upgrade"}, {window.Btn_View, "view"}};

    BoxAnswerer answerer(screenshots.path());
    int shown = 0;
    int number = 0;
    bool saved = true;
    for (const Step& step : steps) {
        ++number;
        Print(QStringLiteral("[%1] %2").arg(number).arg(step.Button->text()));
        QTest::mouseClick(step.Button, Qt::LeftButton);
        const QTextDocument* memo = window.Memo->document();
        for (; shown < memo->blockCount(); ++shown) {
            Print(QStringLiteral("    ") + memo->findBlockByNumber(shown).text());
        }
        const QString file =
            screenshots.filePath(QStringLiteral("demo-%1-%2.png").arg(number).arg(step.Name));
        if (SaveScreenshot(window, file)) {
            Print(QStringLiteral("    screenshot: %1").arg(file));
        } else {
            Print(QStringLiteral("    screenshot could not be saved: %1").arg(file));
            saved = false;
        }
    }
    return saved;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetUpApplication();
    QDir screenshots;
    if (const int problem = ScreenshotFolder(screenshots); problem != 0) {
        return problem;
    }
    const std::unique_ptr<Tmain> window = ShownWindow();
    if (window == nullptr) {
        return 1;
    }
    const bool saved = PlaySteps(*window, screenshots);
    window->close();
    // As the program ends: without waiting for work left running past its bound (a system bus
    // that never answered).
    return EndProgram(saved ? 0 : 1);
}
