// The main window: its stored layout, its skin and the memo's append-only output.
#include "UpgradeSoftdog.h"

#include "SkinEngine.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QString Caption = QStringLiteral("数字安全锁管理(V1.0)");
const QString UpgradeCaption = QStringLiteral("旧锁升级");
const QString ViewCaption = QStringLiteral("信息查看");
const QString NoteCaption =
    QStringLiteral("说明:旧锁升级以后,原来开通的数码识别仪将会关闭,需要重新申请开通");
const QString MemoImeName = QStringLiteral("中文 (简体) - 搜狗拼音输入法");
const QString IconPath = QStringLiteral(":/icons/UPSoftdog.ico");

constexpr int PanelHeight = 50;
constexpr QRect UpgradeGeometry(264, 9, 80, 30);
constexpr QRect ViewGeometry(352, 9, 80, 30);
constexpr QRect NoteGeometry(8, 8, 233, 33);

// The form's font: the first family is the classic dialog face; the ones after it are there
// for the Chinese texts on machines that lack it.
QFont FormFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("SimSun")});
    font.setPointSize(8);
    return font;
}

} // namespace

Tmain::Tmain(QWidget* parent) : QWidget(parent) {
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
    setObjectName(QStringLiteral("main"));
    setWindowTitle(Caption);
    setWindowIcon(QIcon(IconPath));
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
    layout->addWidget(Memo, 1);

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameShape(QFrame::Panel);
    Panel->setFrameShadow(QFrame::Raised);
    Panel->setFixedHeight(PanelHeight);
    layout->addWidget(Panel);

    Btn_Upgrade = new QPushButton(UpgradeCaption, Panel);
    Btn_Upgrade->setObjectName(QStringLiteral("Btn_Upgrade"));
    Btn_Upgrade->setGeometry(UpgradeGeometry);
    connect(Btn_Upgrade, &QPushButton::clicked, this, &Tmain::Btn_UpgradeClick);

    Btn_View = new QPushButton(ViewCaption, Panel);
    Btn_View->setObjectName(QStringLiteral("Btn_View"));
    Btn_View->setGeometry(ViewGeometry);
    connect(Btn_View, &QPushButton::clicked, this, &Tmain::Btn_ViewClick);

    StaticText1 = new QLabel(NoteCaption, Panel);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setWordWrap(true);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setGeometry(NoteGeometry);
    QFont bold = FormFont();
    bold.setBold(true);
    StaticText1->setFont(bold);

    // A label takes no focus, so the note has no stop of its own after the buttons.
    setTabOrder(Memo, Btn_Upgrade);
    setTabOrder(Btn_Upgrade, Btn_View);
}

void Tmain::SetUpSkin() {
    SkinEngine1 = new TSkinEngine(this);
    SkinEngine1->setObjectName(QStringLiteral("SkinEngine1"));
    SkinEngine1->SetActive(true);
}

void Tmain::AddLine(const QString& text) {
    QTextDocument* document = Memo->document();
    // Output is not an edit of the user's: it goes in with undo off, so undo can never take a
    // line back out (turning undo off also forgets the user's earlier edits).
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // An empty memo is one empty block: the first line goes into it, so no empty line leads.
    if (memoHasLines_ || !document->isEmpty()) {
        cursor.insertBlock();
    }
    cursor.insertText(text);
    memoHasLines_ = true;
    document->setUndoRedoEnabled(true);
    // The caret follows the new line, as on the platform memo, and brings it into view.
    Memo->setTextCursor(cursor);
    Memo->ensureCursorVisible();
}

void Tmain::Btn_UpgradeClick() {
    // The upgrade command runs here.
}

void Tmain::Btn_ViewClick() {
    // The view-information command runs here.
}

void Tmain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (centred_) {
        return;
    }
    centred_ = true;
    if (const QScreen* shown = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(shown->availableGeometry().center());
        move(frame.topLeft());
    }
}
