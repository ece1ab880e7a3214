#pragma once
// Log lines gathered by a send that runs off the GUI thread, written by the GUI thread
// once the send is over (the logger belongs to that thread).

#include <QList>
#include <QString>

struct TNotifyLogLine {
    int Level = 10;
    QString Text;
};
using TNotifyLog = QList<TNotifyLogLine>;

// Writes every line through DText, in order.
void FlushNotifyLog(const TNotifyLog &log);
