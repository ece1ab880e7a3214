#pragma once
// The named calls that windows of this station make but that no part of it answers yet:
// each is answered by a subsystem still to be built, named beside it. A call to one of
// them is logged as not installed and does nothing; every other named call has its handler
// installed when the main form is made.

#include <QList>
#include <QString>

struct TLaterService {
    const char *Name;
    const char *FilledBy; // the subsystem and the window or link that will answer it
};

const QList<TLaterService> &LaterServices();
bool IsLaterService(const QString &name);
