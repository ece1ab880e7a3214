#pragma once
// The component that talks to the door controllers: the serial port plus the wire
// protocol, a 10 ms reply time-out tick and the traffic window. One instance, the main
// form's CommDrv1, carries every exchange with a controller.

#include "comm/wire/ComPort.h"
#include "comm/wire/WireProtocol.h"

#include <QElapsedTimer>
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

protected:
    void WriteSerial(const QByteArray &frame) override;

private:
    void armTimeOut();
    QTimer *tick_ = nullptr;
    QObject *view_ = nullptr; // this driver's traffic window
    // The time-out's end and the moment the running timer fires, in ms on clock_.
    QElapsedTimer clock_;
    qint64 deadline_ = 0, firesAt_ = 0;
};

// Makes the traffic window of a new driver over its traffic log, or returns nullptr; the
// driver frees what it returns. The window side installs it (InstallCommForms) so that
// the driver needs no window code.
inline std::function<QObject *(TCommTrafficLog *log)> MakeTrafficWindow;
