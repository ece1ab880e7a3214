#pragma once
// The windows of a main window's work area close, and open, as a window of its own does.
// Ctrl+F4, and Alt+F4 while the keyboard is inside one of them, close that window alone. A
// window manager that keeps Alt+F4 for itself asks the main window to close instead: a close
// of the main window asked while Alt is down (or was pressed or let go a moment before) means
// the work area's active window. Closing one window never closes the station.
// Each window opens at least as large as its controls need, with the work area's scroll bars
// where the area is smaller.

#include <QElapsedTimer>
#include <QObject>
#include <QSize>

class QCloseEvent;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QWidget;

class TWorkAreaWindows : public QObject {
public:
    TWorkAreaWindows(QMainWindow *main, QMdiArea *area);
    ~TWorkAreaWindows() override;
    // The window of the work area that a close of the main window, asked by the window system
    // now, means; nullptr when it means the main window itself (no Alt, no window there that
    // can close, or the main window not the active one).
    QMdiSubWindow *CloseTarget(const QCloseEvent &event) const;
    // Readies `child`, about to be shown in the work area: no smaller than its controls need,
    // its opening size within the area's room, and the area's scroll bars where it is larger.
    void PrepareOpening(QWidget *child);
    // Gives a window just put in the work area its close keys (a window put there otherwise
    // gets them as it first becomes active).
    void Adopt(QMdiSubWindow *frame);
    // Makes `child` a window of its own of `owner`, and answers the window to show: `child`
    // itself, fitted within `room` (the screen's), or, where its controls need more than
    // `room`, a window that fits and scrolls it. Either goes when `child` closes.
    static QWidget *OwnWindow(QWidget *child, QWidget *owner, const QSize &room);
    // Makes `child` (a window about to be shown in the work area or on its own) no smaller
    // than its controls need, and gives it its opening size within `room`.
    static void FitOpening(QWidget *child, const QSize &room);
    // The least size a window's controls need: its layout's least size, or, where it places
    // its controls by hand, the box around those not hidden with a margin like the one at its
    // top left.
    static QSize ControlsExtent(const QWidget *window);

protected:
    // Alt on its way up to the main window: only looked at, never held.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollHomeWhenUnneeded();
    QMainWindow *main_;
    QMdiArea *area_;
    QElapsedTimer altMoved_; // since the last press or release of Alt that reached the main window
};
