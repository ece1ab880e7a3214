// The main form's part of the web server: the server itself, its window, its start and
// stop, and the hand-offs of saved transactions and device states to it.
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"
#include "net/web/forms/WebCameraPanel.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/trans/TransFanOut.h"
#include "console/forms/MainMenus.h"
#include "core/IniSettings.h"
#include "net/station/StationLinkServer.h"
#include "net/web/WebControl.h"
#include "net/web/WebPages.h"
#include "net/web/WebReports.h"
#include "net/web/WebTables.h"
#include "net/web/WebServer.h"
#include "net/web/forms/WebServerForm.h"

#include "readers/CardVerifyDb.h"

#include <QAction>
#include <QMenu>

namespace kamuwinweb_detail {
// The generated pages and the controller commands of the web server, living as long as it.
class TWebPageSet : public QObject {
public:
    // Reports is built with a reference to Pages, so Pages must stay declared before it: members
    // are constructed in declaration order. The server is the QObject parent and deletes the set.
    explicit TWebPageSet(TWebServer &server) : QObject(&server), Pages(server), Control(server), Tables(server), Reports(server, Pages) {}
    TWebPages Pages;
    TWebControl Control;
    TWebTables Tables;
    TWebReports Reports;
};
} // namespace kamuwinweb_detail

void TKamuWinMain::InstallWebServer()
{
    webServer_ = new TWebServer(db_, this);
    webServer_->Hooks.OwnIPAddress = [this] { return GetIPAddress(QString()); };
    webServer_->Hooks.ServerMemo = [this](const QString &line) { AddServerMemo(line); };
    // A browser's door command is a job on the line; pages never wait for it.
    webServer_->Hooks.LineJob = [this](std::function<void()> run) {
        // The line queue takes jobs that return a bool; a browser's command returns nothing, so
        // the wrapper reports true whatever came of it.
        comm_->LineJobs().Submit(QStringLiteral("web command"), [run] {
            run();
            return true;
        });
    };
    // Must follow the creation of webServer_, which it dereferences.
    InstallWebPageSet();
    comm_->FanOut().Hooks.insertWebTran = [this](const QString &device, const QString &date, const QString &time, const QString &location,
                                                 const QString &card, const QString &name, const QString &text, bool alarm) {
        webServer_->InsertWebTran(device, date, time, location, card, name, text, alarm);
    };
    comm_->Engine().Hooks.RefreshIconStatus = [this](const QString &device, const QString &status) {
        webServer_->RefreshIconStatus(device, status);
    };
    auto *item = new QAction(QStringLiteral("Web Server"), this);
    item->setObjectName(QStringLiteral("WebServer1"));
    // Hidden until WebServerControl finds the server listening.
    item->setVisible(false);
    connect(item, &QAction::triggered, this, &TKamuWinMain::ShowWebServerForm);
    if (QMenu *utilities = findChild<QMenu *>(QStringLiteral("Utilities1Menu"))) utilities->addAction(item);
    else addAction(item);
}

void TKamuWinMain::InstallWebPageSet()
{
    // No member keeps this pointer; the server owns the set, and the hooks below are stored inside
    // it.
    auto *set = new kamuwinweb_detail::TWebPageSet(*webServer_);
    NoteHooks(QStringLiteral("web pages"), set->Pages.Hooks, set);
    NoteHooks(QStringLiteral("web controller commands"), set->Control.Hooks, set);
    NoteHooks(QStringLiteral("web camera panel"), TWebCameraPanel::Hooks);
    set->Pages.Hooks.DoorStatusCode = [this](const QString &device) {
        return comm_->Engine().Drv.ScanList().PointStatusCode(QStringLiteral("R"), device, 0);
    };
    set->Pages.Hooks.ControllerType = [this](const QString &device) { return comm_->Engine().Drv.ScanList().GetControllerType(device); };
    TWebControlHooks &h = set->Control.Hooks;
    h.Send_Command = [this](quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) {
        return commands_->Send_Command(code, target, args);
    };
    // While a browser waits, failures are logged instead of shown in boxes nobody answers.
    struct Quiet {
        // Number of quiet requests still open; the other fields hold the sender's settings from
        // before the first of them.
        int Depth = 0;
        std::function<void(const QString &)> MessageBox;
        std::function<bool()> ResultMessagesOn;
        bool CardProgressOn = true;
    };
    // The state sits behind a shared_ptr because a std::function copies its captures: the table
    // actions get a copy of this hook below, and both copies must count in the same Depth. For the
    // calls true, true, false, false, Depth goes 1, 2, 1, 0: the first saves and silences, the
    // last restores, the two between change only the count. A false with no open true is ignored,
    // so Depth cannot go below zero.
    h.QuietCommands = [this, q = std::make_shared<Quiet>()](bool quiet) {
        // Calls nest (a rectify inside a web command); the outermost pair saves and restores.
        if (quiet && q->Depth++ == 0) {
            // The three settings are saved before they are overwritten; a nested call must not get
            // here, or it would save the silenced values as the originals.
            q->MessageBox = commands_->Hooks.MessageBox;
            q->CardProgressOn = commands_->Cards().CardProgressOn;
            q->ResultMessagesOn = commands_->Hooks.ResultMessagesOn;
            commands_->Hooks.MessageBox = nullptr;
            commands_->Hooks.ResultMessagesOn = [] { return false; };
            commands_->Cards().CardProgressOn = false;
        } else if (!quiet && q->Depth > 0 && --q->Depth == 0) {
            commands_->Hooks.MessageBox = q->MessageBox;
            commands_->Hooks.ResultMessagesOn = q->ResultMessagesOn;
            commands_->Cards().CardProgressOn = q->CardProgressOn;
        }
    };
    h.OffAlarmBuzzer = [this] { OffAlarmBuzzer(); };
    h.PointOffAlarm = [this] { PointOffAlarm(); };
    h.UploadFile = [this] { return UploadFilePath(comm_->Engine().Drv); };
    // The table actions send through the same quiet sender as the controller commands.
    NoteHooks(QStringLiteral("web tables"), set->Tables.Hooks, set);
    // These assignments copy the hooks as they are now, so they must come after both have been set
    // above.
    set->Tables.Hooks.Send_Command = h.Send_Command;
    set->Tables.Hooks.QuietCommands = h.QuietCommands;
    InstallWebPages(*webServer_, set->Pages, set->Control);
    InstallWebTables(*webServer_, set->Tables);
    InstallWebReports(*webServer_, set->Reports);
}

bool TKamuWinMain::WebServerControl(QChar kind)
{
    // A missing server gives false. The menu item follows IsListening and not this result, so it
    // shows the real state even when the command failed.
    const bool ok = webServer_ && webServer_->WSControl(kind);
    if (QAction *item = FindControlAction(this, QStringLiteral("WebServer1"))) item->setVisible(webServer_ && webServer_->IsListening());
    return ok;
}

void TKamuWinMain::WSControl(const QString &kind)
{
    // Only the first character counts and the result is dropped; an empty text does nothing.
    if (!kind.isEmpty()) WebServerControl(kind.at(0));
}

void TKamuWinMain::ShowWebServerForm()
{
    if (!webServer_ || !IniCfg.WebServer.WebEnabled) return;
    // Made on first use and kept as a child of the main window; later calls show and raise the
    // same one.
    if (!webForm_) webForm_ = new TWebServerForm(*webServer_, this);
    webForm_->show();
    webForm_->raise();
}
