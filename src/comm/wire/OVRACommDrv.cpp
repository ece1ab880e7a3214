#include "comm/wire/OVRACommDrv.h"

#include "core/Logger.h"

#include <QTimer>

TOVRACommDrv::TOVRACommDrv(QObject *owner) : TComPort(owner), tick_(new QTimer(this))
{
    // The time-out is only ever asked whether it has run out: one timer for its whole span
    // ends it, instead of a 10 ms step waking the station all through every reply's wait.
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::PreciseTimer);
    clock_.start();
    connect(tick_, &QTimer::timeout, this, [this]() {
        // Re-armed to a later end while it ran: wait out the rest.
        const qint64 rest = deadline_ - clock_.elapsed();
        if (rest > 0) {
            firesAt_ = deadline_;
            tick_->start(int(rest));
            return;
        }
        TimeOutCounter = 0;
    });
    TimeOutCounter.OnArm = [this] { armTimeOut(); };
    TimeOutCounter.OnRest = [this] { tick_->stop(); };
    TimeOutCounter.RanOut = [this] { return clock_.elapsed() >= deadline_; };
    OnRxChar = [this](TComPort *port, int count) { HandleRxChar(port, count); };
    if (MakeTrafficWindow) {
        try {
            view_ = MakeTrafficWindow(&TrafficLog());
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<CommDrv.Create>") + QString::fromLocal8Bit(e.what()));
        }
    }
}

// A reply's every byte re-arms the time-out: a later end only moves the mark, and the
// running timer is restarted only when the new end comes before its own.
void TOVRACommDrv::armTimeOut()
{
    const qint64 span = qint64(int(TimeOutCounter)) * 10;
    deadline_ = clock_.elapsed() + span;
    if (tick_->isActive() && deadline_ >= firesAt_) return;
    firesAt_ = deadline_;
    tick_->start(int(span));
}

TOVRACommDrv::~TOVRACommDrv()
{
    tick_->stop();
    TimeOutCounter.OnArm = nullptr;
    TimeOutCounter.OnRest = nullptr;
    TimeOutCounter.RanOut = nullptr;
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
