#pragma once
// The windows of their own a test finds shown, as the operator sees them on the screen.

#include <QApplication>
#include <QList>
#include <QWidget>

// Every shown top-level window of class W.
template <class W>
QList<W *> ShownWindows()
{
    QList<W *> shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<W *>(w); window && window->isVisible()) shown << window;
    return shown;
}

// The shown top-level window of class W; null when none is shown.
template <class W>
W *ShownWindow()
{
    const QList<W *> shown = ShownWindows<W>();
    return shown.isEmpty() ? nullptr : shown.first();
}
