#pragma once
// One serial line per mini server: the line itself behind ILine (a QSerialPort in the
// station, anything that moves bytes in tests), and the link that frames a request, writes
// it and goes on when the framed reply or its time-out comes, back in the event loop
// meanwhile.

#include "core/DeviceTask.h"
#include "core/RetryPause.h"
#include "net/minisrv/MsvCodec.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>

class QSerialPort;

class ILine {
public:
    virtual ~ILine() = default;
    virtual bool Open() = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // False when not all bytes could be handed to the line. True means the bytes have left
    // the station (a frame the station counts as sent is not held in a buffer of its own).
    virtual bool Write(const QByteArray &bytes) = 0;
    // Bytes that arrived; set by the link.
    std::function<void(const QByteArray &)> Received;
};

// The line setting of an MSvr row ("7:115200"): port 2 to 16 or else 1, speed 4800, 9600 or
// 115200 or else 2400.
struct TMsvLineSetting {
    int Port = 1;
    int Baud = 2400;
};
TMsvLineSetting MsvLineSetting(const QString &mIp);

// COMn at the given speed, 8N1, no flow control, 1024-byte buffers.
class TSerialMsvLine : public ILine {
public:
    explicit TSerialMsvLine(const TMsvLineSetting &setting);
    ~TSerialMsvLine() override;
    bool Open() override;
    bool IsOpen() const override;
    void Close() override;
    bool Write(const QByteArray &bytes) override;
    QSerialPort *Port() const { return port_.get(); }
    TMsvLineSetting Setting;

private:
    std::unique_ptr<QSerialPort> port_;
};

// A log line that may come with every read of a line: at most one a second, the next one
// after a pause telling how many were held back.
class TLogPace {
public:
    TLogPace() { clock_.start(); }
    // True when a line may be written now; held is then the number held back before it.
    bool Allow(int &held);

private:
    QElapsedTimer clock_;
    qint64 last_ = -1;
    int held_ = 0;
};

class TMiniServerLink {
public:
    TMiniServerLink(int slot, const QString &id);
    ~TMiniServerLink();

    const int Slot;
    const QString Id;
    // Health counter: 3 at start, 30 after every TRN text, 0 once reported down.
    int Health = 3;
    // A mini server reported down that still does not answer (silence, noise, a frame cut
    // short, a line that will not open) is polled again only after a pause that grows.
    TRetryHold Hold;
    static constexpr int RetryCapSec = 60;
    TMsvReceiver Rx;

    // Takes the line and routes its bytes to OnBytes.
    void SetLine(std::unique_ptr<ILine> line);
    ILine *Line() const { return line_.get(); }
    // One request and its reply within the wait; false without a line, when the line will
    // not open, when nothing came back, or while another send on this line is waiting. The
    // conversation returns to the event loop while it waits.
    TDevTask<bool> SendAsync(QByteArray request, QByteArray &reply);
    // The same, waiting in a nested loop: for an operator's command only.
    bool SendServer(const QByteArray &request, QByteArray &reply);
    // A frame written without waiting (the acknowledgement of a TRN text); true once it
    // has left the station.
    bool WriteFrame(const QByteArray &text);
    // The receive event of the line.
    void OnBytes(const QByteArray &bytes);

    // The wait for a reply.
    int ReplyWaitMs = 2000;
    // After a send that got no reply in time, the next send waits until neither the time-out
    // nor a frame is QuietMs old (at most MaxQuietWaitMs): a reply that comes late is dropped
    // then and can never be taken for the reply to a later request.
    int QuietMs = 1500;
    int MaxQuietWaitMs = 6000;
    // Replies dropped because no send waited for them.
    int LateReplies = 0;

private:
    // Frees the line when the send ends, or when its conversation is ended mid-way.
    struct TFreeLine {
        TMiniServerLink &link;
        ~TFreeLine();
    };
    void logPaced(TLogPace &pace, const QString &line);
    std::unique_ptr<ILine> line_;
    bool sending_ = false;
    bool waiting_ = false;   // a send waits for its reply
    bool timedOut_ = false;  // the last send got no reply in time
    QElapsedTimer lastFrame_; // the last byte of a frame that came
    TLogPace zeroPace_, latePace_, overlongPace_;
    // Bytes that came and the time-out of a wait: the waiting send goes on.
    TDevWakeup wakeup_;
};
