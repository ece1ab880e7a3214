// A device command's own waits on the line, with the engine stepped by a timer as the
// station's CommTimer steps it: the connect of the command's LAN link to a converter that
// takes the connection late, the close of the connection before it, the close of its link
// at its end, and the rest of the serial port of its bus. While each waits, the engine's
// step has returned: another timer of the station keeps getting its turns, never from
// inside a step, and the command reaches its controller once.

#include "CommandFixture.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "TestSupport.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/BusPorts.h"
#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/SerialPortNames.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The engine's timer and a timer that stands for the rest of the station (the action
// queue, a peer, a window): it notes the state of each turn it gets and whether a turn
// came from inside an engine step. The command's own wait is the default one of the
// command layer (it lets events in, as an operator's command does).
template <class Base>
class SteppedByTimer : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure() || this->IsSkipped()) return;
        this->cmds.Hooks.ProcessMessages = nullptr;
        commTimer.setInterval(50);
        QObject::connect(&commTimer, &QTimer::timeout, [this] { this->engine.CommTimerTimer(); });
        otherWork.setInterval(20);
        QObject::connect(&otherWork, &QTimer::timeout, [this] {
            if (this->engine.CommBusy) ++insideStep;
            ++turns[this->engine.State];
            if (this->engine.LinkClosing()) ++turnsWhileClosing;
        });
        commTimer.start();
        otherWork.start();
    }
    void TearDown() override
    {
        commTimer.stop();
        otherWork.stop();
        Base::TearDown();
    }
    bool send(const QString &tag)
    {
        TReaderTarget t;
        t.FromReader = tag;
        return this->cmds.Send_Command(13, t);
    }

    QTimer commTimer, otherWork;
    int insideStep = 0;
    int turnsWhileClosing = 0;
    QMap<TLineState, int> turns;
};

// The station's LAN socket is a real socket on 127.0.0.1; its close may be made to take a
// while (the disconnect comes closeDelayMs after the close was asked).
class CommandLinkBase : public CommandFixture {
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        IniCfg.CommSetting.IPTimeOut50ms = 40;
        ScanningOn = false;
        ASSERT_TRUE(tcp1.IsListening());
        ASSERT_TRUE(tcp2.IsListening());
        drv.SendIPString = [this](const QByteArray &f) {
            if (sock.write(f) < 0) throw std::runtime_error("10054");
        };
        QObject::connect(&sock, &QTcpSocket::readyRead, [this] { drv.InjectRx(sock.readAll()); });
        QObject::connect(&sock, &QTcpSocket::connected, [this] { this->engine.Line.Link.Connected = true; });
        QObject::connect(&sock, &QTcpSocket::disconnected, [this] { this->engine.Line.Link.Connected = false; });
        QObject::connect(&sock, &QTcpSocket::errorOccurred, [this] { this->engine.Line.Link.ErrorSeen = true; });
        engine.Hooks.IPSocketActive = [this] { return sock.state() != QAbstractSocket::UnconnectedState; };
        engine.Hooks.IPSocketHost = [this] { return sock.peerName(); };
        engine.Hooks.IPSocketClose = [this] {
            ++closes;
            if (closeDelayMs <= 0) sock.abort();
            else QTimer::singleShot(closeDelayMs, &sock, [this] { sock.abort(); });
        };
        engine.Hooks.IPSocketOpen = [this](const QString &host, int port) {
            opened.append(QString::number(port));
            sock.connectToHost(host, quint16(port));
        };
        // A kernel that takes its second try at a connect late under load still fits.
        engine.LinkConnectWaitMs = 15000;
    }
    static QString address(const TSimTcp &tcp) { return QStringLiteral("127000000001:") + QString::number(tcp.Port()); }

    TSimBus bus1, bus2;
    TSimTcp tcp1{&bus1}, tcp2{&bus2};
    QTcpSocket sock;
    QStringList opened;
    int closes = 0;
    int closeDelayMs = 0;
};
using CommandLinkWaits = SteppedByTimer<CommandLinkBase>;
using CommandPortRest = SteppedByTimer<CommandsOnPty>;

} // namespace

TEST_F(CommandLinkWaits, AConverterThatTakesTheConnectionLateIsAwaitedInAState)
{
    reader("N1", "OV5500", 1, address(tcp1));
    TSimController &sim = bus1.AddController(1, "OV5500");
    tcp1.HoldConnectsFor(300);
    EXPECT_TRUE(send("N1")) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(sim.ReceivedFrames, QList<QByteArray>{Frame(1, "PR")});
    EXPECT_EQ(opened, QStringList{QString::number(tcp1.Port())});
    // The connect took the kernel's second try: the station was served all along, in the
    // link's own state, never from inside the engine's step.
    EXPECT_GT(turns.value(TLineState::ConnectWait) + turns.value(TLineState::CloseWait), 10);
    EXPECT_EQ(insideStep, 0);
    EXPECT_TRUE(logged("UserCmd: Socket Connected"));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
    EXPECT_EQ(engine.Line.Owner, TLineOwner::None);
}

TEST_F(CommandLinkWaits, TheConnectionBeforeClosesSlowlyThenTheCommandsOwnIsMade)
{
    reader("N1", "OV5500", 1, address(tcp1));
    reader("N2", "OV5500", 2, address(tcp2));
    TSimController &first = bus1.AddController(1, "OV5500");
    TSimController &second = bus2.AddController(2, "OV5500");
    ASSERT_TRUE(send("N1"));
    ASSERT_EQ(sock.state(), QAbstractSocket::ConnectedState);
    // The link to N1 takes its time to close before N2's is made.
    closeDelayMs = 800;
    turns.clear();
    EXPECT_TRUE(send("N2")) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(first.ReceivedFrames, QList<QByteArray>{Frame(1, "PR")});
    EXPECT_EQ(second.ReceivedFrames, QList<QByteArray>{Frame(2, "PR")});
    EXPECT_EQ(opened, (QStringList{QString::number(tcp1.Port()), QString::number(tcp2.Port())}));
    EXPECT_EQ(closes, 1);
    EXPECT_GT(turns.value(TLineState::ConnectWait) + turns.value(TLineState::CloseWait), 10);
    EXPECT_EQ(insideStep, 0);
    EXPECT_LT(logIndex("UserCmd: Close Socket."), logIndex("UserCmd: Socket Disconnected"));
    EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('\n').toStdString();
}

TEST_F(CommandLinkWaits, ALinkClosedAtTheCommandsEndIsAwaitedByTheNextStepsNotByTheCommand)
{
    IniCfg.CommSetting.EnforceIPReconnect = true;
    reader("N1", "OV5500", 1, address(tcp1));
    TSimController &sim = bus1.AddController(1, "OV5500");
    closeDelayMs = 800;
    EXPECT_TRUE(send("N1"));
    // The command has its outcome; the close it began goes on from the event loop.
    EXPECT_TRUE(engine.LinkClosing());
    EXPECT_EQ(sim.ReceivedFrames.size(), 1);
    // The next command goes out once the link is closed, on a connection of its own.
    EXPECT_TRUE(send("N1")) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(sim.ReceivedFrames, (QList<QByteArray>{Frame(1, "PR"), Frame(1, "PR")}));
    EXPECT_EQ(opened.size(), 2);
    EXPECT_GT(turnsWhileClosing, 10);
    EXPECT_EQ(insideStep, 0);
    EXPECT_TRUE(logged("User: Close Socket."));
    EXPECT_TRUE(logged("User: Socket Disconnected"));
    EXPECT_FALSE(logged("PES.Failed to close."));
    ASSERT_TRUE(PumpUntil([this] { return !engine.LinkClosing(); }, 10000));
    EXPECT_EQ(engine.Line.Link.FailCount, 0);
}

TEST_F(CommandPortRest, ThePortOfTheCommandsBusRestsInAStateBeforeItOpens)
{
    TSimController &sim = Add("R3", 3);
    MultiCommOn = true;
    BusPortTable[1] = TBusPort{5, 9600};
    engine.Line.BusPort = 3;
    IniCfg.CommSetting.CommSwitchDelayMSec = 600;
    EXPECT_TRUE(send("R3")) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(sim.ReceivedFrames, QList<QByteArray>{Frame(3, "PR")});
    EXPECT_EQ(engine.Line.BusPort, 5);
    EXPECT_TRUE(logged("COM5 - OK"));
    // 600 ms of rest in the port's own state, the station served meanwhile.
    EXPECT_GT(turns.value(TLineState::BusDelay), 10);
    EXPECT_EQ(insideStep, 0);
    // A second command finds the port of its bus open: no rest, the same bytes.
    turns.clear();
    EXPECT_TRUE(send("R3"));
    EXPECT_EQ(sim.ReceivedFrames, (QList<QByteArray>{Frame(3, "PR"), Frame(3, "PR")}));
    EXPECT_EQ(turns.value(TLineState::BusDelay), 0);
    BusPortTable = {};
    MultiCommOn = false;
}

// What the controller sees of the rest: a command whose bus is on another port than the one
// open comes over the line no sooner than the rest after the frame before it; a command that
// finds its bus's port open does not rest. Two port numbers lead to the same
// pseudo-terminal, so one line of simulated controllers sees every frame.
TEST_F(CommandPortRest, TheControllerSeesTheRestBetweenTheFramesOfTwoPorts)
{
    constexpr int restMs = 400;
    TSimController &sim = Add("R3", 3);
    SetComPortPath(6, pty.SlavePath());
    MultiCommOn = true;
    BusPortTable[1] = TBusPort{5, 9600};
    engine.Line.BusPort = 5;
    IniCfg.CommSetting.CommSwitchDelayMSec = restMs;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> answeredAt;
    bus.Sent = [&](const QByteArray &) { answeredAt.append(clock.elapsed()); };
    // The port of the bus is open: no rest.
    EXPECT_TRUE(send("R3")) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(turns.value(TLineState::BusDelay), 0);
    // The bus moved to another port: it is opened after the rest.
    BusPortTable[1] = TBusPort{6, 9600};
    EXPECT_TRUE(send("R3")) << folder.logLines().join('\n').toStdString();
    EXPECT_EQ(engine.Line.BusPort, 6);
    EXPECT_TRUE(logged("COM6 - OK"));
    EXPECT_GT(turns.value(TLineState::BusDelay), 0);
    turns.clear();
    EXPECT_TRUE(send("R3"));
    EXPECT_EQ(turns.value(TLineState::BusDelay), 0);
    bus.Sent = nullptr;
    EXPECT_EQ(sim.ReceivedFrames, (QList<QByteArray>{Frame(3, "PR"), Frame(3, "PR"), Frame(3, "PR")}));
    EXPECT_EQ(bus.AllFrames, sim.ReceivedFrames);
    ASSERT_EQ(answeredAt.size(), 3);
    EXPECT_GE(answeredAt[1] - answeredAt[0], restMs);
    EXPECT_EQ(insideStep, 0);
    SetComPortPath(6, QString());
    BusPortTable = {};
    MultiCommOn = false;
}

// An operator's command that comes while a fingerprint terminal's read holds the line for
// longer than the command's wait bound (the engine stepping in its wait for the read's end
// all the while): the line is only in use, so the command waits for the read's end and
// reaches its controller, never told "LINE BUSY". Also when a hold of polling is given back
// during that wait (a window closed, a client's hold ended): polling stays off until the
// command has had the line, instead of the engine taking up its cycles again.
TEST_F(CommandPortRest, ACommandWaitsForALongReadOfAnotherDeviceInsteadOfBeingRefused)
{
    struct Case {
        const char *name;
        int pollingBackAtMs; // a hold gives polling back this long into the wait; -1 none
    };
    const Case cases[] = {{"the read alone", -1}, {"polling given back during the wait", 1000}};
    IniCfg.JWFP.Enable = true;
    reader("J1", "JW764", 9, "192168001050");
    TSimController &sim = Add("R1", 1);
    constexpr int readMs = 4500;
    int reads = 0;
    engine.Hooks.JWGetTran = [&](int, const QString &, const QString &, std::function<void(bool)> done) {
        ++reads;
        QTimer::singleShot(readMs, [done] { done(true); });
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.ReceivedFrames.clear();
        Status.clear();
        Boxes.clear();
        ScanningOn = true;
        engine.State = TLineState::Start;
        ASSERT_TRUE(PumpUntil([&] { return engine.State == TLineState::FamilyWait; }, 20000));
        const int readsBefore = reads;
        if (c.pollingBackAtMs >= 0) QTimer::singleShot(c.pollingBackAtMs, [] { ScanningOn = true; });
        QElapsedTimer waited;
        waited.start();
        EXPECT_TRUE(send("R1")) << Status.join('|').toStdString();
        // It waited for the read's end: longer than the bound of an engine that stands still.
        EXPECT_GT(waited.elapsed(), qint64(cmds.LineWaitSeconds + 1) * 1000);
        EXPECT_EQ(sim.ReceivedFrames.count(Frame(1, "PR")), 1) << sim.ReceivedFrames.size();
        EXPECT_EQ(reads, readsBefore) << "the engine began another read before the command had the line";
        EXPECT_TRUE(Status.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Status.join('|').toStdString();
        EXPECT_TRUE(Boxes.isEmpty()) << Boxes.join('|').toStdString();
        // Polling is given back as the command found it.
        EXPECT_TRUE(ScanningOn);
    }
    EXPECT_TRUE(folder.logLines().filter(QStringLiteral("Line Busy")).isEmpty());
    engine.Hooks.JWGetTran = nullptr;
    IniCfg.JWFP.Enable = false;
}
