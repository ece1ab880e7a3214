#pragma once
// The delete of the holder a card holder window shows, as both editors run it: every question
// is asked with the line free and each step is a job on the line.

#include "cards/CardHolder.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

using THolderLineJob = std::function<void(const QString &what, std::function<void()> op)>;

// A controller that did not take the removal leaves the holder in place: the operator decides
// whether to delete it anyway with the line free, the window closed to other work until he has;
// his answer is the next job (the database alone, or the card sent again as stored).
template <class Holders>
void DeleteHolderOnLine(QWidget *window, Holders &holders, THolderLineJob onLine, std::function<void()> refresh)
{
    if (!holders.AskDelete()) return;
    onLine(QStringLiteral("card holder delete"), [window, &holders, onLine, refresh] {
        const THolderDelete done = holders.DeleteAsked();
        refresh();
        if (done != THolderDelete::Refused) return;
        window->setEnabled(false);
        QTimer::singleShot(0, window, [window, &holders, onLine, refresh] {
            window->setEnabled(true);
            if (holders.AskDeleteAnyway())
                onLine(QStringLiteral("card holder delete"), [&holders, refresh] {
                    holders.DeleteAnyway();
                    refresh();
                });
            else
                onLine(QStringLiteral("card send"), [&holders, refresh] {
                    holders.KeepRefused();
                    refresh();
                });
        });
    });
}
