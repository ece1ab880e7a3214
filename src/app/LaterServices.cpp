/*
 * Keeps one fixed table of service names, each with the subsystem it belongs to, and tells whether
 * a given name is in it. The lookup walks that same table, so a changed entry takes effect in
 * both.
 */
#include "app/LaterServices.h"

const QList<TLaterService> &LaterServices()
{
    // Built on the first call; callers share it by reference.
    static const QList<TLaterService> list{
        // Monitoring console.
        {"ShowMainPanel", "console: main window backdrop panel"},
        // Multi-station networking.
        {"MsgToClient", "net: station message channel"},
        {"ShowMiniServerForm", "net: mini-server link, its window"},
        {"PopMsg_Show", "net: status window"},
        {"PopMsg_AddLine", "net: status window"},
        {"PopMsg_Hide", "net: status window"},
        {"GenPZPFlagFile", "net: attendance integration"},
        {"UpdateSulcrinDB", "net: attendance integration"},
        {"UpdateZolunDB", "net: attendance integration"},
        {"PZPDeleteCard", "net: attendance integration"},
        {"DelAttendanceHolder", "net: attendance integration"},
    };
    return list;
}

bool IsLaterService(const QString &name)
{
    // The match is exact, including case.
    for (const TLaterService &s : LaterServices())
        if (name == QLatin1String(s.Name)) return true;
    return false;
}
