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
    // Hands the bytes to the line without waiting; false when it is not open or did not take
    // them all. What the line does not take at once leaves the station afterwards, from the
    // event loop: until Pending() is 0 it is held by the station and lost if it stops, so a
    // frame is counted as sent only then.
    virtual bool Write(const QByteArray &bytes) = 0;
    // Bytes handed to the line that have not left the station yet.
    virtual qint64 Pending() const = 0;
    // For the stop, which may wait: at most ms for what is pending to leave; true when
    // nothing is left.
    virtual bool Flush(int ms) = 0;
    // Bytes that arrived; set by the link.
    std::function<void(const QByteArray &)> Received;
    // Some of the pending bytes left the station, or the line failed; set by the link.
    std::function<void()> Moved;
};

// The line setting of an MSvr row ("7:115200"): port 2 to 16 or else 1, speed 4800, 9600 or
// 115200 or else 2400.
struct TMsvLineSetting {
    int Port = 1;
    int Baud = 2400;
};
TMsvLineSetting MsvLineSetting(const QString &mIp);

// COMn at the given speed, 8N1, no flow control, 1024-byte buffers. Closing it drops what is
// still pending; destroying it (the station stops) first gives that StopFlushMs to leave.
class TSerialMsvLine : public ILine {
public:
    explicit TSerialMsvLine(const TMsvLineSetting &setting);
    ~TSerialMsvLine() override;
    bool Open() override;
    bool IsOpen() const override;
    void Close() override;
    bool Write(const QByteArray &bytes) override;
    qint64 Pending() const override;
    bool Flush(int ms) override;
    static constexpr int StopFlushMs = 500;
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
    // not open, when the request did not leave in time, when nothing came back, or while another send on this line is waiting. The
    // conversation returns to the event loop while it waits.
    TDevTask<bool> SendAsync(QByteArray request, QByteArray &reply);
    // A frame that expects no reply (the acknowledgement of a TRN text), with the key of the
    // last request; true once it has left the station. Back in the event loop meanwhile;
    // false at once while a send on this line is under way.
    TDevTask<bool> WriteFrameAsync(QByteArray text);
    // The receive event of the line.
    void OnBytes(const QByteArray &bytes);
    // A send is under way on the line (its reply awaited, or the quiet before it).
    bool Busy() const { return sending_; }

    // The wait for a frame's bytes to leave the station (a line that takes nothing, a
    // driver stuck): the frame then counts as not sent and the line is closed, dropping it.
    int WriteWaitMs = 2000;
    // The wait for a reply, from when the request has left.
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
    void stopEndedWait();
    // Hands a frame to the line and waits, back in the event loop, until it has left or the
    // write's time-out; for a request (answered), a reply that came says it left too. True
    // when it left.
    TDevTask<bool> writeOut(QByteArray frame, bool answered);
    std::unique_ptr<ILine> line_;
    bool sending_ = false;
    bool waiting_ = false;   // a send waits for its reply
    bool timedOut_ = false;  // the last send got no reply in time
    bool stopTold_ = false;  // the log told that the stop ended a wait of the line
    QElapsedTimer lastFrame_; // the last byte of a frame that came
    TLogPace zeroPace_, latePace_, overlongPace_;
    // Bytes that came and the time-out of a wait: the waiting send goes on.
    TDevWakeup wakeup_;
};
