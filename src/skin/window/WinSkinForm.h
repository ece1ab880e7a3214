#pragma once
// The skinned window: the object the skin manager gives every top-level window, dialog
// and MDI child it skins.
//
// A top-level window loses its system frame (Qt::FramelessWindowHint) and draws the skin's
// borders and caption in a frame ring around its contents: the window's contents margins
// grow by the border widths, so its layout (or, without one, its children moved by the
// same amount) keeps the client area where and as large as it was; a frame layer on top,
// masked to the ring, paints the borders and caption and moves or resizes the window
// through QWindow::startSystemMove and startSystemResize (by hand where the platform does
// not offer them). The window's shape comes from the border pictures' key colour
// (QWidget::setMask). An MDI child keeps Qt's own frame and title bar, drawn from the skin
// by a proxy style; a maximized child shows the system look, its buttons in the frame
// window's menu bar as Qt puts them there.
//
// Unskinning gives back the window flags, the client size and the mask the window had.

#include "skin/manager/SkinManage.h"
#include "skin/window/SkinCaptionButtons.h"
#include "skin/window/SkinFrameGeometry.h"

#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QPointer>
#include <QRegion>
#include <QWidget>

class QMdiSubWindow;
class QMenu;
class QPainter;
class QStyle;
class TSkinFrameLayer;
class TSkinMdiStyle;

class TWinSkinForm : public TSkinWindowObject {
    Q_OBJECT
public:
    // ShowState values.
    static constexpr int ShowNormal = 0, ShowMaximized = 1, ShowMinimized = 2;

    // The object is a child of the window; InitSkinWindow reads what kind of window it is.
    TWinSkinForm(QWidget *window, TSkinData &skin, QObject *ownerKey);
    ~TWinSkinForm() override;

    QWidget *Window() const override { return window_; }
    TSkinData *UsedSkin() const override { return skin_; }
    QObject *OwnerKey() const override { return ownerKey_; }
    int SkinState() const override { return state_; }
    int FrameKind() const override { return frameKind_; }
    bool IsMinimized() const override { return showState_ == ShowMinimized; }
    bool HasRegion() const override { return regionSet_; }
    void FirstSkinPass() override;
    void Unskin() override;
    void FreeSysButtons() override;
    void LoadFrameMetrics() override;
    void SkinChanged() override;
    void SetCaptionStyle(bool show) override;
    void ResetShowState() override { showState_ = ShowNormal; }
    void UpdateWindowRegion() override;
    void ClearWindowRegion() override;
    void RefreshFrame() override;

    // What the frame shows now.
    bool FrameSkinned() const { return frameSkinned_; }
    int BorderKind() const { return borderKind_; }
    int ShowState() const { return showState_; }
    bool Active() const { return active_; }
    bool IsDialogBox() const { return dialogBox_; }
    // The metrics the frame is drawn with (for an MDI child, Qt's one frame width).
    const TSkinFrameMetrics &Metrics() const { return applied_; }
    QRect CaptionTextRect() const { return captionTextRect_; }
    // The left edge of the right-aligned caption buttons: the right border while the frame
    // draws no caption buttons.
    int RightButtonsLeft() const;
    const QFont &CaptionFont() const { return captionFont_; }

    // Paints the frame of a top-level window (the frame layer calls it).
    void PaintFrame(QPainter &p);
    // Paints an MDI child's title band or side borders (its proxy style calls them).
    void PaintMdiTitle(QPainter &p, const QRect &band, const QString &caption, bool active);
    void PaintMdiBorders(QPainter &p, const QRect &outer, bool active);
    // True while an MDI child shows its skinned title band and borders: normal or minimized
    // (a minimized child is its title band), the frame skinned.
    bool MdiTitleShown() const;
    // True while an MDI child shows its whole skinned frame with its shape (normal state).
    bool MdiFrameShown() const;
    SkinFrameGeometry::TSkinHit HitTest(const QPoint &pos) const;

    // The caption buttons, one per caption-button element of the skin, by element index.
    int SysButtonCount() const { return int(sysButtons_.size()); }
    const TDataSkinSysButton *SysButtonElement(int index) const;
    bool SysButtonVisible(int index) const;
    QRect SysButtonRect(int index) const;
    int SysButtonState(int index) const { return tracker_.State(index); }
    // What the visibility codes see of the window now.
    TSysButtonWindowState SysButtonWindowState() const;
    // Recomputes visibility and places the buttons (the frame paint does it too).
    void PlaceSysButtons();
    // The visible button under a window point that can be hovered and clicked; -1 for none.
    int SysButtonAt(const QPoint &pos) const;
    // The non-client mouse of the frame ring (window coordinates); true when a caption
    // button took the event.
    bool NCMouseMove(const QPoint &pos);
    bool NCMouseDown(const QPoint &pos);
    bool NCMouseUp(const QPoint &pos, const QPoint &globalPos);
    bool NCDoubleClick(const QPoint &pos);
    void NCMouseLeave();
    // Runs the button's action as a release over it does.
    void SysButtonClick(int index, const QPoint &globalPos);
    // The skinned system menu at a screen point; the menu is the window's until the next.
    QMenu *ShowSystemMenu(const QPoint &globalPos);
    QMenu *SystemPopup() const;

Q_SIGNALS:
    // A caption button whose action the engine does not know was clicked.
    void CustomAction(int action);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InitSkinWindow();
    void ReadShowState();
    void ApplyFlags(Qt::WindowFlags flags);
    void WrapTopLevel();
    // The wrapped window at least as large as its layout asks, frame included: a text set as
    // the window showed, or after, widens the window rather than being cut.
    void KeepLayoutSize();
    void UnwrapTopLevel();
    void SkinMdiChild();
    void UnskinMdiChild();
    void MoveChildren(const QPoint &by);
    // The window's background takes the skin's button face; unskinning gives back its own.
    void ApplyFaceColour();
    void RestoreFaceColour();
    void WatchMdiArea();
    void ApplyMargins(const TSkinFrameMetrics &m);
    // A window of fixed width or height takes the frame on top of its fixed size.
    void ApplySizeLimits(const QMargins &frame);
    void RestoreSizeLimits();
    void FitFrameToClient(bool reskin);
    QSize ClientSize() const;
    QString UnusableReason() const;
    void BuildSysButtons();
    void PaintSysButtons(QPainter &p);
    // The window's background under rect, in bands short enough to stay on this thread.
    void PaintBackground(const QRect &rect);
    void PaintSysButton(QPainter &p, int index, int frame);
    void UpdateButtonsView();
    // The window's menu bar lays its buttons out again (the skin came, went or changed).
    void NotifyMenuBar();

    QPointer<QWidget> window_;
    QPointer<TSkinData> skin_;
    QObject *ownerKey_ = nullptr;
    int state_ = StateCreated;
    int frameKind_ = KindPlain;
    int borderKind_ = bkSizeable;
    int showState_ = ShowNormal;
    bool active_ = true;
    bool frameSkinned_ = false;
    bool wrapped_ = false;
    bool keepQueued_ = false; // a size check after a layout request is on its way
    bool dialogBox_ = false;
    bool popup_ = false;
    bool rightToLeft_ = false;
    bool regionSet_ = false;
    bool paintsBackground_ = false; // the window's background is filled here, not by Qt
    TSkinFrameMetrics metrics_;  // from the current skin
    TSkinFrameMetrics applied_;  // what the window's margins carry now
    QRect captionTextRect_;
    QFont captionFont_;
    // What the window had before it was skinned.
    Qt::WindowFlags savedFlags_;
    QMargins savedMargins_;
    QRegion savedMask_;
    // The size limits the window had; a fixed width or height grows with the frame.
    QSize savedMinimum_, savedMaximum_;
    bool fixedWidth_ = false, fixedHeight_ = false;
    QPoint childOffset_; // how far layout-less children were moved
    QPalette savedPalette_;
    bool hadOwnPalette_ = false;
    bool colourApplied_ = false;
    QPointer<TSkinFrameLayer> layer_;
    // An MDI child's proxy style and the style it had of its own (null: the application's).
    QPointer<TSkinMdiStyle> mdiStyle_;
    QPointer<QStyle> savedStyle_;
    // The caption buttons: element index, place and visibility.
    struct TSysButtonSlot {
        QRect Rect;
        bool Visible = false;
    };
    std::vector<TSysButtonSlot> sysButtons_;
    TCaptionButtonTracker tracker_;
    int rightButtonsLeft_ = 0; // 0: the right border
    QPointer<QMenu> systemPopup_;
};

// Installs the manager's maker (with this window object's maker) so that the next skin
// component to load makes the skin manager. Called once by the main form before its skin
// component is loaded.
void InstallSkinEngine();
