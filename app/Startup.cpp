// Program start-up: the application's identity and the building of the main window.
#include "Startup.h"

#include "HistoryRecorder.h"
#include "ProgramIcon.h"
#include "SkinEngine.h"
#include "Station.h"
#include "UpgradeSoftdog.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

// Reads the station's settings as the command line asks (the one file it names, and the skin);
// on a problem shows the error box and answers false.
bool ReadStationSettings(TStation& station, const TProgramOptions& options) {
    if (const std::optional<TStartupProblem> problem = station.ReadSettings(options.SettingsFile)) {
        ShowStartupError(*problem, !options.NoSkin);
        return false;
    }
    if (options.NoSkin) {
        station.Settings().SkinActive = false;
    }
    return true;
}

} // namespace

namespace {

// Whether the icon and the toolkit's texts wait for the first paint (or the first box).
bool LookPending = false;

void SetUpIdentity() {
    // No display name: Qt appends one to every window caption under X11, and the main window's
    // caption must stay exactly as it is.
    QApplication::setApplicationName(QString::fromLatin1(AppInfo::Name));
    QApplication::setApplicationVersion(QString::fromUtf8(AppInfo::ProductVersion));
    qApp->setProperty("fileDescription", QString::fromUtf8(AppInfo::FileDescription));
    qApp->setProperty("fileVersion", QString::fromUtf8(AppInfo::FileVersion));
    qApp->setProperty("languageId", AppInfo::LanguageId);
    // Lets the desktop match the windows to the desktop entry (its name and icon).
    QGuiApplication::setDesktopFileName(QString::fromUtf8(AppInfo::DesktopName));
}

void SetUpLook() {
    LookPending = false;
    // Every window carries the program's icon: the main window and the message boxes.
    QApplication::setWindowIcon(ProgramIcon());
    // The program speaks Chinese (PRC) whatever the desktop's language: the toolkit's own texts
    // (a message box's 确定 button) follow it where the translations are installed.
    static QTranslator toolkitTexts;
    if (LoadToolkitTranslation(toolkitTexts)) {
        QCoreApplication::installTranslator(&toolkitTexts);
    }
}

// The icon and the toolkit's texts, when they are still waiting.
void SetUpPendingLook() {
    if (LookPending) {
        SetUpLook();
    }
}

} // namespace

void SetUpApplication() {
    SetUpIdentity();
    SetUpLook();
}

void SetUpApplicationForFirstPaint() {
    SetUpIdentity();
    // Neither is drawn in the window's first paint: the icon is the window system's (the theme's
    // look-up and its images cost about 1 ms before the paint, the window system's copy of each
    // size under X11 more), and the toolkit's texts are only its boxes' and menus'.
    LookPending = true;
}

bool ReadStartupSettings(TDeploymentSettings& settings, const TProgramOptions& options) {
    TStation station;
    if (!ReadStationSettings(station, options)) {
        return false;
    }
    settings = station.Settings();
    return true;
}

bool LoadStartupSettings(TDeploymentSettings& settings, LockDriverEntry& entry,
                         const TProgramOptions& options) {
    TStation station;
    if (const std::optional<TStartupProblem> missing = DecodingProblem(MissingDecoding())) {
        ShowStartupError(*missing, !options.NoSkin);
        return false;
    }
    if (!ReadStationSettings(station, options)) {
        return false;
    }
    if (const std::optional<TStartupProblem> problem = station.LoadDriver()) {
        ShowStartupError(*problem, !options.NoSkin);
        return false;
    }
    settings = station.Settings();
    entry = station.Driver();
    return true;
}

void ShowStartupError(const TStartupProblem& problem, bool skinned) {
    std::fprintf(stderr, "%s\n", problem.StandardErrorText().toLocal8Bit().constData());
    // The box carries the program's icon and the toolkit's Chinese 确定 like every other.
    SetUpPendingLook();
    // No window exists yet: a skin engine of its own draws the box like every other dialog.
    TSkinEngine skin(nullptr);
    skin.SetActive(skinned);
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(StartupErrorCaption), problem.Message,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("StartupErrorBox"));
    box.exec();
}

namespace {

// Runs the start-up's last checks once the window has been painted for the first time, queued
// behind that paint; input that reaches the program before them (none can, short of a machine)
// waits until they have run, and is dropped when they fail.
class TAfterFirstPaint : public QObject {
public:
    TAfterFirstPaint(Tmain& window, std::function<bool()> checks)
        : QObject(&window), Window_(window), Checks_(std::move(checks)), Input_(*this) {
        // On the window itself, so that whatever else watches the whole application's paints
        // sees this one first.
        window.installEventFilter(this);
        qApp->installEventFilter(&Input_);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == &Window_) {
            Window_.removeEventFilter(this);
            QMetaObject::invokeMethod(this, &TAfterFirstPaint::Run, Qt::QueuedConnection);
        }
        return false;
    }

private:
    // Holds back the application's input until the checks have run.
    class TInputGuard : public QObject {
    public:
        explicit TInputGuard(TAfterFirstPaint& owner) : Owner_(owner) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
                return !Owner_.Run();
            default:
                return false;
            }
        }

    private:
        TAfterFirstPaint& Owner_;
    };

    // The checks, once; true when they passed.
    bool Run() {
        if (!Done_) {
            Done_ = true;
            qApp->removeEventFilter(&Input_);
            Passed_ = Checks_();
            Checks_ = nullptr;
        }
        return Passed_;
    }

    Tmain& Window_;
    std::function<bool()> Checks_;
    TInputGuard Input_;
    bool Done_ = false;
    bool Passed_ = false;
};

} // namespace

std::unique_ptr<Tmain> StartMainWindow(const TProgramOptions& options) {
    const bool skinned = !options.NoSkin;
    TStation station;
    // Before the settings: the enterprise key is read through the same converter.
    if (const std::optional<TStartupProblem> missing = DecodingProblem(MissingCodePage936())) {
        ShowStartupError(*missing, skinned);
        return nullptr;
    }
    if (!ReadStationSettings(station, options)) {
        return nullptr;
    }
    std::unique_ptr<Tmain> window = CreateMainWindow(station.Settings(), nullptr);
    window->SetJournal(station.Journal(QString::fromUtf8(AppInfo::ProductVersion)));
    // DES and the driver library are only needed by a press: checked and loaded right after the
    // window is on screen, before any press. When one fails, the error box shows over the window
    // and the program ends with 1 once it is answered. Then, the history tells the upgrades that
    // were cut short.
    Tmain* shown = window.get();
    new TAfterFirstPaint(*window, [shown, station, skinned]() mutable {
        SetUpPendingLook();
        std::optional<TStartupProblem> problem = DecodingProblem(MissingDes());
        if (!problem) {
            problem = station.LoadDriver();
        }
        if (!problem) {
            shown->SetLockDriver(station.Driver());
            // Once the window takes input: reading the history is no part of the start-up.
            QTimer::singleShot(0, shown, [shown] { shown->ShowInterruptedUpgrades(); });
            return true;
        }
        // Said in the memo too, and again at any press that still comes: never a lock's fault.
        shown->SetUnusable(problem->Message);
        ShowStartupError(*problem, skinned);
        // Only a running loop is ended: without one (a press from a test or the demo player),
        // ending would make every later box return at once, unseen.
        if (QThread::currentThread()->loopLevel() > 0) {
            QCoreApplication::exit(1);
        }
        return false;
    });
    window->show();
    return window;
}

std::unique_ptr<Tmain> CreateMainWindow(const TDeploymentSettings& settings,
                                        LockDriverEntry entry) {
    return std::make_unique<Tmain>(settings, entry);
}
