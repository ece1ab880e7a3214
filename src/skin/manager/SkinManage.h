#pragma once
// The process's one skin manager: it watches windows being shown and activated (an
// application event filter on the GUI thread), decides by its rules which top-level
// windows, dialogs and MDI children wear the skin, gives each one skinned-window object,
// and runs the skin, unskin and reload actions of the skin components 250 ms after they
// are asked for (one pending slot: a newer request replaces an older one).
//
// The skinned-window objects are made by the window side of the engine, which installs
// its maker here (InstallSkinEngine); the manager sees them through TSkinWindowObject.

#include "skin/data/SkinData.h"
#include "skin/data/SkinManagerLink.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>

class QMenu;
class QWidget;

// A skinned window as the manager sees it. It is a child of its window, so it goes when
// the window goes; the manager holds it by QPointer.
class TSkinWindowObject : public QObject {
public:
    // SkinState values.
    static constexpr int StateCreated = 0, StateSkinned = 1, StateChanging = 3, StateClosing = 4, StateFitting = 5,
                         StateClosed = 6;
    // FrameKind values.
    static constexpr int KindPlain = 0, KindMdiFrame = 1, KindMdiChild = 2;

    using QObject::QObject;
    virtual QWidget *Window() const = 0;
    virtual TSkinData *UsedSkin() const = 0;
    virtual QObject *OwnerKey() const = 0;
    virtual int SkinState() const = 0;
    virtual int FrameKind() const = 0;
    virtual bool IsMinimized() const = 0;
    virtual bool HasRegion() const = 0;
    // The first skinning pass, run once after the object was made.
    virtual void FirstSkinPass() = 0;
    // Takes the skin off and gives the window its system frame, size and shape back.
    virtual void Unskin() = 0;
    virtual void FreeSysButtons() = 0;
    virtual void LoadFrameMetrics() = 0;
    virtual void SkinChanged() = 0;
    virtual void SetCaptionStyle(bool show) = 0;
    // The object's own record of the show state goes back to normal.
    virtual void ResetShowState() = 0;
    virtual void UpdateWindowRegion() = 0;
    virtual void ClearWindowRegion() = 0;
    virtual void RefreshFrame() = 0;
};

// Makes the skinned-window object of a window (null when it cannot).
using TSkinWindowMaker = std::function<TSkinWindowObject *(QWidget *window, TSkinData &skin, QObject *ownerKey)>;

class TSkinManage : public QObject, public TSkinManagerLink {
public:
    // States beyond those of the link.
    static constexpr int StateClosing = 4;
    // PopupMode values.
    static constexpr int PopupContext = 0, PopupMenuBar = 1, PopupSystem = 2;

    explicit TSkinManage(TSkinWindowMaker maker = {});
    ~TSkinManage() override;

    // The link the skin components use.
    void RegisterSkinData(TSkinData &skin) override;
    void UnregisterSkinData(TSkinData &skin) override;
    void SetPendingSkinData(TSkinData *skin) override { pendingSkinData_ = skin; }
    void ReloadSkinForms() override;
    void QueueSkinAction(int action, int delayMs) override;
    int State() const override { return state_; }
    void SetState(int state) override { state_ = state; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    // From now on each window is skinned as it becomes active, each work area's child as it is
    // shown, and the popup menus are followed while shown.
    void InstallSkinHook() override;
    void SkinOwnerForm(TSkinData &skin) override;

    // Gives the window its skinned-window object when every rule lets it; true when it did.
    bool SkinWindow(QWidget *window);
    // SkinWindow for a visible top-level window or MDI child.
    void SkinForm(QWidget *window);
    TSkinWindowObject *FindSkinForm(const QWidget *window) const;
    void RemoveSkinForm(TSkinWindowObject *form);
    // Drops the entries of windows that are gone, and frees closed ones of this manager.
    void PurgeSkinForms();
    QList<TSkinWindowObject *> SkinForms() const;

    // Popup menus that passed the rules while they are shown.
    void SkinPopupMenu(QMenu *menu);
    bool UnskinPopupMenu(QMenu *menu);
    bool IsSkinnedPopup(const QMenu *menu) const;
    // Follows a menu made after its window became active through its own show and hide.
    void FollowMenu(QMenu *menu);
    int PopupMode = PopupContext;
    bool PopupFromMenuBar = false;

    // An MDI child was maximized or restored: the skinned MDI children follow.
    void SetMDIMaximized(bool maximized);
    bool MDIMaximized() const { return mdiMaximized_; }

    void RunSkinAction();
    TSkinData *ChooseSkinData(const QWidget *window) const;
    bool ClassAllowed(const QString &className) const;

    bool Enabled() const { return enabled_; }
    int PendingAction() const { return pendingAction_; }
    TSkinData *PendingSkinData() const { return pendingSkinData_; }
    TSkinData *MainSkinData() const { return mainSkinData_; }
    // The action timer (single shot in effect: RunSkinAction stops it).
    QTimer &SkinTimer() { return skinTimer_; }
    bool HookInstalled() const { return hookInstalled_; }
    // A window became the active window.
    void WindowActivated(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UnskinAndFree(TSkinWindowObject *form);
    // Watches the window's work areas and menus, each with a filter on itself.
    void WatchWindowParts(QWidget *window);
    void watch(QObject *object);
    void SkinAllForms();

    TSkinWindowMaker maker_;
    QTimer skinTimer_;
    QList<QPointer<TSkinWindowObject>> skinForms_;
    QList<QPointer<QMenu>> popupMenus_;
    QSet<QObject *> watched_;
    QList<QPointer<TSkinData>> skinDatas_;
    bool enabled_ = false;
    bool skinAllPass_ = false;
    int state_ = 0;
    bool mdiMaximized_ = false;
    int pendingAction_ = 0;
    QPointer<TSkinData> pendingSkinData_;
    QPointer<TSkinData> mainSkinData_;
    QObject *ownerKey_ = nullptr; // empty for this manager
    bool hookInstalled_ = false;
};

// The installed manager when it is a TSkinManage, else null.
TSkinManage *SkinManage();
