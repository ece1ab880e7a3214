#include "comm/wire/OVRACommDrv.h"

#include "core/Logger.h"

#include <QTimer>

TOVRACommDrv::TOVRACommDrv(QObject *owner) : TComPort(owner), tick_(new QTimer(this))
{
    // The time-out is only ever asked whether it has run out: one timer for its whole span
    // ends it, instead of a 10 ms step waking the station all through every reply's wait.
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::PreciseTimer);
    connect(tick_, &QTimer::timeout, this, [this]() { TimeOutCounter = 0; });
    TimeOutCounter.OnArm = [this] { tick_->start(int(TimeOutCounter) * 10); };
    OnRxChar = [this](TComPort *port, int count) { HandleRxChar(port, count); };
    if (MakeTrafficWindow) {
        try {
            view_ = MakeTrafficWindow(&TrafficLog());
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<CommDrv.Create>") + QString::fromLocal8Bit(e.what()));
        }
    }
}

TOVRACommDrv::~TOVRACommDrv()
{
    tick_->stop();
    TimeOutCounter.OnArm = nullptr;
    // The window shows this driver's traffic log, so it goes with this driver; a second
    // driver (tests, tools) keeps its own.
    delete view_;
    view_ = nullptr;
    Close();
}

void TOVRACommDrv::HandleRxChar(TComPort *port, int count)
{
    try {
        QByteArray bytes;
        port->ReadStr(bytes, count, true);
        InjectRx(bytes);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CommDrv.RxChar>") + QString::fromLocal8Bit(e.what()));
    }
}

void TOVRACommDrv::WriteSerial(const QByteArray &frame)
{
    WriteStr(frame, true);
}
