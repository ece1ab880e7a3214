#include "app/LaterServices.h"

const QList<TLaterService> &LaterServices()
{
    static const QList<TLaterService> list{
        // Monitoring console.
        {"ShowMainPanel", "console: main window backdrop panel"},
        {"OpenCarParkForm", "console: car-park counters"},
        {"WNU_RefreshPhoto", "console: photo-wall interface"},
        {"Notice_Clear", "console: notifications"},
        {"Notice_Add", "console: notifications"},
        // Multi-station networking.
        {"DirectSendtoQVServer", "net: station link, client to server requests"},
        {"SendScanOnRequest", "net: station link, client to server requests"},
        {"Queue_PutDone", "net: server command queue results"},
        {"MsgToClient", "net: station message channel"},
        {"ShowLoginList", "net: client login list, its \"List of Users\" window"},
        {"ShowMiniServerForm", "net: mini-server link, its window"},
        {"PopMsg_Show", "net: status window"},
        {"PopMsg_AddLine", "net: status window"},
        {"PopMsg_Hide", "net: status window"},
        {"GenPZPFlagFile", "net: attendance integration"},
        {"UpdateSulcrinDB", "net: attendance integration"},
        {"UpdateZolunDB", "net: attendance integration"},
        {"PZPDeleteCard", "net: attendance integration"},
        {"DelAttendanceHolder", "net: attendance integration"},
        // Reports, analysis and data export.
        {"OpenExportTransactions", "reports: transaction export"},
        {"OpenStaffMovement", "reports: staff movement analysis"},
        {"OpenAreaTrace", "reports: area trace"},
    };
    return list;
}

bool IsLaterService(const QString &name)
{
    for (const TLaterService &s : LaterServices())
        if (name == QLatin1String(s.Name)) return true;
    return false;
}
