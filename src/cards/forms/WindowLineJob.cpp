/*
 * Keeps a window disabled while its operations wait for the line; waits counts them, so with two
 * queued only the second turn enables it again.
 */
#include "cards/forms/WindowLineJob.h"

#include "core/Logger.h"

#include <QPointer>
#include <QWidget>

void RunWindowOnLine(QWidget *window, int &waits, const TLineJobFn &onLine, const QString &what, std::function<void()> op)
{
    QPointer<QWidget> self(window);
    int *count = &waits;
    ++*count;
    window->setEnabled(false);
    RunOnLine(onLine, what, [self, count, what, op = std::move(op)] {
        // Tested before count is touched, since the counter may have gone with the window.
        if (!self) {
            DText(10, QStringLiteral("Line: the card holder window closed before its turn, ") + what + QStringLiteral(" withdrawn"));
            return false;
        }
        if (--*count == 0) self->setEnabled(true);
        op();
        return true;
    });
}
