#include "TextFit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTitleBar>
#include <QTextDocument>
#include <QToolButton>

namespace {

// What a person reads of a caption with a mnemonic: "&&" is one "&", a single "&" is none.
QString shown(const QString &caption)
{
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

int widest(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) w = qMax(w, fm.horizontalAdvance(line));
    return w;
}

QString who(const QWidget *w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('/') + w->objectName();
}

// Lays a window out as showing it does: each layout from the top down, so a hidden window
// (an MDI child of a main window not on screen) has the geometry it would be shown with.
void layOut(QWidget *w)
{
    w->ensurePolished();
    if (QLayout *l = w->layout()) {
        l->invalidate();
        l->activate();
    }
    for (QObject *child : w->children())
        if (auto *c = qobject_cast<QWidget *>(child); c && !c->isWindow() && !c->isHidden()) layOut(c);
}

// A child is looked at when it would be shown with its window and has been given a place.
bool shownIn(const QWidget *w, const QWidget *window)
{
    return w->isVisibleTo(window) && w->width() > 0;
}

class Finder {
public:
    explicit Finder(QWidget *window) : window_(window) {}
    QStringList found;

    void check(const QWidget *w, const QString &text, int need, int room)
    {
        if (text.contains(QChar(0x2026))) found << who(w) + QStringLiteral(": \"") + text + QStringLiteral("\" shown elided");
        else if (need > room)
            found << who(w) + QStringLiteral(": \"") + text + QStringLiteral("\" needs %1 px, has %2 px").arg(need).arg(room);
    }

    void label(QLabel *l)
    {
        if (l->text().isEmpty() || l->hasScaledContents()) return;
        const QFontMetrics fm = l->fontMetrics();
        QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        int indent = l->indent();
        if (indent < 0) indent = l->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
        if (indent > 0 && (l->alignment() & (Qt::AlignLeft | Qt::AlignRight))) room.setWidth(room.width() - indent);
        QString text = l->text();
        if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
            QTextDocument doc;
            doc.setDefaultFont(l->font());
            doc.setHtml(text);
            doc.setDocumentMargin(0);
            text = doc.toPlainText();
            if (l->wordWrap()) return;
        }
        if (l->buddy()) text = shown(text);
        if (l->wordWrap()) {
            const int need = l->heightForWidth(l->width());
            if (need > l->height() || text.contains(QChar(0x2026)))
                found << who(l) + QStringLiteral(": \"") + text + QStringLiteral("\" wraps to %1 px high, has %2 px").arg(need).arg(l->height());
            return;
        }
        check(l, text, widest(fm, text), room.width());
    }

    void button(QAbstractButton *b)
    {
        if (b->text().isEmpty()) return;
        const QString text = shown(b->text());
        int need = widest(b->fontMetrics(), text);
        int room = b->width();
        if (auto *t = qobject_cast<QToolButton *>(b)) {
            if (t->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
            if (t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !t->icon().isNull()) need += t->iconSize().width() + 4;
            room -= 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) / 2 + 4;
        } else if (auto *p = qobject_cast<QPushButton *>(b)) {
            QStyleOptionButton opt;
            opt.initFrom(p);
            opt.text = p->text();
            opt.icon = p->icon();
            opt.iconSize = p->iconSize();
            room = p->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, p).width();
            if (!p->icon().isNull()) need += p->iconSize().width() + 4;
        } else if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const bool box = qobject_cast<QCheckBox *>(b);
            room = b->style()->subElementRect(box ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt, b).width();
            need += 2; // the focus frame around the text
        }
        check(b, text, need, room);
    }

    void combo(QComboBox *c)
    {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        const int room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
        for (int i = 0; i < c->count(); ++i) {
            int need = c->fontMetrics().horizontalAdvance(c->itemText(i));
            if (!c->itemIcon(i).isNull()) need += c->iconSize().width() + 4;
            const int before = int(found.size());
            check(c, c->itemText(i), need, room);
            if (found.size() > before) return; // one finding per combo
        }
    }

    void groupBox(QGroupBox *g)
    {
        if (g->title().isEmpty()) return;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        check(g, shown(g->title()), label.right() + 1, g->width());
    }

    void header(QHeaderView *h)
    {
        if (h->orientation() != Qt::Horizontal || !h->isVisibleTo(window_) || !h->model()) return;
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i) || h->sectionSize(i) == 0) continue;
            const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
            if (text.isEmpty()) continue;
            check(h, text, h->sectionSizeHint(i), h->sectionSize(i));
        }
    }

    // The window's own title: an MDI child's by its title bar's label, a top-level window's
    // against the window manager's bar, which keeps about 110 px for its icon and buttons.
    void title(QWidget *w)
    {
        const QString text = w->windowTitle();
        if (text.isEmpty()) return;
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w)) {
            QStyleOptionTitleBar opt;
            opt.initFrom(sub);
            opt.text = text;
            opt.titleBarFlags = sub->windowFlags();
            opt.titleBarState = int(sub->windowState());
            opt.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, sub));
            const QRect label = sub->style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, sub);
            QFont f = sub->font();
            f.setBold(true);
            check(sub, text, QFontMetrics(f).horizontalAdvance(text), label.width());
            return;
        }
        QFont f = w->font();
        f.setBold(true);
        check(w, text, QFontMetrics(f).horizontalAdvance(text) + 110, w->width());
    }

    void walk(QWidget *w)
    {
        for (QObject *child : w->children()) {
            auto *c = qobject_cast<QWidget *>(child);
            if (!c || c->isWindow() || !shownIn(c, window_)) continue;
            if (auto *l = qobject_cast<QLabel *>(c)) label(l);
            else if (auto *b = qobject_cast<QAbstractButton *>(c)) button(b);
            else if (auto *cb = qobject_cast<QComboBox *>(c)) combo(cb);
            else if (auto *h = qobject_cast<QHeaderView *>(c)) header(h);
            if (auto *g = qobject_cast<QGroupBox *>(c)) groupBox(g);
            walk(c);
        }
    }

private:
    QWidget *window_;
};

} // namespace

QStringList CutTexts(QWidget *window)
{
    QWidget *top = window;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget())) {
        if (sub->isMaximized() && !sub->isVisible()) {
            // A maximised child fills an area the hidden main window has not been given: it
            // is looked at at its own design size; its title is the main window's.
            QSize design = window->sizeHint();
            if (!design.isValid()) design = window->childrenRect().united(QRect(0, 0, 1, 1)).size();
            window->resize(design.expandedTo(window->minimumSizeHint()));
        } else {
            top = sub; // the frame's title bar is part of what the operator reads
            // A child of a main window not on screen has not been given the size its area
            // gives it when shown: the one it asks for, unless its code sized it.
            if (!sub->isVisible())
                sub->resize((sub->testAttribute(Qt::WA_Resized) ? sub->size() : sub->sizeHint()).expandedTo(sub->minimumSizeHint()));
        }
    }
    layOut(top);
    Finder f(top);
    if (top->isWindow() || qobject_cast<QMdiSubWindow *>(top)) f.title(top);
    f.walk(top);
    return f.found;
}
