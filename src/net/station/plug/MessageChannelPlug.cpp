/*
 * Sets up the texts exchanged between a server station and its clients, and connects them to the
 * poll engine, the station link and the "Status" window. One TMessagePlug owned by the main window
 * holds the shared state: the log, the channel, the sender and the mobile request handler. Most
 * callbacks look up their target when they run and do nothing, or return an empty or false answer,
 * when it is absent. The installer wraps the engine's client poll hooks and takes the link server
 * as it stands, so both have to be in place before it runs. At the end the services are withdrawn
 * first, then the link's hooks are cleared, then the channel and sender are deleted.
 */
#include "net/station/plug/MessageChannelPlug.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/map/forms/MapForm.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/StatusWindow.h"
#include "core/TypedServices.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/iomodule/IOModuleStation.h"
#include "devices/iomodule/IOModules.h"
#include "host/PlugContext.h"
#include "net/attendance/AttendanceService.h"
#include "net/forms/PopMsgForm.h"
#include "net/station/ClientLoginList.h"
#include "core/ClientMessages.h"
#include "net/station/MessageChannel.h"
#include "net/station/MessageSender.h"
#include "net/station/MobileRequests.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkServer.h"
#include "readers/VerifyUploads.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QWidget>

namespace {
// A text for one client station, through the server's message sender.
class TClientMessagesAnswer final : public IClientMessages {
public:
    explicit TClientMessagesAnswer(QPointer<TMessagePlug> plug) : plug_(std::move(plug)) {}
    bool MsgToClient(const QString &client, const QString &text) override
    {
        // False also covers a plug that is gone and a sender already deleted at the end, so a
        // caller cannot tell these from a failed send.
        return plug_ && plug_->Sender && plug_->Sender->MsgToClient(client, text);
    }

private:
    QPointer<TMessagePlug> plug_;
};

// The "Status" window over the channel's command log, made when first shown.
class TStatusWindowAnswer final : public IStatusWindow {
public:
    TStatusWindowAnswer(QPointer<TMessagePlug> plug, StationDb &db, QWidget *parent) : plug_(std::move(plug)), db_(db), parent_(parent) {}
    void Show() override
    {
        if (!plug_) return;
        // Form is a QPointer: it falls back to null when the window is destroyed, and the next
        // call builds a new one over the same log, so no lines are lost with the window.
        if (!plug_->Form) plug_->Form = new TPopMsgForm(&plug_->Log, &db_, parent_);
        plug_->Form->show();
        plug_->Form->raise();
    }
    void AddLine(const QString &text) override
    {
        // Only the log is written; the line is kept even while no window exists, and showing it
        // takes a separate Show call.
        if (plug_) plug_->Log.AddLine(text);
    }
    void Hide() override
    {
        if (plug_ && plug_->Form) plug_->Form->hide();
    }

private:
    QPointer<TMessagePlug> plug_;
    StationDb &db_;
    QPointer<QWidget> parent_;
};
} // namespace

TMessagePlug::TMessagePlug(QObject *parent) : QObject(parent) {}
// Defined here and not in the header because the unique_ptr member needs the complete
// TMobileRequests type to delete it.
TMessagePlug::~TMessagePlug() = default;

void InstallMessageChannel(TPlugContext &ctx)
{
    auto *m = new TMessagePlug(ctx.Parent);
    ctx.SetPart(m);
    // The client poll's status lines find the log through this part, so they land in the same log
    // the "Status" window reads.
    ctx.SetPart(&m->Log);
    TCommStation &comm = ctx.Comm;
    StationDb &db = ctx.Db;

    m->Channel = new TMessageChannel(&m->Log, ctx.Parent);
    ctx.SetPart(m->Channel);
    ctx.SetStartupForm(QStringLiteral("TPopMsgForm"), [m, &db] {
        auto *status = new TPopMsgForm(&m->Log, &db);
        // Storing the window here makes a later Show reuse it instead of building a second one.
        m->Form = status;
        return static_cast<QWidget *>(status);
    });
    // The creation opens the channel of a networked station: a client listens for its
    // server's texts, a server notes where its clients' channel is.
    ctx.OnStart([m, &db = ctx.Db](const TStartStep &step) {
        if (step.Stage != TStartStage::CreatedLinks || !NetEdition) return;
        if (StationRole == QLatin1String("C")) {
            // When listening fails, Listener stays null, so the stop step below has nothing to
            // close and no ready line is logged.
            if (!m->Channel->Listen(TMessageChannel::DefaultPort)) return;
            m->Listener = m->Channel->TcpServer();
            DText(10, QStringLiteral("Cli.Msg.Channel - Ready"));
        } else {
            // Any role other than "C" takes this branch; it only records the target and opens
            // nothing.
            m->ClientTarget.Host = StoredServerAddress(db);
            m->ClientTarget.Port = 9012;
        }
    });
    // A creation that failed closes the listening channel.
    ctx.OnStop([m](const TStopStep &step) {
        if (step.Stage == TStopStage::Abandoned && m->Listener) m->Listener->close();
    });
    TMessageChannelHooks &c = m->Channel->Hooks;
    NoteHooks(QStringLiteral("message channel"), c, m->Channel);
    c.ServerAddress = [&ctx] {
        TStationLinkClient *link = ctx.Part<TStationLinkClient>();
        return link ? link->ServerAddress() : QString();
    };
    c.PutUMZStatus = [&ctx](int module, const QString &status) {
        TIOModuleStation *modules = ctx.Part<TIOModuleStation>();
        // Created is tested before Modules is touched; a status that arrives earlier is dropped.
        if (modules && modules->Created()) modules->Modules().PutUMZStatus(module, status);
    };
    c.RefreshMap = [&ctx] {
        if (TMapForm *map = ctx.Part<TMapForm>()) map->update();
    };
    c.ZKInsertLine = [&ctx](const QString &line) {
        if (TFpTermDriver *terms = ctx.Part<TFpTermDriver>()) terms->Terms.InsertLine(line);
    };
    c.ZKClear = [] {
        // The window is found by object name among the top-level widgets, so renaming the form or
        // its memo would silently turn this into a no-op.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TZKF7Form"))
                if (auto *memo = w->findChild<QPlainTextEdit *>(QStringLiteral("Memo3"))) memo->clear();
    };
    m->Channel->Driver = &comm.CommDrv1();
    // The verify list that arrived is taken at the comm engine's next start step.
    const QPointer<TMessagePlug> alive(m);
    const auto takeVerifyList = [alive] {
        // The engine keeps these hooks after the end step below has deleted the channel; the null
        // checks make such a late poll find an empty tag and stop.
        const QString tag = alive && alive->Channel ? alive->Channel->TakeVerifyUploadTag() : QString();
        if (tag.isEmpty()) return;
        if (IVerifyUploads *uploads = Service<IVerifyUploads>()) uploads->ShowUploadedCards(tag);
    };
    // The earlier hook is kept and called after the verify list. InstallClientPoll assigns this
    // hook outright, so running it after this installer would drop the verify step.
    std::function<void()> poll = comm.Engine().Hooks.ClientPoll;
    comm.Engine().Hooks.ClientPoll = [takeVerifyList, poll] {
        takeVerifyList();
        if (poll) poll();
    };
    std::function<bool()> start = comm.Engine().Hooks.ClientPollStart;
    comm.Engine().Hooks.ClientPollStart = [takeVerifyList, start] {
        takeVerifyList();
        // Without an earlier hook the answer is false. The step hook is not wrapped, so the list
        // is looked for once at each poll start and not at every step.
        return start && start();
    };

    m->Sender = new TMessageSender(ctx.Parent);
    NoteHooks(QStringLiteral("message sender"), m->Sender->Hooks, m->Sender);
    m->Sender->Hooks.LoggedInClients = [&ctx] {
        QStringList addresses;
        if (TClientLoginList *logins = ctx.Part<TClientLoginList>())
            for (const QString &entry : logins->Entries()) addresses << entry.right(15).trimmed();
        return addresses;
    };

    // Looked up once, at install: without a link server at this point no mobile handler is made
    // and the link gets no request hooks.
    TStationLinkServer *stationLink = ctx.Part<TStationLinkServer>();
    if (stationLink) {
        m->Mobile = std::make_unique<TMobileRequests>(db, stationLink->Commands());
        TMobileHooks &h = m->Mobile->Hooks;
        NoteHooks(QStringLiteral("mobile requests"), h, stationLink);
        h.UMZEnabled = [&db] { return db.DbIniFlag(DbIniKey::UMZEnable); };
        h.GetUMZStatus = [&ctx](int module, QString &status) {
            TIOModuleStation *modules = ctx.Part<TIOModuleStation>();
            // The checks run left to right, so false without created modules leaves the caller's
            // status untouched.
            return modules && modules->Created() && modules->Modules().GetUMZStatus(module, status);
        };
        m->Mobile->Online = &comm.OnlineLines();
        m->Mobile->ScanList = &comm.CommDrv1().ScanList();
        h.ReprocessThis = [](const QString &staff, const QString &date) {
            IAttendanceLinks *attendance = Service<IAttendanceLinks>();
            return attendance && attendance->Reprocess(staff, date);
        };
        // A door or card command of a phone or an API caller is a job on the line: its reply
        // keeps its place while the connection's next requests and every other peer are served.
        h.CommandOnLine = [link = QPointer<TStationLinkServer>(stationLink)](const TStationClient &client, const QString &what,
                                                                              std::function<QByteArray(bool)> command, const QByteArray &failed) {
            // The link is held weakly because it may go before a command arrives; the command is
            // then dropped unrun.
            if (link) link->ReplyFromLine(client, what, std::move(command), failed);
        };
        stationLink->Hooks.MobileRequest = [alive](const QByteArray &r, const TStationClient &client) {
            // An empty array is the answer once the plug or its handler is gone.
            return alive && alive->Mobile ? alive->Mobile->MobileRequest(r, client) : QByteArray();
        };
        stationLink->Hooks.ApiRequest = [alive](const QByteArray &r, const TStationClient &client) {
            return alive && alive->Mobile ? alive->Mobile->ProcessZEZUR(r, client) : QByteArray();
        };
    }

    // Publishing passes a raw pointer, so the shared pointers captured by the end step are what
    // keep both answer objects alive until they are withdrawn.
    auto status = std::make_shared<TStatusWindowAnswer>(alive, db, ctx.Parent);
    PublishService<IStatusWindow>(status.get(), QStringLiteral("message channel"));
    auto messages = std::make_shared<TClientMessagesAnswer>(alive);
    PublishService<IClientMessages>(messages.get(), QStringLiteral("message channel"));
    NeedService<IVerifyUploads>(QStringLiteral("message channel"));
    NeedService<IAttendanceLinks>(QStringLiteral("message channel"));

    // The channel goes as the main window does, before the parts it reaches.
    const QPointer<TStationLinkServer> link(stationLink);
    ctx.AtEnd([alive, link, messages, status] {
        WithdrawService<IClientMessages>(messages.get());
        WithdrawService<IStatusWindow>(status.get());
        if (link) {
            link->Hooks.MobileRequest = nullptr;
            link->Hooks.ApiRequest = nullptr;
        }
        // The plug may already be gone with its parent, and its pointers with it.
        if (!alive) return;
        delete alive->Channel;
        // Nulling the pointer matters as much as the delete: the plug itself lives on, and the
        // poll hooks and the client message answer test these pointers, not just the plug.
        alive->Channel = nullptr;
        delete alive->Sender;
        alive->Sender = nullptr;
    });
}
