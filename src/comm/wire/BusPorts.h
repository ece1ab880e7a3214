#pragma once
// The extra bus ports: with [Comm Setting] IndiComm, buses 2 to 4 each have a serial port of
// their own instead of sharing the driver's port through a bus switcher. Every byte they
// receive goes to the driver's receive ring; the lamps and line traces of the
// communication status viewer are kept here, so they work whether the viewer is shown or
// not. SICS puts a frame on the port of the current bus.

#include "comm/wire/ComPort.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>

class TOVRACommDrv;

enum class TLampColour { Designed, Green, Red, Yellow, White };

class TBusPorts : public QObject {
    Q_OBJECT
public:
    explicit TBusPorts(TOVRACommDrv *drv, QObject *owner = nullptr);
    ~TBusPorts() override;

    // Ports of buses 2, 3 and 4 (nullptr for any other bus).
    TComPort *Port(int bus) const;

    // "COM1" for any number outside 2 to 32; 9600 or else 2400 baud.
    static void SetComm(TComPort &port, int portNo, int baudRate);
    // Opens the ports of buses 2, 3 and 4; a failure on one bus does not stop the others.
    void InitIndiComms();

    void BusStatus(int bus, QChar c);
    void PointStatus(int unit, QChar c);
    TLampColour BusLamp(int bus) const;
    TLampColour UnitLamp(int unit) const;
    // Empties the traces and makes every unit lamp white.
    void Clear();

    bool ShowLineQuality = false;
    // Trace text of bus 1 to 4 (only 2 to 4 are written).
    QString Trace(int bus) const;
    // The trace of received bytes: "*" for CR and printable bytes, "$" + unit for an
    // address byte, "<XX>" for any other byte.
    static QString LineTrace(const QByteArray &bytes);

    void RxChar(int bus, int count);
    void ComError(int bus);

    // Sends a frame on the serial port of the driver's bus SicsBusNo (bus 1: its own port).
    void SICS(const QByteArray &frame);

    // The viewer repaints when lamps or traces change.
    std::function<void()> Changed;

private:
    void changed()
    {
        if (Changed) Changed();
    }

    TOVRACommDrv *drv_;
    bool ownsDrvError_ = false;
    std::array<TComPort *, 3> ports_{};
    std::array<TLampColour, 5> busLamps_{};
    std::array<TLampColour, 65> unitLamps_{};
    std::array<QString, 5> traces_;
};

// The main form's port helpers: "COM2".."COM32" for 2 to 32 else "COM1"; 1200, 4800, 9600,
// 19200 or 38400 baud, else 2400.
void SetCommPort(TComPort &port, int number);
void SetBaud(TComPort &port, int rate);
// The driver's port error: with the extra bus ports in use the driver's port is closed.
void CommDrv1Error(TComPort &commDrv1);
