#pragma once
// Commands to controllers: Send_Command takes the line from the poll cycle and hands a
// command of the command table to its sender; each single device command goes out by the
// way that applies (host link, the server station for a networked client, the UX8400
// link program, the UMZ I/O modules, or the station's own wire through the user-command
// states 111 to 114 and the line's link, login and port rest states that CommTimer steps)
// and its reply becomes the success flag and the status texts the operator sees. The layer
// owns the three senders (card, door and data, output and sensor) and the data builders
// they share.
//
// Nothing here knows a window or a later subsystem: the panels, the message box, the
// station link, the audit trail and the device-family windows are hooks the main form
// sets; a hook left empty does the least and never reports work as done.

#include "comm/commands/CommandReport.h"
#include "comm/commands/StationReplyReader.h"
#include "comm/commands/StationScrambler.h"
#include "comm/wire/AddressedDevice.h"
#include "comm/wire/LanLogin.h"
#include "core/StationRole.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

class TCardSender;
class TCommandData;
class TCommEngine;
class TDeviceWalk;
class TDoorSender;
class TLineJobs;
class TWireProtocol;
enum class TLineState : quint32;
class StationDb;

// The controllers a command goes to. For numbers 30 to 37 the two tags are point tags.
struct TReaderTarget {
    QString FromReader;        // String[20]
    QString ToReader;          // String[20]; empty: FromReader alone
    bool AllReaders = false;
    bool SelectedOnly = false; // rdrmain.Selected = "Y"
    quint8 ForceSend = 0;      // card sender: every card, PIN "0000"
    quint8 Spare = 0;

    static constexpr int TagWidth = 20;
    // One reader: the range from its tag to its tag, the tag cut to the target's width.
    static TReaderTarget One(const QString &tag)
    {
        TReaderTarget t;
        t.FromReader = t.ToReader = tag.left(TagWidth);
        return t;
    }
};

// One device command for the user-command states.
struct TUserCommCommand {
    qint32 UserCmdSerial = 0;
    // The device it goes to, as its reader's row gives it (ReaderRowDevice): the reader's
    // tag, or for numbers 30 to 37 the point's, with the type, unit (1 based) and address
    // of that reader.
    TAddressedDevice Device;
    quint8 Code = 0;  // number of the command table
    QByteArray Data;  // data part of the frame
    QByteArray Reply; // initial reply text
};

// The card range and tables of Send_Command that only the card and point senders read.
struct TSendCommandArgs {
    QString FromCard;
    QString ToCard;
    bool AllCards = false;
    QString Unused;
    QString CardTable;   // card table, or for 30 to 37 the output (30-32) or input (33-37) table
    QString ReaderTable; // the reader table ("rdrmain")
    // Who is told the outcome: the operator's boxes, or a peer's page with the station logging.
    TCommandReport Report = TCommandReport::Operator;
};

// What gives one command of the command table to its targets: the station's command layer
// (TUserCommands) is the one installers hand over. The logic of the reader and card windows
// holds the layer by this face, which is all it asks of it.
class TCommandSender {
public:
    virtual ~TCommandSender() = default;
    virtual bool Send_Command(quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) = 0;
};

// Station-wide switches the command layer reads and sets.
inline bool CardDBFull = false;        // a card install was answered "F"
inline bool ClientBatchOn = false;     // a networked client's series: no "00SY" after each command
inline bool SendingSecondCard = false; // the request goes with "A" instead of "0"

// What the operator is shown of a client's command that waits for its server.
struct TClientWait {
    QString Device;          // the device field of the request
    QString What;            // what waits, as the operator is shown it
    qint64 ElapsedMs = 0;    // since it was sent
    bool ServerSaysBusy = false; // the server's keep-alive bytes came: it waits for its line or runs
    bool Withdrawing = false;    // the operator withdrew it; the server's answer is awaited
    bool Running = false;        // the server answered that it runs already: it finishes
};

struct TUserCommandHooks {
    // The command status label (ShowUserStatus), its caption alone, the plain message box.
    std::function<void(const QString &)> ShowUserStatus;
    std::function<void(const QString &)> SetUserLabel;
    std::function<void(const QString &)> MessageBox;
    // The same with a warning icon: a command that could not go out at all.
    std::function<void(const QString &)> WarningBox;
    // Panel 5 of the map window's status bar (the client's wait countdown).
    std::function<void(const QString &)> MapStatusPanel;
    // One turn of the command's waits (default: until the next event, at most WaitSliceMs).
    std::function<void()> ProcessMessages;
    // Lets the waiting jobs run (letThrough) while a client station's command that the server
    // runs holds the line, which takes it back after them; see LetWaitingJobsThrough. Unset:
    // letThrough runs as it is.
    std::function<void(const std::function<void()> &letThrough)> LendLine;
    // An operator sees the result boxes (the timer work's SendResultMsgOn; the automatic
    // clock update runs without one). Default: yes.
    std::function<bool()> ResultMessagesOn;
    // The audit row of an operator action (action up to 20, target up to 50 characters).
    std::function<void(const QString &action, const QString &target)> WriteToAuditTrail;

    // UMZ I/O modules: the operation ("ONO", "OFO", "ARM", "DIS") for a module.
    std::function<bool(const QString &device, const QString &operation)> UMZSendCommand;
    // Server station serving a client's card upload: one keep-alive byte to that client;
    // false when no client request is being served.
    std::function<bool()> ClientKeepAlive;

    // The station link of a networked client: connected, its address, a new address, open
    // (false when it failed), and the bytes sent on it.
    std::function<bool()> StationLinkConnected;
    std::function<QString()> StationLinkAddress;
    std::function<void(const QString &)> SetStationLinkAddress;
    std::function<bool()> OpenStationLink;
    std::function<void(const QByteArray &)> StationLinkSend;
    // Rows of the card table (the wait of a client's card upload).
    std::function<int()> CardRowCount;
    // The station's command queue (a record appended; false when the queue could not take
    // it) and the local address of the station-link socket, dotted.
    std::function<bool(const QByteArray &record)> Queue_PutCommand;
    std::function<QString()> StationLinkLocalAddress;
    // A networked client's command waits for its server's answer: shown to the operator
    // (with a way to withdraw it, WithdrawClientCommand) once it waits longer than
    // ClientWaitShowMs, each turn of its wait; and the wait ended.
    std::function<void(const TClientWait &)> ClientWaitShown;
    std::function<void()> ClientWaitEnded;
};


// One record of the station's command queue: 0x04, the device left-aligned in 12, the unit
// as 4 digits, the card field right-aligned in 6, the two-character queue code, the
// station's address as 12 digits, the time stamp ddhhmmsszzz and the data, then CR.
QByteArray QueuedCommandRecord(const QString &device, int unit, const QString &cardField, const QString &queueCode,
                               const QString &ownAddressDigits, const QDateTime &stamp, const QString &data);
// The controller type of a reader; empty when the reader is not in the table.
QString GetControllerType(StationDb &db, const QString &tag);

// The request a networked client sends for one device command (before SP_Encrypt): STX,
// "A" for a second card else "0", "000", the device right-aligned in 12, the wire command
// and the data, CR.
QByteArray DeviceCommandRequest(const QString &device, const QByteArray &wireCommand, const QByteArray &data,
                                bool secondCard);
// STX + the control text + CR ("00SX", "00SY", "00SZ...").
QByteArray StationLinkControl(const QByteArray &text);
// The status of the server's answer to a client's device command that went out to its
// controller and was never answered: carried out or not, nobody knows. A client that does
// not know this status takes it as any status other than "OK", "WF" and "??": as failed, at
// once, as such a command was answered before ("XX"); it neither waits on nor asks again.
inline constexpr char StationLinkUnanswered[] = "NA";

// The clock of a controller: "ddmmyy", the weekday (0 Sunday to 6 Saturday), "hhmmss".
QString DateTimeData(const QDateTime &when);

// Name of the driver's state word in the busy message.
QString StateName(TLineState state);

// A command the server was asked to carry out whose answer never came: neither sent nor
// failed. The status text of its reader and the box that asks the operator to check.
QString UnknownOutcomeText();
// The operator's box for commands whose outcome is unknown: no answer from the server (a
// client station's request), or from the controller (a frame that went out on the line).
QString UnknownOutcomeBox(const QStringList &readers, bool fromController = false);
// The operator's boxes for the targets of a client station's run that were not carried out:
// its operator withdrew them, or its server could not be reached (what: the command's name).
QString WithdrawnBox(const QStringList &targets);
// A client station's ask that its server hold its polling ("J1") or let go of a controller
// ("J3") for a series of sends to the targets. False only when its operator withdrew the ask
// while it waited on the server: the server took no hold, nothing of the series may go and no
// hold is to be given back; the operator has been told what was not carried out (the targets
// are read only then). Without the link, or when the server could not take the ask, the
// series goes, its sends telling their own failures.
bool AskServerHold(const QString &code, const std::function<QStringList()> &targets);
// The targets of such a run that were carried out, named beside the others.
QString CarriedOutText(const QStringList &targets);
QString ServerAwayBox(const QString &what, const QStringList &targets);

// How a networked client's request to its server ended (SendRequestToServer).
enum class TServerRequestEnd {
    Ok,        // the server answered "OK"
    Failed,    // the server answered anything else
    NoAnswer,  // sent, and no answer came in time
    NotSent,   // the server could not be reached: nothing went out
    Withdrawn, // its operator withdrew it and the server dropped it unrun
};
QString ServerRequestEndText(TServerRequestEnd end);
// The seconds a client waits for its server's answer after the last byte from it:
// [Options] ClientDelaySec, 10 when outside 1 to 300.
int ClientDelaySeconds();

class TUserCommands : public TCommandSender, public IStationReplyReader {
public:
    TUserCommands(TCommEngine &engine, StationDb *db = nullptr);
    ~TUserCommands() override;
    TUserCommands(const TUserCommands &) = delete;
    TUserCommands &operator=(const TUserCommands &) = delete;

    TCommEngine &Engine;
    TWireProtocol &Drv;
    TUserCommandHooks Hooks;
    // The line's job queue, whose waiting jobs long work lets through between its sends
    // (LetWaitingJobsThrough; none let through while null).
    TLineJobs *Jobs = nullptr;
    // The timer that steps the engine's states: a command is not placed while it stands
    // still, nor waited for. None given: taken as running; given and gone (the station's
    // end): taken as standing still.
    void SetCommTimer(QTimer *timer)
    {
        commTimer_ = timer;
        commTimerGiven_ = timer != nullptr;
    }

    // The station's role, which its owner gives once the settings name it (a single station
    // until then): a client's device commands go to its server; a server serves its clients'
    // commands and waits (keep-alives, logged failures); a single station shows its boxes.
    TStationRoleKind Role = TStationRoleKind::Single;
    bool ClientStation() const { return Role == TStationRoleKind::Client; }
    bool ServerStation() const { return Role == TStationRoleKind::Server; }
    bool Networked() const { return Role != TStationRoleKind::Single; }

    // The commands' link's reply to a client's request (the link hands it over): bytes
    // arrived, a whole reply arrived, its text (status in characters 14-15, data from 16).
    bool LinkBytesArrived = false;
    bool LinkReplyArrived = false;
    QByteArray LinkReply;
    // The data after the status of the last answer SendRequestToServer had (empty when none
    // came), kept past the wait: a request's answer may carry what a later one names.
    QString LastRequestReplyData;
    void OnStationLinkReply(const QByteArray &reply) override;
    void OnStationLinkBytes() override { LinkBytesArrived = true; }

    // ---- Send_Command ----
    bool Send_Command(quint8 code, const TReaderTarget &target, const TSendCommandArgs &args = {}) override;
    // A device command holds the line now (a run of Send_Command, also while it waits for the
    // line, or one the engine runs).
    bool LineTaken() const;
    // The last command sent to the server went out but no answer came back (the server or
    // the link went away): it may or may not have reached its controller.
    bool LastOutcomeUnknown = false;
    // The last command a networked client gave was withdrawn by its operator before the
    // server ran it (it was not sent, or the server dropped it unrun).
    bool LastWithdrawn = false;
    // The last command a networked client gave did not go out: its server was not reachable.
    bool LastServerAway = false;
    // The operator withdraws the client command waiting for its server's answer, and with it
    // the rest of the run it belongs to (the other readers of an "all readers" command).
    void WithdrawClientCommand();
    bool ClientCommandWaits() const { return clientWaiting_; }
    // A client's command waiting longer than this is shown with its way to withdraw it.
    int ClientWaitShowMs = 1000;
    // The same for a command this station sent to its controller itself: the frame went out
    // on the line at every try and no answer came, so the controller may have carried it out.
    bool LastNoAnswerFromController = false;
    // How the last run of Send_Command ended for the targets it could call neither sent nor
    // failed (their command went out and no answer came back), read by its caller once it
    // returns false: a run whose failures were all of that kind is told as of unknown
    // outcome, not as failed. Cleared when a run starts.
    struct TUnansweredRun {
        QStringList Targets;        // the readers or points without an answer
        bool Failed = false;        // another target of the run failed outright
        bool FromController = false; // the answer missing was a controller's (else the server's)
        // A client station's targets not carried out, of which the run told its operator
        // itself: withdrawn by the operator, or not sent because the server was away.
        QStringList Withdrawn, Away;
        // Every failure of the run was a missing answer.
        bool OutcomeUnknown() const { return !Targets.isEmpty() && !Failed; }
        bool Told(const QString &target) const { return Withdrawn.contains(target) || Away.contains(target); }
    };
    TUnansweredRun LastRun;
    // How the command to one target that did not succeed ended, read (and cleared) by the
    // sender right after it: withdrawn by a client's operator, not sent because the client's
    // server was away, sent and left unanswered (fromController: by the controller, else by
    // the server), or failed.
    enum class TTargetEnd { Failed, Withdrawn, ServerAway, Unanswered };
    TTargetEnd TakeTargetEnd(bool &fromController);
    // The boxes of a run's targets not carried out (none when both lists are empty), shown
    // while an operator sees the results, else logged; what is the command's name. The
    // targets carried out (carried) are named in the first box. Inside a series
    // (TCommandSeries) the targets are kept for the series' end instead.
    void TellNotCarriedOut(const QString &what, const QStringList &withdrawn, const QStringList &away,
                           const QStringList &carried = {});
    // The operator withdrew the client run in hand: its further sends go nowhere.
    bool RunWithdrawn() const { return withdrawAsked_; }
    // A networked client's request that its server answers once it ran there (a polling
    // hold, a card job for the server's queue): sent on the commands' own link and awaited
    // as a device command is, the wait shown and withdrawable, the station's own polling
    // going on meanwhile. device and wire: its twelve-character field and its two letters,
    // as the server's answer and a withdrawal name them; what: its name for the operator.
    TServerRequestEnd SendRequestToServer(const QByteArray &request, const QString &device, const QByteArray &wire,
                                          const QString &what);
    // Called by long work between two of its sends (a card download between two cards, a
    // parameter download or an upload between two controllers, a bulk of single card sends
    // between two cards): the commands waiting for the line (a door opened by an operator, a
    // browser, a client or a phone, a single card edit) run now, and the work goes on after
    // them where it stood. A run of Send_Command lends them its line and takes it back as it
    // was: its held boxes and its outcome flags (each command carries its own device).
    // Nothing runs while a device command is in hand, from a run nested in another, or once
    // the stop has begun.
    void LetWaitingJobsThrough();
    // Command 5 to every reader; the clock update of the timer work.
    bool SendDateTimeToAll();

    // The command data builders, the run's device walk and the three senders (present
    // when the layer has a database).
    TCommandData &Data() { return *data_; }
    // A walk for one run of a sender (needs the database).
    TDeviceWalk NewWalk();
    TCardSender &Cards() { return *cards_; }
    TDoorSender &Doors() { return *doors_; }

    // ---- one device command ----
    bool PlaceCommand(const TUserCommCommand &command);
    bool GetUserCommResult(bool &failed, QByteArray &reply) const;
    bool SendCommToDevice(const TUserCommCommand &command);
    // A device-family job for the station's command queue; false when there is no queue to
    // take it (nothing is queued then, and the log says so).
    bool QueueDeviceCommand(const QString &device, const QString &queueCode, const QString &data, const QString &cardField,
                            int unit);
    // The audit row of an operator action through the installed writer.
    void WriteToAuditTrail(const QString &action, const QString &target);

    // ---- the user-command states ----
    void HServiceComm(int extraTicks);

    // Seconds Send_Command waits for the scan-off text (the clock's second changes) while the
    // engine makes no step; and the longest it waits for an engine that keeps stepping.
    int LineWaitSeconds = 3;
    int LineWaitLongestSeconds = 90;
    // A poll cycle under way when a command asks for the line is let end for at most these
    // engine steps, and this long, before it is broken off (a healthy device's cycle ends
    // within four steps).
    int CycleEndSteps = 6;
    int CycleEndWaitMs = 600;
    // Longest block of one turn of the waits when no event arrives (milliseconds).
    int WaitSliceMs = 5;
    // Ticks of 50 ms a client waits per ClientDelaySec.
    int ClientTicksPerSecond = 20;
    // A client's command that the server keeps saying is waiting for its line or running
    // (keep-alive bytes) is waited for this long at most before the usual wait runs out.
    int ClientJobBoundSec = 900;

    // The run in hand answers a peer (its request's Report): it shows no message box, no
    // result message and no card progress window; what a box would say is logged. A run
    // nested in it (a command started at the station meanwhile) reports as its own request
    // says, and the peer's run is quiet again once it ends.
    bool Quiet() const { return runReport_ == TCommandReport::Peer; }

private:
    friend class TCommandSeries;
    // Series open (TCommandSeries), whether the run in hand is a series' own, and what the
    // series' runs did not carry out so far.
    int series_ = 0;
    bool seriesRun_ = false;
    QString seriesWhat_;
    QStringList seriesWithdrawn_, seriesAway_;
    class LineRun;
    void showStatus(const QString &text);
    void processMessages();
    bool commTimerEnabled() const;
    QPointer<QTimer> commTimer_;
    bool commTimerGiven_ = false;
    bool waitForLine();
    void finishDirect();
    // The end of a networked client's command, which leaves the station's own poll going.
    void finishClient();
    bool hostLinkWay(const TUserCommCommand &c);
    bool clientWay(const TUserCommCommand &c);
    bool ux8400Way(const TUserCommCommand &c);
    // Places the command and waits, letting events in, while the engine's steps run its
    // states; false when it could not be placed, else its outcome and reply.
    bool runPlaced(const TUserCommCommand &c, bool &failed, QByteArray &reply);
    bool umzWay(const TUserCommCommand &c, bool &handled);
    // The command goes to the alarm I/O modules, which have a link of their own: it takes
    // nothing from the controllers' line and waits for none of its exchanges.
    bool moduleCommand(quint8 code) const;
    // Commands go to the station's host link instead of the wire.
    bool hostLinkOn() const;
    bool wireWay(const TUserCommCommand &c);
    // The commands' link is up, opened when it was not; false (LastServerAway set) when the
    // server cannot be reached.
    bool clientLinkUp(const QString &device);
    // The wait for the answer to the request for device; wire: the two letters it went with,
    // what: its name for the operator.
    void waitClientReply(int extra, const QString &device, const QString &what, const QByteArray &wire);
    // Bytes came on the link since the last look: the reply wait starts again (tick back to
    // 1) while the wait is younger than ClientJobBoundSec.
    bool clientSignOfLife(int &tick, const QElapsedTimer &since);
    bool foreignReply();
    // The position (from 1) of the two status letters of the server's reply, after its device
    // field of twelve characters (more bytes than twelve for a tag in another script).
    qsizetype replyStatusAt() const;
    void clientSend(const QByteArray &plain);
    QString userFolder() const;

    StationDb *db_;
    // Runs of Send_Command holding the line (one, or none).
    int lineRuns_ = 0;
    int lineWaits_ = 0; // runs of Send_Command waiting for the line
    // The operator's message box of the run in hand, whose own boxes wait for its end.
    std::function<void(const QString &)> runBox_, runWarning_;
    bool runHoldsBoxes_ = false;
    // Whom the run in hand reports to.
    TCommandReport runReport_ = TCommandReport::Operator;
    QByteArray ticket_;
    // The device whose command waits for its reply on the station link.
    QString replyDevice_;
    // A networked client's command waits for its answer now; its operator withdrew the run.
    bool clientWaiting_ = false;
    bool withdrawAsked_ = false;
    // The outcome of the withdrawal of the command in hand.
    enum class TWithdrawn { No, Withdrawn, Running } withdrawn_ = TWithdrawn::No;
    std::unique_ptr<TCommandData> data_;
    std::unique_ptr<TCardSender> cards_;
    std::unique_ptr<TDoorSender> doors_;
};

// One operator's command to several targets, sent as a run of Send_Command per target (the
// points chosen together in a control window): while one lives, a client's operator who
// withdraws the command in hand withdraws every target not yet run too (their runs send
// nothing), and the targets not carried out are told once, at its end, in one box per kind
// (withdrawn, server away) that names each of them and the targets carried out. Without
// commands (nullptr) it does nothing.
class TCommandSeries {
public:
    explicit TCommandSeries(TUserCommands *commands);
    ~TCommandSeries();
    TCommandSeries(const TCommandSeries &) = delete;
    TCommandSeries &operator=(const TCommandSeries &) = delete;
    // The operator withdrew the series: the targets left are not carried out.
    bool Withdrawn() const;
    // A target left unsent because the series was withdrawn.
    void Skipped(const QString &target);
    // A target carried out.
    void Carried(const QString &target) { carried_ << target; }
    // The series ends: its boxes show (also when it is left without End).
    void End();

private:
    TUserCommands *commands_;
    QStringList carried_;
    bool ended_ = false;
};

