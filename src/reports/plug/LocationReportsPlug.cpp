#include "reports/plug/LocationReportsPlug.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/LinePause.h"
#include "comm/trans/LiveTable.h"
#include "comm/trans/TransFanOut.h"
#include "console/OperatorRights.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/StationServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"
#include "reports/forms/LocationForms.h"
#include "reports/forms/MovementForms.h"

#include <QAction>
#include <QPointer>

namespace {
// The windows that live from their first use (or from the start) to the end.
QPointer<TTransMonitorForm> Monitor;
QPointer<TAreaTraceForm> AreaTrace;
QPointer<TBADetailForm> MovementDetail;
} // namespace

std::unique_ptr<QWidget> MakeTransMonitorForm(TPlugContext &ctx)
{
    // A window of its own that stays above the station's window, as its other windows do.
    auto form = std::make_unique<TTransMonitorForm>(ctx.Db, ctx.Parent);
    form->Create();
    Monitor = form.get();
    QPointer<TTransMonitorForm> monitor = form.get();
    TOnlineTable &table = ctx.Comm.FanOut().OnlineTable();
    // The rows are read whole at each refresh; a hidden monitor reads them when shown.
    table.refreshMonitor = [monitor] {
        if (monitor && monitor->isVisible()) monitor->Refresh();
    };
    return form;
}

bool ShowTransMonitor()
{
    TTransMonitorForm *m = Monitor;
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

void InstallLocationReports(TPlugContext &ctx)
{
    StationDb &db = ctx.Db;
    QWidget *parent = ctx.Parent;
    if (!MovementDetail) MovementDetail = new TBADetailForm(db, parent);
    const auto departments = [&db] {
        QString list, controllers;
        GetARDeptList(db, CurUserID, list, controllers);
        return list;
    };
    ctx.SetService(QStringLiteral("OpenAreaTrace"), [&db, parent](const QStringList &args) {
        if (args.value(0) == QLatin1String("1")) {
            if (!AreaTrace) AreaTrace = new TAreaTraceForm(db, parent);
            AreaTrace->show();
            AreaTrace->raise();
            return QVariant(true);
        }
        TmapLststForm f(db, parent);
        ShowModal(f);
        return QVariant(true);
    });
    ctx.SetService(QStringLiteral("OpenStaffMovement"), [&db, parent, departments](const QStringList &args) {
        TBAnaForm f(db, MovementDetail, departments, parent);
        // From the map's staff list: that holder, with the list's caption.
        if (!args.value(0).isEmpty()) {
            f.StaffCard = args.value(0);
            if (!args.value(1).isEmpty()) f.setWindowTitle(args.value(1));
        }
        ShowModal(f);
        return QVariant(true);
    });
    // The View menu's "Staff Movement" (the networked edition's).
    if (QAction *item = ctx.Menus.Find(QStringLiteral("StaffMovement1")))
        QObject::connect(item, &QAction::triggered, parent, [] {
            if (NetEdition) OpenStaffMovement();
        });
    ctx.SetService(QStringLiteral("OpenLocateCardHolder"), [&ctx, &db, parent](const QStringList &) {
        const bool shown = RunWithLinePaused(ctx.Comm, [&ctx, &db, parent] {
            TLocateMapHooks hooks;
            hooks.ShowFinger = [&ctx](const QString &tag) {
                if (TMapForm *m = ctx.Part<TMapForm>()) m->Show_Finger(tag);
            };
            hooks.HideFinger = [&ctx] {
                if (TMapForm *m = ctx.Part<TMapForm>()) m->Hide_Finger();
            };
            NoteHooksMaker<TLocateMapHooks>(QStringLiteral("locate card holder"), [hooks] { return hooks; });
            TLocateCardHolderForm f(db, hooks, parent);
            ShowModal(f);
        });
        return QVariant(shown);
    });
}
