// Point transactions mark their points in alarm on the floor plans and in their own
// tables; the operator's acknowledgement turns them back.
#include "KindDb.h"

#include "comm/trans/AlarmPoints.h"
#include "comm/trans/IORunList.h"
#include "comm/trans/TransFanOut.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Schema.h"
#include "core/StationDb.h"

#include <memory>

namespace {

// Each test works on a fresh station database and reads results back with SQL, so it checks what
// was stored and not only what the hooks reported. The hooks append to map in call order, which
// lets a test compare the whole sequence of map actions at once.
class AlarmPointsTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kindDb_);
        run("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, State) values ('DOOR1', '1', 'OV4500', 'NORMAL')");
        run("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, State) values ('IN1', 'DOOR1', '3', 'NORMAL')");
        run("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, State) values ('IN2', 'DOOR1', '4', 'NORMAL')");
        run("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, State) values ('OUT1', 'DOOR1', '2', 'OFF')");
        // IN1 is placed on two plans, IN2 on none.
        run("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('PLAN1', 'IN1', 'Sensor', 'NORMAL')");
        run("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('PLAN2', 'IN1', 'Sensor', 'NORMAL')");
        run("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('PLAN2', 'DOOR1', 'Reader', 'NORMAL')");
        // Only IN1 enters the run list, as point 3 of DOOR1. IN2, OUT1 and DOOR1 exist in the
        // database tables alone.
        IOInputRec in;
        in.Name = QStringLiteral("IN1");
        in.Device = QStringLiteral("DOOR1");
        in.PointNo = 3;
        in.AlarmMode = true;
        ioList.AddInput(in);
        // shownPlan starts empty and changes only when showRelatedMap is called, so the plan
        // reported as current is the one last asked for.
        points.Hooks.currentMapPlan = [this] { return shownPlan; };
        points.Hooks.showRelatedMap = [this](const QString &p) { shownPlan = p; map << "show " + p; };
        points.Hooks.updateFloorPlan = [this] { map << QStringLiteral("update"); };
        points.Hooks.changeIconsNow = [this] { map << QStringLiteral("icons"); };
        // The marking tests expect this very word in the state columns.
        PointStateText = QStringLiteral("ALARM");
    }
    // Both are globals that outlive the fixture, so a changed value would carry over into later
    // tests.
    void TearDown() override
    {
        StationRole = role_;
        SpeedTransOn = speed_;
    }
    // A failed ASSERT_TRUE leaves this helper only; the calling test is marked failed but runs on.
    void run(const char *sql) { ASSERT_TRUE(db.RunSQL(db.Query1, QString::fromLatin1(sql), false)) << sql; }
    QString state(const char *table, const QString &where)
    {
        QString sql = QStringLiteral("select state from %1 where %2").arg(QLatin1String(table), where);
        if (!db.RunSQL(db.Query1, sql, true)) return QStringLiteral("<none>");
        return db.Query1.FieldByName(QStringLiteral("state")).AsString();
    }
    QString plan(const char *p, const char *point) { return state("flrdet", QStringLiteral("tag_name='%1' and point_tag='%2'").arg(QLatin1String(p), QLatin1String(point))); }

    // These initializers run when the fixture is constructed, before SetUp and the test body, so
    // they hold the values from before the test.
    bool speed_ = SpeedTransOn;
    QString role_ = StationRole;
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kindDb_;
    TIORunList ioList;
    TIORunList *io = &ioList;
    // Built from db and io, so it must stay declared below them; members are also destroyed in
    // reverse order, which ends points before the database and the list.
    TAlarmPoints points{db, io};
    QString shownPlan;
    QStringList map;
};

} // namespace

TEST_P(AlarmPointsTest, AlarmMarksTheFirstPlacementAndTheOwnRowAndShowsThePlan)
{
    points.PointInAlarm(QStringLiteral("IN1"), QStringLiteral("Sensor"));
    EXPECT_EQ(state("input", "tag_name='IN1'"), "ALARM");
    EXPECT_EQ(plan("PLAN1", "IN1"), "ALARM");
    EXPECT_EQ(plan("PLAN2", "IN1"), "NORMAL");
    // The plan is shown first, then updated, then the icons change. The list comparison fixes this
    // order and rules out extra calls.
    EXPECT_EQ(map, (QStringList{"show PLAN1", "update", "icons"}));

    // A sensor placed on no plan changes nothing at all.
    map.clear();
    points.PointInAlarm(QStringLiteral("IN2"), QStringLiteral("Sensor"));
    EXPECT_EQ(state("input", "tag_name='IN2'"), "NORMAL");
    EXPECT_TRUE(map.isEmpty());
}

TEST_P(AlarmPointsTest, AcknowledgementTurnsBackEveryPointInAlarm)
{
    points.PointInAlarm(QStringLiteral("IN1"), QStringLiteral("Sensor"));
    // PointInAlarm marks just the first placement, so PLAN2 is set by hand to have two placements
    // in alarm.
    run("update flrdet set state='ALARM' where point_tag='IN1'");
    points.PointInAlarm(QStringLiteral("DOOR1"), QStringLiteral("Reader"));
    EXPECT_EQ(state("rdrmain", "tag_name='DOOR1'"), "ALARM");
    bool buzzerOff = false;
    points.Hooks.offAlarmBuzzer = [&] { buzzerOff = true; };
    // Drops the calls made while raising the alarms, leaving those of the acknowledgement.
    map.clear();
    points.AcknowledgeAlarm1Click();
    EXPECT_TRUE(buzzerOff);
    // Sensors go from ALARM to ACK, while the reader DOOR1 goes straight back to NORMAL, both on
    // the plan and in its own table.
    EXPECT_EQ(plan("PLAN1", "IN1"), "ACK");
    EXPECT_EQ(plan("PLAN2", "IN1"), "ACK");
    EXPECT_EQ(plan("PLAN2", "DOOR1"), "NORMAL");
    EXPECT_EQ(state("input", "tag_name='IN1'"), "ACK");
    EXPECT_EQ(state("rdrmain", "tag_name='DOOR1'"), "NORMAL");
    EXPECT_EQ(map, (QStringList{"update", "icons"}));
    // Nothing in alarm: nothing changes and the map is not redrawn.
    map.clear();
    points.PointOffAlarm();
    EXPECT_TRUE(map.isEmpty());
}

TEST_P(AlarmPointsTest, OneSensorIsAcknowledgedOnEveryPlacement)
{
    // Only PLAN2 is in alarm here. PLAN1 and the input row are still NORMAL, yet both end as ACK:
    // one placement in alarm is enough to acknowledge the sensor everywhere.
    run("update flrdet set state='ALARM' where point_tag='IN1' and tag_name='PLAN2'");
    points.ACKSensorIfAlarm(QStringLiteral("IN1"));
    EXPECT_EQ(plan("PLAN1", "IN1"), "ACK");
    EXPECT_EQ(plan("PLAN2", "IN1"), "ACK");
    EXPECT_EQ(state("input", "tag_name='IN1'"), "ACK");
}

TEST_P(AlarmPointsTest, SpeedModeAndClientStationsLeaveThePlans)
{
    // In speed mode even the point's own row stays as it was, so the second call below still
    // starts from NORMAL.
    SpeedTransOn = true;
    points.PointInAlarm(QStringLiteral("IN1"), QStringLiteral("Sensor"));
    EXPECT_EQ(state("input", "tag_name='IN1'"), "NORMAL");
    SpeedTransOn = false;
    // With NetEdition on and role C the input row is marked but the floor plan is left alone.
    NetEdition = true;
    StationRole = QStringLiteral("C");
    points.PointInAlarm(QStringLiteral("IN1"), QStringLiteral("Sensor"));
    EXPECT_EQ(state("input", "tag_name='IN1'"), "ALARM");
    EXPECT_EQ(plan("PLAN1", "IN1"), "NORMAL");
}

TEST_P(AlarmPointsTest, TagLookupsAndCodes)
{
    // A value that must not survive: a hit replaces it, and the lookup of point 9 must empty the
    // tag rather than leave the earlier OUT1.
    QString tag = QStringLiteral("stale");
    points.GetOutputTag(QStringLiteral("DOOR1"), QStringLiteral("2"), tag);
    EXPECT_EQ(tag, "OUT1");
    points.GetOutputTag(QStringLiteral("DOOR1"), QStringLiteral("9"), tag);
    EXPECT_EQ(tag, "");
    points.GetInputTag(QStringLiteral("DOOR1"), QStringLiteral("4"), tag);
    EXPECT_EQ(tag, "IN2");
    // Point 3 of DOOR1 is IN1, both in the run list and in the input table.
    EXPECT_TRUE(points.GetSensorPoint(3, QStringLiteral("DOOR1"), tag));
    EXPECT_EQ(tag, "IN1");
    EXPECT_TRUE(points.ProcessInputTrans(QStringLiteral("IN1"), QLatin1Char('I')));
    EXPECT_FALSE(points.ProcessInputTrans(QStringLiteral("IN1"), QLatin1Char('E')));

    // The zone table is created by this test; SetUp adds no rows to it.
    run("create table alarmzon (tag_name varchar(20), device_tag varchar(20))");
    run("insert into alarmzon values ('AZ7', 'IN1')");
    run("insert into alarmzon values ('AZX', 'IN2')");
    // The zone number is what follows AZ: AZ7 gives 7, while AZX has no number there, gives 0 and
    // leaves a log line.
    EXPECT_EQ(points.GetAlarmZoneBySensor(QStringLiteral("IN1")), 7);
    EXPECT_EQ(points.GetAlarmZoneBySensor(QStringLiteral("IN2")), 0);
    EXPECT_TRUE(folder.logLines().join('\n').contains(QLatin1String("<GetAlarmZoneBySensor>")));
}

// Runs each test once per database kind, with KindName supplying the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Kinds, AlarmPointsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
