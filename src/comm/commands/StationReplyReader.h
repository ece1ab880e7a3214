#pragma once
// What a station-link connection of a client station hands its replies to: the client's
// poll on the polling link, the command layer on the commands' own link.

#include <QByteArray>

class IStationReplyReader {
public:
    virtual ~IStationReplyReader() = default;
    // A complete reply, unscrambled, without its CR.
    virtual void OnStationLinkReply(const QByteArray &reply) = 0;
    // Some bytes arrived, a reply or a keep-alive (a waiting sender starts its time-out
    // again). By default nothing: a fixed wait is not lengthened by them.
    virtual void OnStationLinkBytes() {}
};
