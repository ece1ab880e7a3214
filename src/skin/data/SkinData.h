#pragma once
// The skin component of a form: it owns one skin (the packed container, and the colours and
// elements read from it) and the options that say which windows, menus and controls are
// skinned. The main form has exactly one; its creation step chooses a skin file or a
// built-in skin and switches it on. Window-free: the skin manager, which skins the windows,
// reaches it through SkinManagerLink.h.

#include "skin/container/SkinStore.h"
#include "skin/data/SkinRecords.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

// The kinds of menus and controls that can be skinned, in set-bit order.
enum TSkinControlType : int {
    xcMainMenu, xcPopupMenu, xcMenuItem, xcToolbar, xcControlbar, xcCombo, xcCheckBox, xcRadioButton, xcProgress,
    xcScrollbar, xcEdit, xcButton, xcBitBtn, xcSpeedButton, xcSpin, xcPanel, xcGroupBox, xcStatusBar, xcTab,
    xcTrackBar, xcSystemMenu, xcFastReport
};
constexpr int SkinControlTypeCount = xcFastReport + 1;

enum TSkinOption : int {
    xoMDIScrollbar, xoMenuMerge, xoTransparent, xoPreview, xoParentBackGround, xoNoFocusRect, xoToolbarBK,
    xoMDIChildBorder
};

// sfMainform skins the whole process; sfOnlyThisForm only its owner; sfDialog is chosen
// for dialog boxes; sfDLL skins its owner when loaded and is never chosen by window class.
enum TSkinFormType : int { sfMainform, sfOnlyThisForm, sfDialog, sfDLL };

template <class E>
class TSkinFlagSet {
public:
    constexpr TSkinFlagSet() = default;
    constexpr TSkinFlagSet(std::initializer_list<E> members)
    {
        for (E e : members) Include(e);
    }
    static constexpr TSkinFlagSet FromBits(quint32 bits)
    {
        TSkinFlagSet s;
        s.bits_ = bits;
        return s;
    }
    constexpr bool Has(E e) const { return (bits_ >> int(e)) & 1u; }
    constexpr void Include(E e) { bits_ |= 1u << int(e); }
    constexpr void Exclude(E e) { bits_ &= ~(1u << int(e)); }
    constexpr quint32 Bits() const { return bits_; }
    constexpr bool operator==(const TSkinFlagSet &) const = default;

private:
    quint32 bits_ = 0;
};
using TSkinControls = TSkinFlagSet<TSkinControlType>;
using TSkinOptions = TSkinFlagSet<TSkinOption>;

// Every kind but menu items and report-preview windows.
TSkinControls DefaultSkinControls();

class TSkinData : public QObject, public TSkinDescription {
    Q_OBJECT
public:
    static constexpr int DefaultDisableTag = 99;
    // A skin file larger than this is refused: skins are tens of kilobytes.
    static constexpr qint64 MaxSkinFileBytes = 16 * 1024 * 1024;

    explicit TSkinData(QObject *owner = nullptr);
    ~TSkinData() override;

    // The owning form is reading its stored values: setters only store until Loaded.
    void BeginRead() { reading_ = true; }
    bool Reading() const { return reading_; }
    // Called once after the owning form was read: registers with the skin manager (making it
    // when there is none), and for the main form's component installs its hook, starts a
    // stored Active skin (or turns Active off when no skin was loaded), and drops menu
    // items from SkinControls when the main menu is skinned (else the system menu).
    void Loaded();

    bool Active() const { return active_; }
    // A changed value is stored; once read, and unless no skin is loaded, the manager is
    // asked to skin or unskin.
    void SetActive(bool value);

    const QString &SkinFile() const { return skinFile_; }
    // Loads the named file as the current skin. A file that is missing, too large or
    // refused leaves the current skin in place (the reason goes to the log).
    void SetSkinFile(const QString &file);
    // Takes item index of the store as the current skin; an index outside the store, or an
    // item that does not load, leaves the current skin in place.
    void LoadSkinFromStore(const TSkinStore &store, int index);
    // Reads SkinStream: true when the container and its description loaded. A failure
    // keeps the previous skin, its stream and its Empty state, and logs why.
    bool LoadSkinData();
    // Hands a newly loaded skin to the manager.
    void ApplyLoadedSkin();

    // The component's part of the manager's window filter, accept already decided by the
    // manager's own rules.
    void AcceptWindowClass(const QString &className, bool &accept) const;
    // Fires SkinChanged (the manager calls it after each completed action).
    void DoSkinChanged();
    void BuildAppIcon();

    const QStringList &Skin3rd() const { return skin3rd_; }
    void SetSkin3rd(const QStringList &lines) { skin3rd_ = lines; }

    // The stored "SkinStream" value: a u32 little-endian length, then that many bytes.
    QByteArray WriteSkinStreamProperty() const;
    // Takes a stored value (refusing one whose length runs past it or past the file cap)
    // and loads it; false when refused or when the skin did not load.
    bool ReadSkinStreamProperty(const QByteArray &stored);

    bool Empty() const { return empty_; }
    const QByteArray &SkinStream() const { return skinStream_; }
    QString Version() const { return QStringLiteral("3.82.12.06"); }

    // A refused skin container is only logged, never told in a box: set by the program's
    // start, which must finish on its own on whatever skin file it finds.
    bool RefuseQuietly = false;
    int DisableTag = DefaultDisableTag;
    TSkinControls SkinControls = DefaultSkinControls();
    TSkinOptions Options{xoPreview, xoToolbarBK};
    TSkinFormType SkinFormtype = sfMainform;
    bool MenuUpdate = true;
    bool MenuMerge = false;
    bool FramePainting = true;
    int MaxWidth = 0, MaxHeight = 0;
    // The program's small icon on the key colour (magenta).
    QImage AppIcon;
    // The 16 x 16 system menu glyphs, white made transparent: restore, maximize, minimize,
    // close.
    QList<QImage> MenuImages;

    // Asked for each window class before a window is skinned; when set it alone decides.
    std::function<void(TSkinData &sender, const QString &className, bool &doSkin)> OnFormSkin;
    // Asked when a control gets a painter; may hand over a painter of its own.
    std::function<void(TSkinData &sender, QObject *form, QObject *control, const QString &controlClass, QObject *&skinned)>
        OnSkinControl;

Q_SIGNALS:
    // After each completed skin, unskin or reload of the windows.
    void SkinChanged();

private:
    void RestoreAfterFailedLoad(bool wasEmpty);

    bool active_ = false;
    bool reading_ = false;
    bool empty_ = true;
    bool registered_ = false;
    QString skinFile_;
    QByteArray skinStream_;
    QByteArray loadedStream_; // the stream of the skin now in place
    QStringList skin3rd_;
};
