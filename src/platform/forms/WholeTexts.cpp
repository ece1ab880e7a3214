#include "platform/forms/WholeTexts.h"

#include "platform/forms/WindowActivation.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QSet>
#include <QTableView>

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

// A window without a title of its own is shown with the program's name.
void fitToTitle(QDialog *d)
{
    const QString title = d->windowTitle().isEmpty() ? QCoreApplication::applicationName() : d->windowTitle();
    QFont bold = d->font();
    bold.setBold(true);
    const int need = QFontMetrics(bold).horizontalAdvance(title) + TitleBarChrome;
    if (d->width() < need) widen(d, need);
}

// Meets each dialog as it first becomes active, before the skin frames it, and from then on
// watches that one dialog: it is fitted again when shown again, when its title changes and
// when it resizes itself while shown. Every event goes on unchanged.
class DialogTitleFit : public QObject {
public:
    using QObject::QObject;

    void meet(QWidget *window)
    {
        auto *d = qobject_cast<QDialog *>(window);
        if (!d || !d->isWindow()) return;
        if (!watched_.contains(d)) {
            watched_.insert(d);
            connect(d, &QObject::destroyed, this, [this](QObject *gone) { watched_.remove(gone); });
            d->installEventFilter(this);
        }
        if (d->isVisible()) fitToTitle(d);
    }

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

private:
    QSet<QObject *> watched_;
};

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
    auto *fit = new DialogTitleFit(qApp);
    installed = fit;
    WatchWindowActivation(fit, TWindowActivationOrder::FitToTitle, [fit](QWidget *window) { fit->meet(window); });
}
