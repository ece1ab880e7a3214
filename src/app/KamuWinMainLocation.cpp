// The main form's part of the people-location reports: the named calls that open the area
// trace, the staff movement analysis and "Locate Card Holder", and the transaction monitor.
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "app/LocationWiring.h"
#include "app/MainCommands.h"

#include "comm/poll/CommStation.h"
#include "comm/trans/LiveTable.h"
#include "comm/trans/TransFanOut.h"
#include "console/map/forms/MapForm.h"
#include "core/StationServices.h"
#include "platform/forms/ModalDialog.h"
#include "reports/forms/LocationForms.h"
#include "reports/forms/MovementForms.h"

#include <QPointer>

namespace kamuwinlocation {
// The windows that live from their first use (or from the start) to the end.
QPointer<TTransMonitorForm> Monitor;
QPointer<TAreaTraceForm> AreaTrace;
QPointer<TBADetailForm> MovementDetail;
} // namespace kamuwinlocation

std::unique_ptr<QWidget> MakeTransMonitorForm(TKamuWinMain &main)
{
    auto form = std::make_unique<TTransMonitorForm>(main.Db());
    form->Create();
    kamuwinlocation::Monitor = form.get();
    QPointer<TTransMonitorForm> monitor = form.get();
    TOnlineTable &table = main.Comm().FanOut().OnlineTable();
    // The rows are read whole at each refresh; a hidden monitor reads them when shown.
    table.refreshMonitor = [monitor] {
        if (monitor && monitor->isVisible()) monitor->Refresh();
    };
    return form;
}

bool ShowTransMonitor(TKamuWinMain &)
{
    TTransMonitorForm *m = kamuwinlocation::Monitor;
    if (!m) return false;
    if (m->Shown && m->isVisible()) {
        m->raise();
        m->activateWindow();
        return true;
    }
    m->Refresh();
    m->Shown = true;
    m->show();
    m->raise();
    return true;
}

void TKamuWinMain::InstallLocationReports()
{
    using namespace kamuwinlocation;
    if (!MovementDetail) MovementDetail = new TBADetailForm(db_, this);
    const auto departments = [this] {
        QString list, controllers;
        GetARDeptList(list, controllers);
        return list;
    };
    SetServiceHandler(QStringLiteral("OpenAreaTrace"), [this](const QStringList &args) {
        if (args.value(0) == QLatin1String("1")) {
            if (!AreaTrace) AreaTrace = new TAreaTraceForm(db_, this);
            AreaTrace->show();
            AreaTrace->raise();
            return QVariant(true);
        }
        TmapLststForm f(db_, this);
        ShowModal(f);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenStaffMovement"), [this, departments](const QStringList &args) {
        TBAnaForm f(db_, MovementDetail, departments, this);
        // From the map's staff list: that holder, with the list's caption.
        if (!args.value(0).isEmpty()) {
            f.StaffCard = args.value(0);
            if (!args.value(1).isEmpty()) f.setWindowTitle(args.value(1));
        }
        ShowModal(f);
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenLocateCardHolder"), [this](const QStringList &) {
        bool shown = false;
        RunWithLinePaused(*this, [this, &shown] {
            TLocateMapHooks hooks;
            hooks.ShowFinger = [this](const QString &tag) {
                if (TMapForm *m = MapForm()) m->Show_Finger(tag);
            };
            hooks.HideFinger = [this] {
                if (TMapForm *m = MapForm()) m->Hide_Finger();
            };
            NoteHooksMaker<TLocateMapHooks>(QStringLiteral("locate card holder"), [hooks] { return hooks; });
            TLocateCardHolderForm f(db_, hooks, this);
            ShowModal(f);
            shown = true;
        });
        return QVariant(shown);
    });
}
