// Tests of the skin engine: what it draws, what it leaves alone, and taking the skin off.
#include "SkinEngine.h"
#include "OffscreenMain.h"
#include "ProgramTexts.h"
#include "UpgradeSoftdog.h"

#include <QAbstractButton>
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

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Renders the widget with its children into an image. The tests compare such images for equality,
// so a difference in a single pixel counts.
QImage Picture(QWidget* widget) {
    return widget->grab().toImage();
}

// Shows a top-level widget and waits until it can be drawn.
bool ShowAndWait(QWidget* widget) {
    // Layout, style and size are settled only once the window is exposed; a picture or palette
    // read earlier could still change.
    widget->show();
    return QTest::qWaitForWindowExposed(widget);
}

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
double Luminance(const QColor& colour) {
    // Turns a channel from 0 to 255 into linear light from 0 to 1, with a straight line near black
    // and a power curve above it.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
           0.0722 * linear(colour.blue());
}

// The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
// give 1, and black against white gives 1.05 / 0.05 = 21.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How a focused button is shown besides its focus.
enum class TButtonState { Idle, Hovered, Pressed };

// Puts a control in a state, as the mouse would; idle, the mouse is on the window's corner.
void Enter(QWidget* control, TButtonState state) {
    // Null for a control that is not a button, such as the memo. Idle allows for that; Hovered and
    // Pressed use the pointer as it is, so they need a real button.
    auto* button = qobject_cast<QAbstractButton*>(control);
    switch (state) {
    case TButtonState::Idle:
        QTest::mouseMove(control->window(), QPoint(1, 1));
        // The move arrives through the event loop, so the state is waited for rather than read at
        // once.
        QTRY_VERIFY(button == nullptr || !button->underMouse());
        break;
    case TButtonState::Hovered:
        QTest::mouseMove(button);
        QTRY_VERIFY(button->underMouse());
        break;
    case TButtonState::Pressed:
        // Shows the button as pressed without a click, so whatever the button does is not started.
        // The button stays down until it is set up again or destroyed.
        button->setDown(true);
        break;
    }
}

// Gives null when the box has no push button, which the caller checks; the button box itself has
// to exist.
QPushButton* FirstButton(QMessageBox& box) {
    return box.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>().value(0);
}

} // namespace

// Lets the enum be stored in a QVariant, as the test table's column and QFETCH need.
Q_DECLARE_METATYPE(TButtonState)

class SkinEngineTest : public QObject {
    Q_OBJECT

private:
    // Owns the window and, through it, the engine, which is its child. init makes a new one for
    // each test, and a test may replace it with another.
    std::unique_ptr<Tmain> Window_;

    // Looked up at each call instead of being kept, because a test can replace the window and the
    // old engine goes with it.
    TSkinEngine& Engine() { return *Window_->SkinEngine1; }

private slots:
    void init() {
        Window_ = std::make_unique<Tmain>();
        QVERIFY(ShowAndWait(Window_.get()));
    }
    void cleanup() {
        Window_.reset();
        // The style sheet belongs to the application and not to the window, so one left behind
        // would change the look in all later tests. Checking here pins the leak to the test that
        // caused it.
        QVERIFY2(qApp->styleSheet().isEmpty(), "the skin outlived its window");
    }

    void startsWithTheBuiltInSkinOn() {
        const TSkinEngine& engine = Engine();
        QCOMPARE(engine.parent(), Window_.get());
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
        // The engine works through the application-wide style sheet: what it reports has to be
        // what is really installed.
        QCOMPARE(qApp->styleSheet(), engine.StyleSheet());
    }

    void skinsEveryControlOfTheWindow() {
        // Takes in the window itself and the memo's scroll bar, a child that Qt makes, besides the
        // controls placed on the form.
        const QList<QWidget*> controls{Window_.get(),
                                       Window_->Memo,
                                       Window_->Panel,
                                       Window_->Btn_Upgrade,
                                       Window_->Btn_View,
                                       Window_->StaticText1,
                                       Window_->Memo->verticalScrollBar()};
        for (const QWidget* control : controls) {
            QVERIFY2(Engine().IsSkinned(control), qPrintable(control->objectName()));
        }
    }

    void takingTheSkinOffRestoresThePlainLook() {
        // A window that never wore the skin is the plain look to come back to.
        Window_ = std::make_unique<Tmain>();
        // Switched off before the first show, so the reference picture below comes from a window
        // that was not shown with the skin.
        Engine().SetActive(false);
        QVERIFY(ShowAndWait(Window_.get()));
        const QImage plain = Picture(Window_.get());
        const QFont formFont = Window_->font();
        const QFont memoFont = Window_->Memo->font();
        const QColor plainButtonText = Window_->Btn_View->palette().color(QPalette::ButtonText);

        // The second round starts from a window that has worn the skin once, and so catches
        // anything the first removal left behind or a skin that goes on only once.
        for (int round = 0; round < 2; ++round) {
            Engine().SetActive(true);
            QVERIFY(Picture(Window_.get()) != plain);
            QVERIFY(Window_->Btn_View->palette().color(QPalette::ButtonText) != plainButtonText);
            // The skin changes colours and frames, never the fonts.
            QCOMPARE(Window_->Btn_View->font(), formFont);
            QCOMPARE(Window_->Memo->font(), memoFont);

            Engine().SetActive(false);
            QVERIFY(qApp->styleSheet().isEmpty());
            // Pixel equality with the reference covers layout, frames and colours at once.
            QCOMPARE(Picture(Window_.get()), plain);
        }
    }

    void messageBoxesShareTheWindowsLook() {
        // Made while the skin is already on and shown without exec(), so the test goes on running
        // beside the open box.
        QMessageBox box(QMessageBox::Warning, texts::CloseFailedCaption, texts::CloseFailedText,
                        QMessageBox::Ok);
        QVERIFY(ShowAndWait(&box));
        QVERIFY(Engine().IsSkinned(&box));
        QPushButton* ok = FirstButton(box);
        QVERIFY(ok != nullptr);

        // Same window colour and the same button ink as the main window.
        const QColor skinWindow = Window_->palette().color(QPalette::Window);
        QCOMPARE(box.palette().color(QPalette::Window), skinWindow);
        // A pixel near the corner lies outside the box's text and buttons; it shows that the
        // colour is really painted and not merely set in the palette.
        QCOMPARE(Picture(&box).pixelColor(2, 2), skinWindow);
        QCOMPARE(ok->palette().color(QPalette::ButtonText),
                 Window_->Btn_View->palette().color(QPalette::ButtonText));

        // Taking the skin off has to reach a box that is already open.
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
        // Without this the last comparison would prove nothing, since both pictures could be
        // skinned.
        QVERIFY(withoutDialogs != skinned);
        // The main window keeps its skin meanwhile.
        QVERIFY(Engine().IsSkinned(Window_->Btn_View));

        Engine().SetActive(false);
        // Nothing changes when the skin goes altogether, so the box had already been completely
        // plain.
        QCOMPARE(Picture(&box), withoutDialogs);
    }

    void otherWindowsFollowSkinAllForms() {
        // A window of its own, unrelated to the engine's: it gets the skin through SkinAllForms
        // alone and loses it with that switch, while the engine's own window keeps it.
        QWidget other;
        auto* button = new QPushButton(texts::ViewCaption, &other);
        (new QVBoxLayout(&other))->addWidget(button);
        QVERIFY(ShowAndWait(&other));
        QVERIFY(Engine().IsSkinned(button));

        Engine().SetSkinAllForms(false);
        QVERIFY(!Engine().IsSkinned(button));
        QVERIFY(Engine().IsSkinned(Window_->Btn_View));
    }

    void taggedWidgetKeepsThePlatformLook_data() {
        // The same checks run for both orders, because a tag set on a widget already on screen has
        // to change a look already applied.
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
            // The memos are empty, so their bars would not appear by themselves. The fixed size
            // keeps the memos from depending on the layout.
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            memo->setFixedSize(200, 60);
        }
        for (QWidget* widget :
             std::initializer_list<QWidget*>{plainButton, skinnedButton, plainMemo, skinnedMemo}) {
            layout->addWidget(widget);
        }
        const auto tag = [&] {
            // 9999 is the engine's DisabledTag at the start, as startsWithTheBuiltInSkinOn checks;
            // another number would not take the widget out of the skin.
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
        // The tag is on the memo alone, so its scroll bar must take the exclusion from its parent.
        QVERIFY(!Engine().IsSkinned(plainMemo->verticalScrollBar()));
        QVERIFY(Engine().IsSkinned(skinnedButton));

        QScrollBar* plainBar = plainMemo->verticalScrollBar();
        const QImage buttonWhileSkinned = Picture(plainButton);
        const QImage barWhileSkinned = Picture(plainBar);
        // The untagged twin is the control: it must change below, or unchanged tagged widgets
        // would only show that switching off did nothing.
        const QImage twinWhileSkinned = Picture(skinnedButton);

        Engine().SetActive(false);
        // A tagged widget looks the same with the skin on and off, so it had the platform look all
        // along.
        QCOMPARE(Picture(plainButton), buttonWhileSkinned);
        QCOMPARE(Picture(plainBar), barWhileSkinned);
        QVERIFY(Picture(skinnedButton) != twinWhileSkinned);
    }

    void removingTheTagGivesTheSkinBack() {
        QPushButton* button = Window_->Btn_View;
        const QImage skinned = Picture(button);
        // Tag changes take effect on a widget in view, with no call to the engine: setting the
        // property must change the picture, and resetting it must bring back the same pixels.
        button->setProperty(TSkinEngine::TagProperty, 9999);
        QVERIFY(Picture(button) != skinned);
        // 0 differs from the DisabledTag of 9999, so the widget counts as untagged again.
        button->setProperty(TSkinEngine::TagProperty, 0);
        QCOMPARE(Picture(button), skinned);
    }

    void widgetMovedOutOfATaggedParentTakesTheSkin() {
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* tagged = new QFrame;
        auto* untagged = new QFrame;
        // The tag sits on the frame and not on the button, so the button is plain only because of
        // where it is.
        tagged->setProperty(TSkinEngine::TagProperty, 9999);
        (new QVBoxLayout(tagged))->addWidget(new QPushButton(texts::ViewCaption));
        new QVBoxLayout(untagged);
        layout->addWidget(tagged);
        layout->addWidget(untagged);
        QVERIFY(ShowAndWait(&form));
        auto* button = tagged->findChild<QPushButton*>();
        const QColor skinInk = Window_->Btn_View->palette().color(QPalette::ButtonText);
        // Makes sure the button really starts out plain; otherwise the check after the move would
        // hold without any change.
        QVERIFY(button->palette().color(QPalette::ButtonText) != skinInk);

        // Adding the button to the other frame's layout reparents it, which is the one event that
        // tells the engine to look again; no tag is touched.
        untagged->layout()->addWidget(button);
        QCOMPARE(button->parentWidget(), untagged);
        QCOMPARE(button->palette().color(QPalette::ButtonText), skinInk);
    }

    void controlsMadeWhileSkinnedKeepTheirFormsFont() {
        // Made after the skin is on, two levels below a window with a font of its own.
        QWidget form;
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPointSize(14);
        // The font is set on the window alone, so the frame and the button inherit it. A style
        // sheet can break that inheritance for widgets made later, which is what is watched here.
        form.setFont(font);
        auto* frame = new QFrame(&form);
        auto* button = new QPushButton(texts::UpgradeCaption, frame);
        (new QVBoxLayout(&form))->addWidget(frame);
        (new QVBoxLayout(frame))->addWidget(button);
        QVERIFY(ShowAndWait(&form));
        // Compares the point size, which does not depend on the family being installed.
        QCOMPARE(button->font().pointSize(), 14);

        Engine().SetActive(false);
        QCOMPARE(button->font().pointSize(), 14);
    }

    void scrollBarIsSkinnedOnlyWithDrawScrollBar() {
        // The bar's length follows the memo's frame, which the skin's focus ring widens: with
        // the focus elsewhere the skinned and the plain frame are one width, and only the
        // bar's own drawing can differ.
        Window_->Btn_View->setFocus();
        QTRY_VERIFY(!Window_->Memo->hasFocus());
        QScrollBar* bar = Window_->Memo->verticalScrollBar();
        const QImage skinned = Picture(bar);
        Engine().SetDrawScrollBar(false);
        const QImage withoutSkinnedBar = Picture(bar);
        // The bar changes by its own switch while the engine stays active.
        QVERIFY(withoutSkinnedBar != skinned);
        // The rest of the window keeps its skin.
        QVERIFY(Engine().IsSkinned(Window_->Btn_View));
        Engine().SetActive(false);
        // Taking off the whole skin changes nothing more on the bar, so DrawScrollBar had already
        // left it plain.
        QCOMPARE(Picture(bar), withoutSkinnedBar);
    }

    // The focus ring: two pixels on every side, each at least 3:1 against the colour inside it
    // and the colour outside it; and, for an idle control, against what the same pixel shows
    // without the focus (so the focus is seen coming and going).
    void focusRingIsTwoPixelsAtThreeToOne_data() {
        // Holds the object name by which the test finds the control in the window; the row names
        // are only labels.
        QTest::addColumn<QString>("control");
        QTest::addColumn<TButtonState>("state");
        QTest::newRow("旧锁升级") << QStringLiteral("Btn_Upgrade") << TButtonState::Idle;
        QTest::newRow("信息查看") << QStringLiteral("Btn_View") << TButtonState::Idle;
        QTest::newRow("旧锁升级 hovered") << QStringLiteral("Btn_Upgrade") << TButtonState::Hovered;
        QTest::newRow("旧锁升级 pressed") << QStringLiteral("Btn_Upgrade") << TButtonState::Pressed;
        QTest::newRow("memo") << QStringLiteral("Memo") << TButtonState::Idle;
    }

    void focusRingIsTwoPixelsAtThreeToOne() {
        QFETCH(QString, control);
        QFETCH(TButtonState, state);
        Tmain& w = *Window_;
        QWidget* focused = w.findChild<QWidget*>(control);
        // The focus needs another place to rest for the first picture: the memo when a button is
        // tested, and Btn_View when the memo is. The cast gives both branches one type.
        QWidget* elsewhere = focused == w.Memo ? static_cast<QWidget*>(w.Btn_View) : w.Memo;
        // A widget reports hasFocus() only in the active window, so activation has to come before
        // the focus is waited for.
        w.activateWindow();
        elsewhere->setFocus();
        QTRY_VERIFY(elsewhere->hasFocus());
        // The state is set before both pictures, so that the focus is what differs between them.
        Enter(focused, state);
        const QImage unfocused = Picture(&w);
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());
        const QImage picture = Picture(&w);

        // In window coordinates, as the pictures show the whole window. QRect's right() and
        // bottom() are the last pixels inside, so a control at x 10 with width 75 has its right
        // edge at 84.
        const QRect r(focused->mapTo(&w, QPoint(0, 0)), focused->size());
        const struct {
            const char* Name;
            QPoint Edge;
            QPoint Inward;
        } sides[] = {
            {"left", {r.left(), r.center().y()}, {1, 0}},
            {"right", {r.right(), r.center().y()}, {-1, 0}},
            {"top", {r.center().x(), r.top()}, {0, 1}},
            {"bottom", {r.center().x(), r.bottom()}, {0, -1}},
        };
        // Samples the middle of each side, away from the corners. For a left edge at x 10 the ring
        // is read at 10 and 11, the inside at 12 and the outside at 9.
        for (const auto& side : sides) {
            const QColor ring = picture.pixelColor(side.Edge);
            const auto report = [&](const char* what, const QColor& other) {
                return qPrintable(QStringLiteral("%1 side: ring %2, %3 %4")
                                      .arg(QLatin1String(side.Name), ring.name(),
                                           QLatin1String(what), other.name()));
            };
            const QColor second = picture.pixelColor(side.Edge + side.Inward);
            QVERIFY2(second == ring, report("second pixel", second));
            const QColor inside = picture.pixelColor(side.Edge + 2 * side.Inward);
            QVERIFY2(Contrast(ring, inside) >= 3.0, report("inside", inside));
            // A control that touches the window's border has no pixel outside it on that side, so
            // there is nothing to compare.
            if (const QPoint out = side.Edge - side.Inward; picture.rect().contains(out)) {
                const QColor outside = picture.pixelColor(out);
                QVERIFY2(Contrast(ring, outside) >= 3.0, report("outside", outside));
            }
            // Limited to idle controls, as the rule above the table says; hover and press change
            // the button's look by themselves.
            if (state == TButtonState::Idle) {
                const QColor before = unfocused.pixelColor(side.Edge);
                QVERIFY2(Contrast(ring, before) >= 3.0, report("unfocused", before));
            }
        }
    }

    // Under the ring a focused button still shows the mouse over it and its press.
    void focusedButtonStillShowsHoverAndPress() {
        // Focus is given first and kept throughout, so the three pictures differ by the mouse
        // state alone.
        QPushButton* button = Window_->Btn_Upgrade;
        Window_->activateWindow();
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        Enter(button, TButtonState::Idle);
        const QImage idle = Picture(button);
        Enter(button, TButtonState::Hovered);
        const QImage hovered = Picture(button);
        // The mouse is still over the button here, so the pressed look must also stand out from
        // the hovered one.
        Enter(button, TButtonState::Pressed);
        const QImage pressed = Picture(button);
        QVERIFY(hovered != idle);
        QVERIFY(pressed != idle);
        QVERIFY(pressed != hovered);
    }

    void buttonsKeepTheirInkOnlyWhenAskedTo() {
        QPushButton* button = Window_->Btn_View;
        const QColor skinInk = button->palette().color(QPalette::ButtonText);
        // The option changes the ink at once, with the skin still on.
        Engine().SetNoChangeButtonsFontColor(true);
        const QColor ownInk = button->palette().color(QPalette::ButtonText);
        QVERIFY(ownInk != skinInk);
        Engine().SetActive(false);
        // With the skin gone the ink is still the same, so what the option showed was the button's
        // own colour and not another one of the skin.
        QCOMPARE(button->palette().color(QPalette::ButtonText), ownInk);
    }

    void unknownSkinLeavesTheApplicationPlain() {
        // The plain picture is taken from the same window, so the comparison below is free of
        // differences between windows.
        Engine().SetActive(false);
        const QImage plain = Picture(Window_.get());
        Engine().SetActive(true);
        Engine().SetSkinName(QStringLiteral("no such skin"));
        // Being active and having a skin to show are separate: the engine stays switched on with
        // an unknown name but installs nothing.
        QVERIFY(Engine().Active());
        QVERIFY(qApp->styleSheet().isEmpty());
        QVERIFY(!Engine().IsSkinned(Window_->Btn_View));
        QCOMPARE(Picture(Window_.get()), plain);

        // A known name is enough to bring the skin back; SetActive is not called again.
        Engine().SetSkinName(QStringLiteral("MP10"));
        QVERIFY(Picture(Window_.get()) != plain);
    }
};

int main(int argc, char* argv[]) {
    return RunOffscreen<SkinEngineTest>(argc, argv);
}

#include "SkinEngineTest.moc"
