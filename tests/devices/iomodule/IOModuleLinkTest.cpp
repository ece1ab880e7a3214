// The station drives the module simulator over a pseudo-terminal and over TCP on 127.0.0.1,
// its poll machine stepped by hand and the replies awaited in the event loop.

#include "KindDb.h"
#include "SimTransport.h"
#include "UmzSim.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "devices/iomodule/IOModuleLink.h"
#include "devices/iomodule/IOModules.h"
#include "platform/SerialPortNames.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// Runs the real link class against simulated modules, so frames cross an actual pseudo-terminal or
// socket while the driver's sense of time stays under the tests' control. Each test inserts its
// module rows, loads them, sets ports or settings, and only then starts the driver. After that,
// every tick advances the fake clock first, and the Qt event loop is pumped so that replies or
// socket errors can arrive. The driver takes its time from the fixture's clock, while the pumping
// limits are in real milliseconds.
class IOModuleLinkTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        // A skip or fatal failure in the base only returns from that call, so it has to be checked
        // here before the database is used. The driver then stays null, which the teardown
        // tolerates.
        if (IsSkipped() || HasFatalFailure()) return;
        // Half a second before a minute change: the first 500 ms step lands on 10:01:00, which is
        // when a paused TCP link opens.
        clock = QDateTime(QDate(2024, 3, 6), QTime(10, 0, 59, 500));
        modules = std::make_unique<TIOModules>(db, link);
        modules->Clock = [this] { return clock; };
    }
    void TearDown() override
    {
        // The driver works on the database and the link, so it goes before the base takes its
        // fixture down.
        modules.reset();
        ResetComPortPaths();
        StationKindTest::TearDown();
    }
    void addModule(const QString &tag, const QString &lp, const QString &ip)
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into UMZmain (tag_name, Description, IPAddr, state, Logical_Point) values (:t, '', :i, '', :l)"),
                               {{QStringLiteral("t"), tag}, {QStringLiteral("i"), ip}, {QStringLiteral("l"), lp}}));
    }
    // One timer tick; a frame it sent is given time to be answered before the next.
    void step(int ms = 500)
    {
        clock = clock.addMSecs(ms);
        modules->Tick();
        // State 1 means a frame is outstanding. The 3000 ms limit is real time and leaves the fake
        // clock alone, so a slow machine causes no misses.
        if (modules->State() == 1) PumpUntil([this] { return modules->ReplyArrived(); }, 3000);
    }
    int frames(const TUmzSim &sim, const QByteArray &command) const
    {
        int n = 0;
        // Byte 0 is the module address; the two command letters follow it.
        for (const QByteArray &f : sim.Frames) n += f.mid(1, 2) == command;
        return n;
    }

    TIOModuleQtLink link;
    std::unique_ptr<TIOModules> modules;
    QDateTime clock;
};

TEST_P(IOModuleLinkTest, SerialModulesOnAPseudoTerminal)
{
    TUmzSim sim;
    TSimPty pty(&sim);
    ASSERT_TRUE(pty.IsOpen());
    // Port 7 in the settings below resolves to the pseudo-terminal through this mapping, so both
    // must be in place before the start.
    SetComPortPath(7, pty.SlavePath());
    folder.write(QFileInfo(ZWIniFileName()).fileName(), "[Comm Setting]\r\nUMZCommPort=7\r\nUMZBaudRate=9600\r\n");
    addModule(QStringLiteral("UMZ-S"), QStringLiteral("1"), QString());
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, Operation_Mode, Arming_TZ, Spare1) "
                                          "values ('S-3', 'UMZ-S', '3', 'Status', 'No Acc', '')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, Auto_Activation_TZ, Spare1) "
                                          "values ('O-9', 'UMZ-S', '9', 'No Acc', '')")));
    TUmzSimModule &m = sim.AddModule(1);
    modules->LoadUMZFromDB();
    ASSERT_TRUE(modules->Start());
    ASSERT_TRUE(link.SerialOpen());
    // Bit 2 is sensor 3, found at index 2 of the zero-based States.
    m.Inputs = 1u << 2;
    for (int i = 0; i < 6; ++i) step();
    EXPECT_GE(frames(sim, "RQ"), 2);
    EXPECT_EQ(modules->Unit(1).States[2], QLatin1Char('1'));
    // The command blocks until its own reply comes, so the wait itself must keep ticking the poll
    // machine. Steps of 20 ms move the clock little while it does.
    modules->Hooks.WaitStep = [this] { step(20); };
    EXPECT_TRUE(modules->UMZ_SendCommand(QStringLiteral("O-9"), QStringLiteral("ONO"), QString()));
    // Output 9 is bit 0 of the second byte, and the low byte is written first: 00 01 00 00.
    EXPECT_EQ(m.Outputs, QByteArray("00010000"));
    EXPECT_EQ(modules->Unit(1).Outputs, QStringLiteral("00010000"));
    // Line noise between replies is dropped and the polls go on.
    pty.WriteRaw(QByteArray("\x01\x7Fjunk\r", 7));
    const int polls = frames(sim, "RQ");
    for (int i = 0; i < 6; ++i) step();
    EXPECT_GT(frames(sim, "RQ"), polls);
    EXPECT_EQ(modules->Unit(1).Misses, 0);
}

TEST_P(IOModuleLinkTest, EachTcpModuleHasItsOwnConnection)
{
    TUmzSim sim1, sim2;
    TSimTcp tcp1(&sim1), tcp2(&sim2);
    ASSERT_TRUE(tcp1.IsListening());
    ASSERT_TRUE(tcp2.IsListening());
    sim1.AddModule(1);
    sim2.AddModule(2).Inputs = 0x1;
    addModule(QStringLiteral("UMZ-1"), QStringLiteral("1"), QStringLiteral("127000000001"));
    addModule(QStringLiteral("UMZ-2"), QStringLiteral("2"), QStringLiteral("127000000001"));
    modules->LoadUMZFromDB();
    ASSERT_EQ(modules->Count(), 2);
    // Ports are matched by tag, so the test does not depend on the order in which the rows were
    // loaded.
    for (int m = 1; m <= 2; ++m) modules->Unit(m).Port = modules->Unit(m).Tag == QLatin1String("UMZ-1") ? tcp1.Port() : tcp2.Port();
    ASSERT_TRUE(modules->Start());
    EXPECT_EQ(modules->State(), 4);
    // Ten steps run from 10:01:00 to 10:01:04.5, five clock seconds shared by two modules, hence
    // at least two polls each.
    for (int i = 0; i < 10; ++i) step();
    EXPECT_GE(frames(sim1, "RQ"), 2);
    EXPECT_GE(frames(sim2, "RQ"), 2);
    // The address byte is 0xD0 for module 1 and 0xD1 for module 2, so a frame sent down the wrong
    // connection would show here.
    for (const QByteArray &f : sim1.Frames) EXPECT_EQ(quint8(f[0]), 0xD0);
    for (const QByteArray &f : sim2.Frames) EXPECT_EQ(quint8(f[0]), 0xD1);
    EXPECT_EQ(link.SocketCount(), 2);
    for (int m = 1; m <= 2; ++m) EXPECT_EQ(modules->Unit(m).Misses, 0) << m;
}

TEST_P(IOModuleLinkTest, AModuleThatRefusesTheConnectionIsMarkedDown)
{
    quint16 closed = 0;
    {
        TUmzSim sim;
        TSimTcp tcp(&sim);
        // The listener closes at the end of this block, leaving a port number that refuses
        // connections.
        closed = tcp.Port();
    }
    addModule(QStringLiteral("UMZ-1"), QStringLiteral("1"), QStringLiteral("127000000001"));
    modules->LoadUMZFromDB();
    modules->Unit(1).Port = closed;
    ASSERT_TRUE(modules->Start());
    // The refusal arrives as a socket error; the poll then waits out its countdown.
    for (int i = 0; i < 40 && modules->Unit(1).Misses < 3; ++i) {
        // Ticked by hand because step() would wait up to three seconds for a reply that cannot
        // come.
        clock = clock.addMSecs(500);
        modules->Tick();
        PumpUntil([this] { return logHas(folder, QStringLiteral("socket error managed")); }, 200);
    }
    EXPECT_EQ(modules->Unit(1).Misses, 3);
    EXPECT_EQ(modules->State(), 4);
    EXPECT_TRUE(logHas(folder, QStringLiteral("socket error managed")));
}

// A module on TCP answering badly (bytes that are no reply, a reply cut short, nothing, a
// line dropped at each frame) over two minutes of polling: it is tried three times, then
// left until the next minute, so its connections stay few; its noise and dropped replies
// are told at most once in ten seconds with the count of those left out.
TEST_P(IOModuleLinkTest, AModuleAnsweringBadlyIsRetriedSparinglyWithFewLogLines)
{
    enum What { Garbage, HalfFrame, Silence, Drop };
    const struct {
        const char *name;
        What what;
    } cases[] = {{"garbage", Garbage}, {"half frame", HalfFrame}, {"silence", Silence}, {"drop", Drop}};
    addModule(QStringLiteral("UMZ-1"), QStringLiteral("1"), QStringLiteral("127000000001"));
    struct Level {
        int was = DebugLevel;
        // Restores the global level even when an ASSERT leaves the test early.
        ~Level() { DebugLevel = was; }
    } level;
    DebugLevel = 99;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer peer;
        ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
        int connections = 0;
        QObject::connect(&peer, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *s = peer.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, what = c.what] {
                    const QByteArray frame = s->readAll();
                    // No carriage return is among these bytes, so the reply never reaches its end
                    // mark.
                    if (what == Garbage) s->write(QByteArray("\x07?!garbage~~\x15") + QByteArray(8, '\x01'));
                    else if (what == HalfFrame) s->write(frame.left(2));
                    else if (what == Drop) s->abort();
                });
            }
        });
        TIOModuleQtLink own;
        modules = std::make_unique<TIOModules>(db, own);
        modules->Clock = [this] { return clock; };
        modules->LoadUMZFromDB();
        modules->Unit(1).Port = peer.serverPort();
        ASSERT_TRUE(modules->Start());
        const int linesBefore = int(folder.logLines().size());
        QElapsedTimer period;
        period.start();
        // 240 steps of 500 ms make exactly two minutes, so each case starts at second 59.5 again,
        // though a pass takes little more than a second of real time.
        for (int i = 0; i < 240; ++i) {
            clock = clock.addMSecs(500);
            modules->Tick();
            PumpFor(5);
        }
        // Three tries a minute and one at each minute's start: two minutes give at most eight.
        EXPECT_LE(connections, 8);
        // Without a connection the upper limits would hold trivially.
        EXPECT_GE(connections, 1);
        const QStringList lines = folder.logLines().mid(linesBefore);
        const int told = int(lines.filter(QStringLiteral("line noise dropped")).size() + lines.filter(QStringLiteral("reply dropped")).size());
        // The allowance follows real elapsed time, not the stepped clock: a pass of 1.2 s allows 2
        // lines, one for each kind of message, and a pass of 12 s allows 4.
        EXPECT_LE(told, 2 * (period.elapsed() / 10000 + 1)) << lines.join('\n').toStdString();
        // This driver was built on the link local to the pass, so it must go before that link
        // does.
        modules.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, IOModuleLinkTest, ::testing::Values(DbKind::Local), KindName);
