#pragma once
// The device side of a simulated line: what the station sends arrives in Feed, and the
// devices' replies leave through Write, which the transport (a pseudo-terminal or a TCP
// port) sets. The controller bus and the I/O module simulator are both such lines.

#include <QByteArray>
#include <QObject>
#include <functional>

class TSimLine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Bytes from the station.
    virtual void Feed(const QByteArray &bytes) = 0;
    // Where replies go (the transport sets it).
    std::function<void(const QByteArray &)> Write;
};
