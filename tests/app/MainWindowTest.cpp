// Tests of the main window's layout, settings, focus order and append-only memo (offscreen).
#include "AppVersion.h"
#include "OffscreenMain.h"
#include "ProgramTexts.h"
#include "SkinEngine.h"
#include "Startup.h"
#include "UpgradeSoftdog.h"

#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>

namespace {

// Qt caches the interface of an object and owns it, so callers must not delete it. Asking twice
// for the same live object gives the same pointer, which lets the tests compare interfaces by
// address.
QAccessibleInterface* Accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Lists direct children only, in the order of the parent's child list, which is the order of
// creation unless a widget is raised or lowered later. Children that are not widgets are left out.
QStringList WidgetChildNames(const QWidget* parent) {
    QStringList names;
    const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (const QWidget* child : children) {
        names << child->objectName();
    }
    return names;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Owns the window under test. It is null between tests, and for a moment while
    // settingsCanTurnTheSkinOff replaces the window.
    std::unique_ptr<Tmain> Window_;

    // A shown, active window: geometry comes from the layout, focus needs an active window.
    Tmain& Shown() {
        Window_->show();
        Window_->activateWindow();
        // Runs the event loop until the window is active or the wait times out. A timeout only
        // warns, because QVERIFY returns without a value and can't be used in a function that
        // returns a reference; the focus checks of the calling test then fail by themselves.
        if (!QTest::qWaitForWindowActive(Window_.get())) {
            qWarning("the window did not become active");
        }
        return *Window_;
    }

private slots:
    void init() { Window_ = CreateMainWindow(); }
    void cleanup() { Window_.reset(); }

    void startUpGivesTheApplicationItsIdentity() {
        SetUpApplication();
        // ASCII, as the window class it becomes under X11 and the desktop entry's StartupWMClass.
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("UPSoftdog"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(LOCKUTIL_PRODUCT_VERSION));
        QCOMPARE(qApp->property("fileDescription").toString(), QStringLiteral("升级数字安全锁"));
        QCOMPARE(qApp->property("fileVersion").toString(), QStringLiteral(LOCKUTIL_FILE_VERSION));
        QCOMPARE(qApp->property("languageId").toInt(), 2052);
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.securitylock.upsoftdog"));
        QVERIFY(!QApplication::windowIcon().isNull());
        // Making the window does not show it; tests that need it on screen go through Shown.
        QVERIFY(!Window_->isVisible());
        // The toolkit's own texts are Chinese too: a message box's OK reads 确定.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("错误提示"), QStringLiteral("x"),
                        QMessageBox::Ok);
        // The box is never shown. Its button already has its text, taken from the translator when
        // the button was made.
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    void windowHasItsFixedFormSettings() {
        Tmain& w = *Window_;
        QCOMPARE(w.objectName(), QStringLiteral("main"));
        QCOMPARE(w.windowTitle(), texts::Caption);
        QCOMPARE(w.size(), QSize(440, 178));
        QCOMPARE(w.minimumSize(), QSize(440, 178));
        QCOMPARE(w.maximumSize(), QSize(440, 178));

        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

        const QFont font = w.font();
        QCOMPARE(font.families().value(0), QStringLiteral("MS Sans Serif"));
        QCOMPARE(font.pointSize(), 8);

        // The application's icon, which the window carries.
        SetUpApplication();
        const QIcon icon = w.windowIcon();
        QVERIFY(!icon.isNull());
        // Every size up to 128, so title bars and task switchers are sharp at twice the scale.
        for (const int size : {16, 24, 32, 48, 64, 128}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QString::number(size)));
        }
    }

    void windowTakesTheButtonFaceColourWhenUnskinned() {
        // The skin is on by default, so it has to be switched off before the plain palette can be
        // looked at.
        Window_->SkinEngine1->SetActive(false);
        const QPalette palette = Window_->palette();
        QCOMPARE(palette.color(QPalette::Window), palette.color(QPalette::Button));
    }

    void windowIsCentredAndKeepsItsSizeWhenShown() {
        Tmain& w = Shown();
        QCOMPARE(w.size(), QSize(440, 178));
        // The available area leaves out panels and docks, and frameGeometry includes the window's
        // frame, so it is the whole framed window that must be centred.
        const QPoint screenCentre = w.screen()->availableGeometry().center();
        const QPoint offset = w.frameGeometry().center() - screenCentre;
        // The offset is the sum of both distances, which leaves room for rounding when sizes are
        // halved: (1, -1) gives 2 and passes, (2, 1) gives 3 and fails.
        QVERIFY2(
            offset.manhattanLength() <= 2,
            qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
        // A size beyond the maximum is clamped, so the request for 800 by 600 must change nothing.
        w.resize(800, 600);
        QCOMPARE(w.size(), QSize(440, 178));
    }

    void controlsAreCreatedInOrder() {
        QCOMPARE(WidgetChildNames(Window_.get()), (QStringList{"Memo", "Panel"}));
        // The extra parentheses keep the commas of the braced list from being read as further
        // macro arguments.
        QCOMPARE(WidgetChildNames(Window_->Panel),
                 (QStringList{"Btn_Upgrade", "Btn_View", "StaticText1"}));
        // The skin engine is in neither list of widgets above, so it is looked up as a plain
        // QObject by its name.
        QCOMPARE(Window_->findChild<QObject*>(QStringLiteral("SkinEngine1")), Window_->SkinEngine1);
    }

    void controlHasItsPlaceAndCaption_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");

        // Places are relative to the parent. The memo's height of 128 and the panel's 50 add up to
        // the window's 178. In the panel, the upgrade button ends at 264 + 80 = 344, the view
        // button starts 8 further on at 352 and ends at 432, 8 short of the right edge.
        QTest::newRow("Memo") << "Memo"
                              << "QPlainTextEdit"
                              << "main" << QRect(0, 0, 440, 128) << QString();
        QTest::newRow("Panel") << "Panel"
                               << "QFrame"
                               << "main" << QRect(0, 128, 440, 50) << QString();
        QTest::newRow("Btn_Upgrade") << "Btn_Upgrade"
                                     << "QPushButton"
                                     << "Panel" << QRect(264, 9, 80, 30) << texts::UpgradeCaption;
        QTest::newRow("Btn_View") << "Btn_View"
                                  << "QPushButton"
                                  << "Panel" << QRect(352, 9, 80, 30) << texts::ViewCaption;
        QTest::newRow("StaticText1") << "StaticText1"
                                     << "QLabel"
                                     << "Panel" << QRect(8, 8, 233, 33) << texts::Note;
    }

    void controlHasItsPlaceAndCaption() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);

        Tmain& w = Shown();
        const QWidget* control = w.findChild<QWidget*>(name);
        QVERIFY(control != nullptr);
        // inherits also accepts subclasses, so a control may be of a class derived from the one
        // named in the row.
        QVERIFY(control->inherits(kind.toLatin1().constData()));
        QCOMPARE(control->parentWidget()->objectName(), parent);
        QCOMPARE(control->geometry(), geometry);
        QVERIFY(control->isVisible());

        // Stays empty for the panel, which matches none of the three casts, and so equals the
        // empty caption in its row.
        QString text;
        if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            text = button->text();
        } else if (const auto* label = qobject_cast<const QLabel*>(control)) {
            text = label->text();
        } else if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control)) {
            text = memo->toPlainText();
        }
        QCOMPARE(text, caption);
    }

    void everyCaptionRendersInTheFormFont() {
        const QFontMetrics metrics(Window_->font());
        const QStringList captions{Window_->windowTitle(), Window_->Btn_Upgrade->text(),
                                   Window_->Btn_View->text(), Window_->StaticText1->text()};
        for (const QString& caption : captions) {
            // Goes by whole code points, so a character outside the basic plane is checked once
            // and not as two surrogate halves.
            for (const char32_t ch : caption.toUcs4()) {
                // The message pads the code to at least four hexadecimal digits: a missing "A"
                // would be reported as U+0041.
                QVERIFY2(metrics.inFontUcs4(ch),
                         qPrintable(QStringLiteral("no glyph for U+%1 in %2")
                                        .arg(ch, 4, 16, QChar(u'0'))
                                        .arg(caption)));
            }
        }
        // The classic face is missing here; a Chinese face from the list stands in for it.
        QVERIFY(!QFontInfo(Window_->font()).family().isEmpty());
    }

    void memoIsAnEmptyEditableWrappingMemo() {
        const QPlainTextEdit* memo = Window_->Memo;
        QVERIFY(memo->toPlainText().isEmpty());
        // An empty document still has one block. The first added line has to fill that block and
        // not start a second one, or the memo would begin with a blank line.
        QCOMPARE(memo->document()->blockCount(), 1);
        QVERIFY(!memo->isReadOnly());
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(memo->property("imeName").toString(),
                 QStringLiteral("中文 (简体) - 搜狗拼音输入法"));
    }

    void informationLabelsLineTheirValuesUp() {
        // Each label is 16 bytes in code page 936; in the memo's font that is one width.
        const QFontMetrics metrics(Window_->Memo->font());
        // Measured in pixels and not in characters, because the values line up on screen only if
        // the labels are equally wide in the memo's own font.
        const int width = metrics.horizontalAdvance(texts::NumberLabel);
        QCOMPARE(metrics.horizontalAdvance(texts::CategoryLabel), width);
        QCOMPARE(metrics.horizontalAdvance(texts::CodeLabel), width);
        QCOMPARE(Window_->Memo->font().pointSize(), Window_->font().pointSize());
    }

    void noteIsBoldAndWrapsToTwoLinesInsideItsBox() {
        const QLabel* note = Window_->StaticText1;
        QVERIFY(note->wordWrap());
        QVERIFY(note->font().bold());
        QCOMPARE(note->font().pointSize(), Window_->font().pointSize());
        const int lineHeight = QFontMetrics(note->font()).height();
        const int height = note->heightForWidth(233);
        QVERIFY2(height >= 2 * lineHeight && height <= 33,
                 qPrintable(
                     QStringLiteral("needs %1 px for lines of %2 px").arg(height).arg(lineHeight)));
    }

    void tabVisitsMemoThenTheButtons() {
        Tmain& w = Shown();
        // The panel and the note refuse the focus, so Tab passes from the memo straight to the
        // first button.
        QCOMPARE(w.Panel->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w.StaticText1->focusPolicy(), Qt::NoFocus);

        w.Memo->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w.Memo);
        // The memo comes last because Tab after the last button has to wrap round to the start.
        const QList<QWidget*> expected{w.Btn_Upgrade, w.Btn_View, w.Memo};
        for (QWidget* next : expected) {
            // The key goes to whichever widget has the focus at that moment, so each step starts
            // where the one before it ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Tab left the memo instead of typing into it.
        QVERIFY(w.Memo->toPlainText().isEmpty());
    }

    void assistiveToolsSeeTheWindowAsAFrameWithNamedControls() {
        Tmain& w = Shown();
        QAccessibleInterface* window = Accessible(&w);
        QVERIFY(window != nullptr);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), texts::Caption);

        // One row for each control that takes the focus. The upgrade button is the only one
        // expected to carry a description, and that is the text of the note beside it.
        const struct {
            QWidget* Control;
            QAccessible::Role Role;
            QString Name;
            QString Description;
        } controls[] = {
            {w.Memo, QAccessible::EditableText, texts::MemoName, QString()},
            {w.Btn_Upgrade, QAccessible::Button, texts::UpgradeCaption, texts::Note},
            {w.Btn_View, QAccessible::Button, texts::ViewCaption, QString()},
        };
        for (const auto& c : controls) {
            QAccessibleInterface* control = Accessible(c.Control);
            QCOMPARE(control->role(), c.Role);
            QCOMPARE(control->text(QAccessible::Name), c.Name);
            QCOMPARE(control->text(QAccessible::Description), c.Description);
        }

        // The note is the upgrade button's label, not a text on its own.
        QAccessibleInterface* note = Accessible(w.StaticText1);
        // The relation is checked from both ends: the button names the note as its label, and the
        // note names the button as what it labels. Each end must give exactly one partner, which
        // rules out a duplicate entry.
        const auto labels = Accessible(w.Btn_Upgrade)->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first, note);
        const auto labelled = note->relations(QAccessible::Labelled);
        QCOMPARE(labelled.size(), 1);
        QCOMPARE(labelled.first().first, Accessible(w.Btn_Upgrade));
        QVERIFY(Accessible(w.Btn_View)->relations(QAccessible::Label).isEmpty());

        // The window's children lead to the notice, and the notice back to the window.
        QAccessibleInterface* notice = nullptr;
        // Walks the children as an assistive tool would. Index, child and parent must agree in
        // both directions, or a tool could go down into the window and not find its way back.
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* child = window->child(i);
            QVERIFY(child != nullptr);
            QCOMPARE(window->indexOfChild(child), i);
            QCOMPARE(child->parent(), window);
            if (child->role() == QAccessible::Notification) {
                notice = child;
            }
        }
        QVERIFY2(notice != nullptr, "no notice among the window's children");
        // Before the first command the notice has no text and reports itself invisible, so there
        // is nothing to read out yet.
        QVERIFY(notice->text(QAccessible::Name).isEmpty());
        QVERIFY(notice->state().invisible);
    }

    // A screen reader speaks a notification as it is shown (the bridge test on the real bus sees
    // that event): after each press the notice holds that press's lines, all and only those.
    void eachCommandPutsItsNewLinesInTheNotice() {
        Tmain& w = Shown();
        QAccessibleInterface* window = Accessible(&w);
        // Takes the notice to be the window's last child; the role check that follows stops the
        // test if that order changes.
        QAccessibleInterface* notice = window->child(window->childCount() - 1);
        QCOMPARE(notice->role(), QAccessible::Notification);
        const QString viewLines =
            QStringList{texts::NotInsertedOrOld, texts::Separator}.join(u'\n');
        const QString upgradeLines = QStringList{texts::OpenFailed, texts::Separator}.join(u'\n');

        QTest::mouseClick(w.Btn_View, Qt::LeftButton);
        QCOMPARE(notice->text(QAccessible::Name), viewLines);
        QTest::mouseClick(w.Btn_Upgrade, Qt::LeftButton);
        QCOMPARE(notice->text(QAccessible::Name), upgradeLines);
        // Pressing View a second time shows that the notice is replaced and not added to: after
        // three presses it holds two lines, while the memo keeps growing.
        QTest::mouseClick(w.Btn_View, Qt::LeftButton);
        QCOMPARE(notice->text(QAccessible::Name), viewLines);
        QVERIFY(!notice->state().invisible);
        // A magnifier following what is spoken goes to the memo.
        QCOMPARE(notice->rect(), QRect(w.Memo->mapToGlobal(QPoint(0, 0)), w.Memo->size()));
    }

    // Return, keypad Enter and Space each press the button that has the focus, reached by Tab.
    void keysPressTheFocusedButton_data() {
        // Key and modifiers travel as plain int, so the columns need no registered enum type; the
        // test casts them back before it sends the key.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }

    void keysPressTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Tmain& w = Shown();
        w.Memo->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w.Memo);

        const struct {
            QWidget* Button;
            QStringList Lines; // what its command adds without a lock
        } stops[] = {
            {w.Btn_Upgrade, {texts::OpenFailed, texts::Separator}},
            {w.Btn_View, {texts::NotInsertedOrOld, texts::Separator}},
        };
        // The expected memo text, which grows with each stop: two lines after the upgrade button,
        // four after the view button.
        QStringList memo;
        for (const auto& stop : stops) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), stop.Button);
            QTest::keyClick(stop.Button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            memo << stop.Lines;
            QCOMPARE(w.Memo->toPlainText(), memo.join(u'\n'));
            // A press must leave the focus on its button, since the next Tab starts from there.
            QCOMPARE(QApplication::focusWidget(), stop.Button);
        }
    }

    void escapeLeavesEveryControlAsItWas() {
        Tmain& w = Shown();
        // Puts a line in the memo first, so that Escape clearing the text would be noticed.
        w.AddLine(texts::Opened);
        // The list's type is written out because the pointers are of different classes and no
        // common type would be deduced.
        for (QWidget* stop : std::initializer_list<QWidget*>{w.Memo, w.Btn_Upgrade, w.Btn_View}) {
            stop->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), stop);
            QTest::keyClick(stop, Qt::Key_Escape);
            QCOMPARE(QApplication::focusWidget(), stop);
            QVERIFY(w.isVisible());
            QCOMPARE(w.Memo->toPlainText(), texts::Opened);
        }
    }

    // A user of a high-contrast theme turns the skin off: the window and its boxes keep the
    // platform's own look.
    void settingsCanTurnTheSkinOff() {
        // The window from init has to be gone before the next one is made. Plain assignment would
        // build the new window while the old one still lived, and the style sheet checked below
        // belongs to the whole application.
        Window_.reset();
        TDeploymentSettings settings;
        settings.SkinActive = false;
        Window_ = std::make_unique<Tmain>(settings, nullptr);
        Tmain& w = Shown();
        QVERIFY(!w.SkinEngine1->Active());
        QVERIFY(qApp->styleSheet().isEmpty());
        {
            // The box is a child of the window but lives on the stack. The inner scope destroys it
            // before Window_ is reset; otherwise the window would delete its child itself, which
            // is an error for an object on the stack.
            QMessageBox box(QMessageBox::Question, texts::UnfinishedCaption,
                            texts::WriteSettingsQuestion, QMessageBox::Yes | QMessageBox::No, &w);
            box.show();
            for (QWidget* widget :
                 std::initializer_list<QWidget*>{&w, w.Memo, w.Btn_Upgrade, &box}) {
                QVERIFY(!w.SkinEngine1->IsSkinned(widget));
            }
        }

        // The default is the skin.
        Window_.reset();
        Window_ = CreateMainWindow();
        QVERIFY(Window_->SkinEngine1->Active());
        // Shows that IsSkinned can answer true, so the checks for false above are not passing for
        // want of a skin.
        QVERIFY(Window_->SkinEngine1->IsSkinned(Window_->Btn_Upgrade));
    }

    void addLineAppendsExactLinesInOrder_data() {
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("one line") << QStringList{texts::Opened};
        QTest::newRow("several lines")
            << (texts::InfoLines(QStringLiteral("0A1B2C3D"), QStringLiteral("01"),
                                 QStringLiteral("1234567890"))
                << texts::Separator);
        QTest::newRow("spaces kept")
            << QStringList{QStringLiteral("  leading"), QStringLiteral("trailing   "),
                           QStringLiteral("in   between\tand tab"), QStringLiteral("   ")};
        // The empty line has to keep its place: the memo must read as a line break followed by
        // "after", with two blocks.
        QTest::newRow("empty first line") << QStringList{QString(), QStringLiteral("after")};
        QTest::newRow("empty lines between")
            << QStringList{QStringLiteral("a"), QString(), QString(), QStringLiteral("b")};
        QTest::newRow("mixed punctuation") << QStringList{texts::NoUpgradeNeeded};
        // Tags and entities must come out letter for letter, which fails if a line is ever added
        // as rich text.
        QTest::newRow("markup stays text")
            << QStringList{QStringLiteral("<b>not bold</b> &amp; 100%")};
    }

    void addLineAppendsExactLinesInOrder() {
        QFETCH(QStringList, lines);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            Window_->AddLine(lines[i]);
            // Each call adds exactly one line and leaves the ones before it as they were.
            QCOMPARE(Window_->Memo->toPlainText(), lines.mid(0, i + 1).join(u'\n'));
        }
        // Counts blocks as well as text, because a single empty line leaves the text empty, the
        // same as no line at all.
        QCOMPARE(Window_->Memo->document()->blockCount(), lines.size());
    }

    void addLineKeepsWhatTheUserTypedAndCannotBeUndone() {
        Tmain& w = Shown();
        w.Memo->setFocus();
        // The typed text has no line end, so this also checks that the first added line starts on
        // a line of its own.
        QTest::keyClicks(w.Memo, QStringLiteral("typed"));
        w.AddLine(QStringLiteral("first"));
        w.AddLine(QStringLiteral("second"));
        QCOMPARE(w.Memo->toPlainText(), QStringLiteral("typed\nfirst\nsecond"));

        // Undo must take back neither the added lines nor the user's typing before them: adding a
        // line leaves nothing to undo.
        QTest::keySequence(w.Memo, QKeySequence::Undo);
        QCOMPARE(w.Memo->toPlainText(), QStringLiteral("typed\nfirst\nsecond"));
    }

    void addLineScrollsTheNewLineIntoView() {
        Tmain& w = Shown();
        QScrollBar* bar = w.Memo->verticalScrollBar();
        for (int i = 0; i < 40; ++i) {
            w.AddLine(QStringLiteral("line %1").arg(i));
        }
        // Makes sure there is something to scroll. With a maximum of 0 the later comparison of
        // value and maximum would pass without proving anything.
        QVERIFY(bar->maximum() > 0);
        // Even when the user has scrolled back to the top, the next line is brought into view.
        bar->setValue(0);
        w.AddLine(QStringLiteral("the last line"));
        // The view follows once the event loop runs again, as it does after every command.
        QTRY_COMPARE(bar->value(), bar->maximum());
        // The cursor's rectangle is in viewport coordinates, so this checks that the end of the
        // new line is really visible, not merely that the bar is at its end.
        QVERIFY(w.Memo->viewport()->rect().contains(w.Memo->cursorRect()));
        QCOMPARE(w.Memo->textCursor().block().text(), QStringLiteral("the last line"));
    }

    void longLinesWrapAtTheMemoWidth_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("words") << QStringLiteral("word ").repeated(60);
        QTest::newRow("Chinese") << texts::NotInsertedOrOld.repeated(3);
        // 128 characters without a space: there is no word boundary to wrap at, so the line has to
        // break inside the word.
        QTest::newRow("no break") << QStringLiteral("0123456789ABCDEF").repeated(8);
    }

    void longLinesWrapAtTheMemoWidth() {
        QFETCH(QString, line);
        Tmain& w = Shown();
        w.AddLine(line);
        // Wrapping belongs to the layout alone: the text stays one block without added line
        // breaks, while the layout splits it into several lines.
        const QTextBlock block = w.Memo->document()->firstBlock();
        QCOMPARE(block.text(), line);
        QVERIFY(block.layout()->lineCount() > 1);
        // The horizontal bar is hidden, so text beyond the right edge would be out of a mouse
        // user's reach; a maximum of 0 shows that there is none.
        QCOMPARE(w.Memo->horizontalScrollBar()->maximum(), 0);
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            // The natural width is what the text itself takes up, not the width offered to the
            // line, so an overlong line can't hide behind the layout's setting.
            QVERIFY(block.layout()->lineAt(i).naturalTextWidth() <= w.Memo->viewport()->width());
        }
    }
};

int main(int argc, char* argv[]) {
    return RunOffscreen<MainWindowTest>(argc, argv);
}

#include "MainWindowTest.moc"
