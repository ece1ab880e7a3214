#include "readers/plug/ReaderTableWindowsPlug.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/StatusWindow.h"
#include "core/TransOnlineWindow.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/PointDBForm.h"
#include "readers/forms/PointPopUpDlg.h"
#include "readers/forms/RdrDBForm.h"
#include "readers/forms/ReaderMenuForms.h"
#include "readers/ReaderTableWindows.h"
#include "core/TypedServices.h"

#include <QAction>
#include <QLabel>
#include <memory>

namespace {

class TReaderWindows {
public:
    explicit TReaderWindows(TPlugContext &ctx) : ctx_(ctx), comm_(ctx.Comm), commands_(ctx.Commands) {}

    TLineJobs *Line() const { return &comm_.LineJobs(); }

    // The hooks of the reader command and reader operation windows.
    TReaderDialogHooks DialogHooks() const
    {
        TReaderDialogHooks hooks;
        hooks.Commands = &commands_;
        hooks.Engine = &comm_.Engine();
        hooks.Line = Line();
        hooks.CurrentDeviceVersion = [&comm = comm_] { return comm.Engine().Line.DeviceVersion; };
        // The command window fills the status line while it is open.
        hooks.ShowCommPanels = ctx_.Status.CommPanels;
        return hooks;
    }

    void OpenReaderTable() const
    {
        // Polling goes on while the table is open: its sends are jobs on the line.
        TRdrDBForm *form = OpenRdrDBForm(ctx_.Db, nullptr);
        form->Commands = &commands_;
        form->Engine = &comm_.Engine();
        form->Line = Line();
        ctx_.Main.ShowChild(form, true);
    }

    void OpenPointTable(TPointKind kind) const
    {
        TPointDBForm *form = OpenPointDBForm(ctx_.Db, kind, nullptr);
        if (!form) return;
        form->Engine = &comm_.Engine();
        ctx_.Main.ShowChild(form, true);
    }

    // Polling goes on while the window is open: each of its commands is a job on the line.
    void ShowReaderCommand() const
    {
        TReaderCommandForm form(ctx_.Db, ctx_.Parent);
        form.Hooks = DialogHooks();
        ShowModal(form);
    }

    // The sensor or output control window on one point (none: the window's own choice).
    // Polling goes on while it is open: each of its commands is a job on the line.
    void ShowPointControl(bool sensors, const QString &tag) const
    {
        std::unique_ptr<TPointPopUpDlg> dlg;
        if (sensors) dlg = std::make_unique<TInputPopUpDlg>(ctx_.Db, ctx_.Parent);
        else dlg = std::make_unique<TOutputPopUpDlg>(ctx_.Db, ctx_.Parent);
        if (!tag.isEmpty()) dlg->ParamLabel->setText(tag);
        dlg->Line = Line();
        dlg->Commands = &commands_;
        ShowModal(*dlg);
    }

    void OpenReaderOperation(const QString &tag) const { OpenRdrOprForm(ctx_.Db, tag, DialogHooks(), ctx_.Parent); }

    TCommStation &Comm() const { return comm_; }

private:
    TPlugContext &ctx_;
    TCommStation &comm_;
    TUserCommands &commands_;
};

} // namespace

void InstallReaderTableWindows(TPlugContext &ctx)
{
    // A door pulse handed to the server is followed in the Status window.
    NeedService<IStatusWindow>(QStringLiteral("reader and point tables"));
    // A client's reader sends go through, or hold, the server station.
    NeedService<IStationLink>(QStringLiteral("reader and point tables"));
    // The tables hide the transaction window snapped to the floor plan while they are open.
    NeedService<ITransOnlineWindow>(QStringLiteral("reader and point tables"));
    auto windows = std::make_shared<TReaderWindows>(ctx);
    // The reader command windows' hooks, made by the same maker their openers use.
    NoteHooksMaker<TReaderDialogHooks>(QStringLiteral("reader command windows"), [windows] { return windows->DialogHooks(); });
    const struct {
        const char *name;
        std::function<void()> open;
    } items[] = {
        {"Controllers2", [windows] { windows->OpenReaderTable(); }},
        {"Sensors1", [windows] { windows->OpenPointTable(TPointKind::Sensor); }},
        {"Outputs1", [windows] { windows->OpenPointTable(TPointKind::Output); }},
        {"Ctrl_Controller", [windows] { windows->ShowReaderCommand(); }},
        {"ctrl_sensor", [windows] { windows->ShowPointControl(true, {}); }},
        {"ctrl_output", [windows] { windows->ShowPointControl(false, {}); }},
    };
    for (const auto &item : items)
        if (QAction *action = ctx.Menus.Find ? ctx.Menus.Find(QLatin1String(item.name)) : nullptr)
            QObject::connect(action, &QAction::triggered, ctx.Parent, item.open);
    // The database chooser's tables and the map's reader and point windows.
    struct TTablesAnswer : IReaderTables {
        explicit TTablesAnswer(std::shared_ptr<TReaderWindows> w) : windows(std::move(w)) {}
        void OpenTable(TTable table) override
        {
            if (table == TTable::Readers) windows->OpenReaderTable();
            else windows->OpenPointTable(table == TTable::Sensors ? TPointKind::Sensor : TPointKind::Output);
        }
        void OpenReaderOperation(const QString &readerTag) override { windows->OpenReaderOperation(readerTag); }
        void ShowPointControl(const QString &pointTag, bool sensor) override { windows->ShowPointControl(sensor, pointTag); }
        std::shared_ptr<TReaderWindows> windows;
    };
    auto answer = std::make_shared<TTablesAnswer>(windows);
    PublishService<IReaderTables>(answer.get(), QStringLiteral("reader and point tables"));
    ctx.AtEnd([answer] { WithdrawService<IReaderTables>(answer.get()); });
}
