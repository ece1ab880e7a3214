// The extra bus ports on pseudo-terminals: opening, lamps, traces, the per-bus sender.

#include "SimBus.h"
#include "SimTransport.h"
#include "TestSupport.h"
#include "comm/wire/BusPorts.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/WireText.h"
#include "core/IniSettings.h"
#include "platform/SerialPortNames.h"
#include "comm/forms/CommStsForm.h"

#include <QLabel>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

class BusPortsFixture : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty2.IsOpen());
        ASSERT_TRUE(pty4.IsOpen());
        saved = BusPortTable;
        SetComPortPath(12, pty2.SlavePath());
        SetComPortPath(13, folder.file("no-such-port"));
        SetComPortPath(14, pty4.SlavePath());
        BusPortTable[2].Port = 12;
        BusPortTable[3].Port = 13;
        BusPortTable[4].Port = 14;
    }
    void TearDown() override
    {
        BusPortTable = saved;
        for (int n : {12, 13, 14, 15}) SetComPortPath(n, QString());
        MultiCommOn = false;
        IndiCommOn = false;
        IniCfg.CommSetting.OnErrorCloseComm = false;
    }
    std::array<TBusPort, 9> saved{};
    TSimBus bus2, bus4;
    TSimPty pty2{&bus2}, pty4{&bus4};
    TOVRACommDrv drv;
    TBusPorts ports{&drv};
};

TEST_F(BusPortsFixture, MissingPortOnOneBusLeavesTheOthersOpen)
{
    ports.InitIndiComms();
    EXPECT_EQ(ports.BusLamp(2), TLampColour::Green);
    EXPECT_EQ(ports.BusLamp(3), TLampColour::Red);
    EXPECT_EQ(ports.BusLamp(4), TLampColour::Green);
    EXPECT_TRUE(ports.Port(2)->Connected());
    EXPECT_TRUE(ports.Port(4)->Connected());
    const QStringList log = folder.logLines();
    EXPECT_EQ(log.filter("Bus3.Com 13 - XX").size(), 1);
    EXPECT_EQ(log.filter("Bus2.Com 12 - OK").size(), 1);
    EXPECT_EQ(log.filter("Bus4.Com 14 - OK").size(), 1);
}

TEST_F(BusPortsFixture, ReceivedBytesReachTheRingAndTheTraceWhenAsked)
{
    ports.InitIndiComms();
    const QByteArray reply = QByteArray(1, char(0xD1)) + "RI01\r";
    DebugLevel = 30;
    ports.ShowLineQuality = true;
    pty2.WriteRaw(reply);
    ASSERT_TRUE(PumpUntil([this, &reply]() { return drv.RxUnread() >= reply.size(); }, 3000));
    EXPECT_TRUE(ports.Trace(2).isEmpty()); // level 30 writes no trace

    drv.ClearRx();
    DebugLevel = 31;
    pty4.WriteRaw(reply);
    ASSERT_TRUE(PumpUntil([this, &reply]() { return drv.RxUnread() >= reply.size(); }, 3000));
    EXPECT_EQ(ports.Trace(4).remove('\n'), "$2*****");
    QByteArray got;
    while (drv.RxAvailable()) got.append(char(drv.ReadRxByte()));
    EXPECT_EQ(got, reply);
}

TEST_F(BusPortsFixture, TraceOfEveryKindOfByte)
{
    EXPECT_EQ(TBusPorts::LineTrace(QByteArray("\xD0" "A\r\x01\x9A\xDF", 6)), "$1**<01><9A>$16");
}

TEST_F(BusPortsFixture, LampsFollowTheirLettersAndIgnoreOtherNumbers)
{
    ports.PointStatus(1, 'Y');
    ports.PointStatus(2, 'S');
    ports.PointStatus(3, 'R');
    ports.PointStatus(4, 'N');
    ports.PointStatus(65, 'Y');
    ports.PointStatus(0, 'Y');
    EXPECT_EQ(ports.UnitLamp(1), TLampColour::Green);
    EXPECT_EQ(ports.UnitLamp(2), TLampColour::Yellow);
    EXPECT_EQ(ports.UnitLamp(3), TLampColour::White);
    EXPECT_EQ(ports.UnitLamp(4), TLampColour::Red);
    EXPECT_EQ(ports.UnitLamp(64), TLampColour::Designed);
    ports.BusStatus(5, 'Y');
    ports.BusStatus(1, 'Y');
    EXPECT_EQ(ports.BusLamp(1), TLampColour::Green);
    ports.Clear();
    EXPECT_EQ(ports.UnitLamp(1), TLampColour::White);
    EXPECT_EQ(ports.UnitLamp(64), TLampColour::White);
}

TEST_F(BusPortsFixture, PortNumbersOutsideTheRangeOpenCom1)
{
    for (int n : {0, 33}) {
        TComPort p;
        TBusPorts::SetComm(p, n, 2400);
        EXPECT_EQ(p.PortName(), "COM1");
    }
    TComPort p;
    TBusPorts::SetComm(p, 9, 9600);
    EXPECT_EQ(p.PortName(), "COM9");
    EXPECT_EQ(p.BaudRate(), br9600);
    SetBaud(p, 14400);
    EXPECT_EQ(p.BaudRate(), br2400);
    SetBaud(p, 19200);
    EXPECT_EQ(p.BaudRate(), br19200);
}

TEST_F(BusPortsFixture, FramesGoOutOnThePortOfTheCurrentBus)
{
    drv.PerBusPortOn = true;
    ports.InitIndiComms();
    ports.Port(4)->Close(); // as after a send error: the next frame opens it again
    bus4.AddController(49, "OV4500");
    drv.SicsBusNo = 4;
    drv.SendCommand(TAddressedDevice{.Unit = 49}, "VN", {});
    ASSERT_TRUE(PumpUntil([this]() { return !bus4.AllFrames.isEmpty(); }, 3000));
    EXPECT_EQ(bus4.AllFrames[0], FrameOf(1, "VN"));
    EXPECT_TRUE(ports.Port(4)->Connected()); // opened by the send

    drv.SicsBusNo = 3; // its port is missing: logged, closed, nothing raised
    drv.SendCommand(TAddressedDevice{.Unit = 33}, "VN", {});
    EXPECT_EQ(folder.logLines().filter(" - Bus3").size(), 1);
    EXPECT_FALSE(ports.Port(3)->Connected());

    drv.SicsBusNo = 5;
    drv.SendCommand(TAddressedDevice{.Unit = 65}, "VN", {});
    EXPECT_EQ(folder.logLines().filter("<SICS> Bus No is not supported yet:5").size(), 1);
    EXPECT_TRUE(bus2.AllFrames.isEmpty());
}

// A bus port whose line takes nothing (its output held, as a device holding off the line
// would): the frame waits in the station and the reply's time-out does not run meanwhile.
// Once the line takes bytes the frame goes out once and the reply's wait starts; a frame
// still waiting at the port's write time-out is dropped, logged and counts as a reply time-out.
// The traffic window shows a frame that left as out, and a dropped one as not sent.
TEST_F(BusPortsFixture, AFrameOnAHeldBusPortWaitsWithoutTheReplyTimeOutAndLeavesOnceOrNever)
{
    // Opened before the station opens the port: through it the line's output is held.
    const int flow = ::open(pty4.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(flow, 0);
    drv.PerBusPortOn = true;
    ports.InitIndiComms();
    bus4.AddController(49, "OV4500");
    drv.SicsBusNo = 4;
    struct Case {
        const char *name;
        bool leaves;
    } cases[] = {{"leaves late", true}, {"never leaves", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TComTimeouts t;
        // However slow the machine, a frame that is to leave late is not given up meanwhile.
        t.WriteTotalConstant = c.leaves ? 600000 : 300;
        ports.Port(4)->SetTimeouts(t);
        const qsizetype before = bus4.AllFrames.size();
        ::tcflow(flow, TCOOFF);
        drv.TrafficLog().SetEnabled(true);
        drv.TrafficLog().Clear();
        drv.ResetReceive();
        drv.SendCommand(TAddressedDevice{.Unit = 49}, "VN", {});
        EXPECT_TRUE(drv.FrameUnsent());
        if (c.leaves) {
            // Three reply time-outs later the frame still waits, and so does its reply's wait.
            PumpFor(drv.TimeOutReload * 10 * 3);
            EXPECT_TRUE(drv.FrameUnsent());
            EXPECT_GT(int(drv.TimeOutCounter), 0);
            EXPECT_EQ(bus4.AllFrames.size(), before);
            ::tcflow(flow, TCOON);
            ASSERT_TRUE(PumpUntil([&] { return !drv.FrameUnsent(); }, 30000));
            ASSERT_TRUE(PumpUntil([&] { return bus4.AllFrames.size() > before && drv.RxAvailable(); }, 5000));
            PumpFor(50);
            EXPECT_EQ(bus4.AllFrames.mid(before), QList<QByteArray>{FrameOf(1, "VN")});
            EXPECT_TRUE(folder.logLines().filter("<CommDrv.Write>").isEmpty());
            EXPECT_EQ(drv.TrafficLog().Out(), FrameOf(1, "VN"));
        } else {
            ASSERT_TRUE(PumpUntil([&] { return int(drv.TimeOutCounter) == 0; }, 30000));
            EXPECT_FALSE(drv.FrameUnsent());
            EXPECT_EQ(folder.logLines().filter("<CommDrv.Write> \\\\.\\COM14: frame not sent within 700 ms, dropped").size(), 1);
            ::tcflow(flow, TCOON);
            PumpFor(300);
            EXPECT_EQ(bus4.AllFrames.size(), before);
            EXPECT_EQ(TCommTrafficLog::Printable(drv.TrafficLog().Out()), "<NOT SENT>" + TCommTrafficLog::Printable(FrameOf(1, "VN")));
        }
        drv.TrafficLog().SetEnabled(false);
        drv.ClearRx();
    }
    // The port closes under a waiting frame (the station stops): it never leaves, and the
    // traffic window shows it as not sent.
    TComTimeouts t;
    t.WriteTotalConstant = 600000;
    ports.Port(4)->SetTimeouts(t);
    ::tcflow(flow, TCOOFF);
    drv.TrafficLog().SetEnabled(true);
    drv.TrafficLog().Clear();
    drv.ResetReceive();
    drv.SendCommand(TAddressedDevice{.Unit = 49}, "VN", {});
    ASSERT_TRUE(drv.FrameUnsent());
    ports.Port(4)->Close();
    EXPECT_FALSE(drv.FrameUnsent());
    EXPECT_EQ(TCommTrafficLog::Printable(drv.TrafficLog().Out()), "<NOT SENT>" + TCommTrafficLog::Printable(FrameOf(1, "VN")));
    drv.TrafficLog().SetEnabled(false);
    ::tcflow(flow, TCOON);
    ::close(flow);
}

TEST_F(BusPortsFixture, PortErrorsAreLoggedOnlyWithTheExtraPortsInUse)
{
    ports.InitIndiComms();
    ports.ComError(2);
    EXPECT_TRUE(folder.logLines().filter("Com.Error").isEmpty());
    IndiCommOn = true;
    IniCfg.CommSetting.OnErrorCloseComm = true;
    ports.ComError(4);
    EXPECT_EQ(folder.logLines().filter("Bus4 Com.Error - Close.").size(), 1);
    EXPECT_EQ(folder.logLines().filter("Close Comm.").size(), 1);
    EXPECT_FALSE(ports.Port(4)->Connected());
    EXPECT_TRUE(ports.Port(2)->Connected());
}

TEST_F(BusPortsFixture, DriverPortErrorClosesItOnlyBesideTheExtraPorts)
{
    SetComPortPath(15, pty2.SlavePath());
    drv.SetPort(14);
    drv.Open();
    ASSERT_TRUE(drv.OnError);
    drv.OnError(&drv);
    EXPECT_TRUE(drv.Connected());
    IndiCommOn = true;
    drv.OnError(&drv);
    EXPECT_FALSE(drv.Connected());
    EXPECT_EQ(folder.logLines().filter("CommDrv1.Error - Close.").size(), 1);
}

TEST_F(BusPortsFixture, ViewerShowsThePortsOfTheBusesAndMayCloseBeforeThem)
{
    MultiCommOn = true;
    BusPortTable[1].Port = 3;
    {
        TCommStsForm form(&ports);
        EXPECT_EQ(form.C[0]->text(), "COM3");
        EXPECT_EQ(form.C[2]->text(), "COM13");
        form.FormDblClick();
        EXPECT_EQ(form.pos(), QPoint(5, 5));
    }
    ports.PointStatus(1, QLatin1Char('Y')); // no viewer left to repaint
    EXPECT_EQ(ports.UnitLamp(1), TLampColour::Green);
}

} // namespace
