// The main form's wiring of the reader side: the card queue works through the command
// layer and the scan list, and the poll engine's start step gives it its turns.

#include "app/KamuWinMain.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "readers/CmdQueue.h"

void TKamuWinMain::InstallReaderServices()
{
    cmdQueue_ = std::make_unique<TCmdQueue>(db_);
    TCmdQueueHooks &h = cmdQueue_->Hooks;
    h.SendCommand = [this](quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) {
        return commands_->Send_Command(code, target, args);
    };
    // Each job of the card queue runs as a job on the line, in its turn.
    h.OnLine = [this](const QString &what, std::function<bool()> job) { comm_->LineJobs().Submit(what, std::move(job)); };
    h.IsDown = [this](const QString &reader) { return comm_->CommDrv1().ScanList().IsDown(reader); };
    h.AllPinsDefault = [this] { return AllPinDefault; };
    h.CardTableName = [this] { return CardTableName(); };
    comm_->Engine().Hooks.CardQueueJobDue = [this] { return cmdQueue_->CmdAvail(); };
    comm_->Engine().Hooks.StartCardQueue = [this] { cmdQueue_->StartTimer(); };
}
