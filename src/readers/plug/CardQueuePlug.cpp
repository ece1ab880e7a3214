#include "readers/plug/CardQueuePlug.h"

#include "access/SlotHolds.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "readers/CmdQueue.h"

#include <QPointer>

void InstallCardQueue(TPlugContext &ctx)
{
    // A queued job's result is filed for the client that asked.
    NeedService<IStationLink>(QStringLiteral("card queue"));
    // The queue goes before the command layer it sends through.
    QPointer<TCmdQueue> queue = new TCmdQueue(ctx.Db);
    ctx.SetPartGetter<TCmdQueue>([queue] { return queue.data(); });
    ctx.AtEnd([queue] { delete queue.data(); });
    // Installed on every station that drives the controllers (all but a client station),
    // whose jobs survive a restart: read before anything of the start can send a card or queue one.
    // Cards a level lost at a reader while the station last ran, whose sends never went (it
    // ended with the level window open), are each sent again at that reader.
    ctx.OnStart([queue, &db = ctx.Db](const TStartStep &step) {
        if (step.Stage != TStartStage::QueuesRead || !queue) return;
        queue->LoadQ();
        step.Did(QStringLiteral("card queue read"));
        RequeueUnsentHolds(db, [queue](const QString &reader, const QString &card) {
            return queue && queue->PutRetryCmd(SnFCardJob(QStringLiteral("$2"), reader, card, QString()));
        });
        step.Did(QStringLiteral("unsent level cards queued again"));
    });
    TCmdQueueHooks &h = queue->Hooks;
    NoteHooks(QStringLiteral("card queue"), h, queue.data());
    queue->Commands = &ctx.Commands;
    // Each job of the card queue runs as a job on the line, in its turn.
    TCommStation &comm = ctx.Comm;
    queue->Line = &comm.LineJobs();
    queue->Wire = &comm.CommDrv1();
    h.AllPinsDefault = ctx.Main.AllPinsDefault;
    h.CardTableName = ctx.Main.CardTableName;
    // A card queue result goes to the client through the server's result list.
    h.PutDone = [](const QString &entry) {
        if (IStationLink *link = Service<IStationLink>()) link->FileJobAnswer(entry);
    };
    // A zone slot freed at a reader is not given to another zone while the queue still has
    // card jobs for that reader (their cards may still carry the slot there).
    CardJobsWaitHook() = [queue](const QString &reader) { return queue && queue->StoredJobsFor(reader); };
    ctx.AtEnd([] { CardJobsWaitHook() = nullptr; });
    comm.Engine().Hooks.CardQueueJobDue = [queue] { return queue && queue->CmdAvail(); };
    comm.Engine().Hooks.StartCardQueue = [queue] {
        if (queue) queue->StartTimer();
    };
}
