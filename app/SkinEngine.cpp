// The skin engine: composes the built-in skin's style sheet and marks the widgets it draws.
#include "SkinEngine.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QStringList>
#include <QStyle>
#include <QWidget>

namespace {

// Built-in skins live in the resources, one folder a skin, one style sheet file a part.
const QString SkinRoot = QStringLiteral(":/skins");
const QString BasePart = QStringLiteral("base.qss");
const QString ScrollBarPart = QStringLiteral("scrollbar.qss");
const QString ButtonTextPart = QStringLiteral("button-text.qss");

const QString FormMarker = QStringLiteral("form");
const QString ControlMarker = QStringLiteral("control");

// Only one engine can own the application style sheet at a time.
TSkinEngine* CurrentEngine = nullptr;

QString ReadPart(const QString& skin, const QString& part) {
    QFile file(SkinRoot + u'/' + skin + u'/' + part);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The font a widget inherits: that of the nearest ancestor in its window with a font of its
// own, else the application's font for its kind of widget.
QFont InheritedFont(const QWidget* widget) {
    if (!widget->isWindow()) {
        for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
            if (w->testAttribute(Qt::WA_SetFont)) {
                return w->font();
            }
            if (w->isWindow()) {
                break;
            }
        }
    }
    return QApplication::font(widget);
}

// Under an application style sheet, widgets stop inheriting fonts: one made inside a styled
// parent starts with the application's font, and one polished again gets the application's
// font back. A font of the widget's own survives both, so each widget takes the font it
// should inherit as its own before the sheet first sees it. It keeps it when the skin is
// taken off: the form's fonts are fixed, and a parent's later change of font would not reach
// its children under the sheet anyway.
void KeepInheritedFont(QWidget* widget) {
    if (!widget->testAttribute(Qt::WA_SetFont)) {
        widget->setFont(InheritedFont(widget));
    }
}

bool HasTag(const QWidget* widget, int tag) {
    const QVariant value = widget->property(TSkinEngine::TagProperty);
    bool ok = false;
    return value.isValid() && value.toInt(&ok) == tag && ok;
}

} // namespace

TSkinEngine::TSkinEngine(QWidget* owner) : QObject(owner), Owner_(owner) {}

TSkinEngine::~TSkinEngine() {
    Withdraw();
}

void TSkinEngine::SetActive(bool active) {
    if (active == Active_) {
        return;
    }
    Active_ = active;
    if (Active_) {
        Apply();
    } else {
        Withdraw();
    }
}

void TSkinEngine::SetBuiltIn(bool builtIn) {
    BuiltIn_ = builtIn;
    Reapply();
}

void TSkinEngine::SetSkinAllForms(bool on) {
    SkinAllForms_ = on;
    Reapply();
}

void TSkinEngine::SetSkinDialogs(bool on) {
    SkinDialogs_ = on;
    Reapply();
}

void TSkinEngine::SetDrawScrollBar(bool on) {
    DrawScrollBar_ = on;
    Reapply();
}

void TSkinEngine::SetDisabledTag(int tag) {
    DisabledTag_ = tag;
    Reapply();
}

void TSkinEngine::SetNoChangeButtonsFontColor(bool on) {
    NoChangeButtonsFontColor_ = on;
    Reapply();
}

void TSkinEngine::SetSkinName(const QString& name) {
    SkinName_ = name;
    Reapply();
}

bool TSkinEngine::IsSkinned(const QWidget* widget) const {
    return widget != nullptr && !Marker(widget).isEmpty();
}

QStringList TSkinEngine::BuiltInSkins() {
    return QDir(SkinRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

bool TSkinEngine::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Polish:
        // Sent before the style polishes the widget, so the marker is in place when the style
        // sheet's selectors are matched.
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            KeepInheritedFont(widget);
            UpdateMarker(widget);
        }
        break;
    case QEvent::ParentChange:
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            Remark(widget);
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // The skin draws a wider frame around what has the focus; a scroll area places its
        // viewport and bars inside its frame only on a style change, so it is told of one.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(watched);
            area != nullptr && !Marker(area).isEmpty()) {
            QEvent changed(QEvent::StyleChange);
            QCoreApplication::sendEvent(area, &changed);
        }
        break;
    case QEvent::DynamicPropertyChange:
        if (static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == TagProperty) {
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                Remark(widget);
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QString TSkinEngine::ComposeStyleSheet() const {
    if (!BuiltIn_ || SkinName_.isEmpty() || !BuiltInSkins().contains(SkinName_)) {
        return {};
    }
    QString sheet = ReadPart(SkinName_, BasePart);
    if (DrawScrollBar_) {
        sheet += ReadPart(SkinName_, ScrollBarPart);
    }
    if (!NoChangeButtonsFontColor_) {
        sheet += ReadPart(SkinName_, ButtonTextPart);
    }
    return sheet;
}

QString TSkinEngine::Marker(const QWidget* widget) const {
    if (!Active_ || CurrentEngine != this || StyleSheet_.isEmpty()) {
        return {};
    }
    // A tagged widget keeps the platform's look for everything drawn inside it as well
    // (a memo's scroll bars, a panel's buttons).
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (HasTag(w, DisabledTag_)) {
            return {};
        }
        if (w->isWindow()) {
            break;
        }
    }
    const QWidget* window = widget->window();
    const bool ownerForm = Owner_ != nullptr && window == Owner_->window();
    if (!ownerForm) {
        const bool dialog = qobject_cast<const QDialog*>(window) != nullptr;
        if (dialog ? !SkinDialogs_ : !SkinAllForms_) {
            return {};
        }
    }
    return widget->isWindow() ? FormMarker : ControlMarker;
}

bool TSkinEngine::UpdateMarker(QWidget* widget) const {
    const QString marker = Marker(widget);
    const QVariant current = widget->property(MarkerProperty);
    if (marker.isEmpty()) {
        if (!current.isValid()) {
            return false;
        }
        widget->setProperty(MarkerProperty, QVariant());
        return true;
    }
    if (current.toString() == marker) {
        return false;
    }
    widget->setProperty(MarkerProperty, marker);
    return true;
}

void TSkinEngine::Remark(QWidget* root) const {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // An unpolished widget is marked when it is polished; a polished one whose marker
        // changed must be polished again for the style sheet to see the change.
        if (UpdateMarker(widget) && widget->testAttribute(Qt::WA_WState_Polished)) {
            widget->style()->unpolish(widget);
            widget->style()->polish(widget);
            widget->update();
        }
    }
}

void TSkinEngine::Apply() {
    if (CurrentEngine != nullptr && CurrentEngine != this) {
        // The other engine's window loses its skin to this one.
        CurrentEngine->Active_ = false;
        CurrentEngine->Withdraw();
    }
    CurrentEngine = this;
    StyleSheet_ = ComposeStyleSheet();
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        KeepInheritedFont(widget);
        UpdateMarker(widget);
    }
    // Setting the sheet polishes every widget again, with the markers above in place.
    qApp->setStyleSheet(StyleSheet_);
}

void TSkinEngine::Withdraw() {
    if (CurrentEngine != this) {
        return;
    }
    CurrentEngine = nullptr;
    StyleSheet_.clear();
    qApp->removeEventFilter(this);
    qApp->setStyleSheet(QString());
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* widget : widgets) {
        widget->setProperty(MarkerProperty, QVariant());
    }
}

void TSkinEngine::Reapply() {
    if (Active_) {
        Apply();
    }
}
