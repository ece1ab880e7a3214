// The link periods against the unit simulator over a pseudo-terminal and over TCP on
// 127.0.0.1: the line taken from the engine, the mode switches and their replies, and the
// line handed back.

#include "EnrolFixture.h"
#include "SimBus.h"

#include "comm/poll/CommEngine.h"
#include "comm/wire/TcpLink.h"

#include <gtest/gtest.h>

using EnrolLink = EnrolKindTest;

// One link period from end to end: the engine's port closes, the units open their own link on the
// same line, commands and replies pass, and the last exit reopens the engine's port.
TEST_P(EnrolLink, ModeSwitchesAndTheLineHandOverOnAPseudoTerminal)
{
    TEnrolSim sim;
    TEnrolSimUnit &u = sim.AddUnit(1);
    TSimPty pty(&sim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    units->PrepareQJ804(QLatin1Char('F'), QLatin1Char('S'));
    EXPECT_FALSE(drv.Connected());
    EXPECT_TRUE(units->SerialOpen());
    // The reply arrives through the event loop, so the test waits until the parser has taken it.
    // The simulator's own mode then shows that both sides agree.
    ASSERT_TRUE(waitFor([this] { return units->Parser.Mode == QLatin1Char('F'); }));
    EXPECT_TRUE(memoHas("> Module Mode Set."));
    EXPECT_EQ(u.Mode, 'F');

    // The argument decides what becomes of the line: 'C' returns the unit to controller mode but
    // keeps the link, while 'N' further down also closes it and gives the line back. The call
    // waits for the unit itself, so the mode can be checked straight after it.
    units->ExitQJ804(QLatin1Char('C'));
    EXPECT_EQ(u.Mode, 'C');
    EXPECT_EQ(units->Parser.Mode, QLatin1Char('C'));
    // The unit's link stays, the engine's port stays closed.
    EXPECT_TRUE(units->SerialOpen());
    EXPECT_FALSE(drv.Connected());
    // Outside module mode the unit commands' replies are read.
    units->QJ804_Send(QStringLiteral("01"), QLatin1Char('N'));
    ASSERT_TRUE(waitFor([this] { return memoHas("> 1:N Mode Set."); }));

    // The switch to 'I' comes before the card command, the same order as in a link period of the
    // download window.
    units->QJ804_Send(QStringLiteral("01"), QLatin1Char('I'));
    ASSERT_TRUE(waitFor([this] { return memoHas("> QJ804 Mode Set."); }));
    units->QJ804_Send(QStringLiteral("01"), QLatin1Char('+'), QStringLiteral("123456"));
    ASSERT_TRUE(waitFor([this] { return memoHas("> Special Card 123456 Added."); }));
    EXPECT_EQ(u.SpecialCards, QList<quint32>{123456});
    // The station's list is filled from the unit's reply, and the card stands there as decimal
    // digits.
    EXPECT_EQ(units->SpecialList, QStringList{"123456"});
    units->QJ804_Send(QStringLiteral("01"), QLatin1Char('A'));
    ASSERT_TRUE(waitFor([this] { return memoHas("> All Special Cards Cleared."); }));
    EXPECT_TRUE(u.SpecialCards.isEmpty());

    units->ExitQJ804(QLatin1Char('N'));
    EXPECT_FALSE(units->SerialOpen());
    EXPECT_TRUE(drv.Connected());
    EXPECT_EQ(sim.BadFrames, 0);
}

// The unit falls silent only after it has entered module mode, so the failure lies in the exit
// alone. The simulator still records the letters it hears, which lets the three tries be counted.
// Giving up must not keep the line from the engine.
TEST_P(EnrolLink, ExitTriesControllerModeThreeTimesAndStillHandsTheLineBack)
{
    TEnrolSim sim;
    TEnrolSimUnit &u = sim.AddUnit(1);
    TSimPty pty(&sim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    units->PrepareQJ804(QLatin1Char('F'), QLatin1Char('S'));
    ASSERT_TRUE(waitFor([this] { return units->Parser.Mode == QLatin1Char('F'); }));
    u.Silent = true;
    units->ExitQJ804(QLatin1Char('N'));
    EXPECT_EQ(u.Letters.count('C'), 3);
    EXPECT_TRUE(logHas(folder, QStringLiteral("ExitQJ.Set Controller mode Failed")));
    EXPECT_TRUE(drv.Connected());
    EXPECT_FALSE(units->SerialOpen());
}

TEST_P(EnrolLink, OverLoopbackTcpTheEnginesSerialPortStaysAndItsLanSocketComesBack)
{
    TEnrolSim sim;
    TEnrolSimUnit &u = sim.AddUnit(3);
    TSimTcp tcp(&sim);
    ASSERT_TRUE(tcp.IsListening());
    // Two simulators keep the routes apart: unit 3 is reached only over TCP, while the
    // pseudo-terminal carries the engine's serial port.
    TEnrolSim serialSim;
    TSimPty pty(&serialSim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    // The engine's LAN link is connected to a converter of its own.
    TSimBus engineBus;
    TSimTcp engineConverter(&engineBus);
    ASSERT_TRUE(engineConverter.IsListening());
    TCommEngine engine(drv);
    TTcpLink engineLink(&drv);
    engine.UseLink(&engineLink);
    engineLink.Open(QStringLiteral("127.0.0.1"), engineConverter.Port());
    // The engine's link has to be up before the units take over, since the end of the test expects
    // it restored.
    ASSERT_TRUE(PumpUntil([&] { return engineLink.Connected(); }));
    units->Engine = &engine;
    units->Unit = QStringLiteral("03");
    units->Address = QStringLiteral("127.0.0.1");
    units->TcpPort = tcp.Port();
    // With an address set the units go by TCP, so the serial port stays open with the engine and
    // only its LAN link is let go.
    units->PrepareQJ804(QLatin1Char('F'), QLatin1Char('S'));
    EXPECT_TRUE(drv.Connected());
    EXPECT_FALSE(units->SerialOpen());
    EXPECT_FALSE(engineLink.Active());
    ASSERT_TRUE(waitFor([this] { return units->Parser.Mode == QLatin1Char('F'); }));
    EXPECT_TRUE(units->SocketConnected());
    EXPECT_TRUE(memoHas("Connected 127.0.0.1"));
    EXPECT_EQ(u.Mode, 'F');
    units->QJ804_Send(QStringLiteral("03"), QLatin1Char('I'));
    ASSERT_TRUE(waitFor([this] { return memoHas("> QJ804 Mode Set."); }));
    // A reply on the serial port while the link is TCP is not taken.
    u.Unanswered << 'M';
    // The unit keeps quiet on TCP, so the reply written to the serial side is the only one there
    // is. The same command answered over TCP afterwards shows that the route made the difference.
    units->QJ804_Send(QStringLiteral("03"), QLatin1Char('M'));
    pty.WriteRaw(TEnrolSim::UnitReply(3, 'M'));
    EXPECT_FALSE(waitFor([this] { return memoHas("> 1:1 Mode Set."); }, 20));
    u.Unanswered.clear();
    units->QJ804_Send(QStringLiteral("03"), QLatin1Char('M'));
    ASSERT_TRUE(waitFor([this] { return memoHas("> 1:1 Mode Set."); }));
    units->ExitQJ804(QLatin1Char('N'));
    EXPECT_EQ(u.Mode, 'C');
    EXPECT_FALSE(units->SocketConnected());
    // The engine's link is connected again to where it was, as a new connection.
    EXPECT_TRUE(engineLink.Connected());
    EXPECT_EQ(engineLink.RemoteHost(), QStringLiteral("127.0.0.1"));
    // The first connection counts one and the reconnection after the exit counts two.
    EXPECT_EQ(engineConverter.Accepted(), 2);
    EXPECT_TRUE(drv.Connected());
}

TEST_P(EnrolLink, AUnitThatCannotBeReachedOverTcpFailsTheSwitchAndTheLineComesBack)
{
    // The port number comes from a listener that is gone when the block ends, so connecting to it
    // is refused.
    quint16 closed = 0;
    {
        TEnrolSim gone;
        TSimTcp tcp(&gone);
        closed = tcp.Port();
    }
    TEnrolSim serialSim;
    TSimPty pty(&serialSim);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    // The door's row carries the address, which sends the job for D1 over TCP to the closed port.
    addDoor(QStringLiteral("D1"), QStringLiteral("01"), QStringLiteral("N"), QStringLiteral("N"), QString(), QStringLiteral("127.0.0.1"));
    units->TcpPort = closed;
    EXPECT_FALSE(units->AddDelTemplate(QLatin1Char('R'), QStringLiteral("D1"), QString()));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Failed to connect to QJ804: 127.0.0.1")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("QJ804.AD: Failed to switch R")));
    EXPECT_TRUE(drv.Connected());
}

// Each test runs once on the local and once on the server database kind.
INSTANTIATE_TEST_SUITE_P(Kinds, EnrolLink, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
