#pragma once
// The poll engine: stepped every 50 ms by CommTimer, it picks the next controller of the
// scan list (or a queued job, a clock update, a host-link poll, a client poll of the
// server, a device-family transfer) and runs one wire exchange with it, state by state:
// bus switch, status query, poll, reception, checksum and duplicate check,
// acknowledgement and the hand-over of one record per tick to SaveTrans.
//
// The engine knows no window. Everything it asks of the rest of the station (panels,
// LEDs, the LAN socket, the status query, device-family windows, queues) goes through
// the hooks below; a hook left empty does the least (nothing, or "no").

#include "comm/poll/NetworkController.h"
#include "comm/trans/TransJournal.h"
#include "comm/wire/AddressedDevice.h"
#include "comm/wire/DeviceDetect.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/LanLogin.h"
#include "comm/wire/LineBook.h"
#include "comm/wire/WireProtocol.h"
#include "core/RetryPause.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

class TWireProtocol;
class TComPort;
class TLineJobs;
class TTcpLink;

// The states of the controller line, stepped by CommTimer: a poll cycle's (100 to 109, 119 to
// 131) and an operator command's (111 to 118); the LAN link's close and connect (122, 123) and
// a serial port's rest (125) serve the poll and the command, the LAN converter's login (124)
// the poll, the command and a job on the line alike. The numbers are those the traces show.
enum class TLineState : quint32 {
    Start = 100,
    SendBus = 101,
    WaitBus = 102,
    SendPoll = 103,
    OnPoll = 104,
    PackPoll = 105,
    GetPData = 106,
    SendAck = 107,
    WaitAck = 108,
    Idle = 109,
    // An operator command: its bus is switched, then awaited; the command goes out, its reply
    // is awaited; a UX8400 terminal's program answers. Its link, its login and the rest of its
    // bus's serial port are the cycle's states (ConnectWait, CloseWait, LoginWait, BusDelay).
    CmdSendBus = 111,
    CmdWaitBus = 112,
    CmdSend = 113,
    CmdReply = 114,
    CmdUX8400 = 118,
    Query1 = 119,
    Query2 = 120,
    ClientWait = 121,  // a networked client station waits for the server's answer to its poll
    ConnectWait = 122, // the LAN link to the device of the cycle or the command is being made
    CloseWait = 123,   // the LAN link of the device before closes before the new one is made
    LoginWait = 124,   // the LAN converter's answer to the login is awaited (a cycle's, a command's or a job's)
    BusDelay = 125,    // a serial port rests between its close and its open (a cycle's or a command's)
    DetectWait = 126,  // a device of unknown kind answers "VN" before its status query
    FamilyWait = 127,  // a device family's log read of the cycle's device is under way
    UX8400Wait = 130,  // a UX8400 terminal's download: the companion program's answer is awaited
    NetworkWait = 131, // a network controller's exchange: its bus port settles, its reply is awaited
};
// One of an operator command's states.
constexpr bool IsCommandState(TLineState s) { return s >= TLineState::CmdSendBus && s <= TLineState::CmdUX8400; }
// Its number, as the traces write it.
constexpr quint32 StateNumber(TLineState s) { return quint32(s); }


// The operator command in the engine's slot: placed by the command layer, stepped by the
// engine's command states, its outcome read back by the command layer.
struct TCommandSlot {
    // The device it goes to (its address empty for a device on a serial bus).
    TAddressedDevice Device;
    quint8 Code = 40;
    QByteArray Data;
    // Its reply as read: the upload records written to the user file and their count, and
    // the text after them. It stays until the next command is placed.
    TUserReply Reply;
    // Placed and not yet started; started and not ended; ended (failed or not).
    bool Pending = false, Running = false, Done = false, Failed = false;
};

struct TCommEngineHooks {
    // The scan message panel and the new interface's LED panel.
    std::function<void(const QString &)> ShowNormalScanMessage;
    std::function<void(const QString &)> ShowErrorScanMessage;
    std::function<void(int led, int state, const QString &caption)> SetLED;
    // The last-transaction panel of the new interface (text, colour code).
    std::function<void(const QString &, const QString &, const QString &)> ShowNewTranPanel;
    // The caption of the networked station's poll panel.
    std::function<void(const QString &)> ServerPollPanel;
    // Lamp of a unit on the communication status viewer (extra bus ports).
    std::function<void(int unit, QChar lamp)> PointStatus;

    // The web server's device icons.
    std::function<void(const QString &device, const QString &status)> RefreshIconStatus;

    // The LAN socket of the main form.
    std::function<bool()> IPSocketActive;
    std::function<QString()> IPSocketHost;
    std::function<void()> IPSocketClose;
    std::function<void(const QString &host, int port)> IPSocketOpen;

    // The serial port of a bus (closed, then opened with the baud rate; throws on failure).
    // Left empty, the driver's own port is used.
    std::function<void(int port, int baud)> OpenBusPort;

    // Scheduling of the server station and the other roles.
    std::function<bool()> CardQueueJobDue;       // send-and-forget card queue has a job due
    std::function<void()> StartCardQueue;        // enable the card queue window's timer
    std::function<void()> EnableCtrlDTTimer;
    // The station's command queue: the oldest record, taken (a client's poll hands it to
    // the server), or on a server only looked at: a record waiting is run by
    // Queue_ExecNext as a job on the line, from the event loop, and leaves the queue once its
    // result is kept. True: a record was there / the job was carried out.
    std::function<bool(QByteArray &record)> Queue_GetCommand;
    std::function<bool(QByteArray &record)> Queue_PeekCommand;
    std::function<bool()> Queue_ExecNext;
    std::function<int()> CardImportState;        // 1: card rows wait to be imported
    std::function<void(int)> SetCardImportState;
    std::function<void()> ClientPoll;            // client station: poll the server
    // Client station, in steps: the poll is sent (true: its answer is awaited), then each
    // later engine step looks for the answer (true: the poll has ended). Set, they are used
    // instead of ClientPoll, so the engine never waits for the server inside its step.
    std::function<bool()> ClientPollStart;
    std::function<bool()> ClientPollStep;
    std::function<void()> OptimizedInsAll;
    std::function<void()> ShowDetectScreen;
    // A device family's log read of one device: started here, it goes on from the event loop
    // and calls done once, with true when the device answered. Meanwhile the engine stays
    // in TLineState::FamilyWait, its steps returning at once.
    std::function<void(int unit, const QString &name, const QString &address, std::function<void(bool)> done)> JWGetTran;
    std::function<void(int unit, const QString &name, const QString &address, std::function<void(bool)> done)> ZKGetTransactions;
    // The records a network controller's exchange received (the driver's poll file) are
    // handed on.
    std::function<void()> ProcessNetworkRecords;
    // The records of a network controller's reply that came outside its query's wait
    // (while another device was polled) are handed on for that controller.
    std::function<void(int unit, const QString &device, const QList<QByteArray> &lines)> ProcessStrayNetworkRecords;
    // Host link: the interchange view's text.
    std::function<QString()> ReadInterchange;
    std::function<void(const QString &)> WriteInterchange;
    // Modem sites: the map window's dialer button is visible.
    std::function<bool()> ModemSitesShown;
    // Start a companion program (false when it could not be started).
    std::function<bool(const QString &program, const QString &parameters)> RunThis;
    // Attendance drop of a record (record, device name).
    std::function<void(const QByteArray &record, const QString &device)> DumpToPeskarDir;
    // The server's transaction panel counts one record.
    std::function<void()> CountServerTran;
    // Sleep through the station's wait, which pumps events (ZW_Sleep by default).
    std::function<void(int ms)> Sleep;
};

class TCommEngine {
public:
    explicit TCommEngine(TWireProtocol &drv);
    virtual ~TCommEngine();
    TCommEngine(const TCommEngine &) = delete;
    TCommEngine &operator=(const TCommEngine &) = delete;

    TWireProtocol &Drv;
    TCommEngineHooks Hooks;
    // The state of the line: what the next step of CommTimer does. Only the engine's states
    // and an operator command's (which the engine steps) set it.
    TLineState State = TLineState::Idle;
    // Who holds the line, its socket's bookkeeping, the batch and receiver counters: the
    // line's own, which no other line shares.
    TLineBook Line;
    // The line's TCP link, through which its devices with an address are reached unless the
    // socket hooks are installed; its socket events are kept in Line from here on.
    void UseLink(TTcpLink *link);
    TTcpLink *Link() const { return link_; }

    // The panels the line's devices report on, raised once through Hooks: a unit's LED of the
    // new interface (shown only with it; without the hook, the LED panel itself), the
    // networked station's poll panel, and one more transaction on the server's count.
    void SetLED(int led, int state, const QString &caption);
    void ShowServerPoll(const QString &text);
    void CountServerTran();

    // The device of the current cycle.
    TScanReaderInfo CurrentReader;
    // The device the line addresses: the poll cycle's, the operator command's or the line
    // job's. Set by the engine's states as they take a device (the address first: the link
    // is made to it), and given to every call of the wire that frames, sends or reads for
    // it; the rest of the station only reads it.
    TAddressedDevice Device;
    // ---- one of the station's lines ----
    // False on a line of its own beside the first: the start state's station-wide work (card
    // queue, clock updates, server queue, card import, auto-resume, poll delay, host link,
    // client poll) is the first line's alone.
    bool StationWide = true;
    // The addresses whose devices this line polls; unset: every device of the scan list.
    std::function<bool(const QString &address)> Serves;
    // Every other line of the station rests with polling off (unset: there is none).
    std::function<bool()> OtherLinesAtRest;
    // This line rests with polling off: no cycle under way, no command, no link kept.
    bool AtRestOff() const;
    // Polling has given up this line and every other: the controllers are free.
    bool AllLinesOff() const { return ScanMsgText == ScanOffText() && (!OtherLinesAtRest || OtherLinesAtRest()); }
    // The scan message panel as last shown (the day change waits for the scan-off text).
    QString ScanMsgText;
    bool ScanMsgIsError = false;
    // Counts the times the engine wrote the scan-off text, each time giving the line up. A
    // caller that switched polling off waits for a count above the one it saw, so a caption
    // left over from an earlier run never passes for a free line.
    quint64 ScanOffCount = 0;
    // The line's job queue, which runs the server's queued records (none: they wait).
    TLineJobs *LineJobs = nullptr;
    // A queued record of the server was given to the line's queue and has not yet ended its
    // run: the start state gives no other meanwhile.
    bool QueuedJobOnLine = false;
    // CommTimer is running (read by the shutdown).
    bool CommBusy = false;
    // The steps the engine has made (ticks of CommTimer that stepped a state): a caller
    // that lets the cycle under way end counts them.
    quint64 Steps = 0;
    // A poll cycle has begun and not ended: the exchange with its device (or the link to
    // it, or a client station's poll of its server) is under way. Between two cycles, and
    // while a device command runs, none is.
    bool CycleUnderWay() const;
    // The dialer window owns the line while it is visible.
    std::function<bool()> DialerVisible;
    // A device command ended and the poll cycle owed before another command has not ended
    // yet (a step with polling on starts it), while polling is on now; none while the dialer
    // holds the line or the station closes, when the engine makes no step.
    bool PollTurnOwed() const;
    // ---- an operator command on the line (the states CmdSendBus to CmdUX8400) ----
    TCommandSlot Command;
    // A command was placed in the driver's slot: its tries start afresh.
    void CommandPlaced();
    // Starts the placed command: the line is the command's until its end.
    void StartCommandState();
    // The command in hand ends: its reply is no longer awaited, a link or a port's rest under
    // way is given up and the link closes as at the end of any exchange. The caller marks it
    // failed where it failed.
    void AppuserCommFinish();
    // The end of a command that went another way than the wire.
    void FinishCommandDirect();
    // Makes the TCP link serve the device at address (host and port of the address text),
    // reusing an open connection to the same host and port; true once it is connected. It
    // waits for the socket's events: for callers outside the engine's step only (a command's
    // states make the same link in steps, ConnectWait and CloseWait).
    bool OpenDeviceLink(const QString &address);
    // ---- a job that holds the line (polling off, the engine at rest) and talks to one
    // device itself: the bulk card downloads ----
    // The line addresses the device from here on (its tag's version in the scan list chooses
    // the LAN transform): the link to it is made and the converter's login done where the
    // device takes one, both waited for. The login is the engine's state (LoginWait), stepped
    // by CommTimer as a cycle's is, while the job's wait gives the thread back; at most
    // JobLoginWaitMs, less when the device waits are aborted. False when either failed: the
    // job ends there, nothing sent, and only the job hears of it (no poll cycle ends, no
    // device goes down).
    bool TakeJobDevice(const TAddressedDevice &device);
    int JobLoginWaitMs = 2 * TLanLoginExchange::AnswerWaitMs + 2000;
    // Sends a frame to the device taken; bytes received before it belong to earlier exchanges
    // and are dropped.
    void SendJobFrame(const QByteArray &frame);
    // The bytes received since the last call.
    QByteArray TakeJobReply();
    // Logs out of the converter where the job's device was logged in (before the job lends
    // the line to others, and at its end).
    void ReleaseJobDevice();
    // Sets or clears the flag that cuts a device exchange's waits short (an action or a
    // window that stops what it started).
    void SetAbortFlag(bool on) { Drv.SetAbortFlag(on); }
    // The UX8400 program's code for a command number; empty when the terminal takes none.
    static QString UX8400Code(quint8 code);
    // The last command went out whole at every try and no answer came: the controller may have
    // carried it out. Taken (and cleared) by whoever reads the command's outcome.
    bool CommandUnanswered = false;
    // A try of the command in hand went out whole (or one did before): cut short now, it may
    // have been carried out all the same.
    bool CommandMayHaveLeft() const { return cmdLeft_ || (cmdTryOut_ && Drv.FramesNotSent == cmdDropsAtSend_); }
    // Longest waits of the command's link: the close of the connection before, the connect.
    int LinkCloseWaitMs = 10000;
    int LinkConnectWaitMs = 5000;
    // The modem checks of the start state (auto dial, hang up); run before StartPollState.
    std::function<void()> ModemChecks;
    // Called each time a tick of CommTimerTimer has ended (CommBusy is clear again): what
    // arrived for the operator during the tick's waits goes on from here.
    std::function<void()> TickEnded;

    // Hands one record on to the transaction store (mode 0 a polled record, mode 1 a
    // synthetic "X"/"Y"). Until a store is attached, the engine keeps what it was given
    // in UnsavedTrans and reports nothing as stored.
    struct THandedRecord {
        int unit;
        QString device;
        QByteArray record;
        int mode;
    };
    QList<THandedRecord> UnsavedTrans;
    virtual bool SaveTrans(int unit, const QString &device, const QByteArray &record, int mode);

    // A batch is written to the journal (synced) before its acknowledgement goes out, or,
    // where the next poll acknowledges it, before it is handed on; each record is marked
    // there once handed on. Its key becomes the stored row's key.
    TTransJournal Journal;
    // A fresh key for a record of the journal (the store's row keys); unset: a key of the
    // clock and a counter.
    std::function<QString()> NewRecordKey;
    // Hands on a poll record the controller was told "received", with its key. True when
    // the store is done with it (stored, refused by its checks, or set aside); false when it
    // is in doubt, so its journal entry stays unmarked and it is handed on again later. By
    // default as SaveTrans, always done.
    virtual bool SaveAcknowledged(int unit, const QString &device, const QByteArray &record, const QString &key);
    // True when the record's row with that key is stored; throws when the store cannot be
    // asked. By default false.
    // device: the device the record came from, when known; a key alone may be another
    // station's on a shared database.
    virtual bool AlreadyStored(const QByteArray &record, const QString &key, const QString &device = {});
    // Hands on records that exist nowhere else once read (a network controller forgets what
    // it reported): journalled first, then each handed on with its key and marked. When the
    // journal cannot be written they are still handed on. The number handed on.
    // keys: the row key of each record when the caller gave them out already (a read it
    // noted before handing it on); a record without one gets a fresh key.
    // kept: set false when a record is neither in the journal nor stored nor set aside, so
    // its holder must not forget it.
    int HandOnJournalled(int unit, const QString &device, const QList<QByteArray> &records, const QStringList &keys = {},
                         bool *kept = nullptr);
    // A fresh row key for a record about to be handed on (NewRecordKey when set), and for a
    // batch's note: never one the journal held at the start, which a run stopped moments
    // before made from the same clock (a mark of that run's record would be read as the
    // new record's).
    QString newKey();
    // The reply in hand is taken as received (Drv.PollRecords); when its copy in the poll
    // file could not be written, that is told in the log and on screen.
    void notePollFile(const QString &device);
    // At start, before polling: hands on every record of the journal that has no mark, once
    // (a record whose row is stored already is only marked). A device whose last batch's
    // acknowledgement was never echoed (never sent, or sent and never answered) gets it as
    // the last-batch mark and the resend flag, so the batch its controller sends again is
    // recognised, as it is while running after an unanswered acknowledgement; the first
    // good reply of the device settles it. Needs the scan list. A record
    // the store cannot even be asked about goes to the set-aside records with its key. False
    // when records are left in the journal (the disk refused).
    bool ReplayJournal();
    // While running: hands on again the records of the journal that the store could not
    // take nor set aside when they came (outside the batch in hand). False when records
    // are still left.
    bool RetryJournal();
    // Records were left unmarked in the journal since the start or the last retry, or a
    // network controller's records are held with nowhere on disk to keep them.
    bool JournalRecordsLeft() const { return journalLeft_ || NetworkPoll.HeldRecords() > 0; }

    // ---- CommTimer ----
    void CommTimerTimer();

    // ---- scheduling (start state) ----
    void StartPollState();
    // Gives the oldest queued record of the server to the line's queue, to run once the step
    // has returned; false when there is no queue to give it to.
    bool RunQueuedJobOnLine();
    // The link of the poll cycle's device (Device.Address; none for a device on the serial
    // line): the first step of its LAN link.
    enum class TLinkStep { Ready, Pending, Failed };
    TLinkStep InitAppPoll();
    void AppPollFinish();
    void AutoResumeScan();
    // A UX8400 terminal's transactions, in steps that each return to the event loop: the
    // companion program is started for the download, then each engine step looks for its
    // answer flag, until UX8400AnswerMs have passed or polling is switched off; the records
    // are handed on and acknowledged. Start is false when nothing is awaited (the program
    // could not start, or a data file of an earlier run could not be removed); Step is true
    // once the download has ended.
    bool UX8400Start(int unit, const QString &name, const QString &address);
    bool UX8400Step();
    int UX8400AnswerMs = 5000;
    // The exchange of a network controller (state TLineState::NetworkWait).
    TNetworkControllerPoll NetworkPoll{*this};
    // A command to a UX8400 terminal through its companion program, in steps: Start runs
    // the program (false when it could not), each later Step looks for its answer flag and
    // is true once the answer came (ok: it names the command) or UX8400CommandMs passed.
    // An operator command's state (118) steps it.
    bool UX8400CommandStart(int unit, const QString &code, const QString &data, const QString &address);
    bool UX8400CommandStep(bool &ok);
    int UX8400CommandMs = 5000;
    static int MinutesSince(const QDateTime &now, const QDateTime &then);

    // ---- exchange states ----
    // The LAN link of a cycle or a command: the link of the device before closes (CloseWait),
    // then the device's own is made (ConnectWait). Once it is up the exchange starts; the cycle
    // ends when it failed, its time (IPTimeOut50ms steps of 50 ms) is over, or polling was
    // switched off, and the command fails when it could not be had in its times.
    void LinkWaitState();
    // The converter's login answers: once it has ended, the exchange it was for goes on (the
    // poll goes out, the command is sent, the job's wait ends); a failed login ends the
    // cycle or the command, and a job's only tells the job.
    void LoginWaitState();
    // The rest of a serial port between its close and its open, a cycle's or a command's: once
    // it is over the port opens and the exchange it was for goes on (the status query or the
    // poll, the command), or ends where the port could not be had.
    void BusDelayState();
    // A device of unknown kind answers its "VN" (or stays silent); then its status query.
    void DetectWaitState();
    // The link closed at the end of the last cycle: true once it is closed or its time is
    // over (and the socket was reset after too many failures). Every tick asks this first.
    bool FinishCloseStep();
    // The end of a poll cycle or of a user command (command): with close, an open link is
    // closed and the engine's next steps wait for its disconnect (FinishCloseStep) before
    // anything else; otherwise, or once closed, a socket that failed too often is reset. A
    // command's close is waited for CommandCloseWaitMs, also with polling off.
    void CloseLinkAtEnd(bool close, bool command);
    int CommandCloseWaitMs = 10000;
    // A link's close at the end of a cycle or command is under way.
    bool LinkClosing() const { return finishClosing_; }
    // The end of the exchange in hand, a poll cycle's or an operator command's (command): its
    // reply is no longer awaited, the converter's login is given up or logged out, the line
    // is free, and the link closes as CloseLinkAtEnd does with close. The caller has closed
    // its own work file first.
    void EndLineExchange(bool close, bool command);
    // Whose exchange the converter's login is for.
    enum class TLoginFor { Poll, Command, Job };
    // The LAN converter's login before the exchange with the device in hand, a poll's, an
    // operator command's or a job's: the converter is asked for its challenge. True where the
    // device asks for no login: the exchange goes on in this step. False while the answers
    // are awaited (the state becomes LoginWait, whose steps go on with the exchange once
    // logged in) and when the login failed at once (its end has been told as LoginWait's is).
    bool BeginLanLogin(TLoginFor who);
    // The device in hand is behind a LAN converter that asks for a login.
    bool LanLoginDevice() const;
    // A login under way is given up; a converter that asked for one is logged out ("C3").
    void LanLogout();
    // Two host texts name the same host (a dotted address with or without leading zeros).
    static bool SameHost(const QString &a, const QString &b);
    // A device family's read started by the start state: up or down once it has ended.
    void FamilyWaitState();
    void SendPollSwitchBusState();
    void WaitPollSwitchBusState();
    void Query1State();
    void Query2State();
    void SendPollState();
    void OnPollState();
    void PackPollState();
    void GetPollDataState();
    void SendACKPollState();
    void WaitACKPollState();
    // Speed mode: hands on the records (lines of the line queue) of one accepted batch.
    void GetPollDataFromRaw(const QList<QByteArray> &lines);
    void DevDown();
    void DevUp();

    // Texts of the panels.
    static QString ScanOffText();
    void ShowNormalScanMessage(const QString &text);
    void ShowErrorScanMessage(const QString &text);

    // Ticks a networked client station waits at idle before its next start.
    int ClientIdleTicks = 10;

    // The station's wait, the driver's own serial port and the LAN socket (the installed
    // hooks, else the line's TCP link); the user commands share them.
    void sleep(int ms);
    TComPort *commPort() const;
    bool socketActive() const;
    QString socketHost() const;
    void socketClose();
    void socketOpen(const QString &host, int port);

private:
    // The operator command's states, stepped as the poll cycle's.
    void runCommandState(TLineState state);
    void CommandSwitchBusState(); // CmdSendBus
    void CommandWaitBusState();   // CmdWaitBus
    void CommandSendState();      // CmdSend
    void CommandReplyState();     // CmdReply
    void CommandUX8400State();    // CmdUX8400: a UX8400 terminal's program answers
    void failCommand();
    void startUX8400Command();
    void startCommandOnLink();
    void commandLinkFailed();
    void commandLoginFailed();
    void commandPortFailed(const std::exception &e);
    // The command's port or link is ready: the converter's login, then the command.
    void sendCommandOnPort();
    void sendCommand();
    // The command takes the line; its LAN link's first step.
    TLinkStep initCommandLink();
    // The LAN link to a device, for a poll cycle or an operator command (command) alike, in
    // steps: Ready once it serves the device, Pending while the connection before closes (and,
    // a cycle's, rests 50 ms) or the device's own connects, Failed when it cannot be had. An
    // open connection to the same host and port serves it as it is; a cycle's converter
    // before keeps its connection for its next turn. A cycle's link gives up when polling is
    // switched off, and waits IPTimeOut50ms; a command's waits LinkCloseWaitMs and
    // LinkConnectWaitMs.
    TLinkStep beginLink(const QString &address, bool command);
    TLinkStep stepLink();
    TLinkStep afterLinkClosed();
    TLinkStep connectLink();
    TLinkStep linkReady();
    struct TLinkOpen {
        enum { None, Closing, Settling, Connecting } Phase = None;
        bool Command = false;
        QString Address, Host;
        int Port = 0;
        QElapsedTimer Clock;
    } linkOpen_;
    // The poll cycle's link went a step: its exchange begins once the link is there, the
    // cycle waits for the close or the connect, or it ends when the link failed; a command's
    // link goes on alike to the command or its failure.
    void pollLinkStep(TLinkStep step);
    void commandLinkStep(TLinkStep step);
    // The state that waits for the link's close or connect under way.
    TLineState linkWaitState() const;
    // The command in hand: a try was handed to the line, the count of frames the line never
    // took then, and whether a try went out whole (its answer never came).
    bool cmdTryOut_ = false;
    // The tries of the exchange in hand (a bus switch, a command's send).
    int tries_ = 0;
    // The steps a networked client station has rested since its last poll of the server.
    int idleTicks_ = 0;
    quint64 cmdDropsAtSend_ = 0;
    bool cmdLeft_ = false;
    // The last step ended a device command (see CommTimerTimer).
    bool commandEnded_ = false;
    // A device command ended and the poll cycle owed after it has not ended yet; that cycle
    // has begun (a step with polling on came).
    bool pollTurnOwed_ = false;
    bool owedCycleBegun_ = false;
    int owedSteps_ = 0;
    // "Poll.Scan: Off" was logged; the change is logged once each way.
    bool scanOffLogged_ = false;
    TTcpLink *link_ = nullptr;
    bool isClient() const;
    bool isServer() const;
    // Polling is on and the station is not stopping: a job that switched polling off puts
    // it back as it unwinds, also after the stop has begun, and nothing may start then.
    static bool pollingOn();
    void pointStatus(QChar lamp);
    void startHandOver(bool keepMark);
    void acceptBatch(bool keepMark);
    void speedPack();
    QList<QByteArray> refuseBadFormats(const QList<QByteArray> &records) const;
    bool journalBatch(const QList<QByteArray> &records, const QList<QByteArray> &whole);
    void showProgress(const QString &name);
    bool ackSkippedModel() const;
    int batchCount() const;
    QString workFolder() const;
    static qint64 linkWaitMs();
    // The device's exchange once its link is there; a failed link ends the cycle.
    void beginExchange();
    void connectFailed();
    // The connection in use is kept for its converter's next turn (false: it is to be closed).
    bool keepLink();
    // With polling off the converters' kept connections are ended: the line is another's.
    void closeKeptLinks();
    // The start of a line beside the first: its own devices only, nothing station-wide.
    void lineOnlyStart();
    // Takes the line's next device and starts its cycle (a link still owned is served first).
    void pollNextDevice();
    void nextDevice();
    int lineCursor_ = 0;
    // The link in use was made by a command to a converter another line polls.
    bool foreignLink_ = false;
    void resetFailingSocket();
    // The UX8400 download in hand.
    struct TUX8400Download {
        int Unit = 0;
        QString Name, Ip, Args;
        QElapsedTimer Clock;
    } ux_;
    // The UX8400 command in hand.
    struct TUX8400Command {
        QString Code;
        QElapsedTimer Clock;
    } uxCommand_;
    // The family read of the cycle: its number (a late answer of an older one is dropped)
    // and its outcome, -1 while it runs.
    quint64 familyRead_ = 0;
    int familyOutcome_ = -1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The link is being closed at the end of a cycle.
    bool finishClosing_ = false;
    bool finishCloseForCommand_ = false;
    QElapsedTimer finishCloseClock_;
    // The LAN converter's login of the exchange in hand, and whose exchange it is for.
    void sendPoll();
    void loginFailed();
    void loginEnded(bool ok);
    TLanLoginExchange login_;
    TLoginFor loginFor_ = TLoginFor::Poll;
    // The line addresses the device given (a command's or a job's): its tag and type cut to
    // the widths the wire frames them in.
    void addressDevice(const TAddressedDevice &device);
    // The job's login: under way, then its outcome.
    enum class TJobLogin { None, Pending, LoggedIn, Failed } jobLogin_ = TJobLogin::None;
    // The job's device is logged in at its converter (TakeJobDevice).
    bool jobLoggedIn_ = false;
    // The rest of a serial port between its close and its open (BusDelay), a poll cycle's and
    // an operator command's (Command) alike: the bus port to open after it with its listed
    // baud rate (0: the station's), or (Reopen, a cycle's) the same port opened again; with
    // FinishAfter the cycle ends once it is open again (after a failed bus switch). The state's
    // step runs at once when no rest is set.
    struct TBusRest {
        int Port = 0;
        int Baud = 0;
        bool Command = false;
        bool Reopen = false;
        bool FinishAfter = false;
        QElapsedTimer Clock;
    } busRest_;
    void restBusPort(bool command, int port, int baud, bool reopen = false, bool finishAfter = false);
    bool busRestOver() const;
    // The rest is over: the cycle's port opens and its status query follows, or the command's
    // and the command goes out.
    void pollPortRested();
    void commandPortRested();
    // Opens the serial port com for the bus at its listed baud rate (0: the station's; a rate
    // the ports do not take: 2400), through the installed hook, else the driver's own port.
    // Throws when it cannot.
    void openBusPort(int com, int listedBaud);
    void busPortFailed(const std::exception &e);
    void comError(const std::exception &e);
    // After a failed bus switch the driver's own port is closed and opened again (through
    // the rest); false when that is not this engine's to do (a LAN converter, a port per
    // bus), and the cycle is to end now.
    bool reopenLineAfterSwitch();
    // The status query once the line is ready; a device of unknown kind is detected first.
    void queryStatus();
    TDetectExchange detect_;

    QString marker_ = QStringLiteral("001");
    // The whole batch as received; the device's last-batch mark while its acknowledgement is
    // in doubt.
    QList<QByteArray> batchRecords_;
    // The records of the batch in hand still to be handed on (the repeats of a batch sent
    // again left out), one a tick.
    QList<QByteArray> handOver_;
    // The poll file's failure told in the log (told again only once it was written again).
    bool pollFileFailTold_ = false;
    // The records of the batch being handed on, with their journal keys.
    QList<TJournalRecord> batch_;
    QSet<QString> familiesOff_; // device families passed over for want of their driver
    // Controllers on a LAN link that answered badly (garbage, a reply cut short, silence, a
    // dropped or refused connection), each held back for its pause before it is connected
    // again; the device of the cycle in hand and whether its reply was a good one.
    // The longest pause: a controller back in order is polled again within a minute.
    static constexpr int ControllerRetryCapSec = 60;
    QHash<QString, TRetryHold> holds_;
    QString holdDevice_;
    bool cycleGood_ = false;
    void endHeldCycle();
    // Controllers a frame of which went unanswered within its wait, with when that wait ran
    // out: a controller answers every frame in turn, so that answer may still come, and it
    // would be taken for the answer to the next frame (an acknowledgement given for a batch
    // never seen, a batch stored twice). Such a controller is passed over until its late
    // answer has had time to come; what came meanwhile is dropped as the next frame goes out.
    QHash<QString, QElapsedTimer> unanswered_;
    void noteUnanswered();
    // A poll whose answer was not taken (its wait ran out, or it was given up for a
    // command): its late answer is let pass, the batch is asked for again, and the
    // acknowledgement a fresh poll carries is in doubt, unless the line took none of that
    // poll (the port dropped it unsent): then its journal mark is taken back.
    void pollUnanswered();
    bool lateAnswerMayCome(const QString &device);
    int lateAnswerMs() const;
    // The poll asked for the last batch again (the resend flag was set when it went out):
    // only then is the reply compared with the last-batch mark.
    bool resendPoll_ = false;
    // The whole batch was accepted before: acknowledge it again, save nothing.
    bool repeatOnly_ = false;
    // The journal's note of the batch in hand, and whether its acknowledgement was marked as
    // about to go out.
    QString batchId_;
    bool ackMarked_ = false;
    // An acknowledgement of the batch in hand went out whole (it may have reached the
    // controller); the one in its wait was handed to the line, and the count of frames the
    // line never took when it was.
    bool ackLeft_ = false;
    bool ackOut_ = false;
    quint64 ackDropsAtSend_ = 0;
    void withdrawAckMark();
    void ackGivenUp();
    // Per device, the note of a batch that was never acknowledged before the last stop: the
    // controller still holds it, and its acknowledgement is marked once it comes again.
    QMap<QString, QString> owedBatch_;
    // Per device, the last-batch mark given back by the journal at the start: used by the
    // device's first good reply only (one that is not the batch again shows the controller
    // forgot it). ackSent: its acknowledgement may have gone out before the stop.
    QMap<QString, bool> restoredMark_;
    // The first good reply of a device with a restored mark: logs what became of it and
    // drops the mark unless the reply repeated it.
    void settleRestoredMark(const QString &device, int repeated);
    void markAcked();
    // Per device, the journal's note of the batch that the next fresh poll acknowledges (the
    // models without an acknowledgement of their own): marked as possibly acknowledged before
    // that poll goes out.
    QMap<QString, QString> pollAcks_;
    // The fresh poll in hand carries the acknowledgement of this batch (its journal mark
    // written), and the count of frames the line never took when it was handed on: a poll
    // the line took none of acknowledged nothing.
    QString pollAckOut_;
    quint64 pollDropsAtSend_ = 0;
    // Devices whose acknowledgement went out and was never answered (a fresh poll whose
    // answer was not taken, an "AD" unanswered at every try): the controller may or may not
    // have forgotten its last batch.
    QSet<QString> ackDoubt_;
    // The number of leading records of a batch asked for again that repeat the device's last
    // batch, to be left out. A repeat whose acknowledgement may have reached the controller
    // cannot be told from a new batch just like it: none is left out, and that is logged.
    int repeatedRecords(const QString &device, const QList<QByteArray> &records);
    // The acknowledgement of the device's last batch may have reached the controller.
    bool inAckDoubt(const QString &device) const;
    // The poll that asks a model polled with "DB"/"DL" for its last batch again while its
    // acknowledgement is in doubt; empty where the model or the mode has none.
    QByteArray doubtPollOf(const QString &model) const;
    // The poll in hand asks a controller whose acknowledgement is in doubt for its last batch
    // again with the model's resend form, in a mode whose poll has none.
    bool doubtAsked_ = false;
    // Records of the batch in hand that repeat the last batch but are stored, the
    // acknowledgement of that one being in doubt: told once the batch is journalled.
    int doubtful_ = 0;
    void logDoubt(const QString &device, const QList<QByteArray> &records);
    // The controller answered the resend form without a record: the acknowledgement in doubt
    // was taken.
    void ackTaken(const QString &device);
    quint64 keyCounter_ = 0;
    // The keys of records and batches the journal held at the start.
    QSet<QString> journalKeys_;
    bool journalLeft_ = false;
    bool retrying_ = false;
    // The journal could not be read at the start: nothing new is acknowledged, so the
    // controllers keep what they hold.
    bool journalUnreadable_ = false;
    // Hands on the unmarked records of all; false when some stay unmarked (the store is in
    // doubt about them, or the disk refused the mark).
    bool handOnUnmarked(const QList<TJournalRecord> &all, int &handed);
    void markHandedOn(const QString &key, bool done);
};
