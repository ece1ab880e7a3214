#pragma once
// The component that talks to the door controllers: the serial port plus the wire
// protocol, a 10 ms reply time-out tick and the traffic window. One instance, the main
// form's CommDrv1, carries every exchange with a controller.
//
// A frame is handed to its serial port without waiting; its bytes leave from the event
// loop. Until they have left, the reply's time-out does not run: the write's time-out of
// the port does instead, and the reply's starts once the last byte is out. A frame that
// has not left when the write's time-out ends is dropped and logged, and the exchange sees
// a time-out as if no reply had come; so is one whose port closes under it.

#include "comm/wire/ComPort.h"
#include "comm/wire/WireProtocol.h"

#include <QElapsedTimer>
#include <QPointer>
#include <functional>

class QTimer;
class TCommTrafficLog;

class TOVRACommDrv : public TComPort, public TWireProtocol {
    Q_OBJECT
public:
    explicit TOVRACommDrv(QObject *owner = nullptr);
    ~TOVRACommDrv() override;

    // Reads what the port reports and appends it to the receive ring.
    void HandleRxChar(TComPort *port, int count);
    QTimer *TickTimer() const { return tick_; }
    // Hands a frame to a port (the driver's own, or a bus port of its own) without waiting;
    // throws when the port will not take it.
    void SendOn(TComPort &port, const QByteArray &frame);
    // A frame handed on has bytes that have not left yet.
    bool FrameUnsent() const { return !out_.isNull(); }

protected:
    void WriteSerial(const QByteArray &frame) override;

private:
    void armTimeOut();
    void outMoved();
    // The frame in hand is given up: its unsent bytes are thrown away and the reason logged.
    void dropUnsent(const QString &why);
    QTimer *tick_ = nullptr;
    // The port whose frame has not all left yet, and the reply's time-out (10 ms steps) to
    // start once it has; 0 when the exchange ended meanwhile.
    QPointer<TComPort> out_;
    // The bytes of the frames handed to out_ since the first of them that has not wholly
    // left: a drop throws them all away, the line's own buffer included.
    qint64 inFlight_ = 0;
    int replySpan_ = 0;
    int writeWaitMs_ = 0;
    int instance_ = 0; // which driver this is, for the pace of its log lines
    QObject *view_ = nullptr; // this driver's traffic window
    // The time-out's end and the moment the running timer fires, in ms on clock_.
    QElapsedTimer clock_;
    qint64 deadline_ = 0, firesAt_ = 0;
};

// Makes the traffic window of a new driver over its traffic log, or returns nullptr; the
// driver frees what it returns. The window side installs it (InstallCommForms) so that
// the driver needs no window code.
inline std::function<QObject *(TCommTrafficLog *log)> MakeTrafficWindow;
