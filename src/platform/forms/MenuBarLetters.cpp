#include "platform/forms/MenuBarLetters.h"

#include "platform/Mnemonics.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTabBar>

#include <functional>

TMenuBarLetters::TMenuBarLetters(QMainWindow *main, QMdiArea *area) : QObject(main), main_(main), area_(area)
{
    // An Alt key no child takes goes on up to the station's window: watched there, not
    // application-wide, and only looked at, never held.
    main_->installEventFilter(this);
}

TMenuBarLetters::~TMenuBarLetters() { main_->removeEventFilter(this); }

void TMenuBarLetters::Keep(QWidget *window) const
{
    if (!window || !main_->menuBar()) return;
    QSet<QChar> taken;
    for (const QAction *top : main_->menuBar()->actions())
        if (top->isVisible())
            if (const QChar c = MnemonicOf(top->text()); !c.isNull()) taken.insert(c);
    const QSet<QChar> menuLetters = taken;
    // Each caption part, read and written back.
    struct Part {
        std::function<QString()> get;
        std::function<void(const QString &)> set;
    };
    QList<Part> parts;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        parts.append({[b] { return b->text(); }, [b](const QString &t) { b->setText(t); }});
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->buddy()) parts.append({[l] { return l->text(); }, [l](const QString &t) { l->setText(t); }});
    for (QTabBar *bar : window->findChildren<QTabBar *>())
        for (int i = 0; i < bar->count(); ++i)
            parts.append({[bar, i] { return bar->tabText(i); }, [bar, i](const QString &t) { bar->setTabText(i, t); }});
    // The window's own letters that stay are kept from the ones moved.
    QList<Part> moving;
    for (const Part &p : std::as_const(parts)) {
        const QChar c = MnemonicOf(p.get());
        if (c.isNull()) continue;
        if (menuLetters.contains(c)) moving.append(p);
        else taken.insert(c);
    }
    for (const Part &p : std::as_const(moving)) {
        const QString now = MnemonicAvoiding(p.get(), taken);
        p.set(now);
        if (const QChar c = MnemonicOf(now); !c.isNull()) taken.insert(c);
    }
}

bool TMenuBarLetters::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!(key->modifiers() & Qt::AltModifier) || (key->modifiers() & Qt::ControlModifier)) return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != main_ || !area_) return false;
    // Every child's captions answer Alt keys anywhere in the station's window.
    for (QMdiSubWindow *sub : area_->subWindowList()) Keep(sub->widget());
    return false;
}
