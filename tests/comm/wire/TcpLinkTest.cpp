// The TCP link and the LAN converter login against the simulated converter on 127.0.0.1.

#include "SimBus.h"
#include "SimLan.h"
#include "TestSupport.h"
#include "WireTestSupport.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/DeviceDetect.h"
#include "comm/wire/LanCipher.h"
#include "comm/wire/LanLogin.h"
#include "comm/wire/LinkSocket.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/TcpLink.h"
#include "comm/wire/WireText.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationSleep.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <tuple>

namespace {

// The converter's login of the device to, frame n, its answers waited for here (each at most
// 100 waits of 50 ms) as the engine's login state steps it; true once logged in.
bool LoggedInAtConverter(TWireProtocol &drv, const TAddressedDevice &to, int n)
{
    TLanLoginExchange login;
    TLanLoginExchange::Result r = login.Start(drv, to, n);
    int waits = 0;
    int awaiting = login.Awaiting();
    while (r == TLanLoginExchange::Pending) {
        if (login.Awaiting() != awaiting) {
            awaiting = login.Awaiting();
            waits = 0;
        }
        ZW_Sleep(50);
        r = login.Step(drv, to, ++waits >= 100);
    }
    return r == TLanLoginExchange::LoggedIn;
}

const QDateTime When(QDate(2024, 6, 15), QTime(14, 30));

QString loopbackAddress(quint16 port) { return QStringLiteral("127000000001:") + QString::number(port); }

class LinkFixture : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        DebugLevel = 100;
        ASSERT_TRUE(conv.IsListening());
        drv.TmpPath = folder.path();
        link.SetLastMsg = [this](const QString &t) { captions << t; };
        sim = &bus.AddController(1, "OV4880");
        sim->VersionText = "OV4880 V1.10  ";
        drv.ScanList().AddDevice("LAN1", "OV4880", loopbackAddress(conv.Port()), 1, 0, "", "", "", "");
        device = {.Name = QStringLiteral("LAN1"), .Model = QStringLiteral("OV4880"), .Unit = 1, .Address = loopbackAddress(conv.Port())};
    }
    void TearDown() override
    {
        LanLoginMode = saved.lanMode;
        IPSecurityCode = saved.code;
        TestClock::Release();
    }
    bool connectTo(quint16 port)
    {
        link.Open(DeviceHost(loopbackAddress(port), false), port);
        return PumpUntil([this]() { return link.Line().Link.Connected || link.Line().Link.ErrorSeen; }, 3000) && link.Line().Link.Connected;
    }
    bool poll() { return PollOnce(drv, device); }
    void lanMode(const QString &siteCode, const QString &stationCode)
    {
        LanLoginMode = 1;
        conv.SecurityCode = siteCode;
        IPSecurityCode = stationCode;
        link.Line().DeviceVersion = sim->VersionText;
    }
    QString log() const { return folder.logLines().join('\n'); }

    struct Saved {
        int lanMode = LanLoginMode;
        QString code = IPSecurityCode;
    } saved;
    TSimBus bus;
    TSimLanConverter conv{&bus};
    TOVRACommDrv drv;
    TTcpLink link{&drv};
    // The device the exchanges are with: the first converter's unit 1.
    TAddressedDevice device;
    TSimController *sim = nullptr;
    QStringList captions;
};

TEST_F(LinkFixture, RefusedConnectionIsLoggedWithItsNumberAndClosesTheSocket)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    EXPECT_FALSE(connectTo(closedPort));
    EXPECT_TRUE(link.Line().Link.ErrorSeen);
    EXPECT_EQ(link.Line().Link.FailCount, 10);
    EXPECT_FALSE(link.Active());
    EXPECT_TRUE(log().contains("IPSocket Error.managed: (10061) 127.0.0.1")) << log().toStdString();
}

TEST_F(LinkFixture, ConnectAndDisconnectShowTheirCaptionsAndCountDownFailures)
{
    link.Line().Link.FailCount = 3;
    ASSERT_TRUE(connectTo(conv.Port()));
    EXPECT_EQ(link.Line().Link.FailCount, 2);
    link.Close();
    EXPECT_TRUE(PumpUntil([this]() { return !link.Line().Link.Connected; }, 2000));
    EXPECT_EQ(captions, (QStringList{"Connected", "Disconnected"}));
}

// Each line's engine keeps its own socket's bookkeeping: a connect on one line, a refusal
// on another, and neither is seen on the other line.
TEST_F(LinkFixture, TwoLinesEachKeepTheirOwnSocketsEvents)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    TOVRACommDrv otherDrv;
    TTcpLink otherLink{&otherDrv};
    TCommEngine first(drv), second(otherDrv);
    first.UseLink(&link);
    second.UseLink(&otherLink);
    struct Restore {
        TTcpLink &a, &b;
        ~Restore()
        {
            a.UseLine(nullptr);
            b.UseLine(nullptr);
        }
    } restore{link, otherLink};

    link.Open(QStringLiteral("127.0.0.1"), conv.Port());
    otherLink.Open(QStringLiteral("127.0.0.1"), closedPort);
    ASSERT_TRUE(PumpUntil([&] { return first.Line.Link.Connected && second.Line.Link.ErrorSeen; }, 3000));
    EXPECT_EQ(first.Line.Link.FailCount, 0);
    EXPECT_FALSE(first.Line.Link.ErrorSeen);
    EXPECT_FALSE(second.Line.Link.Connected);
    EXPECT_EQ(second.Line.Link.FailCount, 10);

    link.Close();
    ASSERT_TRUE(PumpUntil([&] { return !first.Line.Link.Connected; }, 2000));
    EXPECT_EQ(second.Line.Link.FailCount, 10);
}

TEST_F(LinkFixture, SendingWithoutAConnectionIsLoggedNotRaised)
{
    drv.SendCommand(device, "DL", {});
    EXPECT_TRUE(log().contains("<SendIPString>"));
}

TEST_F(LinkFixture, LanLoginWithTheSiteCodeThenCipheredPollBothWays)
{
    lanMode("1234ABCD", "1234ABCD");
    sim->AddRecord(TSimController::MakeRecord(When, "123456", '0'));
    ASSERT_TRUE(connectTo(conv.Port()));
    ASSERT_TRUE(LoggedInAtConverter(drv, device, 0));
    EXPECT_EQ(drv.LastLanLoginResult, "IPC OK");
    EXPECT_EQ(quint8(drv.LanKeyByte), conv.KeyByte);
    EXPECT_EQ(conv.LoginFrames.value(0), QByteArray("\xE0" "C1\r"));
    EXPECT_EQ(conv.LoginFrames.value(1), QByteArray("\xE0" "C2") + LanLoginResponse("1A2B3C4D", "1234ABCD").toLatin1() + "\r");

    ASSERT_TRUE(poll());
    EXPECT_FALSE(drv.TimedOut);
    // The controller saw the plain frame, so the converter undid the station's transform.
    EXPECT_EQ(sim->ReceivedFrames.value(0), FrameOf(1, "DL"));
    EXPECT_EQ(folder.read("POLL.TMP"), TSimController::MakeRecord(When, "123456", '0') + "\r\n");

    // Version queries pass in clear.
    drv.SendFrame(device, FrameOf(1, "VN"));
    EXPECT_TRUE(PumpUntil([this]() { return drv.RxUnread() >= 3 + sim->VersionText.size(); }, 2000));
    QByteArray reply;
    while (drv.RxAvailable()) reply.append(char(drv.ReadRxByte()));
    EXPECT_EQ(reply, FrameOf(1, "VN" + sim->VersionText.toLatin1()));

    IPLogout(drv, device, 0);
    EXPECT_TRUE(PumpUntil([this]() { return conv.Logouts == 1; }, 2000));
    const QString l = log();
    EXPECT_TRUE(l.contains("LAN.C1\n") || l.contains("LAN.C1\r") || l.contains("LAN.C1"));
    EXPECT_TRUE(l.contains("LAN.C2.End: IPC OK"));
    EXPECT_TRUE(l.contains("LAN.End"));
}

TEST_F(LinkFixture, WrongSecurityCodeIsRefusedWithoutPolling)
{
    lanMode("1234ABCD", "00000000");
    ASSERT_TRUE(connectTo(conv.Port()));
    const char keyBefore = drv.LanKeyByte;
    EXPECT_FALSE(LoggedInAtConverter(drv, device, 0));
    EXPECT_EQ(drv.LastLanLoginResult, "IPC Error");
    EXPECT_EQ(drv.LanKeyByte, keyBefore);
    EXPECT_TRUE(sim->ReceivedFrames.isEmpty());
    EXPECT_TRUE(log().contains("LAN.C2.End: IPC Error"));
}

// A login exchange on the wire belongs to whoever steps it; refused, it tells that caller and
// leaves the line's engine alone: the command in hand is ended only by the engine's own states.
TEST_F(LinkFixture, GarbledLoginAnswerIsRefusedAndLeavesTheEnginesCommandAlone)
{
    lanMode("1234ABCD", "1234ABCD");
    conv.BadLoginAnswer = true;
    TCommEngine engine(drv);
    TUserCommands commands(engine, nullptr);
    engine.Command.Running = true;
    engine.Line.Owner = TLineOwner::Command;
    engine.State = TLineState::LoginWait;
    ASSERT_TRUE(connectTo(conv.Port()));
    EXPECT_FALSE(LoggedInAtConverter(drv, device, 0));
    EXPECT_EQ(drv.LastLanLoginResult, "IPC Error");
    EXPECT_TRUE(engine.Command.Running);
    EXPECT_FALSE(engine.Command.Done);
    EXPECT_FALSE(engine.Command.Failed);
    EXPECT_EQ(engine.Line.Owner, TLineOwner::Command);
    EXPECT_EQ(engine.State, TLineState::LoginWait);
}

// The waits of the login, counted instead of spent.
QList<int> LoginSleeps;
void CountLoginSleep(int ms) { LoginSleeps << ms; }

TEST_F(LinkFixture, SilentConverterGivesNoReplyAfterItsFiveSeconds)
{
    lanMode("1234ABCD", "1234ABCD");
    conv.NeverAnswer = true;
    ASSERT_TRUE(connectTo(conv.Port()));
    LoginSleeps.clear();
    SetSleepFunction(CountLoginSleep);
    const bool ok = LoggedInAtConverter(drv, device, 0);
    SetSleepFunction(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(drv.LastLanLoginResult, "IPC NoReply");
    EXPECT_EQ(conv.LoginFrames.size(), 0);
    // The answer to "C1" was awaited for five seconds, in waits of 50 ms.
    EXPECT_EQ(LoginSleeps, QList<int>(100, 50));
}

TEST_F(LinkFixture, NoLoginOutsideLanModeOrForASerialDevice)
{
    LanLoginMode = 0;
    EXPECT_TRUE(LoggedInAtConverter(drv, device, 0));
    LanLoginMode = 1;
    device.Address.clear();
    EXPECT_TRUE(LoggedInAtConverter(drv, device, 0));
    EXPECT_TRUE(conv.LoginFrames.isEmpty());
}

TEST_F(LinkFixture, NoiseBeforeTheAddressByteIsSkipped)
{
    conv.RequireLogin = false;
    conv.NoiseBeforeReply = QByteArray("\x01zz**\x7F", 6);
    sim->AddRecord(TSimController::MakeRecord(When, "000777", '0'));
    ASSERT_TRUE(connectTo(conv.Port()));
    ASSERT_TRUE(poll());
    EXPECT_FALSE(drv.TimedOut);
    EXPECT_EQ(folder.read("POLL.TMP"), TSimController::MakeRecord(When, "000777", '0') + "\r\n");
}

TEST_F(LinkFixture, ConverterClosingMidReplyTimesOutAndTheLinkIsOpenedAgain)
{
    conv.RequireLogin = false;
    conv.CloseAfterBytes = 6;
    sim->AddRecord(TSimController::MakeRecord(When, "000001", '0'));
    ASSERT_TRUE(connectTo(conv.Port()));
    ASSERT_TRUE(poll());
    EXPECT_TRUE(drv.TimedOut);
    EXPECT_FALSE(drv.EndOfReply);
    EXPECT_TRUE(drv.GetResendFlag(device.Address, 1));
    EXPECT_TRUE(PumpUntil([this]() { return !link.Line().Link.Connected; }, 2000));

    // A second converter (another device) is served on the same link meanwhile.
    TSimBus bus2;
    TSimLanConverter conv2(&bus2);
    conv2.RequireLogin = false;
    TSimController &other = bus2.AddController(2, "OV4800");
    other.AddRecord(TSimController::MakeRecord(When, "000002", '0'));
    drv.ScanList().AddDevice("LAN2", "OV4800", loopbackAddress(conv2.Port()), 2, 0, "", "", "", "");
    device.Address = loopbackAddress(conv2.Port());
    device.Unit = 2;
    device.Model = "OV4800";
    ASSERT_TRUE(connectTo(conv2.Port()));
    ASSERT_TRUE(poll());
    EXPECT_TRUE(drv.EndOfReply);
    link.Close();
    PumpUntil([this]() { return !link.Line().Link.Connected; }, 2000);

    // Back to the first: the unacknowledged batch comes again whole.
    device.Address = loopbackAddress(conv.Port());
    device.Unit = 1;
    device.Model = "OV4880";
    ASSERT_TRUE(connectTo(conv.Port()));
    EXPECT_EQ(conv.Connections, 2);
    ASSERT_TRUE(poll());
    EXPECT_TRUE(drv.EndOfReply);
    EXPECT_EQ(folder.read("POLL.TMP"), TSimController::MakeRecord(When, "000001", '0') + "\r\n");
}

TEST_F(LinkFixture, SocketIsReplacedAtMostOnceInThreeMinutes)
{
    TestClock::Set(QDateTime(Date(), QTime(10, 58, 0)));
    TLinkSocket *first = link.IPSocket1();
    link.ResetIPSocket();
    EXPECT_EQ(link.ResetCount(), 1);
    EXPECT_NE(link.IPSocket1(), first);
    EXPECT_EQ(link.IPSocket1()->objectName(), "IPSocket1");
    TestClock::Advance(2 * 60 * 1000); // 11:00, two minutes on the minute count
    link.ResetIPSocket();
    EXPECT_EQ(link.ResetCount(), 1);
    TestClock::Advance(60 * 1000); // 11:01
    link.ResetIPSocket();
    EXPECT_EQ(link.ResetCount(), 2);
    EXPECT_EQ(folder.logLines().filter("Reset.OK").size(), 2);
    // The new socket works.
    EXPECT_TRUE(connectTo(conv.Port()));
}

// Two lines, each with its converter and engine: each keeps the key byte its own converter
// gave at its login (a poll ciphered under the other line's key would reach its controller
// garbled), and a failed login ends the cycle or command of its own line only.
TEST_F(LinkFixture, EachLineKeepsItsOwnLoginKeyAndEndsOnlyItsOwnWorkOnAFailedLogin)
{
    lanMode("1234ABCD", "1234ABCD");
    conv.KeyByte = 0x38;
    TSimBus bus2;
    TSimLanConverter conv2{&bus2};
    ASSERT_TRUE(conv2.IsListening());
    conv2.SecurityCode = QStringLiteral("1234ABCD");
    conv2.KeyByte = 0x21;
    TSimController &sim2 = bus2.AddController(1, "OV4880");
    sim2.VersionText = sim->VersionText;
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("line2")));
    TOVRACommDrv drv2;
    drv2.TmpPath = folder.path() + QStringLiteral("/line2/");
    const TAddressedDevice device2{.Name = QStringLiteral("LAN2"), .Model = QStringLiteral("OV4880"), .Unit = 1, .Address = loopbackAddress(conv2.Port())};
    TTcpLink link2{&drv2};
    link2.Line().DeviceVersion = sim->VersionText;
    TCommEngine engine1(drv), engine2(drv2);

    ASSERT_TRUE(connectTo(conv.Port()));
    link2.Open(DeviceHost(loopbackAddress(conv2.Port()), false), conv2.Port());
    ASSERT_TRUE(PumpUntil([&] { return link2.Line().Link.Connected; }, 3000));
    ASSERT_TRUE(LoggedInAtConverter(drv, device, 0));
    ASSERT_TRUE(LoggedInAtConverter(drv2, device2, 0));
    EXPECT_EQ(quint8(drv.LanKeyByte), 0x38);
    EXPECT_EQ(quint8(drv2.LanKeyByte), 0x21);
    sim->AddRecord(TSimController::MakeRecord(When, "000001", '0'));
    sim2.AddRecord(TSimController::MakeRecord(When, "000002", '0'));
    for (auto [d, to, record] : {std::tuple<TOVRACommDrv *, const TAddressedDevice *, const char *>{&drv, &device, "000001"},
                                 {&drv2, &device2, "000002"}}) {
        SCOPED_TRACE(record);
        ASSERT_TRUE(PollOnce(*d, *to));
        EXPECT_FALSE(d->TimedOut);
        EXPECT_EQ(d->PollRecords, QList<QByteArray>{TSimController::MakeRecord(When, record, '0')});
    }
    IPLogout(drv, device, 0);
    IPLogout(drv2, device2, 0);

    // The second line's converter refuses its next login: the caller that waited for it is
    // told, and neither line's engine is ended from the wire (each ends its own command or
    // cycle in its own states); the first line keeps its key.
    conv2.SecurityCode = QStringLiteral("00000000");
    for (TCommEngine *e : {&engine1, &engine2}) {
        e->Command.Running = true;
        e->Line.Owner = TLineOwner::Command;
        e->State = TLineState::LoginWait;
    }
    EXPECT_FALSE(LoggedInAtConverter(drv2, device2, 0));
    EXPECT_EQ(drv2.LastLanLoginResult, "IPC Error");
    EXPECT_FALSE(engine2.Command.Failed);
    EXPECT_EQ(engine2.Line.Owner, TLineOwner::Command);
    EXPECT_TRUE(engine1.Command.Running);
    EXPECT_FALSE(engine1.Command.Failed);
    EXPECT_EQ(engine1.State, TLineState::LoginWait);
    EXPECT_EQ(quint8(drv.LanKeyByte), 0x38);
    engine1.Command = {};
    engine1.Line.Owner = TLineOwner::Poll;
    engine1.State = TLineState::LoginWait;
    EXPECT_FALSE(LoggedInAtConverter(drv2, device2, 0));
    EXPECT_EQ(engine1.State, TLineState::LoginWait);
    EXPECT_EQ(engine1.Line.Owner, TLineOwner::Poll);
}

// A link that kept failing is replaced at the end of the engine's cycle, inside the
// engine's step: the step closes it, makes the new socket and returns, with no event of the
// station run inside it, and the engine connects the new socket at its next device.
TEST_F(LinkFixture, TheEnginesStepReplacesAFailingSocketWithoutRunningEvents)
{
    TestClock::Set(QDateTime(Date(), QTime(10, 58, 0)));
    ASSERT_TRUE(connectTo(conv.Port()));
    TWireProtocol engineDrv;
    TCommEngine engine(engineDrv);
    // The link's socket events are the engine's line's while the engine uses it.
    engine.UseLink(&link);
    struct Restore {
        TTcpLink &link;
        ~Restore() { link.UseLine(nullptr); }
    } restore{link};
    TLinkSocket *first = link.IPSocket1();
    link.Line().Link.FailCount = 10;
    ScanningOn = false; // the cycle under way ends at its next step
    engine.State = TLineState::Query1;
    bool eventRan = false;
    QTimer::singleShot(0, [&] { eventRan = true; });
    engine.CommTimerTimer();
    EXPECT_FALSE(eventRan);
    EXPECT_EQ(engine.State, TLineState::Idle);
    EXPECT_EQ(link.ResetCount(), 1);
    EXPECT_NE(link.IPSocket1(), first);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.Line().Link.FailCount, 0);
    EXPECT_FALSE(link.Line().Link.Connected);
    const QStringList lines = folder.logLines();
    EXPECT_EQ(lines.filter("Reset.Close").size(), 1);
    EXPECT_EQ(lines.filter("Reset.OK").size(), 1);
    EXPECT_TRUE(PumpUntil([&] { return eventRan; }, 2000));
    // The new socket reaches the converter again.
    EXPECT_TRUE(connectTo(conv.Port()));
    EXPECT_EQ(conv.Connections, 2);
    ScanningOn = true;
}

TEST(DeviceAddress, HostOfTwelveDigitsDottedAddressesAndHostNames)
{
    struct Case {
        const char *address;
        bool byName;
        const char *host;
        int port;
    } cases[] = {
        {"192168001010:4002", false, "192.168.001.010", 4002}, {"192168001010", true, "192.168.001.010", 4001},
        {"192.168.1.10:4001", false, "192.168.1.10", 4001},     {"10.0.0.5", false, "10.0.0.5", 4001},
        {"10.0.0.5", true, "10.0.0.5", 4001},                   {" door-7.site.lan:5001 ", false, "door-7.site.lan", 5001},
        {"door-7.site.lan", true, "door-7.site.lan", 4001},
        // Only twelve digits are a packed address: one fewer or more is a name as written.
        {"19216800101:4002", false, "19216800101", 4002},       {"1921680010100", false, "1921680010100", 4001},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DeviceHost(c.address, c.byName), c.host) << c.address;
        EXPECT_EQ(ExtPort(QString(c.address).trimmed(), 4001), c.port) << c.address;
    }
}

TEST(DeviceAddress, DottedGroupsAreReadAsDecimalNumbers)
{
    const std::pair<const char *, const char *> cases[] = {
        // Leading zeros would make a group octal: "010" is ten, not eight.
        {"192.168.001.010", "192.168.1.10"}, {"010.000.000.001", "10.0.0.1"}, {"127.000.000.001", "127.0.0.1"},
        {"10.0.0.5", "10.0.0.5"},            {"999.0.0.1", "999.0.0.1"},
        // Anything but four groups of one to three digits is a host as written.
        {"1.2.3", "1.2.3"},                  {"1.2.3.4.5", "1.2.3.4.5"},     {"1.2.3.4.", "1.2.3.4."},
        {".1.2.3", ".1.2.3"},                {"1..3.4", "1..3.4"},           {"1234.1.1.1", "1234.1.1.1"},
        {"1.2.3.x", "1.2.3.x"},              {"door-7.site.lan", "door-7.site.lan"}, {"", ""},
    };
    for (const auto &[host, decimal] : cases) EXPECT_EQ(DecimalDottedHost(host), decimal) << host;
}

TEST_F(LinkFixture, FramesArriveWholeAndInOrderWhenTheKernelTakesPartOfOne)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    link.Open(QStringLiteral("127.000.000.001"), peer.serverPort());
    ASSERT_TRUE(PumpUntil([this]() { return link.Line().Link.Connected || link.Line().Link.ErrorSeen; }, 3000) && link.Line().Link.Connected);
    EXPECT_EQ(link.RemoteHost(), "127.0.0.1");
    ASSERT_TRUE(PumpUntil([&]() { return peer.hasPendingConnections(); }, 3000));
    QTcpSocket *in = peer.nextPendingConnection();
    // A frame far beyond the kernel's socket buffers is taken only in part at once.
    QByteArray big(32 << 20, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char('a' + i % 23);
    QByteArray expected;
    for (const QByteArray &f : {QByteArray("\x95" "DB\r"), big}) {
        link.SendIPString(f);
        expected += f;
    }
    // The peer reads a little without the link's events running, so the kernel has room
    // again while the big frame's rest still waits in the link: the frames after it must
    // queue behind that rest.
    QByteArray got;
    while (got.size() < (1 << 20) && in->waitForReadyRead(5000)) got += in->readAll();
    ASSERT_GE(got.size(), 1 << 20);
    for (const QByteArray &f : {QByteArray("\x95" "RS\r"), QByteArray("\x9A" "02\r")}) {
        link.SendIPString(f);
        expected += f;
    }
    EXPECT_TRUE(PumpUntil([&]() { return (got += in->readAll()).size() >= expected.size(); }, 30000));
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
    EXPECT_FALSE(log().contains("SendIPString")) << log().toStdString();
}

TEST_F(LinkFixture, OpenReachesDottedAddressesAndHostNamesOnLoopback)
{
    const QString port = QString::number(conv.Port());
    struct Case {
        QString address;
        bool byName;
    } cases[] = {
        {"127.0.0.1:" + port, false}, {"127.0.0.1:" + port, true},    {"localhost:" + port, false},
        {"localhost:" + port, true},  {"127000000001:" + port, false}, {"127000000001:" + port, true},
        {"127.0.0.1", false}, // the default port
    };
    for (const Case &c : cases) {
        link.Open(DeviceHost(c.address, c.byName), quint16(ExtPort(c.address, conv.Port())));
        EXPECT_TRUE(PumpUntil([this]() { return link.Line().Link.Connected || link.Line().Link.ErrorSeen; }, 3000) && link.Line().Link.Connected)
            << c.address.toStdString() << " " << c.byName << "\n" << log().toStdString();
        link.Close();
        PumpUntil([this]() { return !link.Line().Link.Connected; }, 2000);
        link.Line().Link.ErrorSeen = false;
    }
    EXPECT_EQ(conv.Connections, int(std::size(cases)));
}

TEST_F(LinkFixture, TwoConvertersOnOneHostKeepTheirOwnStatus)
{
    // A second converter on the next port of the same host, each with a unit 1 of its own.
    TSimBus bus2;
    std::unique_ptr<TSimLanConverter> conv2;
    for (quint16 p = conv.Port() + 1; p != 0 && p < conv.Port() + 50; ++p) {
        // A converter that could not listen is let go before the next one is made: its
        // destructor unhooks the line, which would otherwise take the new one's replies.
        conv2.reset();
        conv2 = std::make_unique<TSimLanConverter>(&bus2, p);
        if (conv2->IsListening()) break;
    }
    ASSERT_TRUE(conv2 && conv2->IsListening());
    conv.RequireLogin = conv2->RequireLogin = false;
    TSimController &a = bus.AddController(2, "OV4500");
    TSimController &b = bus2.AddController(2, "OV4500");
    a.DoorStatus = 0x00;
    b.DoorStatus = 0x04; // sensor 1
    b.OutputStatus = 0x02; // output 1
    const QString addrA = "127.0.0.1:" + QString::number(conv.Port()), addrB = "127.0.0.1:" + QString::number(conv2->Port());
    drv.ScanList().AddDevice("A2", "OV4500", addrA, 2, 0, "", "", "", "");
    drv.ScanList().AddDevice("B2", "OV4500", addrB, 2, 0, "", "", "", "");
    // A loaded machine may take longer than the line's 200 ms to answer the version query.
    drv.TimeOutReload = 300;
    auto status = [this](const QString &address, quint16 port) {
        link.Open(DeviceHost(address, false), port);
        QString unused, result = QStringLiteral("no link");
        if (PumpUntil([this]() { return link.Line().Link.Connected; }, 3000)) {
            result = QStringLiteral("no query");
            if (SendStatusQuery(drv, 0, TAddressedDevice{.Unit = 2, .Address = address}, unused)) {
                int r = 0;
                PumpUntil([&]() { return (r = ReceiveStatus(drv, result)) != 0; }, 3000);
                if (r != 1) result = QStringLiteral("no reply");
            }
        }
        // Closed on every path, so the next query opens a fresh connection.
        link.Close();
        PumpUntil([this]() { return !link.Line().Link.Connected; }, 2000);
        return result;
    };
    EXPECT_EQ(status(addrB, conv2->Port()), "000402");
    EXPECT_EQ(status(addrA, conv.Port()), "000000");
    EXPECT_EQ(drv.ScanList().StatusOf(drv.ScanList().IndexOf("A2")), "000000");
    EXPECT_EQ(drv.ScanList().StatusOf(drv.ScanList().IndexOf("B2")), "000402");
    // Each query reached its own controller only.
    EXPECT_EQ(a.ReceivedFrames.count(FrameOf(2, "RI")), 1);
    EXPECT_EQ(b.ReceivedFrames.count(FrameOf(2, "RI")), 1);
}

TEST_F(LinkFixture, VersionGateDecidesTheCipherAndACipheredCrDoesNotCutTheFrame)
{
    // Under key 0x38 the "L" of "DL" ciphers to 0x0D: the converter must read the
    // ciphered frame to its 0xF0.
    conv.KeyByte = 0x38;
    for (const char *version : {"1.00", "1.10"}) {
        const bool ciphers = QByteArray(version) == "1.10";
        sim->SetVersion(version);
        sim->ReceivedFrames.clear();
        conv.CipheredFrames = 0;
        lanMode("1234ABCD", "1234ABCD");
        drv.LanKeyByte = 'U';
        drv.ScanList().ResetDeviceClasses();
        ASSERT_TRUE(connectTo(conv.Port()));
        ASSERT_TRUE(LoggedInAtConverter(drv, device, 0)) << version;
        DetectDevice(drv, device, drv.ScanList().IndexOf("LAN1"));
        link.Line().DeviceVersion = drv.ScanList().GetVersion("LAN1");
        EXPECT_EQ(link.Line().DeviceVersion, QStringLiteral("OV4880 ") + version);
        EXPECT_EQ(IsLanCipherModel(link.Line().DeviceVersion.left(10)), ciphers);
        sim->AddRecord(TSimController::MakeRecord(When, "000042", '9'));
        ASSERT_TRUE(poll()) << version;
        EXPECT_FALSE(drv.TimedOut) << version;
        EXPECT_EQ(conv.CipheredFrames, ciphers ? 1 : 0) << version;
        EXPECT_TRUE(sim->ReceivedFrames.contains(FrameOf(1, "DL"))) << version;
        EXPECT_EQ(folder.read("POLL.TMP"), TSimController::MakeRecord(When, "000042", '9') + "\r\n") << version;
        drv.SendFrame(device, FrameOf(1, "AD"));
        PumpUntil([this]() { return sim->OutstandingRecords() == 0; }, 2000);
        IPLogout(drv, device, 0);
        link.Close();
        PumpUntil([this]() { return !link.Line().Link.Connected; }, 2000);
    }
}

} // namespace
