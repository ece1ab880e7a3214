// The poll engine's LAN link: the socket of the device of the cycle is reused, closed and
// opened, the converter's login is made around each poll, and the link is closed at the end
// of a cycle where it must be. Each of these waits is a state (or, for the close at the end
// of a cycle, a wait that the next steps look at first): the step returns to the event loop
// and the engine goes on when the socket's event or the answer has come, or its time is up.

#include "comm/poll/CommEngine.h"

#include "comm/wire/LanCipher.h"
#include "comm/wire/LanLogin.h"
#include "comm/wire/LinkLeds.h"
#include "comm/wire/PollState.h"
#include "comm/wire/TcpLink.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/LogLevel.h"
#include "core/Logger.h"
#include "platform/Compat.h"

#include <exception>

// The LAN socket: the installed hooks, else the main form's TCP link.
bool TCommEngine::socketActive() const
{
    if (Hooks.IPSocketActive) return Hooks.IPSocketActive();
    return IPLink && IPLink->Active();
}

QString TCommEngine::socketHost() const
{
    if (Hooks.IPSocketHost) return Hooks.IPSocketHost();
    return IPLink ? IPLink->RemoteHost() : QString();
}

void TCommEngine::socketClose()
{
    if (Hooks.IPSocketClose) Hooks.IPSocketClose();
    else if (IPLink) IPLink->Close();
}

void TCommEngine::socketOpen(const QString &host, int port)
{
    if (Hooks.IPSocketOpen) Hooks.IPSocketOpen(host, port);
    else if (IPLink) IPLink->Open(host, quint16(port));
}

bool TCommEngine::keepLink()
{
    // The installed hooks' socket keeps nothing; a link that failed is made afresh.
    if (Hooks.IPSocketClose || !IPLink || IniCfg.CommSetting.EnforceIPReconnect || IPFailCount != 0 || !IPLinkConnected) return false;
    if (!IPLink->Keep()) return false;
    DText(20, QStringLiteral("Poll.Keep.Sock"));
    return true;
}

void TCommEngine::closeKeptLinks()
{
    if (!Hooks.IPSocketClose && IPLink) IPLink->CloseKept();
}

qint64 TCommEngine::linkWaitMs() { return qint64(IniCfg.CommSetting.IPTimeOut50ms) * 50; }

void TCommEngine::connectFailed()
{
    const QString name = CurrentReader.Name;
    DText(0, QStringLiteral("Failed to connect to remote T.Server: ") + name);
    DevDown();
    SetLED(Drv.CurrentUnit % 16, 0, InIntern(661, QStringLiteral("Error - ")) + name);
    State = TLineState::Start;
}

void TCommEngine::ConnectWaitState()
{
    try {
        if (IPLinkConnected) {
            connecting_ = false;
            DText(20, QStringLiteral("PSC.Connected"));
            PrevIPHost = pendingHost_;
            PrevIPPort = pendingPort_;
            CommLinkOwner = 1;
            Drv.ResetPollReceive();
            beginExchange();
            return;
        }
        if (!ScanningOn) {
            connecting_ = false;
            AppPollFinish();
            connectFailed();
            return;
        }
        if (IPErrorSeen || connectClock_.hasExpired(linkWaitMs())) {
            connecting_ = false;
            DText(20, QStringLiteral("PSC.Conn.Failed (") + QString::number(IPFailCount) + QLatin1Char(')'));
            IPFailCount = qMin(IPFailCount + 1, 10);
            AppPollFinish();
            connectFailed();
        }
    } catch (const std::exception &e) {
        connecting_ = false;
        DText(999, QStringLiteral("<SR.ConnectWaitState>") + ExceptionText(e));
        AppPollFinish();
        State = TLineState::Start;
    }
}

bool TCommEngine::InitAppPoll()
{
    try {
        if (Drv.DeviceAddress.isEmpty()) {
            CommLinkOwner = 1;
            Drv.ResetPollReceive();
            return true;
        }
        try {
            const QString address = Drv.DeviceAddress;
            const int port = ExtPort(address, LanPort);
            const QString host = DeviceHost(address, IPByDomainName);
            // One host may serve several devices on ports of their own (a terminal server):
            // the open connection only serves a device of the same host and port.
            // The port first: converters on one host differ only by it, and it costs no text.
            const bool reuse = !IniCfg.CommSetting.EnforceIPReconnect && IPFailCount == 0 && socketActive() &&
                               IPLinkConnected && port == PrevIPPort && SameHost(socketHost(), host);
            if (reuse) {
                CommLinkOwner = 1;
                Drv.ResetPollReceive();
                return true;
            }
            pendingAddress_ = address;
            pendingHost_ = host;
            pendingPort_ = port;
            if (socketActive()) {
                if (!ScanningOn) {
                    AppPollFinish();
                    return false;
                }
                // The converter of the device before keeps its connection for its next turn:
                // a site's converters are each connected once, not at every turn of the list.
                if (keepLink()) return openLink();
                IPLinkConnected = true;
                socketClose();
                DText(20, QStringLiteral("Poll.Close.Sock"));
                // The disconnect event comes from the event loop: the next steps look for it
                // (CloseWaitState), never waiting inside this one.
                closing_ = true;
                closeSettling_ = false;
                closeClock_.start();
                return true;
            }
            return openLink();
        } catch (const std::exception &e) {
            linkError(e);
            return false;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.InitAppPoll>") + ExceptionText(e));
        return false;
    }
}

void TCommEngine::linkError(const std::exception &e)
{
    const QString msg = ExceptionText(e);
    TryErrLog(QStringLiteral("Poll.Err: ") + msg);
    AppPollFinish();
    DText(999, QStringLiteral("poll.Err: after finish"));
    if (isServer() && msg.contains(QLatin1String("10055"))) IPNoBufferSpace = true;
}

bool TCommEngine::openLink()
{
    const QString &address = pendingAddress_;
    const QString &host = pendingHost_;
    const int port = pendingPort_;
    if (DTextOn(20))
        DText(20, QStringLiteral("I:") + address + QStringLiteral(" H:") + host + QStringLiteral(" P:") + QString::number(port));
    IPErrorSeen = false;
    IPLinkConnected = false;
    if (!socketActive()) {
        if (!ScanningOn) {
            AppPollFinish();
            return false;
        }
        socketOpen(host, port);
        if (IPLinkConnected) {
            // The converter's kept connection was taken up again: nothing to wait for.
            DText(20, QStringLiteral("Poll.Kept.Sock"));
            PrevIPHost = host;
            PrevIPPort = port;
            CommLinkOwner = 1;
            Drv.ResetPollReceive();
            return true;
        }
        if (DTextOn(20)) DText(20, QStringLiteral("Poll.Wait.") + QString::number(IniCfg.CommSetting.IPTimeOut50ms));
        // The connection is made from the event loop; the engine's next steps look for it
        // (ConnectWaitState), never waiting inside this one.
        connectClock_.start();
        connecting_ = true;
        return true;
    }
    PrevIPHost = host;
    PrevIPPort = port;
    CommLinkOwner = 1;
    Drv.ResetPollReceive();
    return true;
}

// The link of the device before is closing: once its disconnect has come (and the socket
// has rested 50 ms), or its time is over, or polling was switched off, the new link opens.
void TCommEngine::CloseWaitState()
{
    try {
        if (!closeSettling_) {
            if (IPLinkConnected && ScanningOn && !closeClock_.hasExpired(linkWaitMs())) return;
            if (!IPLinkConnected) {
                DText(20, QStringLiteral("PSC.Closed"));
                closeSettling_ = true;
                closeClock_.start();
                if (ScanningOn) return;
            }
        } else if (!closeClock_.hasExpired(50)) {
            return;
        }
        closing_ = false;
        closeSettling_ = false;
        if (!ScanningOn) {
            AppPollFinish();
            connectFailed();
            return;
        }
        if (socketActive()) {
            DText(20, QStringLiteral("PSC.Failed (") + QString::number(IPFailCount) + QLatin1Char(')'));
            IPFailCount = qMin(IPFailCount + 1, 10);
            AppPollFinish();
            connectFailed();
            return;
        }
        bool opened = false;
        try {
            opened = openLink();
        } catch (const std::exception &e) {
            linkError(e);
        }
        if (!opened) {
            connectFailed();
            return;
        }
        if (connecting_) {
            State = TLineState::ConnectWait;
            return;
        }
        beginExchange();
    } catch (const std::exception &e) {
        closing_ = false;
        DText(999, QStringLiteral("<SR.CloseWaitState>") + ExceptionText(e));
        AppPollFinish();
        State = TLineState::Start;
    }
}

// The end of a LAN controller's cycle: a good reply ends its pause, anything else makes it
// longer. A cycle broken off because scanning was switched off says nothing of the device.
// The pause starts only after as many failures as mark a controller down: until then it is
// polled at its turns, so its down mark (and the alarm it raises) comes as soon as ever.
void TCommEngine::endHeldCycle()
{
    if (holdDevice_.isEmpty()) return;
    const QString name = std::exchange(holdDevice_, QString());
    if (cycleGood_) holds_.remove(name);
    else if (ScanningOn) holds_[name].Failed(ControllerRetryCapSec, Drv.ScanList().MaxDeviceDownCount + 1);
}

void TCommEngine::AppPollFinish()
{
    endHeldCycle();
    try {
        Drv.ClosePollFile();
        repeatOnly_ = false;
        EndLineExchange(IniCfg.CommSetting.EnforceIPReconnect || IPFailCount > 0, false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.AppPollFinish>") + ExceptionText(e));
    }
}

void TCommEngine::EndLineExchange(bool close, bool command)
{
    // Whatever reply was awaited is given up, the login's too.
    Drv.TimeOutCounter.Rest();
    Drv.TimedOut = true;
    CommLinkOwner = 0;
    State = TLineState::Idle;
    LanLogout();
    CloseLinkAtEnd(close, command);
}

void TCommEngine::CloseLinkAtEnd(bool close, bool command)
{
    if (finishClosing_) return; // a close still under way ends as it was begun
    if (close && socketActive()) {
        IPLinkConnected = true;
        socketClose();
        DText(20, command ? QStringLiteral("User: Close Socket.") : QStringLiteral("Poll.End.Sock.Close"));
        // Its disconnect event comes from the event loop: the engine's next steps wait
        // for it before anything else (FinishCloseStep).
        finishClosing_ = true;
        finishCloseForCommand_ = command;
        finishCloseClock_.start();
        FinishCloseStep();
        return;
    }
    resetFailingSocket();
}

bool TCommEngine::FinishCloseStep()
{
    if (!finishClosing_) return true;
    try {
        // Polling switched off cuts a cycle's close short; a command's own close (polling is
        // off while it runs) is waited for its whole time.
        const bool waiting = ScanningOn || finishCloseForCommand_;
        if (IPLinkConnected && waiting && !finishCloseClock_.hasExpired(finishCloseForCommand_ ? CommandCloseWaitMs : linkWaitMs()))
            return false;
        finishClosing_ = false;
        if (!IPLinkConnected) {
            DText(20, finishCloseForCommand_ ? QStringLiteral("User: Socket Disconnected") : QStringLiteral("PES.Closed"));
        } else {
            DText(20, QStringLiteral("PES.Failed to close."));
            IPFailCount = qMin(IPFailCount + 1, 10);
        }
        finishCloseForCommand_ = false;
        resetFailingSocket();
    } catch (const std::exception &e) {
        finishClosing_ = false;
        finishCloseForCommand_ = false;
        DText(999, QStringLiteral("<SR.AppPollFinish>") + ExceptionText(e));
    }
    return true;
}

void TCommEngine::resetFailingSocket()
{
    if (IPFailCount < 10) return;
    if (IPLink) IPLink->ResetIPSocket();
    IPFailCount = 0;
}

// ====================================================================== LAN login

bool TCommEngine::LanLoginDevice() const
{
    return LanLoginMode == 1 && !Drv.DeviceAddress.trimmed().isEmpty() && IsLanCipherModel(Copy(CurrentDeviceVersion, 1, 10));
}

void TCommEngine::LanLogout()
{
    login_.Abandon();
    if (LanLoginDevice()) IPLogout(Drv, (Drv.CurrentUnit - 1) % 16);
}

bool TCommEngine::LanLoginState(TLineState waitState, bool start, const std::function<void()> &failed)
{
    TLanLoginExchange::Result r = TLanLoginExchange::LoggedIn;
    if (!start) r = login_.Step(Drv);
    else if (LanLoginDevice()) r = login_.Start(Drv, (Drv.CurrentUnit - 1) % 16);
    if (r == TLanLoginExchange::LoggedIn) return true;
    // The converter's answers are looked for at the next steps.
    if (r == TLanLoginExchange::Pending) State = waitState;
    else failed();
    return false;
}

void TCommEngine::SendPollState()
{
    try {
        if (LanLoginState(TLineState::LoginWait, true, [this] { loginFailed(); })) sendPoll();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendPollState>") + ExceptionText(e));
    }
}

void TCommEngine::LoginWaitState()
{
    try {
        if (LanLoginState(TLineState::LoginWait, false, [this] { loginFailed(); })) sendPoll();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendPollState>") + ExceptionText(e));
        AppPollFinish();
        State = TLineState::Start;
    }
}

// A failed login ends the poll cycle; the next start takes the next device.
void TCommEngine::loginFailed()
{
    AppPollFinish();
    State = TLineState::Start;
}
