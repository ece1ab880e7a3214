// The point pop-ups' logic: the sensor's choices, arm and disarm in the point state list
// before the command, the failed points named once, and an output's state kept in step.

#include "CommandFixture.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/trans/IORunList.h"
#include "readers/PointControl.h"

namespace {

// Drives TPointControl over three sensors and two outputs that exist twice: as database rows, and
// in a point state list reached through the global IORunList. Send takes tags and a control,
// consults or changes the list, sends one command per point through the recording layer and
// returns the tags that failed. The tests compare that result with Sent, Shown and Tables, and
// read the list afterwards.
class PointControl : public ReaderCommandTest {
protected:
    void SetUp() override
    {
        ReaderCommandTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        sensor("S1", "Alarm", IOAlarm);
        sensor("S2", "Alarm", IONormal);
        sensor("S3", "Status", IONormal);
        for (const char *o : {"O1", "O2"}) {
            // Both rows are stored as OFF while the list has O1 on, which gives SyncOutputState
            // one difference to bring into the row and one point that already agrees.
            ASSERT_TRUE(kind->exec("insert into output (Tag_Name, AttachDevice, State) values (:t, 'R1', 'OFF')", {{"t", o}}));
            IOOutputRec rec;
            rec.Name = o;
            rec.PhysicalState = QString(o) == "O1" ? IOOutputOn : IOOutputOff;
            list.AddOutput(rec);
        }
        IORunList = &list;
    }
    void TearDown() override
    {
        // The list is a member of this fixture, so the global must be cleared before it goes.
        IORunList = nullptr;
        ReaderCommandTest::TearDown();
    }
    // The row is stored as NORMAL whatever state is given; only the list receives it. What a test
    // sees of an alarm therefore comes from the list.
    void sensor(const QString &tag, const QString &mode, quint8 state)
    {
        ASSERT_TRUE(kind->exec("insert into input (Tag_Name, AttachDevice, Operation_Mode, State) values (:t, 'R1', :m, 'NORMAL')",
                               {{"t", tag}, {"m", mode}}));
        IOInputRec rec;
        rec.Name = tag;
        rec.State = state;
        list.AddInput(rec);
    }
    TIORunList list;
};

} // namespace

TEST(SensorChoices, AStatusSensorOffersIncludeAndExcludeAndAllKeepsTheChoice)
{
    EXPECT_EQ(SensorChoiceCaptions(true), (QStringList{"INCLUDE", "EXCLUDE"}));
    EXPECT_EQ(SensorChoiceCaptions(false), (QStringList{"ARM", "DISARM", "INCLUDE", "EXCLUDE", "TIME ZONE"}));
    // The number is the position in the captions for that kind of sensor, so 0 is INCLUDE for a
    // status sensor but ARM for the others.
    EXPECT_EQ(SensorControlOf(0, true), SensorInclude);
    EXPECT_EQ(SensorControlOf(1, true), SensorExclude);
    EXPECT_EQ(SensorControlOf(4, false), SensorTimeZone);
}

TEST_P(PointControl, SensorsAreJudgedOneByOneAndTheFailedOnesNamedOnce)
{
    struct Case {
        const char *name;
        int control;
        QStringList sent, shown, failed;
    } cases[] = {
        // S1 is in ALARM: the list refuses to arm it and nothing is sent for it; S3 is a status sensor.
        {"arm all", SensorArm, {"33>S2"}, {"Failed to Arm S1", "S1,S3 Failed"}, {"S1", "S3"}},
        {"include all", SensorInclude, {"35>S1", "35>S2", "35>S3"}, {"Success !"}, {}},
        {"time zone all", SensorTimeZone, {"37>S1", "37>S2"}, {"S3 Failed"}, {"S3"}},
    };
    for (const Case &c : cases) {
        Sent.clear();
        Tables.clear();
        Shown.clear();
        TPointControl ctl(db, true);
        ctl.Commands = layer();
        // An empty tag list is the success case, the only one that shows "Success !". A point that
        // fails does not keep the later ones from being sent.
        EXPECT_EQ(ctl.Send(ctl.Tags(), c.control), c.failed) << c.name;
        EXPECT_EQ(Sent, c.sent) << c.name;
        EXPECT_EQ(Shown, c.shown) << c.name;
        // Each command names the reader table and the sensors' own.
        EXPECT_EQ(Tables, QStringList(c.sent.size(), "rdrmain/input")) << c.name;
        EXPECT_FALSE(AlarmSoundMuted);
    }
    // Still armed after the include and time zone rounds, so those commands leave the armed state
    // in the list as it was.
    EXPECT_EQ(list.InputState("S2"), IOArm);
    EXPECT_EQ(list.InputState("S1"), IOAlarm);
}

TEST_P(PointControl, DisarmChangesTheListBeforeTheCommandAndAFailedCommandIsNamed)
{
    FailCodes = {34};
    TPointControl ctl(db, true);
    ctl.Commands = layer();
    // Starts as true so that the later false also proves that the send took place.
    bool mutedDuringSend = true;
    OnSend = [&](quint8, const TReaderTarget &) { mutedDuringSend = AlarmSoundMuted; };
    EXPECT_EQ(ctl.Send({"S2"}, SensorDisarm), QStringList{"S2"});
    // The list keeps the disarmed state although the command failed; the failure is only reported.
    EXPECT_EQ(list.InputState("S2"), IODisarm);
    EXPECT_FALSE(mutedDuringSend);
    EXPECT_EQ(Shown, QStringList{"S2 Failed"});
    // The function captured a local variable by reference and must not outlive this test.
    OnSend = nullptr;
}

TEST_P(PointControl, OutputsGoOneByOneAndTheirStateFollowsTheList)
{
    // Failing by code and tag lets both outputs be tried: the second is sent although the first
    // failed.
    FailAt = {"30>O1", "30>O2"};
    TPointControl ctl(db, false);
    ctl.Commands = layer();
    EXPECT_EQ(ctl.Send(ctl.Tags(), OutputOn), (QStringList{"O1", "O2"}));
    EXPECT_EQ(Shown, QStringList{"O1,O2 Failed"});
    EXPECT_EQ(Tables, (QStringList{"rdrmain/output", "rdrmain/output"}));
    // The state comes from the list and is written to the row, which Row then reads back: O1 goes
    // from OFF to ON.
    EXPECT_EQ(ctl.SyncOutputState("O1"), "ON");
    EXPECT_EQ(ctl.Row("O1").State, "ON");
    EXPECT_EQ(ctl.SyncOutputState("O2"), "OFF");
    EXPECT_EQ(ctl.Row("O2").State, "OFF");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PointControl, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
