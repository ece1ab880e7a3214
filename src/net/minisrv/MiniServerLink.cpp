#include "net/minisrv/MiniServerLink.h"

#include "core/Logger.h"
#include "core/StationSleep.h"
#include "platform/SerialPortNames.h"

#include <QElapsedTimer>
#include <QSerialPort>

TMsvLineSetting MsvLineSetting(const QString &mIp)
{
    TMsvLineSetting s;
    const QString port = mIp.section(QLatin1Char(':'), 0, 0).trimmed();
    const QString speed = mIp.section(QLatin1Char(':'), 1).trimmed();
    bool ok = false;
    const int n = port.toInt(&ok);
    if (ok && n >= 2 && n <= 16 && QString::number(n) == port) s.Port = n;
    if (speed == QLatin1String("4800") || speed == QLatin1String("9600") || speed == QLatin1String("115200")) s.Baud = speed.toInt();
    return s;
}

TSerialMsvLine::TSerialMsvLine(const TMsvLineSetting &setting) : Setting(setting), port_(std::make_unique<QSerialPort>())
{
    QObject::connect(port_.get(), &QSerialPort::readyRead, [this] {
        const QByteArray bytes = port_->readAll();
        if (Received && !bytes.isEmpty()) Received(bytes);
    });
}

TSerialMsvLine::~TSerialMsvLine()
{
    port_->disconnect();
    if (port_->isOpen()) port_->close();
}

bool TSerialMsvLine::Open()
{
    if (port_->isOpen()) return true;
    port_->setPortName(ComPortPath(Setting.Port));
    if (!port_->open(QIODevice::ReadWrite)) return false;
    port_->setBaudRate(Setting.Baud);
    port_->setDataBits(QSerialPort::Data8);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setParity(QSerialPort::NoParity);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->setReadBufferSize(1024);
    return true;
}

bool TSerialMsvLine::IsOpen() const { return port_->isOpen(); }
void TSerialMsvLine::Close()
{
    if (port_->isOpen()) port_->close();
}
bool TSerialMsvLine::Write(const QByteArray &bytes) { return port_->isOpen() && port_->write(bytes) == bytes.size(); }

TMiniServerLink::TMiniServerLink(int slot, const QString &id) : Slot(slot), Id(id) { Rx.Key = MsvKey(); }
TMiniServerLink::~TMiniServerLink()
{
    if (line_) line_->Received = nullptr;
}

void TMiniServerLink::SetLine(std::unique_ptr<ILine> line)
{
    line_ = std::move(line);
    if (line_) line_->Received = [this](const QByteArray &b) { OnBytes(b); };
}

void TMiniServerLink::OnBytes(const QByteArray &bytes)
{
    try {
        const int overlong = Rx.Overlong;
        Rx.Feed(bytes);
        if (Rx.Overlong != overlong) DText(10, QStringLiteral("MS") + QString::number(Slot) + QStringLiteral(": over-long reply dropped"));
        if (Rx.ZeroCount > 10)
            DText(10, QStringLiteral("MS") + QString::number(Slot) + QStringLiteral(": Zero count = ") + QString::number(Rx.ZeroCount));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.RxR>") + QString::fromLocal8Bit(e.what()));
    }
}

bool TMiniServerLink::WriteFrame(const QByteArray &text)
{
    if (!line_ || !line_->IsOpen()) return false;
    return line_->Write(MsvFrame(text, Rx.Key));
}

bool TMiniServerLink::SendServer(const QByteArray &request, QByteArray &reply)
{
    reply.clear();
    if (!line_) {
        DText(10, QStringLiteral("Commp ") + QString::number(Slot) + QStringLiteral(" is nil"));
        return false;
    }
    // Each line has one reply buffer: a second request while one waits would take the
    // first one's reply.
    if (sending_) {
        DText(10, QStringLiteral("MS.SR.Send: line ") + QString::number(Slot) + QStringLiteral(" busy"));
        return false;
    }
    sending_ = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{sending_};
    try {
        if (!line_->IsOpen() && !line_->Open()) {
            DText(10, QStringLiteral("MS.SR.Send: Failed to connect"));
            return false;
        }
        Rx.Key = MsvKey();
        Rx.Reset();
        DText(10, QStringLiteral("SR.Send.Set to izero=0"));
        if (!line_->Write(MsvFrame(request, Rx.Key))) {
            DText(999, QStringLiteral("<MS.SR.Send>write failed"));
            line_->Close();
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (!Rx.ReplyReady && waited.elapsed() < ReplyWaitMs) {
            if (Wait) Wait(50);
            else WaitForEvents(50);
        }
        if (!Rx.ReplyReady) return false;
        reply = Rx.Reply;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.SR.Send>") + QString::fromLocal8Bit(e.what()));
        line_->Close();
        return false;
    }
}
