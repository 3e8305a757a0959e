// The main window: the output memo, the command panel with its two buttons and note, the skin.
#pragma once

#include "DeploymentSettings.h"
#include "LockDriver.h"

#include <QStringList>
#include <QTextCursor>
#include <QWidget>

#include <memory>
#include <string>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class TCommandNotice;
class TPressJournal;
class TSkinEngine;

// The program's one window. A press's lines are appended to its memo; its question, a lock that
// does not close and what the history could not do come up as boxes over it.
// The controls are public, as the tests and the demo player reach them by name.
class Tmain : public QWidget {
    Q_OBJECT

public:
    // The client area in pixels; the window cannot be resized.
    static constexpr int ClientWidth = 440;
    static constexpr int ClientHeight = 178;
    // The memo's input-method name, kept as the dynamic property of this name.
    static constexpr const char* ImeNameProperty = "imeName";

    // Builds the window with all its controls and switches the skin on; shows nothing. Without
    // a driver entry point every lock command finds no lock.
    explicit Tmain(QWidget* parent = nullptr);
    // The same window, whose commands reach locks through entry with the deployment's settings;
    // skinned unless the settings turn the skin off.
    Tmain(const TDeploymentSettings& settings, LockDriverEntry entry, QWidget* parent = nullptr);
    // Takes the skin off the application before the controls go.
    ~Tmain() override;
    // Records every press of the buttons in journal (the history's library is loaded on the
    // first press); null: no journal.
    void SetJournal(std::unique_ptr<TPressJournal> journal);

    Tmain(const Tmain&) = delete;
    Tmain& operator=(const Tmain&) = delete;

    // Gives the commands their driver entry point, when it was loaded after the window was built.
    void SetLockDriver(LockDriverEntry entry) { Entry_ = entry; }
    // The lock driver (or what the commands rest on) cannot be used, for the reason problem: the
    // memo says so now, and every press says so again, in the memo and in the error box,
    // without reaching for a lock.
    void SetUnusable(const QString& problem);
    // Tells in one memo line the upgrades on this station still interrupted and how to finish
    // them (the history is read here, never before: call it after the first paint).
    void ShowInterruptedUpgrades();

    // Appends `text` as a new last line of the memo and scrolls it into view. The lines of one
    // command reach a screen reader together once it ends (or before a box it shows).
    void AddLine(const QString& text);

    QPlainTextEdit* Memo = nullptr;
    QFrame* Panel = nullptr;
    QPushButton* Btn_Upgrade = nullptr;
    QPushButton* Btn_View = nullptr;
    QLabel* StaticText1 = nullptr;
    TSkinEngine* SkinEngine1 = nullptr;

public slots:
    // "旧锁升级": upgrades an old lock.
    void Btn_UpgradeClick();
    // "信息查看": shows the information of an upgraded lock.
    void Btn_ViewClick();

protected:
    // Centres the window on its screen the first time it is shown.
    void showEvent(QShowEvent* event) override;

private:
    void SetUpForm();
    void CreateControls();
    // The memo, and the panel with the buttons and the note, as CreateControls lays them out.
    void CreateMemo();
    void CreatePanel();
    void SetUpSkin();
    // Moves the caret to the memo's last line and scrolls it into view.
    void ShowLastLine();
    // Shows the lines printed so far while a command is still running (before a dialog).
    void FlushOutput();
    // Hands the lines added since the last time to assistive tools.
    void AnnounceNewLines();
    // One press of a button: the view or the upgrade, its lines in the memo and recorded in the
    // history; then what the operator must hear about the history, in a box after the output.
    void Press(bool view);
    // The box that tells the operator what the history could not do.
    void ShowHistoryMessage(const QString& message);
    // A press while the driver cannot be used: its problem in the memo and in the error box.
    void ShowUnusable();
    // What the operator must hear after a press beyond its own lines, in the memo.
    void ShowPressNotices();

    // The window's side of the commands: the memo, the question box, the error box.
    class TWindowSink;

    // Collects the lines added while it lives into one edit of the memo; nests.
    class TOutputBatch {
    public:
        explicit TOutputBatch(Tmain& window);
        ~TOutputBatch();
        TOutputBatch(const TOutputBatch&) = delete;
        TOutputBatch& operator=(const TOutputBatch&) = delete;

    private:
        Tmain& Window_;
    };

    TDeploymentSettings Settings_;
    LockDriverEntry Entry_ = nullptr;
    std::unique_ptr<TWindowSink> Sink_;
    std::unique_ptr<TPressJournal> Journal_;
    QString Unusable_;
    bool InterruptedPending_ = false;
    bool Centred_ = false;
    bool MemoHasLines_ = false;
    bool ShowLastLinePending_ = false;
    QTextCursor Output_;
    int OutputDepth_ = 0;
    TCommandNotice* Notice_ = nullptr;
    QStringList NewLines_;
};
