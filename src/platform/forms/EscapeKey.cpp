/*
 * Binds keys to a window through shortcuts that the window owns and that act only while the focus
 * is in it or its children.
 */
#include "platform/forms/EscapeKey.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace {
// Give a window one Escape shortcut only: with two alike Qt reports the key as ambiguous and
// neither one's activated signal comes.
QShortcut *escapeIn(QWidget *window) { return new QShortcut(QKeySequence(Qt::Key_Escape), window, nullptr, nullptr, Qt::WidgetWithChildrenShortcut); }
}

void EscapeClicks(QWidget *window, QAbstractButton *button)
{
    QObject::connect(escapeIn(window), &QShortcut::activated, button, [button] {
        if (button->isEnabled()) button->click();
    });
}

void EscapeCloses(QWidget *window) { QObject::connect(escapeIn(window), &QShortcut::activated, window, &QWidget::close); }

void CloseKeysClose(QWidget *window)
{
    for (const QKeySequence &k : {QKeySequence(Qt::CTRL | Qt::Key_F4), QKeySequence(Qt::ALT | Qt::Key_F4)})
        QObject::connect(new QShortcut(k, window, nullptr, nullptr, Qt::WidgetWithChildrenShortcut), &QShortcut::activated, window,
                         &QWidget::close);
}
