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

void TCommEngine::UseLink(TTcpLink *link)
{
    link_ = link;
    if (link_) link_->UseLine(&Line);
}

// The LAN socket: the installed hooks, else the line's TCP link.
bool TCommEngine::socketActive() const
{
    if (Hooks.IPSocketActive) return Hooks.IPSocketActive();
    return link_ && link_->Active();
}

QString TCommEngine::socketHost() const
{
    if (Hooks.IPSocketHost) return Hooks.IPSocketHost();
    return link_ ? link_->RemoteHost() : QString();
}

void TCommEngine::socketClose()
{
    if (Hooks.IPSocketClose) Hooks.IPSocketClose();
    else if (link_) link_->Close();
}

void TCommEngine::socketOpen(const QString &host, int port)
{
    if (Hooks.IPSocketOpen) Hooks.IPSocketOpen(host, port);
    else if (link_) link_->Open(host, quint16(port));
}

bool TCommEngine::keepLink()
{
    // The installed hooks' socket keeps nothing; a link that failed is made afresh.
    if (Hooks.IPSocketClose || !link_ || IniCfg.CommSetting.EnforceIPReconnect || Line.Link.FailCount != 0 || !Line.Link.Connected ||
        foreignLink_)
        return false;
    if (!link_->Keep()) return false;
    DText(20, QStringLiteral("Poll.Keep.Sock"));
    return true;
}

void TCommEngine::closeKeptLinks()
{
    if (!Hooks.IPSocketClose && link_) link_->CloseKept();
}

qint64 TCommEngine::linkWaitMs() { return qint64(IniCfg.CommSetting.IPTimeOut50ms) * 50; }

void TCommEngine::connectFailed()
{
    const QString name = CurrentReader.Name;
    DText(0, QStringLiteral("Failed to connect to remote T.Server: ") + name);
    DevDown();
    SetLED(Device.Unit % 16, 0, InIntern(661, QStringLiteral("Error - ")) + name);
    State = TLineState::Start;
}

TCommEngine::TLinkStep TCommEngine::InitAppPoll()
{
    if (Device.Address.isEmpty()) return TLinkStep::Ready;
    return beginLink(Device.Address, false);
}

void TCommEngine::pollLinkStep(TLinkStep step)
{
    switch (step) {
    case TLinkStep::Ready:
        Line.Owner = TLineOwner::Poll;
        Drv.ResetPollReceive();
        beginExchange();
        return;
    case TLinkStep::Pending:
        // The socket's events come from the event loop: the next steps look for them.
        State = linkWaitState();
        return;
    case TLinkStep::Failed:
        AppPollFinish();
        connectFailed();
        return;
    }
}

TLineState TCommEngine::linkWaitState() const
{
    return linkOpen_.Phase == TLinkOpen::Connecting ? TLineState::ConnectWait : TLineState::CloseWait;
}

void TCommEngine::LinkWaitState()
{
    // The link is a command's or a cycle's: a step that ends it forgets which.
    const bool command = linkOpen_.Command;
    try {
        const TLinkStep step = stepLink();
        if (command) commandLinkStep(step);
        else pollLinkStep(step);
    } catch (const std::exception &e) {
        linkOpen_ = {};
        DText(999, QStringLiteral("<SR.LinkWaitState>") + ExceptionText(e));
        if (command) {
            failCommand();
            return;
        }
        AppPollFinish();
        State = TLineState::Start;
    }
}

TCommEngine::TLinkStep TCommEngine::beginLink(const QString &address, bool command)
{
    linkOpen_ = {};
    linkOpen_.Command = command;
    try {
        const int port = ExtPort(address, LanPort);
        const QString host = DeviceHost(address, IPByDomainName);
        if (command)
            DText(20, QStringLiteral("SendDev: Soc:") + socketHost() + QStringLiteral(" Cur:") + host + QStringLiteral(" Prv:") +
                          Line.Link.PrevHost);
        // One host may serve several devices on ports of their own (a terminal server): the
        // open connection only serves a device of the same host and port. The port first:
        // converters on one host differ only by it, and it costs no text.
        if (!IniCfg.CommSetting.EnforceIPReconnect && Line.Link.FailCount <= 0 && socketActive() && Line.Link.Connected &&
            port == Line.Link.PrevPort && SameHost(socketHost(), host))
            return TLinkStep::Ready;
        linkOpen_.Address = address;
        linkOpen_.Host = host;
        linkOpen_.Port = port;
        if (!socketActive()) return connectLink();
        if (!command) {
            if (!ScanningOn) return TLinkStep::Failed;
            // The converter of the device before keeps its connection for its next turn: a
            // site's converters are each connected once, not at every turn of the list.
            if (keepLink()) return connectLink();
            Line.Link.Connected = true;
        }
        socketClose();
        DText(20, command ? QStringLiteral("UserCmd: Close Socket.") : QStringLiteral("Poll.Close.Sock"));
        // The disconnect event comes from the event loop: the next steps look for it, never
        // waiting inside this one.
        linkOpen_.Phase = TLinkOpen::Closing;
        linkOpen_.Clock.start();
        return command ? stepLink() : TLinkStep::Pending;
    } catch (const std::exception &e) {
        linkOpen_ = {};
        const QString msg = ExceptionText(e);
        if (command) {
            TryErrLog(QStringLiteral("<InitAppUser>") + msg);
        } else {
            TryErrLog(QStringLiteral("Poll.Err: ") + msg);
            if (isServer() && msg.contains(QLatin1String("10055"))) Line.Link.NoBufferSpace = true;
        }
        return TLinkStep::Failed;
    }
}

TCommEngine::TLinkStep TCommEngine::stepLink()
{
    const bool command = linkOpen_.Command;
    try {
        switch (linkOpen_.Phase) {
        case TLinkOpen::Closing:
            // Polling switched off cuts a cycle's wait short.
            if (Line.Link.Connected && (command || ScanningOn) &&
                !linkOpen_.Clock.hasExpired(command ? LinkCloseWaitMs : linkWaitMs()))
                return TLinkStep::Pending;
            if (!Line.Link.Connected) {
                DText(20, command ? QStringLiteral("UserCmd: Socket Disconnected") : QStringLiteral("PSC.Closed"));
                if (!command) {
                    // A cycle's socket rests 50 ms once closed.
                    linkOpen_.Phase = TLinkOpen::Settling;
                    linkOpen_.Clock.start();
                    if (ScanningOn) return TLinkStep::Pending;
                }
            }
            return afterLinkClosed();
        case TLinkOpen::Settling:
            if (!linkOpen_.Clock.hasExpired(50)) return TLinkStep::Pending;
            return afterLinkClosed();
        case TLinkOpen::Connecting:
            if (Line.Link.Connected) {
                DText(20, command ? QStringLiteral("UserCmd: Socket Connected") : QStringLiteral("PSC.Connected"));
                return linkReady();
            }
            if (!command && !ScanningOn) break;
            if (!Line.Link.ErrorSeen && !linkOpen_.Clock.hasExpired(command ? LinkConnectWaitMs : linkWaitMs()))
                return TLinkStep::Pending;
            if (!command) DText(20, QStringLiteral("PSC.Conn.Failed (") + QString::number(Line.Link.FailCount) + QLatin1Char(')'));
            Line.Link.FailCount = qMin(Line.Link.FailCount + 1, 10);
            if (command && Line.Link.FailCount >= 10) DText(20, QStringLiteral("UserCmd: IP Open failed."));
            break;
        case TLinkOpen::None: break;
        }
    } catch (const std::exception &e) {
        TryErrLog((command ? QStringLiteral("<InitAppUser>") : QStringLiteral("Poll.Err: ")) + ExceptionText(e));
    }
    linkOpen_ = {};
    return TLinkStep::Failed;
}

// The connection before is closed (or its time is over): the device's own is made, unless
// the socket would not close.
TCommEngine::TLinkStep TCommEngine::afterLinkClosed()
{
    const bool command = linkOpen_.Command;
    if (!command && !ScanningOn) {
        linkOpen_ = {};
        return TLinkStep::Failed;
    }
    if (socketActive()) {
        if (!command) {
            DText(20, QStringLiteral("PSC.Failed (") + QString::number(Line.Link.FailCount) + QLatin1Char(')'));
            Line.Link.FailCount = qMin(Line.Link.FailCount + 1, 10);
        }
        linkOpen_ = {};
        return TLinkStep::Failed;
    }
    return connectLink();
}

// Connects to the device's host and port (or takes up the connection kept for them).
TCommEngine::TLinkStep TCommEngine::connectLink()
{
    const bool command = linkOpen_.Command;
    if (command)
        DText(20, QStringLiteral("open Socket UserCmd:") + linkOpen_.Address + QLatin1Char(',') + QString::number(linkOpen_.Port));
    else if (DTextOn(20))
        DText(20, QStringLiteral("I:") + linkOpen_.Address + QStringLiteral(" H:") + linkOpen_.Host + QStringLiteral(" P:") +
                      QString::number(linkOpen_.Port));
    Line.Link.ErrorSeen = false;
    Line.Link.Connected = false;
    // A command's connection to a converter another line polls is not kept after it: that
    // line connects again itself.
    foreignLink_ = Serves && !Serves(linkOpen_.Address);
    if (socketActive()) {
        // A cycle uses the socket that is open; a command wants its own.
        if (!command) return linkReady();
        linkOpen_ = {};
        return TLinkStep::Failed;
    }
    if (!command && !ScanningOn) {
        linkOpen_ = {};
        return TLinkStep::Failed;
    }
    if (command) Line.Link.PrevHost.clear();
    socketOpen(linkOpen_.Host, linkOpen_.Port);
    if (Line.Link.Connected) {
        // The converter's kept connection was taken up again: nothing to wait for.
        DText(20, command ? QStringLiteral("UserCmd: Socket Connected") : QStringLiteral("Poll.Kept.Sock"));
        return linkReady();
    }
    if (!command && DTextOn(20)) DText(20, QStringLiteral("Poll.Wait.") + QString::number(IniCfg.CommSetting.IPTimeOut50ms));
    // The connection is made from the event loop: the next steps look for it.
    linkOpen_.Phase = TLinkOpen::Connecting;
    linkOpen_.Clock.start();
    return command ? stepLink() : TLinkStep::Pending;
}

TCommEngine::TLinkStep TCommEngine::linkReady()
{
    Line.Link.PrevHost = linkOpen_.Host;
    Line.Link.PrevPort = linkOpen_.Port;
    linkOpen_ = {};
    return TLinkStep::Ready;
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
        EndLineExchange(IniCfg.CommSetting.EnforceIPReconnect || Line.Link.FailCount > 0, false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.AppPollFinish>") + ExceptionText(e));
    }
}

void TCommEngine::EndLineExchange(bool close, bool command)
{
    // Whatever reply was awaited is given up, the login's too.
    Drv.TimeOutCounter.Rest();
    Drv.TimedOut = true;
    Line.Owner = TLineOwner::None;
    State = TLineState::Idle;
    LanLogout();
    CloseLinkAtEnd(close, command);
}

void TCommEngine::CloseLinkAtEnd(bool close, bool command)
{
    if (finishClosing_) return; // a close still under way ends as it was begun
    if (close && socketActive()) {
        Line.Link.Connected = true;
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
        if (Line.Link.Connected && waiting && !finishCloseClock_.hasExpired(finishCloseForCommand_ ? CommandCloseWaitMs : linkWaitMs()))
            return false;
        finishClosing_ = false;
        if (!Line.Link.Connected) {
            DText(20, finishCloseForCommand_ ? QStringLiteral("User: Socket Disconnected") : QStringLiteral("PES.Closed"));
        } else {
            DText(20, QStringLiteral("PES.Failed to close."));
            Line.Link.FailCount = qMin(Line.Link.FailCount + 1, 10);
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
    if (Line.Link.FailCount < 10) return;
    if (link_) link_->ResetIPSocket();
    Line.Link.FailCount = 0;
}

// ====================================================================== LAN login

bool TCommEngine::LanLoginDevice() const
{
    return LanLoginMode == 1 && Device.OnLink() && IsLanCipherModel(Copy(Line.DeviceVersion, 1, 10));
}

void TCommEngine::LanLogout()
{
    login_.Abandon();
    if (LanLoginDevice()) IPLogout(Drv, Device, (Device.Unit - 1) % 16);
}

bool TCommEngine::BeginLanLogin(TLoginFor who)
{
    loginFor_ = who;
    if (!LanLoginDevice()) return true;
    const TLanLoginExchange::Result r = login_.Start(Drv, Device, (Device.Unit - 1) % 16);
    if (r == TLanLoginExchange::LoggedIn) return true;
    // The converter's answers are looked for at the next steps.
    if (r == TLanLoginExchange::Pending) State = TLineState::LoginWait;
    else loginEnded(false);
    return false;
}

void TCommEngine::loginEnded(bool ok)
{
    switch (loginFor_) {
    case TLoginFor::Poll:
        if (ok) sendPoll();
        else loginFailed();
        break;
    case TLoginFor::Command:
        if (ok) sendCommand();
        else commandLoginFailed();
        break;
    case TLoginFor::Job:
        // The job waiting for it goes on; the line rests meanwhile, as before the login.
        State = TLineState::Idle;
        jobLogin_ = ok ? TJobLogin::LoggedIn : TJobLogin::Failed;
        break;
    }
}

void TCommEngine::SendPollState()
{
    try {
        if (BeginLanLogin(TLoginFor::Poll)) sendPoll();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.SendPollState>") + ExceptionText(e));
    }
}

void TCommEngine::LoginWaitState()
{
    try {
        const TLanLoginExchange::Result r = login_.Step(Drv, Device);
        if (r != TLanLoginExchange::Pending) loginEnded(r == TLanLoginExchange::LoggedIn);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.LoginWaitState>") + ExceptionText(e));
        login_.Abandon();
        switch (loginFor_) {
        case TLoginFor::Poll:
            AppPollFinish();
            State = TLineState::Start;
            break;
        case TLoginFor::Command: failCommand(); break;
        case TLoginFor::Job: loginEnded(false); break;
        }
    }
}

// A failed login ends the poll cycle; the next start takes the next device.
void TCommEngine::loginFailed()
{
    AppPollFinish();
    State = TLineState::Start;
}
