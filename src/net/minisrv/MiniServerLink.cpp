#include "net/minisrv/MiniServerLink.h"

#include "core/LogEvery.h"
#include "core/Logger.h"
#include "core/StopWaits.h"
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
    QObject::connect(port_.get(), &QSerialPort::bytesWritten, [this] {
        if (Moved) Moved();
    });
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::NoError && Moved) Moved();
    });
}

TSerialMsvLine::~TSerialMsvLine()
{
    port_->disconnect();
    if (port_->isOpen()) {
        // The station stops: a frame handed to the line (an acknowledgement) is given a
        // moment to leave rather than dropped with the port.
        Flush(StopFlushMs);
        port_->close();
    }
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
    // Nothing was asked on this opening yet: what the driver holds is the answer to a request
    // of an earlier run, and taken it would pass for the answer to the first one now.
    port_->clear(QSerialPort::Input);
    return true;
}

bool TSerialMsvLine::IsOpen() const { return port_->isOpen(); }
void TSerialMsvLine::Close()
{
    if (port_->isOpen()) port_->close();
}
bool TSerialMsvLine::Write(const QByteArray &bytes)
{
    if (!port_->isOpen() || port_->write(bytes) != bytes.size()) return false;
    // Hand the bytes to the line now, as far as it takes them without blocking: an ACK whose
    // text is already marked acknowledged must not sit in our buffer until the next pass of
    // the event loop, where a kill would keep it from the mini server, which then sends the
    // text again and has it stored twice.
    port_->flush();
    return true;
}

qint64 TSerialMsvLine::Pending() const { return port_->isOpen() ? port_->bytesToWrite() : 0; }

bool TSerialMsvLine::Flush(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (port_->isOpen() && port_->bytesToWrite() > 0 && waited.elapsed() < ms)
        if (!port_->waitForBytesWritten(int(qMax<qint64>(1, ms - waited.elapsed())))) break;
    return Pending() == 0;
}

bool TLogPace::Allow(int &held)
{
    const qint64 now = clock_.elapsed();
    if (last_ >= 0 && now - last_ < 1000) {
        ++held_;
        return false;
    }
    last_ = now;
    held = held_;
    held_ = 0;
    return true;
}

void TMiniServerLink::logPaced(TLogPace &pace, const QString &line)
{
    int held = 0;
    if (!pace.Allow(held)) return;
    if (held > 0) DText(10, QStringLiteral("MS") + QString::number(Slot) + QStringLiteral(": ") + QString::number(held) + QStringLiteral(" lines like the next not logged"));
    DText(10, line);
}

TMiniServerLink::TMiniServerLink(int slot, const QString &id) : Slot(slot), Id(id) { Rx.Key = MsvKey(); }

TMiniServerLink::~TMiniServerLink()
{
    if (line_) {
        line_->Received = nullptr;
        line_->Moved = nullptr;
    }
}

void TMiniServerLink::SetLine(std::unique_ptr<ILine> line)
{
    line_ = std::move(line);
    if (!line_) return;
    line_->Received = [this](const QByteArray &b) { OnBytes(b); };
    line_->Moved = [this] { wakeup_.Wake(); };
}

TMiniServerLink::TFreeLine::~TFreeLine()
{
    link.sending_ = false;
    link.waiting_ = false;
    link.wakeup_.StopTimeout();
}

// The stop woke a wait of the exchange (for the quiet after an unanswered request, for its
// bytes to leave or for the reply) and ended it unanswered: told once per line.
void TMiniServerLink::stopEndedWait()
{
    if (stopTold_) return;
    stopTold_ = true;
    DText(10, QStringLiteral("MS") + QString::number(Slot) + QStringLiteral(": wait for the mini server ended, the program stops"));
}

void TMiniServerLink::OnBytes(const QByteArray &bytes)
{
    try {
        const int overlong = Rx.Overlong;
        const qint64 frameBytes = Rx.FrameBytes;
        const bool completed = Rx.Feed(bytes);
        if (Rx.FrameBytes != frameBytes) lastFrame_.start();
        const QString ms = QStringLiteral("MS") + QString::number(Slot);
        if (Rx.Overlong != overlong) logPaced(overlongPace_, ms + QStringLiteral(": over-long reply dropped"));
        if (completed && !waiting_) {
            // No send waits for it: the reply of a send that gave up, or noise. Taken, it
            // would pass for the reply to the next request.
            Rx.ReplyReady = false;
            Rx.Reply.clear();
            ++LateReplies;
            logPaced(latePace_, ms + QStringLiteral(": late reply dropped"));
        }
        if (Rx.ZeroCount > 10) logPaced(zeroPace_, ms + QStringLiteral(": Zero count = ") + QString::number(Rx.ZeroCount));
        wakeup_.Wake();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.RxR>") + QString::fromLocal8Bit(e.what()));
    }
}

TDevTask<bool> TMiniServerLink::writeOut(QByteArray frame, bool answered)
{
    if (!line_->Write(frame)) co_return false;
    const auto replied = [&] { return answered && Rx.ReplyReady; };
    QElapsedTimer waited;
    waited.start();
    while (line_ && line_->IsOpen() && line_->Pending() > 0 && !replied() && waited.elapsed() < WriteWaitMs && !DeviceWaitsAborted()) {
        wakeup_.StartTimeout(WriteWaitMs - waited.elapsed());
        co_await wakeup_.Next();
        if (DeviceWaitsAborted() && line_ && line_->Pending() > 0 && !replied()) stopEndedWait();
    }
    wakeup_.StopTimeout();
    co_return line_ && line_->IsOpen() && (line_->Pending() == 0 || replied());
}

TDevTask<bool> TMiniServerLink::WriteFrameAsync(QByteArray text)
{
    if (!line_ || !line_->IsOpen()) co_return false;
    // The line's wait serves one conversation at a time.
    if (sending_) {
        DText(10, QStringLiteral("MS.SR.Write: line ") + QString::number(Slot) + QStringLiteral(" busy"));
        co_return false;
    }
    sending_ = true;
    const TFreeLine free{*this};
    if (co_await writeOut(MsvFrame(text, Rx.Key), false)) co_return true;
    DTextEvery(999, QStringLiteral("MS.SR.Write ") + QString::number(Slot), QStringLiteral("<MS.SR.Write>frame not written"), 10000);
    // At the stop what is pending is left for the line's last flush.
    if (line_ && !DeviceWaitsAborted()) line_->Close();
    co_return false;
}

TDevTask<bool> TMiniServerLink::SendAsync(QByteArray request, QByteArray &reply)
{
    reply.clear();
    // The program stops: nothing more is asked whose reply could not be waited for.
    if (DeviceWaitsAborted()) co_return false;
    if (!line_) {
        DText(10, QStringLiteral("Commp ") + QString::number(Slot) + QStringLiteral(" is nil"));
        co_return false;
    }
    // Each line has one reply buffer: a second request while one waits would take the
    // first one's reply.
    if (sending_) {
        DText(10, QStringLiteral("MS.SR.Send: line ") + QString::number(Slot) + QStringLiteral(" busy"));
        co_return false;
    }
    sending_ = true;
    const TFreeLine free{*this};
    bool ok = false;
    try {
        if (!line_->IsOpen() && !line_->Open()) {
            DTextEvery(10, QStringLiteral("MS.SR.Send ") + QString::number(Slot), QStringLiteral("MS.SR.Send: Failed to connect"), 10000);
            co_return false;
        }
        // The last request may still be answered: that reply is given the time to come
        // and be dropped before anything else is sent.
        if (timedOut_) {
            QElapsedTimer waited;
            waited.start();
            while (lastFrame_.elapsed() < QuietMs && waited.elapsed() < MaxQuietWaitMs && !DeviceWaitsAborted()) {
                wakeup_.StartTimeout(qMin(QuietMs - lastFrame_.elapsed(), MaxQuietWaitMs - waited.elapsed()));
                co_await wakeup_.Next();
            }
            timedOut_ = false;
        }
        if (!line_) co_return false;
        if (DeviceWaitsAborted()) {
            stopEndedWait();
            co_return false;
        }
        Rx.Key = MsvKey();
        Rx.Reset();
        DText(10, QStringLiteral("SR.Send.Set to izero=0"));
        // The reply may come while the request is still being handed to the line.
        waiting_ = true;
        // The request is not sent until its bytes have left: one stuck in the station's own
        // buffer is dropped with the line at the write's time-out and reported as no answer.
        if (!co_await writeOut(MsvFrame(request, Rx.Key), true)) {
            waiting_ = false;
            DTextEvery(999, QStringLiteral("MS.SR.Write ") + QString::number(Slot), QStringLiteral("<MS.SR.Send>write failed"), 10000);
            if (line_ && !DeviceWaitsAborted()) {
                line_->Close();
                // Part of it may have gone: an answer to it is let pass before the next.
                timedOut_ = true;
                lastFrame_.start();
            }
            co_return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (!Rx.ReplyReady && waited.elapsed() < ReplyWaitMs && !DeviceWaitsAborted()) {
            wakeup_.StartTimeout(ReplyWaitMs - waited.elapsed());
            co_await wakeup_.Next();
        }
        waiting_ = false;
        if (!Rx.ReplyReady && DeviceWaitsAborted()) stopEndedWait();
        if (Rx.ReplyReady) {
            reply = Rx.Reply;
            ok = true;
        } else {
            timedOut_ = true;
            lastFrame_.start();
        }
    } catch (const std::exception &e) {
        waiting_ = false;
        timedOut_ = true;
        lastFrame_.start();
        DText(999, QStringLiteral("<MS.SR.Send>") + QString::fromLocal8Bit(e.what()));
        if (line_) line_->Close();
    }
    co_return ok;
}
