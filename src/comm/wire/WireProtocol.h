#pragma once
// The controller wire protocol without a port: frame building, the receive ring that every
// transport fills, the poll, acknowledgement, user-command and bus-switch receivers with the
// work files they write, the line queue and the receivers' fields the engine's states read
// between ticks. The command in hand, its target, its reply and the tries of an exchange
// are the engine's: a command's reply is read into the engine's own TUserReply. The wire
// driver adds the serial port and the timers; tests drive this class directly. The device an
// exchange is with is the engine's too: each call that frames, sends or reads for a device is
// given it.

#include "comm/wire/AddressedDevice.h"
#include "comm/wire/CommTrafficLog.h"
#include "comm/wire/DeviceScanList.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

// The reply time-out in 10 ms steps. Setting it above zero calls OnArm, so the driver's
// step timer runs only while a time-out counts down instead of waking the station a
// hundred times a second for nothing. Once the reply it waits for has ended (whole, cut
// short or given up), Rest calls OnRest: nobody needs waking when it runs out, so the
// driver stops its timer; the count still reads zero from the moment it runs out (RanOut),
// for whoever looks at it before it is next set.
class TTimeOutCount {
public:
    TTimeOutCount &operator=(int value)
    {
        value_ = value;
        resting_ = false;
        if (value_ > 0 && OnArm) OnArm();
        return *this;
    }
    operator int() const { return resting_ && RanOut && RanOut() ? 0 : value_; }
    void Step()
    {
        if (value_ > 0) --value_;
    }
    void Rest()
    {
        if (resting_ || value_ <= 0) return;
        resting_ = true;
        if (OnRest) OnRest();
    }
    std::function<void()> OnArm, OnRest;
    std::function<bool()> RanOut;

private:
    int value_ = 0;
    bool resting_ = false;
};

// An operator command's reply as the receiver reads it: the device's upload records go to the
// user file (RecordSize bytes each, 0: none kept) and are counted, the bytes after the last
// whole record up to the CR are the reply's text.
struct TUserReply {
    int RecordSize = 20;
    int Records = 0;
    QByteArray Text;
};

class TBusPorts;
class TTcpLink;

class TWireProtocol {
public:
    static constexpr int RxRingSize = 50001;
    static constexpr int PacketRingSize = 4097;
    static constexpr int LineQueueSize = 1000;
    static constexpr int MaxBytesPerCall = 100;

    TWireProtocol();
    virtual ~TWireProtocol();
    TWireProtocol(const TWireProtocol &) = delete;
    TWireProtocol &operator=(const TWireProtocol &) = delete;

    // ---- settings (set by the settings loader) ----
    QString PollFileName = QStringLiteral("POLL.TMP");
    QString UserCommFileName = QStringLiteral("USER.TMP");
    QString TmpPath;                                     // with trailing "/"
    QString Communicator_Type = QStringLiteral("OV60"); // bus interface model
    int MaxSwitchBusWaitCount = 3;
    int TimeOutReload = 20; // 10 ms ticks
    bool QAPollOn = false;      // poll the second model group with "QA"/"QR"
    bool PerBusPortOn = false;  // frames go through the per-bus sender
    bool SpeedTransOn = false;  // "QA"/"QR" polls, records kept in the line queue
    bool LogCommIn = false, LogGoOut = false;

    // ---- transports ----
    // A device with an address is reached through the line's TCP link; with PerBusPortOn a
    // frame goes out on the serial port of bus SicsBusNo through the bus ports; else on the
    // driver's own serial port. The link and the bus ports attach themselves to the driver
    // for as long as they live.
    void AttachLink(TTcpLink *link) { link_ = link; }
    TTcpLink *AttachedLink() const { return link_; }
    void AttachBusPorts(TBusPorts *ports) { busPorts_ = ports; }
    TBusPorts *AttachedBusPorts() const { return busPorts_; }
    // Bus (1 to 4) whose port the bus ports send on; the line's poll and command states set it.
    int SicsBusNo = 1;

    // ---- the LAN converter's login of this line ----
    // The key byte of the character transform: "U" until a login brings the converter's.
    char LanKeyByte = 'U';
    // The result text of the line's last login: "IPC OK", "IPC Error" or "IPC NoReply".
    QString LastLanLoginResult;

    // ---- owned objects ----
    TDeviceScanList &ScanList() { return shared_ ? *shared_ : *scanList_; }
    const TDeviceScanList &ScanList() const { return shared_ ? *shared_ : *scanList_; }
    // A driver of a further line polls from the first driver's list, which outlives it.
    void ShareScanList(TDeviceScanList *list) { shared_ = list; }
    TCommTrafficLog &TrafficLog() { return traffic_; }

    // ---- files ----
    QString RawFileName; // "yymmdd.raw"
    void ChgRAWFileNow();
    void AppendRawLine(const QByteArray &line);
    // Appends the raw lines of the poll reply in hand, from its record `from` on (the
    // records before it came before and are in the file already). The engine calls it once
    // it has taken the batch: a reply it refuses (a bad checksum, a journal the disk would
    // not take) is asked for again and must not be traced once per sending.
    void WriteRawLines(qsizetype from = 0);
    void OpenPollFile();
    void RewritePollFile();
    void ClosePollFile();
    bool ReadPollLine(QByteArray &line);
    void OpenUserFile();
    void RewriteUserFile();
    void CloseUserFile();
    bool ReadUserLine(QByteArray &line);

    // ---- framing and sending ----
    QByteArray BuildFrame(int unit, const QByteArray &payload);
    // Frames the command with its data for the device's unit and sends it to the device.
    void SendCommand(const TAddressedDevice &to, const QByteArray &command, const QByteArray &data);
    // Sends a whole frame on the transport that reaches the device.
    void SendFrame(const TAddressedDevice &to, const QByteArray &frame);
    // Counts the frames the line never took whole: a send that failed, a frame the port
    // dropped unsent at its write time-out or whose port closed under it. A caller that
    // reads it before a send and after the wait for the answer knows whether that frame
    // can have reached the controller.
    quint64 FramesNotSent = 0;
    static QString CommandCode(int code);
    static QString CommandName(int code);

    // ---- receive ring ----
    void InjectRx(const QByteArray &bytes);
    // Called once bytes have been appended to the receive ring (on the GUI thread, maybe
    // inside a step of the engine); set by whoever wants to read them without waiting for
    // its next tick.
    std::function<void()> RxArrived;
    // A network controller's reply (0xD0 up to its CR) that comes while no query of one
    // reads this line (a late answer while another device is polled, or between two polls):
    // taken out of the bytes received before any other reader sees them, and handed here
    // whole the moment its CR arrives. Unset, such bytes stay among the others.
    std::function<void(const QByteArray &reply)> StrayNetworkReply;
    // A network controller's query reads this line's bytes itself (from its send to the end
    // of its wait).
    bool NetworkQueryReads = false;
    // The longest network controller reply kept: far more records than one buffers.
    static constexpr qsizetype NetworkReplyLimit = 8 + 20 * 20000;
    // A command's answer that did not come within its wait: should these bytes (its address
    // byte and letters) still arrive within LateAnswerMs, that is logged once, naming the
    // device and the command.
    void AwaitLateAnswer(const QByteArray &header, const QString &device, const QString &command);
    static constexpr qint64 LateAnswerMs = 60000;
    bool RxAvailable() const { return rxRead_ != rxWrite_; }
    quint8 ReadRxByte();
    int RxUnread() const { return (rxWrite_ - rxRead_ + RxRingSize) % RxRingSize; }
    void ClearRx() { rxRead_ = rxWrite_; }
    qint64 RxDroppedBytes() const { return rxDropped_; }
    void TickTimeOut() { TimeOutCounter.Step(); }

    // ---- exchanges ----
    void ResetReceive();
    void ResetPollReceive();
    void SendPoll(const TAddressedDevice &to);
    // The poll SendPoll sends to the device: "QA"/"QT" ask for the next batch and
    // acknowledge the last, "QR"/"QP" ask for the last again, "DB"/"DL" take an "AD".
    QByteArray PollCommand(const TAddressedDevice &of) const;
    // The poll for a model: the form that asks for the last batch again when resend is set.
    QByteArray PollCommandOf(const QString &model, bool resend) const;
    // The model's poll family: 1 the OV5500 kind, 2 the OV4500 kind, 3 the OV5200, 0 a
    // model polled with "DL" alone.
    static int PollFamilyOf(const QString &model);
    // The command with which a model sends its last batch again ("QR", "QP"), whatever the
    // station's poll mode; empty for a model that has none. The batch comes again while it
    // was never acknowledged; once it was (by an "AD" or a fresh query) the answer has no
    // record.
    static QByteArray AskAgainCommandOf(const QString &model);
    // Sends this poll command to the device, as SendPoll does.
    void SendPollCommand(const TAddressedDevice &to, const QByteArray &cmd);
    // Whether the poll awaited is a query ("QA"/"QR", "QT"/"QP"), whose batch the next fresh
    // query acknowledges. Speed mode takes only such a poll's records through the line queue:
    // a controller polled with "DB"/"DL" holds its batch until an "AD", in either mode.
    bool QueryPoll() const { return ExpectedHeader.size() >= 2 && ExpectedHeader.at(1) == 'Q'; }
    static bool QueryPoll(const QByteArray &cmd) { return cmd.startsWith('Q'); }
    bool SpeedPoll() const { return SpeedTransOn && QueryPoll(); }
    // At a start every controller polled with "QA" or "QT" is asked for its last batch again
    // first ("QR", "QP"): one it sent before the stop, that the station never kept, would be
    // acknowledged unseen by the first fresh poll.
    void AskAgainForLastBatches();
    // The receivers read the reply of the device they are given: its address and unit find
    // its values in the scan list and go with its raw lines, its name is told in the log.
    void ReceivePoll(const TAddressedDevice &from, int &processed, int &nulls);
    void VerifyPollChecksum(const TAddressedDevice &from);
    void SendAck(const TAddressedDevice &to);
    void WaitAckEcho(const TAddressedDevice &from);
    // Sends command number code with its data to the device; Wait_User reads its reply into
    // reply, which its caller keeps from the send to the reply's end.
    void SendUserCommand(const TAddressedDevice &to, quint8 code, const QByteArray &data);
    void Wait_User(const TAddressedDevice &from, TUserReply &reply);
    // The switch to the bus of the device's unit, and the switcher's answer.
    void SendSwitchBus(const TAddressedDevice &to);
    void WaitSwitchBus(const TAddressedDevice &to);
    // The bus (1 to 40) whose range holds the unit; 0 for none.
    int BusOfUnit(int unit) const;
    void SetBusRange(int low, int high, int bus);

    // ---- per-device values kept in the scan list ----
    void SetDeviceStatusByte(const QString &address, int unit, quint8 statusByte);
    void SetResendFlag(const QString &address, int unit, bool on);
    bool GetResendFlag(const QString &address, int unit) const;

    // ---- line queue ----
    // Stores the line; true when it could not be stored because the queue is full
    // (the queued lines are kept, the new one is refused and logged).
    bool PutLine(const QByteArray &line);
    // 1 when empty, else 0 with the oldest line.
    int GetLine(QByteArray &line);
    int QueuedLines() const { return (lqPut_ - lqTake_ + LineQueueSize) % LineQueueSize; }

    void SetAbortFlag(bool on) { AbortFlag = on; }

    // ---- exchange fields (what the receivers found) ----
    int LastFrameUnit = 1;
    QByteArray ExpectedHeader; // String[10]
    QByteArray RecordBuffer;   // String[30]
    int ByteCount = 0;
    int RunningChecksum = 0;
    quint8 ReceivedChecksum = 0;
    QByteArray ChecksumChars;
    QByteArray StatusChars;
    quint8 HeaderCountdown = 0;
    bool EndOfReply = false, HeaderSeen = false, InData = false, AnyRecord = false;
    bool ChecksumBad = false, LastChecksumFailed = false, TimedOut = false;
    bool PollFileOpen = false, PollFileCreated = false, PollNotAtEnd = false;
    // The records of the poll reply being received, as they are written to the poll file.
    // The engine takes the batch from here: a poll file that cannot be written (or still
    // holds an earlier reply) never changes what is journalled, acknowledged and stored.
    QList<QByteArray> PollRecords;
    // Why the poll file did not get this reply's records; empty when it did.
    QString PollFileError;
    bool UserFileOpen = false, UserNotAtEnd = false;
    TTimeOutCount TimeOutCounter;

    QByteArray ExpectedEcho, EchoBuffer;
    int EchoLength = 1;
    bool EchoStarted = false, EchoComplete = false, AckWaitOver = false;
    int AckTimeOutCount = 0;

    quint32 CurrentBus = 0;
    int LastSwitchedBus = 0;
    bool SwitchReplySeen = false, SwitchDone = false, BusSwitched = false, SwitchTimedOut = false;
    int SwitchWaitCount = 0;

    bool AbortFlag = false;

protected:
    // Writes the frame on the driver's own serial port; throws on failure.
    virtual void WriteSerial(const QByteArray &frame);
    // Writes the frame on the attached TCP link, or on the attached bus ports' port of bus
    // SicsBusNo; throws when none is attached.
    virtual void WriteLink(const QByteArray &frame);
    virtual void WriteBusPort(const QByteArray &frame);
    // The name of the device the last frame was sent to, for the log of a frame lost on its
    // way out.
    const QString &FrameDevice() const { return frameDevice_; }

private:
    void rearm() { TimeOutCounter = TimeOutReload; }
    void putPacket(quint8 b);
    quint8 takePacket();
    QByteArray takeRecord(int size, bool addToChecksum);
    void finishPollRecord(const TAddressedDevice &from, const QByteArray &raw, int size);
    void writeFileLine(QFile &file, bool &open, const QByteArray &line, const char *tag);
    bool openWorkFile(QFile &file, const QString &name, QIODevice::OpenMode mode);
    void logOnce(const QString &what);

    TTcpLink *link_ = nullptr;
    TBusPorts *busPorts_ = nullptr;
    QString frameDevice_;
    std::unique_ptr<TDeviceScanList> scanList_;
    TDeviceScanList *shared_ = nullptr;
    TCommTrafficLog traffic_;

    std::vector<quint8> rx_;
    int rxWrite_ = 1, rxRead_ = 1;
    qint64 rxDropped_ = 0;
    bool rxDropLogged_ = false;

    std::array<QByteArray, LineQueueSize + 1> lineQueue_; // slots 1..1000
    int lqPut_ = 1, lqTake_ = 1;
    bool lqFullLogged_ = false;
    // The command letters after the address byte of the answer being read, and whether the
    // bytes up to the next CR belong to the answer to another frame (passed over).
    QByteArray answerLetters_;
    bool skipAnswer_ = false;
    // An answer whose letters are not those of the frame in hand answers an earlier frame
    // (a poll asked before, an acknowledgement): it is passed over up to its CR. False when
    // the letters are not all there yet or match. cycleAnswersOnly: only the letters of the
    // answer to a poll cycle's frame (a poll, an acknowledgement, a status or version query)
    // make it another frame's (a command's reply is read leniently, letter by letter).
    bool foreignAnswer(const TAddressedDevice &from, quint8 b, const QByteArray &letters, bool cycleAnswersOnly = false);
    // The late answer looked for, the last bytes received that may begin it, and since when.
    QByteArray lateHeader_, lateTail_;
    // The network controller reply being taken out of the bytes received, and what of it
    // went past its limit.
    QByteArray stray_;
    bool strayOn_ = false;
    qsizetype strayDropped_ = 0;
    QByteArray takeStrayNetworkReplies(const QByteArray &bytes, QList<QByteArray> &replies);
    QString lateDevice_, lateCommand_;
    QElapsedTimer lateClock_;
    void lookForLateAnswer(const QByteArray &bytes);
    // Speed-mode lines of the reply being received; queued by a good checksum only, so a
    // reply that times out, is cut short or fails its checksum leaves nothing queued.
    QList<QByteArray> speedStaged_;
    // The raw line of each record of PollRecords (empty for a status record), written by
    // WriteRawLines.
    QList<QByteArray> rawStaged_;

    std::array<quint8, PacketRingSize> packet_{};
    int pkWrite_ = 0, pkRead_ = 0;

    std::array<int, 41> busLow_{}, busHigh_{};

    QFile pollFile_, userFile_;
};
