#pragma once
// A page whose body is made as it is sent (a report of many rows read aside), so the station
// neither holds the whole page nor stands still while it is made. Its length is not known
// before its end: the connection closes after it.

#include "net/listen/BoundedListener.h"

#include <QByteArray>
#include <functional>

class TWebStreamReply : public IReplyPart {
public:
    // How to have the connection write on once more bytes are at hand (Ready turned true);
    // given once, before the first byte is asked for.
    virtual void SetWaker(std::function<void()> wake) = 0;
    // The whole body, waited for; false when it could not be made to its end.
    virtual bool ReadAll(QByteArray &out) = 0;
};
