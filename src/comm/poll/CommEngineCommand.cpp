// An operator command's states (CmdSendBus to CmdUX8400), stepped by CommTimer as the poll
// cycle's are: the link is taken (a TCP connection for a device with an address: the
// connection before closes and the command's own is made, CloseWait and ConnectWait as a
// cycle's), the bus switched, the serial port of the command's bus rests between its close
// and its open (BusDelay, the cycle's own), the LAN converter's login answered (LoginWait,
// the poll cycle's own), the command sent and its reply awaited, with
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
#include "core/StopWaits.h"
#include "platform/Compat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <exception>
#include <utility>

void TCommEngine::CommandPlaced()
{
    cmdTryOut_ = cmdLeft_ = false;
    CommandUnanswered = false;
}

QString TCommEngine::UX8400Code(quint8 code) { return code == 5 ? QStringLiteral("DT") : QString(); }

// The end of a command that went another way than the wire.
void TCommEngine::FinishCommandDirect()
{
    Drv.TimedOut = true;
    Drv.CloseUserFile();
    State = TLineState::Idle;
    Line.Owner = TLineOwner::None;
    Command.Pending = false;
    Command.Running = false;
    Command.Done = true;
}

void TCommEngine::failCommand()
{
    AppuserCommFinish();
    Command.Failed = true;
}

void TCommEngine::StartCommandState()
{
    try {
        if (Line.Owner == TLineOwner::Command) {
            DText(20, QStringLiteral("StartUserComm - COMM_STAT_USER - Exit."));
            return;
        }
        // The line addresses the command's device from here on (the next cycle sets its own).
        Device.Address = Command.Device.Address;
        if (Command.Device.Model == QLatin1String("UX8400")) {
            startUX8400Command();
            return;
        }
        const TLinkStep link = initCommandLink();
        if (link == TLinkStep::Failed) {
            commandLinkFailed();
            return;
        }
        if (link == TLinkStep::Pending) {
            // The socket's events are looked for at the next steps, in the link's states.
            State = linkWaitState();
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
    Command.Pending = false;
    Command.Running = true;
    Line.Owner = TLineOwner::Command;
    if (!UX8400CommandStart(Command.Device.Unit, UX8400Code(Command.Code), QString::fromLatin1(Command.Data),
                            Command.Device.Address)) {
        Command.Failed = true;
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
    Command.Failed = !ok;
    FinishCommandDirect();
}

void TCommEngine::commandLinkFailed()
{
    DText(20, QStringLiteral("StartUserComm - InitAppUser (IP) failed - Exit."));
    failCommand();
}

void TCommEngine::commandLinkStep(TLinkStep step)
{
    switch (step) {
    case TLinkStep::Ready: startCommandOnLink(); return;
    case TLinkStep::Pending: State = linkWaitState(); return;
    case TLinkStep::Failed: commandLinkFailed(); return;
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
                    if (m.Name == Command.Device.Name) listed = true;
                if (!listed) {
                    DText(10, QStringLiteral("StartUserComm - not on the modem line: ") + Command.Device.Name);
                    failCommand();
                    return;
                }
            } else if (!NetEdition && !StdEdition && (Command.Device.Unit < 1 || Command.Device.Unit > 16)) {
                TryErrLog(QStringLiteral("Device Number Not supported :") + QString::number(Command.Device.Unit) +
                          QStringLiteral(" Not In [1..") + QStringLiteral("16") + QStringLiteral("]"));
                failCommand();
                return;
            }
        }
        addressDevice(Command.Device);
        const QString model = Command.Device.Model;
        Command.Reply.RecordSize = model.contains(QLatin1String("0L")) && model != QLatin1String("OV5500L")
                                       ? IniCfg.Options.OV5500L7UploadRecSize
                                       : 20;
        if (Device.Name.isEmpty()) {
            failCommand();
            return;
        }
        State = TLineState::CmdSendBus;
        tries_ = 0;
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
        Command.Reply.Text.clear();
        Command.Pending = false;
        Command.Running = true;
        Line.Owner = TLineOwner::Command;
        const QString address = Command.Device.Address.trimmed();
        if (address.isEmpty()) return TLinkStep::Ready;
        return beginLink(address, true);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.InitAppUserComm>") + ExceptionText(e));
        return TLinkStep::Failed;
    }
}

bool TCommEngine::OpenDeviceLink(const QString &address)
{
    // For a caller outside the engine's step that may wait: the same steps, waited for here.
    TLinkStep step = beginLink(address, true);
    while (step == TLinkStep::Pending) {
        sleep(50);
        step = stepLink();
    }
    return step == TLinkStep::Ready;
}

void TCommEngine::addressDevice(const TAddressedDevice &device)
{
    Device.Name = ShortString(device.Name, 30);
    Device.Model = ShortString(device.Model, 20);
    Device.Unit = device.Unit;
    Device.Address = device.Address;
}

bool TCommEngine::TakeJobDevice(const TAddressedDevice &device)
{
    addressDevice(device);
    jobLoggedIn_ = false;
    if (device.Address.isEmpty()) return true;
    // The link serves the reader as a command's does: its version chooses the LAN transform.
    Line.DeviceVersion = Drv.ScanList().GetVersion(device.Name);
    if (!OpenDeviceLink(device.Address)) {
        DText(0, QStringLiteral("Line job: no link to ") + device.Address);
        return false;
    }
    if (!LanLoginDevice()) return true;
    // The LAN converter's login of the unit's frame around the job's exchanges: the engine's
    // login state reads the answers at its steps, this wait gives the thread back meanwhile.
    jobLogin_ = TJobLogin::Pending;
    if (BeginLanLogin(TLoginFor::Job)) jobLogin_ = TJobLogin::LoggedIn;
    QElapsedTimer waited;
    waited.start();
    while (jobLogin_ == TJobLogin::Pending) {
        if (DeviceWaitsAborted() || waited.hasExpired(JobLoginWaitMs)) {
            // The engine's steps did not end it in time (they rest while the station stops):
            // the login is given up here, and the line left at rest.
            DText(10, QStringLiteral("Line job: the login at ") + device.Address + QStringLiteral(" was given up"));
            login_.Abandon();
            if (State == TLineState::LoginWait && loginFor_ == TLoginFor::Job) State = TLineState::Idle;
            jobLogin_ = TJobLogin::Failed;
            break;
        }
        sleep(50);
    }
    const bool loggedIn = std::exchange(jobLogin_, TJobLogin::None) == TJobLogin::LoggedIn;
    if (!loggedIn) DText(10, QStringLiteral("Line job: no login at ") + device.Address);
    jobLoggedIn_ = loggedIn;
    return loggedIn;
}

void TCommEngine::SendJobFrame(const QByteArray &frame)
{
    Drv.ClearRx();
    Drv.SendFrame(Device, frame);
}

QByteArray TCommEngine::TakeJobReply()
{
    QByteArray bytes;
    while (Drv.RxAvailable()) bytes.append(char(Drv.ReadRxByte()));
    return bytes;
}

void TCommEngine::ReleaseJobDevice()
{
    if (std::exchange(jobLoggedIn_, false)) IPLogout(Drv, Device, (Device.Unit - 1) % 16);
}

void TCommEngine::AppuserCommFinish()
{
    try {
        // Whatever reply was awaited is given up, the login's too, and a link or a port's
        // rest under way (a port left closed is opened again by the next command).
        linkOpen_ = {};
        if (State == TLineState::BusDelay && busRest_.Command) Line.BusPort = -1;
        Drv.CloseUserFile();
        Command.Pending = false;
        Command.Running = false;
        Command.Done = true;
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
    case TLineState::CmdUX8400: CommandUX8400State(); break;
    default: break;
    }
}

void TCommEngine::CommandSwitchBusState()
{
    try {
        State = TLineState::CmdWaitBus;
        Drv.SendSwitchBus(Device);
        CommandWaitBusState();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommSwitchBus>") + ExceptionText(e));
        failCommand();
    }
}

void TCommEngine::CommandWaitBusState()
{
    try {
        Drv.WaitSwitchBus(Device);
        if (Drv.BusSwitched) {
            // The bus is the command's: it goes out in this step.
            tries_ = 0;
            State = TLineState::CmdSend;
            CommandSendState();
        } else if (Drv.SwitchTimedOut) {
            ++tries_;
            if (tries_ < CommMaxRetry) {
                State = TLineState::CmdSendBus;
            } else {
                ShowErrorScanMessage(QStringLiteral("Switch Error -") + Command.Device.Name);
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
        const int unit = Device.Unit;
        if (!Command.Device.OnLink() && MultiCommOn) {
            const int bus = (unit - 1) / 16 + 1;
            if (IndiCommOn) {
                Drv.SicsBusNo = bus;
            } else {
                const TBusPort entry = bus >= 1 && bus < int(BusPortTable.size()) ? BusPortTable[bus] : TBusPort{};
                const int port = entry.Port;
                DText(20, QStringLiteral("<SendUserCommState> unit_no=") + QString::number(unit) +
                              QStringLiteral("  Switch to bus ") + QString::number(bus) + QStringLiteral(" COM") +
                              QString::number(port) + QStringLiteral(" Prev COM=") + QString::number(Line.BusPort));
                if (port != Line.BusPort) {
                    try {
                        DText(20, QStringLiteral("Switched to Com ") + QString::number(port));
                        TComPort *own = commPort();
                        if (!Hooks.OpenBusPort && own) own->Close();
                    } catch (const std::exception &e) {
                        commandPortFailed(e);
                        return;
                    }
                    // The port rests between its close and its open: the next steps count
                    // the rest (BusDelay, as a cycle's); without a rest it opens at once.
                    restBusPort(true, port, entry.Baud);
                    return;
                }
            }
        }
        sendCommandOnPort();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommState>") + ExceptionText(e));
        failCommand();
    }
}

void TCommEngine::commandPortFailed(const std::exception &e)
{
    TryErrLog(QStringLiteral("<Serial.SendUserCommState>") + ExceptionText(e));
    Line.BusPort = -1;
    SetLED(CurrentReader.UnitNo % 16, 0, QStringLiteral("Comm Error"));
    failCommand();
}

void TCommEngine::commandPortRested()
{
    try {
        const int port = busRest_.Port;
        try {
            if (port < 1 || port > 32) {
                TryErrLog(QStringLiteral("<SendUserCommState> Not Com1..Com32"));
                Line.BusPort = -1;
                TComPort *own = commPort();
                if (own && !Hooks.OpenBusPort) ::SetCommPort(*own, 1);
                failCommand();
                return;
            }
            openBusPort(port, busRest_.Baud);
            Line.BusPort = port;
            DText(20, QStringLiteral("COM") + QString::number(port) + QStringLiteral(" - OK"));
        } catch (const std::exception &e) {
            commandPortFailed(e);
            return;
        }
        State = TLineState::CmdSend;
        sendCommandOnPort();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendUserCommState>") + ExceptionText(e));
        failCommand();
    }
}

// The command's port or link is ready: the converter's login where it asks for one, then
// the command.
void TCommEngine::sendCommandOnPort()
{
    Line.DeviceVersion = Drv.ScanList().GetVersion(Command.Device.Name);
    if (LanLoginMode == 1) DText(20, QStringLiteral("ver=") + Line.DeviceVersion);
    if (BeginLanLogin(TLoginFor::Command)) sendCommand();
}

// A refused or unanswered login ends the command as failed, its link released.
void TCommEngine::commandLoginFailed()
{
    Command.Failed = true;
    FinishCommandDirect();
}

void TCommEngine::sendCommand()
{
    // A try after a time-out starts from a clean receiver: a partial answer of the last
    // try must not be read as the start of this one.
    if (tries_ > 0) {
        Drv.ResetReceive();
        Command.Reply.Text.clear();
    }
    // Bytes that came before the command went out cannot answer it (the late rest of an
    // earlier exchange on the same link): they go, so the reply is read from its start.
    Drv.ClearRx();
    State = TLineState::CmdReply;
    cmdDropsAtSend_ = Drv.FramesNotSent;
    cmdTryOut_ = true;
    Drv.SendUserCommand(Device, Command.Code, Command.Data);
    CommandReplyState();
}

void TCommEngine::CommandReplyState()
{
    try {
        Drv.Wait_User(Device, Command.Reply);
        if (Drv.EndOfReply) {
            AppuserCommFinish();
            return;
        }
        if (!Drv.TimedOut) return;
        DText(20, QStringLiteral("Send.Dev - TimeOut ") + QString::number(tries_));
        // The line took this try whole: the controller may have carried it out unanswered.
        if (std::exchange(cmdTryOut_, false) && Drv.FramesNotSent == cmdDropsAtSend_) cmdLeft_ = true;
        ++tries_;
        if (tries_ >= CommMaxRetry) {
            ShowErrorScanMessage(QStringLiteral("Send Error -") + Command.Device.Name);
            if (cmdLeft_) {
                // Sent, never answered: told as of unknown outcome, and its answer, should it
                // still come, is logged.
                CommandUnanswered = true;
                Drv.AwaitLateAnswer(Drv.ExpectedHeader.left(3), Command.Device.Name, TWireProtocol::CommandName(Command.Code));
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
