// The caption buttons of a skinned top-level window: which show, where, how they are drawn
// in the caption band and as the mouse moves over them, and what a click does, and the
// skinned system menu they open.
#include "core/Logger.h"
#include "skin/draw/SkinElements.h"
#include "skin/window/SkinMenuStyle.h"
#include "skin/window/WinSkinForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QTimer>

namespace WinSkinFormButtonsUnit {

// Skin elements, placed slots and the mouse tracker share one index, which ties the code together.
// PlaceSysButtons takes a fresh snapshot of the window's state and fills each slot's visibility
// and rectangle, so it has to run before hit tests and painting can see current geometry. The
// mouse handlers turn a position into an index with SysButtonAt, feed it to the tracker and
// refresh the view; a release that counts as a click goes on to SysButtonClick, which acts on the
// window, an MDI child or the system menu. PaintSysButtons reads the same slots and tracker to
// choose each button's frame.
constexpr Qt::WindowFlags HintFlags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                      Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                                      Qt::WindowContextHelpButtonHint | Qt::CustomizeWindowHint;

QMenuBar *WindowMenuBar(QWidget *w)
{
    // menuWidget() is used because QMainWindow::menuBar() would create an empty bar on a window
    // that has none. A menu widget of another class gives null, as does a window that is no
    // QMainWindow.
    if (auto *main = qobject_cast<QMainWindow *>(w)) return qobject_cast<QMenuBar *>(main->menuWidget());
    return nullptr;
}

// The child a maximized-child button acts on: the active one, else a visible maximized one.
QMdiSubWindow *TargetChild(QWidget *w)
{
    auto *area = w ? w->findChild<QMdiArea *>() : nullptr;
    if (!area) return nullptr;
    // The active child is taken even when it is not maximized; the search below runs only when no
    // child is active, and then the first match in the list wins.
    if (QMdiSubWindow *active = area->activeSubWindow()) return active;
    for (QMdiSubWindow *sub : area->subWindowList())
        if (sub->isVisible() && sub->isMaximized()) return sub;
    return nullptr;
}

// The maximized flag changes only the maximize button, which then shows the restore look.
// SP_CustomBase means there is no system look, and PaintSysButton draws nothing for it.
QStyle::StandardPixmap SystemLook(int action, bool maximized)
{
    switch (SkinCaptionButtons::CommandOf(action)) {
    case sbcClose:
    case sbcMdiClose: return QStyle::SP_TitleBarCloseButton;
    case sbcMaximize: return maximized ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton;
    case sbcMinimize:
    case sbcMdiMinimize: return QStyle::SP_TitleBarMinButton;
    case sbcMdiRestore: return QStyle::SP_TitleBarNormalButton;
    case sbcSystemMenu: return QStyle::SP_TitleBarMenuButton;
    default: return QStyle::SP_CustomBase;
    }
}

} // namespace WinSkinFormButtonsUnit

const TDataSkinSysButton *TWinSkinForm::SysButtonElement(int index) const
{
    // The skin keeps ownership of the element, so the pointer must not be kept past a change of
    // skin. An entry in the list can itself be null, so callers check the result even for an index
    // in range.
    if (!skin_ || index < 0 || size_t(index) >= skin_->SysButtons.size()) return nullptr;
    return skin_->SysButtons[size_t(index)].get();
}

bool TWinSkinForm::SysButtonVisible(int index) const
{
    return index >= 0 && size_t(index) < sysButtons_.size() && sysButtons_[size_t(index)].Visible;
}

// An index out of range gives an empty rectangle, which PaintSysButton takes as nothing to draw.
QRect TWinSkinForm::SysButtonRect(int index) const
{
    return index >= 0 && size_t(index) < sysButtons_.size() ? sysButtons_[size_t(index)].Rect : QRect();
}

TSysButtonWindowState TWinSkinForm::SysButtonWindowState() const
{
    using namespace WinSkinFormButtonsUnit;
    TSysButtonWindowState s;
    QWidget *w = window_;
    if (!w) return s;
    s.Maximized = w->isMaximized();
    s.Minimized = w->isMinimized();
    s.Active = active_;
    s.BorderKind = borderKind_;
    s.IsDialogBox = dialogBox_;
    // A wrapped window that is not an MDI child is judged by the flags in savedFlags_, not by
    // those it carries now.
    const Qt::WindowFlags f = wrapped_ && frameKind_ != KindMdiChild ? savedFlags_ : w->windowFlags();
    // Only flags in HintFlags count: a window with just Qt::WindowStaysOnTopHint still gets its
    // type's default buttons. A single counted hint makes the hints decide alone, so a plain
    // window with only the close hint loses both its minimize and maximize boxes.
    if (!(f & HintFlags)) {
        // No hints: the window type's own buttons (a dialog has no minimize or maximize box).
        const Qt::WindowType type = Qt::WindowType(int(f & Qt::WindowType_Mask));
        // Window types share bits (Qt::Dialog contains the bit of Qt::Window), so the whole masked
        // value is compared instead of testing one flag.
        const bool dialog = type == Qt::Dialog || type == Qt::Sheet;
        s.SystemMenu = true;
        s.MaximizeBox = s.MinimizeBox = !dialog;
    } else {
        // The close hint alone is enough here because SysButtonClick closes the window only when
        // SystemMenu is set.
        s.SystemMenu = f.testFlag(Qt::WindowSystemMenuHint) || f.testFlag(Qt::WindowCloseButtonHint);
        s.MaximizeBox = f.testFlag(Qt::WindowMaximizeButtonHint);
        s.MinimizeBox = f.testFlag(Qt::WindowMinimizeButtonHint);
    }
    if (frameKind_ == KindMdiFrame && WindowMenuBar(w)) {
        if (auto *area = w->findChild<QMdiArea *>())
            for (QMdiSubWindow *sub : area->subWindowList())
                if (sub->isVisible() && sub->isMaximized()) s.MdiChildMaximized = true;
    }
    // Codes 1000 to 2000 ask the window itself, when it answers them.
    if (w->metaObject()->indexOfMethod("SkinButtonQuery(int,int)") >= 0) {
        // The callback may be called after the window is gone; the guarded pointer then makes it
        // answer 0. The call must be direct, since a queued one cannot return a value.
        QPointer<QWidget> guarded(w);
        s.AskWindow = [guarded](int code, int action) {
            int answer = 0;
            if (guarded)
                QMetaObject::invokeMethod(guarded.data(), "SkinButtonQuery", Qt::DirectConnection, Q_RETURN_ARG(int, answer),
                                          Q_ARG(int, code), Q_ARG(int, action));
            return answer;
        };
    }
    return s;
}

void TWinSkinForm::PlaceSysButtons()
{
    if (!window_ || !skin_ || skin_->Empty()) return;
    // The loop below indexes both lists with the same i, so the slots are rebuilt first when their
    // number differs from the skin's.
    if (sysButtons_.size() != skin_->SysButtons.size()) BuildSysButtons();
    const TSysButtonWindowState state = SysButtonWindowState();
    SkinCaptionButtons::TSysButtonPlaceInput in;
    in.FrameWidth = window_->width();
    in.CaptionTextRect = captionTextRect_;
    in.TopBorder = applied_.Top;
    in.LeftBorder = applied_.Left;
    in.RightBorder = applied_.Right;
    if (QMenuBar *bar = WinSkinFormButtonsUnit::WindowMenuBar(window_)) in.MenuBarHeight = bar->height();
    if (skin_->MenuBar && !skin_->MenuBar->Image.isNull()) in.MenuBarLeftWidth = skin_->MenuBar->LeftWidth;
    in.RightToLeft = rightToLeft_;
    int rightLeft = 0;
    for (size_t i = 0; i < sysButtons_.size(); ++i) {
        const TDataSkinSysButton *e = skin_->SysButtons[i].get();
        TSysButtonSlot &slot = sysButtons_[i];
        slot.Visible = e && SkinCaptionButtons::IsVisible(*e, state);
        slot.Rect = slot.Visible ? SkinCaptionButtons::Place(*e, in) : QRect();
        // A button can be visible and still get an empty rectangle when placed. The tracker is
        // told it is visible only when there is also an area to point at.
        tracker_.SetVisible(int(i), slot.Visible && !slot.Rect.isEmpty());
        if (slot.Visible && e->Align == 1 && !slot.Rect.isEmpty()) rightLeft = std::max(rightLeft, slot.Rect.left());
    }
    rightButtonsLeft_ = rightLeft > 0 ? rightLeft : 0;
}

// Where rectangles overlap, the lowest index wins. An element with a negative action is never hit,
// though it can still be painted. The result -1 is also what the tracker is given for a pointer on
// no button.
int TWinSkinForm::SysButtonAt(const QPoint &pos) const
{
    for (size_t i = 0; i < sysButtons_.size(); ++i) {
        const TDataSkinSysButton *e = SysButtonElement(int(i));
        const TSysButtonSlot &slot = sysButtons_[i];
        if (e && slot.Visible && e->Action >= 0 && slot.Rect.contains(pos)) return int(i);
    }
    return -1;
}

void TWinSkinForm::UpdateButtonsView() { RefreshFrame(); }

bool TWinSkinForm::NCMouseMove(const QPoint &pos)
{
    // An inactive window shows no hover.
    if (!active_ || state_ != StateSkinned) return false;
    const int index = SysButtonAt(pos);
    if (tracker_.MouseMove(index)) UpdateButtonsView();
    // The result tells whether the pointer is on a button, not whether anything was repainted:
    // moving within one button still returns true.
    return index >= 0;
}

bool TWinSkinForm::NCMouseDown(const QPoint &pos)
{
    const int index = state_ == StateSkinned ? SysButtonAt(pos) : -1;
    if (index < 0) return false;
    // Unlike hover, a press is accepted on an inactive window: it activates the window and also
    // starts the click.
    if (!active_ && window_) window_->activateWindow();
    if (tracker_.MouseDown(index)) UpdateButtonsView();
    return true;
}

bool TWinSkinForm::NCMouseUp(const QPoint &pos, const QPoint &globalPos)
{
    const int index = state_ == StateSkinned ? SysButtonAt(pos) : -1;
    if (index < 0) {
        // A release away from the buttons is passed to the tracker as a move to no button, so no
        // click follows.
        if (tracker_.MouseMove(-1)) UpdateButtonsView();
        return false;
    }
    const int click = tracker_.MouseUp(index);
    // The view is refreshed before the click is carried out, because the click may open a menu or
    // change the window's state. A release on a button returns true even when it makes no click.
    UpdateButtonsView();
    if (click >= 0) SysButtonClick(click, globalPos);
    return true;
}

bool TWinSkinForm::NCDoubleClick(const QPoint &pos)
{
    QWidget *w = window_;
    if (!w || state_ != StateSkinned) return false;
    const int index = SysButtonAt(pos);
    // Buttons are tested before the caption, so a double click on one never also maximizes the
    // window. The close is queued because closing can delete the window while this handler is
    // still running.
    if (index >= 0) {
        // A double click on the window icon closes the window; on another button nothing.
        if (SkinCaptionButtons::IsIconAction(SysButtonElement(index)->Action))
            QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
        return true;
    }
    if (HitTest(pos) != SkinFrameGeometry::shCaption) return false;
    // Restoring needs no maximize box, but maximizing does: a dialog without hints has MaximizeBox
    // false, so a double click on its caption does nothing and returns false.
    if (w->isMaximized() || w->isMinimized()) w->showNormal();
    else if (SysButtonWindowState().MaximizeBox) w->showMaximized();
    else return false;
    return true;
}

void TWinSkinForm::NCMouseLeave()
{
    if (tracker_.MouseLeave()) UpdateButtonsView();
}

void TWinSkinForm::SysButtonClick(int index, const QPoint &globalPos)
{
    QWidget *w = window_;
    const TDataSkinSysButton *e = SysButtonElement(index);
    if (!w || !e) return;
    try {
        const int action = e->Action;
        switch (SkinCaptionButtons::CommandOf(action)) {
        case sbcClose:
            if (SysButtonWindowState().SystemMenu) QMetaObject::invokeMethod(w, "close", Qt::QueuedConnection);
            break;
        case sbcMaximize:
            if (w->isMaximized()) w->showNormal();
            else w->showMaximized();
            break;
        case sbcMinimize:
            if (w->isMinimized()) w->showNormal();
            else w->showMinimized();
            break;
        // The menu is asked to open one pixel right of and below the click: a click at 100,20
        // gives 101,21.
        case sbcSystemMenu: ShowSystemMenu(globalPos + QPoint(1, 1)); break;
        case sbcMdiMinimize:
        case sbcMdiRestore:
        case sbcMdiClose: {
            // The child commands apply only to an MDI frame; on other frames, or with no suitable
            // child, the click has no effect.
            if (frameKind_ != KindMdiFrame) break;
            QMdiSubWindow *child = WinSkinFormButtonsUnit::TargetChild(w);
            if (!child) break;
            const TSysButtonCommand c = SkinCaptionButtons::CommandOf(action);
            if (c == sbcMdiMinimize) child->showMinimized();
            else if (c == sbcMdiRestore) child->showNormal();
            else QMetaObject::invokeMethod(child, "close", Qt::QueuedConnection);
            break;
        }
        // The action is captured by value, as the element belongs to the skin and may be gone when
        // the timer fires. With this as the context object, the call is dropped if the form is
        // destroyed first.
        case sbcCustom:
            // Told after the click is over, as a posted message would be.
            QTimer::singleShot(0, this, [this, action] { Q_EMIT CustomAction(action); });
            break;
        }
    } catch (const std::exception &ex) {
        TryErrLog(QStringLiteral("<SysButtonClick> ") + ExceptionText(ex));
    }
}

QMenu *TWinSkinForm::ShowSystemMenu(const QPoint &globalPos)
{
    QWidget *w = window_;
    if (!w || !skin_) return nullptr;
    // At most one system menu is kept. The old one is deleted later, not at once, since it may
    // still be handling the event that led here.
    if (systemPopup_) {
        systemPopup_->close();
        systemPopup_->deleteLater();
    }
    auto *menu = new QMenu(w);
    menu->setObjectName(QStringLiteral("skinSystemMenu"));
    menu->setProperty("Tag", SkinSystemMenuTag);
    const QPointer<QWidget> target(w);
    for (const SkinCaptionButtons::TSystemMenuEntry &entry : SkinCaptionButtons::SystemMenuEntries(SysButtonWindowState())) {
        if (entry.Command == SkinCaptionButtons::smSeparator) {
            menu->addSeparator();
            continue;
        }
        QString text = entry.Caption;
        // QMenu shows the text after a tab in its shortcut column. This is display only: no key is
        // bound to the action.
        if (!entry.Shortcut.isEmpty()) text += QLatin1Char('\t') + entry.Shortcut;
        QAction *a = menu->addAction(text);
        // An index that is negative or beyond the skin's images leaves the entry without an icon.
        if (entry.ImageIndex >= 0 && entry.ImageIndex < skin_->MenuImages.size())
            a->setIcon(QIcon(QPixmap::fromImage(skin_->MenuImages.at(entry.ImageIndex))));
        a->setEnabled(entry.Enabled);
        // The lambda runs long after the loop has ended, so it takes a copy of the command and not
        // the loop's reference.
        const SkinCaptionButtons::TSystemMenuCommand command = entry.Command;
        connect(a, &QAction::triggered, w, [target, command] {
            QWidget *t = target;
            if (!t) return;
            switch (command) {
            case SkinCaptionButtons::smRestore: t->showNormal(); break;
            case SkinCaptionButtons::smMinimize: t->showMinimized(); break;
            case SkinCaptionButtons::smMaximize: t->showMaximized(); break;
            case SkinCaptionButtons::smClose: QMetaObject::invokeMethod(t, "close", Qt::QueuedConnection); break;
            case SkinCaptionButtons::smSeparator: break;
            }
        });
    }
    if (TSkinManage *manager = SkinManage()) {
        // The mode is set and the menu handed over before popup(), so the manager has it before it
        // appears. Without a manager the menu still opens.
        manager->PopupMode = TSkinManage::PopupSystem;
        manager->FollowMenu(menu);
    }
    systemPopup_ = menu;
    // popup() does not wait for a choice, so the caller gets the menu while it is open and the
    // chosen command runs later through its action.
    menu->popup(globalPos);
    return menu;
}

void TWinSkinForm::PaintSysButton(QPainter &p, int index, int frame)
{
    const TDataSkinSysButton *e = SysButtonElement(index);
    const QRect r = SysButtonRect(index);
    if (!e || r.isEmpty()) return;
    // The window icon ignores the frame number. The window's own icon comes first, then the skin's
    // AppIcon; with neither, the area stays as it is.
    if (SkinCaptionButtons::IsIconAction(e->Action)) {
        const QIcon icon = window_ ? window_->windowIcon() : QIcon();
        // An icon can yield a pixmap smaller than asked for; it is then drawn at the top left
        // corner, neither stretched nor centred.
        if (!icon.isNull()) p.drawPixmap(r.topLeft(), icon.pixmap(r.size()));
        else if (!skin_->AppIcon.isNull()) DrawTransparent(p, r, skin_->AppIcon, 0xFF00FF);
        return;
    }
    if (SkinCaptionButtons::HasFrame(*e, frame)) {
        DrawFrame(p, r, e->Image, frame, e->Frames, true);
        return;
    }
    // A strip without the frame this state needs: the system look of the button.
    const QStyle::StandardPixmap sp = WinSkinFormButtonsUnit::SystemLook(e->Action, window_ && window_->isMaximized());
    if (sp == QStyle::SP_CustomBase || !window_) return;
    window_->style()->standardIcon(sp, nullptr, window_).paint(&p, r);
}

void TWinSkinForm::PaintSysButtons(QPainter &p)
{
    for (size_t i = 0; i < sysButtons_.size(); ++i) {
        const TDataSkinSysButton *e = SysButtonElement(int(i));
        // Elements with MenuBarCode are skipped here although they are placed and hit-tested like
        // the rest. Those without an image are skipped too, so from here the system look serves
        // only a strip that lacks the needed frame.
        if (!e || !sysButtons_[i].Visible || e->Image.isNull() || e->Visibility == SkinCaptionButtons::MenuBarCode) continue;
        const int state = tracker_.State(int(i));
        // Hover and press take precedence over the window's active state, which picks the frame
        // only for a button in neither state.
        const int frame = state == TCaptionButtonTracker::Pressed || state == TCaptionButtonTracker::Hot
                              ? SkinCaptionButtons::FeedbackFrame(*e, state)
                              : SkinCaptionButtons::CaptionBandFrame(*e, active_);
        PaintSysButton(p, int(i), frame);
    }
}

QMenu *TWinSkinForm::SystemPopup() const { return systemPopup_.data(); }

void TWinSkinForm::NotifyMenuBar()
{
    QMenuBar *bar = WinSkinFormButtonsUnit::WindowMenuBar(window_);
    if (!bar) return;
    // sendEvent delivers before it returns, so the event can live on the stack. The style change
    // makes the bar work out its items again before its new size is announced to the layout and it
    // is repainted.
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(bar, &changed);
    bar->updateGeometry();
    bar->update();
}
