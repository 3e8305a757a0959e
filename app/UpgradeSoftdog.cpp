// The main window: its stored layout, its skin and the memo's append-only output.
#include "UpgradeSoftdog.h"

#include "MessageBoxReporter.h"
#include "Press.h"
#include "PressJournal.h"
#include "SkinEngine.h"
#include "SleepInhibitor.h"
#include "Startup.h"
#include "WindowAccessibility.h"

#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString Caption = QStringLiteral("数字安全锁管理(V1.0)");
const QString UpgradeCaption = QStringLiteral("旧锁升级");
const QString ViewCaption = QStringLiteral("信息查看");
const QString NoteCaption =
    QStringLiteral("说明:旧锁升级以后,原来开通的数码识别仪将会关闭,需要重新申请开通");
const QString MemoImeName = QStringLiteral("中文 (简体) - 搜狗拼音输入法");
// What assistive tools call the memo: where the commands' output goes.
const QString MemoAccessibleName = QStringLiteral("命令输出");

// The question box's object name, by which tests and assistive tools tell it from others.
const QString QuestionBoxName = QStringLiteral("ResumeUpgradeBox");
// The box that says what the history could not do, and its caption.
const QString HistoryBoxName = QStringLiteral("HistoryProblemBox");
const QString HistoryCaption = QStringLiteral("历史记录");
// The box a press shows while the driver cannot be used: the start-up's error box again.
const QString UnusableBoxName = QStringLiteral("StartupErrorBox");

constexpr int PanelHeight = 50;
constexpr QRect UpgradeGeometry(264, 9, 80, 30);
constexpr QRect ViewGeometry(352, 9, 80, 30);
constexpr QRect NoteGeometry(8, 8, 233, 33);

// The form's font: the classic dialog face. The platform's font fallback draws the Chinese
// texts (and stands in for the face where it is missing); naming further families here would
// make every widget resolve each of them at start-up for nothing.
QFont FormFont() {
    QFont font;
    font.setFamily(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

// The memo's font: the form's, but with a CJK face whose characters are exactly two spaces wide,
// so the information labels (16 bytes each in code page 936) line their values up.
// Where the classic face is missing, the font system would substitute a Latin face of other
// proportions, so the two-to-one face comes first there.
QFont MemoFont() {
    const QString classic = QStringLiteral("MS Sans Serif");
    QFont font = FormFont();
    if (QFontDatabase::hasFamily(classic)) {
        font.setFamilies(
            {classic, QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Zen Hei Mono")});
    } else {
        font.setFamilies({QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("SimSun"),
                          QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Micro Hei")});
    }
    return font;
}

} // namespace

// Lines go to the memo; the question and a failed close come up as boxes over the window, with
// the lines printed so far in sight.
class Tmain::TWindowSink : public TCommandSink {
public:
    explicit TWindowSink(Tmain& window)
        : Window_(window), CloseBox_(&window, [&window] { window.FlushOutput(); }) {}

    void Line(const QString& text) override { Window_.AddLine(text); }

    void CloseFailed(const std::string& text, const std::string& caption) override {
        CloseBox_.ShowError(text, caption);
    }

    bool Ask(const QString& caption, const QString& question) override {
        Window_.FlushOutput();
        QMessageBox box(QMessageBox::Question, caption, question,
                        QMessageBox::Yes | QMessageBox::No, &Window_);
        box.setObjectName(QuestionBoxName);
        box.setTextFormat(Qt::PlainText);
        // Writing is the step that changes the lock, so it is never what a stray Enter chooses.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    // The window shows the lines alone; the driver's codes are for a history.
    void DriverOutcome(std::uint16_t, std::uint16_t) override {}

private:
    Tmain& Window_;
    TMessageBoxReporter CloseBox_;
};

Tmain::Tmain(QWidget* parent) : Tmain(TDeploymentSettings(), nullptr, parent) {}

Tmain::Tmain(const TDeploymentSettings& settings, LockDriverEntry entry, QWidget* parent)
    : QWidget(parent), Settings_(settings), Entry_(entry),
      Sink_(std::make_unique<TWindowSink>(*this)) {
    SetUpForm();
    CreateControls();
    SetUpSkin();
}

Tmain::~Tmain() {
    // The engine must go while the window is whole: taking the skin off polishes every widget.
    delete SkinEngine1;
    SkinEngine1 = nullptr;
}

void Tmain::SetUpForm() {
    // Before anything asks for the window's accessible interface.
    InstallWindowAccessibility();
    setObjectName(QStringLiteral("main"));
    setWindowTitle(Caption);
    // No icon of its own: the window carries the application's (SetUpApplication).
    // Title bar with the window menu and the close button; no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setFont(FormFont());
}

void Tmain::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateMemo();
    layout->addWidget(Memo, 1);
    CreatePanel();
    layout->addWidget(Panel);
    Notice_ = new TCommandNotice(Memo, this);

    // A label takes no focus, so the note has no stop of its own after the buttons.
    setTabOrder(Memo, Btn_Upgrade);
    setTabOrder(Btn_Upgrade, Btn_View);
}

void Tmain::CreateMemo() {
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    // Always shown, as on the platform memo: the wrap width then never changes under the text.
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Long values without spaces (codes, numbers) wrap too instead of running out of sight.
    Memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo->setTabChangesFocus(true);
    Memo->setProperty(ImeNameProperty, MemoImeName);
    Memo->setFont(MemoFont());
    Memo->setAccessibleName(MemoAccessibleName);
}

void Tmain::CreatePanel() {
    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameShape(QFrame::Panel);
    Panel->setFrameShadow(QFrame::Raised);
    Panel->setFixedHeight(PanelHeight);

    Btn_Upgrade = new QPushButton(UpgradeCaption, Panel);
    Btn_Upgrade->setObjectName(QStringLiteral("Btn_Upgrade"));
    Btn_Upgrade->setGeometry(UpgradeGeometry);
    // The note warns about this button: read out when the button gets the focus.
    Btn_Upgrade->setAccessibleDescription(NoteCaption);
    connect(Btn_Upgrade, &QPushButton::clicked, this, &Tmain::Btn_UpgradeClick);

    Btn_View = new QPushButton(ViewCaption, Panel);
    Btn_View->setObjectName(QStringLiteral("Btn_View"));
    Btn_View->setGeometry(ViewGeometry);
    connect(Btn_View, &QPushButton::clicked, this, &Tmain::Btn_ViewClick);

    // Return and Enter press the focused button, as Space does (outside a dialog a push button
    // takes them only when it is an auto-default one).
    for (QPushButton* button : {Btn_Upgrade, Btn_View}) {
        button->setAutoDefault(true);
    }

    StaticText1 = new QLabel(NoteCaption, Panel);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setWordWrap(true);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setGeometry(NoteGeometry);
    QFont bold = FormFont();
    bold.setBold(true);
    StaticText1->setFont(bold);
    // The note belongs to the upgrade button: assistive tools relate the two.
    StaticText1->setBuddy(Btn_Upgrade);
}

void Tmain::SetUpSkin() {
    SkinEngine1 = new TSkinEngine(this);
    SkinEngine1->setObjectName(QStringLiteral("SkinEngine1"));
    // Off for a user who needs the platform's own look (a high-contrast theme, say).
    SkinEngine1->SetActive(Settings_.SkinActive);
}

void Tmain::AddLine(const QString& text) {
    const TOutputBatch batch(*this);
    // An empty memo is one empty block: the first line goes into it, so no empty line leads.
    Output_.movePosition(QTextCursor::End);
    if (MemoHasLines_ || !Memo->document()->isEmpty()) {
        Output_.insertBlock();
    }
    Output_.insertText(text);
    MemoHasLines_ = true;
    NewLines_ << text;
}

Tmain::TOutputBatch::TOutputBatch(Tmain& window) : Window_(window) {
    if (Window_.OutputDepth_++ == 0) {
        QTextDocument* document = Window_.Memo->document();
        // Output is not an edit of the user's: it goes in with undo off, so undo can never take
        // a line back out (turning undo off also forgets the user's earlier edits).
        document->setUndoRedoEnabled(false);
        Window_.Output_ = QTextCursor(document);
        // The lines of one command are one edit: the memo lays them out once, at the end.
        Window_.Output_.beginEditBlock();
    }
}

Tmain::TOutputBatch::~TOutputBatch() {
    if (--Window_.OutputDepth_ == 0) {
        Window_.Output_.endEditBlock();
        Window_.Output_ = QTextCursor();
        Window_.Memo->document()->setUndoRedoEnabled(true);
        Window_.AnnounceNewLines();
        // The caret and the view follow once, after the lines are in.
        if (!Window_.ShowLastLinePending_) {
            Window_.ShowLastLinePending_ = true;
            QMetaObject::invokeMethod(&Window_, &Tmain::ShowLastLine, Qt::QueuedConnection);
        }
    }
}

void Tmain::FlushOutput() {
    if (OutputDepth_ == 0) {
        return;
    }
    // Lay out and show what the command printed so far, then go on collecting.
    Output_.endEditBlock();
    ShowLastLine();
    AnnounceNewLines();
    Output_.beginEditBlock();
}

void Tmain::AnnounceNewLines() {
    Notice_->Announce(NewLines_);
    NewLines_.clear();
}

void Tmain::ShowLastLine() {
    ShowLastLinePending_ = false;
    QTextCursor cursor(Memo->document());
    cursor.movePosition(QTextCursor::End);
    // The caret follows the new line, as on the platform memo, and brings it into view.
    Memo->setTextCursor(cursor);
    Memo->ensureCursorVisible();
    // All the way down, so a new line is never shown cut at the bottom edge.
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
}

void Tmain::SetJournal(std::unique_ptr<TPressJournal> journal) {
    Journal_ = std::move(journal);
}

void Tmain::Btn_UpgradeClick() {
    Press(false);
}

void Tmain::Btn_ViewClick() {
    Press(true);
}

void Tmain::Press(bool view) {
    if (!Unusable_.isEmpty()) {
        ShowUnusable();
        return;
    }
    // The window never reads back: its operator sees the upgrade's own lines.
    TPressRequest request;
    request.Command = view ? TLockCommand::View : TLockCommand::Upgrade;
    {
        const TOutputBatch batch(*this);
        TPress(Entry_, Settings_, *Sink_, Journal_.get()).Run(request);
    }
    if (Journal_ != nullptr) {
        if (const QString notice = Journal_->TakeMemoNotice(); !notice.isEmpty()) {
            AddLine(notice);
        }
    }
    ShowPressNotices();
    // After the press's own lines, which it never changes.
    if (Journal_ == nullptr) {
        return;
    }
    if (const QString message = Journal_->TakeMessage(); !message.isEmpty()) {
        ShowHistoryMessage(message);
    }
}

void Tmain::ShowPressNotices() {
    if (const QString notice = TakeSleepInhibitorNotice(); !notice.isEmpty()) {
        AddLine(notice);
    }
    if (std::exchange(InterruptedPending_, false)) {
        ShowInterruptedUpgrades();
    }
}

void Tmain::SetUnusable(const QString& problem) {
    Unusable_ = problem;
    AddLine(problem);
}

void Tmain::ShowUnusable() {
    AddLine(Unusable_);
    ShowLastLine();
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(StartupErrorCaption), Unusable_,
                    QMessageBox::Ok, this);
    box.setObjectName(UnusableBoxName);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Tmain::ShowInterruptedUpgrades() {
    // Never among a press's lines (its question box runs the event loop): after them.
    if (OutputDepth_ > 0) {
        InterruptedPending_ = true;
        return;
    }
    if (Journal_ == nullptr) {
        return;
    }
    if (const QString notice = Journal_->InterruptedNotice(); !notice.isEmpty()) {
        AddLine(notice);
    }
}

void Tmain::ShowHistoryMessage(const QString& message) {
    QMessageBox box(QMessageBox::Warning, HistoryCaption, message, QMessageBox::Ok, this);
    box.setObjectName(HistoryBoxName);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Tmain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Centred_) {
        return;
    }
    Centred_ = true;
    if (const QScreen* shown = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(shown->availableGeometry().center());
        move(frame.topLeft());
    }
}
