#include "platform/forms/WholeTexts.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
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

class DialogTitleFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A title set by the window's own show handler arrives after its show event.
        // A message box fixes its own size as it is shown, after its show event: the resize
        // that follows is met the same way.
        const bool visible = watched->isWidgetType() && static_cast<QWidget *>(watched)->isVisible();
        const bool titled = (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Resize) && visible;
        if (event->type() == QEvent::Show || titled) {
            auto *d = qobject_cast<QDialog *>(watched);
            if (d && d->isWindow()) {
                // A window without a title of its own is shown with the program's name.
                const QString title = d->windowTitle().isEmpty() ? QCoreApplication::applicationName() : d->windowTitle();
                QFont bold = d->font();
                bold.setBold(true);
                const int need = QFontMetrics(bold).horizontalAdvance(title) + TitleBarChrome;
                if (d->width() < need) widen(d, need);
            }
        }
        return QObject::eventFilter(watched, event);
    }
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
    installed = new DialogTitleFit(qApp);
    qApp->installEventFilter(installed);
}
