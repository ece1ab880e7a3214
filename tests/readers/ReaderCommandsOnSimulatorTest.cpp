// The reader dialogs' commands through Send_Command to simulated controllers: every
// parameter group, the door parameters and anti-passback, erase and pulse open, and the
// point commands reach the unit of the reader (or of the point's attached reader).

#include "../comm/PlainStation.h"
#include "CommandFixture.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/poll/CommEngine.h"
#include "comm/trans/IORunList.h"
#include "comm/wire/OVRACommDrv.h"
#include "platform/SerialPortNames.h"
#include "readers/PointControl.h"
#include "readers/RdrControl.h"
#include "readers/RdrSendPara.h"

namespace {

// Joins a station database, the command layer and the driver to a simulated bus, so that a test
// can send through the dialog classes and then look at the frames a unit received. SetUp prepares
// D1 on unit 3 and D2 on unit 5. Tests may add readers, and read the outcome with commandsAt.
class OnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlainStation();
        kind = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(kind->ok());
        kind->q.DatabaseName = db.Query1.DatabaseName;
        // Message boxes are answered with 0 at once, so no test waits for a person. Their texts
        // land in Shown, which the tests print when a send fails.
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        cmds.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        // A fatal assertion inside a called function ends just that function. The wrapper makes
        // SetUp stop here as well when the line does not open.
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        // T1 has one real period, 08:00 to 18:00. Zone Z1 uses it for each weekday and the
        // holiday, and the reader rows name both.
        ASSERT_TRUE(kind->exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                               "values ('T1', '08:00', '18:00', '00:00', '00:00')"));
        ASSERT_TRUE(kind->exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                               "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) "
                               "values ('Z1', 'T1', 'T1', 'T1', 'T1', 'T1', 'T1', 'T1', 'T1')"));
        ASSERT_TRUE(kind->exec("insert into profile (company_name, Customer_Code) values ('Site', '1234')"));
        reader("D1", "OV5500", 3);
        reader("D2", "OV4800", 5);
        // The two points hang on different readers: sensor S1 on D1 and output O1 on D2. A sensor
        // command must therefore arrive at unit 3 and an output command at unit 5.
        for (const char *p : {"insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, Operation_Mode, Arming_TZ, State, AttachToRdr) "
                              "values ('S1', 'D1', '01', 'Alarm', 'Z1', 'NORMAL', 'YES')",
                              "insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, Auto_Activation_TZ, State, AttachToRdr) "
                              "values ('O1', 'D2', '02', 'Z1', 'OFF', 'YES')"})
            ASSERT_TRUE(kind->exec(p));
    }
    void TearDown() override
    {
        drv.Close();
        SetComPortPath(5, QString());
        // The responder captured this fixture. Left installed, it would write into a destroyed
        // Shown at the next message box.
        MsgBox::SetResponder(nullptr);
        // The settings are global, and a test that changes them must not pass its options on to
        // the next one.
        IniCfg = TIniSettings{};
        PlainStation();
    }
    // Enters a reader in three places under one unit number: the rdrmain row that the dialogs
    // read, the driver's scan list, and the controller that answers on the bus. A reader left out
    // of one of them could not be followed from its tag to its frames.
    void reader(const QString &tag, const QString &type, int unit)
    {
        QVariantMap p{{"t", tag}, {"c", type}, {"u", QString::number(unit)}};
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Auto_LR_TZ, Auto_Pin_TZ, "
                               "Timer0, Acc_TZ0, Spare1, Pin_Length, Spare3, \"Anti PB\") "
                               "values (:t, :c, :u, 1, 'Z1', 'Z1', 'T1', 'Z1', '05', 4, '', '1')",
                               p));
        // Slot 0 keeps T1 and Z1 from the insert. Timers 1 to 23 and access zones 1 to 9 get the
        // names for an unused slot in place of the null that the insert left there.
        QStringList unused;
        for (int i = 1; i < 24; ++i) unused << QStringLiteral("Timer%1='No Entry'").arg(i);
        for (int i = 1; i < 10; ++i) unused << QStringLiteral("Acc_TZ%1='No Acc'").arg(i);
        ASSERT_TRUE(kind->exec("update rdrmain set " + unused.join(',') + " where tag_name=:t", {{"t", tag}}));
        drv.ScanList().AddDevice(tag, type, "", unit, 0, "", "", "", "");
        bus.AddController(unit, type);
    }
    // The wire commands a unit received, repeats of one command folded.
    QStringList commandsAt(int unit) const
    {
        QStringList cmds;
        // The command is the two characters after the first byte of a frame. Folding compares with
        // the last entry alone: PZ, PZ, SA becomes PZ, SA, but PB, PZ, PB keeps both PB entries.
        for (const QByteArray &f : const_cast<TSimBus &>(bus).Controller(unit)->ReceivedFrames) {
            const QString c = QString::fromLatin1(f.mid(1, 2));
            if (cmds.isEmpty() || cmds.last() != c) cmds << c;
        }
        return cmds;
    }

    // Declaration order matters, since members are destroyed in reverse: pty goes before the bus
    // it points to, cmds before engine, and engine before the driver it refers to.
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    QStringList Shown;
};

} // namespace

TEST_F(OnSimulator, EveryParameterGroupReachesTheReadersUnit)
{
    // Start: March, week 1, Sunday, "0200"; end: October, week 1, Sunday, "0300".
    IniCfg.Options.DaylightSaving = "0310020010100300";
    IniCfg.Options.KeylockRetry = true;
    TRdrSendPara plan(db);
    plan.Commands = &cmds;
    TParamTicks all;
    // Groups that an OV5500 does not take are ticked too. The result must still be Succeeded, so a
    // group passed over does not count as a failure.
    all.fill(true);
    TTargetChoice d1;
    d1.Tag = "D1";
    EXPECT_EQ(plan.Send(all, d1), TRdrSendPara::Succeeded) << Shown.join('|').toStdString();
    // Floor zones go only to lift controllers and the reset time only to the OV8000 and
    // car-park types: Send_Command passes them over.
    EXPECT_EQ(commandsAt(3), (QStringList{"SC", "SH", "CC", "ST", "AT", "SD", "PZ", "SA", "LR", "LG", "PC", "SL", "KT"}));
    // Received frames accumulate through a test, so unit 5 has to be checked here, before D2 gets
    // its own send.
    EXPECT_TRUE(commandsAt(5).isEmpty());
    // The OV4800 takes its holiday dates as "HD" and its PIN entries as "PE".
    TTargetChoice d2;
    d2.Tag = "D2";
    // The braces clear the ticks; two groups are then switched on, and exactly two commands are
    // expected at unit 5.
    TParamTicks two{};
    two[1] = two[10] = true;
    EXPECT_EQ(plan.Send(two, d2), TRdrSendPara::Succeeded) << Shown.join('|').toStdString();
    EXPECT_EQ(commandsAt(5), (QStringList{"HD", "PE"}));
}

TEST_F(OnSimulator, FloorZonesAndResetTimeReachTheTypesThatTakeThem)
{
    // These two join the D1 and D2 of SetUp, giving four readers of which one takes floor zones
    // and one the reset time.
    reader("L1", "OV5500L", 7);
    reader("E1", "OV8000", 9);
    ASSERT_TRUE(kind->exec("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) "
                           "values ('FZ1', '01', '05', '00', '00', '00', '00', '00', '00', '01')"));
    ASSERT_TRUE(kind->exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_zone, FzNo) values ('F1', 'L1', 'FZ1', '01')"));
    // Without a where clause the reset time is set for all four readers, so the type alone decides
    // that unit 9 gets LH and the others do not.
    ASSERT_TRUE(kind->exec("update rdrmain set Anti_PB_Reset_Time='0300'"));
    TRdrSendPara plan(db);
    plan.Commands = &cmds;
    TParamTicks ticked{};
    ticked[8] = ticked[11] = true;
    TTargetChoice all;
    all.Tag = "D1";
    // With AllReaders set the send goes beyond the reader named in Tag. Units 7 and 9 get their
    // commands although D1 is the tag.
    all.AllReaders = true;
    EXPECT_EQ(plan.Send(ticked, all), TRdrSendPara::Succeeded) << Shown.join('|').toStdString();
    EXPECT_EQ(commandsAt(7), QStringList{"FZ"});
    EXPECT_EQ(commandsAt(9), QStringList{"LH"});
    EXPECT_TRUE(commandsAt(3).isEmpty());
    EXPECT_TRUE(commandsAt(5).isEmpty());
}

TEST_F(OnSimulator, DoorAntiPassbackEraseAndPulseReachEveryReaderOfTheTarget)
{
    TRdrControl ctl(db);
    ctl.Commands = &cmds;
    TTargetChoice all;
    all.Tag = "D1";
    all.AllReaders = true;
    EXPECT_TRUE(ctl.Send({true, false, true, 1}, all)) << Shown.join('|').toStdString();
    EXPECT_TRUE(ctl.ResetAntiPB({false, false, false, 1}, all)) << Shown.join('|').toStdString();
    // Erase never goes to all readers: the reader shown alone.
    EXPECT_TRUE(EraseReaderDB(db, &cmds, true, all));
    // TZ is expected at unit 3 and not at unit 5, because the erase stayed with D1 in spite of
    // AllReaders. The pulse reaches both and closes each list with PR.
    EXPECT_TRUE(PulseDoorOpen(db, &cmds, all));
    // The OV4800 family takes the anti-passback mode after its door parameters.
    EXPECT_EQ(commandsAt(3), (QStringList{"SP", "PZ", "PB", "TZ", "PR"}));
    EXPECT_EQ(commandsAt(5), (QStringList{"SP", "PB", "PZ", "PB", "PR"}));
    EXPECT_EQ(bus.Controller(3)->LastData.value("PB"), "01");
}

TEST_F(OnSimulator, PointCommandsReachTheAttachedReadersUnit)
{
    TIORunList list;
    IOInputRec in;
    in.Name = "S1";
    list.AddInput(in);
    // The global run list points to a local object here. It is set back to null below, before that
    // object goes out of scope.
    IORunList = &list;
    TPointControl sensors(db, true);
    sensors.Commands = &cmds;
    // The loop relies on the sensor command codes being consecutive from SensorArm to
    // SensorTimeZone. An empty result is the success case, and the code is printed when a step
    // fails.
    for (int c = SensorArm; c <= SensorTimeZone; ++c) EXPECT_TRUE(sensors.Send({"S1"}, c).isEmpty()) << c;
    // The second constructor argument chooses the kind of point: true for sensors above, false for
    // outputs here.
    TPointControl outputs(db, false);
    outputs.Commands = &cmds;
    for (int c = OutputOn; c <= OutputTimeZone; ++c) EXPECT_TRUE(outputs.Send({"O1"}, c).isEmpty()) << c;
    IORunList = nullptr;
    // Five sensor codes give five commands in loop order. The point's attached reader, not the
    // point number, decides the unit.
    EXPECT_EQ(commandsAt(3), (QStringList{"AR", "DS", "AS", "IS", "IT"}));
    EXPECT_EQ(commandsAt(5), (QStringList{"ON", "OF", "OT"}));
}
