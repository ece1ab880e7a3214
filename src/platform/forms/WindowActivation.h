#pragma once
// Where the station learns that one of its windows has become the active window: from the
// window system's change of the focus window, so nothing looks at the application's events as
// a whole and no operator input passes through here.

#include <QObject>
#include <functional>

class QWidget;
class QWindow;

// The order in which those told of one activation are told, lowest first: a dialog is fitted
// to its caption before the skin frames it at the size it has then.
enum class TWindowActivationOrder { FitToTitle = 0, Skin = 100 };

// From now on, as long as context lives, seen(window) is called each time a top-level widget
// window (a popup menu too, where the window system activates it) becomes the active window.
// Those of one order are told in the order they were added.
void WatchWindowActivation(QObject *context, TWindowActivationOrder order, std::function<void(QWidget *window)> seen);

// Tells the watchers that the window became the active one, as the window system's report
// would: for a window that is never shown on a screen, whose activation no window system
// reports.
void TellWindowActivated(QWidget *window);

// The top-level widget whose window that is; null for a window of no widget.
QWidget *WidgetOfWindow(const QWindow *window);
