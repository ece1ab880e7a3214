// The user-command states 111 to 118 of the driver's state word, stepped by CommTimer:
// the link is taken (a TCP connection for a device with an address: the connection before
// closes and the command's own is made, 116), the bus switched, the serial port of the
// command's bus rests between its close and its open (117), the LAN converter's login
// answered (115), the command sent and its reply awaited, with the configured number of
// tries; a UX8400 terminal's command is handed to its program, whose answer is awaited
// (118). Every wait is a state: the step returns to the event loop and the next one goes
// on when the socket's event, the answer or the time-out has come. At the command's end a
// link that must close closes the way a poll cycle's does (the engine's next steps wait
// for its disconnect).

#include "comm/commands/UserCommands.h"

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

void TUserCommands::failCommand()
{
    AppuserCommFinish();
    Drv.UserCmdFailed = true;
}

void TUserCommands::StartUserCommState()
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
        const TLinkStep link = initAppUserComm();
        if (link == TLinkStep::Failed) {
            linkFailed();
            return;
        }
        if (link == TLinkStep::Pending) {
            // The socket's events are looked for at the next steps (state 116).
            Engine.State = TLineState::CmdLink;
            return;
        }
        startOnLink();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.StartUserCommState>") + ExceptionText(e));
        failCommand();
    }
}

// A UX8400 terminal is reached through its companion program, not the wire: the program
// is started here and its answer looked for at the next steps (state 118).
void TUserCommands::startUX8400Command()
{
    Drv.UserCmdPending = false;
    Drv.UserCmdRunning = true;
    CommLinkOwner = 2;
    if (!Engine.UX8400CommandStart(Drv.UserCmdUnit, ux8400Code(Drv.UserCmdCode), QString::fromLatin1(Drv.UserCmdData),
                                   Drv.DeviceAddress)) {
        Drv.UserCmdFailed = true;
        finishDirect();
        return;
    }
    Engine.State = TLineState::CmdUX8400;
    // A program that answered at once is read in this step.
    UX8400UserCommState();
}

void TUserCommands::UX8400UserCommState()
{
    bool ok = false;
    if (!Engine.UX8400CommandStep(ok)) return;
    Drv.UserCmdFailed = !ok;
    finishDirect();
}

void TUserCommands::linkFailed()
{
    DText(20, QStringLiteral("StartUserComm - InitAppUser (IP) failed - Exit."));
    failCommand();
}

void TUserCommands::LinkUserCommState()
{
    try {
        const TLinkStep link = stepLink();
        if (link == TLinkStep::Pending) return;
        if (link == TLinkStep::Failed) {
            linkFailed();
            return;
        }
        startOnLink();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.StartUserCommState>") + ExceptionText(e));
        failCommand();
    }
}

// The command's link is there: its device is checked and the bus switched.
void TUserCommands::startOnLink()
{
    try {
        // Dial-up sites: the command's own device must be reachable on the line that is up.
        if (Engine.Hooks.ModemSitesShown && Engine.Hooks.ModemSitesShown()) {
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
        Engine.State = TLineState::CmdSendBus;
        Drv.RetryCount = 0;
        SendUserCommSwitchBus();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.StartUserCommState>") + ExceptionText(e));
        failCommand();
    }
}

TUserCommands::TLinkStep TUserCommands::initAppUserComm()
{
    try {
        Drv.ResetReceive();
        Drv.UserCmdPending = false;
        Drv.UserCmdRunning = true;
        CommLinkOwner = 2;
        const QString address = Drv.DeviceAddress.trimmed();
        if (address.isEmpty()) return TLinkStep::Ready;
        return beginLink(address);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.InitAppUserComm>") + ExceptionText(e));
        return TLinkStep::Failed;
    }
}

bool TUserCommands::OpenDeviceLink(const QString &address)
{
    // For a caller outside the engine's step that may wait: the same steps, waited for here.
    TLinkStep step = beginLink(address);
    while (step == TLinkStep::Pending) {
        Engine.sleep(50);
        step = stepLink();
    }
    return step == TLinkStep::Ready;
}

TUserCommands::TLinkStep TUserCommands::beginLink(const QString &address)
{
    link_ = {};
    try {
        const int port = ExtPort(address, LanPort);
        const QString host = DeviceHost(address, IPByDomainName);
        DText(20, QStringLiteral("SendDev: Soc:") + Engine.socketHost() + QStringLiteral(" Cur:") + host +
                      QStringLiteral(" Prv:") + PrevIPHost);
        // An open connection serves the command only when it goes to the same host and
        // port (a terminal server carries several devices on ports of their own).
        if (!IniCfg.CommSetting.EnforceIPReconnect && IPFailCount <= 0 && Engine.socketActive() && IPLinkConnected &&
            TCommEngine::SameHost(Engine.socketHost(), host) && port == Engine.PrevIPPort)
            return TLinkStep::Ready;
        link_.Address = address;
        link_.Host = host;
        link_.Port = port;
        if (Engine.socketActive()) {
            Engine.socketClose();
            DText(20, QStringLiteral("UserCmd: Close Socket."));
            // The disconnect event comes from the event loop: the next steps look for it.
            link_.Phase = TLinkOpen::Closing;
            link_.Clock.start();
            return stepLink();
        }
        return openLink();
    } catch (const std::exception &e) {
        link_ = {};
        TryErrLog(QStringLiteral("<InitAppUser>") + ExceptionText(e));
        return TLinkStep::Failed;
    }
}

TUserCommands::TLinkStep TUserCommands::openLink()
{
    DText(20, QStringLiteral("open Socket UserCmd:") + link_.Address + QLatin1Char(',') + QString::number(link_.Port));
    IPLinkConnected = false;
    IPErrorSeen = false;
    if (Engine.socketActive()) {
        link_ = {};
        return TLinkStep::Failed;
    }
    PrevIPHost.clear();
    Engine.socketOpen(link_.Host, link_.Port);
    // The connection is made from the event loop: the next steps look for it.
    link_.Phase = TLinkOpen::Connecting;
    link_.Clock.start();
    return stepLink();
}

TUserCommands::TLinkStep TUserCommands::stepLink()
{
    try {
        switch (link_.Phase) {
        case TLinkOpen::Closing:
            if (IPLinkConnected && !link_.Clock.hasExpired(LinkCloseWaitMs)) return TLinkStep::Pending;
            if (!IPLinkConnected) DText(20, QStringLiteral("UserCmd: Socket Disconnected"));
            return openLink();
        case TLinkOpen::Connecting:
            if (IPLinkConnected) {
                DText(20, QStringLiteral("UserCmd: Socket Connected"));
                PrevIPHost = link_.Host;
                Engine.PrevIPPort = link_.Port;
                link_ = {};
                return TLinkStep::Ready;
            }
            if (!IPErrorSeen && !link_.Clock.hasExpired(LinkConnectWaitMs)) return TLinkStep::Pending;
            link_ = {};
            IPFailCount = qMin(IPFailCount + 1, 10);
            if (IPFailCount >= 10) DText(20, QStringLiteral("UserCmd: IP Open failed."));
            return TLinkStep::Failed;
        case TLinkOpen::None: break;
        }
        return TLinkStep::Failed;
    } catch (const std::exception &e) {
        link_ = {};
        TryErrLog(QStringLiteral("<InitAppUser>") + ExceptionText(e));
        return TLinkStep::Failed;
    }
}

void TUserCommands::AppuserCommFinish()
{
    try {
        // Whatever reply was awaited is given up, the login's too, and a link or a port's
        // rest under way (a port left closed is opened again by the next command).
        link_ = {};
        if (Engine.State == TLineState::CmdPortRest) CurrentBusPort = -1;
        closeUserFile();
        Drv.UserCmdPending = false;
        Drv.UserCmdRunning = false;
        Drv.UserCmdDone = true;
        // The link that must close closes as a poll cycle's does: the engine's next steps
        // wait for its disconnect before anything else.
        Engine.EndLineExchange(IniCfg.CommSetting.EnforceIPReconnect, true);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.AppuserCommFinish>") + ExceptionText(e));
    }
}

void TUserCommands::RunUserCommState(TLineState state)
{
    switch (state) {
    case TLineState::CmdSendBus: SendUserCommSwitchBus(); break;
    case TLineState::CmdWaitBus: WaitUserCommSwitchBus(); break;
    case TLineState::CmdSend: SendUserCommState(); break;
    case TLineState::CmdReply: OnUserCommState(); break;
    case TLineState::CmdLogin: LoginUserCommState(); break;
    case TLineState::CmdLink: LinkUserCommState(); break;
    case TLineState::CmdPortRest: PortRestUserCommState(); break;
    case TLineState::CmdUX8400: UX8400UserCommState(); break;
    default: break;
    }
}

void TUserCommands::SendUserCommSwitchBus()
{
    try {
        Engine.State = TLineState::CmdWaitBus;
        Drv.SendSwitchBus();
        WaitUserCommSwitchBus();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommSwitchBus>") + ExceptionText(e));
        failCommand();
    }
}

void TUserCommands::WaitUserCommSwitchBus()
{
    try {
        Drv.WaitSwitchBus();
        if (Drv.BusSwitched) {
            // The bus is the command's: it goes out in this step.
            Drv.RetryCount = 0;
            Engine.State = TLineState::CmdSend;
            SendUserCommState();
        } else if (Drv.SwitchTimedOut) {
            ++Drv.RetryCount;
            if (Drv.RetryCount < CommMaxRetry) {
                Engine.State = TLineState::CmdSendBus;
            } else {
                Engine.ShowErrorScanMessage(QStringLiteral("Switch Error -") + Drv.UserCmdDevice);
                failCommand();
            }
        } else {
            Engine.State = TLineState::CmdWaitBus;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.WaitUserCommSwitchBus>") + ExceptionText(e));
        failCommand();
    }
}

void TUserCommands::SendUserCommState()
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
                        TComPort *own = Engine.commPort();
                        if (!Engine.Hooks.OpenBusPort && own) own->Close();
                    } catch (const std::exception &e) {
                        busPortFailed(e);
                        return;
                    }
                    // The port rests between its close and its open: the next steps count
                    // the rest (state 117); without a rest it opens at once.
                    restPort_.Port = port;
                    restPort_.Baud = entry.Baud;
                    restPort_.Clock.start();
                    Engine.State = TLineState::CmdPortRest;
                    if (IniCfg.CommSetting.CommSwitchDelayMSec > 0) return;
                    PortRestUserCommState();
                    return;
                }
            }
        }
        sendOnPort();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommState>") + ExceptionText(e));
        closeUserFile();
        failCommand();
    }
}

void TUserCommands::busPortFailed(const std::exception &e)
{
    TryErrLog(QStringLiteral("<Serial.SendUserCommState>") + ExceptionText(e));
    CurrentBusPort = -1;
    Engine.SetLED(Engine.CurrentReader.UnitNo % 16, 0, QStringLiteral("Comm Error"));
    closeUserFile();
    failCommand();
}

void TUserCommands::PortRestUserCommState()
{
    try {
        if (!restPort_.Clock.hasExpired(IniCfg.CommSetting.CommSwitchDelayMSec)) return;
        const int port = restPort_.Port;
        try {
            TComPort *own = Engine.commPort();
            if (port < 1 || port > 32) {
                TryErrLog(QStringLiteral("<SendUserCommState> Not Com1..Com32"));
                CurrentBusPort = -1;
                if (own && !Engine.Hooks.OpenBusPort) ::SetCommPort(*own, 1);
                closeUserFile();
                failCommand();
                return;
            }
            const int listed = restPort_.Baud == 0 ? CommBaudRate : restPort_.Baud;
            const int baud = (listed == 1200 || listed == 4800 || listed == 9600 || listed == 19200 || listed == 38400)
                                 ? listed
                                 : 2400;
            if (Engine.Hooks.OpenBusPort) {
                Engine.Hooks.OpenBusPort(port, baud);
            } else if (own) {
                ::SetCommPort(*own, port);
                SetBaud(*own, baud);
                own->Open();
            }
            CurrentBusPort = port;
            DText(20, QStringLiteral("COM") + QString::number(port) + QStringLiteral(" - OK"));
        } catch (const std::exception &e) {
            busPortFailed(e);
            return;
        }
        Engine.State = TLineState::CmdSend;
        sendOnPort();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommState>") + ExceptionText(e));
        closeUserFile();
        failCommand();
    }
}

// The command's port or link is ready: the converter's login where it asks for one, then
// the command.
void TUserCommands::sendOnPort()
{
    CurrentDeviceVersion = Drv.ScanList().GetVersion(Drv.UserCmdDevice);
    if (LanLoginMode == 1) DText(20, QStringLiteral("ver=") + CurrentDeviceVersion);
    if (Engine.LanLoginState(TLineState::CmdLogin, true, [this] { loginFailed(); })) sendUserCommand();
}

void TUserCommands::LoginUserCommState()
{
    try {
        if (Engine.LanLoginState(TLineState::CmdLogin, false, [this] { loginFailed(); })) sendUserCommand();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommState>") + ExceptionText(e));
        closeUserFile();
        failCommand();
    }
}

// A refused or unanswered login ends the command as failed, its link released.
void TUserCommands::loginFailed()
{
    Drv.UserCmdFailed = true;
    finishDirect();
}

void TUserCommands::sendUserCommand()
{
    // A try after a time-out starts from a clean receiver: a partial answer of the last
    // try must not be read as the start of this one.
    if (Drv.RetryCount > 0) Drv.ResetReceive();
    // Bytes that came before the command went out cannot answer it (the late rest of an
    // earlier exchange on the same link): they go, so the reply is read from its start.
    Drv.ClearRx();
    Engine.State = TLineState::CmdReply;
    cmdDropsAtSend_ = Drv.FramesNotSent;
    cmdTryOut_ = true;
    Drv.SendUserCommand();
    OnUserCommState();
}

void TUserCommands::OnUserCommState()
{
    try {
        Drv.Wait_User();
        if (Drv.EndOfReply) {
            closeUserFile();
            AppuserCommFinish();
            return;
        }
        if (!Drv.TimedOut) return;
        DText(20, QStringLiteral("Send.Dev - TimeOut ") + QString::number(Drv.RetryCount));
        // The line took this try whole: the controller may have carried it out unanswered.
        if (std::exchange(cmdTryOut_, false) && Drv.FramesNotSent == cmdDropsAtSend_) cmdLeft_ = true;
        ++Drv.RetryCount;
        if (Drv.RetryCount >= CommMaxRetry) {
            Engine.ShowErrorScanMessage(QStringLiteral("Send Error -") + Drv.UserCmdDevice);
            if (cmdLeft_) {
                // Sent, never answered: told as of unknown outcome, and its answer, should it
                // still come, is logged.
                LastOutcomeUnknown = LastNoAnswerFromController = true;
                Drv.AwaitLateAnswer(Drv.ExpectedHeader.left(3), Drv.UserCmdDevice, TWireProtocol::CommandName(Drv.UserCmdCode));
            }
            failCommand();
            return;
        }
        Engine.LanLogout();
        Engine.State = TLineState::CmdSend;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.OnUserCommState>") + ExceptionText(e));
        failCommand();
    }
}
