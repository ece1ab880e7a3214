#include "platform/forms/WholeTexts.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QWindow>

namespace {

// The title bar's icon and its three buttons with their margins.
constexpr int TitleBarChrome = 110;

// The width becomes the dialog's least, which the window manager keeps to as well; a dialog
// placed by hand rather than by a layout keeps its controls centred as they were.
void widen(QDialog *d, int width)
{
    const int grow = width - d->width();
    if (d->maximumWidth() < width) d->setMaximumWidth(width);
    d->setMinimumWidth(width);
    d->resize(width, d->height());
    if (d->layout()) return;
    for (QObject *child : d->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow()) w->move(w->x() + grow / 2, w->y());
}

// Fits a dialog to its caption when it is shown, and again when its title changes or it
// resizes itself while shown. It watches the one dialog it is given and keeps every event
// going on unchanged.
void fitToTitle(QDialog *d)
{
    // A window without a title of its own is shown with the program's name.
    const QString title = d->windowTitle().isEmpty() ? QCoreApplication::applicationName() : d->windowTitle();
    QFont bold = d->font();
    bold.setBold(true);
    const int need = QFontMetrics(bold).horizontalAdvance(title) + TitleBarChrome;
    if (d->width() < need) widen(d, need);
}

class DialogTitleFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A title set by the window's own show handler arrives after its show event.
        // A message box fixes its own size as it is shown, after its show event: the resize
        // that follows is met the same way.
        const QEvent::Type t = event->type();
        if (t == QEvent::Show || t == QEvent::WindowTitleChange || t == QEvent::Resize)
            if (auto *d = qobject_cast<QDialog *>(watched); d && d->isWindow() && d->isVisible()) fitToTitle(d);
        return QObject::eventFilter(watched, event);
    }
};

// A dialog is met as its window is activated; from then on a watcher of its own follows its
// title and size. Nothing watches the application's events as a whole, so no input passes
// through here.
void watchDialogOf(QWindow *window, QObject *watcher)
{
    if (!window) return;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *d = qobject_cast<QDialog *>(w);
        if (!d || d->windowHandle() != window) continue;
        if (!d->property("titleWatched").toBool()) {
            d->setProperty("titleWatched", true);
            d->installEventFilter(watcher);
        }
        if (d->isVisible()) fitToTitle(d);
        return;
    }
}

} // namespace

void WidenColumnsToTitles(QTableView *view)
{
    QHeaderView *h = view->horizontalHeader();
    for (int c = 0; c < h->count(); ++c)
        if (!h->isSectionHidden(c) && h->sectionSize(c) < h->sectionSizeHint(c)) h->resizeSection(c, h->sectionSizeHint(c));
}

void KeepDialogTitlesWhole()
{
    static QPointer<QObject> installed;
    if (!qApp || installed) return;
    auto *watcher = new DialogTitleFit(qApp);
    installed = watcher;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, watcher, [watcher](QWindow *w) { watchDialogOf(w, watcher); });
}
