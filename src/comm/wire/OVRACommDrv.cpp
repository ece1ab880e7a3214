#include "comm/wire/OVRACommDrv.h"

#include "core/LogEvery.h"
#include "core/Logger.h"

#include <QTimer>

namespace {
int driversMade = 0;
} // namespace

TOVRACommDrv::TOVRACommDrv(QObject *owner) : TComPort(owner), tick_(new QTimer(this)), instance_(++driversMade)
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
        if (out_) dropUnsent(QStringLiteral("not sent within ") + QString::number(writeWaitMs_) + QStringLiteral(" ms"));
        TimeOutCounter = 0;
    });
    TimeOutCounter.OnArm = [this] { armTimeOut(); };
    TimeOutCounter.OnRest = [this] {
        // The exchange is over: a frame still on its way starts no reply's wait when it leaves.
        replySpan_ = 0;
        tick_->stop();
    };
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
    // The frame has not left yet: the write's time-out runs, and the reply's starts from
    // when it has left.
    if (out_) {
        replySpan_ = int(TimeOutCounter);
        return;
    }
    const qint64 span = qint64(int(TimeOutCounter)) * 10;
    deadline_ = clock_.elapsed() + span;
    if (tick_->isActive() && deadline_ >= firesAt_) return;
    firesAt_ = deadline_;
    tick_->start(int(span));
}

TOVRACommDrv::~TOVRACommDrv()
{
    tick_->stop();
    out_ = nullptr;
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

void TOVRACommDrv::WriteSerial(const QByteArray &frame) { SendOn(*this, frame); }

void TOVRACommDrv::SendOn(TComPort &port, const QByteArray &frame)
{
    // A frame handed on before the last one has left goes out behind it, as the line takes
    // them in order; the write's time-out then covers both.
    port.WriteStr(frame, false);
    if (port.Unsent() == 0) return;
    inFlight_ = (out_.data() == &port ? inFlight_ : 0) + frame.size();
    out_ = &port;
    connect(&port, &TComPort::Moved, this, &TOVRACommDrv::outMoved, Qt::UniqueConnection);
    replySpan_ = TimeOutReload;
    writeWaitMs_ = port.WriteWaitMs(port.Unsent());
    deadline_ = clock_.elapsed() + writeWaitMs_;
    firesAt_ = deadline_;
    tick_->start(writeWaitMs_);
}

void TOVRACommDrv::outMoved()
{
    TComPort *port = out_.data();
    if (!port || sender() != port) return;
    if (!port->Connected()) {
        // Closed under it (the station stops, the bus port is switched): nothing more leaves.
        out_ = nullptr;
        ++FramesNotSent;
        DText(999, QStringLiteral("<CommDrv.Write> ") + port->PortName() + QStringLiteral(" closed, frame not sent - ") + FrameDevice());
        TrafficLog().OutNotSent(inFlight_);
        tick_->stop();
        TimeOutCounter = 0;
        return;
    }
    if (port->Unsent() > 0) return;
    out_ = nullptr;
    tick_->stop();
    if (replySpan_ > 0) TimeOutCounter = replySpan_;
}

void TOVRACommDrv::dropUnsent(const QString &why)
{
    TComPort *port = out_.data();
    out_ = nullptr;
    if (!port) return;
    ++FramesNotSent;
    const QString name = port->PortName();
    TrafficLog().OutNotSent(inFlight_);
    // Paced per driver: a line that stays stalled writes one line now and then, while each
    // driver's first drop is told at once.
    DTextEvery(999, QStringLiteral("CommDrv.Write ") + QString::number(instance_) + QLatin1Char(' ') + name,
               QStringLiteral("<CommDrv.Write> ") + name + QStringLiteral(": frame ") + why + QStringLiteral(", dropped - ") + FrameDevice(), 10000);
    try {
        port->DropUnsent();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CommDrv.Write>") + QString::fromLocal8Bit(e.what()));
        port->Close();
    }
}
