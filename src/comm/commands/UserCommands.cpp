#include "comm/commands/UserCommands.h"

#include "comm/commands/CardSender.h"
#include "comm/commands/CommandData.h"
#include "comm/commands/DeviceWalk.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/StationWithdraw.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/wire/LanLogin.h"
#include "comm/wire/PollState.h"
#include "comm/wire/UserCommandTable.h"
#include "comm/wire/WireProtocol.h"
#include "core/AdminMessages.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/PollingHold.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/PrivateFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopedValueRollback>
#include <exception>
#include <utility>
#include "core/StationRole.h"

namespace {
using station_role::intl;


using station_role::inList;

// Numbers each sender of Send_Command carries.
bool cardPath(int code) { return inList(code, {0, 1, 2, 29, 38, 43, 48}); }
bool outputPath(int code) { return code >= 30 && code <= 37; }
bool doorPath(int code)
{
    return (code >= 3 && code <= 9) || (code >= 11 && code <= 26) || inList(code, {39, 41, 42, 44, 45, 46, 47, 50, 51, 52});
}
} // namespace

QByteArray StationLinkControl(const QByteArray &text) { return '\x02' + text + '\r'; }

QByteArray DeviceCommandRequest(const QString &device, const QByteArray &wireCommand, const QByteArray &data, bool secondCard)
{
    QByteArray r(1, '\x02');
    r += secondCard ? "A" : "0";
    r += "000";
    r += LinkBytes(Format(QStringLiteral("%12s"), device));
    r += wireCommand + data;
    r += '\r';
    return r;
}

QString DateTimeData(const QDateTime &when)
{
    return FormatDateTime(QStringLiteral("ddmmyy"), when) + QString::number(when.date().dayOfWeek() % 7) +
           FormatDateTime(QStringLiteral("hhnnss"), when);
}

QString UnknownOutcomeText() { return QStringLiteral("NO ANSWER - CHECK"); }

QString UnknownOutcomeBox(const QStringList &readers, bool fromController)
{
    return (fromController ? QStringLiteral("No answer from the controller") : QStringLiteral("No answer from the server")) +
           QStringLiteral("; the command may have been carried out. Please check: ") + readers.join(QLatin1Char(','));
}

QString WithdrawnBox(const QStringList &targets) { return QStringLiteral("Withdrawn, not carried out: ") + targets.join(QLatin1Char(',')); }

bool AskServerHold(const QString &code, const std::function<QStringList()> &targets)
{
    IStationLink *link = Service<IStationLink>();
    if (!link || link->SendToServer(code, QStringLiteral("XX")) || !link->LastRequestWithdrawn()) return true;
    TellOperator(WithdrawnBox(targets ? targets() : QStringList()));
    return false;
}
QString CarriedOutText(const QStringList &targets) { return QStringLiteral("Carried out: ") + targets.join(QLatin1Char(',')); }

QString ServerAwayBox(const QString &what, const QStringList &targets)
{
    return QStringLiteral("The server is not reachable: ") + what + QStringLiteral(" not sent to ") + targets.join(QLatin1Char(','));
}

QString ServerRequestEndText(TServerRequestEnd end)
{
    switch (end) {
    case TServerRequestEnd::Ok: return QStringLiteral("OK");
    case TServerRequestEnd::Failed: return QStringLiteral("failed (XX)");
    case TServerRequestEnd::NoAnswer: return QStringLiteral("no reply from the server");
    case TServerRequestEnd::NotSent: return QStringLiteral("not connected to the server");
    case TServerRequestEnd::Withdrawn: return QStringLiteral("withdrawn, not carried out");
    }
    return {};
}

int ClientDelaySeconds()
{
    const int seconds = IniCfg.Options.ClientDelaySec;
    return seconds < 1 || seconds > 300 ? 10 : seconds;
}

QString StateName(TLineState state)
{
    switch (state) {
    case TLineState::Start: return QStringLiteral("START");
    case TLineState::SendBus: return QStringLiteral("SENDBUS");
    case TLineState::WaitBus: return QStringLiteral("WAITBUS");
    case TLineState::SendPoll: return QStringLiteral("SENDPOLL");
    case TLineState::OnPoll: return QStringLiteral("ONPOLL");
    case TLineState::PackPoll: return QStringLiteral("PACKPOLL");
    case TLineState::GetPData: return QStringLiteral("GETPDATA");
    case TLineState::SendAck: return QStringLiteral("SENDACK");
    case TLineState::WaitAck: return QStringLiteral("WAITACK");
    default: return QStringLiteral("IDLE");
    }
}

TUserCommands::TUserCommands(TCommEngine &engine, StationDb *db) : Engine(engine), Drv(engine.Drv), db_(db)
{
    if (db_) {
        data_ = std::make_unique<TCommandData>(*this, *db_);
        const auto box = [this](const QString &t) {
            if (Quiet()) TryErrLog(t);
            else if (Hooks.MessageBox) Hooks.MessageBox(t);
        };
        data_->ShowMessage = box;
        data_->Lookups.ShowMessage = box;
        cards_ = std::make_unique<TCardSender>(*this, *data_, *db_);
        doors_ = std::make_unique<TDoorSender>(*this, *data_, *db_);
    }
}

TDeviceWalk TUserCommands::NewWalk()
{
    TDeviceWalk walk(*db_, Role);
    walk.ShowError = [this](const QString &t) {
        if (Quiet()) TryErrLog(t);
        else if (Hooks.MessageBox) Hooks.MessageBox(t);
    };
    return walk;
}

TUserCommands::~TUserCommands() = default;

void TUserCommands::showStatus(const QString &text)
{
    if (Hooks.ShowUserStatus) Hooks.ShowUserStatus(text);
}

void TUserCommands::processMessages()
{
    if (Hooks.ProcessMessages) Hooks.ProcessMessages();
    else WaitForEvents(WaitSliceMs);
}

bool TUserCommands::commTimerEnabled() const { return !commTimerGiven_ || (commTimer_ && commTimer_->isActive()); }

void TUserCommands::OnStationLinkReply(const QByteArray &reply)
{
    LinkReply = reply;
    LinkReplyArrived = true;
}

// ====================================================================== Send_Command

// Switches polling off and waits until the engine has given the line up. A line merely in
// use is waited for, however long its exchange takes: the wait gives up only on an engine
// that makes no step at all (its timer stopped, its state never looked at), or one that
// still has not come to rest after the longest wait.
bool TUserCommands::waitForLine()
{
    // A poll cycle under way is let end before polling goes off, for a few of the engine's
    // steps at most: broken off, its device's exchange would start again from its beginning
    // after the command and the device would go unpolled for a whole cycle more, while a
    // healthy cycle's own end is hardly further away than its break-off. A cycle that takes
    // longer (a device that does not answer, a batch being handed on) is broken off.
    bool letEnd = lineRuns_ == 0 && ScanningOn && !Engine.CommBusy && Engine.CycleUnderWay();
    if (!letEnd) ScanningOn = false;
    // A run further down the call stack holds the line; it cannot go on before this call
    // returns, so waiting for it would only stall it.
    if (lineRuns_ > 0) return false;
    const QString wanted = intl(417, QStringLiteral("Scanning Off"));
    // Only a scan-off text that the engine writes after this call switched polling off
    // says that the line is free; the caption may still stand from an earlier run.
    quint64 asked = Engine.ScanOffCount;
    const quint64 fromStep = Engine.Steps;
    // The clock's seconds without a step of the engine bound the wait; the monotonic bound
    // holds also when the clock stands still. Neither runs out in one long turn of the event
    // loop: the engine may have had no turn in it.
    quint64 seenStep = Engine.Steps;
    int second = Now().time().second();
    int counter = LineWaitSeconds;
    int stillTurns = 0;
    QElapsedTimer guard, still;
    guard.start();
    still.start();
    while (true) {
        if (letEnd && (!ScanningOn || !Engine.CycleUnderWay() || Engine.Steps - fromStep >= quint64(qMax(CycleEndSteps, 0)) ||
                       (Engine.Steps - fromStep >= 2 && guard.hasExpired(CycleEndWaitMs)))) {
            letEnd = false;
            asked = Engine.ScanOffCount;
        }
        // Polling stays off while this waits: a hold given back meanwhile (a window closed,
        // a client's hold ended) would otherwise set the engine polling again, and the line
        // would never come free.
        if (!letEnd) ScanningOn = false;
        // A device command placed or running owns the line whatever the caption says.
        if (Engine.Command.Pending || Engine.Command.Running || Engine.Line.Owner == TLineOwner::Command) return false;
        // Called from inside the engine's tick: it cannot step again before this returns.
        if (Engine.CommBusy) return false;
        if (counter <= 0 || DeviceWaitsAborted()) return false;
        // The station's other lines give their converters up as well before a command goes.
        const bool othersRest = !Engine.OtherLinesAtRest || Engine.OtherLinesAtRest();
        if (!letEnd && othersRest && Engine.ScanOffCount != asked && Engine.ScanMsgText == wanted && Engine.Line.Owner == TLineOwner::None) return true;
        // An engine at rest between two cycles holds nothing, and with polling off it starts
        // no exchange: the line is free now, without waiting for its next start.
        if (!letEnd && othersRest && (Engine.State == TLineState::Idle || Engine.State == TLineState::Start) && Engine.Line.Owner == TLineOwner::None && !ScanningOn) return true;
        if (Engine.Steps != seenStep) {
            // The engine goes on with its exchange: the line is in use, not stuck.
            seenStep = Engine.Steps;
            counter = LineWaitSeconds;
            stillTurns = 0;
            still.restart();
            second = Now().time().second();
        }
        const int now = Now().time().second();
        if (now != second) {
            second = now;
            --counter;
        }
        if (++stillTurns > 2 && still.elapsed() > qint64(LineWaitSeconds + 1) * 1000) counter = 0;
        if (guard.elapsed() > qint64(qMax(LineWaitLongestSeconds, LineWaitSeconds)) * 1000) {
            TryErrLog(QStringLiteral("<Send_Command>: the engine stepped without coming to rest for ") + QString::number(guard.elapsed() / 1000) +
                      QStringLiteral(" s"));
            counter = 0;
        }
        processMessages();
    }
}

// Holds the line for one run of Send_Command: a call made while it waits finds the line
// taken.
class TUserCommands::LineRun {
public:
    explicit LineRun(TUserCommands &c) : c_(c) { ++c_.lineRuns_; }
    ~LineRun()
    {
        --c_.lineRuns_;
        // The jobs waiting for the line go on once the run lets go of it.
        if (c_.lineRuns_ == 0 && c_.Engine.LineJobs) c_.Engine.LineJobs->Kick();
    }
    LineRun(const LineRun &) = delete;
    LineRun &operator=(const LineRun &) = delete;

private:
    TUserCommands &c_;
};

bool TUserCommands::LineTaken() const { return lineRuns_ > 0 || lineWaits_ > 0 || Engine.Command.Pending || Engine.Command.Running; }

bool TUserCommands::Send_Command(quint8 code, const TReaderTarget &target, const TSendCommandArgs &args)
{
    // The run reports to whom its request names; the run it may be nested in reports to its
    // own again once this one ends.
    const QScopedValueRollback<TCommandReport> report(runReport_, args.Report);
    // The boxes of the run wait until polling is given back: a box waiting for its OK never
    // holds polling off. They are shown on every way out of the run, a failure included.
    struct HeldBoxes {
        TUserCommands &c;
        std::function<void(const QString &)> box, warning;
        QList<std::pair<QString, bool>> texts; // and whether it is a warning
        // The run this one may be nested in (a command of the line lent by it).
        std::function<void(const QString &)> outerBox, outerWarning;
        bool outerHolds;
        explicit HeldBoxes(TUserCommands &cmds)
            : c(cmds), box(cmds.Hooks.MessageBox), warning(cmds.Hooks.WarningBox), outerBox(cmds.runBox_),
              outerWarning(cmds.runWarning_), outerHolds(cmds.runHoldsBoxes_)
        {
            c.runBox_ = box;
            c.runWarning_ = warning;
            c.runHoldsBoxes_ = bool(box) || bool(warning);
            if (box) c.Hooks.MessageBox = [this](const QString &t) { texts.append({t, false}); };
            if (warning) c.Hooks.WarningBox = [this](const QString &t) { texts.append({t, true}); };
        }
        ~HeldBoxes()
        {
            try {
                show();
            } catch (...) {
                // A box that fails to show must not end the program on the way out.
            }
            c.runBox_ = std::move(outerBox);
            c.runWarning_ = std::move(outerWarning);
            c.runHoldsBoxes_ = outerHolds;
        }
        HeldBoxes(const HeldBoxes &) = delete;
        HeldBoxes &operator=(const HeldBoxes &) = delete;
        void show()
        {
            if (box) c.Hooks.MessageBox = box;
            if (warning) c.Hooks.WarningBox = warning;
            const auto all = std::exchange(texts, {});
            for (const auto &[t, warn] : all) {
                if (warn && warning) warning(t);
                else if (box) box(t);
            }
        }
    };
    // The wait for the line is counted while it lasts, however it ends.
    struct LineWait {
        int &waits;
        explicit LineWait(int &w) : waits(w) { ++waits; }
        ~LineWait() { --waits; }
        LineWait(const LineWait &) = delete;
        LineWait &operator=(const LineWait &) = delete;
    };
    const bool outermost = lineRuns_ == 0 && lineWaits_ == 0;
    if (outermost) {
        LastOutcomeUnknown = LastNoAnswerFromController = LastWithdrawn = LastServerAway = false;
        // A withdrawn series withdraws its runs still to come.
        if (series_ == 0) withdrawAsked_ = false;
    }
    // The run of a series tells what it did not carry out at the series' end.
    const QScopedValueRollback<bool> seriesRun(seriesRun_, seriesRun_ || (outermost && series_ > 0));
    // Each run tells its own end; a run that waits for the line is told after this one.
    LastRun = {};
    // The station is stopping: nothing more goes to the controllers.
    if (DeviceWaitsAborted()) {
        DText(10, QStringLiteral("<SR.Send_Command> the station is stopping: command ") + QString::number(code) + QStringLiteral(" not sent"));
        return false;
    }
    HeldBoxes boxes(*this);
    bool result = false;
    try {
        // Polling is given back as it was when this block is left, before the boxes show;
        // the wait for the line switches it off, a poll cycle under way let end first.
        // A networked client's command goes to its server on a connection of its own: the
        // station's polling of its server (its live lines) goes on while it waits.
        // An I/O module's command goes on the modules' own link: the controllers are polled
        // while it waits for its module.
        const bool ownLink = (ClientStation() && lineRuns_ == 0) || moduleCommand(code);
        TPollingHold hold(false);
        bool got = ownLink;
        if (!ownLink) {
            LineWait wait(lineWaits_);
            got = waitForLine();
        }
        if (!got && DeviceWaitsAborted()) {
            DText(10, QStringLiteral("<SR.Send_Command> the station is stopping: command ") + QString::number(code) + QStringLiteral(" not sent"));
        } else if (!got) {
            const QString name = StateName(Engine.State);
            const QString text = QStringLiteral("LINE BUSY: ") + name;
            if (!IniCfg.WebServer.WebControl && !Networked() && !Quiet() && Hooks.MessageBox)
                Hooks.MessageBox(IntlMode ? GetIText(546) : text);
            showStatus(text);
            TryErrLog(QStringLiteral("<Send_Command>: Line Busy ") + name);
        } else {
            LineRun run(*this);
            const bool known = cardPath(code) || outputPath(code) || doorPath(code);
            if (known && !db_) {
                DText(999, QStringLiteral("<SR.Send_Command> no database for command ") + QString::number(code));
            } else if (cardPath(code)) {
                result = cards_->Send_Card_Command(code, target, args.FromCard, args.ToCard, args.AllCards, args.CardTable);
            } else if (outputPath(code)) {
                result = doors_->Send_Output_Command(code, target, args.CardTable);
            } else if (doorPath(code)) {
                result = doors_->Send_Door_Command(code, target);
            } else {
                if (Hooks.SetUserLabel) Hooks.SetUserLabel(QStringLiteral("Command Not Found."));
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.Send_Command>") + ExceptionText(e));
        result = false;
    }
    boxes.show();
    return result;
}

void TUserCommands::LetWaitingJobsThrough()
{
    if (!Jobs || DeviceWaitsAborted()) return;
    // A device command in hand, or a run waiting for the line, is not between two sends.
    if (lineRuns_ > 1 || lineWaits_ > 0 || Engine.Command.Pending || Engine.Command.Running) return;
    // A client station's command the server runs lends its place with the line too.
    const auto letThrough = [this] {
        const auto waiting = [this] { Jobs->LetWaitingThrough(); };
        if (Hooks.LendLine) Hooks.LendLine(waiting);
        else waiting();
    };
    if (lineRuns_ == 0) {
        letThrough();
        return;
    }
    // The run in hand lends its line: the commands given meanwhile take it as free, show
    // their own boxes, and the run gets it back as it left it.
    const bool unknown = LastOutcomeUnknown, noAnswer = LastNoAnswerFromController;
    const bool withdrawn = LastWithdrawn, away = LastServerAway, withdrawAsked = withdrawAsked_;
    // The jobs let through are no part of a series in hand.
    const bool seriesRun = std::exchange(seriesRun_, false);
    const bool scanning = ScanningOn;
    const bool secondCard = SendingSecondCard, batch = ClientBatchOn, full = CardDBFull;
    const TUnansweredRun unanswered = LastRun;
    std::function<void(const QString &)> held;
    const bool boxesHeld = runHoldsBoxes_;
    std::function<void(const QString &)> heldWarning;
    if (boxesHeld) {
        held = std::exchange(Hooks.MessageBox, runBox_);
        heldWarning = std::exchange(Hooks.WarningBox, runWarning_);
    }
    lineRuns_ = 0;
    SendingSecondCard = ClientBatchOn = false;
    const struct Back {
        TUserCommands &c;
        bool unknown, noAnswer, scanning, secondCard, batch, full, boxesHeld;
        std::function<void(const QString &)> &held;
        const TUnansweredRun &unanswered;
        bool withdrawn, away, withdrawAsked;
        std::function<void(const QString &)> &heldWarning;
        bool seriesRun;
        ~Back()
        {
            c.seriesRun_ = seriesRun;
            c.LastWithdrawn = withdrawn;
            c.LastServerAway = away;
            c.withdrawAsked_ = withdrawAsked;
            if (boxesHeld) c.Hooks.WarningBox = std::move(heldWarning);
            c.LastRun = unanswered;
            c.lineRuns_ = 1;
            SendingSecondCard = secondCard;
            ClientBatchOn = batch;
            CardDBFull = full;
            c.LastOutcomeUnknown = unknown;
            c.LastNoAnswerFromController = noAnswer;
            ScanningOn = scanning;
            if (boxesHeld) c.Hooks.MessageBox = std::move(held);
        }
    } back{*this, unknown, noAnswer, scanning, secondCard, batch, full, boxesHeld, held, unanswered, withdrawn, away, withdrawAsked,
           heldWarning, seriesRun};
    letThrough();
}

bool TUserCommands::SendDateTimeToAll()
{
    TReaderTarget all;
    all.AllReaders = true;
    return Send_Command(5, all);
}

QByteArray QueuedCommandRecord(const QString &device, int unit, const QString &cardField, const QString &queueCode,
                               const QString &ownAddressDigits, const QDateTime &stamp, const QString &data)
{
    const QString body = Format(QStringLiteral("%-12s%4.4d%6s%s%s%s%s"), device, unit, cardField, queueCode, ownAddressDigits,
                                FormatDateTime(QStringLiteral("ddhhnnsszzz"), stamp), data);
    return '\x04' + LinkBytes(body) + '\r';
}

QString GetControllerType(StationDb &db, const QString &tag)
{
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select controller_type from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true))
        return QString();
    return q.FieldByName(QStringLiteral("Controller_type")).AsString();
}

bool TUserCommands::QueueDeviceCommand(const QString &device, const QString &queueCode, const QString &data,
                                       const QString &cardField, int unit)
{
    if (!Hooks.Queue_PutCommand) {
        DText(999, QStringLiteral("<QueueDeviceCommand> no command queue: ") + device + QLatin1Char(' ') + queueCode +
                       QStringLiteral(" not queued"));
        return false;
    }
    try {
        const QString local = Hooks.StationLinkLocalAddress ? Hooks.StationLinkLocalAddress() : QString();
        // An address that cannot be read still queues the job, with an origin of zeros.
        QString digits = QString(12, QLatin1Char('0'));
        try {
            if (!local.isEmpty()) digits = IPToDigits(local);
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<QueueDeviceCommand>") + ExceptionText(e));
        }
        const QByteArray record = QueuedCommandRecord(device, unit, cardField, queueCode, digits, Now(), data);
        if (!Hooks.Queue_PutCommand(record)) {
            DText(999, QStringLiteral("<QueueDeviceCommand> the command queue refused ") + device + QLatin1Char(' ') + queueCode);
            return false;
        }
        if (queueCode == QLatin1String("8U")) DText(20, QStringLiteral("Q.Cmd: Up All : ") + device);
        else if (queueCode == QLatin1String("8N")) DText(20, QStringLiteral("Q.Cmd: Up One : ") + device);
        else if (queueCode == QLatin1String("3U")) DText(20, QStringLiteral("Q.Cmd: 804-Down All : ") + device);
        else if (queueCode == QLatin1String("_C")) DText(20, QStringLiteral("Q.Cmd: Ins. ALL cards : ") + device);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QueueDeviceCommand>") + ExceptionText(e));
        return false;
    }
}

void TUserCommands::WriteToAuditTrail(const QString &action, const QString &target)
{
    if (Hooks.WriteToAuditTrail) Hooks.WriteToAuditTrail(action, target);
    else DText(999, QStringLiteral("<WriteToAuditTrail> no audit writer: ") + action + QLatin1Char(' ') + target);
}

// ====================================================================== one device command

bool TUserCommands::PlaceCommand(const TUserCommCommand &command)
{
    try {
        if (!commTimerEnabled() || Engine.Command.Pending || Engine.Command.Running) return false;
        Engine.Command.Code = command.Code;
        Engine.Command.Device = command.Device;
        Engine.Command.Data = command.Data;
        Engine.Command.Reply.Text = command.Reply;
        // The count of the last upload says nothing about this command.
        Engine.Command.Reply.Records = 0;
        Engine.Command.Pending = true;
        Engine.Command.Running = false;
        Engine.Command.Done = false;
        Engine.Command.Failed = false;
        Engine.CommandPlaced();
        const QString what = DebugLevel == 13 ? UserCommandDescription(command.Code) : QString::number(command.Code);
        TryErrLog(QStringLiteral("*** ") + command.Device.Name + QLatin1Char(' ') + what + QLatin1Char(' ') +
                  QString::fromLatin1(command.Data));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PlaceCommand>") + ExceptionText(e));
        return false;
    }
}

bool TUserCommands::GetUserCommResult(bool &failed, QByteArray &reply) const
{
    if (!Engine.Command.Done) return false;
    failed = Engine.Command.Failed;
    reply = Engine.Command.Reply.Text;
    return true;
}

// The end of a command that went another way than the wire.
void TUserCommands::finishDirect() { Engine.FinishCommandDirect(); }

bool TUserCommands::SendCommToDevice(const TUserCommCommand &command)
{
    bool result = true;
    try {
        if (DeviceWaitsAborted()) {
            DText(10, QStringLiteral("<SR.SendCommToDevice> the station is stopping: ") + command.Device.Name + QStringLiteral(" not sent"));
            return false;
        }
        if (hostLinkOn()) return hostLinkWay(command);
        if (ClientStation()) return clientWay(command);
        if (command.Device.Model == QLatin1String("UX8400")) return ux8400Way(command);
        bool handled = false;
        result = umzWay(command, handled);
        if (handled) return result;
        result = wireWay(command);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendCommToDevice>") + ExceptionText(e));
    }
    return result;
}

bool TUserCommands::hostLinkWay(const TUserCommCommand &c)
{
    const auto read = [this] { return Engine.Hooks.ReadInterchange ? Engine.Hooks.ReadInterchange() : QString(); };
    const auto write = [this](const QString &t) {
        if (Engine.Hooks.WriteInterchange) Engine.Hooks.WriteInterchange(t);
    };
    DText(20, QStringLiteral("Send Web.Ctrl : ") + c.Device.Name);
    for (int i = 1; i <= 75; ++i) {
        Engine.sleep(200);
        const QString view = read();
        if (view.startsWith(QLatin1String("_LH"))) {
            DText(20, QStringLiteral("(Send) Web.Ctrl Reply : ") + Copy(view, 4, 2));
            if (Copy(view, 4, 2) == QLatin1String("QA") && view.size() > 19) {
                DText(20, QStringLiteral("(Send) Web.Ctrl Trans : ") + Copy(view, 6, view.size()));
                // The records belong to the device the host was last asked to poll.
                const int n = int((view.size() - 5) / 15);
                for (int k = 0; k < n; ++k)
                    Engine.SaveTrans(Engine.CurrentReader.UnitNo, Engine.CurrentReader.Name,
                                     Copy(view, 6 + k * 15, 15).toLatin1(), 0);
            }
            HostLinkBusy = false;
            write(QString());
            break;
        }
        if (view.isEmpty()) break;
        DText(20, QStringLiteral("wait to clear : ") + QString::number(i) + QLatin1Char('[') + view + QLatin1Char(']'));
    }
    const QString wire = UserCommandCode(c.Code);
    write(QStringLiteral("_HL") + Format(QStringLiteral("%2.2d"), ((c.Device.Unit - 1) % 16) + 1) + wire + QString::fromLatin1(c.Data));
    QString last;
    for (int i = 1; i <= 100; ++i) {
        Engine.sleep(200);
        last = read();
        if (last.startsWith(QLatin1String("_LH"))) {
            DText(20, QStringLiteral("Web.Ctrl Reply : ") + Copy(last, 4, 2));
            write(QString());
            break;
        }
        DText(20, QStringLiteral("Send.Wait: ") + QString::number(i) + QLatin1Char('[') + last + QLatin1Char(']'));
    }
    const bool result = !wire.isEmpty() && Copy(last, 4, 2) == wire;
    finishDirect();
    return result;
}

void TUserCommands::clientSend(const QByteArray &plain)
{
    if (Hooks.StationLinkSend) Hooks.StationLinkSend(SP_Encrypt(plain));
}

bool TUserCommands::clientWay(const TUserCommCommand &c)
{
    LinkReply.clear();
    LinkBytesArrived = false;
    LinkReplyArrived = false;
    QByteArray wire = UserCommandCode(c.Code).toLatin1();
    if ((wire == "AT" || wire == "FZ" || wire == "ST") && !c.Data.startsWith("01")) return true;
    if (IniCfg.Server.CommStationClient) {
        // The communication station the device is reached through, when the list names one.
        const QString address = CommStationAddress(c.Device.Name);
        const QString current = Hooks.StationLinkAddress ? Hooks.StationLinkAddress() : QString();
        if (!address.isEmpty() && address != current && Hooks.SetStationLinkAddress) {
            Hooks.SetStationLinkAddress(address);
            DText(20, QStringLiteral("Switch to ") + address);
        }
    }
    // The operator withdrew the run this command belongs to: it is not sent.
    if (withdrawAsked_) {
        LastWithdrawn = true;
        DText(10, QStringLiteral("Client Cmd: ") + c.Device.Name + QStringLiteral(" withdrawn by the operator, not sent"));
        finishClient();
        return false;
    }
    if (!clientLinkUp(c.Device.Name)) return false;
    clientSend(StationLinkControl("00SX"));
    Engine.sleep(50);
    DText(10, QStringLiteral("Client Cmd: ") + c.Device.Name + QLatin1Char(' ') + QString::fromLatin1(c.Data));
    int extra = 0;
    if (wire == "RC") extra = ((Hooks.CardRowCount ? Hooks.CardRowCount() : 0) / 100) * 200;
    if (c.Code == 50) wire = "_D";
    clientSend(DeviceCommandRequest(c.Device.Name, wire, c.Data, SendingSecondCard));
    replyDevice_ = c.Device.Name;
    withdrawn_ = TWithdrawn::No;
    if (IniCfg.Server.IsService) HServiceComm(extra);
    else waitClientReply(extra, c.Device.Name, UserCommandName(c.Code) + QStringLiteral(" to ") + c.Device.Name, wire);
    replyDevice_.clear();
    bool result = false;
    const qsizetype status = replyStatusAt();
    if (withdrawn_ == TWithdrawn::Withdrawn) {
        LastWithdrawn = true;
        DText(10, QStringLiteral("Cmd withdrawn: the server dropped it unrun"));
    } else if (LinkReplyArrived && Copy(LinkReply, status, 2) == "OK") {
        DText(10, QStringLiteral("Cmd OK"));
        result = true;
        if (LinkReply.size() > 20 && (c.Code == 19 || c.Code == 51)) {
            QFile f(userFolder() + Drv.UserCommFileName);
            if (OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Truncate)) {
                const QByteArray body = LinkReply.mid(status + 1);
                const int end = int(body.lastIndexOf(';'));
                if (end >= 0)
                    for (const QByteArray &line : body.left(end).split(';')) f.write(line + "\r\n");
            } else {
                DText(999, QStringLiteral("<SR.SendCommToDevice>") + f.errorString());
            }
        }
    } else if (LinkReplyArrived && Copy(LinkReply, status, 2) == StationLinkUnanswered) {
        // The server sent it to the controller, which never answered: it may have been
        // carried out.
        LastOutcomeUnknown = LastNoAnswerFromController = true;
        DText(10, QStringLiteral("Cmd sent, no answer from the controller - outcome unknown"));
    } else if (LinkReplyArrived) {
        DText(10, QStringLiteral("Cmd Failed.(XX)"));
    } else {
        // The request went out and nothing came back: the server may have carried it out
        // before it or the link went away.
        LastOutcomeUnknown = true;
        DText(10, QStringLiteral("Cmd Failed.(TO) - outcome unknown"));
    }
    if (!ClientBatchOn) clientSend(StationLinkControl("00SY"));
    finishClient();
    return result;
}

bool TUserCommands::clientLinkUp(const QString &device)
{
    const auto connected = [this] { return Hooks.StationLinkConnected && Hooks.StationLinkConnected(); };
    if (connected()) return true;
    DText(20, QStringLiteral("Client not linked."));
    if (!Hooks.OpenStationLink || !Hooks.OpenStationLink())
        DText(0, QStringLiteral("Failed to connect to Server: ") + (Hooks.StationLinkAddress ? Hooks.StationLinkAddress() : QString()));
    for (int i = 0; i < 10 && !connected(); ++i) Engine.sleep(50);
    if (!connected()) {
        // Nothing went out: the server is not reachable.
        LastServerAway = true;
        DText(10, QStringLiteral("Client Cmd: ") + device + QStringLiteral(" not sent, the server is not reachable"));
        return false;
    }
    DText(20, QStringLiteral("Client Linked."));
    return true;
}

TServerRequestEnd TUserCommands::SendRequestToServer(const QByteArray &request, const QString &device, const QByteArray &wire,
                                                     const QString &what)
{
    // The link's answers belong to the wait in hand (a command's, or another request's it
    // let events in to): a request given meanwhile is not sent.
    if (clientWaiting_) {
        DText(10, QStringLiteral("Client request ") + LinkText(wire) + QStringLiteral(" not sent: another waits for the server"));
        return TServerRequestEnd::NotSent;
    }
    // A request of its own, not part of a run of Send_Command: its withdrawal is its own.
    const bool ownRun = lineRuns_ == 0 && lineWaits_ == 0;
    if (ownRun) withdrawAsked_ = false;
    if (withdrawAsked_) {
        DText(10, QStringLiteral("Client request ") + LinkText(wire) + QStringLiteral(" withdrawn by the operator, not sent"));
        return TServerRequestEnd::Withdrawn;
    }
    // Its own end says when the server was away: the flag is the device commands'.
    const bool away = LastServerAway;
    const bool up = clientLinkUp(device);
    LastServerAway = away;
    if (!up) return TServerRequestEnd::NotSent;
    LinkReply.clear();
    LinkBytesArrived = false;
    LinkReplyArrived = false;
    clientSend(request);
    replyDevice_ = device;
    withdrawn_ = TWithdrawn::No;
    waitClientReply(0, device, what, wire);
    replyDevice_.clear();
    TServerRequestEnd end = TServerRequestEnd::NoAnswer;
    LastRequestReplyData.clear();
    if (withdrawn_ == TWithdrawn::Withdrawn) {
        end = TServerRequestEnd::Withdrawn;
    } else if (LinkReplyArrived) {
        const qsizetype status = replyStatusAt();
        end = Copy(LinkReply, status, 2) == "OK" ? TServerRequestEnd::Ok : TServerRequestEnd::Failed;
        QByteArray data = LinkReply.mid(status + 1);
        while (data.endsWith('\r') || data.endsWith('\n')) data.chop(1);
        LastRequestReplyData = LinkText(data);
    }
    LinkReplyArrived = false;
    LinkReply.clear();
    if (ownRun) withdrawAsked_ = false;
    DText(10, QStringLiteral("Client request ") + LinkText(wire) + QStringLiteral(": ") + ServerRequestEndText(end));
    return end;
}

TUserCommands::TTargetEnd TUserCommands::TakeTargetEnd(bool &fromController)
{
    fromController = false;
    if (std::exchange(LastWithdrawn, false)) return TTargetEnd::Withdrawn;
    if (std::exchange(LastServerAway, false)) return TTargetEnd::ServerAway;
    if (std::exchange(LastOutcomeUnknown, false)) {
        fromController = std::exchange(LastNoAnswerFromController, false);
        return TTargetEnd::Unanswered;
    }
    return TTargetEnd::Failed;
}

void TUserCommands::TellNotCarriedOut(const QString &what, const QStringList &withdrawn, const QStringList &away,
                                     const QStringList &carried)
{
    if (seriesRun_) {
        if (seriesWhat_.isEmpty()) seriesWhat_ = what;
        seriesWithdrawn_ << withdrawn;
        seriesAway_ << away;
        return;
    }
    const bool operatorThere = SendErrorPopups && (!Hooks.ResultMessagesOn || Hooks.ResultMessagesOn());
    // The targets carried out are named once, in the first box.
    const QString carriedText = carried.isEmpty() ? QString() : QStringLiteral("\n") + CarriedOutText(carried);
    if (!withdrawn.isEmpty()) {
        const QString text = WithdrawnBox(withdrawn) + carriedText;
        if (operatorThere && Hooks.MessageBox) Hooks.MessageBox(text);
        else TryErrLog(text);
    }
    if (!away.isEmpty()) {
        const QString text = ServerAwayBox(what, away) + (withdrawn.isEmpty() ? carriedText : QString());
        const auto &box = Hooks.WarningBox ? Hooks.WarningBox : Hooks.MessageBox;
        if (operatorThere && box) box(text);
        else TryErrLog(text);
    }
}

void TUserCommands::finishClient()
{
    // The station's own poll of its server, on its own link, may await its answer meanwhile:
    // it goes on.
    const TLineState polling = Engine.State;
    finishDirect();
    if (polling == TLineState::ClientWait) Engine.State = polling;
}

QString TUserCommands::userFolder() const { return Drv.TmpPath.isEmpty() ? ExeDir : Drv.TmpPath; }

// A reply on the link answers this command only when it names the command's device: the
// late answer of a poll or of an earlier command that gave up waiting comes first on the
// same link and would otherwise be read as this command's outcome.
qsizetype TUserCommands::replyStatusAt() const
{
    qsizetype next = 0;
    LinkField(LinkReply, 2, 12, &next);
    return next;
}

bool TUserCommands::foreignReply()
{
    if (!LinkReplyArrived || replyDevice_.isEmpty()) return false;
    if (LinkField(LinkReply, 2, 12) == Format(QStringLiteral("%12s"), replyDevice_).left(12)) return false;
    DText(20, QStringLiteral("Client Cmd: reply of another request dropped: ") + QString::fromLatin1(LinkReply.left(24)));
    LinkReplyArrived = false;
    LinkReply.clear();
    return true;
}

bool TUserCommands::clientSignOfLife(int &tick, const QElapsedTimer &since)
{
    if (!LinkBytesArrived) return false;
    LinkBytesArrived = false;
    // The server's keep-alive bytes say the command waits for its line or runs: the wait
    // starts again, up to the longest a job on the server's line may take.
    if (since.elapsed() >= qint64(ClientJobBoundSec) * 1000) return false;
    tick = 1;
    return true;
}

void TUserCommands::WithdrawClientCommand()
{
    if (!clientWaiting_ || withdrawAsked_) return;
    withdrawAsked_ = true;
    DText(10, QStringLiteral("Client Cmd: ") + replyDevice_ + QStringLiteral(" withdrawn by the operator"));
}

void TUserCommands::waitClientReply(int extra, const QString &device, const QString &what, const QByteArray &wire)
{
    const int total = ClientDelaySeconds() * ClientTicksPerSecond + extra;
    int tick = 1;
    QElapsedTimer since;
    since.start();
    TClientWait wait;
    wait.Device = device;
    wait.What = what;
    bool shown = false, withdrawSent = false;
    clientWaiting_ = true;
    // However the wait ends, the operator stops seeing it.
    struct Ending {
        TUserCommands &u;
        bool &shown;
        ~Ending()
        {
            u.clientWaiting_ = false;
            if (shown && u.Hooks.ClientWaitEnded) u.Hooks.ClientWaitEnded();
        }
    } ending{*this, shown};
    while (tick < total) {
        if (clientSignOfLife(tick, since)) wait.ServerSaysBusy = true;
        ++tick;
        Engine.sleep(50);
        if (Hooks.MapStatusPanel) Hooks.MapStatusPanel(QStringLiteral("Wait (") + QString::number(total - tick) + QLatin1Char(')'));
        // The operator withdrew it: the server is told at once, on the command's own
        // connection, and gets the usual time to answer.
        if (withdrawAsked_ && !withdrawSent) {
            withdrawSent = true;
            clientSend(StationWithdrawRequest(device, wire));
            tick = 1;
        }
        wait.ElapsedMs = since.elapsed();
        wait.Withdrawing = withdrawAsked_ && withdrawn_ == TWithdrawn::No;
        wait.Running = withdrawn_ == TWithdrawn::Running;
        if (Hooks.ClientWaitShown && (shown || wait.ElapsedMs >= ClientWaitShowMs)) {
            shown = true;
            Hooks.ClientWaitShown(wait);
        }
        if (foreignReply()) continue;
        if (LinkReplyArrived) {
            const QByteArray status = Copy(LinkReply, replyStatusAt(), 2);
            if (status == "??") {
                DText(0, QStringLiteral("Reentrant"));
                LinkReplyArrived = false;
                LinkReply.clear();
                continue;
            }
            // The server's answer to a withdrawal: only one this wait sent counts; an answer
            // that crossed the command's own reply says nothing.
            const TWithdrawAnswer answer = StationWithdrawAnswer(status);
            if (answer != TWithdrawAnswer::None) {
                LinkReplyArrived = false;
                LinkReply.clear();
                if (!withdrawSent) continue;
                if (answer == TWithdrawAnswer::Withdrawn) {
                    withdrawn_ = TWithdrawn::Withdrawn;
                    break;
                }
                if (answer == TWithdrawAnswer::Running) {
                    // It finishes on the server: its own answer is awaited as before.
                    withdrawn_ = TWithdrawn::Running;
                    DText(10, QStringLiteral("Client Cmd: ") + device + QStringLiteral(" runs on the server already; it finishes"));
                }
                continue;
            }
            break;
        }
    }
    if (Hooks.MapStatusPanel) Hooks.MapStatusPanel(QString());
}

void TUserCommands::HServiceComm(int extraTicks)
{
    try {
        DText(20, QStringLiteral("Service Comm ..."));
        const int total = ClientDelaySeconds() * ClientTicksPerSecond + extraTicks;
        int tick = 1;
        QElapsedTimer since;
        since.start();
        while (tick < total) {
            clientSignOfLife(tick, since);
            ++tick;
            Engine.sleep(50);
            if (Hooks.MapStatusPanel)
                Hooks.MapStatusPanel(QStringLiteral("Wait (") + QString::number(total - tick) + QLatin1Char(')'));
            if (foreignReply() || !LinkReplyArrived) continue;
            const qsizetype at = replyStatusAt();
            const QByteArray status = Copy(LinkReply, at, 2);
            if (status == "WF") {
                ticket_ = Copy(LinkReply, at + 2, 9);
                const QByteArray head = LinkReply.mid(1, at - 2);
                LinkReplyArrived = false;
                LinkReply.clear();
                clientSend(StationLinkControl("00SZ" + head + ticket_));
            } else if (status == "??") {
                const QByteArray head = LinkReply.mid(1, at - 2);
                LinkReplyArrived = false;
                LinkReply.clear();
                Engine.sleep(50);
                clientSend(StationLinkControl("00SZ" + head + ticket_));
            } else {
                break;
            }
        }
        if (Hooks.MapStatusPanel) Hooks.MapStatusPanel(QString());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<HServiceComm>") + ExceptionText(e));
    }
}

bool TUserCommands::ux8400Way(const TUserCommCommand &c)
{
    // The terminal takes only the date and time; every other number is not sent, and says so.
    if (TCommEngine::UX8400Code(c.Code).isEmpty()) {
        DText(10, QStringLiteral("UX8400: command ") + QString::number(c.Code) + QStringLiteral(" not taken by ") + c.Device.Name);
        finishDirect();
        return false;
    }
    // The program's answer is awaited in a state of the command (118), as a reply on the wire.
    TUserCommCommand command = c;
    command.Data = DateTimeData(Now()).toLatin1();
    bool failed = true;
    QByteArray reply;
    if (!runPlaced(command, failed, reply)) return false;
    return !failed;
}

bool TUserCommands::hostLinkOn() const { return IniCfg.WebAgent.HostLink && StdEdition && IniCfg.Options.UseZwinDLL; }

bool TUserCommands::moduleCommand(quint8 code) const
{
    // The order SendCommToDevice takes its ways in: the host link and a client's server first.
    return UMZEnableOn && inList(code, {30, 31, 33, 34, 35, 36, 37}) && !hostLinkOn() && !ClientStation();
}

bool TUserCommands::umzWay(const TUserCommCommand &c, bool &handled)
{
    handled = false;
    if (!moduleCommand(c.Code)) return true;
    handled = true;
    DText(10, QStringLiteral("SR.UMZ.Send: dev=") + c.Device.Name + QStringLiteral(", dat=") + QString::fromLatin1(c.Data));
    QString op;
    switch (c.Code) {
    case 30: op = QStringLiteral("ONO"); break;
    case 31: op = QStringLiteral("OFO"); break;
    case 33: op = QStringLiteral("ARM"); break;
    case 34: op = QStringLiteral("DIS"); break;
    default: break;
    }
    const bool result = !op.isEmpty() && Hooks.UMZSendCommand && Hooks.UMZSendCommand(c.Device.Name, op);
    DText(10, QStringLiteral("SR.UMZ.Send.Res = ") + (result ? QStringLiteral("true") : QStringLiteral("false")));
    return result;
}

bool TUserCommands::runPlaced(const TUserCommCommand &c, bool &failed, QByteArray &reply)
{
    // Inside the engine's own step nothing steps the command's states: it is not placed.
    if (Engine.CommBusy) {
        DText(10, QStringLiteral("SendDev - inside the engine's step, not sent: ") + c.Device.Name);
        return false;
    }
    if (!PlaceCommand(c)) return false;
    int shownCount = -1;
    while (!GetUserCommResult(failed, reply)) {
        if (c.Code == 19 && Engine.Command.Reply.Records != shownCount) {
            // One keep-alive byte per card line read: each restarts the client's reply time-out,
            // and a turn of this loop that read nothing new tells the client nothing new.
            const int lines = Engine.Command.Reply.Records - qMax(shownCount, 0);
            shownCount = Engine.Command.Reply.Records;
            showStatus(IntlMode ? GetIText(556) + QLatin1Char(' ') + QString::number(shownCount)
                                : QStringLiteral("Total Cards Uploaded: ") + QString::number(shownCount));
            if (ServerStation() && !IniCfg.Server.CardDirect && Hooks.ClientKeepAlive)
                for (int i = 0; i < lines; ++i) Hooks.ClientKeepAlive();
        }
        // Nobody steps the states while CommTimer is off or the station closes: the command
        // ends as failed instead of waiting for ever. A stop ends it at once, as every wait.
        if (!commTimerEnabled() || ClosingFlag || DeviceWaitsAborted()) {
            DText(10, DeviceWaitsAborted() ? QStringLiteral("SendDev - ended, the station stops") : QStringLiteral("SendDev - CommTimer stopped"));
            if (Engine.Command.Pending || Engine.Command.Running) {
                // A frame that went out whole is not a failure: the controller may have
                // carried it out before the wait was cut, so it is told as of unknown outcome.
                if (Engine.CommandMayHaveLeft()) Engine.CommandUnanswered = true;
                Engine.AppuserCommFinish();
                Engine.Command.Failed = true;
            }
            continue;
        }
        processMessages();
    }
    // Sent at every try, never answered: told as of unknown outcome.
    if (std::exchange(Engine.CommandUnanswered, false)) LastOutcomeUnknown = LastNoAnswerFromController = true;
    // Lines read in the last step before the reply ended still get their byte each.
    if (c.Code == 19 && Engine.Command.Reply.Records > qMax(shownCount, 0) && ServerStation() && !IniCfg.Server.CardDirect &&
        Hooks.ClientKeepAlive)
        for (int i = qMax(shownCount, 0); i < Engine.Command.Reply.Records; ++i) Hooks.ClientKeepAlive();
    return true;
}

bool TUserCommands::wireWay(const TUserCommCommand &c)
{
    bool failed = false;
    QByteArray reply;
    if (!runPlaced(c, failed, reply)) return false;
    if (failed) {
        showStatus(intl(552, QStringLiteral("No Reply")));
        DText(10, QStringLiteral("SendDev - No Reply"));
        return false;
    }
    const char first = reply.isEmpty() ? '\0' : reply.at(0);
    bool result = true;
    if (first == 'E' && (c.Code == 0 || c.Code == 2)) {
        showStatus(intl(553, QStringLiteral("Card Exists")));
    } else if (first == 'F' && (c.Code == 0 || c.Code == 2)) {
        showStatus(intl(554, QStringLiteral("Card Database Full")));
        CardDBFull = true;
        result = false;
    } else if (first == 'F' && c.Code == 1) {
        showStatus(intl(555, QStringLiteral("Card Not Found")));
    }
    if (result) DText(10, QStringLiteral("SendDev - OK"));
    return result;
}

TCommandSeries::TCommandSeries(TUserCommands *commands) : commands_(commands)
{
    if (!commands_) return;
    // A series begun inside another one's run is part of that one.
    if (commands_->series_++ > 0) return;
    commands_->seriesWhat_.clear();
    commands_->seriesWithdrawn_.clear();
    commands_->seriesAway_.clear();
    if (commands_->lineRuns_ == 0 && commands_->lineWaits_ == 0) commands_->withdrawAsked_ = false;
}

TCommandSeries::~TCommandSeries()
{
    try {
        End();
    } catch (...) {
        // A box that fails to show must not end the program on the way out.
    }
}

bool TCommandSeries::Withdrawn() const { return commands_ && commands_->withdrawAsked_; }

void TCommandSeries::Skipped(const QString &target)
{
    if (commands_) commands_->seriesWithdrawn_ << target;
}

void TCommandSeries::End()
{
    if (!commands_ || std::exchange(ended_, true)) return;
    if (--commands_->series_ > 0) return;
    const QString what = std::exchange(commands_->seriesWhat_, {});
    const QStringList withdrawn = std::exchange(commands_->seriesWithdrawn_, {}), away = std::exchange(commands_->seriesAway_, {});
    if (commands_->lineRuns_ == 0 && commands_->lineWaits_ == 0) commands_->withdrawAsked_ = false;
    if (withdrawn.isEmpty() && away.isEmpty()) return;
    // The runs of the series are over: what they kept is told now.
    const bool inRun = std::exchange(commands_->seriesRun_, false);
    commands_->TellNotCarriedOut(what, withdrawn, away, carried_);
    commands_->seriesRun_ = inRun;
}
