#pragma once
// Log lines gathered by a send that runs off the GUI thread, written by the GUI thread
// once the send is over (the logger belongs to that thread), and how one try of a send ended.

#include <QList>
#include <QString>

struct TNotifyLogLine {
    int Level = 10;
    QString Text;
};
using TNotifyLog = QList<TNotifyLogLine>;

// Writes every line through DText, in order.
void FlushNotifyLog(const TNotifyLog &log);

// How one try of a send (an e-mail, an SMS, the web GET under them) ended.
enum class TSendFate {
    Sent,    // the peer took it
    Failed,  // it never reached the peer, or the peer asked for it later: another try may do
    Refused, // another try cannot help: a setting is missing, the peer refused it for good
    Unknown, // it reached the peer, whose answer never came: another try might send it twice
};
