// An operator command's states (CmdSendBus to CmdUX8400), stepped by CommTimer as the poll
// cycle's are: the link is taken (a TCP connection for a device with an address: the
// connection before closes and the command's own is made, CmdLink), the bus switched, the
// serial port of the command's bus rests between its close and its open (CmdPortRest), the
// LAN converter's login answered (CmdLogin), the command sent and its reply awaited, with
// the configured number of tries; a UX8400 terminal's command is handed to its program,
// whose answer is awaited (CmdUX8400). Every wait is a state: the step returns to the event
// loop and the next one goes on when the socket's event, the answer or the time-out has
// come. At the command's end a link that must close closes the way a poll cycle's does (the
// engine's next steps wait for its disconnect).

#include "comm/poll/CommEngine.h"

#include "comm/wire/BusPorts.h"
#include "comm/wire/ComPort.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/LanLogin.h"
#include "comm/wire/PollState.h"
#include "comm/wire/TcpLink.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/Compat.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

void TCommEngine::CommandPlaced()
{
    cmdTryOut_ = cmdLeft_ = false;
    CommandUnanswered = false;
    if (CommandQueued) CommandQueued();
}

QString TCommEngine::UX8400Code(quint8 code) { return code == 5 ? QStringLiteral("DT") : QString(); }

// The end of a command that went another way than the wire.
void TCommEngine::FinishCommandDirect()
{
    Drv.TimedOut = true;
    Drv.CloseUserFile();
    State = TLineState::Idle;
    CommLinkOwner = 0;
    Drv.UserCmdPending = false;
    Drv.UserCmdRunning = false;
    Drv.UserCmdDone = true;
}

void TCommEngine::failCommand()
{
    AppuserCommFinish();
    Drv.UserCmdFailed = true;
}

void TCommEngine::StartCommandState()
{
    try {
        if (CommLinkOwner == 2) {
            DText(20, QStringLiteral("StartUserComm - COMM_STAT_USER - Exit."));
            return;
        }
        if (Drv.UserCmdModel == QLatin1String("UX8400")) {
            startUX8400Command();
            return;
        }
        const TLinkStep link = initCommandLink();
        if (link == TLinkStep::Failed) {
            commandLinkFailed();
            return;
        }
        if (link == TLinkStep::Pending) {
            // The socket's events are looked for at the next steps (CmdLink).
            State = TLineState::CmdLink;
            return;
        }
        startCommandOnLink();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.StartUserCommState>") + ExceptionText(e));
        failCommand();
    }
}

// A UX8400 terminal is reached through its companion program, not the wire: the program
// is started here and its answer looked for at the next steps (CmdUX8400).
void TCommEngine::startUX8400Command()
{
    Drv.UserCmdPending = false;
    Drv.UserCmdRunning = true;
    CommLinkOwner = 2;
    if (!UX8400CommandStart(Drv.UserCmdUnit, UX8400Code(Drv.UserCmdCode), QString::fromLatin1(Drv.UserCmdData),
                                   Drv.DeviceAddress)) {
        Drv.UserCmdFailed = true;
        FinishCommandDirect();
        return;
    }
    State = TLineState::CmdUX8400;
    // A program that answered at once is read in this step.
    CommandUX8400State();
}

void TCommEngine::CommandUX8400State()
{
    bool ok = false;
    if (!UX8400CommandStep(ok)) return;
    Drv.UserCmdFailed = !ok;
    FinishCommandDirect();
}

void TCommEngine::commandLinkFailed()
{
    DText(20, QStringLiteral("StartUserComm - InitAppUser (IP) failed - Exit."));
    failCommand();
}

void TCommEngine::CommandLinkState()
{
    try {
        const TLinkStep link = stepCommandLink();
        if (link == TLinkStep::Pending) return;
        if (link == TLinkStep::Failed) {
            commandLinkFailed();
            return;
        }
        startCommandOnLink();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.StartUserCommState>") + ExceptionText(e));
        failCommand();
    }
}

// The command's link is there: its device is checked and the bus switched.
void TCommEngine::startCommandOnLink()
{
    try {
        // Dial-up sites: the command's own device must be reachable on the line that is up.
        if (Hooks.ModemSitesShown && Hooks.ModemSitesShown()) {
            if (ModemConnected) {
                bool listed = false;
                for (const auto &m : ModemReaderList)
                    if (m.Name == Drv.UserCmdDevice) listed = true;
                if (!listed) {
                    DText(10, QStringLiteral("StartUserComm - not on the modem line: ") + Drv.UserCmdDevice);
                    failCommand();
                    return;
                }
            } else if (!NetEdition && !StdEdition && (Drv.UserCmdUnit < 1 || Drv.UserCmdUnit > 16)) {
                TryErrLog(QStringLiteral("Device Number Not supported :") + QString::number(Drv.UserCmdUnit) +
                          QStringLiteral(" Not In [1..") + QStringLiteral("16") + QStringLiteral("]"));
                failCommand();
                return;
            }
        }
        Drv.DeviceName = ShortString(Drv.UserCmdDevice, 30);
        Drv.DeviceModel = ShortString(Drv.UserCmdModel, 20);
        const QString model = Drv.UserCmdModel;
        Drv.UserRecordSize = model.contains(QLatin1String("0L")) && model != QLatin1String("OV5500L")
                                 ? IniCfg.Options.OV5500L7UploadRecSize
                                 : 20;
        Drv.CurrentUnit = Drv.UserCmdUnit;
        if (Drv.DeviceName.isEmpty()) {
            failCommand();
            return;
        }
        State = TLineState::CmdSendBus;
        Drv.RetryCount = 0;
        CommandSwitchBusState();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.StartUserCommState>") + ExceptionText(e));
        failCommand();
    }
}

TCommEngine::TLinkStep TCommEngine::initCommandLink()
{
    try {
        Drv.ResetReceive();
        Drv.UserCmdPending = false;
        Drv.UserCmdRunning = true;
        CommLinkOwner = 2;
        const QString address = Drv.DeviceAddress.trimmed();
        if (address.isEmpty()) return TLinkStep::Ready;
        return beginCommandLink(address);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.InitAppUserComm>") + ExceptionText(e));
        return TLinkStep::Failed;
    }
}

bool TCommEngine::OpenDeviceLink(const QString &address)
{
    // For a caller outside the engine's step that may wait: the same steps, waited for here.
    TLinkStep step = beginCommandLink(address);
    while (step == TLinkStep::Pending) {
        sleep(50);
        step = stepCommandLink();
    }
    return step == TLinkStep::Ready;
}

TCommEngine::TLinkStep TCommEngine::beginCommandLink(const QString &address)
{
    commandLink_ = {};
    try {
        const int port = ExtPort(address, LanPort);
        const QString host = DeviceHost(address, IPByDomainName);
        DText(20, QStringLiteral("SendDev: Soc:") + socketHost() + QStringLiteral(" Cur:") + host +
                      QStringLiteral(" Prv:") + PrevIPHost);
        // An open connection serves the command only when it goes to the same host and
        // port (a terminal server carries several devices on ports of their own).
        if (!IniCfg.CommSetting.EnforceIPReconnect && IPFailCount <= 0 && socketActive() && IPLinkConnected &&
            TCommEngine::SameHost(socketHost(), host) && port == PrevIPPort)
            return TLinkStep::Ready;
        commandLink_.Address = address;
        commandLink_.Host = host;
        commandLink_.Port = port;
        if (socketActive()) {
            socketClose();
            DText(20, QStringLiteral("UserCmd: Close Socket."));
            // The disconnect event comes from the event loop: the next steps look for it.
            commandLink_.Phase = TCommandLink::Closing;
            commandLink_.Clock.start();
            return stepCommandLink();
        }
        return openCommandLink();
    } catch (const std::exception &e) {
        commandLink_ = {};
        TryErrLog(QStringLiteral("<InitAppUser>") + ExceptionText(e));
        return TLinkStep::Failed;
    }
}

TCommEngine::TLinkStep TCommEngine::openCommandLink()
{
    DText(20, QStringLiteral("open Socket UserCmd:") + commandLink_.Address + QLatin1Char(',') + QString::number(commandLink_.Port));
    IPLinkConnected = false;
    IPErrorSeen = false;
    if (socketActive()) {
        commandLink_ = {};
        return TLinkStep::Failed;
    }
    PrevIPHost.clear();
    socketOpen(commandLink_.Host, commandLink_.Port);
    // The connection is made from the event loop: the next steps look for it.
    commandLink_.Phase = TCommandLink::Connecting;
    commandLink_.Clock.start();
    return stepCommandLink();
}

TCommEngine::TLinkStep TCommEngine::stepCommandLink()
{
    try {
        switch (commandLink_.Phase) {
        case TCommandLink::Closing:
            if (IPLinkConnected && !commandLink_.Clock.hasExpired(LinkCloseWaitMs)) return TLinkStep::Pending;
            if (!IPLinkConnected) DText(20, QStringLiteral("UserCmd: Socket Disconnected"));
            return openCommandLink();
        case TCommandLink::Connecting:
            if (IPLinkConnected) {
                DText(20, QStringLiteral("UserCmd: Socket Connected"));
                PrevIPHost = commandLink_.Host;
                PrevIPPort = commandLink_.Port;
                commandLink_ = {};
                return TLinkStep::Ready;
            }
            if (!IPErrorSeen && !commandLink_.Clock.hasExpired(LinkConnectWaitMs)) return TLinkStep::Pending;
            commandLink_ = {};
            IPFailCount = qMin(IPFailCount + 1, 10);
            if (IPFailCount >= 10) DText(20, QStringLiteral("UserCmd: IP Open failed."));
            return TLinkStep::Failed;
        case TCommandLink::None: break;
        }
        return TLinkStep::Failed;
    } catch (const std::exception &e) {
        commandLink_ = {};
        TryErrLog(QStringLiteral("<InitAppUser>") + ExceptionText(e));
        return TLinkStep::Failed;
    }
}

void TCommEngine::AppuserCommFinish()
{
    try {
        // Whatever reply was awaited is given up, the login's too, and a link or a port's
        // rest under way (a port left closed is opened again by the next command).
        commandLink_ = {};
        if (State == TLineState::CmdPortRest) CurrentBusPort = -1;
        Drv.CloseUserFile();
        Drv.UserCmdPending = false;
        Drv.UserCmdRunning = false;
        Drv.UserCmdDone = true;
        // The link that must close closes as a poll cycle's does: the engine's next steps
        // wait for its disconnect before anything else.
        EndLineExchange(IniCfg.CommSetting.EnforceIPReconnect, true);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.AppuserCommFinish>") + ExceptionText(e));
    }
}

void TCommEngine::runCommandState(TLineState state)
{
    switch (state) {
    case TLineState::CmdSendBus: CommandSwitchBusState(); break;
    case TLineState::CmdWaitBus: CommandWaitBusState(); break;
    case TLineState::CmdSend: CommandSendState(); break;
    case TLineState::CmdReply: CommandReplyState(); break;
    case TLineState::CmdLogin: CommandLoginState(); break;
    case TLineState::CmdLink: CommandLinkState(); break;
    case TLineState::CmdPortRest: CommandPortRestState(); break;
    case TLineState::CmdUX8400: CommandUX8400State(); break;
    default: break;
    }
}

void TCommEngine::CommandSwitchBusState()
{
    try {
        State = TLineState::CmdWaitBus;
        Drv.SendSwitchBus();
        CommandWaitBusState();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommSwitchBus>") + ExceptionText(e));
        failCommand();
    }
}

void TCommEngine::CommandWaitBusState()
{
    try {
        Drv.WaitSwitchBus();
        if (Drv.BusSwitched) {
            // The bus is the command's: it goes out in this step.
            Drv.RetryCount = 0;
            State = TLineState::CmdSend;
            CommandSendState();
        } else if (Drv.SwitchTimedOut) {
            ++Drv.RetryCount;
            if (Drv.RetryCount < CommMaxRetry) {
                State = TLineState::CmdSendBus;
            } else {
                ShowErrorScanMessage(QStringLiteral("Switch Error -") + Drv.UserCmdDevice);
                failCommand();
            }
        } else {
            State = TLineState::CmdWaitBus;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.WaitUserCommSwitchBus>") + ExceptionText(e));
        failCommand();
    }
}

void TCommEngine::CommandSendState()
{
    try {
        const int unit = Drv.CurrentUnit;
        if (Drv.DeviceAddress.trimmed().isEmpty() && MultiCommOn) {
            const int bus = (unit - 1) / 16 + 1;
            if (IndiCommOn) {
                SicsBusNo = bus;
            } else {
                const TBusPort entry = bus >= 1 && bus < int(BusPortTable.size()) ? BusPortTable[bus] : TBusPort{};
                const int port = entry.Port;
                DText(20, QStringLiteral("<SendUserCommState> unit_no=") + QString::number(unit) +
                              QStringLiteral("  Switch to bus ") + QString::number(bus) + QStringLiteral(" COM") +
                              QString::number(port) + QStringLiteral(" Prev COM=") + QString::number(CurrentBusPort));
                if (port != CurrentBusPort) {
                    try {
                        DText(20, QStringLiteral("Switched to Com ") + QString::number(port));
                        TComPort *own = commPort();
                        if (!Hooks.OpenBusPort && own) own->Close();
                    } catch (const std::exception &e) {
                        commandPortFailed(e);
                        return;
                    }
                    // The port rests between its close and its open: the next steps count
                    // the rest (CmdPortRest); without a rest it opens at once.
                    commandPort_.Port = port;
                    commandPort_.Baud = entry.Baud;
                    commandPort_.Clock.start();
                    State = TLineState::CmdPortRest;
                    if (IniCfg.CommSetting.CommSwitchDelayMSec > 0) return;
                    CommandPortRestState();
                    return;
                }
            }
        }
        sendCommandOnPort();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommState>") + ExceptionText(e));
        Drv.CloseUserFile();
        failCommand();
    }
}

void TCommEngine::commandPortFailed(const std::exception &e)
{
    TryErrLog(QStringLiteral("<Serial.SendUserCommState>") + ExceptionText(e));
    CurrentBusPort = -1;
    SetLED(CurrentReader.UnitNo % 16, 0, QStringLiteral("Comm Error"));
    Drv.CloseUserFile();
    failCommand();
}

void TCommEngine::CommandPortRestState()
{
    try {
        if (!commandPort_.Clock.hasExpired(IniCfg.CommSetting.CommSwitchDelayMSec)) return;
        const int port = commandPort_.Port;
        try {
            TComPort *own = commPort();
            if (port < 1 || port > 32) {
                TryErrLog(QStringLiteral("<SendUserCommState> Not Com1..Com32"));
                CurrentBusPort = -1;
                if (own && !Hooks.OpenBusPort) ::SetCommPort(*own, 1);
                Drv.CloseUserFile();
                failCommand();
                return;
            }
            const int listed = commandPort_.Baud == 0 ? CommBaudRate : commandPort_.Baud;
            const int baud = (listed == 1200 || listed == 4800 || listed == 9600 || listed == 19200 || listed == 38400)
                                 ? listed
                                 : 2400;
            if (Hooks.OpenBusPort) {
                Hooks.OpenBusPort(port, baud);
            } else if (own) {
                ::SetCommPort(*own, port);
                SetBaud(*own, baud);
                own->Open();
            }
            CurrentBusPort = port;
            DText(20, QStringLiteral("COM") + QString::number(port) + QStringLiteral(" - OK"));
        } catch (const std::exception &e) {
            commandPortFailed(e);
            return;
        }
        State = TLineState::CmdSend;
        sendCommandOnPort();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommState>") + ExceptionText(e));
        Drv.CloseUserFile();
        failCommand();
    }
}

// The command's port or link is ready: the converter's login where it asks for one, then
// the command.
void TCommEngine::sendCommandOnPort()
{
    CurrentDeviceVersion = Drv.ScanList().GetVersion(Drv.UserCmdDevice);
    if (LanLoginMode == 1) DText(20, QStringLiteral("ver=") + CurrentDeviceVersion);
    if (LanLoginState(TLineState::CmdLogin, true, [this] { commandLoginFailed(); })) sendCommand();
}

void TCommEngine::CommandLoginState()
{
    try {
        if (LanLoginState(TLineState::CmdLogin, false, [this] { commandLoginFailed(); })) sendCommand();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommState>") + ExceptionText(e));
        Drv.CloseUserFile();
        failCommand();
    }
}

// A refused or unanswered login ends the command as failed, its link released.
void TCommEngine::commandLoginFailed()
{
    Drv.UserCmdFailed = true;
    FinishCommandDirect();
}

void TCommEngine::sendCommand()
{
    // A try after a time-out starts from a clean receiver: a partial answer of the last
    // try must not be read as the start of this one.
    if (Drv.RetryCount > 0) Drv.ResetReceive();
    // Bytes that came before the command went out cannot answer it (the late rest of an
    // earlier exchange on the same link): they go, so the reply is read from its start.
    Drv.ClearRx();
    State = TLineState::CmdReply;
    cmdDropsAtSend_ = Drv.FramesNotSent;
    cmdTryOut_ = true;
    Drv.SendUserCommand();
    CommandReplyState();
}

void TCommEngine::CommandReplyState()
{
    try {
        Drv.Wait_User();
        if (Drv.EndOfReply) {
            Drv.CloseUserFile();
            AppuserCommFinish();
            return;
        }
        if (!Drv.TimedOut) return;
        DText(20, QStringLiteral("Send.Dev - TimeOut ") + QString::number(Drv.RetryCount));
        // The line took this try whole: the controller may have carried it out unanswered.
        if (std::exchange(cmdTryOut_, false) && Drv.FramesNotSent == cmdDropsAtSend_) cmdLeft_ = true;
        ++Drv.RetryCount;
        if (Drv.RetryCount >= CommMaxRetry) {
            ShowErrorScanMessage(QStringLiteral("Send Error -") + Drv.UserCmdDevice);
            if (cmdLeft_) {
                // Sent, never answered: told as of unknown outcome, and its answer, should it
                // still come, is logged.
                CommandUnanswered = true;
                Drv.AwaitLateAnswer(Drv.ExpectedHeader.left(3), Drv.UserCmdDevice, TWireProtocol::CommandName(Drv.UserCmdCode));
            }
            failCommand();
            return;
        }
        LanLogout();
        State = TLineState::CmdSend;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.OnUserCommState>") + ExceptionText(e));
        failCommand();
    }
}
