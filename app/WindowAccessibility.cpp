// The main window's accessible interfaces: the frame with its notice, and the notice itself.
#include "WindowAccessibility.h"

#include "UpgradeSoftdog.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

// The main window as a frame (a top-level widget is otherwise a mere filler to assistive
// tools), named by its caption, with the command notice after its widgets.
class TFormAccessible : public QAccessibleWidget {
public:
    explicit TFormAccessible(QWidget* form) : QAccessibleWidget(form, QAccessible::Window) {}

    int childCount() const override {
        return QAccessibleWidget::childCount() + (Notice() != nullptr ? 1 : 0);
    }

    QAccessibleInterface* child(int index) const override {
        if (TCommandNotice* notice = Notice(); notice != nullptr && index == WidgetCount()) {
            return QAccessible::queryAccessibleInterface(notice);
        }
        return QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child != nullptr && Notice() != nullptr && child->object() == Notice()) {
            return WidgetCount();
        }
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    int WidgetCount() const { return QAccessibleWidget::childCount(); }

    TCommandNotice* Notice() const {
        return widget()->findChild<TCommandNotice*>(QString(), Qt::FindDirectChildrenOnly);
    }
};

// The notice: a notification whose name is the last command's lines.
class TCommandNoticeAccessible : public QAccessibleObject {
public:
    explicit TCommandNoticeAccessible(TCommandNotice* notice) : QAccessibleObject(notice) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(Notice()->parent());
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? Notice()->Text() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }

    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = Notice()->Text().isEmpty();
        state.readOnly = true;
        return state;
    }

    // The area where the lines appear, for a magnifier that follows what is spoken.
    QRect rect() const override {
        const QWidget* shownIn = Notice()->ShownIn();
        if (shownIn == nullptr || !shownIn->isVisible()) {
            return {};
        }
        return {shownIn->mapToGlobal(QPoint(0, 0)), shownIn->size()};
    }

private:
    TCommandNotice* Notice() const { return static_cast<TCommandNotice*>(object()); }
};

QAccessibleInterface* WindowAccessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String(Tmain::staticMetaObject.className()) && object->isWidgetType()) {
        return new TFormAccessible(static_cast<QWidget*>(object));
    }
    if (key == QLatin1String(TCommandNotice::staticMetaObject.className())) {
        return new TCommandNoticeAccessible(static_cast<TCommandNotice*>(object));
    }
    return nullptr;
}

} // namespace

TCommandNotice::TCommandNotice(QWidget* shownIn, QWidget* window)
    : QObject(window), ShownIn_(shownIn) {
    setObjectName(QStringLiteral("CommandNotice"));
}

void TCommandNotice::Announce(const QStringList& lines) {
    if (lines.isEmpty()) {
        return;
    }
    // Each command's lines are a notice that appears anew: taken away, given its text, shown.
    QAccessibleEvent hidden(this, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hidden);
    Text_ = lines.join(u'\n');
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void InstallWindowAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&WindowAccessibleFactory);
        return true;
    }();
    (void)installed;
}
