#pragma once
// The station's serial port: one COMn port with its line settings, byte-string reads and
// writes (waiting for completion, or handed on without waiting and left from the event
// loop), and the port's events delivered on the GUI thread.
// COMn names a device path through the serial port name map (COM1 is /dev/ttyS0 unless
// the settings name another path).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>

class QSerialPort;

class EComPort : public std::runtime_error {
public:
    explicit EComPort(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};

enum TBaudRate { br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000, br57600, br115200 };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDtrFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRtsFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TEvent { evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full };
using TEvents = quint16; // bit n = TEvent n
constexpr TEvents AllComEvents = 0x03FF;
enum TSyncMethod { smSynchronize, smWindow, smNone };
// COM1 is 0 ... COM96 is 95.
using TPortType = int;

int BaudRateValue(TBaudRate rate);
// The Windows error number that port failure texts end in, for a QSerialPort error code:
// 2 no such device, 5 access denied or in use, 6 port not open, 87 unsupported setting,
// 1167 device gone, 1460 time-out, 31 any other failure.
int WindowsSerialError(int qtSerialError, bool portOpen);

class TComPort;

struct TComTimeouts {
    qint32 ReadInterval = -1, ReadTotalMultiplier = 0, ReadTotalConstant = 0;
    qint32 WriteTotalMultiplier = 100, WriteTotalConstant = 1000;
};

struct TFlowControl {
    bool OutCtsFlow = false, OutDsrFlow = false;
    TDtrFlowControl ControlDtr = dtrDisable;
    TRtsFlowControl ControlRts = rtsDisable;
    bool XonXoffOut = false, XonXoffIn = false;
    bool operator==(const TFlowControl &) const = default;
};

struct TParity {
    TParityBits Bits = prNone;
    bool Check = false, Replace = false;
    quint8 ReplaceChar = 0;
    bool operator==(const TParity &) const = default;
};

class TComPort : public QObject {
    Q_OBJECT
public:
    explicit TComPort(QObject *owner = nullptr);
    ~TComPort() override;

    // ---- properties ----
    TBaudRate BaudRate() const { return baudRate_; }
    void SetBaudRate(TBaudRate v);
    TPortType Port() const { return port_; }
    void SetPort(TPortType v) { port_ = v; } // takes effect at the next Open
    const TParity &Parity() const { return parity_; }
    void SetParity(const TParity &v);
    TStopBits StopBits() const { return stopBits_; }
    void SetStopBits(TStopBits v);
    TDataBits DataBits() const { return dataBits_; }
    void SetDataBits(TDataBits v);
    bool DiscardNull() const { return discardNull_; }
    void SetDiscardNull(bool v);
    quint8 EventChar() const { return eventChar_; }
    void SetEventChar(quint8 v);
    TEvents Events() const { return events_; }
    void SetEvents(TEvents v) { events_ = v; }
    quint32 WriteBufSize() const { return writeBufSize_; }
    void SetWriteBufSize(quint32 v);
    quint32 ReadBufSize() const { return readBufSize_; }
    void SetReadBufSize(quint32 v);
    const TFlowControl &FlowControl() const { return flow_; }
    void SetFlowControl(const TFlowControl &v);
    const TComTimeouts &Timeouts() const { return timeouts_; }
    void SetTimeouts(const TComTimeouts &v) { timeouts_ = v; }
    TSyncMethod SyncMethod() const { return syncMethod_; }
    void SetSyncMethod(TSyncMethod v);

    // "COM1".."COM9", "\\.\COM10".. as the port is named in texts; DevicePath() is where it is.
    QString PortName() const;
    QString DevicePath() const;
    bool Connected() const { return connected_; }

    // ---- operations ----
    void Open();
    void Close() noexcept;
    int WriteStr(const QByteArray &text, bool wait = true);
    // Bytes handed to the port that have not left the station yet (a write without waiting
    // leaves from the event loop, and not at all while the line takes nothing).
    qint64 Unsent() const;
    // Throws away what has not left yet, in the station and in the driver.
    void DropUnsent();
    // How long a write of that many bytes may take: the write time-outs, or a bounded wait
    // where they set no limit.
    int WriteWaitMs(qint64 bytes) const;
    int ReadStr(QByteArray &text, int count, bool wait = true);
    int InputCount();
    bool HasPendingIO() const { return pendingWrite_ > 0; }
    int WaitForLastIO();
    void AbortAllIO();
    void SetDtrRts(bool on);

    // ---- events (run on the GUI thread) ----
    std::function<void(TComPort *, int)> OnRxChar;
    std::function<void(TComPort *)> OnTxEmpty, OnBreak, OnRing, OnCTS, OnDSR, OnRLSD, OnRxFlag, OnError, OnOpen,
        OnClose, OnRx80Full;

Q_SIGNALS:
    // Some of the unsent bytes left the station, or the port failed or was closed with
    // bytes unsent; whatever Events() says.
    void Moved();

private:
    void applyBuffers();
    void applyLine();
    void onReadyRead();
    void onBytesWritten();
    void onError(int error);
    bool has(TEvent e) const { return events_ & (1u << e); }

    QSerialPort *serial_ = nullptr;
    bool connected_ = false;
    bool eventsConnected_ = false;
    TBaudRate baudRate_ = br9600;
    TPortType port_ = 0;
    TParity parity_;
    TStopBits stopBits_ = sbOneStopBit;
    TDataBits dataBits_ = dbEight;
    bool discardNull_ = false;
    quint8 eventChar_ = 0;
    TEvents events_ = AllComEvents;
    quint32 writeBufSize_ = 1024, readBufSize_ = 1024;
    TFlowControl flow_;
    TComTimeouts timeouts_;
    TSyncMethod syncMethod_ = smSynchronize;
    qint64 pendingWrite_ = 0;
};
