#pragma once
// One HTTP GET for the web mail and the SMS gateway, through libcurl: an optional named
// proxy ("host:port", no bypass list; an empty text means a direct connection, whatever
// the environment says), the four configured time-outs, a capped reply.

#include "net/notify/NotifyLog.h"

#include <QByteArray>
#include <QString>

// [Http] time-outs in milliseconds; they apply only when Resolve is above 0.
struct TWebGetTimeouts {
    int Resolve = 0, Connect = 0, Send = 0, Receive = 0;
};

namespace webget {
// The longest reply body kept; a longer one fails the request.
inline constexpr qsizetype MaxReplyBytes = 1024 * 1024;
// Without configured time-outs: connecting may take a minute and a reply that stalls for
// half a minute ends the request.
inline constexpr int DefaultConnectMs = 60000;
inline constexpr int DefaultStallSec = 30;
} // namespace webget

// True on HTTP status 200 with the body in response. Other statuses log "WHG.Err: " and the
// status; transport failures (refused, closed, timed out, proxy refused) log "<WHGet>" and
// the reason. The URL itself is never logged: its parameter carries account codes. fate, when
// given, says whether another try may help: a request that never went out, or a status of 5xx,
// failed; one that went out and was never answered has an unknown fate (the page may have
// acted on it); other statuses refused it.
bool WHttp_WebGet(const QString &url, const QString &proxy, const TWebGetTimeouts &timeouts, QByteArray &response, TNotifyLog &log,
                  TSendFate *fate = nullptr);
