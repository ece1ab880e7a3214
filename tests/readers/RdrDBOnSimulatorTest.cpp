// The SQL database's reader update against simulated controllers: the changed automatic
// zones and the timers go through Send_Command to the reader's unit.

#include "../comm/PlainStation.h"
#include "ReaderFixture.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "platform/SerialPortNames.h"
#include "readers/ReaderDB.h"

namespace {

class RdrDBOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_POSTGRES();
        PlainStation();
        kind = std::make_unique<KindDb>(folder, DbKind::Server, db);
        ASSERT_TRUE(kind->ok());
        kind->q.DatabaseName = db.Query1.DatabaseName;
        cmds.Hooks.MessageBox = [this](const QString &t) { Boxes << t; };
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        for (const char *z : {"Office", "Night"}) ASSERT_TRUE(kind->exec("insert into tzones (Tag_Name) values (:t)", {{"t", z}}));
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Auto_LR_TZ, Auto_Pin_TZ, "
                               "Timer0, Spare3) values ('D1', 'OV5500', '3', 'Y', 'Office', 'Office', 'No Entry', '')"));
        // The update sends only after the timer rebuild worked; this line's slots are set up
        // by hand, so the rebuild answers that it did.
        SlotRoutines().GenerateTimer = [](const QString &) { return true; };
        drv.ScanList().AddDevice("D1", "OV5500", "", 3, 0, "", "", "", "");
        bus.AddController(3, "OV5500");
    }
    void TearDown() override
    {
        if (IsSkipped()) return;
        drv.Close();
        SetComPortPath(5, QString());
        PlainStation();
    }
    // The wire commands of the frames on the line (unit 3 is its only controller), repeats of
    // one command folded.
    QList<QByteArray> wireCommands() const
    {
        QList<QByteArray> cmds;
        for (const QByteArray &f : bus.AllFrames)
            for (const QByteArray &c : {QByteArray("SD"), QByteArray("PZ"), QByteArray("ST")})
                if (f.contains(c) && (cmds.isEmpty() || cmds.last() != c))
                    cmds << c;
        return cmds;
    }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    QStringList Boxes;
};

} // namespace

TEST_F(RdrDBOnSimulator, ChangedZonesAndTimersGoToTheReadersUnit)
{
    struct Case {
        const char *name;
        const char *lr, *pin;
        QList<quint8> codes;
        QList<QByteArray> wire;
    } cases[] = {
        {"auto pin zone", "Office", "Night", {12, 7}, {"PZ", "ST"}},
        {"lock release zone", "Night", "Night", {11, 7}, {"SD", "ST"}},
    };
    for (const Case &c : cases) {
        bus.AllFrames.clear();
        TRdrDB data(db, true);
        ASSERT_TRUE(data.Open());
        ASSERT_TRUE(data.Locate("D1"));
        data.Commands = &cmds;
        TRdrPanel edits = data.Panel();
        edits.AutoLRTZ = c.lr;
        edits.AutoPinTZ = c.pin;
        EXPECT_EQ(data.Update(edits, false), TRdrUpdate::Saved) << c.name;
        EXPECT_EQ(data.SentCodes, c.codes) << c.name;
        // The update's commands reach the controller, in the update's order.
        EXPECT_EQ(wireCommands(), c.wire) << c.name;
        EXPECT_FALSE(ScanningOn);
    }
}
