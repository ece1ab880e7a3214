// The main form's part of the station message channel: a client station's listener and the
// "Status" window's log it writes to, a server station's sender of status messages, and the
// server's answers to mobile clients and API callers on the station link.
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "core/StationSleep.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/map/forms/MapForm.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "core/StationServices.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/iomodule/IOModuleStation.h"
#include "devices/iomodule/IOModules.h"
#include "net/forms/PopMsgForm.h"
#include "net/station/ClientLoginList.h"
#include "net/station/CommandLog.h"
#include "net/station/MessageChannel.h"
#include "net/station/MessageSender.h"
#include "net/station/MobileRequests.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkServer.h"

#include <QApplication>
#include <QPlainTextEdit>

// Connects the station's message traffic to the main form and keeps the objects that carry it.
// InstallMessageChannel makes them: what the channel receives goes through its hooks to the I/O
// modules, the map and the terminals, while outgoing text enters by the named call MsgToClient and
// leaves through the sender. On a station with a link server, mobile and API requests go to the
// mobile part. OpenMessageListener works only after the install. RemoveMessageChannel takes off
// the named calls and link hooks first, then deletes the channel and the sender while their shared
// log still lives.
struct TKamuWinMain::TMessageParts {
    TCommandLog Log;
    // The channel and the sender are children of the main form, and this structure does not delete
    // them. RemoveMessageChannel does, and sets both pointers to null, which the closures test.
    TMessageChannel *Channel = nullptr;
    TMessageSender *Sender = nullptr;
    std::unique_ptr<TMobileRequests> Mobile;
    // This pointer clears itself when the window is destroyed, so the next PopMsg_Show makes a new
    // one.
    QPointer<QWidget> Form;
};

// The structure is complete only in this file, so its deletion has to be written here and not
// where the pointer is declared.
void TKamuWinMain::TMessagePartsDeleter::operator()(TMessageParts *parts) const { delete parts; }

namespace main_messages {
const char *const Services[] = {"PopMsg_Show", "PopMsg_AddLine", "PopMsg_Hide", "MsgToClient"};
}

// CommandLog and SetPopMsgForm need InstallMessageChannel to have run. PopMsgForm may be asked
// earlier and then gives null.
TCommandLog &TKamuWinMain::CommandLog() { return messages_->Log; }
void TKamuWinMain::SetPopMsgForm(QWidget *form) { messages_->Form = form; }
QWidget *TKamuWinMain::PopMsgForm() const { return messages_ ? messages_->Form.data() : nullptr; }

void TKamuWinMain::InstallMessageChannel()
{
    // The parts are made first, because the closures below reach the channel, the sender and the
    // log through them.
    messages_.reset(new TMessageParts);
    TMessageParts &m = *messages_;

    m.Channel = new TMessageChannel(&m.Log, this);
    TMessageChannelHooks &c = m.Channel->Hooks;
    NoteHooks(QStringLiteral("message channel"), c, m.Channel);
    c.ServerAddress = [this] { return LinkClient() ? LinkClient()->ServerAddress() : QString(); };
    c.PutUMZStatus = [this](int module, const QString &status) {
        if (ioModules_ && ioModules_->Created()) ioModules_->Modules().PutUMZStatus(module, status);
    };
    c.RefreshMap = [this] {
        if (TMapForm *map = MapForm()) map->update();
    };
    c.ZKInsertLine = [this](const QString &line) {
        if (fpTerms_) fpTerms_->Terms.InsertLine(line);
    };
    c.ZKClear = [] {
        // The window is looked up by its object name among the top-level ones, so nothing happens
        // when it does not exist.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TZKF7Form"))
                if (auto *memo = w->findChild<QPlainTextEdit *>(QStringLiteral("Memo3"))) memo->clear();
    };
    // The two parts are joined as they are, so TmpPath must bring its own separator at the end.
    c.UserFilePath = [this] { return comm_->CommDrv1().TmpPath + comm_->CommDrv1().UserCommFileName; };
    // The verify list that arrived is taken at the comm engine's next start step.
    if (comm_) {
        // The hook already set is copied and called after the new step, so work installed earlier
        // still runs. RemoveMessageChannel does not put the old hook back; a null channel just
        // makes the tag empty.
        std::function<void()> poll = comm_->Engine().Hooks.ClientPoll;
        comm_->Engine().Hooks.ClientPoll = [this, poll] {
            const QString tag = messages_ && messages_->Channel ? messages_->Channel->TakeVerifyUploadTag() : QString();
            if (!tag.isEmpty()) HandleSPVRCard(tag);
            if (poll) poll();
        };
        std::function<bool()> start = comm_->Engine().Hooks.ClientPollStart;
        comm_->Engine().Hooks.ClientPollStart = [this, start] {
            const QString tag = messages_ && messages_->Channel ? messages_->Channel->TakeVerifyUploadTag() : QString();
            if (!tag.isEmpty()) HandleSPVRCard(tag);
            // The result is the earlier hook's alone: false when there was none, whether or not a
            // tag was handled.
            return start && start();
        };
    }

    m.Sender = new TMessageSender(this);
    NoteHooks(QStringLiteral("message sender"), m.Sender->Hooks, m.Sender);
    m.Sender->Hooks.Sleep = [](int ms) { ZW_Sleep(ms); };
    m.Sender->Hooks.LoggedInClients = [this] {
        QStringList addresses;
        // The address is read from the last 15 characters, the length of the longest dotted IPv4
        // form. One of 11 characters behind four blanks is trimmed to 11. Without the login list
        // part the answer is an empty list.
        if (plug_ && plug_->Part<TClientLoginList>())
            for (const QString &entry : LoginList().Entries()) addresses << entry.right(15).trimmed();
        return addresses;
    };

    if (TStationLinkServer *stationLink = StationLink()) {
        m.Mobile = std::make_unique<TMobileRequests>(db_, stationLink->Commands());
        TMobileHooks &h = m.Mobile->Hooks;
        NoteHooks(QStringLiteral("mobile requests"), h, stationLink);
        h.UMZEnabled = [this] { return DBIni_Read(QStringLiteral("-"), QStringLiteral("UMZ"), QStringLiteral("Enable"), QStringLiteral("0")) == QLatin1String("1"); };
        h.GetUMZStatus = [this](int module, QString &status) {
            // When there is no created module station the chain stops early: the answer is false
            // and the status stays as the caller gave it.
            return ioModules_ && ioModules_->Created() && ioModules_->Modules().GetUMZStatus(module, status);
        };
        h.GetLastRec = [this] { return comm_->OnlineLines().GetLastRec(); };
        h.ExtractForGorvalin = [this] { return comm_->OnlineLines().ExtractForGorvalin(); };
        h.DecodeDoorStatus = [this](const QString &tag, QString &code) { return comm_->CommDrv1().ScanList().DecodeDoorStatus(tag, code); };
        h.ReprocessThis = [](const QString &staff, const QString &date) {
            // A reply that is not a valid value becomes false here.
            return CallService(QStringLiteral("ReprocessThis"), {staff, date}).toBool();
        };
        stationLink->Hooks.MobileRequest = [this](const QByteArray &r, const TStationClient &client) {
            // The mobile part is used without a test, because these two hooks are set only once it
            // has been made.
            return messages_->Mobile->MobileRequest(r, client);
        };
        stationLink->Hooks.ApiRequest = [this](const QByteArray &r, const TStationClient &client) {
            return messages_->Mobile->ProcessZEZUR(r, client);
        };
    }

    SetServiceHandler(QStringLiteral("PopMsg_Show"), [this](const QStringList &) {
        if (!messages_->Form) messages_->Form = new TPopMsgForm(&messages_->Log, &db_, this);
        messages_->Form->show();
        messages_->Form->raise();
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("PopMsg_AddLine"), [this](const QStringList &a) {
        // The line goes to the log itself, so it is kept even when the window has never been
        // opened.
        messages_->Log.AddLine(a.value(0));
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("PopMsg_Hide"), [this](const QStringList &) {
        if (messages_->Form) messages_->Form->hide();
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("MsgToClient"), [this](const QStringList &a) {
        return QVariant(messages_->Sender && messages_->Sender->MsgToClient(a.value(0), a.value(1)));
    });
}

void TKamuWinMain::RemoveMessageChannel()
{
    // The named calls go first, since their handlers use the parts without testing them.
    for (const char *name : main_messages::Services) SetServiceHandler(QString::fromLatin1(name), nullptr);
    if (!messages_) return;
    if (TStationLinkServer *stationLink = StationLink()) {
        stationLink->Hooks.MobileRequest = nullptr;
        stationLink->Hooks.ApiRequest = nullptr;
    }
    // The channel and the sender go before the log they write to.
    delete messages_->Channel;
    messages_->Channel = nullptr;
    delete messages_->Sender;
    messages_->Sender = nullptr;
    // This pointer was borrowed from the channel just deleted, so it must not outlive it. The
    // parts and their log stay, and CommandLog still answers.
    msgSock_ = nullptr;
}

bool TKamuWinMain::OpenMessageListener()
{
    // When the channel is absent or cannot listen, the answer is false and msgSock_ is left
    // unchanged.
    if (!messages_ || !messages_->Channel || !messages_->Channel->Listen(TMessageChannel::DefaultPort)) return false;
    msgSock_ = messages_->Channel->TcpServer();
    return true;
}
