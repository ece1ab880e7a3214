#pragma once
// A text for one client station, sent on the station message channel. The mini servers and
// the fingerprint terminals send through it; the message channel's installer owns it
// (published as a service; see core/TypedServices.h).

#include <QString>

struct IClientMessages {
    static constexpr const char *ServiceName = "IClientMessages";
    virtual ~IClientMessages() = default;
    // False when the text could not be sent.
    virtual bool MsgToClient(const QString &client, const QString &text) = 0;
};
