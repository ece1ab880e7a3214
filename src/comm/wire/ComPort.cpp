#include "comm/wire/ComPort.h"

#include "platform/Compat.h"
#include "platform/SerialPortNames.h"

#include <QSerialPort>
#include <algorithm>

namespace {
// Longest a waiting write may take when the time-outs ask for no limit: a wedged line must
// not freeze the program.
constexpr int UnboundedWaitCapMs = 30000;

// Port errors carry the numbers the Windows serial API gives for the same failure, as the
// logs and operators know them.
QString code(const QSerialPort *s)
{
    // A port that is not open is an invalid handle, whatever its last open attempt said.
    return QString::number(s->isOpen() ? WindowsSerialError(int(s->error()), true) : 6);
}
} // namespace

int WindowsSerialError(int qtSerialError, bool portOpen)
{
    switch (QSerialPort::SerialPortError(qtSerialError)) {
    case QSerialPort::DeviceNotFoundError: return 2;        // ERROR_FILE_NOT_FOUND
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError: return 5;                  // ERROR_ACCESS_DENIED (also a port in use)
    case QSerialPort::NotOpenError: return 6;               // ERROR_INVALID_HANDLE
    case QSerialPort::UnsupportedOperationError: return 87; // ERROR_INVALID_PARAMETER
    case QSerialPort::ResourceError: return 1167;           // ERROR_DEVICE_NOT_CONNECTED (unplugged)
    case QSerialPort::TimeoutError: return 1460;            // ERROR_TIMEOUT
    case QSerialPort::NoError: return portOpen ? 31 : 6;    // a closed port is an invalid handle
    default: return 31;                                     // ERROR_GEN_FAILURE
    }
}

int BaudRateValue(TBaudRate rate)
{
    static const int values[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
    return rate >= br110 && rate <= br115200 ? values[rate] : 9600;
}

TComPort::TComPort(QObject *owner) : QObject(owner), serial_(new QSerialPort(this)) {}

TComPort::~TComPort() { Close(); }

QString TComPort::PortName() const
{
    const int n = port_ + 1;
    return n <= 9 ? QStringLiteral("COM%1").arg(n) : QStringLiteral("\\\\.\\COM%1").arg(n);
}

QString TComPort::DevicePath() const { return ComPortPath(port_ + 1); }

void TComPort::Open()
{
    Close();
    const QString name = PortName();
    const QString path = DevicePath();
    serial_->setPortName(path);
    if (path.isEmpty() || !serial_->open(QIODevice::ReadWrite))
        throw EComPort(QStringLiteral("Unable to open com port: ") + Copy(name, Pos(QStringLiteral("COM"), name), 5));
    connected_ = true;
    try {
        applyBuffers();
        applyLine();
    } catch (...) {
        serial_->close();
        connected_ = false;
        throw;
    }
    pendingWrite_ = 0;
    // Connected whatever Events() says: a write without waiting is followed through them.
    connect(serial_, &QSerialPort::readyRead, this, &TComPort::onReadyRead);
    connect(serial_, &QSerialPort::bytesWritten, this, &TComPort::onBytesWritten);
    connect(serial_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(int(e)); });
    eventsConnected_ = true;
    if (OnOpen) OnOpen(this);
}

void TComPort::Close() noexcept
{
    if (!connected_) return;
    const bool unsent = serial_->bytesToWrite() > 0;
    try {
        AbortAllIO();
    } catch (...) {
    }
    try {
        if (eventsConnected_) {
            disconnect(serial_, nullptr, this, nullptr);
            eventsConnected_ = false;
        }
        serial_->close();
    } catch (...) {
    }
    connected_ = false;
    if (unsent) Q_EMIT Moved();
    try {
        if (OnClose) OnClose(this);
    } catch (...) {
    }
}

void TComPort::applyBuffers()
{
    if (!connected_) return;
    // The station drains the port on every received-bytes event; the buffer size only
    // bounds how much the port layer holds meanwhile.
    serial_->setReadBufferSize(std::max<qint64>(readBufSize_, 0));
}

void TComPort::applyLine()
{
    if (!connected_) return;
    auto fail = [this]() { throw EComPort(QStringLiteral("Unable to set com state: ") + code(serial_)); };
    if (!serial_->setBaudRate(BaudRateValue(baudRate_))) fail();
    if (!serial_->setDataBits(static_cast<QSerialPort::DataBits>(dataBits_ + 5))) fail();
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
                                                   QSerialPort::MarkParity, QSerialPort::SpaceParity};
    if (!serial_->setParity(parities[parity_.Bits])) fail();
    static const QSerialPort::StopBits stops[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    if (!serial_->setStopBits(stops[stopBits_])) fail();
    QSerialPort::FlowControl fc = QSerialPort::NoFlowControl;
    if (flow_.OutCtsFlow || flow_.ControlRts == rtsHandshake) fc = QSerialPort::HardwareControl;
    else if (flow_.XonXoffOut || flow_.XonXoffIn) fc = QSerialPort::SoftwareControl;
    if (!serial_->setFlowControl(fc)) fail();
    // Modem-control lines do not exist on every device (pseudo-terminals, some adapters);
    // the line works without them, so a refusal here is not a failed open.
    serial_->setDataTerminalReady(flow_.ControlDtr == dtrEnable);
    if (fc != QSerialPort::HardwareControl) serial_->setRequestToSend(flow_.ControlRts == rtsEnable);
    serial_->clearError();
}

void TComPort::SetBaudRate(TBaudRate v)
{
    if (v == baudRate_) return;
    baudRate_ = v;
    applyLine();
}

void TComPort::SetParity(const TParity &v)
{
    if (v == parity_) return;
    parity_ = v;
    applyLine();
}

void TComPort::SetStopBits(TStopBits v)
{
    if (v == stopBits_) return;
    stopBits_ = v;
    applyLine();
}

void TComPort::SetDataBits(TDataBits v)
{
    if (v == dataBits_) return;
    dataBits_ = v;
    applyLine();
}

void TComPort::SetDiscardNull(bool v)
{
    if (v == discardNull_) return;
    discardNull_ = v;
    applyLine();
}

void TComPort::SetEventChar(quint8 v)
{
    if (v == eventChar_) return;
    eventChar_ = v;
    applyLine();
}

void TComPort::SetWriteBufSize(quint32 v)
{
    if (v == writeBufSize_) return;
    writeBufSize_ = v;
    applyBuffers();
}

void TComPort::SetReadBufSize(quint32 v)
{
    if (v == readBufSize_) return;
    readBufSize_ = v;
    applyBuffers();
}

void TComPort::SetFlowControl(const TFlowControl &v)
{
    if (v == flow_) return;
    flow_ = v;
    applyLine();
}

void TComPort::SetSyncMethod(TSyncMethod v)
{
    if (v == syncMethod_) return;
    if (connected_) throw EComPort(QStringLiteral("Cannot set SyncMethod while connected"));
    syncMethod_ = v;
}

void TComPort::SetDtrRts(bool on)
{
    TFlowControl f = flow_;
    f.ControlRts = on ? rtsEnable : rtsDisable;
    SetFlowControl(f);
    f.ControlDtr = on ? dtrEnable : dtrDisable;
    SetFlowControl(f);
}

int TComPort::WriteStr(const QByteArray &text, bool wait)
{
    if (!connected_) throw EComPort(QStringLiteral("WriteStr.Operation failed: ") + code(serial_));
    const qint64 n = serial_->write(text);
    if (n < 0) throw EComPort(QStringLiteral("WriteStr.Operation failed: ") + code(serial_));
    if (!wait) {
        // Hand the bytes to the line now, as far as it takes them without blocking: a frame
        // the station has logged as sent (an acknowledgement above all) must not sit in our
        // buffer until the next pass of the event loop, where a kill would keep it from the
        // controller while the journal says it may have gone.
        serial_->flush();
        if (serial_->bytesToWrite() == 0) return int(n);
        pendingWrite_ += n;
        return -1;
    }
    pendingWrite_ += n;
    return WaitForLastIO();
}

qint64 TComPort::Unsent() const { return connected_ ? serial_->bytesToWrite() : 0; }

void TComPort::DropUnsent()
{
    pendingWrite_ = 0;
    if (connected_ && serial_->bytesToWrite() > 0 && !serial_->clear(QSerialPort::Output))
        throw EComPort(QStringLiteral("Abort.Cannot abort operation: ") + code(serial_));
}

int TComPort::WriteWaitMs(qint64 bytes) const
{
    const qint64 budget = qint64(timeouts_.WriteTotalMultiplier) * bytes + timeouts_.WriteTotalConstant;
    return budget <= 0 ? UnboundedWaitCapMs : int(std::min<qint64>(budget, UnboundedWaitCapMs));
}

int TComPort::WaitForLastIO()
{
    if (pendingWrite_ == 0) return -2;
    const qint64 total = pendingWrite_;
    pendingWrite_ = 0;
    const int limit = WriteWaitMs(total);
    while (serial_->bytesToWrite() > 0) {
        if (!serial_->waitForBytesWritten(limit)) {
            if (serial_->error() != QSerialPort::TimeoutError)
                throw EComPort(QStringLiteral("WaitLast.Operation failed: ") + code(serial_));
            break;
        }
    }
    return int(total - serial_->bytesToWrite());
}

void TComPort::AbortAllIO()
{
    if (!HasPendingIO()) return;
    if (!serial_->clear(QSerialPort::AllDirections))
        throw EComPort(QStringLiteral("Abort.Cannot abort operation: ") + code(serial_));
    pendingWrite_ = 0;
}

int TComPort::InputCount()
{
    if (!connected_) throw EComPort(QStringLiteral("Unable to read com status: ") + code(serial_));
    return int(serial_->bytesAvailable());
}

int TComPort::ReadStr(QByteArray &text, int count, bool wait)
{
    if (!connected_) throw EComPort(QStringLiteral("ReadStr.Operation aborted: ") + code(serial_));
    text.clear();
    if (count <= 0) return 0;
    text = serial_->read(count);
    if (wait && text.size() < count && (timeouts_.ReadTotalMultiplier > 0 || timeouts_.ReadTotalConstant > 0)) {
        const qint64 budget = qint64(timeouts_.ReadTotalMultiplier) * count + timeouts_.ReadTotalConstant;
        if (serial_->waitForReadyRead(int(std::min<qint64>(budget, UnboundedWaitCapMs))))
            text += serial_->read(count - text.size());
    }
    if (discardNull_) text.replace('\0', QByteArray());
    return int(text.size());
}

void TComPort::onReadyRead()
{
    try {
        const qint64 avail = serial_->bytesAvailable();
        const bool flag = has(evRxFlag) && serial_->peek(avail).contains(static_cast<char>(eventChar_));
        const bool full = has(evRx80Full) && avail * 10 >= qint64(readBufSize_) * 8;
        if (has(evRxChar) && OnRxChar) OnRxChar(this, int(avail));
        if (flag && OnRxFlag) OnRxFlag(this);
        if (full && OnRx80Full) OnRx80Full(this);
    } catch (...) {
    }
}

void TComPort::onBytesWritten()
{
    // What a write without waiting handed on has all left: nothing is pending any more.
    if (serial_->bytesToWrite() == 0) pendingWrite_ = 0;
    Q_EMIT Moved();
    try {
        if (serial_->bytesToWrite() == 0 && has(evTxEmpty) && OnTxEmpty) OnTxEmpty(this);
    } catch (...) {
    }
}

void TComPort::onError(int error)
{
    if (error != QSerialPort::NoError) Q_EMIT Moved();
    try {
        if (error != QSerialPort::NoError && has(evError) && OnError) OnError(this);
    } catch (...) {
    }
}
