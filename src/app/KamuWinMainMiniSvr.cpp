// The main form's part of the mini-server link: the monitor window made at start of a server
// station with the option on, and its hooks into the station link, the result list, the
// message channel, the transaction store, the scan list and the map.
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "app/StatusLinePanels.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransSaver.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "devices/iomodule/IOModuleStation.h"
#include "devices/iomodule/IOModules.h"
#include "net/forms/MiniSvrForm.h"
#include "net/station/ServerJobs.h"
#include "net/station/StationLinkServer.h"

// Makes the mini-server window once and connects it both ways with the rest of the station.
// Through its hooks the mini server stores transactions, reports finished jobs, sets door and
// module states, raises alarms and sends text to clients. In the other direction, the station link
// hands it device replies, jobs and settings. The work starts only after all hooks are filled, and
// the window stays out of sight until ShowMiniServerForm is called.
void TKamuWinMain::CreateMiniServer()
{
    if (miniSvr_) return;
    miniSvr_ = new TMiniSvrForm(db_, this);
    // A widget with a parent would otherwise be drawn inside the main form; the flag makes it a
    // window of its own that the main form still owns.
    miniSvr_->setWindowFlag(Qt::Window);
    TMiniServer &ms = miniSvr_->Server();
    TMiniServerHooks &h = ms.Hooks;
    NoteHooks(QStringLiteral("mini server"), h, miniSvr_);
    // Every text for a client goes through the station message channel.
    h.MsgToClient = [](const QString &client, const QString &text) { CallService(QStringLiteral("MsgToClient"), {client, text}); };
    h.PutDone = [this](const QString &entry) { return ServerJobs().Done.Queue_PutDone(entry); };
    h.UpdDone = [this](const QString &code, const QString &entry) { return ServerJobs().Done.Queue_UpdDone(code, entry); };
    h.SaveTrans = [this](int unit, const QString &device, const QByteArray &record, const QString &key) {
        return comm_->Engine().SaveAcknowledged(unit, device, record, key);
    };
    h.NewRecordKey = [this] { return comm_->Saver().NewRecordKey(); };
    h.IsStored = [this](const QByteArray &record, const QString &key, const QString &device) {
        // AlreadyStored takes the key before the device, while SaveAcknowledged takes the device
        // first. Both are strings, so the compiler would not notice a swap.
        return comm_->Engine().AlreadyStored(record, key, device);
    };
    h.SetDoorStatus = [this](const QString &tag, const QString &status) { comm_->CommDrv1().ScanList().SetDoorStatus(tag, status); };
    h.DecodeTrans = [](const QString &code) { return DecodeTrans(code); };
    h.AppendOneLine = [this](const QString &device, const QString &date, const QString &time, const QString &text, const QString &code) {
        comm_->OnlineLines().AppendOneLine(device, date, time, QString(), QString(), QString(), text, code, QStringLiteral("0"));
    };
    h.PutUMZStatus = [this](int module, const QString &status) {
        if (ioModules_ && ioModules_->Created()) ioModules_->Modules().PutUMZStatus(module, status);
    };
    h.PointInAlarm = [this](const QString &id, const QString &state) {
        // The state is not an argument of PointInAlarm, so it is put in the shared PointStateText
        // first. Set afterwards, it would leave the previous point's state there during the call.
        PointStateText = state;
        comm_->AlarmPoints().PointInAlarm(id, QStringLiteral("MSvr"));
    };
    h.PollStatus = [](const QString &text) { ShowStatusMessage(text); };
    h.CountTrans = [this] { CountServerTran(*this); };
    h.StationAddress = [this] { return GetIPAddress(QString()); };

    if (TStationLinkServer *stationLink = StationLink()) {
        stationLink->Commands().Hooks.TellMSvr = [this](const QString &tag, const QString &code, const QString &data, QString &reply,
                                                         const TStationClient &client) {
            // The link hooks test the window at each call. Without it this one answers false,
            // SetMSvr answers XX and TakeMiniServerText gives an empty text.
            return miniSvr_ && miniSvr_->Server().TellMSvr(tag, code, data, reply, client.Address);
        };
        stationLink->Hooks.DB_PutCmd = [this](const QString &job) {
            if (!miniSvr_ || !miniSvr_->Server().DB_PutCmd(job)) return false;
            // Only an accepted job leads to a check of the queue, at once; a refused one returns
            // false before it.
            miniSvr_->Server().CheckQNow();
            return true;
        };
        stationLink->Hooks.SetMSvr = [this](const QString &text) { return miniSvr_ ? miniSvr_->Server().SetMSvr(text) : QStringLiteral("XX"); };
        stationLink->Hooks.TakeMiniServerText = [this] { return miniSvr_ ? miniSvr_->Server().TakePendingText() : QString(); };
    }
    // Start comes last so that its first work already finds the hooks set.
    miniSvr_->Start();
}

// The double click on "Total Trans:": the monitor window, when the station has one.
void TKamuWinMain::ShowMiniServerForm()
{
    if (!miniSvr_) {
        DText(10, QStringLiteral("No mini-server window: [MiniServer] Enable is off"));
        return;
    }
    // The mini server has been started at creation, so this only brings its window into view.
    miniSvr_->show();
    miniSvr_->raise();
}
