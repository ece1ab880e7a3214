#include "comm/wire/OVRACommDrv.h"

#include "core/Logger.h"

#include <QTimer>

TOVRACommDrv::TOVRACommDrv(QObject *owner) : TComPort(owner), tick_(new QTimer(this))
{
    tick_->setInterval(10);
    tick_->setTimerType(Qt::PreciseTimer);
    // The step timer runs while a reply time-out counts down, and rests at zero.
    connect(tick_, &QTimer::timeout, this, [this]() {
        TickTimeOut();
        if (TimeOutCounter == 0) tick_->stop();
    });
    TimeOutCounter.OnArm = [this] {
        if (!tick_->isActive()) tick_->start();
    };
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
