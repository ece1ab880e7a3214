// Detection by "VN", the "RI"/"RS" status queries and the network controller query,
// against simulated controllers on a line that answers at once.

#include "SimBus.h"
#include "WireTestSupport.h"
#include "TestSupport.h"
#include "comm/wire/DeviceDetect.h"
#include "comm/wire/NetworkQuery.h"
#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"

#include <QDateTime>
#include <QTimer>

namespace {

class Detection : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        wire.TmpPath = folder.path();
        wire.Bus = &bus;
        bus.Write = [this](const QByteArray &b) { wire.InjectRx(b); };
        QObject::connect(&ticker, &QTimer::timeout, [this]() {
            ++ticks;
            wire.TickTimeOut();
        });
        ticker.start(10);
    }
    int addDevice(int unit, const QString &model, const QString &version = {})
    {
        TSimController &c = bus.AddController(unit, model);
        if (!version.isEmpty()) c.VersionText = version;
        const QString name = QStringLiteral("R%1").arg(unit);
        wire.ScanList().AddDevice(name, model, "", unit, 0, "", "", "", "");
        return wire.ScanList().IndexOf(name);
    }
    // One status exchange, ticked as the poll states tick it.
    int queryStatus(int unit, QString &status)
    {
        QString unused;
        if (!SendStatusQuery(wire, 0, TAddressedDevice{.Unit = unit}, unused)) return 99;
        int r = 0;
        PumpUntil([&]() { return (r = ReceiveStatus(wire, status)) != 0; }, 3000);
        return r;
    }
    QChar cls(int slot) const { return wire.ScanList().GetDeviceClass(slot); }
    // One records query of a network controller, stepped as the engine steps it: each
    // step returns at once, the events run between them.
    int queryNetwork(int *steps = nullptr)
    {
        TNetworkQuery query(wire);
        query.Send(device);
        int r = TNetworkQuery::Waiting, n = 0;
        PumpUntil([&]() {
            ++n;
            return (r = query.Step()) != TNetworkQuery::Waiting;
        }, 60000);
        if (steps) *steps = n;
        return r;
    }

    TSimBus bus;
    LineWire wire;
    // The device of the exchanges: on the serial line, its unit set by the test.
    TAddressedDevice device;
    QTimer ticker;
    int ticks = 0; // time-out ticks delivered so far
};

TEST_F(Detection, ModelsFallIntoTheirClassesAndKeepTheirVersionText)
{
    struct Case {
        int unit;
        const char *model, *version;
        char cls;
    } cases[] = {
        {1, "OV4500", "OV4500 V3.10  ", '1'}, {2, "OV5506B", "OV5506B V1.00  ", '2'}, {3, "OV4800", "OV4800 V2.01  ", '3'},
        {4, "JV4500", "JV4500 V1.00  ", '1'}, {5, "OV486", "XX OV486 V1   ", '2'},  {6, "OV870", "OV870 V1.5    ", '3'},
        {7, "ZZ9000", "ZZ9000 V1.00  ", '@'},
    };
    for (const Case &c : cases) {
        const int slot = addDevice(c.unit, c.model, c.version);
        DetectDevice(wire, device, slot);
        EXPECT_EQ(cls(slot), QLatin1Char(c.cls)) << c.model;
        EXPECT_EQ(wire.ScanList().GetVersion(QStringLiteral("R%1").arg(c.unit)), QString(c.version).left(15).chopped(2)) << c.model;
    }
}

TEST_F(Detection, SilentDeviceStepsDownThenGetsNoMoreQueries)
{
    const int slot = addDevice(4, "OV4500");
    bus.Controller(4)->Faults.silent = true;
    const QChar steps[] = {QLatin1Char('@'), QLatin1Char('?'), QLatin1Char('>')};
    for (QChar expected : steps) {
        DetectDevice(wire, device, slot);
        EXPECT_EQ(cls(slot), expected);
    }
    const auto framesBefore = bus.AllFrames.size();
    QString status, unused;
    EXPECT_FALSE(SendStatusQuery(wire, 0, TAddressedDevice{.Unit = 4}, unused));
    EXPECT_EQ(bus.AllFrames.size(), framesBefore);
    // A device that answers again is detected once the classes are reset.
    bus.Controller(4)->Faults.silent = false;
    wire.ScanList().ResetDeviceClasses();
    EXPECT_EQ(queryStatus(4, status), 1);
    EXPECT_EQ(cls(slot), QLatin1Char('1'));
}

TEST_F(Detection, StatusRepliesDecodeIntoTheThreeStatusBytes)
{
    const int longSlot = addDevice(1, "OV4500");
    const int shortSlot = addDevice(2, "OV4800");
    const int rsSlot = addDevice(3, "OV5500");
    bus.Controller(1)->DoorStatus = 0x04;   // sensor 1
    bus.Controller(1)->OutputStatus = 0x02; // output 1
    bus.Controller(2)->OutputStatus = 0x06; // outputs 1 and 2

    QString status;
    EXPECT_EQ(queryStatus(1, status), 1);
    EXPECT_EQ(status, "000402");
    EXPECT_EQ(wire.ScanList().StatusOf(longSlot), "000402");

    status.clear();
    EXPECT_EQ(queryStatus(2, status), 1);
    EXPECT_EQ(status, "000006");
    EXPECT_EQ(wire.ScanList().StatusOf(shortSlot), "000006");

    status = "keep";
    EXPECT_EQ(queryStatus(3, status), 1);
    EXPECT_EQ(status, "keep"); // "RS" is accepted without decoding
    EXPECT_EQ(cls(rsSlot), QLatin1Char('2'));
    EXPECT_EQ(bus.AllFrames.last(), FrameOf(3, "RS"));
}

TEST_F(Detection, PollHeaderByteIsMergedWithTheQAPollOption)
{
    const int slot = addDevice(1, "OV4500");
    wire.SetDeviceStatusByte("", 1, 0x60);
    EXPECT_EQ(wire.ScanList().StatusOf(slot), "000101");
    QString status;
    wire.QAPollOn = true;
    EXPECT_EQ(queryStatus(1, status), 1);
    EXPECT_EQ(status, "000101");
    wire.QAPollOn = false;
    EXPECT_EQ(queryStatus(1, status), 1);
    EXPECT_EQ(status, "000000");
}

TEST_F(Detection, DecodingTable)
{
    struct Case {
        const char *reply;
        bool shortForm;
        quint8 s;
        const char *status;
    } cases[] = {
        {"RI010001", false, 0x00, "000402"}, {"RI00000000", false, 0x60, "000101"}, {"RI000000", false, 0x1F, "1F0000"},
        {"RI000200", true, 0x00, "000004"},    {"RI000300", true, 0x00, "000006"},    {"RI010000", true, 0x00, "000000"},
        {"RI", false, 0xFF, "1F0101"},
    };
    for (const Case &c : cases) EXPECT_EQ(DecodeRIStatus(c.reply, c.shortForm, c.s), c.status) << c.reply;
}

TEST_F(Detection, ReplyToAnotherCommandIsNotAcceptedAndTimesOut)
{
    const int slot = addDevice(1, "OV4500");
    DetectDevice(wire, device, slot);
    bus.Controller(1)->ReplyOverride.insert("RI", QByteArray());
    // The controller answers "RI" frames with a "VN"-looking reply.
    wire.ClearRx();
    QString unused, status;
    ASSERT_TRUE(SendStatusQuery(wire, 0, TAddressedDevice{.Unit = 1}, unused));
    wire.ClearRx();
    wire.InjectRx(QByteArray(1, char(0xD0)) + "VNxx\r");
    int r = 0;
    PumpUntil([&]() { return (r = ReceiveStatus(wire, status)) != 0; }, 3000);
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(status.isEmpty());
}

TEST_F(Detection, AbortFlagEndsTheWaitsAtOnce)
{
    const int slot = addDevice(5, "OV4500");
    bus.Controller(5)->Faults.silent = true;
    wire.TimeOutReload = 300; // 3 s of silence before the time-out
    wire.SetAbortFlag(true);
    const int before = ticks;
    DetectDevice(wire, device, slot);
    EXPECT_EQ(cls(slot), QLatin1Char('@'));
    EXPECT_EQ(queryNetwork(), -1);
    // Neither wait let a single time-out tick pass.
    EXPECT_EQ(ticks, before);
    EXPECT_EQ(bus.AllFrames.size(), 2); // "VN" and the records query went out all the same
}

TEST_F(Detection, BusSwitcherIsAskedFirstAndASilentOneLeavesTheClass)
{
    wire.Communicator_Type = "OV62";
    bus.BusSwitcher = true;
    const int slot = addDevice(17, "OV4800");
    DetectDevice(wire, device, slot);
    EXPECT_EQ(cls(slot), QLatin1Char('3'));
    ASSERT_GE(bus.AllFrames.size(), 2);
    EXPECT_EQ(bus.AllFrames[0], QByteArray("\x9A" "02\r"));
    EXPECT_EQ(bus.AllFrames[1], FrameOf(17, "VN"));

    wire.ScanList().ResetDeviceClasses();
    bus.BusSwitcher = false;
    bus.AllFrames.clear();
    DetectDevice(wire, device, slot);
    EXPECT_EQ(cls(slot), QLatin1Char('A'));
    EXPECT_EQ(bus.AllFrames.size(), 1); // only the switch frame
}

// Units of one address byte on buses 1, 10, 17, 22 and 40 of one switcher line: each is
// asked on its own bus and keeps its own version text, whatever bus the line was left on.
TEST_F(Detection, TheSwitcherIsSentTheUnitsOwnBusInTwoHexDigitsUpToBusForty)
{
    wire.Communicator_Type = "OV62";
    bus.BusSwitcher = true;
    const struct {
        int unit;
        QByteArray switchFrame;
    } cases[] = {{9, "\x9A" "01\r"}, {153, "\x9A" "0A\r"}, {265, "\x9A" "11\r"}, {345, "\x9A" "16\r"}, {633, "\x9A" "28\r"}};
    for (const auto &c : cases) addDevice(c.unit, "OV4800", QStringLiteral("OV4800 V%1  ").arg(c.unit, 3, 10, QLatin1Char('0')));
    // Twice round, so each detection starts on the bus the one before it left.
    for (int round = 0; round < 2; ++round)
        for (const auto &c : cases) {
            const QString name = QStringLiteral("R%1").arg(c.unit);
            const int slot = wire.ScanList().IndexOf(name);
            wire.ScanList().ResetDeviceClasses();
            bus.AllFrames.clear();
            DetectDevice(wire, device, slot);
            ASSERT_FALSE(bus.AllFrames.isEmpty()) << c.unit;
            EXPECT_EQ(bus.AllFrames[0], c.switchFrame) << c.unit;
            EXPECT_EQ(cls(slot), QLatin1Char('3')) << c.unit;
            EXPECT_EQ(wire.ScanList().GetVersion(name), QStringLiteral("OV4800 V%1").arg(c.unit, 3, 10, QLatin1Char('0'))) << c.unit;
        }
}

TEST_F(Detection, NetworkControllerRecordsGoToThePollFileAndTheRawFile)
{
    TSimController &net = bus.AddController(1, "OV9000");
    const QByteArray r1 = "24061514300012345600", r2 = "24061514310065432109";
    net.AddRecord(r1);
    net.AddRecord(r2);
    device.Unit = 1;
    EXPECT_EQ(queryNetwork(), 2);
    EXPECT_EQ(bus.AllFrames.last(), QByteArray("\xD0" "0001QA\r"));
    EXPECT_EQ(folder.read("POLL.TMP"), r1 + "\r\n" + r2 + "\r\n");
    EXPECT_EQ(folder.read(wire.RawFileName), r1 + "\r\n" + r2 + "\r\n");

    EXPECT_EQ(queryNetwork(), 0); // nothing waiting
    // Silence is waited out for twenty reload periods; the ticks come as fast as the wait
    // lets the events run.
    net.Faults.silent = true;
    ticker.setInterval(0);
    const int before = ticks;
    EXPECT_EQ(queryNetwork(), -1);
    EXPECT_EQ(ticks - before, 20 * wire.TimeOutReload);
}

TEST_F(Detection, NetworkReplyOfFortySevenCharactersHoldsOneRecord)
{
    device.Unit = 3;
    // The reply comes once the query has gone out (bytes that came before it are stale).
    bus.Unanswered = [this](const QByteArray &) {
        QTimer::singleShot(0, [this] { wire.InjectRx(QByteArray(1, char(0xD0)) + "0003QA" + QByteArray(20, '1') + QByteArray(19, '2') + "\r"); });
    };
    EXPECT_EQ(queryNetwork(), 1);
    bus.Unanswered = nullptr;
    EXPECT_EQ(folder.read("POLL.TMP"), QByteArray(20, '1') + "\r\n");
}

TEST_F(Detection, NetworkReplyOfThreeHundredRecordsIsReadToItsEnd)
{
    // The query goes to the line's first address and names the unit in its text.
    TSimController &net = bus.AddController(1, "OV9000");
    QByteArray expected;
    for (int k = 0; k < 300; ++k) {
        const QByteArray r = "2406" + QByteArray("00") + QByteArray::number(1000 + k % 60) + "03" + QByteArray::number(100000 + k) + "22";
        ASSERT_EQ(r.size(), 20);
        net.AddRecord(r);
        expected += r + "\r\n";
    }
    // The reply comes in small pieces, as a converter passes a long one on.
    bus.SplitChunk = 512;
    device.Unit = 1;
    EXPECT_EQ(queryNetwork(), 300);
    EXPECT_EQ(folder.read("POLL.TMP"), expected);
    EXPECT_EQ(folder.read(wire.RawFileName), expected);
    EXPECT_EQ(net.PendingRecords(), 0);
}

} // namespace
