// Tests of the skin engine: what it draws, what it leaves alone, and taking the skin off.
#include "SkinEngine.h"
#include "OffscreenMain.h"
#include "ProgramTexts.h"
#include "UpgradeSoftdog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

QImage Picture(QWidget* widget) {
    return widget->grab().toImage();
}

// Shows a top-level widget and waits until it can be drawn.
bool ShowAndWait(QWidget* widget) {
    widget->show();
    return QTest::qWaitForWindowExposed(widget);
}

QPushButton* FirstButton(QMessageBox& box) {
    return box.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>().value(0);
}

} // namespace

class SkinEngineTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Tmain> window_;

    TSkinEngine& Engine() { return *window_->SkinEngine1; }

private slots:
    void init() {
        window_ = std::make_unique<Tmain>();
        QVERIFY(ShowAndWait(window_.get()));
    }
    void cleanup() {
        window_.reset();
        QVERIFY2(qApp->styleSheet().isEmpty(), "the skin outlived its window");
    }

    void startsWithTheBuiltInSkinOn() {
        const TSkinEngine& engine = Engine();
        QCOMPARE(engine.parent(), window_.get());
        QVERIFY(engine.Active());
        QVERIFY(engine.BuiltIn());
        QVERIFY(engine.SkinAllForms());
        QVERIFY(engine.SkinDialogs());
        QVERIFY(engine.DrawScrollBar());
        QCOMPARE(engine.DisabledTag(), 9999);
        QVERIFY(!engine.NoChangeButtonsFontColor());
        QCOMPARE(engine.SkinName(), QStringLiteral("MP10"));
        QCOMPARE(engine.MenuTexts().Minimize, QStringLiteral("Mi&nimize"));
        QCOMPARE(engine.MenuTexts().Maximize, QStringLiteral("Ma&ximize/Restore"));
        QCOMPARE(engine.MenuTexts().Close, QStringLiteral("&Close"));

        QVERIFY(TSkinEngine::BuiltInSkins().contains(QStringLiteral("MP10")));
        QVERIFY(!engine.StyleSheet().isEmpty());
        QCOMPARE(qApp->styleSheet(), engine.StyleSheet());
    }

    void skinsEveryControlOfTheWindow() {
        const QList<QWidget*> controls{window_.get(),
                                       window_->Memo,
                                       window_->Panel,
                                       window_->Btn_Upgrade,
                                       window_->Btn_View,
                                       window_->StaticText1,
                                       window_->Memo->verticalScrollBar()};
        for (const QWidget* control : controls) {
            QVERIFY2(Engine().IsSkinned(control), qPrintable(control->objectName()));
        }
    }

    void takingTheSkinOffRestoresThePlainLook() {
        // A window that never wore the skin is the plain look to come back to.
        window_ = std::make_unique<Tmain>();
        Engine().SetActive(false);
        QVERIFY(ShowAndWait(window_.get()));
        const QImage plain = Picture(window_.get());
        const QFont formFont = window_->font();
        const QFont memoFont = window_->Memo->font();
        const QColor plainButtonText = window_->Btn_View->palette().color(QPalette::ButtonText);

        for (int round = 0; round < 2; ++round) {
            Engine().SetActive(true);
            QVERIFY(Picture(window_.get()) != plain);
            QVERIFY(window_->Btn_View->palette().color(QPalette::ButtonText) != plainButtonText);
            // The skin changes colours and frames, never the fonts.
            QCOMPARE(window_->Btn_View->font(), formFont);
            QCOMPARE(window_->Memo->font(), memoFont);

            Engine().SetActive(false);
            QVERIFY(qApp->styleSheet().isEmpty());
            QCOMPARE(Picture(window_.get()), plain);
        }
    }

    void messageBoxesShareTheWindowsLook() {
        QMessageBox box(QMessageBox::Warning, texts::CloseFailedCaption, texts::CloseFailedText,
                        QMessageBox::Ok);
        QVERIFY(ShowAndWait(&box));
        QVERIFY(Engine().IsSkinned(&box));
        QPushButton* ok = FirstButton(box);
        QVERIFY(ok != nullptr);

        // Same window colour and the same button ink as the main window.
        const QColor skinWindow = window_->palette().color(QPalette::Window);
        QCOMPARE(box.palette().color(QPalette::Window), skinWindow);
        QCOMPARE(Picture(&box).pixelColor(2, 2), skinWindow);
        QCOMPARE(ok->palette().color(QPalette::ButtonText),
                 window_->Btn_View->palette().color(QPalette::ButtonText));

        Engine().SetActive(false);
        QVERIFY(box.palette().color(QPalette::Window) != skinWindow);
    }

    void dialogsStayPlainWhenDialogsAreNotSkinned() {
        QMessageBox box(QMessageBox::Information, QStringLiteral("错误提示"),
                        QStringLiteral("数字安全锁"), QMessageBox::Ok);
        QVERIFY(ShowAndWait(&box));
        const QImage skinned = Picture(&box);

        Engine().SetSkinDialogs(false);
        QVERIFY(!Engine().IsSkinned(&box));
        const QImage withoutDialogs = Picture(&box);
        QVERIFY(withoutDialogs != skinned);
        // The main window keeps its skin meanwhile.
        QVERIFY(Engine().IsSkinned(window_->Btn_View));

        Engine().SetActive(false);
        QCOMPARE(Picture(&box), withoutDialogs);
    }

    void otherWindowsFollowSkinAllForms() {
        QWidget other;
        auto* button = new QPushButton(texts::ViewCaption, &other);
        (new QVBoxLayout(&other))->addWidget(button);
        QVERIFY(ShowAndWait(&other));
        QVERIFY(Engine().IsSkinned(button));

        Engine().SetSkinAllForms(false);
        QVERIFY(!Engine().IsSkinned(button));
        QVERIFY(Engine().IsSkinned(window_->Btn_View));
    }

    void taggedWidgetKeepsThePlatformLook_data() {
        QTest::addColumn<bool>("tagFirst");
        QTest::newRow("tagged before it is shown") << true;
        QTest::newRow("tagged while shown") << false;
    }

    void taggedWidgetKeepsThePlatformLook() {
        QFETCH(bool, tagFirst);
        // A tagged button and a tagged memo (with its scroll bar) beside untagged twins.
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* plainButton = new QPushButton(texts::UpgradeCaption);
        auto* skinnedButton = new QPushButton(texts::UpgradeCaption);
        auto* plainMemo = new QPlainTextEdit;
        auto* skinnedMemo = new QPlainTextEdit;
        for (QPlainTextEdit* memo : {plainMemo, skinnedMemo}) {
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            memo->setFixedSize(200, 60);
        }
        for (QWidget* widget :
             std::initializer_list<QWidget*>{plainButton, skinnedButton, plainMemo, skinnedMemo}) {
            layout->addWidget(widget);
        }
        const auto tag = [&] {
            plainButton->setProperty(TSkinEngine::TagProperty, 9999);
            plainMemo->setProperty(TSkinEngine::TagProperty, 9999);
        };
        if (tagFirst) {
            tag();
        }
        QVERIFY(ShowAndWait(&form));
        if (!tagFirst) {
            tag();
        }
        QVERIFY(!Engine().IsSkinned(plainButton));
        QVERIFY(!Engine().IsSkinned(plainMemo->verticalScrollBar()));
        QVERIFY(Engine().IsSkinned(skinnedButton));

        QScrollBar* plainBar = plainMemo->verticalScrollBar();
        const QImage buttonWhileSkinned = Picture(plainButton);
        const QImage barWhileSkinned = Picture(plainBar);
        const QImage twinWhileSkinned = Picture(skinnedButton);

        Engine().SetActive(false);
        QCOMPARE(Picture(plainButton), buttonWhileSkinned);
        QCOMPARE(Picture(plainBar), barWhileSkinned);
        QVERIFY(Picture(skinnedButton) != twinWhileSkinned);
    }

    void removingTheTagGivesTheSkinBack() {
        QPushButton* button = window_->Btn_View;
        const QImage skinned = Picture(button);
        button->setProperty(TSkinEngine::TagProperty, 9999);
        QVERIFY(Picture(button) != skinned);
        button->setProperty(TSkinEngine::TagProperty, 0);
        QCOMPARE(Picture(button), skinned);
    }

    void widgetMovedOutOfATaggedParentTakesTheSkin() {
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* tagged = new QFrame;
        auto* untagged = new QFrame;
        tagged->setProperty(TSkinEngine::TagProperty, 9999);
        (new QVBoxLayout(tagged))->addWidget(new QPushButton(texts::ViewCaption));
        new QVBoxLayout(untagged);
        layout->addWidget(tagged);
        layout->addWidget(untagged);
        QVERIFY(ShowAndWait(&form));
        auto* button = tagged->findChild<QPushButton*>();
        const QColor skinInk = window_->Btn_View->palette().color(QPalette::ButtonText);
        QVERIFY(button->palette().color(QPalette::ButtonText) != skinInk);

        untagged->layout()->addWidget(button);
        QCOMPARE(button->parentWidget(), untagged);
        QCOMPARE(button->palette().color(QPalette::ButtonText), skinInk);
    }

    void controlsMadeWhileSkinnedKeepTheirFormsFont() {
        // Made after the skin is on, two levels below a window with a font of its own.
        QWidget form;
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPointSize(14);
        form.setFont(font);
        auto* frame = new QFrame(&form);
        auto* button = new QPushButton(texts::UpgradeCaption, frame);
        (new QVBoxLayout(&form))->addWidget(frame);
        (new QVBoxLayout(frame))->addWidget(button);
        QVERIFY(ShowAndWait(&form));
        QCOMPARE(button->font().pointSize(), 14);

        Engine().SetActive(false);
        QCOMPARE(button->font().pointSize(), 14);
    }

    void scrollBarIsSkinnedOnlyWithDrawScrollBar() {
        QScrollBar* bar = window_->Memo->verticalScrollBar();
        const QImage skinned = Picture(bar);
        Engine().SetDrawScrollBar(false);
        const QImage withoutSkinnedBar = Picture(bar);
        QVERIFY(withoutSkinnedBar != skinned);
        // The rest of the window keeps its skin.
        QVERIFY(Engine().IsSkinned(window_->Btn_View));
        Engine().SetActive(false);
        QCOMPARE(Picture(bar), withoutSkinnedBar);
    }

    void buttonsKeepTheirInkOnlyWhenAskedTo() {
        QPushButton* button = window_->Btn_View;
        const QColor skinInk = button->palette().color(QPalette::ButtonText);
        Engine().SetNoChangeButtonsFontColor(true);
        const QColor ownInk = button->palette().color(QPalette::ButtonText);
        QVERIFY(ownInk != skinInk);
        Engine().SetActive(false);
        QCOMPARE(button->palette().color(QPalette::ButtonText), ownInk);
    }

    void unknownSkinLeavesTheApplicationPlain() {
        Engine().SetActive(false);
        const QImage plain = Picture(window_.get());
        Engine().SetActive(true);
        Engine().SetSkinName(QStringLiteral("no such skin"));
        QVERIFY(Engine().Active());
        QVERIFY(qApp->styleSheet().isEmpty());
        QVERIFY(!Engine().IsSkinned(window_->Btn_View));
        QCOMPARE(Picture(window_.get()), plain);

        Engine().SetSkinName(QStringLiteral("MP10"));
        QVERIFY(Picture(window_.get()) != plain);
    }
};

int main(int argc, char* argv[]) {
    return RunOffscreen<SkinEngineTest>(argc, argv);
}

#include "SkinEngineTest.moc"
