#pragma once
// A wire driver whose frames for a LAN device, or for a bus port, go where the test sends
// them (its own socket, its simulated bus) instead of through a TCP link or the bus ports of
// a station. Left unset, a frame goes the driver's own way.

#include "comm/wire/WireProtocol.h"

#include <QByteArray>
#include <functional>

template <class Wire>
class TWireSeams : public Wire {
public:
    std::function<void(const QByteArray &)> SendIPString;
    std::function<void(const QByteArray &)> SICS;

protected:
    void WriteLink(const QByteArray &frame) override
    {
        if (SendIPString) SendIPString(frame);
        else Wire::WriteLink(frame);
    }
    void WriteBusPort(const QByteArray &frame) override
    {
        if (SICS) SICS(frame);
        else Wire::WriteBusPort(frame);
    }
};
