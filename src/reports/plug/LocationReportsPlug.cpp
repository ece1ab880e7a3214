#include "reports/plug/LocationReportsPlug.h"

#include "comm/poll/CommStation.h"
#include "comm/trans/LiveTable.h"
#include "comm/trans/TransFanOut.h"
#include "console/OperatorRights.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/TypedServices.h"
#include "console/LocationReports.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"
#include "reports/forms/LocationForms.h"
#include "reports/forms/MovementForms.h"

#include <QAction>
#include <QPointer>
#include <functional>
#include <memory>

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

namespace {
// The area trace, the staff movement analysis and the card holder finder over the main window.
class TLocationReportsAnswer final : public ILocationReports {
public:
    TLocationReportsAnswer(TPlugContext &ctx, std::function<QString()> departments) : ctx_(ctx), departments_(std::move(departments)) {}
    void OpenAreaTrace(bool extended) override
    {
        if (extended) {
            if (!AreaTrace) AreaTrace = new TAreaTraceForm(ctx_.Db, ctx_.Parent);
            AreaTrace->show();
            AreaTrace->raise();
            return;
        }
        TmapLststForm f(ctx_.Db, ctx_.Parent);
        ShowModal(f);
    }
    void OpenStaffMovement(const QString &card, const QString &caption) override
    {
        TBAnaForm f(ctx_.Db, MovementDetail, departments_, ctx_.Parent);
        // From the map's staff list: that holder, with the list's caption.
        if (!card.isEmpty()) {
            f.StaffCard = card;
            if (!caption.isEmpty()) f.setWindowTitle(caption);
        }
        ShowModal(f);
    }
    bool OpenLocateCardHolder() override
    {
        // The holder's last door is read from the stored records: the controllers are polled
        // while the window is open.
        TPlugContext &ctx = ctx_;
        TLocateMapHooks hooks;
        hooks.ShowFinger = [&ctx](const QString &tag) {
            if (TMapForm *m = ctx.Part<TMapForm>()) m->Show_Finger(tag);
        };
        hooks.HideFinger = [&ctx] {
            if (TMapForm *m = ctx.Part<TMapForm>()) m->Hide_Finger();
        };
        NoteHooksMaker<TLocateMapHooks>(QStringLiteral("locate card holder"), [hooks] { return hooks; });
        TLocateCardHolderForm f(ctx.Db, hooks, ctx.Parent);
        ShowModal(f);
        return true;
    }

private:
    TPlugContext &ctx_;
    std::function<QString()> departments_;
};
} // namespace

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
    auto reports = std::make_shared<TLocationReportsAnswer>(ctx, departments);
    PublishService<ILocationReports>(reports.get(), QStringLiteral("location reports"));
    ctx.AtEnd([reports] { WithdrawService<ILocationReports>(reports.get()); });
    // The View menu's "Staff Movement" (the networked edition's).
    if (QAction *item = ctx.Menus.Find(QStringLiteral("StaffMovement1")))
        QObject::connect(item, &QAction::triggered, parent, [reports] {
            if (NetEdition) reports->OpenStaffMovement(QString(), QString());
        });
}
