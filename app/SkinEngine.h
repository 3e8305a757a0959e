// The skin engine: draws every window and dialog of the program in one built-in skin.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

// A non-visual component owned by the main window. While active it skins the whole application
// through one application style sheet compiled from its built-in skin; each widget it draws
// carries a marker property that the sheet's selectors require, so a widget it must leave alone
// (tag equal to DisabledTag, a dialog while dialogs are off, ...) keeps the platform's own look.
class TSkinEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(bool BuiltIn READ BuiltIn WRITE SetBuiltIn)
    Q_PROPERTY(bool SkinAllForms READ SkinAllForms WRITE SetSkinAllForms)
    Q_PROPERTY(bool SkinDialogs READ SkinDialogs WRITE SetSkinDialogs)
    Q_PROPERTY(bool DrawScrollBar READ DrawScrollBar WRITE SetDrawScrollBar)
    Q_PROPERTY(int DisabledTag READ DisabledTag WRITE SetDisabledTag)
    Q_PROPERTY(bool NoChangeButtonsFontColor READ NoChangeButtonsFontColor WRITE
                   SetNoChangeButtonsFontColor)
    Q_PROPERTY(QString SkinName READ SkinName WRITE SetSkinName)

public:
    // The dynamic property that carries a widget's tag (an int).
    static constexpr const char* TagProperty = "tag";
    // The marker the engine puts on each widget it draws: "form" on a window, "control" inside.
    static constexpr const char* MarkerProperty = "skin";

    // Texts of the window menu's three commands. Kept as settings only: the window manager
    // draws the title bar and its menu, in its own words.
    struct SystemMenuTexts {
        QString Minimize = QStringLiteral("Mi&nimize");
        QString Maximize = QStringLiteral("Ma&ximize/Restore");
        QString Close = QStringLiteral("&Close");
    };

    // Creates an inactive engine for `owner`'s window with the default settings; call SetActive.
    explicit TSkinEngine(QWidget* owner);
    // Restores the plain look when this engine is the one skinning the application.
    ~TSkinEngine() override;

    TSkinEngine(const TSkinEngine&) = delete;
    TSkinEngine& operator=(const TSkinEngine&) = delete;

    // Whether the skin is in force.
    bool Active() const { return Active_; }
    // Skins the application (true) or gives it back its plain look (false).
    void SetActive(bool active);

    // Whether the skin data comes from the program itself; without it there is nothing to draw.
    bool BuiltIn() const { return BuiltIn_; }
    // Chooses built-in skin data; false leaves the application plain (no skin file is read).
    void SetBuiltIn(bool builtIn);

    // Whether windows other than the owner's are skinned.
    bool SkinAllForms() const { return SkinAllForms_; }
    // Turns skinning of the other windows on or off.
    void SetSkinAllForms(bool on);

    // Whether dialogs (message boxes included) are skinned.
    bool SkinDialogs() const { return SkinDialogs_; }
    // Turns skinning of dialogs on or off.
    void SetSkinDialogs(bool on);

    // Whether scroll bars are drawn in the skin.
    bool DrawScrollBar() const { return DrawScrollBar_; }
    // Turns the skin's scroll bars on or off.
    void SetDrawScrollBar(bool on);

    // The tag value that keeps a widget (and everything inside it) unskinned.
    int DisabledTag() const { return DisabledTag_; }
    // Changes the tag value that keeps widgets unskinned.
    void SetDisabledTag(int tag);

    // Whether push buttons keep their own text colour instead of the skin's.
    bool NoChangeButtonsFontColor() const { return NoChangeButtonsFontColor_; }
    // Lets push buttons keep their own text colour (true) or take the skin's (false).
    void SetNoChangeButtonsFontColor(bool on);

    // The name of the built-in skin in use.
    QString SkinName() const { return SkinName_; }
    // Chooses a built-in skin by name; an unknown name leaves the application plain.
    void SetSkinName(const QString& name);

    // The texts of the window menu's commands.
    const SystemMenuTexts& MenuTexts() const { return MenuTexts_; }
    // Replaces the texts of the window menu's commands.
    void SetMenuTexts(const SystemMenuTexts& texts) { MenuTexts_ = texts; }

    // The style sheet in force for the application while this engine skins it (else empty).
    QString StyleSheet() const { return StyleSheet_; }
    // Whether `widget` is drawn in the skin right now.
    bool IsSkinned(const QWidget* widget) const;
    // The names of the built-in skins.
    static QStringList BuiltInSkins();

protected:
    // Marks widgets as they are polished, re-parented or re-tagged.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString ComposeStyleSheet() const;
    QString Marker(const QWidget* widget) const;
    bool UpdateMarker(QWidget* widget) const;
    void Remark(QWidget* root) const;
    void Apply();
    void Withdraw();
    void Reapply();

    QPointer<QWidget> Owner_;
    bool Active_ = false;
    bool BuiltIn_ = true;
    bool SkinAllForms_ = true;
    bool SkinDialogs_ = true;
    bool DrawScrollBar_ = true;
    int DisabledTag_ = 9999;
    bool NoChangeButtonsFontColor_ = false;
    QString SkinName_ = QStringLiteral("MP10");
    SystemMenuTexts MenuTexts_;
    QString StyleSheet_;
};
