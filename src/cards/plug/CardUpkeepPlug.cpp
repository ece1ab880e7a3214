#include "cards/plug/CardUpkeepPlug.h"

#include "cards/forms/ImpCardForm.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationLinkService.h"
#include "core/PictureBlobStore.h"
#include "cards/NoticeWindow.h"
#include "core/MapWindow.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include <memory>

TCardUpkeep::TCardUpkeep(StationDb &db, QWidget *parent) : QObject(parent), Imports(db), Validity(db), db_(db), parent_(parent) {}

bool TCardUpkeep::ImportFile(const QString &fileName, TCardFileRun *run)
{
    if (run) *run = TCardFileRun::Missing;
    if (!QFile::exists(fileName)) return false;
    TImpCardForm form(db_, parent_);
    form.Run().Hooks = ImportHooks;
    form.Run().CardJobs = &Imports;
    form.Run().Line = Line;
    form.Edit1->setText(fileName);
    const bool result = form.ImportCards();
    if (run) *run = form.Run().LastRun.Run;
    return result;
}

void TCardUpkeep::OpenImport()
{
    TImpCardForm form(db_, parent_);
    form.Run().Hooks = ImportHooks;
    form.Run().CardJobs = &Imports;
    form.Run().Line = Line;
    ShowModal(form);
}

void TCardUpkeep::OpenExport()
{
    TImpCardForm form(db_, parent_);
    form.SetExportMode();
    ShowModal(form);
}

void InstallCardUpkeep(TPlugContext &ctx)
{
    // A client's card import is answered through the server's job answers.
    NeedService<IStationLink>(QStringLiteral("card upkeep"));
    // An imported holder's photo is stored in the database where the pictures are kept there.
    NeedService<IPictureBlobs>(QStringLiteral("card upkeep"));
    auto *upkeep = new TCardUpkeep(ctx.Db, ctx.Parent);
    ctx.SetPart(upkeep);
    ctx.SetPart(&upkeep->Imports);
    ctx.SetPart(&upkeep->Validity);
    // The role start: a server's scheduled imports run on their timers once it polls. On the
    // other stations the start's card steps are jobs on the line, given once polling is back:
    // the operator's questions wait with polling going on and no command holding the line,
    // and a command given meanwhile takes its turn. Access an import took away and the
    // station could not carry out before it last ended goes first, without a question; the
    // rest waits for the operator's answers. Each run is long work on the line, on a stack of
    // its own: a window opened meanwhile does not hold it, and the operator's commands go
    // between two holders. The notices of cards about to end come last.
    ctx.OnStart([upkeep, &line = ctx.Comm.LineJobs()](const TStartStep &step) {
        switch (step.Stage) {
        case TStartStage::ServerRunning:
            upkeep->Imports.StartTimers();
            step.Did(QStringLiteral("scheduled imports timed"));
            break;
        case TStartStage::StationPolling:
            if (step.Edition != heClient) {
                upkeep->Imports.CarryOutOnLine(&line, QStringLiteral("removals an import left"), true);
                step.Did(QStringLiteral("removals an import left queued"));
            }
            upkeep->Validity.DeleteExpiredCards();
            step.Did(QStringLiteral("expired cards deleted"));
            // A client's card jobs of the shared table are its server's: the server carries
            // them out after its imports and at its start, maybe at this very moment, and a
            // client carrying them out too would send every card a second time.
            if (IniCfg.Options.AutoInsDelImportedCards && step.Edition == heClient) {
                step.Did(QStringLiteral("imported card jobs left to the server"));
            } else if (IniCfg.Options.AutoInsDelImportedCards && upkeep->Imports.ConfirmCardJobs()) {
                upkeep->Imports.CarryOutOnLine(&line, QStringLiteral("imported card jobs"));
                step.Did(QStringLiteral("imported card jobs queued"));
            }
            break;
        case TStartStage::StationReady:
            if (!IniCfg.Notifications.Enable) break;
            upkeep->Validity.RetrieveNotice();
            step.Did(QStringLiteral("card notices retrieved"));
            break;
        default:
            break;
        }
    });
    ctx.OnStop([upkeep](const TStopStep &step) {
        if (step.Stage != TStopStage::Leaving) return;
        upkeep->Imports.EndJobsAtStop();
    });
    TUserCommands &commands = ctx.Commands;
    const auto audit = ctx.Main.WriteToAuditTrail;

    TCardImportHooks &h = upkeep->ImportHooks;
    h.WriteToAuditTrail = audit;
    upkeep->Line = &ctx.Comm.LineJobs();
    h.RefreshMap = [] {
        if (IMapWindow *map = Service<IMapWindow>()) map->RefreshCards();
    };
    // With pictures kept in the database, the holder's photo is stored there.
    h.LoadCardPhoto = [](const QString &staff, const QString &path) {
        IPictureBlobs *blobs = Service<IPictureBlobs>();
        return blobs && blobs->LoadBlobFromFile(QStringLiteral("C"), staff, path);
    };
    NoteHooksMaker<TCardImportHooks>(QStringLiteral("card import"), [upkeep] { return upkeep->ImportHooks; });

    TScheduledImportHooks &imports = upkeep->Imports.Hooks;
    NoteHooks(QStringLiteral("scheduled imports"), imports, upkeep);
    imports.INT_ImportCard = [upkeep](const QString &file) {
        TCardFileRun run = TCardFileRun::Missing;
        upkeep->ImportFile(file, &run);
        return run;
    };
    imports.WriteToAuditTrail = audit;
    imports.Queue_PutDone = [](const QString &entry) {
        if (IStationLink *link = Service<IStationLink>()) link->FileJobAnswer(entry);
    };
    upkeep->Imports.Commands = &commands;
    upkeep->Imports.Line = &ctx.Comm.LineJobs();
    upkeep->Imports.Progress = &commands.Cards().Progress;

    TCardValidity &validity = upkeep->Validity;
    // The settings' change of the inactivity rule prepares the inactive cards again.
    IniHooks().prepareInactiveCards = [&ctx] {
        if (TCardValidity *v = ctx.Part<TCardValidity>()) v->PrepareInactiveCards();
    };
    NoteHooks(QStringLiteral("card validity"), validity.Hooks, upkeep);
    validity.Progress = &commands.Cards().Progress;
    validity.Commands = &commands;
    validity.Hooks.WriteToAuditTrail = audit;
    validity.Line = &ctx.Comm.LineJobs();
    // The notices are gathered here and shown in the console's notices window.
    auto notices = std::make_shared<QStringList>();
    validity.Hooks.ClearNotice = [notices] { notices->clear(); };
    validity.Hooks.AddNotice = [notices](const QString &line) { *notices << line; };
    validity.Hooks.ShowNotice = [notices] {
        if (INoticeWindow *window = Service<INoticeWindow>()) window->ShowNotices(*notices);
    };

    TCommStation &comm = ctx.Comm;
    TMainTimerHooks &timers = comm.TimerWork().Hooks;
    timers.InsDelStartExpiryCards = [upkeep] { upkeep->Validity.InsDelStartExpiryCards(); };
    timers.DeleteInactiveCards = [upkeep] { upkeep->Validity.DeleteInactiveCards(); };
    timers.PendingCardImports = [upkeep] { upkeep->Imports.ActionTimerStep(); };
    comm.Engine().Hooks.CardImportState = [upkeep] { return upkeep->Imports.CardImportState; };
    comm.Engine().Hooks.SetCardImportState = [upkeep](int state) { upkeep->Imports.CardImportState = state; };

    // The utilities menu's own items.
    if (QAction *act = ctx.Menus.Find(QStringLiteral("ImportCards1")))
        QObject::connect(act, &QAction::triggered, upkeep, [upkeep, &commands] {
            if (IniCfg.Interface.Code == QLatin1String("P001")) {
                // The store import runs at the card import timer's next tick once the command
                // queue has passed the request on.
                const bool queued = commands.QueueDeviceCommand(QStringLiteral("_MISC_"), QStringLiteral("$A"), QString(),
                                                                QString(6, QLatin1Char(' ')), 1);
                DText(10, QStringLiteral("<ImportCards> $A ") + (queued ? QStringLiteral("queued") : QStringLiteral("not queued")));
                return;
            }
            upkeep->OpenImport();
        });
    if (QAction *act = ctx.Menus.Find(QStringLiteral("Expo1"))) QObject::connect(act, &QAction::triggered, upkeep, [upkeep] { upkeep->OpenExport(); });

    QAction *notes = ctx.Menus.AddCommand(QStringLiteral("View1Menu"), QStringLiteral("Notifications1"), QStringLiteral("Notifications"),
                                          [upkeep] { upkeep->Validity.RetrieveNotice(); });
    notes->setVisible(IniWindow.Notifications1Visible);
    // [Notifications] Enable is read after the window is made.
    if (auto *view = ctx.Parent->findChild<QMenu *>(QStringLiteral("View1Menu")))
        QObject::connect(view, &QMenu::aboutToShow, notes, [notes] { notes->setVisible(IniWindow.Notifications1Visible); });
}
