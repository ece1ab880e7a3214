#pragma once
// The station message channel's installer: a client station's listener and the "Status"
// window's log it writes to, a server station's sender of status messages, and the server's
// answers to mobile clients and API callers on the station link. It wires the channel to the
// device families, the alarm I/O modules and the map window, so it lives with the station
// link's installer above them.
//
// Named services it answers: "PopMsg_Show", "PopMsg_AddLine", "PopMsg_Hide" and
// "MsgToClient" (client, text). Publishes TMessagePlug, TCommandLog and TMessageChannel as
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
};

void InstallMessageChannel(TPlugContext &context);
