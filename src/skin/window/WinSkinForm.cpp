/*
 * Puts a skin's frame and caption around a window and takes them off again. A top-level window is
 * made frameless, gets contents margins as wide as the frame and a masked child layer that paints
 * the ring; an MDI child gets a proxy style that draws its title and borders. The constructor only
 * sorts the window by kind and border; FirstSkinPass wraps it, SkinChanged refits it and Unskin
 * restores what was saved. metrics_ holds the frame the skin asks for and applied_ the one the
 * window wears, from which client sizes are worked out. In between, eventFilter keeps layer, mask
 * and show state in step with the window.
 */
#include "skin/window/WinSkinForm.h"

#include "core/Logger.h"
#include "skin/draw/SkinElements.h"
#include "skin/manager/SkinQuery.h"
#include "skin/window/SkinFramePaint.h"
#include "skin/window/SkinMenuStyle.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QMdiArea>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace WinSkinFormUnit {

// The caption and any other hit not listed give no edges. mousePressEvent therefore has to test
// for the caption before it reads an empty result as nothing to drag.
Qt::Edges HitEdges(SkinFrameGeometry::TSkinHit hit)
{
    using namespace SkinFrameGeometry;
    switch (hit) {
    case shLeft: return Qt::LeftEdge;
    case shRight: return Qt::RightEdge;
    case shTop: return Qt::TopEdge;
    case shBottom: return Qt::BottomEdge;
    case shTopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case shTopRight: return Qt::TopEdge | Qt::RightEdge;
    case shBottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case shBottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

Qt::CursorShape HitCursor(Qt::Edges e)
{
    // Corners are compared whole and first, since the single-edge tests below would match them too
    // and give them a straight arrow.
    if (e == (Qt::TopEdge | Qt::LeftEdge) || e == (Qt::BottomEdge | Qt::RightEdge)) return Qt::SizeFDiagCursor;
    if (e == (Qt::TopEdge | Qt::RightEdge) || e == (Qt::BottomEdge | Qt::LeftEdge)) return Qt::SizeBDiagCursor;
    if (e & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
    if (e & (Qt::TopEdge | Qt::BottomEdge)) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

QSize MarginsSize(const QMargins &m) { return QSize(m.left() + m.right(), m.top() + m.bottom()); }

// What the caption shows: the window's title, or for a window without one the program's
// name, as the platform's own frame does, never an empty caption band.
QString CaptionOf(const QWidget *w)
{
    const QString title = w->windowTitle();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

} // namespace WinSkinFormUnit

// The frame ring of a skinned top-level window: it lies over the whole window, masked to
// the ring, so that the contents keep every click and key.
class TSkinFrameLayer : public QWidget {
public:
    TSkinFrameLayer(TWinSkinForm *form, QWidget *window) : QWidget(window), form_(form)
    {
        setObjectName(QStringLiteral("skinFrameLayer"));
        setAttribute(Qt::WA_NoSystemBackground);
        // Without tracking, moves arrive only while a button is held, and neither the resize
        // cursors nor the caption buttons could follow a free mouse.
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }
    void Place()
    {
        QWidget *w = parentWidget();
        setGeometry(w->rect());
        // The ring is the window minus contentsRect(), so the margins must be set before this
        // runs. A window of 200 by 100 with margins of 4 and a top of 24 keeps an inner 192 by 72
        // that the layer neither covers nor takes clicks in.
        setMask(QRegion(w->rect()) - QRegion(w->contentsRect()));
        raise();
    }
    // Drives a drag by hand: the platform could not move or resize the window itself.
    bool ManualDrag() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!form_) return;
        QPainter p(this);
        form_->PaintFrame(p);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // Only a right click on the caption beside the buttons opens the menu. This stands before
        // the next test, which hands each button but the left one to QWidget.
        if (form_ && e->button() == Qt::RightButton &&
            form_->HitTest(e->position().toPoint()) == SkinFrameGeometry::shCaption && form_->SysButtonAt(e->position().toPoint()) < 0) {
            form_->ShowSystemMenu(e->globalPosition().toPoint());
            return;
        }
        if (!form_ || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        // The caption buttons see the press first; if one takes it, neither a move nor a resize
        // starts.
        if (form_->NCMouseDown(e->position().toPoint())) return;
        const SkinFrameGeometry::TSkinHit hit = form_->HitTest(e->position().toPoint());
        const Qt::Edges edges = WinSkinFormUnit::HitEdges(hit);
        QWidget *w = parentWidget();
        QWindow *handle = w->windowHandle();
        if (hit == SkinFrameGeometry::shCaption) {
            if (w->isMaximized()) return;
            // The window system is asked to do the move itself. If it agrees, dragging_ stays
            // false and this layer steers nothing; only a refusal or a missing native window leads
            // to the drag by hand below.
            if (handle && handle->startSystemMove()) return;
        } else if (edges) {
            if (handle && handle->startSystemResize(edges)) return;
        } else {
            return QWidget::mousePressEvent(e);
        }
        // The press is kept in global coordinates, because positions local to the layer shift
        // along with the window while it is dragged.
        dragging_ = true;
        dragEdges_ = edges;
        pressGlobal_ = e->globalPosition().toPoint();
        startGeometry_ = w->geometry();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        QWidget *w = parentWidget();
        // Outside a drag the caption buttons get the move first; one that takes it shows the plain
        // arrow instead of a resize cursor.
        if (!dragging_ && form_ && form_->NCMouseMove(e->position().toPoint())) {
            setCursor(Qt::ArrowCursor);
            return;
        }
        if (!dragging_) {
            if (form_) setCursor(WinSkinFormUnit::HitCursor(WinSkinFormUnit::HitEdges(form_->HitTest(e->position().toPoint()))));
            return;
        }
        const QPoint d = e->globalPosition().toPoint() - pressGlobal_;
        // Each move starts again from the geometry at the press and adds the whole distance, so
        // limits hit on the way leave no error behind.
        QRect g = startGeometry_;
        // A drag without edges began on the caption and moves the window.
        if (!dragEdges_) {
            w->move(g.topLeft() + d);
            return;
        }
        // A window without a minimum reports 0, so at least one pixel is kept each way.
        const QSize minimum = w->minimumSize().expandedTo(QSize(1, 1));
        // The moved edge stops where the minimum is reached and the opposite edge stays put. With
        // edges at 100 and 299 and a minimum width of 150, the left edge goes no further than 150,
        // and 150 to 299 is exactly 150 wide.
        if (dragEdges_ & Qt::LeftEdge) g.setLeft(std::min(g.left() + d.x(), g.right() - minimum.width() + 1));
        if (dragEdges_ & Qt::RightEdge) g.setRight(std::max(g.right() + d.x(), g.left() + minimum.width() - 1));
        if (dragEdges_ & Qt::TopEdge) g.setTop(std::min(g.top() + d.y(), g.bottom() - minimum.height() + 1));
        if (dragEdges_ & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + d.y(), g.top() + minimum.height() - 1));
        w->setGeometry(g);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The drag ends before the caption buttons are asked, so it is over whichever way this
        // method returns.
        dragging_ = false;
        if (form_ && e->button() == Qt::LeftButton && form_->NCMouseUp(e->position().toPoint(), e->globalPosition().toPoint()))
            return;
        QWidget::mouseReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (form_ && e->button() == Qt::LeftButton && form_->NCDoubleClick(e->position().toPoint())) return;
        QWidget::mouseDoubleClickEvent(e);
    }
    void leaveEvent(QEvent *e) override
    {
        if (form_) form_->NCMouseLeave();
        QWidget::leaveEvent(e);
    }

private:
    // The layer belongs to the window and can outlive the form. The pointer turns null by itself
    // then, and the handlers test it.
    QPointer<TWinSkinForm> form_;
    bool dragging_ = false;
    Qt::Edges dragEdges_;
    QPoint pressGlobal_;
    QRect startGeometry_;
};

// An MDI child's title bar and frame from the skin; everything else (and the whole look
// of a maximized or minimized child) is the base style's.
class TSkinMdiStyle : public QProxyStyle {
public:
    TSkinMdiStyle(TWinSkinForm *form, QStyle *base) : QProxyStyle(base), form_(form) {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // The skin's sizes hold only while its title is shown; for a maximized child the same call
        // gives the base style's.
        if (form_ && form_->MdiTitleShown()) {
            const TSkinFrameMetrics &m = form_->Metrics();
            if (metric == PM_TitleBarHeight) return m.Top;
            // One side can stand for all three, because LoadFrameMetrics makes Left, Right and
            // Bottom equal for an MDI child.
            if (metric == PM_MdiSubWindowFrameWidth) return m.Left;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *p,
                            const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionTitleBar *>(option);
        if (control != CC_TitleBar || !bar || !form_ || !form_->MdiTitleShown())
            return QProxyStyle::drawComplexControl(control, option, p, widget);
        const bool active = (bar->titleBarState & Qt::WindowActive) || (bar->state & State_Active);
        // The band goes on whole before the loop, since the buttons are drawn over it one by one.
        form_->PaintMdiTitle(*p, bar->rect, bar->text, active);
        // The minimize, maximize, restore and close buttons are the skin's caption buttons
        // where it has them; the others, and those it lacks, keep the base style's look, each
        // drawn clipped to its own rectangle over the skinned band.
        static const SubControl buttons[] = {SC_TitleBarSysMenu, SC_TitleBarMinButton, SC_TitleBarMaxButton,
                                             SC_TitleBarCloseButton, SC_TitleBarNormalButton, SC_TitleBarShadeButton,
                                             SC_TitleBarUnshadeButton, SC_TitleBarContextHelpButton};
        for (SubControl sc : buttons) {
            if (!(bar->subControls & sc) || !ButtonWanted(*bar, sc)) continue;
            // Skinned buttons take the base style's places. Hit testing is not overridden here, so
            // a button drawn elsewhere would not lie where the clicks are looked for.
            const QRect r = baseStyle()->subControlRect(CC_TitleBar, bar, sc, widget);
            if (r.isEmpty()) continue;
            if (const TDataSkinSysButton *e = SkinButton(sc)) {
                const bool hot = (bar->activeSubControls & sc) != 0;
                const int state = !hot                       ? TCaptionButtonTracker::Normal
                                  : (bar->state & State_Sunken) ? TCaptionButtonTracker::Pressed
                                                                : TCaptionButtonTracker::Hot;
                // A button at rest follows the title's active or inactive look; a hot or pressed
                // one takes its feedback frame, which does not depend on that.
                const int frame = state == TCaptionButtonTracker::Normal ? SkinCaptionButtons::CaptionBandFrame(*e, active)
                                                                         : SkinCaptionButtons::FeedbackFrame(*e, state);
                if (SkinCaptionButtons::HasFrame(*e, frame)) {
                    DrawFrame(*p, r, e->Image, frame, e->Frames, true);
                    continue;
                }
            }
            QStyleOptionTitleBar one(*bar);
            one.subControls = sc;
            p->save();
            p->setClipRect(r);
            baseStyle()->drawComplexControl(CC_TitleBar, &one, p, widget);
            p->restore();
        }
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *p, const QWidget *widget) const override
    {
        if (element == PE_FrameWindow && form_ && form_->MdiTitleShown())
            return form_->PaintMdiBorders(*p, option->rect, option->state & State_Active);
        QProxyStyle::drawPrimitive(element, option, p, widget);
    }

private:
    // A button the window's flags ask for. The base style gives a place even to buttons the
    // window does not have (the help button sits where the minimize button is): drawing
    // those would paint the bar's background over the buttons that are there.
    static bool ButtonWanted(const QStyleOptionTitleBar &bar, SubControl sc)
    {
        const Qt::WindowFlags f = bar.titleBarFlags;
        switch (sc) {
        case SC_TitleBarMinButton: return f & Qt::WindowMinimizeButtonHint;
        case SC_TitleBarMaxButton: return f & Qt::WindowMaximizeButtonHint;
        case SC_TitleBarContextHelpButton: return f & Qt::WindowContextHelpButtonHint;
        case SC_TitleBarShadeButton:
        case SC_TitleBarUnshadeButton: return f & Qt::WindowShadeButtonHint;
        // Close, restore and the system menu are not checked against the flags; for them the
        // caller's test of subControls is enough.
        default: return true;
        }
    }
    // The skin's caption button for a title-bar button: close, minimize, and maximize or
    // restore by the visibility code that shows it on a normal or a maximized window.
    const TDataSkinSysButton *SkinButton(SubControl sc) const
    {
        const TSkinData *skin = form_ ? form_->UsedSkin() : nullptr;
        if (!skin) return nullptr;
        int action = -1, avoidVisibility = -1;
        switch (sc) {
        case SC_TitleBarCloseButton: action = 0; break;
        case SC_TitleBarMinButton: action = 2; break;
        // Maximize and restore share action 1 and are told apart by what they avoid: a button with
        // visibility 2 serves as maximize, one with 1 as restore, and one with another code,
        // except MenuBarCode, as both. The first match in the skin's list is taken.
        case SC_TitleBarMaxButton: action = 1, avoidVisibility = 1; break;
        case SC_TitleBarNormalButton: action = 1, avoidVisibility = 2; break;
        default: return nullptr;
        }
        for (const auto &b : skin->SysButtons)
            if (b->Action == action && b->Visibility != avoidVisibility && b->Visibility != SkinCaptionButtons::MenuBarCode &&
                !b->Image.isNull())
                return b.get();
        return nullptr;
    }

    QPointer<TWinSkinForm> form_;
};

TWinSkinForm::TWinSkinForm(QWidget *window, TSkinData &skin, QObject *ownerKey)
    : TSkinWindowObject(window), window_(window), skin_(&skin), ownerKey_(ownerKey)
{
    captionFont_ = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    // This step only looks at the window and tells the manager about it; the window's look does
    // not change until FirstSkinPass.
    InitSkinWindow();
}

TWinSkinForm::~TWinSkinForm()
{
    // The window may be half destroyed here (its children go first): nothing of it is
    // touched. The frame layer is its child and goes with it.
    delete mdiStyle_.data();
    // The manager finds forms by their window, so it has to forget this one before the object is
    // gone.
    if (TSkinManage *manager = SkinManage()) manager->RemoveSkinForm(this);
}

void TWinSkinForm::InitSkinWindow()
{
    QWidget *w = window_;
    if (!w || !skin_) return;
    if (TSkinManage *manager = SkinManage(); manager && manager->State() == 0) manager->SetState(TSkinManagerLink::StateRunning);
    // A skin that does not cover xcMainMenu leaves the frame alone; FirstSkinPass then applies the
    // face colours and nothing more.
    frameSkinned_ = skin_->SkinControls.Has(xcMainMenu);
    rightToLeft_ = w->layoutDirection() == Qt::RightToLeft;
    ReadShowState();
    if (qobject_cast<QMdiSubWindow *>(w)) {
        frameKind_ = KindMdiChild;
        // A skin with xoMDIChildBorder leaves MDI children their own borders.
        if (skin_->Options.Has(xoMDIChildBorder)) frameSkinned_ = false;
    } else if (w->findChild<QMdiArea *>()) {
        frameKind_ = KindMdiFrame;
    }
    dialogBox_ = qobject_cast<QMessageBox *>(w) || qobject_cast<QFileDialog *>(w);
    popup_ = qobject_cast<QDialog *>(w) != nullptr;
    const Qt::WindowFlags flags = w->windowFlags();
    // Equal minimum and maximum sizes count as fixed, even when the window's flags do not say so.
    const bool fixedSize = w->minimumSize() == w->maximumSize() || flags.testFlag(Qt::MSWindowsFixedSizeDialogHint);
    // The order decides: a frameless window has no caption whatever else it is, a message or file
    // dialog is bkDialog even if it can be resized, and any other QDialog must have a fixed size
    // to be one.
    if (flags.testFlag(Qt::FramelessWindowHint)) borderKind_ = bkNoCaption;
    else if (dialogBox_ || (popup_ && fixedSize)) borderKind_ = bkDialog;
    else if (fixedSize) borderKind_ = bkFixed;
    else borderKind_ = bkSizeable;
    if (frameKind_ == KindMdiChild) {
        // The manager learns of a child maximized or restored from the moment it is known.
        auto *sub = static_cast<QMdiSubWindow *>(w);
        connect(sub, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates old, Qt::WindowStates now) {
            ReadShowState();
            TSkinManage *manager = SkinManage();
            if (!manager) return;
            // The manager holds one flag for all children. It is set only if not yet set, and
            // cleared only by a child that was maximized itself, so that an ordinary change in one
            // child does not undo what another has reported.
            if (now & Qt::WindowMaximized) {
                if (!manager->MDIMaximized()) manager->SetMDIMaximized(true);
            } else if ((old & Qt::WindowMaximized) && manager->MDIMaximized()) {
                manager->SetMDIMaximized(false);
            }
            RefreshFrame();
        });
    }
    // A child already maximized when its form is made sends no change of state, so it is reported
    // here.
    if (frameKind_ == KindMdiChild && showState_ == ShowMaximized)
        if (TSkinManage *manager = SkinManage(); manager && !manager->MDIMaximized()) manager->SetMDIMaximized(true);
}

void TWinSkinForm::ReadShowState()
{
    if (!window_) return;
    // Minimized is tested first, because a minimized window can keep its maximized flag at the
    // same time.
    if (window_->isMinimized()) showState_ = ShowMinimized;
    else if (window_->isMaximized()) showState_ = ShowMaximized;
    else showState_ = ShowNormal;
}

QString TWinSkinForm::UnusableReason() const
{
    // Tests metrics_, not applied_: the skin's frame is judged before any of it reaches the
    // window. An empty answer means that it can be used, and a window without a caption may have a
    // top of 0.
    QString why = SkinFrameGeometry::UnusableMetricsReason(metrics_);
    if (why.isEmpty() && borderKind_ != bkNoCaption && metrics_.Top <= 0)
        why = QStringLiteral("the skin has no top border picture to draw the caption in");
    return why;
}

void TWinSkinForm::LoadFrameMetrics()
{
    if (!skin_ || skin_->Empty()) return;
    metrics_ = SkinFrameGeometry::FrameMetrics(*skin_, borderKind_);
    if (frameKind_ == KindMdiChild) {
        // Qt gives an MDI child one frame width for its three sides.
        const int side = std::max({metrics_.Left, metrics_.Right, metrics_.Bottom});
        // The widest side wins: 4, 4 and 6 all become 6.
        metrics_.Left = metrics_.Right = metrics_.Bottom = side;
    }
    BuildSysButtons();
}

void TWinSkinForm::FreeSysButtons()
{
    sysButtons_.clear();
    tracker_.Reset(0);
    // Zero stands for buttons not placed yet, and RightButtonsLeft then answers with the border's
    // edge.
    rightButtonsLeft_ = 0;
}

void TWinSkinForm::BuildSysButtons()
{
    FreeSysButtons();
    if (!skin_ || skin_->Empty()) return;
    // The list gets one entry for each of the skin's buttons and tracker_ the same count, so the
    // two are always rebuilt together.
    sysButtons_.resize(skin_->SysButtons.size());
    tracker_.Reset(int(sysButtons_.size()));
}

int TWinSkinForm::RightButtonsLeft() const
{
    if (!window_) return 0;
    // Until buttons are placed, the caption may run up to the right border: a window 300 wide with
    // a border of 4 gives 296.
    return rightButtonsLeft_ > 0 ? rightButtonsLeft_ : window_->width() - applied_.Right;
}

void TWinSkinForm::FirstSkinPass()
{
    QWidget *w = window_;
    // The pass runs once. The ways out below all leave StateSkinned behind, even those where the
    // window keeps its system frame.
    if (!w || !skin_ || state_ != StateCreated) return;
    SetSkinnedMark(w, true);
    // The colours come before the tests of the frame, so a window that keeps its system frame
    // still wears the skin's face.
    ApplyFaceColour();
    if (frameKind_ == KindMdiFrame && frameSkinned_) WatchMdiArea();
    if (!frameSkinned_) {
        state_ = StateSkinned;
        return;
    }
    LoadFrameMetrics();
    if (const QString why = UnusableReason(); !why.isEmpty()) {
        TryErrLog(QStringLiteral("<SkinWindow> ") + QLatin1String(w->metaObject()->className()) + QStringLiteral(": ") + why +
                  QStringLiteral(", the window keeps its system frame"));
        frameSkinned_ = false;
        state_ = StateSkinned;
        return;
    }
    // A widget that is neither an MDI child nor a window of its own has no frame to replace, and
    // frameSkinned_ is cleared for it.
    if (frameKind_ == KindMdiChild) SkinMdiChild();
    else if (!w->isWindow()) frameSkinned_ = false;
    else WrapTopLevel();
    // The state has to be set before the repaint asked for below, since PaintFrame draws nothing
    // unless it is StateSkinned or StateChanging.
    state_ = StateSkinned;
    if (frameSkinned_) {
        if (showState_ == ShowNormal) UpdateWindowRegion();
        else RefreshFrame();
        NotifyMenuBar();
    }
    DText(20, QStringLiteral("*****Skin Active finish"));
}

void TWinSkinForm::ApplyFaceColour()
{
    QWidget *w = window_;
    if (!w || !skin_) return;
    // The palette is saved on the first call only; saved again at a skin change, the previous
    // skin's colours would pass for the window's own.
    if (!colourApplied_) {
        hadOwnPalette_ = w->testAttribute(Qt::WA_SetPalette);
        savedPalette_ = w->palette();
        colourApplied_ = true;
    }
    QPalette face = w->palette();
    face.setColor(QPalette::Window, QColor::fromRgb(SkinColourToRgb(skin_->ColourButtonFace)));
    // Text on the face (labels, status panels, check box captions) in the skin's own text
    // colour, so that a dark skin's face does not carry the system's dark text.
    face.setColor(QPalette::WindowText, QColor::fromRgb(SkinColourToRgb(skin_->ColourWindowText)));
    // A selected row or item (the card holder grid's, a list's) in the skin's highlight.
    face.setColor(QPalette::Highlight, QColor::fromRgb(SkinColourToRgb(skin_->ColourHilight)));
    face.setColor(QPalette::HighlightedText, QColor::fromRgb(SkinColourToRgb(skin_->ColourHilightText)));
    w->setPalette(face);
}

void TWinSkinForm::RestoreFaceColour()
{
    QWidget *w = window_;
    if (!w || !colourApplied_) return;
    // A window that had no palette of its own gets an empty one and loses WA_SetPalette, so that
    // it follows the application's palette again instead of keeping a copy.
    w->setPalette(hadOwnPalette_ ? savedPalette_ : QPalette());
    if (!hadOwnPalette_) w->setAttribute(Qt::WA_SetPalette, false);
    colourApplied_ = false;
}

void TWinSkinForm::WatchMdiArea()
{
    // A child closed or another one activated tells the manager whether a maximized child
    // is shown now.
    auto *area = window_->findChild<QMdiArea *>();
    if (!area) return;
    connect(area, &QMdiArea::subWindowActivated, this, [area](QMdiSubWindow *active) {
        TSkinManage *manager = SkinManage();
        if (!manager) return;
        bool maximized = active && active->isMaximized();
        // A null window only says that no child is active. A visible one may still be maximized,
        // so they are looked through before the manager is told.
        if (!active)
            for (QMdiSubWindow *sub : area->subWindowList())
                if (sub->isVisible() && sub->isMaximized()) maximized = true;
        manager->SetMDIMaximized(maximized);
    });
}

void TWinSkinForm::ApplyFlags(Qt::WindowFlags flags)
{
    QWidget *w = window_;
    // Told to the window system directly: setWindowFlags would hide the window and show
    // it again, which runs its show handlers a second time.
    w->overrideWindowFlags(flags);
    // overrideWindowFlags changes only what the widget records. The native window, if there is one
    // already, learns the flags through its QWindow.
    if (QWindow *handle = w->windowHandle()) handle->setFlags(flags);
}

QSize TWinSkinForm::ClientSize() const
{
    // The frame worn now is taken off, not the one the skin asks for: 300 by 200 with sides of 4,
    // a top of 24 and a bottom of 4 leaves 292 by 172. Callers must ask before they change
    // applied_.
    return window_ ? window_->size() - WinSkinFormUnit::MarginsSize(applied_.Margins()) : QSize();
}

void TWinSkinForm::MoveChildren(const QPoint &by)
{
    QWidget *w = window_;
    // A layout follows the contents margins by itself; only children placed by hand have to be
    // moved.
    if (!w || w->layout() || by.isNull()) return;
    for (QObject *o : w->children()) {
        auto *child = qobject_cast<QWidget *>(o);
        // Dialogs owned by the window have their own place on the screen, and the layer always
        // starts at the window's corner, so neither is moved.
        if (!child || child->isWindow() || child == layer_) continue;
        child->move(child->pos() + by);
    }
    // The sum of all moves is kept so that UnwrapTopLevel can take them back in one step.
    childOffset_ += by;
}

void TWinSkinForm::ApplyMargins(const TSkinFrameMetrics &m)
{
    QWidget *w = window_;
    // The old margins are read before applied_ is replaced, because children move only by the
    // difference: from a left of 4 and a top of 24 to 6 and 30 they go 2 right and 6 down.
    const QMargins was = applied_.Margins(), now = m.Margins();
    applied_ = m;
    // A fixed size is adjusted now, since the callers' resize would otherwise be held to the old
    // limit.
    ApplySizeLimits(now);
    // The frame is added to the margins the window had before skinning, not to its present ones,
    // so repeated skin changes do not pile up.
    w->setContentsMargins(savedMargins_ + now);
    MoveChildren(QPoint(now.left() - was.left(), now.top() - was.top()));
}

void TWinSkinForm::ApplySizeLimits(const QMargins &frame)
{
    QWidget *w = window_;
    if (!fixedWidth_ && !fixedHeight_) return;
    const QSize grow = WinSkinFormUnit::MarginsSize(frame);
    // Growth is counted from the saved size each time: a fixed width of 200 becomes 208 under a
    // frame of 8 and, after a change to a frame of 12, 212 rather than 220.
    if (fixedWidth_) w->setFixedWidth(std::min(savedMinimum_.width() + grow.width(), QWIDGETSIZE_MAX));
    if (fixedHeight_) w->setFixedHeight(std::min(savedMinimum_.height() + grow.height(), QWIDGETSIZE_MAX));
}

void TWinSkinForm::RestoreSizeLimits()
{
    QWidget *w = window_;
    if (fixedWidth_) {
        w->setMinimumWidth(savedMinimum_.width());
        w->setMaximumWidth(savedMaximum_.width());
    }
    if (fixedHeight_) {
        w->setMinimumHeight(savedMinimum_.height());
        w->setMaximumHeight(savedMaximum_.height());
    }
    fixedWidth_ = fixedHeight_ = false;
}

void TWinSkinForm::WrapTopLevel()
{
    QWidget *w = window_;
    // A layout whose request still waits (texts given as the window showed) sizes the window
    // before its client size is taken: the frame goes around the size the layout gives it.
    if (QLayout *l = w->layout()) {
        QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
        l->activate();
        const QSize least = l->totalMinimumSize();
        if (w->width() < least.width() || w->height() < least.height()) w->resize(w->size().expandedTo(least));
    }
    // The window has no drawn frame yet, so its whole size is the client size to be kept.
    const QSize client = w->size();
    // What Unskin puts back later is read here, before the flags, margins, limits and mask are
    // touched.
    savedFlags_ = w->windowFlags();
    savedMargins_ = w->contentsMargins();
    savedMask_ = w->mask();
    savedMinimum_ = w->minimumSize();
    savedMaximum_ = w->maximumSize();
    // QWIDGETSIZE_MAX is Qt's value for no limit, so equal sizes at that value do not count as
    // fixed. Width and height are judged apart.
    fixedWidth_ = savedMinimum_.width() == savedMaximum_.width() && savedMaximum_.width() < QWIDGETSIZE_MAX;
    fixedHeight_ = savedMinimum_.height() == savedMaximum_.height() && savedMaximum_.height() < QWIDGETSIZE_MAX;
    // The focused widget is remembered so that it can have the focus again at the end; the pointer
    // turns null if the widget goes in the meantime.
    QPointer<QWidget> focus = w->focusWidget();
    // The window's background is filled here, in bands (its shape makes Qt's own fill a slow one).
    paintsBackground_ = !w->testAttribute(Qt::WA_NoSystemBackground) && !w->testAttribute(Qt::WA_OpaquePaintEvent) &&
                        !w->testAttribute(Qt::WA_TranslucentBackground) && !w->testAttribute(Qt::WA_StyledBackground);
    // Qt stops filling the window with this attribute on, so PaintBackground does it from the
    // Paint event. A window that already carries one of the attributes tested above is left as it
    // is, and UnwrapTopLevel clears only what was set here.
    if (paintsBackground_) w->setAttribute(Qt::WA_NoSystemBackground);
    wrapped_ = true;
    ApplyFlags(savedFlags_ | Qt::FramelessWindowHint);
    // An empty applied_ makes ApplyMargins shift the children by the full frame and not by a
    // difference.
    applied_ = {};
    ApplyMargins(metrics_);
    // The layer is made after the children have moved and before Place, which cuts its mask from
    // the margins just set.
    layer_ = new TSkinFrameLayer(this, w);
    w->installEventFilter(this);
    // In this state eventFilter cuts no mask on a resize. The window may be resized several times
    // below, and FirstSkinPass shapes it once at the end.
    state_ = StateFitting;
    if (showState_ == ShowNormal) {
        // The client keeps its size: the window grows by the frame.
        const QMargins m = applied_.Margins();
        // A client of 292 by 172 under a frame of 8 and 28 makes a window of 300 by 200, which
        // FitFrameToClient may then change again.
        w->resize(client + WinSkinFormUnit::MarginsSize(m));
        FitFrameToClient(false);
    }
    layer_->Place();
    layer_->show();
    KeepLayoutSize();
    if (focus) focus->setFocus();
}

void TWinSkinForm::KeepLayoutSize()
{
    QWidget *w = window_;
    QLayout *l = w ? w->layout() : nullptr;
    // MDI children are left out, as their size is settled in SkinMdiChild and SkinChanged.
    if (!l || !wrapped_ || frameKind_ == KindMdiChild) return;
    l->activate();
    // The layout's total minimum already includes the window's contents margins, and with them the
    // frame, so it compares directly with the window's size.
    const QSize least = l->totalMinimumSize();
    if (w->width() >= least.width() && w->height() >= least.height()) return;
    // A window of fixed size grows its fixed size with its layout.
    if (fixedWidth_ && least.width() > w->maximumWidth()) w->setFixedWidth(least.width());
    if (fixedHeight_ && least.height() > w->maximumHeight()) w->setFixedHeight(least.height());
    // The window only ever grows here: expandedTo keeps the larger of the two in each direction.
    w->resize(w->size().expandedTo(least));
}

void TWinSkinForm::FitFrameToClient(bool reskin)
{
    QWidget *w = window_;
    if (!w) return;
    SkinFrameGeometry::TFitInput in;
    in.Client = ClientSize();
    in.Metrics = applied_;
    // A minimized window counts as well, since the test is for any show state but the normal one.
    in.Maximized = showState_ != ShowNormal;
    in.DialogBox = dialogBox_;
    in.Reskin = reskin;
    in.CaptionWidth = QFontMetrics(captionFont_).horizontalAdvance(WinSkinFormUnit::CaptionOf(w));
    in.Title = skin_ ? &skin_->Title : nullptr;
    const SkinFrameGeometry::TFitResult r = SkinFrameGeometry::FitFrameToClient(in);
    // Without a new size there is no resize event to bring a repaint, so it is asked for here.
    if (!r.Resize) {
        RefreshFrame();
        return;
    }
    // Going through MoveChildren adds the shift to childOffset_, so it is undone with the rest
    // when the frame comes off.
    if (r.ChildShift > 0) MoveChildren(QPoint(r.ChildShift, 0));
    // A maximum below the wanted width would cut the resize short, so it is raised first.
    if (r.Outer.width() > w->maximumWidth()) w->setMaximumWidth(r.Outer.width());
    w->resize(r.Outer);
}

void TWinSkinForm::SkinMdiChild()
{
    auto *sub = static_cast<QMdiSubWindow *>(window_.data());
    // The contents are measured under the old style, to be compared once the new frame has taken
    // its room.
    const QSize client = sub->widget() ? sub->widget()->size() : QSize();
    QStyle *own = sub->style();
    // style() answers with the application's style when the child has none of its own. Only a
    // style really set on the child is saved; a null one later sends it back to the application's.
    savedStyle_ = own != QApplication::style() ? own : nullptr;
    // The proxy owns its base, so it gets a new style made by name and not the one in use.
    QStyle *base = QStyleFactory::create(own->name());
    if (!base) base = QStyleFactory::create(QStringLiteral("Fusion"));
    // The child's own menus (its system menu) take the skin's menu look.
    mdiStyle_ = new TSkinMdiStyle(this, new TSkinMenuStyle(base));
    // Both values must be set before setStyle: the style asks MdiTitleShown, and without wrapped_
    // it would answer with the base style's sizes.
    applied_ = metrics_;
    wrapped_ = true;
    // A widget does not own the style set on it, so the form deletes this one itself, on
    // unskinning or in its destructor.
    sub->setStyle(mdiStyle_);
    sub->installEventFilter(this);
    // The child's contents keep their size under the new frame.
    if (showState_ == ShowNormal && sub->widget() && client.isValid()) {
        if (QLayout *l = sub->layout()) l->activate();
        const QSize now = sub->widget()->size();
        // Contents of 200 by 150 that the new frame has squeezed to 190 by 140 make the child grow
        // by 10 each way.
        if (now != client) sub->resize(sub->size() + (client - now));
    }
}

void TWinSkinForm::UnskinMdiChild()
{
    auto *sub = static_cast<QMdiSubWindow *>(window_.data());
    const QSize client = sub->widget() ? sub->widget()->size() : QSize();
    disconnect(sub, nullptr, this, nullptr);
    sub->removeEventFilter(this);
    // The child must let go of the style before it is deleted on the next line.
    sub->setStyle(savedStyle_);
    delete mdiStyle_.data();
    // A maximized or minimized child has its size from the MDI area, so only a normal one is
    // fitted back around its contents.
    if (!sub->isMaximized() && !sub->isMinimized() && sub->widget() && client.isValid()) {
        if (QLayout *l = sub->layout()) l->activate();
        const QSize now = sub->widget()->size();
        if (now != client) sub->resize(sub->size() + (client - now));
    }
}

void TWinSkinForm::UnwrapTopLevel()
{
    QWidget *w = window_;
    // The filter goes first, or the resize below would come back through eventFilter and cut a new
    // mask.
    w->removeEventFilter(this);
    if (paintsBackground_) w->setAttribute(Qt::WA_NoSystemBackground, false);
    paintsBackground_ = false;
    delete layer_.data();
    const bool keepSize = w->isMaximized() || w->isMinimized() || w->isFullScreen();
    // The client size depends on applied_, so it is taken before that is emptied.
    const QSize client = ClientSize();
    // MoveChildren adds its step to childOffset_, so moving by the negative also brings the sum
    // back to zero.
    MoveChildren(-childOffset_);
    applied_ = {};
    w->setContentsMargins(savedMargins_);
    ApplyFlags(savedFlags_);
    // The limits go back before the resize, because a fixed size that still counts the frame would
    // not let the window shrink to its client.
    RestoreSizeLimits();
    if (!keepSize) w->resize(client);
    if (savedMask_.isEmpty()) w->clearMask();
    else w->setMask(savedMask_);
    regionSet_ = false;
}

void TWinSkinForm::Unskin()
{
    QWidget *w = window_;
    // From here on PaintFrame draws nothing, since it wants StateSkinned or StateChanging.
    state_ = StateClosing;
    if (w) {
        if (wrapped_) {
            if (frameKind_ == KindMdiChild) UnskinMdiChild();
            else UnwrapTopLevel();
        }
        if (frameKind_ == KindMdiFrame)
            if (auto *area = w->findChild<QMdiArea *>()) disconnect(area, nullptr, this, nullptr);
        RestoreFaceColour();
        SetSkinnedMark(w, false);
        w->update();
    }
    wrapped_ = false;
    state_ = StateClosed;
    // The bar is told only after the state is StateClosed, because BarSkin judges by that state
    // and now gives the bar no skin.
    NotifyMenuBar();
    if (systemPopup_) {
        systemPopup_->close();
        // deleteLater leaves the menu alive until control is back in the event loop, in case one
        // of its own events led here.
        systemPopup_->deleteLater();
    }
    FreeSysButtons();
}

void TWinSkinForm::SkinChanged()
{
    QWidget *w = window_;
    if (!w || !skin_) return;
    // The colours follow the new skin even on a window whose frame was never wrapped.
    if (colourApplied_) ApplyFaceColour();
    if (!wrapped_) return;
    const int was = state_;
    state_ = StateChanging;
    // metrics_ is tested while the window still wears applied_. If the new frame cannot be used,
    // the old state returns and margins, size and mask stay as they were.
    if (const QString why = UnusableReason(); !why.isEmpty()) {
        TryErrLog(QStringLiteral("<SkinChanged> ") + QLatin1String(w->metaObject()->className()) + QStringLiteral(": ") + why +
                  QStringLiteral(", the window keeps its current frame"));
        state_ = was;
        return;
    }
    if (frameKind_ == KindMdiChild) {
        auto *sub = static_cast<QMdiSubWindow *>(w);
        const QSize client = sub->widget() ? sub->widget()->size() : QSize();
        applied_ = metrics_;
        // A style change makes the child take its new frame widths.
        sub->setStyle(nullptr);
        sub->setStyle(mdiStyle_);
        if (showState_ == ShowNormal && sub->widget()) {
            if (QLayout *l = sub->layout()) l->activate();
            sub->resize(sub->size() + (client - sub->widget()->size()));
        }
    } else {
        // The client is measured under the old frame: 300 by 200 less 8 and 28 gives 292 by 172,
        // and a new frame of 12 and 36 then makes the window 304 by 208.
        const QSize client = ClientSize();
        ApplyMargins(metrics_);
        if (showState_ == ShowNormal) {
            w->resize(client + WinSkinFormUnit::MarginsSize(applied_.Margins()));
            FitFrameToClient(true);
        }
        // A maximized window changes its margins without a resize event, so the layer's mask has
        // to be cut again from here.
        if (layer_) layer_->Place();
    }
    state_ = StateSkinned;
    regionSet_ = false;
    if (showState_ == ShowNormal) UpdateWindowRegion();
    RefreshFrame();
    NotifyMenuBar();
}

void TWinSkinForm::SetCaptionStyle(bool show)
{
    // An MDI child's caption follows its show state through the proxy style; a repaint
    // shows the system or the skinned caption.
    Q_UNUSED(show);
    RefreshFrame();
}

bool TWinSkinForm::MdiTitleShown() const
{
    // TSkinMdiStyle asks this on its metric, title and frame calls, so a child that becomes
    // maximized has the base look back without a change of style. A minimized child still passes;
    // only MdiFrameShown leaves it out.
    return frameSkinned_ && wrapped_ && frameKind_ == KindMdiChild && window_ && !window_->isMaximized() && skin_ && !skin_->Empty();
}

bool TWinSkinForm::MdiFrameShown() const { return MdiTitleShown() && !window_->isMinimized(); }

void TWinSkinForm::UpdateWindowRegion()
{
    QWidget *w = window_;
    if (!w || !skin_ || !frameSkinned_ || !wrapped_ || state_ == StateClosed) return;
    if (w->width() <= 0 || w->height() <= 0) return;
    // A maximized or minimized child shows the system look: a shape cut for its normal
    // size would clip it.
    if (frameKind_ == KindMdiChild && !MdiFrameShown()) {
        ClearWindowRegion();
        return;
    }
    // A minimized top-level window keeps the mask it has; the state change that brings it back
    // cuts a new one.
    if (frameKind_ != KindMdiChild && w->isMinimized()) return;
    w->setMask(SkinFrameGeometry::FrameRegion(*skin_, w->size(), applied_, borderKind_, active_));
    regionSet_ = true;
}

void TWinSkinForm::ClearWindowRegion()
{
    // Only a mask set by this form is cleared; one the window brought along stays.
    if (!regionSet_ || !window_) return;
    window_->clearMask();
    regionSet_ = false;
}

void TWinSkinForm::RefreshFrame()
{
    // A top-level window repaints just its ring through the layer, while an MDI child, which has
    // none, repaints as a whole.
    if (layer_) layer_->update();
    else if (window_) window_->update();
}

SkinFrameGeometry::TSkinHit TWinSkinForm::HitTest(const QPoint &pos) const
{
    if (!window_) return SkinFrameGeometry::shNowhere;
    return SkinFrameGeometry::HitTest(pos, window_->size(), applied_, borderKind_);
}

void TWinSkinForm::PaintFrame(QPainter &p)
{
    QWidget *w = window_;
    if (!w || !skin_ || skin_->Empty() || (state_ != StateSkinned && state_ != StateChanging)) return;
    try {
        TSkinFramePaintInput in;
        in.Skin = skin_;
        in.Outer = w->size();
        in.Metrics = applied_;
        in.Active = active_;
        in.Caption = WinSkinFormUnit::CaptionOf(w);
        in.CaptionFont = captionFont_;
        in.RightToLeft = rightToLeft_;
        in.Popup = popup_;
        in.BorderKind = borderKind_;
        in.RightButtonsLeft = RightButtonsLeft();
        in.MenuBarPainted = true;
        captionTextRect_ = SkinFramePaint::PaintFrame(p, in);
        // Buttons are placed and drawn last, on top of the finished frame; a window without a
        // caption gets none.
        if (borderKind_ != bkNoCaption) {
            PlaceSysButtons();
            PaintSysButtons(p);
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<PaintFrame> ") + ExceptionText(e));
    }
}

void TWinSkinForm::PaintBackground(const QRect &rect)
{
    QWidget *w = window_;
    if (!w) return;
    // This painter works from the event filter, before the window handles the same paint event, so
    // what the window draws itself comes out on top. It ends with this method and leaves the
    // window free for the next painter.
    QPainter p(w);
    FillInBands(p, rect & w->rect(), w->palette().brush(w->backgroundRole()));
}

void TWinSkinForm::PaintMdiTitle(QPainter &p, const QRect &band, const QString &caption, bool active)
{
    if (!skin_ || skin_->Empty()) return;
    try {
        // The title bar's own state sets active_ here; UpdateWindowRegion uses it when it next
        // cuts the child's shape.
        active_ = active;
        SkinFramePaint::PaintBorder(p, *skin_, 3, band, active);
        TSkinFramePaintInput in;
        in.Skin = skin_;
        in.Outer = band.size();
        in.Metrics = applied_;
        in.Active = active;
        in.Caption = caption;
        in.CaptionFont = captionFont_;
        in.RightToLeft = rightToLeft_;
        in.BorderKind = borderKind_;
        captionTextRect_ = SkinFramePaint::PaintCaptionText(p, in, band).TextRect;
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<PaintFrame> ") + ExceptionText(e));
    }
}

void TWinSkinForm::PaintMdiBorders(QPainter &p, const QRect &outer, bool active)
{
    if (!skin_ || skin_->Empty()) return;
    try {
        using SkinFrameGeometry::Edges;
        // Sides 1, 2 and 4 are left, right and bottom; side 3, the title band, is painted by
        // PaintMdiTitle. Left and right run the full height and the bottom fits between them: with
        // edges 0, 0, 200, 150 and a side of 6 it goes from 6 to 194 across and from 144 to 150
        // down.
        const int l = outer.x(), t = outer.y(), r = SkinFrameGeometry::RightEdge(outer), b = SkinFrameGeometry::BottomEdge(outer);
        const int side = applied_.Left;
        SkinFramePaint::PaintBorder(p, *skin_, 1, Edges(l, t, l + side, b), active);
        SkinFramePaint::PaintBorder(p, *skin_, 2, Edges(r - side, t, r, b), active);
        SkinFramePaint::PaintBorder(p, *skin_, 4, Edges(l + side, b - side, r - side, b), active);
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<PaintFrame> ") + ExceptionText(e));
    }
}

bool TWinSkinForm::eventFilter(QObject *watched, QEvent *event)
{
    // Both returns of this method give false: the filter only watches, and the window still
    // handles each event itself.
    if (watched != window_ || state_ == StateClosed) return false;
    try {
        switch (event->type()) {
        case QEvent::Paint:
            if (paintsBackground_) PaintBackground(static_cast<QPaintEvent *>(event)->rect());
            break;
        case QEvent::Resize:
            // The layer covers the whole window, so it has to follow each new size before anything
            // is painted.
            if (layer_) layer_->Place();
            if ((state_ == StateSkinned || state_ == StateChanging) && showState_ != ShowMinimized) UpdateWindowRegion();
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            active_ = event->type() == QEvent::WindowActivate;
            RefreshFrame();
            break;
        case QEvent::WindowTitleChange: RefreshFrame(); break;
        case QEvent::LayoutDirectionChange:
            rightToLeft_ = window_->layoutDirection() == Qt::RightToLeft;
            RefreshFrame();
            break;
        case QEvent::WindowStateChange:
            // The show state is read first, as both the test below and UpdateWindowRegion go by
            // the new one.
            ReadShowState();
            if (showState_ != ShowMinimized) UpdateWindowRegion();
            RefreshFrame();
            break;
        case QEvent::LayoutRequest:
            // After the layout has answered the request (it sees the event after this filter).
            if (frameKind_ != KindMdiChild && !keepQueued_) {
                // A run of requests queues a single call. The flag is cleared before
                // KeepLayoutSize runs, so a request caused by its own resize can queue another.
                // With the form as context, the call is dropped if the form is destroyed first.
                keepQueued_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        keepQueued_ = false;
                        KeepLayoutSize();
                    },
                    Qt::QueuedConnection);
            }
            break;
        // This event can arrive while the child is still being constructed, so the raise is queued
        // until the child has its place.
        case QEvent::ChildAdded:
            // A child added later must not cover the frame ring.
            if (layer_) QMetaObject::invokeMethod(layer_.data(), &QWidget::raise, Qt::QueuedConnection);
            break;
        default: break;
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<SkinFormWndProc> ") + ExceptionText(e));
    }
    return false;
}

void InstallSkinEngine()
{
    // Nothing is built yet: the manager comes into being when this maker is called. It is given a
    // second maker in turn, through which it wraps windows knowing only TSkinWindowObject and not
    // the class of the form.
    SetSkinManagerMaker([] {
        return std::make_unique<TSkinManage>([](QWidget *window, TSkinData &skin, QObject *ownerKey) -> TSkinWindowObject * {
            return new TWinSkinForm(window, skin, ownerKey);
        });
    });
}
