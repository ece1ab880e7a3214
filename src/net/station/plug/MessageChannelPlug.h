#pragma once
// The station message channel's installer: a client station's listener and the "Status"
// window's log it writes to, a server station's sender of status messages, and the server's
// answers to mobile clients and API callers on the station link. It wires the channel to the
// device families, the alarm I/O modules and the map window, so it lives with the station
// link's installer above them.
//
// Publishes the texts for one client station (IClientMessages) and the "Status" window
// (IStatusWindow). Its start opens the channel as the creation opens the station's links (a
// client station listens, a server station notes where its clients' channel points); a
// creation that failed closes it. Publishes TMessagePlug, TCommandLog and TMessageChannel as
// parts.

#include "net/station/CommandLog.h"

#include <QObject>
#include <QPointer>
#include <memory>

class TPlugContext;
class TMessageChannel;
class TMessageSender;
class TMobileRequests;
class QWidget;
class QTcpServer;

// Where the station message channel's client socket points on a server station.
struct TMsgClientTarget {
    QString Host;
    quint16 Port = 9012;
};

// The channel's parts, living as long as the main window; the channel and the sender go
// before the log they write to.
class TMessagePlug : public QObject {
public:
    explicit TMessagePlug(QObject *parent);
    ~TMessagePlug() override;
    TCommandLog Log;
    TMessageChannel *Channel = nullptr;
    TMessageSender *Sender = nullptr;
    std::unique_ptr<TMobileRequests> Mobile;
    // The "Status" window (made with the lasting windows at start, else on demand).
    QPointer<QWidget> Form;
    TMsgClientTarget ClientTarget;
    // A client station's listener once it listens, else nullptr.
    QPointer<QTcpServer> Listener;
};

void InstallMessageChannel(TPlugContext &context);
