#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/trans/TransRecord.h"
#include "comm/trans/UserStatus.h"

#include "comm/wire/BusPorts.h"
#include "comm/wire/ComPort.h"
#include "comm/wire/DeviceDetect.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/LanLogin.h"
#include "comm/wire/LinkLeds.h"
#include "comm/wire/PollState.h"
#include "comm/wire/TcpLink.h"
#include "comm/wire/WireProtocol.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/LogLevel.h"
#include "core/LogEvery.h"
#include "core/Logger.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/PrivateFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSet>
#include <exception>
#include <utility>
#include "core/StationRole.h"

namespace {

// Text number id in the operator's language with the international option, else the
// given English text.
using station_role::intl;
// A localised text followed by a blank and the rest, or the English text with the rest.
QString intlJoin(int id, const QString &english, const QString &rest)
{
    return IntlMode ? GetIText(id) + QLatin1Char(' ') + rest : english + rest;
}

// Twelve digits in dotted form without leading zeros (the UX8400 program's form).
QString digitsToIP(const QString &digits) { return DecimalDottedHost(DeviceHost(digits, false)); }

// The new interface's LEDs are shown: a caption is only worth making then.
bool ledsShown() { return IniCfg.Options.NewInterface; }

bool isModel(const QString &m, std::initializer_list<const char *> list)
{
    for (const char *s : list)
        if (m == QLatin1String(s)) return true;
    return false;
}
} // namespace

TCommEngine::TCommEngine(TWireProtocol &drv) : Drv(drv) {}

TCommEngine::~TCommEngine() = default;

bool TCommEngine::SaveTrans(int unit, const QString &device, const QByteArray &record, int mode)
{
    UnsavedTrans.append({unit, device, record, mode});
    return false;
}

void TCommEngine::sleep(int ms)
{
    if (Hooks.Sleep) Hooks.Sleep(ms);
    else ZW_Sleep(ms);
}

bool TCommEngine::SameHost(const QString &a, const QString &b) { return DecimalDottedHost(a) == DecimalDottedHost(b); }

bool TCommEngine::isClient() const { return NetEdition && StationRole == QLatin1String("C"); }
bool TCommEngine::isServer() const { return NetEdition && StationRole == QLatin1String("S"); }

bool TCommEngine::pollingOn() { return ScanningOn && !DeviceWaitsAborted(); }

QString TCommEngine::ScanOffText() { return intl(417, QStringLiteral("Scanning Off")); }

void TCommEngine::ShowNormalScanMessage(const QString &text)
{
    ScanMsgText = text;
    ScanMsgIsError = false;
    if (Hooks.ShowNormalScanMessage) Hooks.ShowNormalScanMessage(text);
}

void TCommEngine::ShowErrorScanMessage(const QString &text)
{
    if (text == ScanOffText()) ++ScanOffCount;
    ScanMsgText = text;
    ScanMsgIsError = true;
    if (Hooks.ShowErrorScanMessage) Hooks.ShowErrorScanMessage(text);
}

void TCommEngine::SetLED(int led, int state, const QString &caption)
{
    if (!ledsShown()) return;
    if (Hooks.SetLED) Hooks.SetLED(led, state, caption);
    else ::SetLED(led, state, caption);
}

void TCommEngine::ShowServerPoll(const QString &text)
{
    if (Hooks.ServerPollPanel) Hooks.ServerPollPanel(text);
}

void TCommEngine::CountServerTran()
{
    if (Hooks.CountServerTran) Hooks.CountServerTran();
}

// The driver's own serial port, when the driver has one (the station's driver does; a
// bare protocol object in a test does not).
TComPort *TCommEngine::commPort() const { return dynamic_cast<TComPort *>(&Drv); }

void TCommEngine::pointStatus(QChar lamp)
{
    if (IndiCommOn && Hooks.PointStatus) Hooks.PointStatus(Device.Unit, lamp);
}

int TCommEngine::MinutesSince(const QDateTime &now, const QDateTime &then)
{
    if (!now.isValid() || !then.isValid()) return 0;
    const qint64 secs = then.secsTo(now);
    return int(secs / 60);
}

// ====================================================================== CommTimer

void TCommEngine::CommTimerTimer()
{
    if (ClosingFlag) return;
    if (CommBusy) return;
    if (DialerVisible && DialerVisible()) return;
    CommBusy = true;
    ++Steps;
    try {
        // A link closed at the end of the last cycle is closed before anything else goes on.
        if (!FinishCloseStep()) {
            CommBusy = false;
            if (TickEnded) TickEnded();
            return;
        }
        // A command's end: the next cycle starts at the tick after it, the command having
        // been the rest between two cycles.
        const bool afterCommand = std::exchange(commandEnded_, false);
        const bool commandStep = Command.Pending || Command.Running;
        // The steps with polling on and no command in hand after the last command (a step
        // while the command's run still held polling off does not count).
        const bool owedStep = pollTurnOwed_ && ScanningOn && !commandStep;
        switch (State) {
        case TLineState::Start:
            // A command placed while the engine rested before its next cycle goes first.
            if (Command.Pending) {
                StartCommandState();
                break;
            }
            if (ModemChecks) ModemChecks();
            StartPollState();
            break;
        case TLineState::SendBus: SendPollSwitchBusState(); break;
        case TLineState::WaitBus: WaitPollSwitchBusState(); break;
        case TLineState::SendPoll: SendPollState(); break;
        case TLineState::OnPoll: OnPollState(); break;
        case TLineState::PackPoll: PackPollState(); break;
        case TLineState::GetPData: GetPollDataState(); break;
        case TLineState::SendAck: SendACKPollState(); break;
        case TLineState::WaitAck: WaitACKPollState(); break;
        case TLineState::Query1: Query1State(); break;
        case TLineState::Query2: Query2State(); break;
        case TLineState::ConnectWait: LinkWaitState(); break;
        case TLineState::UX8400Wait:
            if (UX8400Step()) State = TLineState::Start;
            break;
        case TLineState::NetworkWait:
            if (NetworkPoll.Step()) AppPollFinish();
            break;
        case TLineState::CloseWait: LinkWaitState(); break;
        case TLineState::LoginWait: LoginWaitState(); break;
        case TLineState::BusDelay: BusDelayState(); break;
        case TLineState::DetectWait: DetectWaitState(); break;
        case TLineState::FamilyWait: FamilyWaitState(); break;
        case TLineState::ClientWait:
            if (!Hooks.ClientPollStep || Hooks.ClientPollStep()) State = TLineState::Start;
            break;
        default:
            if (Command.Pending) {
                StartCommandState();
            } else if (Command.Running) {
                if (IsCommandState(State)) {
                    runCommandState(State);
                } else {
                    State = TLineState::Start;
                }
            } else if (isClient()) {
                // An idle client station waits eleven ticks before its next start.
                if (++idleTicks_ > ClientIdleTicks) {
                    State = TLineState::Start;
                    idleTicks_ = 0;
                }
            } else {
                State = TLineState::Start;
                if (afterCommand) {
                    if (ModemChecks) ModemChecks();
                    StartPollState();
                    // The command was the rest between two cycles: a bus switched at once
                    // takes the cycle's first frame in this same step, as a command's does.
                    if (State == TLineState::Query1) Query1State();
                }
            }
            break;
        }
        commandEnded_ = commandStep && !Command.Pending && !Command.Running;
        // The poll turn owed after a command is given once the cycle it began has ended, or
        // after a few steps with polling on that began none (a poll delay, the mini servers,
        // a queued job of the start state).
        if (commandEnded_) {
            pollTurnOwed_ = true;
            owedCycleBegun_ = false;
            owedSteps_ = 0;
        } else if (owedStep) {
            ++owedSteps_;
            if (CycleUnderWay()) owedCycleBegun_ = true;
            else if (owedCycleBegun_ || owedSteps_ >= 3) pollTurnOwed_ = false;
        }
        // Speed mode goes on to the next cycle without an idle tick, while polling runs: with
        // polling off the engine rests at idle (where the stop waits for it) as in any mode.
        if (SpeedTransOn && pollingOn() && State == TLineState::Idle && !Command.Pending && !Command.Running) State = TLineState::Start;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CommTimer>") + ExceptionText(e));
    } catch (...) {
        DText(999, QStringLiteral("<CommTimer>unknown exception"));
    }
    CommBusy = false;
    if (TickEnded) TickEnded();
}

bool TCommEngine::PollTurnOwed() const
{
    return pollTurnOwed_ && ScanningOn && !ClosingFlag && !(DialerVisible && DialerVisible());
}

bool TCommEngine::CycleUnderWay() const
{
    if (Command.Pending || Command.Running) return false;
    switch (State) {
    // A job's login is the job's, not a cycle's.
    case TLineState::LoginWait: return loginFor_ == TLoginFor::Poll;
    case TLineState::SendBus:
    case TLineState::WaitBus:
    case TLineState::SendPoll:
    case TLineState::OnPoll:
    case TLineState::PackPoll:
    case TLineState::GetPData:
    case TLineState::SendAck:
    case TLineState::WaitAck:
    case TLineState::Query1:
    case TLineState::Query2:
    case TLineState::ClientWait:
    case TLineState::ConnectWait:
    case TLineState::UX8400Wait:
    case TLineState::NetworkWait:
    case TLineState::CloseWait:
    case TLineState::BusDelay:
    case TLineState::DetectWait:
    case TLineState::FamilyWait: return true;
    default: return false;
    }
}

// ====================================================================== start state

bool TCommEngine::RunQueuedJobOnLine()
{
    if (!LineJobs || !Hooks.Queue_ExecNext) {
        DTextEvery(20, QStringLiteral("S.Q.noline"), QStringLiteral("S.Q: no line queue, the queued job waits"));
        return false;
    }
    QueuedJobOnLine = true;
    // The queue runs it from the event loop: the engine's step is under way, so the line is
    // not free before it returns.
    TLineJobs::TJob job{QStringLiteral("server queued job"), [this] { return Hooks.Queue_ExecNext && Hooks.Queue_ExecNext(); },
                        [this](TLineJobOutcome outcome) {
                            QueuedJobOnLine = false;
                            // Still in the queue and its journal: the next start gives it again.
                            if (outcome == TLineJobOutcome::LineDown) DText(10, QStringLiteral("S.Q: the line went down, the queued job waits"));
                        }};
    // A client's install-all or template job is long work: a window opened meanwhile does not
    // hold it.
    job.OwnStack = true;
    LineJobs->Submit(std::move(job));
    return true;
}

void TCommEngine::AutoResumeScan()
{
    const int resume = IniCfg.CommSetting.ScanResumeSec;
    if (resume > 0 && !ScanningOn && ResumeCountdown < 1) {
        ScanningOn = true;
        DText(20, QStringLiteral("Poll.Scan - auto resumed."));
        ResumeCountdown = resume;
    }
}

void TCommEngine::StartPollState()
{
    if (!StationWide) {
        try {
            lineOnlyStart();
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<SR.StartPollState>") + ExceptionText(e));
        }
        return;
    }
    try {
        marker_ = QStringLiteral("001");
        if (StdEdition && IniCfg.Cards.OptInstallAll == 2) {
            if (Hooks.OptimizedInsAll) Hooks.OptimizedInsAll();
            IniCfg.Cards.OptInstallAll = 1;
        }
        if (IniCfg.CommSetting.AutoDetectCtrl) {
            ShowErrorScanMessage(QStringLiteral("Auto-Detect ..."));
            if (Hooks.ShowDetectScreen) Hooks.ShowDetectScreen();
            return;
        }
        // The card queue works on every station that drives the controllers itself: a
        // client's jobs on the server in send-and-forget mode, and everywhere the station's
        // own card sends that did not reach a controller. Only while polling runs: with
        // scanning off somebody else holds the line (an operator's run between two of its
        // device commands), and the job would only fail on it. The job's own command
        // switches polling off and waits for the scan-off text that the next start writes
        // once the line is really free.
        if ((isServer() || !NetEdition) && pollingOn() && Hooks.CardQueueJobDue && Hooks.CardQueueJobDue()) {
            Line.Owner = TLineOwner::None;
            State = TLineState::Idle;
            if (Hooks.StartCardQueue) Hooks.StartCardQueue();
            return;
        }
        if (isServer()) {
            const int period = IniCfg.Server.UpdateCtrlDTMin;
            if (period > 0 && MinutesSince(Now(), UpdateCtrlDTStart) >= period) {
                DText(10, QStringLiteral("periodic (") + QString::number(period) +
                              QStringLiteral(") update ctrl date/time starts ..."));
                if (Hooks.EnableCtrlDTTimer) Hooks.EnableCtrlDTTimer();
                Line.Owner = TLineOwner::None;
                State = TLineState::Idle;
                UpdateCtrlDTStart = Now();
            }
            QByteArray job;
            if (!QueuedJobOnLine && Hooks.Queue_PeekCommand && Hooks.Queue_PeekCommand(job)) {
                // The record is only looked at here: it runs as a job on the line once this
                // step has returned, and leaves the queue when its result is kept. The
                // engine rests meanwhile, so the line is the job's when its turn comes.
                ShowErrorScanMessage(QStringLiteral("Scanning Off"));
                DText(20, QStringLiteral("S.Q.GetandExec: ") + QString::fromLatin1(Copy(job, 2, 12)) + QLatin1Char(',') +
                              QString::fromLatin1(Copy(job, 24, 2)));
                if (RunQueuedJobOnLine()) {
                    Line.Owner = TLineOwner::None;
                    State = TLineState::Idle;
                    return;
                }
            }
            if (Hooks.CardImportState && Hooks.CardImportState() == 1) {
                ScanningOn = false;
                if (Hooks.SetCardImportState) Hooks.SetCardImportState(2);
            }
            AutoResumeScan();
        } else if (StdEdition) {
            AutoResumeScan();
        }
        if (isServer() && MiniSvrOn) {
            // The mini servers poll; the panel still says when scanning is off, which is
            // what the change of day waits for before its tasks run.
            if (!ScanningOn) ShowErrorScanMessage(ScanOffText());
            State = TLineState::Idle;
            return;
        }
        marker_ = QStringLiteral("002");
        if (!pollingOn()) {
            if (!scanOffLogged_) {
                DText(20, QStringLiteral("Poll.Scan: Off"));
                scanOffLogged_ = true;
            }
            closeKeptLinks();
            ShowErrorScanMessage(ScanOffText());
            SetLED(0, 2, InIntern(417, QStringLiteral("Scannning Off")));
            State = TLineState::Idle;
            return;
        }
        marker_ = QStringLiteral("003");
        if (scanOffLogged_) {
            DText(20, QStringLiteral("Poll.Scan: On"));
            scanOffLogged_ = false;
        }
        if (IniCfg.Options.PollDelaySec > 0) {
            if (PollDelayCountdown > 0) {
                State = TLineState::Idle;
                return;
            }
            PollDelayCountdown = IniCfg.Options.PollDelaySec;
        }
        marker_ = QStringLiteral("004");
        if (StdEdition && IniCfg.WebAgent.HostLink && IniCfg.Options.UseZwinDLL) {
            const QString name = CurrentReader.Name;
            if (HostLinkBusy) {
                const QString view = Hooks.ReadInterchange ? Hooks.ReadInterchange() : QString();
                const int led = CurrentReader.UnitNo % 16;
                if (view.startsWith(QLatin1String("_LH")))
                    DText(20, QStringLiteral("Web.Ctrl Reply : ") + Copy(view, 4, 2));
                if (Copy(view, 4, 2) == QLatin1String("QA")) {
                    SetLED(led, 1, QStringLiteral("OK"));
                    if (view.size() > 19) {
                        DText(20, QStringLiteral("Web.Ctrl Trans : ") + Copy(view, 6, view.size()));
                        const int n = int((view.size() - 5) / 15);
                        for (int i = 0; i < n; ++i)
                            SaveTrans(CurrentReader.UnitNo, name, Copy(view, 6 + i * 15, 15).toLatin1(), 0);
                    }
                } else {
                    SetLED(led, 1, QStringLiteral("TimeOut"));
                }
                HostLinkBusy = false;
                if (Hooks.WriteInterchange) Hooks.WriteInterchange(QString());
                return;
            }
            Drv.ScanList().GetNextDevice(CurrentReader);
            DText(20, QStringLiteral("Scan Web.Ctrl : ") + CurrentReader.Name);
            if (Hooks.WriteInterchange)
                Hooks.WriteInterchange(QStringLiteral("_HL") +
                                       Format(QStringLiteral("%2.2d"), ((CurrentReader.UnitNo - 1) % 16) + 1) +
                                       QStringLiteral("QA"));
            SetLED(CurrentReader.UnitNo % 16, 1, InIntern(418, QStringLiteral("Scanning ")) + CurrentReader.Name);
            HostLinkBusy = true;
            return;
        }
        pollNextDevice();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.StartPollState>") + ExceptionText(e) + marker_);
    }
}

void TCommEngine::pollNextDevice()
{
    // A link still owned is looked at before the next device is taken: a device taken and
    // then left would lose its turn in this round of the scan list.
    if (Line.Owner == TLineOwner::Poll) return;
    if (Line.Owner == TLineOwner::Command) {
        State = TLineState::Start;
        return;
    }
    if (IniCfg.Server.PollTillNoMore && Line.BatchPos >= 9 && CurrentReader.PriorityHit) {
        Line.BatchPos = 0; // the same priority device is polled again
    } else {
        nextDevice();
    }
    const QString name = CurrentReader.Name;
    if (name.isEmpty()) {
        ShowErrorScanMessage(ScanOffText());
        SetLED(0, 2, InIntern(417, QStringLiteral("Scannning Off")));
        State = TLineState::Idle;
        DText(30, QStringLiteral("SR.ScanOff: Blank DeviceName."));
        return;
    }
    if (IniCfg.OV8KS.EvenUnitAsOutRdr && CurrentReader.UnitNo % 2 == 0) {
        DText(20, name + QStringLiteral(": Even, Skipped"));
        State = TLineState::Idle;
        return;
    }
    const bool modemSites = Hooks.ModemSitesShown && Hooks.ModemSitesShown();
    if (modemSites) {
        if (ModemConnected) {
            bool listed = false;
            for (const auto &m : ModemReaderList)
                if (m.Name == name) listed = true;
            if (!listed) {
                State = TLineState::Start;
                return;
            }
        } else if (CurrentReader.ModemLinked) {
            State = TLineState::Start;
            return;
        }
        TComPort *own = commPort();
        const int port = own ? own->Port() + 1 : CommPortNo;
        if (!MultiCommOn && !CurrentReader.ModemLinked && port != CommPortNo) {
            if (own) {
                own->Close();
                ::SetCommPort(*own, CommPortNo);
                own->Open();
            }
            TryErrLog(QStringLiteral("<serial.startpollstate> local reader but modem linked."));
            State = TLineState::Start;
            return;
        }
    }
    Device.Address = CurrentReader.Address;
    Line.DeviceVersion = Drv.ScanList().GetVersion(name);
    if (isClient()) {
        // The client polls again: its scan message says so, as the server's does, instead
        // of the "Scanning Off" a command left standing.
        ShowNormalScanMessage(intlJoin(418, QStringLiteral("Scanning "), name));
        if (Hooks.ClientPollStart) {
            State = Hooks.ClientPollStart() ? TLineState::ClientWait : TLineState::Start;
            return;
        }
        if (Hooks.ClientPoll) Hooks.ClientPoll();
        State = TLineState::Start;
        return;
    }
    const QString type = CurrentReader.ControllerType;
    if (!CurrentReader.Address.isEmpty()) {
        auto family = [&](const QString &logPrefix, const decltype(Hooks.ZKGetTransactions) &get) {
            // A family whose driver was not created (only the first family gets its form
            // in the single-station edition) is not polled: its readers are passed over,
            // neither up nor down, and that is said once.
            if (!get) {
                if (!familiesOff_.contains(type)) {
                    familiesOff_.insert(type);
                    DText(0, QStringLiteral("Polling of ") + type + QStringLiteral(" readers is off: their driver is not created."));
                }
                State = TLineState::Start;
                return;
            }
            Device.Name = ShortString(name, 30);
            // The device's "X" and "Y" carry its own unit.
            Device.Unit = CurrentReader.UnitNo;
            if (StdEdition) {
                DTextEvery(20, logPrefix + name, logPrefix + name);
                SetLED(CurrentReader.UnitNo % 16, 1, InIntern(418, QStringLiteral("Scanning ")) + name);
            } else if (NetEdition) {
                ShowServerPoll(QStringLiteral("Scanning ") + name);
            }
            // The read returns to the event loop while it waits for the device; the engine
            // waits for its end in its own state, its steps returning at once.
            const quint64 read = ++familyRead_;
            familyOutcome_ = -1;
            State = TLineState::FamilyWait;
            get(CurrentReader.UnitNo, name, CurrentReader.Address, [this, read, alive = std::weak_ptr<bool>(alive_)](bool up) {
                if (alive.expired() || read != familyRead_) return;
                familyOutcome_ = up ? 1 : 0;
            });
            FamilyWaitState();
        };
        if (IniCfg.JWFP.Enable && type == QLatin1String("JW764")) {
            family(QStringLiteral("JW.Scanning "), Hooks.JWGetTran);
            return;
        }
        if (IniCfg.ZKFP.Enable && (type == QLatin1String("YBF7") || type == QLatin1String("YBF18"))) {
            family(QStringLiteral("F8.Scanning "), Hooks.ZKGetTransactions);
            return;
        }
        if (type == QLatin1String("UX8400")) {
            Device.Name = ShortString(name, 30);
            State = UX8400Start(CurrentReader.UnitNo, name, CurrentReader.Address) ? TLineState::UX8400Wait : TLineState::Start;
            return;
        }
    }
    if (type != QLatin1String("OV9000") && lateAnswerMayCome(name)) {
        DTextEvery(20, QStringLiteral("Late answer wait ") + name,
                   name + QStringLiteral(": a frame went unanswered, its late answer is let pass before the next"));
        State = TLineState::Start;
        return;
    }
    if (!CurrentReader.Address.isEmpty() && type != QLatin1String("OV9000")) {
        // A controller that answered badly waits out its pause: the rest of the scan
        // goes on meanwhile, and its line is connected again only then.
        const TRetryHold &hold = holds_[name];
        if (hold.Held()) {
            DTextEvery(20, QStringLiteral("Retry wait ") + name,
                       name + QStringLiteral(": answered badly ") + QString::number(hold.Failures()) +
                           QStringLiteral(" times in a row, tried again in ") + QString::number(hold.LeftSec()) + QStringLiteral(" s"));
            State = TLineState::Start;
            return;
        }
        holdDevice_ = name;
        cycleGood_ = false;
    }
    ShowNormalScanMessage(intlJoin(418, QStringLiteral("Scanning "), name));
    if (ledsShown()) SetLED(CurrentReader.UnitNo % 16, 1, InIntern(418, QStringLiteral("Scanning ")) + name);
    if (DTextOn(19))
        DText(19, QStringLiteral("Scan ") + name + QStringLiteral(" (") + type + QStringLiteral(") #") +
                      QString::number(CurrentReader.UnitNo));
    if (IndiCommOn && Hooks.PointStatus) Hooks.PointStatus(CurrentReader.UnitNo, QLatin1Char('S'));
    Device.Name = ShortString(name, 30);
    Device.Model = ShortString(type, 20);
    // The unit goes with the name before the link opens: a failed connect records the
    // device's "X" and lights its LED, never those of the device polled before.
    Device.Unit = CurrentReader.UnitNo;
    pollLinkStep(InitAppPoll());
}

void TCommEngine::FamilyWaitState()
{
    if (familyOutcome_ < 0) return;
    const bool up = familyOutcome_ == 1;
    familyOutcome_ = -1;
    ++familyRead_;
    if (up) DevUp();
    else DevDown();
    State = TLineState::Start;
}

void TCommEngine::beginExchange()
{
    try {
        const QString type = CurrentReader.ControllerType;
        Device.Unit = CurrentReader.UnitNo;
        tries_ = 0;
        if (type == QLatin1String("OV9000")) {
            DText(0, QStringLiteral("C.Type=OV9000"));
            if (NetworkPoll.Start()) State = TLineState::NetworkWait;
            else AppPollFinish();
            return;
        }
        if (SpeedTransOn) {
            State = TLineState::SendPoll;
            SendPollState();
        } else {
            SendPollSwitchBusState();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.StartPollState>") + ExceptionText(e) + marker_);
    }
}

// ====================================================================== UX8400 terminals

bool TCommEngine::UX8400Start(int unit, const QString &name, const QString &address)
{
    try {
        const QString ip = digitsToIP(address);
        DText(20, QStringLiteral("UX8400.GetTrans: ") + ip);
        const QString flag = ExeDir + QStringLiteral("uxcom.flg");
        const QString data = ExeDir + QStringLiteral("uxcom.dat");
        const QString args = QStringLiteral("-T ") + ip + QStringLiteral(" 22000 ") + Format(QStringLiteral("%2.2d"), unit);
        // A data file left by an earlier run must never be read as this run's answer.
        QFile::remove(flag);
        QFile::remove(data);
        if (QFile::exists(data)) {
            TryErrLog(QStringLiteral("<UX8400GetTrans> cannot remove ") + data);
            return false;
        }
        if (!Hooks.RunThis || !Hooks.RunThis(QStringLiteral("tasvoll.exe"), args + QStringLiteral(" DL x UX8400"))) return false;
        ux_.Unit = unit;
        ux_.Name = name;
        ux_.Ip = ip;
        ux_.Args = args;
        ux_.Clock.start();
        // A program that answered at once is read in this step.
        return !UX8400Step();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX8400GetTrans>") + ExceptionText(e));
        return false;
    }
}

bool TCommEngine::UX8400Step()
{
    try {
        const QString flag = ExeDir + QStringLiteral("uxcom.flg");
        if (!QFile::exists(flag)) {
            if (ScanningOn && !ux_.Clock.hasExpired(UX8400AnswerMs)) return false;
            DText(20, QStringLiteral("UX8400.GetTrans: no answer from ") + ux_.Ip);
            return true;
        }
        QFile f(ExeDir + QStringLiteral("uxcom.dat"));
        if (!f.open(QIODevice::ReadOnly)) return true;
        int handed = 0;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (line.isEmpty() || Copy(line, 3, 2) == "DL") continue;
            if (line.left(3) == "ERR") {
                ShowErrorScanMessage(QStringLiteral("Poll Error -") + ux_.Name);
                continue;
            }
            const QByteArray record = Copy(line, 3, 4) + Copy(line, 9, 10) + '0';
            SaveTrans(ux_.Unit, ux_.Name, record, 0);
            ++handed;
        }
        f.close();
        if (handed > 0) {
            QFile::remove(flag);
            Hooks.RunThis(QStringLiteral("tasvoll.exe"), ux_.Args + QStringLiteral(" AC x UX8400"));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX8400GetTrans>") + ExceptionText(e));
    }
    return true;
}

bool TCommEngine::UX8400CommandStart(int unit, const QString &code, const QString &data, const QString &address)
{
    try {
        const QString ip = digitsToIP(address);
        QFile::remove(ExeDir + QStringLiteral("uxcom.flg"));
        QFile::remove(ExeDir + QStringLiteral("uxcom.dat"));
        if (!Hooks.RunThis ||
            !Hooks.RunThis(QStringLiteral("tasvoll.exe"), QStringLiteral("-T ") + ip + QStringLiteral(" 22000 ") +
                                                              Format(QStringLiteral("%2.2d"), unit) + QLatin1Char(' ') +
                                                              code + QLatin1Char(' ') + data + QStringLiteral(" UX8400")))
            return false;
        uxCommand_.Code = code;
        uxCommand_.Clock.start();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX8400Command>") + ExceptionText(e));
        return false;
    }
}

bool TCommEngine::UX8400CommandStep(bool &ok)
{
    ok = false;
    try {
        if (!QFile::exists(ExeDir + QStringLiteral("uxcom.flg"))) return uxCommand_.Clock.hasExpired(UX8400CommandMs);
        QFile f(ExeDir + QStringLiteral("uxcom.dat"));
        if (!f.open(QIODevice::ReadOnly)) return true;
        const QByteArray first = f.readLine().trimmed();
        ok = Copy(first, 3, 2) == uxCommand_.Code.toLatin1();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX8400Command>") + ExceptionText(e));
    }
    return true;
}

// ====================================================================== exchange states

void TCommEngine::SendPollSwitchBusState()
{
    try {
        Drv.SendSwitchBus(Device);
        WaitPollSwitchBusState();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendPollSwitchBusState>") + ExceptionText(e));
    }
}

void TCommEngine::WaitPollSwitchBusState()
{
    try {
        Drv.WaitSwitchBus(Device);
        if (Drv.BusSwitched) {
            tries_ = 0;
            State = TLineState::Query1;
        } else if (!Drv.SwitchTimedOut) {
            State = TLineState::WaitBus;
        } else {
            ++tries_;
            if (tries_ < CommMaxRetry) {
                State = TLineState::SendBus;
            } else {
                const QString name = Device.Name;
                ShowErrorScanMessage(QStringLiteral("Switch Error -") + name);
                if (DebugOn) TryErrLog(QStringLiteral("Switch bus failed: ") + name);
                // The unit could not be reached, as when its poll goes unanswered: counted,
                // and reported down once it has failed often enough.
                DevDown();
                SetLED(Device.Unit % 16, 0, InIntern(661, QStringLiteral("Error - ")) + name);
                pointStatus(QLatin1Char('N'));
                // Nothing behind the switcher answers while it does not: the line itself is
                // opened afresh (a pulled and plugged cable, a port the system took away),
                // as a plain line that keeps failing is.
                if (!reopenLineAfterSwitch()) AppPollFinish();
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.WaitPollSwitchBusState>") + ExceptionText(e));
    }
}

void TCommEngine::Query1State()
{
    try {
        if (!pollingOn()) {
            AppPollFinish();
            return;
        }
        Line.PortFailed = false;
        const bool serial = Device.Address.isEmpty();
        try {
            if (serial && MultiCommOn && !IndiCommOn) {
                const int bus = (Device.Unit - 1) / 16;
                const int index = bus + 1;
                const TBusPort entry = index >= 1 && index < int(BusPortTable.size()) ? BusPortTable[index] : TBusPort{};
                DText(20, QStringLiteral("<Query1State> scan unit_no=") + QString::number(Device.Unit) +
                              QStringLiteral("  Switch to (bus)Comm ") + QString::number(entry.Port));
                TComPort *own = commPort();
                if (!Hooks.OpenBusPort && own) own->Close();
                restBusPort(false, entry.Port, entry.Baud);
                return;
            } else if (serial && MultiCommOn && IndiCommOn) {
                // Each bus has a port of its own: the bus sender picks it, the port stays.
                Drv.SicsBusNo = (Device.Unit - 1) / 16 + 1;
            }
            if (!MultiCommOn && serial && Drv.ScanList().HasFailures(Device.Name) && Time().second() % 5 == 0) {
                // A line that keeps failing is sometimes only a port that needs reopening.
                if (TComPort *own = commPort()) {
                    own->Close();
                    restBusPort(false, 0, 0, true);
                    return;
                }
                DText(0, QStringLiteral("Comm Reconnected."));
            }
        } catch (const std::exception &e) {
            busPortFailed(e);
            return;
        }
        queryStatus();
    } catch (const std::exception &e) {
        comError(e);
    }
}

bool TCommEngine::reopenLineAfterSwitch()
{
    // A converter's switcher is reached over its link, which is made afresh by its own
    // failures; with a port per bus the next cycle opens the bus's port anyway.
    if (!Device.Address.isEmpty() || MultiCommOn || IndiCommOn) return false;
    TComPort *own = commPort();
    if (!own) return false;
    own->Close();
    restBusPort(false, 0, 0, true, true);
    return true;
}

// The serial port rests CommSwitchDelayMSec between its close and its open, a cycle's or a
// command's (command): the engine's next steps count the rest (BusDelay); without a rest it
// opens in this step.
void TCommEngine::restBusPort(bool command, int port, int baud, bool reopen, bool finishAfter)
{
    busRest_.Port = port;
    busRest_.Baud = baud;
    busRest_.Command = command;
    busRest_.Reopen = reopen;
    busRest_.FinishAfter = finishAfter;
    busRest_.Clock.start();
    State = TLineState::BusDelay;
    if (IniCfg.CommSetting.CommSwitchDelayMSec > 0) return;
    BusDelayState();
}

bool TCommEngine::busRestOver() const { return busRest_.Clock.hasExpired(IniCfg.CommSetting.CommSwitchDelayMSec); }

void TCommEngine::openBusPort(int com, int listedBaud)
{
    const int listed = listedBaud == 0 ? CommBaudRate : listedBaud;
    const int baud = isModel(QString::number(listed), {"1200", "4800", "9600", "19200", "38400"}) ? listed : 2400;
    if (Hooks.OpenBusPort) {
        Hooks.OpenBusPort(com, baud);
    } else if (TComPort *own = commPort()) {
        ::SetCommPort(*own, com);
        SetBaud(*own, baud);
        own->Open();
    }
}

void TCommEngine::BusDelayState()
{
    if (!busRestOver()) return;
    if (busRest_.Command) commandPortRested();
    else pollPortRested();
}

void TCommEngine::pollPortRested()
{
    try {
        try {
            if (busRest_.Reopen) {
                if (TComPort *own = commPort()) own->Open();
                DText(0, QStringLiteral("Comm Reconnected."));
                // Reopened after the switcher failed: the cycle is over, the next one
                // switches again.
                if (std::exchange(busRest_.FinishAfter, false)) {
                    AppPollFinish();
                    return;
                }
            } else {
                DText(20, QStringLiteral("Wake 001"));
                const int port = busRest_.Port;
                DText(20, QStringLiteral("C.Open 002"));
                openBusPort(port >= 2 && port <= 32 ? port : 1, busRest_.Baud);
                DText(20, QStringLiteral("<Query1State> Com") + QString::number(port) + QStringLiteral(" OK."));
                Line.BusPort = port;
            }
        } catch (const std::exception &e) {
            busRest_.FinishAfter = false;
            busPortFailed(e);
            return;
        }
        queryStatus();
    } catch (const std::exception &e) {
        comError(e);
    }
}

void TCommEngine::busPortFailed(const std::exception &e)
{
    Line.BusPort = -1;
    Line.PortFailed = true;
    TryErrLog(QStringLiteral("<Serial.Query1State>") + ExceptionText(e));
    SetLED(Device.Unit % 16, 0, QStringLiteral("Comm Error"));
    AppPollFinish();
    State = TLineState::Start;
}

void TCommEngine::comError(const std::exception &e)
{
    const QString name = Device.Name;
    ShowErrorScanMessage(QStringLiteral("COM Error: ") + name);
    if (StdEdition) {
        if (Hooks.ShowNewTranPanel)
            Hooks.ShowNewTranPanel(QStringLiteral("_ALERT_"),
                                   name + QStringLiteral(": Failed to connect to COM") + QString::number(CommPortNo),
                                   QStringLiteral("4"));
        NewTranAlert = true;
    }
    DText(999, QStringLiteral("<SR.Query1State>") + ExceptionText(e));
    Line.BusPort = -1;
    Line.PortFailed = true;
    AppPollFinish();
    State = TLineState::Start;
}

// The line is ready: the status query goes out (once a device of unknown kind has been
// detected, in steps), or the poll when there is no query to make.
void TCommEngine::queryStatus()
{
    const QString name = Device.Name;
    if (Line.PortFailed) {
        TryErrLog(QStringLiteral("<Serial.Query1State> Comm Failed - Exit"));
        State = TLineState::Start;
        return;
    }
    if (!IniCfg.SystemStatus.Query || (Device.Address.isEmpty() && Drv.ScanList().HasFailures(name))) {
        State = TLineState::SendPoll;
        return;
    }
    ShowNormalScanMessage(intlJoin(659, QStringLiteral("Querying "), name));
    if (ledsShown()) SetLED(Device.Unit % 16, 1, InIntern(659, QStringLiteral("Querying ")) + name);
    if (const int slot = SlotToDetect(Drv, Device)) {
        // The device's answer is looked for at the next steps (DetectWaitState).
        if (detect_.Start(Drv, Device, slot) == TDetectExchange::Pending) {
            State = TLineState::DetectWait;
            return;
        }
    }
    SendDetectedStatusQuery(Drv, Device);
    State = TLineState::Query2;
}

void TCommEngine::DetectWaitState()
{
    try {
        if (detect_.Step(Drv, Device) == TDetectExchange::Pending) return;
        SendDetectedStatusQuery(Drv, Device);
        State = TLineState::Query2;
    } catch (const std::exception &e) {
        comError(e);
    }
}

void TCommEngine::Query2State()
{
    try {
        if (!pollingOn()) {
            AppPollFinish();
            return;
        }
        QString status;
        const int r = ReceiveStatus(Drv, status);
        if (r == -1 && !Device.Address.isEmpty() && IniCfg.Server.NoPollIfQueryFail) {
            DText(20, QStringLiteral("Query status timeout, no polling."));
            Line.Link.FailCount = qMin(Line.Link.FailCount + 1, 10);
            if (Line.Link.Connected) socketClose();
            AppPollFinish();
            return;
        }
        State = r == 0 ? TLineState::Query2 : TLineState::SendPoll;
        if (IniCfg.WebServer.WebEnabled && Hooks.RefreshIconStatus) {
            QString door;
            Drv.ScanList().GetDoorStatus(Device.Name, door);
            Hooks.RefreshIconStatus(Device.Name, door);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.Query2State>") + ExceptionText(e));
    }
}

// The poll goes out (after the converter's login, where there is one).
void TCommEngine::sendPoll()
{
    // Polling went off (a command, the stop) since the cycle began: the poll is not sent,
    // as the status query is not.
    if (!pollingOn()) {
        AppPollFinish();
        return;
    }
    const QString name = Device.Name;
    ShowNormalScanMessage(intlJoin(418, QStringLiteral("Scanning "), name));
    if (ledsShown()) SetLED(Device.Unit % 16, 1, InIntern(418, QStringLiteral("Scanning ")) + name);
    resendPoll_ = Drv.GetResendFlag(Device.Address, Device.Unit);
    QByteArray cmd = Drv.PollCommand(Device);
    // An acknowledgement of unknown fate ("AD" gone out unanswered or badly echoed, or
    // marked as going out before a stop): a model that can send its last batch again is
    // asked for it before anything else. The batch again: it was never acknowledged; no
    // record: it was.
    doubtAsked_ = false;
    if (resendPoll_ && inAckDoubt(name)) {
        if (const QByteArray ask = doubtPollOf(Device.Model); !ask.isEmpty()) {
            DText(20, name + QStringLiteral(": acknowledgement of its last batch in doubt, asked with ") + QString::fromLatin1(ask));
            cmd = ask;
            doubtAsked_ = true;
        }
    }
    const QString acked = pollAcks_.value(name, owedBatch_.value(name));
    if ((cmd == "QA" || cmd == "QT") && !acked.isEmpty() && !Journal.MarkAckSent(acked)) {
        // Nothing may acknowledge a batch before the journal says it may have been: the
        // controller keeps it until the journal can be written.
        TryErrLog(QStringLiteral("Poll held back, journal not written: ") + name);
        AppPollFinish();
        return;
    }
    pollAckOut_ = (cmd == "QA" || cmd == "QT") ? acked : QString();
    pollDropsAtSend_ = Drv.FramesNotSent;
    Drv.SendPollCommand(Device, cmd);
    Line.RxDataCount = 0;
    Line.RxNullCount = 0;
    State = TLineState::OnPoll;
    OnPollState();
}

void TCommEngine::OnPollState()
{
    try {
        if (!ScanningOn) {
            DText(10, QStringLiteral("Get out of OnPoll."));
            // Given up for an operator's command: the answer may still come, during that
            // command, where it is passed over. Had the controller sent its next batch
            // (and taken the acknowledgement a fresh poll carries), the next fresh poll would
            // acknowledge a batch never seen: the batch is asked for again instead.
            pollUnanswered();
            AppPollFinish();
            return;
        }
        const QString name = Device.Name;
        int processed = 0, nulls = 0;
        Drv.ReceivePoll(Device, processed, nulls);
        Line.RxDataCount += processed;
        Line.RxNullCount += nulls;
        if (Line.RxDataCount > 14 && !(processed == 0 && nulls > 0)) {
            const QString count = QString::number(Line.RxDataCount / 15);
            ShowNormalScanMessage(IntlMode ? name + QStringLiteral(" - ") + GetIText(660) + QLatin1Char(' ') + count
                                           : name + QStringLiteral(" - Receive ") + count);
            if (Device.Unit >= 1 && Device.Unit <= UnitLedStates.size())
                UnitLedStates[Device.Unit - 1] = QLatin1Char('U');
            SetLED(Device.Unit % 16, 1, name + InIntern(755, QStringLiteral(" - Receive ")) + count);
        }
        if (Drv.EndOfReply) {
            Drv.ClosePollFile();
            PackPollState();
            Line.ZeroDataTimeouts = 0;
            return;
        }
        if (Drv.TimedOut) {
            DText(20, QStringLiteral("SR.OnPollState : TimeOut"));
            pollUnanswered();
            if (!Device.Address.isEmpty()) {
                if (Line.Link.Connected) socketClose();
                Line.Link.FailCount = qMin(Line.Link.FailCount + 1, 10);
            }
            if (processed == 0 && Line.RxNullCount > 10) {
                ++Line.ZeroDataTimeouts;
                TryErrLog(QStringLiteral("Timeout : ") + name + QStringLiteral(" zerocnt= ") + QString::number(Line.RxNullCount) +
                           QStringLiteral(" cnt=") + QString::number(Line.RxDataCount) + QStringLiteral(" to=") +
                           QString::number(Drv.TimeOutCounter));
            }
            if (Line.RxDataCount == 0 && Drv.TimeOutCounter == 0) {
                DevDown();
                ShowErrorScanMessage(IntlMode ? GetIText(661) + QStringLiteral(" - ") + name
                                              : QStringLiteral("Poll Error -") + name);
                SetLED(Device.Unit % 16, 0, InIntern(661, QStringLiteral("Error - ")) + name);
                if (Device.Unit >= 1 && Device.Unit <= UnitLedStates.size())
                    UnitLedStates[Device.Unit - 1] = QLatin1Char('D');
                if (Line.RxNullCount > 0)
                    TryErrLog(QStringLiteral("Poll Error : ") + name + QStringLiteral(" zerocnt= ") +
                               QString::number(Line.RxNullCount));
                Line.ZeroDataTimeouts = 0;
                pointStatus(QLatin1Char('N'));
            }
            AppPollFinish();
            return;
        }
        State = TLineState::OnPoll;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.OnPollState>") + ExceptionText(e));
    }
}

bool TCommEngine::ackSkippedModel() const
{
    const QString m = Device.Model;
    return isModel(m, {"OV4500", "OV4800", "OV8000", "OV5200", "OV8740"}) || IsCompatModel(m);
}

int TCommEngine::batchCount() const { return Line.RxDataCount / 15; }

QString TCommEngine::workFolder() const { return RawDir.isEmpty() ? ExeDir : RawDir; }

// The batch is accepted: its records are handed on from the next tick. keepMark: its
// acknowledgement is in doubt (it was never echoed, or the next poll acknowledges it), so
// the batch stays the device's last-batch mark and a resend of it is recognised; an
// echoed batch is done with.
void TCommEngine::startHandOver(bool keepMark)
{
    Drv.ScanList().SetLastBatchRecords(Device.Name, keepMark ? batchRecords_ : QList<QByteArray>{});
    Line.BatchPos = 0;
    State = TLineState::GetPData;
}

// The poll file is the reply's copy for a reader beside the station; the batch itself is
// taken as received. A copy that could not be written is told in the log when it starts
// failing and when it is written again, and on screen with each reply that missed it.
void TCommEngine::notePollFile(const QString &device)
{
    const QString error = Drv.PollFileError;
    if (error.isEmpty() || Drv.PollRecords.isEmpty()) {
        if (pollFileFailTold_ && !Drv.PollRecords.isEmpty()) {
            pollFileFailTold_ = false;
            TryErrLog(workFolder() + Drv.PollFileName + QStringLiteral(" written again"));
        }
        return;
    }
    ShowErrorScanMessage(device + QStringLiteral(" - ") + Drv.PollFileName + QStringLiteral(" not written"));
    if (pollFileFailTold_) return;
    pollFileFailTold_ = true;
    TryErrLog(workFolder() + Drv.PollFileName + QStringLiteral(" not written (") + error +
              QStringLiteral("): the batch of ") + device + QStringLiteral(" is taken as received"));
}

void TCommEngine::PackPollState()
{
    try {
        const QString name = Device.Name;
        repeatOnly_ = false;
        batch_.clear();
        batchId_.clear();
        ackMarked_ = false;
        ackLeft_ = false;
        ackOut_ = false;
        doubtful_ = 0;
        batchRecords_.clear();
        handOver_.clear();
        // A reply to a fresh poll shows the poll arrived, and with it the acknowledgement of
        // the batch before: that batch is no longer in doubt.
        const QByteArray cmd = Drv.ExpectedHeader.mid(1, 2);
        if (cmd == "QA" || cmd == "QT") {
            Drv.ScanList().SetLastBatchRecords(name, {});
            owedBatch_.remove(name);
            restoredMark_.remove(name);
            ackDoubt_.remove(name);
            // The batch it acknowledged is done with, but its note stays the device's last
            // until this reply's batch is journalled: a stop before that has the next start
            // ask for the batch again first instead of acknowledging one never kept.
            pollAcks_.remove(name);
        }
        if (Drv.SpeedPoll()) {
            speedPack();
            return;
        }
        // An empty poll: the site's activity falls, the device answered.
        const auto emptyPoll = [&] {
            cycleGood_ = true;
            for (auto &m : ModemReaderList)
                if (m.Name == name && m.Activity > 0) --m.Activity;
            DText(19, QStringLiteral("Poll - OK"));
            pointStatus(QLatin1Char('Y'));
            Drv.VerifyPollChecksum(Device);
            DevUp();
            // Asked for the batch of an acknowledgement in doubt, the controller has none: it
            // took the acknowledgement.
            // A controller polled with "DB"/"DL" answers with the batch it holds: none means
            // the acknowledgement in doubt was taken as well.
            if (doubtAsked_ || (!Drv.QueryPoll() && inAckDoubt(name))) ackTaken(name);
            // The controller holds no batch: one restored at the start is no longer owed.
            settleRestoredMark(name, 0);
            AppPollFinish();
        };
        // A reply without a record is an empty poll, whatever an earlier batch left in
        // the file.
        if (!Drv.AnyRecord) {
            emptyPoll();
            return;
        }
        // The batch as received, whatever became of its copy in the poll file: a copy that
        // could not be written (or still holds an earlier reply) must neither bring back
        // records stored before nor hide the ones that came.
        const QList<QByteArray> lines = Drv.PollRecords;
        notePollFile(name);
        if (lines.isEmpty() || lines.first().isEmpty()) {
            emptyPoll();
            return;
        }
        QList<QByteArray> kept = lines;
        int repeated = 0;
        // Only a batch asked for again can be one already received, and only when all of
        // the marked batch comes again: two genuine identical events are both new.
        if (resendPoll_) {
            const int repeat = repeatedRecords(name, lines);
            repeated = repeat;
            if (repeat > 0) {
                DText(999, name + QStringLiteral(".Duplicates:"));
                for (const QByteArray &l : lines) DText(999, QStringLiteral("* ") + QString::fromLatin1(l));
                kept = lines.mid(repeat);
                if (kept.isEmpty()) {
                    repeatOnly_ = true;
                } else {
                    DText(999, QStringLiteral("Dup.Found ") + QString::number(kept.size()) + QStringLiteral(" new trans."));
                }
            }
        }
        Drv.VerifyPollChecksum(Device);
        if (Drv.ChecksumBad) {
            repeatOnly_ = false;
            DText(19, QStringLiteral("Poll - OK."));
            ShowNormalScanMessage(name + QStringLiteral(" - OK"));
            pointStatus(QLatin1Char('Y'));
            DevUp();
            AppPollFinish();
            return;
        }
        settleRestoredMark(name, repeated);
        ackDoubt_.remove(name);
        cycleGood_ = true;
        batchRecords_ = lines;
        // Only the records not received before are handed on, and of those only the ones
        // that can be stored: a bad one is refused before the controller is told "received".
        kept = refuseBadFormats(kept);
        handOver_ = kept;
        for (auto &m : ModemReaderList)
            if (m.Name == name && m.Activity < 10) ++m.Activity;
        // The records are on disk before the controller may forget them.
        if (!repeatOnly_ && !journalBatch(kept, lines)) {
            Drv.SetResendFlag(Device.Address, Device.Unit, true);
            AppPollFinish();
            return;
        }
        // The day's raw file traces the batch once it is taken, without the records of it
        // traced before.
        Drv.WriteRawLines(repeated);
        logDoubt(name, lines);
        // Only a query's batch is acknowledged by the next query; a batch polled with
        // "DB"/"DL" stays in the controller, to come again at every poll, until its "AD".
        const bool noAck = Drv.QueryPoll() && (ackSkippedModel() ? Drv.QAPollOn : SpeedTransOn);
        if (noAck) {
            if (!batchId_.isEmpty()) pollAcks_[name] = batchId_;
            acceptBatch(true);
        } else {
            State = TLineState::SendAck;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PackPollState>") + ExceptionText(e));
    }
}

// Speed mode: the reply's records reach the line queue only with a good checksum; they are
// journalled and handed on in this tick (the next "QA" acknowledges them).
void TCommEngine::speedPack()
{
    const QString name = Device.Name;
    Drv.VerifyPollChecksum(Device);
    QList<QByteArray> lines;
    QByteArray line;
    while (lines.size() < TWireProtocol::LineQueueSize && Drv.GetLine(line) == 0) lines.append(line);
    cycleGood_ = !(Drv.AnyRecord && Drv.ChecksumBad);
    if (Drv.AnyRecord && Drv.ChecksumBad) {
        // Nothing was queued; the resend flag asks for the batch again.
        DText(19, QStringLiteral("Poll - OK."));
        ShowNormalScanMessage(name + QStringLiteral(" - OK"));
    } else if (lines.isEmpty()) {
        if (DebugLevel == 21) DText(20, QStringLiteral("Poll - No Data."));
        settleRestoredMark(name, 0);
    } else {
        QList<QByteArray> records;
        for (const QByteArray &l : lines) records.append(Copy(l, 4, 15));
        int repeat = 0;
        if (resendPoll_) repeat = repeatedRecords(name, records);
        settleRestoredMark(name, repeat);
        ackDoubt_.remove(name);
        if (repeat > 0) DText(999, name + QStringLiteral(".Duplicates: ") + QString::number(qMin<qsizetype>(repeat, lines.size())));
        QList<QByteArray> kept;
        QList<QByteArray> keptRecords;
        for (const QByteArray &l : lines.mid(repeat)) {
            const QByteArray record = Copy(l, 4, 15);
            if (refuseBadFormats({record}).isEmpty()) continue;
            kept.append(l);
            keptRecords.append(record);
        }
        if (!journalBatch(keptRecords, records)) {
            Drv.SetResendFlag(Device.Address, Device.Unit, true);
        } else {
            logDoubt(name, records);
            if (!batchId_.isEmpty()) pollAcks_[name] = batchId_;
            batchRecords_ = records;
            Drv.ScanList().SetLastBatchRecords(name, records);
            if (!kept.isEmpty()) GetPollDataFromRaw(kept);
        }
    }
    DevUp();
    AppPollFinish();
}

// The records of a batch that can be stored; each one whose date or time cannot be (day 32,
// 31/02, hour 24) is refused and told, while the controller still holds it.
QList<QByteArray> TCommEngine::refuseBadFormats(const QList<QByteArray> &records) const
{
    QList<QByteArray> good;
    const QDate today = Date();
    for (const QByteArray &r : records) {
        const QString text = TransRecordText(r);
        if (BadTransFormat(text, today)) RefuseBadTransFormat(text, ShowUserStatus);
        else good.append(r);
    }
    return good;
}

// A batch that is wholly a repeat of an accepted one was stored before: the device is up
// and the cycle ends; a new batch is handed on record by record.
void TCommEngine::acceptBatch(bool keepMark)
{
    if (repeatOnly_) {
        if (!keepMark) Drv.ScanList().SetLastBatchRecords(Device.Name, {});
        DevUp();
        AppPollFinish();
        return;
    }
    startHandOver(keepMark);
}

void TCommEngine::SendACKPollState()
{
    try {
        // Before the acknowledgement can go out the journal says it may have: after a restart
        // a batch like this one is then no longer known to be this one sent again.
        if (!ackMarked_) {
            const QString id = batchId_.isEmpty() ? owedBatch_.value(Device.Name) : batchId_;
            if (!id.isEmpty() && !Journal.MarkAckSent(id)) {
                // Counted as an acknowledgement that went unanswered: none went out.
                TryErrLog(QStringLiteral("Acknowledgement held back, journal not written: ") + Device.Name);
                ++Drv.AckTimeOutCount;
                Drv.AckWaitOver = true;
                State = TLineState::WaitAck;
                return;
            }
            ackMarked_ = true;
        }
        // Whether the line takes this acknowledgement is known once its wait is over.
        ackDropsAtSend_ = Drv.FramesNotSent;
        ackOut_ = true;
        Drv.SendAck(Device);
        State = TLineState::WaitAck;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendACKPollState>") + ExceptionText(e));
    }
}

// The controller echoed the acknowledgement: it has forgotten the batch, and a batch like it
// after a restart is a new one.
void TCommEngine::markAcked()
{
    const QString owed = owedBatch_.take(Device.Name);
    const QString id = batchId_.isEmpty() ? owed : batchId_;
    if (!id.isEmpty() && !Journal.MarkAcked(id)) TryErrLog(QStringLiteral("Acknowledgement not marked in the journal: ") + Device.Name);
}

void TCommEngine::WaitACKPollState()
{
    try {
        Drv.WaitAckEcho(Device);
        if (Drv.AckWaitOver) {
            DText(20, QStringLiteral("<WaitAckPollState> ack_error is true"));
            // The line took none of it (dropped unsent, the send failed): the controller never
            // saw it and nothing late can come of it.
            const bool handed = std::exchange(ackOut_, false);
            if (handed && Drv.FramesNotSent != ackDropsAtSend_) {
                // A line that holds four bytes for a whole write time-out is gone (a pulled
                // cable): sent again it would only wait as long once more. The journal is told
                // that none went out, unless one did before, so a restart knows the batch it
                // gets again.
                TryErrLog(QStringLiteral("Acknowledgement not sent, the line took none of it: ") + Device.Name);
                withdrawAckMark();
                ackGivenUp();
                return;
            }
            if (handed) {
                ackLeft_ = true;
                noteUnanswered();
            }
            if (Drv.AckTimeOutCount < 4) {
                Drv.AckWaitOver = false;
                State = TLineState::SendAck;
                return;
            }
            ackGivenUp();
        } else if (Drv.EchoComplete) {
            ackOut_ = false;
            markAcked();
            acceptBatch(false);
        } else {
            State = TLineState::WaitAck;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.WaitACKPollState>") + ExceptionText(e));
    }
}

// The acknowledgement's mark is taken back in the journal when no acknowledgement of the
// batch in hand went out whole.
void TCommEngine::withdrawAckMark()
{
    if (!ackMarked_ || ackLeft_) return;
    const QString id = batchId_.isEmpty() ? owedBatch_.value(Device.Name) : batchId_;
    if (id.isEmpty() || Journal.MarkAckNotSent(id)) ackMarked_ = false;
    else TryErrLog(QStringLiteral("Acknowledgement not marked as not sent in the journal: ") + Device.Name);
}

// No acknowledgement of the batch in hand was echoed, and none is sent again in this cycle.
void TCommEngine::ackGivenUp()
{
    // The controller may or may not have taken the acknowledgement: the next poll
    // asks again, and a batch it sends again is compared with this one. Once an
    // acknowledgement went out, nothing on the wire tells that batch sent again from
    // a new one just like it (the records carry no number of their own): it is
    // stored and logged as a possible double. None gone out (the journal held every
    // one back): the controller surely holds the batch, and it is left out.
    Drv.SetResendFlag(Device.Address, Device.Unit, true);
    if (ackMarked_) {
        ackDoubt_.insert(Device.Name);
        // The journal's note of the batch in doubt: marked once its fate is known.
        const QString id = batchId_.isEmpty() ? owedBatch_.value(Device.Name) : batchId_;
        if (!id.isEmpty()) owedBatch_[Device.Name] = id;
    }
    if (repeatOnly_) {
        // A repeat of a batch stored before: nothing to hand on.
        QStringList keys;
        for (const TJournalRecord &r : batch_) keys << r.key;
        Journal.MarkDone(keys);
        Journal.DropIfDone();
        batch_.clear();
        ShowErrorScanMessage(QStringLiteral("Ack Error -> ") + Device.Name);
        AppPollFinish();
    } else if (IniCfg.Server.ManageACK) {
        DText(20, QStringLiteral("<WaitAckPollState> Managed ACK Trans"));
        startHandOver(true);
    } else {
        // Only the echo may have been lost while the controller took the
        // acknowledgement and forgot the batch: the batch is stored all the same, and
        // a resend of it is known as a repeat and not stored again.
        ShowErrorScanMessage(QStringLiteral("Ack Error -> ") + Device.Name);
        startHandOver(true);
    }
}

void TCommEngine::showProgress(const QString &name)
{
    const QString progress = QString::number(Line.BatchPos) + QLatin1Char('/') + QString::number(batchCount());
    ShowNormalScanMessage(IntlMode ? name + QStringLiteral(" - ") + GetIText(662) + QLatin1Char(' ') + progress
                                   : name + QStringLiteral(" - Process ") + progress);
    SetLED(Device.Unit % 16, 1, name + InIntern(662, QStringLiteral(" - Process ")) + progress);
}

void TCommEngine::GetPollDataState()
{
    QByteArray record;
    try {
        const QString name = Device.Name;
        if (Line.BatchPos < handOver_.size()) {
            record = handOver_.at(Line.BatchPos);
            const bool attLink = IniCfg.Options.ZWTMS || IniCfg.Options.Vandrel_Link || IniCfg.Options.ZarvTime_Link ||
                                 IniCfg.Options.Sulcrin_Link || IniCfg.Options.PZPSQL_Link;
            const char code = record.size() >= 15 ? record.at(14) : '\0';
            if (IniCfg.AccessReport.TimeClock && !attLink && (code == '0' || code == '9') && Hooks.DumpToPeskarDir)
                Hooks.DumpToPeskarDir(record, name);
            const QString key = Line.BatchPos < batch_.size() && batch_[Line.BatchPos].record == record ? batch_[Line.BatchPos].key : QString();
            bool done = false;
            try {
                if (key.isEmpty()) SaveTrans(Device.Unit, name, record, 0);
                else done = SaveAcknowledged(Device.Unit, name, record, key);
            } catch (const std::exception &e) {
                TryErrLog(QStringLiteral("<GetPollDataState>") + ExceptionText(e) + QLatin1Char(' ') + name + QStringLiteral("=[") +
                           QString::fromLatin1(record) + QLatin1Char(']'));
            }
            markHandedOn(key, done);
            if (code != 'Z' && isServer()) CountServerTran();
            ++Line.BatchPos;
            showProgress(name);
        }
        if (Line.BatchPos < handOver_.size()) {
            State = TLineState::GetPData;
            return;
        }
        Journal.DropIfDone();
        batch_.clear();
        handOver_.clear();
        if (IniCfg.Server.PollTillNoMore && Line.BatchPos >= 9) {
            Drv.ClosePollFile();
            // The next reply is parsed from a clean start, as after the link was opened.
            Drv.ResetPollReceive();
            State = TLineState::SendPoll;
            SendPollState();
            DText(19, QStringLiteral("9-trans, poll again (only if VIP)"));
            return;
        }
        DText(19, QStringLiteral("No More"));
        pointStatus(QLatin1Char('Y'));
        if (StdEdition && NewTranAlert) {
            if (Hooks.ShowNewTranPanel)
                Hooks.ShowNewTranPanel(QString(), InIntern(1, QStringLiteral("ZARV.WIN Access Control Management System")),
                                       QStringLiteral("0"));
            NewTranAlert = false;
        }
        Drv.ClosePollFile();
        DevUp();
        AppPollFinish();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetPollDataState>") + ExceptionText(e));
    }
}

void TCommEngine::GetPollDataFromRaw(const QList<QByteArray> &lines)
{
    try {
        DText(30, QStringLiteral("Getpoll from raw - enter"));
        const QString name = Device.Name;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray record = Copy(lines[i], 4, 15);
            const QString key = i < batch_.size() ? batch_[i].key : QString();
            if (key.isEmpty()) SaveTrans(Device.Unit, name, record, 0);
            else markHandedOn(key, SaveAcknowledged(Device.Unit, name, record, key));
            if (record.size() >= 15 && record.at(14) != 'Z' && isServer()) CountServerTran();
            ++Line.BatchPos;
            showProgress(name);
        }
        Journal.DropIfDone();
        batch_.clear();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetPollDataFromRaw>") + ExceptionText(e));
    }
}

int TCommEngine::repeatedRecords(const QString &device, const QList<QByteArray> &records)
{
    doubtful_ = 0;
    const int repeat = Drv.ScanList().RepeatedRecords(device, records);
    if (repeat <= 0) return repeat;
    // Asked for again after an acknowledgement that surely never went out, or asked with the
    // model's own resend form after one in doubt, the batch is the last one sent again.
    // After one that went out unanswered, on a model or in a mode that has no way to ask,
    // the controller may have forgotten that batch and sent a new one just like it (a badge
    // twice in a minute): stored, as a possible double is better than a lost record, and
    // told once the batch is kept (logDoubt).
    if (!inAckDoubt(device) || doubtAsked_) return repeat;
    doubtful_ = int(qMin<qsizetype>(repeat, records.size()));
    return 0;
}

// Only a batch polled with "DB"/"DL" and acknowledged by "AD" can be asked for again
// apart: in the query modes (and in speed mode) the resend form is the poll's own, and the
// fresh query that carried the acknowledgement in doubt leaves it as unknown as before.
QByteArray TCommEngine::doubtPollOf(const QString &model) const
{
    if (Drv.SpeedTransOn || TWireProtocol::QueryPoll(Drv.PollCommandOf(model, false))) return {};
    return TWireProtocol::AskAgainCommandOf(model);
}

bool TCommEngine::inAckDoubt(const QString &device) const { return ackDoubt_.contains(device) || restoredMark_.value(device, false); }

void TCommEngine::logDoubt(const QString &device, const QList<QByteArray> &records)
{
    const int n = std::exchange(doubtful_, 0);
    if (n <= 0) return;
    QString rows;
    for (const QByteArray &r : records.mid(0, n)) rows += QLatin1Char('[') + QString::fromLatin1(r) + QLatin1Char(']');
    TryErrLog(device + QStringLiteral(".Batch like the last one, whose acknowledgement may have reached the controller: stored, ") +
              QString::number(n) + QStringLiteral(" trans. may be stored twice (unit ") + QString::number(Device.Unit) +
              QStringLiteral(", batch ") + batchId_ + QStringLiteral("): ") + rows);
}

void TCommEngine::ackTaken(const QString &device)
{
    const QString id = owedBatch_.take(device);
    if (!id.isEmpty() && !Journal.MarkAcked(id)) TryErrLog(QStringLiteral("Acknowledgement not marked in the journal: ") + device);
    ackDoubt_.remove(device);
    restoredMark_.remove(device);
    Drv.ScanList().SetLastBatchRecords(device, {});
    Drv.SetResendFlag(Device.Address, Device.Unit, false);
    DText(20, device + QStringLiteral(": asked again, no record: its last batch was acknowledged"));
}

// The answer of a controller slow to answer comes within twice the reply wait after that
// wait ran out (at least half a second).
int TCommEngine::lateAnswerMs() const { return qMax(500, 2 * Drv.TimeOutReload * 10); }

void TCommEngine::noteUnanswered() { unanswered_[Device.Name].start(); }

void TCommEngine::pollUnanswered()
{
    noteUnanswered();
    Drv.SetResendFlag(Device.Address, Device.Unit, true);
    const QString ack = std::exchange(pollAckOut_, QString());
    const QByteArray cmd = Drv.ExpectedHeader.mid(1, 2);
    if (cmd != "QA" && cmd != "QT") return;
    const QString name = Device.Name;
    if (Drv.FramesNotSent != pollDropsAtSend_) {
        // The line took none of the poll (a pulled cable held it until the port dropped it):
        // the controller never saw the acknowledgement it carried. Unless one went out whole
        // before, the journal is told so, and a restart knows the batch it gets again.
        if (ack.isEmpty() || inAckDoubt(name)) return;
        TryErrLog(QStringLiteral("Acknowledgement not sent, the line took none of the poll that carried it: ") + name);
        if (!Journal.MarkAckNotSent(ack)) TryErrLog(QStringLiteral("Acknowledgement not marked as not sent in the journal: ") + name);
        return;
    }
    // A fresh poll acknowledges the last batch: it may have reached the controller.
    ackDoubt_.insert(name);
}

bool TCommEngine::lateAnswerMayCome(const QString &device)
{
    const auto it = unanswered_.find(ShortString(device, 30));
    if (it == unanswered_.end()) return false;
    if (!it->hasExpired(lateAnswerMs())) return true;
    unanswered_.erase(it);
    return false;
}

void TCommEngine::DevDown()
{
    const QString name = Device.Name;
    const bool justDown = Drv.ScanList().CountFailure(name);
    if (justDown) SaveTrans(Device.Unit, name, QByteArrayLiteral("X"), 1);
    // The failure text: "Down" when this failure marked the device down, else the count. A
    // device failing poll after poll is told of at its 1st, 2nd, 4th, 8th... failure in a
    // row: the count says how many went untold.
    const int count = Drv.ScanList().GetFailCount(name);
    if (justDown || count <= 0 || (count & (count - 1)) == 0)
        DText(20, QStringLiteral("DevDown : ") + name + QLatin1Char(' ') + (justDown ? QStringLiteral("Down") : QString::number(count)));
}

void TCommEngine::DevUp()
{
    if (Drv.ScanList().CountSuccess(Device.Name)) SaveTrans(Device.Unit, Device.Name, QByteArrayLiteral("Y"), 1);
}
