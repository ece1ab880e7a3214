/*
 * Joins the serial ports of buses 2 to 4 to the one driver: what they receive is injected into it,
 * and outgoing frames leave through its SendOn on the port of its current bus. The constructor
 * registers the object with the driver but leaves the ports closed; InitIndiComms opens them, and
 * SICS opens a closed one on demand. Lamps and traces are indexed directly by bus or unit number,
 * leaving slot 0 unused, and their updates end in changed() so a viewer can repaint.
 */
#include "comm/wire/BusPorts.h"

#include "comm/wire/OVRACommDrv.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/Compat.h"

namespace {
constexpr int MaxTraceChars = 300;
} // namespace

TBusPorts::TBusPorts(TOVRACommDrv *drv, QObject *owner) : QObject(owner), drv_(drv)
{
    busLamps_.fill(TLampColour::Designed);
    unitLamps_.fill(TLampColour::Designed);
    for (int bus = 2; bus <= 4; ++bus) {
        auto *port = new TComPort(this);
        port->setObjectName(QStringLiteral("Bus%1Com").arg(bus));
        port->SetBaudRate(br2400);
        // Set while the port is still closed, because changing the method on a connected port
        // throws.
        port->SetSyncMethod(smSynchronize);
        // The port calls OnRxChar and OnError only for events selected here.
        port->SetEvents(AllComEvents);
        port->OnRxChar = [this, bus](TComPort *, int count) { RxChar(bus, count); };
        port->OnError = [this, bus](TComPort *) { ComError(bus); };
        ports_[size_t(bus - 2)] = port;
    }
    if (drv_) {
        drv_->AttachBusPorts(this);
        // The driver's own port errors matter only beside the extra ports (CommDrv1Error).
        if (!drv_->OnError) {
            drv_->OnError = [](TComPort *port) { CommDrv1Error(*port); };
            // Remembered so that the destructor removes only a handler installed here, not one the
            // driver already had.
            ownsDrvError_ = true;
        }
    }
}

TBusPorts::~TBusPorts()
{
    if (drv_) {
        // Another object may have attached itself since; only our own registration is withdrawn.
        if (drv_->AttachedBusPorts() == this) drv_->AttachBusPorts(nullptr);
        if (ownsDrvError_) drv_->OnError = nullptr;
    }
    // The ports are child objects, deleted after this class's members are gone; closing them now
    // disconnects their signals first.
    for (TComPort *p : ports_) p->Close();
}

TComPort *TBusPorts::Port(int bus) const { return bus >= 2 && bus <= 4 ? ports_[size_t(bus - 2)] : nullptr; }

void TBusPorts::SetComm(TComPort &port, int portNo, int baudRate)
{
    SetCommPort(port, portNo);
    // Narrower than SetBaud: 4800, for example, becomes 2400 here.
    port.SetBaudRate(baudRate == 9600 ? br9600 : br2400);
}

void TBusPorts::InitIndiComms()
{
    for (int bus = 2; bus <= 4; ++bus) {
        const int portNo = BusPortTable[size_t(bus)].Port;
        const QString prefix = QStringLiteral("Bus") + QString::number(bus) + QStringLiteral(".Com ") + QString::number(portNo);
        try {
            SetComm(*Port(bus), portNo, 2400);
            Port(bus)->Open();
            // Reached only when Open did not throw, so green means the port really opened.
            busLamps_[size_t(bus)] = TLampColour::Green;
            DText(999, prefix + QStringLiteral(" - OK"));
        } catch (const std::exception &) {
            busLamps_[size_t(bus)] = TLampColour::Red;
            DText(999, prefix + QStringLiteral(" - XX"));
        }
    }
    changed();
}

void TBusPorts::BusStatus(int bus, QChar c)
{
    if (bus < 1 || bus > 4) return;
    busLamps_[size_t(bus)] = c == QLatin1Char('Y') ? TLampColour::Green : TLampColour::Red;
    changed();
}

void TBusPorts::PointStatus(int unit, QChar c)
{
    if (unit < 1 || unit > 64) return;
    TLampColour colour = TLampColour::Red;
    if (c == QLatin1Char('Y')) colour = TLampColour::Green;
    else if (c == QLatin1Char('S')) colour = TLampColour::Yellow;
    else if (c == QLatin1Char('R')) colour = TLampColour::White;
    unitLamps_[size_t(unit)] = colour;
    changed();
}

TLampColour TBusPorts::BusLamp(int bus) const { return bus >= 1 && bus <= 4 ? busLamps_[size_t(bus)] : TLampColour::Designed; }
TLampColour TBusPorts::UnitLamp(int unit) const { return unit >= 1 && unit <= 64 ? unitLamps_[size_t(unit)] : TLampColour::Designed; }

void TBusPorts::Clear()
{
    for (QString &t : traces_) t.clear();
    for (int u = 1; u <= 64; ++u) unitLamps_[size_t(u)] = TLampColour::White;
    changed();
}

QString TBusPorts::Trace(int bus) const { return bus >= 1 && bus <= 4 ? traces_[size_t(bus)] : QString(); }

// Example: the bytes 0D 41 D2 05 give "**$3<05>", since D2 - D0 + 1 = 3.
QString TBusPorts::LineTrace(const QByteArray &bytes)
{
    QString out;
    for (char ch : bytes) {
        // Made unsigned first; with a signed char, bytes from 0x80 up would be negative and miss
        // the address range.
        const quint8 b = quint8(ch);
        if (b == 0x0D || (b >= 0x20 && b <= 0x7F)) out += QLatin1Char('*');
        else if (b >= 0xD0 && b <= 0xDF) out += QLatin1Char('$') + QString::number(b - 0xD0 + 1);
        else out += Format(QStringLiteral("<%2.2X>"), int(b));
    }
    return out;
}

void TBusPorts::RxChar(int bus, int count)
{
    TComPort *port = Port(bus);
    if (!port) return;
    try {
        QByteArray bytes;
        port->ReadStr(bytes, count, true);
        if (DebugLevel > 30 && ShowLineQuality) {
            QString &memo = traces_[size_t(bus)];
            // Tested before appending, so a trace may pass 300 characters by one chunk and starts
            // afresh with the next.
            if (memo.size() > MaxTraceChars) memo.clear();
            if (!memo.isEmpty()) memo += QLatin1Char('\n');
            memo += LineTrace(bytes);
            changed();
        }
        // Runs whether or not tracing is on; the trace above only copies the bytes.
        if (drv_) drv_->InjectRx(bytes);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Bus%1ComRxChar>").arg(bus) + ExceptionText(e));
    }
}

void TBusPorts::ComError(int bus)
{
    try {
        if (!IndiCommOn) return;
        DText(999, bus == 4 ? QStringLiteral("Bus4 Com.Error - Close.") : QStringLiteral("Bus%1 Com.Error").arg(bus));
        if (IniCfg.CommSetting.OnErrorCloseComm) {
            DText(999, QStringLiteral("Close Comm."));
            if (TComPort *p = Port(bus)) p->Close();
        }
    } catch (...) {
    }
}

void TBusPorts::SICS(const QByteArray &frame)
{
    // Without a driver the bus falls back to 1, whose port is then null, so the frame is refused
    // below.
    const int bus = drv_ ? drv_->SicsBusNo : 1;
    TComPort *port = bus == 1 ? static_cast<TComPort *>(drv_) : Port(bus);
    // The driver follows the frame until it has left.
    if (!port || !drv_) {
        DText(999, QStringLiteral("<SICS> Bus No is not supported yet:") + QString::number(bus));
        return;
    }
    try {
        // Reopens a port that failed at start-up or was closed after an error, using the settings
        // the port object still holds.
        if (!port->Connected()) port->Open();
        drv_->SendOn(*port, frame);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SICS>") + ExceptionText(e) + QStringLiteral(" - Bus") + QString::number(bus));
        // Closed so that the next frame for this bus opens it afresh.
        port->Close();
    }
}

// The port index is zero-based: 5 becomes 4 for COM5, while 40 becomes 0 for COM1.
void SetCommPort(TComPort &port, int number) { port.SetPort(number >= 2 && number <= 32 ? number - 1 : 0); }

void SetBaud(TComPort &port, int rate)
{
    switch (rate) {
    case 1200: port.SetBaudRate(br1200); break;
    case 4800: port.SetBaudRate(br4800); break;
    case 9600: port.SetBaudRate(br9600); break;
    case 19200: port.SetBaudRate(br19200); break;
    case 38400: port.SetBaudRate(br38400); break;
    default: port.SetBaudRate(br2400); break;
    }
}

void CommDrv1Error(TComPort &commDrv1)
{
    // Unlike ComError, the close that follows does not depend on OnErrorCloseComm; without the
    // extra ports the error is ignored.
    if (!IndiCommOn) return;
    DText(999, QStringLiteral("CommDrv1.Error - Close."));
    commDrv1.Close();
}
