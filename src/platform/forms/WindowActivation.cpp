/*
 * Tells registered watchers, in their order, which top-level widget has become active. Qt's focus
 * window change reaches the hub's tell through WidgetOfWindow, and TellWindowActivated enters at
 * the same point directly. The hub is made on first use and belongs to the application.
 */
#include "platform/forms/WindowActivation.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace {

struct TWatcher {
    TWindowActivationOrder order;
    // Becomes null when the context is destroyed, which is the only way a watcher is retired.
    QPointer<QObject> context;
    std::function<void(QWidget *)> seen;
};

class TActivationHub : public QObject {
public:
    explicit TActivationHub(QGuiApplication *app) : QObject(app)
    {
        // Focus leaving every window arrives as null, finds no widget and tells nobody.
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
            if (QWidget *widget = WidgetOfWindow(window)) tell(widget);
        });
    }

    void add(QObject *context, TWindowActivationOrder order, std::function<void(QWidget *)> seen)
    {
        // Kept sorted by order; one of an order already there goes after them.
        const auto at = std::upper_bound(watchers_.begin(), watchers_.end(), order,
                                         [](TWindowActivationOrder o, const TWatcher &w) { return o < w.order; });
        watchers_.insert(at, TWatcher{order, context, std::move(seen)});
    }

    void tell(QWidget *window)
    {
        watchers_.erase(std::remove_if(watchers_.begin(), watchers_.end(), [](const TWatcher &w) { return !w.context; }),
                        watchers_.end());
        // A watcher may add another or close the window: each is told from a copy, and only
        // while the window and its own context live.
        const std::vector<TWatcher> now = watchers_;
        // Cleared if a watcher deletes the window, which ends the round for the watchers after it.
        QPointer<QWidget> widget = window;
        for (const TWatcher &w : now) {
            if (!widget) return;
            if (w.context) w.seen(widget);
        }
    }

private:
    std::vector<TWatcher> watchers_;
};

TActivationHub *hub()
{
    // The application deletes the hub as its child; the guarded pointer then reads null, so a
    // later QApplication gets a new hub. Without one, callers get null and do nothing.
    static QPointer<TActivationHub> instance;
    if (!instance)
        if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) instance = new TActivationHub(app);
    return instance;
}

} // namespace

QWidget *WidgetOfWindow(const QWindow *window)
{
    if (!window) return nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
}

void TellWindowActivated(QWidget *window)
{
    if (!window || !window->isWindow()) return;
    if (TActivationHub *h = hub()) h->tell(window);
}

void WatchWindowActivation(QObject *context, TWindowActivationOrder order, std::function<void(QWidget *window)> seen)
{
    // An empty function would throw when called, and a null context would be dropped at the next
    // activation.
    if (!context || !seen) return;
    if (TActivationHub *h = hub()) h->add(context, order, std::move(seen));
}
