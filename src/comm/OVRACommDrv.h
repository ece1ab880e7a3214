#pragma once
// The component that talks to the door controllers: the serial port plus the wire
// protocol, a 10 ms reply time-out tick and the traffic window. One instance, the main
// form's CommDrv1, carries every exchange with a controller.

#include "ComPort.h"
#include "WireProtocol.h"

class QTimer;
class QWidget;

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
    QTimer *tick_ = nullptr;
    QWidget *view_ = nullptr; // this driver's traffic window
};

// The driver's traffic window while one exists (created with the driver when the program
// has a screen).
extern QWidget *CommViewForm;
