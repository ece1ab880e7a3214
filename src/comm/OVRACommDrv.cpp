#include "OVRACommDrv.h"

#include "core/Logger.h"
#include "readers/CommViewForm.h"

#include <QApplication>
#include <QTimer>

QWidget *CommViewForm = nullptr;

TOVRACommDrv::TOVRACommDrv(QObject *owner) : TComPort(owner), tick_(new QTimer(this))
{
    tick_->setInterval(10);
    tick_->setTimerType(Qt::PreciseTimer);
    connect(tick_, &QTimer::timeout, this, [this]() { TickTimeOut(); });
    tick_->start();
    OnRxChar = [this](TComPort *port, int count) { HandleRxChar(port, count); };
    // Only a program with a screen gets the window; the engine runs the same without it.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        try {
            view_ = new TCommViewForm(&TrafficLog());
            CommViewForm = view_;
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<CommDrv.Create>") + QString::fromLocal8Bit(e.what()));
        }
    }
}

TOVRACommDrv::~TOVRACommDrv()
{
    tick_->stop();
    // The window shows this driver's traffic log, so it goes with this driver; a second
    // driver (tests, tools) keeps its own.
    if (CommViewForm == view_) CommViewForm = nullptr;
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
