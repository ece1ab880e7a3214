#include "platform/forms/WorkAreaWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTimer>

namespace {
// How long after Alt was pressed or let go a close of the main window is still taken for Alt+F4:
// a window manager's close request can come after a quick Alt+F4 has been let go.
constexpr qint64 kWorkAreaAltCloseMs = 700;
const char *const kWorkAreaCloseKeysName = "WorkAreaCloseKeys";

// A window of its own that scrolls a window larger than the screen. Its close is the inner
// window's: refused when that window refuses, and it goes when that window goes.
class TWorkAreaScrollingWindow : public QScrollArea {
public:
    TWorkAreaScrollingWindow(QWidget *child, QWidget *owner) : QScrollArea(owner)
    {
        setWindowFlag(Qt::Window);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("ScrolledWindow"));
        setWindowTitle(child->windowTitle());
        setWindowIcon(child->windowIcon());
        setWidgetResizable(true);
        setWidget(child);
        connect(child, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
        connect(child, &QObject::destroyed, this, &QWidget::close);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (QWidget *inner = widget(); inner && !inner->close()) {
            event->ignore();
            return;
        }
        event->accept();
    }
};
} // namespace

TWorkAreaWindows::TWorkAreaWindows(QMainWindow *main, QMdiArea *area) : QObject(main), main_(main), area_(area)
{
    main_->installEventFilter(this);
    // Each window gets its keys as it first becomes active.
    connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *frame) { Adopt(frame); });
}

void TWorkAreaWindows::Adopt(QMdiSubWindow *frame)
{
    if (!frame || frame->findChild<QObject *>(QLatin1String(kWorkAreaCloseKeysName), Qt::FindDirectChildrenOnly)) return;
    auto *marker = new QObject(frame);
    marker->setObjectName(QLatin1String(kWorkAreaCloseKeysName));
    // Its close is watched for: see eventFilter.
    frame->installEventFilter(this);
    // Where the platform's own close key is another (Ctrl+W under X11) the frame is given
    // Ctrl+F4 too; where the platform has it, a second one would make the key ambiguous.
    QList<QKeySequence> keys{QKeySequence(Qt::ALT | Qt::Key_F4)};
    if (!QKeySequence::keyBindings(QKeySequence::Close).contains(QKeySequence(Qt::CTRL | Qt::Key_F4)))
        keys << QKeySequence(Qt::CTRL | Qt::Key_F4);
    for (const QKeySequence &k : keys) {
        auto *key = new QShortcut(k, frame, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        key->setObjectName(k[0].keyboardModifiers() == Qt::ControlModifier ? QStringLiteral("CtrlF4Close") : QStringLiteral("AltF4Close"));
        connect(key, &QShortcut::activated, frame, &QMdiSubWindow::close);
    }
}

void TWorkAreaWindows::scrollHomeWhenUnneeded()
{
    // The area counts its room again only as a window moves or goes, and keeps the room
    // scrolled to within reach: with no window left that needs them, it goes back to its
    // start and its scroll bars go.
    area_->horizontalScrollBar()->setValue(area_->horizontalScrollBar()->minimum());
    area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->minimum());
    const QRect room = area_->viewport()->rect();
    for (const QMdiSubWindow *w : area_->subWindowList())
        if (w->isVisible() && !room.contains(w->geometry())) return;
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

TWorkAreaWindows::~TWorkAreaWindows() { main_->removeEventFilter(this); }

bool TWorkAreaWindows::eventFilter(QObject *watched, QEvent *event)
{
    // A window of the area hidden (closed): once it has gone, the area's room is counted
    // again. Not while the area itself is being taken down.
    if (event->type() == QEvent::Hide && watched != main_ && qobject_cast<QMdiArea *>(static_cast<QObject *>(area_)))
        QTimer::singleShot(0, this, [this] { scrollHomeWhenUnneeded(); });
    if (watched == main_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt) altMoved_.start();
    return false;
}

QMdiSubWindow *TWorkAreaWindows::CloseTarget(const QCloseEvent &event) const
{
    // Only the window system's request (the title bar's X, a window manager's Alt+F4); a
    // close the program asks for itself means the main window.
    if (!event.spontaneous() || main_->centralWidget() != area_) return nullptr;
    const bool altDown = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier) ||
                         (altMoved_.isValid() && altMoved_.elapsed() < kWorkAreaAltCloseMs);
    if (!altDown || QApplication::activeWindow() != main_) return nullptr;
    QMdiSubWindow *frame = area_->activeSubWindow();
    if (!frame || !frame->isVisible() || !frame->windowFlags().testFlag(Qt::WindowCloseButtonHint)) return nullptr;
    return frame;
}

void TWorkAreaWindows::PrepareOpening(QWidget *child)
{
    // A window larger than the area is reached by scrolling, not cut at the area's edge.
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QStyle *style = area_->style();
    const int frameWidth = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, area_);
    const int titleHeight = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, area_);
    FitOpening(child, area_->viewport()->size() - QSize(2 * frameWidth, titleHeight + frameWidth));
}

QWidget *TWorkAreaWindows::OwnWindow(QWidget *child, QWidget *owner, const QSize &room)
{
    const QSize least = ControlsExtent(child);
    if (!room.isValid() || (least.width() <= room.width() && least.height() <= room.height())) {
        child->setParent(owner, Qt::Window);
        child->setAttribute(Qt::WA_DeleteOnClose);
        FitOpening(child, room);
        return child;
    }
    // Larger than the screen can hold: it scrolls inside a window that fits.
    child->setMinimumSize(least);
    child->resize(least);
    auto *window = new TWorkAreaScrollingWindow(child, owner);
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window) + 2 * window->frameWidth();
    window->resize((least + QSize(bar, bar)).boundedTo(room));
    return window;
}

QSize TWorkAreaWindows::ControlsExtent(const QWidget *window)
{
    if (QLayout *l = window->layout()) return l->totalMinimumSize().expandedTo(window->minimumSize());
    QRect box;
    for (const QWidget *w : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow() && !w->isHidden()) box |= w->geometry();
    if (box.isEmpty()) return window->minimumSize();
    const int margin = qBound(4, qMin(box.left(), box.top()), 12);
    return QSize(box.right() + 1 + margin, box.bottom() + 1 + margin).expandedTo(window->minimumSize());
}

void TWorkAreaWindows::FitOpening(QWidget *child, const QSize &room)
{
    const QSize least = ControlsExtent(child);
    child->setMinimumSize(least);
    // The size its layout asks for, or the one it gave itself, within the room there is, and
    // never below what its controls need.
    QSize wanted = child->testAttribute(Qt::WA_Resized) ? child->size() : child->sizeHint();
    if (child->layout()) wanted = wanted.expandedTo(child->sizeHint());
    if (room.isValid()) wanted = wanted.boundedTo(room);
    child->resize(wanted.expandedTo(least));
}
