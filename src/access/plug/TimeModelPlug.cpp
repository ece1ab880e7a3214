#include "access/plug/TimeModelPlug.h"

#include "access/SlotCompiler.h"
#include "access/TimeModel.h"
#include "access/LevelSlots.h"
#include "access/forms/FloorZoneForms.h"
#include "access/forms/HolidayDateDlg.h"
#include "access/forms/HolidaySetDlg.h"
#include "access/forms/ProgressStatusForm.h"
#include "access/forms/SysTmrForm.h"
#include "access/forms/SysTzonesForm.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/SetupWindows.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/StationSleep.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

namespace {
// The compiler and the model live as long as the main window.
class TTimeModelParts : public QObject {
public:
    TTimeModelParts(StationDb &db, QObject *parent)
        : QObject(parent), Compiler(std::make_shared<TSlotCompiler>(db)), Model(std::make_shared<TTimeModel>(db, *Compiler))
    {
    }
    std::shared_ptr<TSlotCompiler> Compiler;
    std::shared_ptr<TTimeModel> Model;
};
// The time windows, each modal over the main window.
class TTimeWindowsAnswer final : public ITimeWindows {
public:
    TTimeWindowsAnswer(TTimeModel &model, StationDb &db, QWidget *parent) : model_(model), db_(db), parent_(parent) {}
    bool EditTimers(const QString &startTag) override
    {
        TSysTmrForm form(model_, parent_);
        form.StartTag = startTag;
        ShowModal(form);
        return form.TimerSaved;
    }
    void EditTimeZones() override
    {
        TSysTzonesForm form(model_, parent_);
        ShowModal(form);
    }
    // With holiday sets in use the sets take the place of the one holiday list.
    void EditHolidays() override
    {
        if (HolidaySetOn) {
            THolidaySetDlg dlg(db_, parent_);
            ShowModal(dlg);
            return;
        }
        THolidayDateDlg dlg(db_, parent_);
        ShowModal(dlg);
    }

private:
    TTimeModel &model_;
    StationDb &db_;
    QPointer<QWidget> parent_;
};

} // namespace

void InstallTimeModel(TPlugContext &ctx)
{
    // A client holds and resumes the server's polling around its timer and zone sends.
    NeedService<IStationLink>(QStringLiteral("time model"));
    auto *parts = new TTimeModelParts(ctx.Db, ctx.Parent);
    ctx.SetPart(parts->Compiler.get());
    ctx.SetPart(parts->Model.get());
    // The progress window the model's sends and the install-all share.
    QPointer<TProgressStatusForm> progress = new TProgressStatusForm(ctx.Parent);
    progress->hide();
    ctx.SetPart(progress.data());
    TTimeModelHooks &h = parts->Model->Hooks;
    NoteHooks(QStringLiteral("time model"), h, parts);
    parts->Model->Commands = &ctx.Commands;
    // A download after an editor's save is a job on the line, taken in its turn, on a stack of
    // its own.
    parts->Model->Line = &ctx.Comm.LineJobs();
    h.ShowProgress = [progress](const QString &caption, const QString &text) {
        if (!progress) return;
        progress->setWindowTitle(caption);
        progress->StatusPanel->setText(text);
        progress->ProgressBar->setValue(0);
        progress->show();
    };
    h.SetProgress = [progress](int percent) {
        if (progress) progress->ProgressBar->setValue(percent);
    };
    h.HideProgress = [progress] {
        if (progress) progress->hide();
    };
    // A download runs on a stack of its own: its turn of events gives the thread back rather
    // than running them on that stack, where a window opened meanwhile would hold it.
    h.ProcessMessages = [] { ServeEventsOnce(); };
    h.ShowError = [](const QString &text) { MsgBox::Inform(EditionName, text, MsgBox::Error); };

    // The slot routines of the level editors, and the floor-zone editor of the setup menu.
    InstallSlotCompiler(ctx.Db);
    // The routines work on this main window's database: they go with it, unless a later main
    // window has installed its own.
    static int installs = 0;
    const int mine = ++installs;
    ctx.AtEnd([mine] {
        if (mine == installs) SlotRoutines() = TSlotRoutines{};
    });
    if (QAction *a = ctx.Menus.Find(QStringLiteral("FloorZones1")))
        QObject::connect(a, &QAction::triggered, parts, [&db = ctx.Db, &commands = ctx.Commands, &comm = ctx.Comm, parent = ctx.Parent] {
            TFlrZoneForm form(db, parent);
            form.SetCommands(&commands);
            form.Line = &comm.LineJobs();
            ShowModal(form);
        });

    TTimeModel &model = *parts->Model;
    TSlotCompiler &compiler = *parts->Compiler;
    // The timers, time zones and holidays of the Setup menu's and the system picker's.
    auto windows = std::make_shared<TTimeWindowsAnswer>(model, ctx.Db, ctx.Parent);
    PublishService<ITimeWindows>(windows.get(), QStringLiteral("time model"));
    ctx.AtEnd([windows] { WithdrawService<ITimeWindows>(windows.get()); });
    // The server window's "Verify ALR Tmr", where the settings ask for it: its lines go to the
    // server memo.
    ctx.AddServerPanel([&compiler, memo = ctx.Main.AddServerMemo](QWidget *parent) -> QWidget * {
        if (!NetEdition || !IniCfg.Server.VerifyALRTimer) return nullptr;
        auto *verify = new QPushButton(QStringLiteral("Verify ALR Tmr"), parent);
        verify->setObjectName(QStringLiteral("VerifyButton"));
        QObject::connect(verify, &QPushButton::clicked, verify, [&compiler, memo] {
            compiler.MemoLine = memo;
            compiler.VerifyButtonClick();
            compiler.MemoLine = nullptr;
        });
        return verify;
    });
}
