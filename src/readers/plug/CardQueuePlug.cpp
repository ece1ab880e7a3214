#include "readers/plug/CardQueuePlug.h"

#include "access/SlotHolds.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/StationServices.h"
#include "host/PlugContext.h"
#include "readers/CmdQueue.h"

#include <QPointer>

void InstallCardQueue(TPlugContext &ctx)
{
    // The queue goes before the command layer it sends through.
    QPointer<TCmdQueue> queue = new TCmdQueue(ctx.Db);
    ctx.SetPartGetter<TCmdQueue>([queue] { return queue.data(); });
    ctx.AtEnd([queue] { delete queue.data(); });
    TCmdQueueHooks &h = queue->Hooks;
    NoteHooks(QStringLiteral("card queue"), h, queue.data());
    h.SendCommand = [&commands = ctx.Commands](quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) {
        return commands.Send_Command(code, target, args);
    };
    // Each job of the card queue runs as a job on the line, in its turn.
    TCommStation &comm = ctx.Comm;
    h.OnLine = [&comm](const QString &what, std::function<bool()> job) { comm.LineJobs().Submit(what, std::move(job)); };
    h.IsDown = [&comm](const QString &reader) { return comm.CommDrv1().ScanList().IsDown(reader); };
    h.AllPinsDefault = ctx.Main.AllPinsDefault;
    h.CardTableName = ctx.Main.CardTableName;
    // A card queue result goes to the client through the server's result list.
    h.PutDone = [](const QString &entry) { ::Queue_PutDone(entry); };
    // A zone slot freed at a reader is not given to another zone while the queue still has
    // card jobs for that reader (their cards may still carry the slot there).
    CardJobsWaitHook() = [queue](const QString &reader) { return queue && queue->StoredJobsFor(reader); };
    ctx.AtEnd([] { CardJobsWaitHook() = nullptr; });
    comm.Engine().Hooks.CardQueueJobDue = [queue] { return queue && queue->CmdAvail(); };
    comm.Engine().Hooks.StartCardQueue = [queue] {
        if (queue) queue->StartTimer();
    };
}
