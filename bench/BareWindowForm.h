// The program's window as the toolkit draws it, for the start-up floors: the same widgets,
// captions and fonts (the note's bold face included), without skin, settings, driver or decoding.
#pragma once

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace bare {

inline QFont FormFont() {
    QFont font;
    font.setFamily(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

inline QFont MemoFont() {
    QFont font = FormFont();
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))) {
        font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("SimSun"),
                          QStringLiteral("WenQuanYi Zen Hei Mono")});
    } else {
        font.setFamilies({QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("SimSun"),
                          QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Micro Hei")});
    }
    return font;
}

// Fills window with the program's controls and fixes its size; the window is not shown.
inline void BuildWindow(QWidget& window, const QString& name) {
    window.setObjectName(name);
    window.setWindowTitle(QStringLiteral("数字安全锁管理(V1.0)"));
    window.setFixedSize(440, 178);
    window.setFont(FormFont());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* memo = new QPlainTextEdit(&window);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFont(MemoFont());
    layout->addWidget(memo, 1);
    auto* panel = new QFrame(&window);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setFixedHeight(50);
    layout->addWidget(panel);
    (new QPushButton(QStringLiteral("旧锁升级"), panel))->setGeometry(264, 9, 80, 30);
    (new QPushButton(QStringLiteral("信息查看"), panel))->setGeometry(352, 9, 80, 30);
    auto* note = new QLabel(
        QStringLiteral("说明:旧锁升级以后,原来开通的数码识别仪将会关闭,需要重新申请开通"), panel);
    note->setWordWrap(true);
    note->setGeometry(8, 8, 233, 33);
    QFont bold = FormFont();
    bold.setBold(true);
    note->setFont(bold);
}

} // namespace bare
