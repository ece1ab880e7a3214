/*
 * Looks names up in one shared list, which is empty, so IsLaterService answers false for every
 * name.
 */
#include "core/LaterServices.h"

const QList<TLaterService> &LaterServices()
{
    static const QList<TLaterService> list{};
    return list;
}

bool IsLaterService(const QString &name)
{
    for (const TLaterService &s : LaterServices())
        if (name == QLatin1String(s.Name)) return true;
    return false;
}
