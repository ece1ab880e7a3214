#pragma once
// The station link's installer: the server that answers client stations, its hooks into the
// command layer, the poll engine, the scan list and the card queue; the server's command
// queue and result list with the device families' template jobs; the logged-in client list;
// the client end of the link; the "List of Users" window; and the server window's
// station-link controls. It wires the link to the device families, so it is a library of its
// own above both.
//
// Its start fills the server's login list before its operator is in, opens the server's job
// journal and listener once it polls, connects a client station first of all and tells the
// server it is in; its stop tells the server the client leaves and closes the listener once
// the database is closed. Publishes the link's requests, the job answers and the "List of
// Users" window as a service (IStationLink).
// Publishes TStationLinkPlug, TStationLinkServer, TServerJobs, TClientLoginList and
// TStationLinkClient as parts.

#include "net/station/ClientLoginList.h"
#include "net/station/ServerJobs.h"
#include "net/station/ServerUploadTemplate.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class IClientCommandLine;
class TPlugContext;
class TStationLinkServer;
class TStationLinkClient;
class TStationLinkPanel;
class TClientWaitForm;
class QLabel;
class QWidget;

// The station link's parts, living as long as the main window.
class TStationLinkPlug : public QObject {
public:
    TStationLinkPlug(StationDb &db, QObject *parent);
    ~TStationLinkPlug() override;
    TStationLinkServer *Server = nullptr;
    // The station's command layer as the server's client commands use it.
    std::unique_ptr<IClientCommandLine> ServerCommandLine;
    TServerJobs Jobs;
    TClientLoginList Logins;
    TStationLinkClient *Client = nullptr;
    // A client station's commands go to the server on a connection of their own, so that its
    // polls and live lines go on while a command waits for the server's line.
    TStationLinkClient *CommandLink = nullptr;
    // It closes after this long without a request, unless a polling hold it asked for lasts.
    static constexpr int CommandLinkIdleMs = 30000;
    // The client's wait for a command's answer, with its way to withdraw it.
    QPointer<TClientWaitForm> WaitForm;
    // The client's status panel that says whether its server answers.
    QPointer<QLabel> ServerState;
    void ShowServerState(bool answers, const QString &server);
    TServerTemplateJobs Templates;
    // The "List of Users" window (made with the lasting start-up forms, else on demand)
    // and the server window's controls.
    QPointer<QWidget> LoginForm;
    QPointer<TStationLinkPanel> Panel;
    // The window's memo filled from the login list (server) or with the lines a client received.
    void FillLoginListForm(const QStringList &lines);
    // The client station's start steps: connecting to its server (the splash shows the
    // progress until the outcome comes) and telling the server its operator is in ("I") or
    // leaves ("O").
    std::function<void()> ConnectToServer;
    std::function<void(const QString &kind)> TellServerWhoAMI;
};

void InstallStationLink(TPlugContext &context);
