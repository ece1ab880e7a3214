// A changed time zone reaches simulated controllers: every reader holding the zone gets its
// zones, its lock-release zone and its timers, in that order, through Send_Command.

#include "../comm/PlainStation.h"
#include "AccessFixture.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"
#include "access/TimeModel.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "platform/SerialPortNames.h"

namespace {

class TimeModelOnSimulator : public AccessKindTest {
protected:
    void SetUp() override
    {
        PlainStation();
        AccessKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        cmds.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        model.Commands = &cmds;
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            drv.Close();
            SetComPortPath(5, QString());
        }
        AccessKindTest::TearDown();
        PlainStation();
    }
    void controller(const QString &tag, int unit, const QVariantMap &cols)
    {
        QVariantMap all = cols;
        all["Logical_Point"] = QString::number(unit);
        all["Active"] = server() ? QVariant("Y") : QVariant(true);
        reader(tag, "OV4800", all);
        drv.ScanList().AddDevice(tag, "OV4800", "", unit, 0, "", "", "", "");
        bus.AddController(unit, "OV4800");
    }
    // The commands a unit received, repeats of one command folded.
    QList<QByteArray> wireCommands(int unit)
    {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.Controller(unit)->ReceivedFrames)
            for (const QByteArray &c : {QByteArray("AT"), QByteArray("SD"), QByteArray("ST")})
                if (f.mid(1, 2) == c && (out.isEmpty() || out.last() != c)) out << c;
        return out;
    }
    // The data of every frame of one command a unit received (address byte, command, data,
    // two checksum characters, CR).
    QList<QByteArray> dataOf(int unit, const QByteArray &cmd)
    {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.Controller(unit)->ReceivedFrames)
            if (f.mid(1, 2) == cmd) out << f.mid(3, f.size() - 6);
        return out;
    }

    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    TSlotCompiler compiler{db};
    TTimeModel model{db, compiler};
};

} // namespace

TEST_P(TimeModelOnSimulator, AZoneHeldByThreeReadersGoesToEachInOrder)
{
    timer("T1");
    timer("T2");
    zone("Z", {"T1", "T2"});
    controller("D1", 3, {{"Acc_TZ0", "Z"}});
    controller("D2", 4, {{"Acc_TZ4", "Z"}, {"Acc_TZ5", "Z"}});
    controller("D3", 5, {{"Acc_TZ1", "Z"}, {"Auto_LR_TZ", "Z"}});
    controller("D4", 6, {});
    model.SendTzoneIfNeeded("Z");
    for (int unit : {3, 4, 5}) EXPECT_EQ(wireCommands(unit), (QList<QByteArray>{"AT", "SD", "ST"})) << unit;
    EXPECT_TRUE(wireCommands(6).isEmpty());
    // Each reader holds T1 in its timer slot 01 and T2 in 02, so the zone reads Sunday 01,
    // every other day and the holiday 02. A zone goes out under the reader's slot number
    // for it; a slot without a zone goes out empty, so the reader keeps nothing it held there.
    const QByteArray z = "0102020202020202", none = "0000000000000000", t = "0800180000000000";
    const auto tenSlots = [&](QList<int> zoned) {
        QList<QByteArray> out;
        for (int n = 1; n <= 10; ++n) out << QByteArray::number(n).rightJustified(2, '0') + (zoned.contains(n) ? z : none);
        return out;
    };
    struct Case {
        int unit;
        QList<QByteArray> zones, lockRelease;
    } cases[] = {
        {3, tenSlots({1}), {none}},
        {4, tenSlots({5, 6}), {none}},
        {5, tenSlots({2}), {z}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dataOf(c.unit, "AT"), c.zones) << c.unit;
        EXPECT_EQ(dataOf(c.unit, "SD"), c.lockRelease) << c.unit;
        // The two timers, then the first free slot once as "No Entry".
        EXPECT_EQ(dataOf(c.unit, "ST"), (QList<QByteArray>{"01" + t, "02" + t, "03" + none})) << c.unit;
    }
    EXPECT_EQ(timersOf("D2"), (QStringList{"T1", "T2"}));
    EXPECT_FALSE(ScanningOn);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimeModelOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
