/*
 * Drives the floor-plan map model against a real test database, with rows, pictures, settings and
 * alarm list supplied by the fixture. A typical case inserts plans and points, builds a TMapModel
 * on the same db, calls LoadPlans, and then UpdateFloorPlan where it looks at icons or the
 * picture. The model reads the globals IniCfg and IORunList, so the fixture swaps them in before a
 * case and puts them back afterwards. The cases then kick the timer, step through plans or flash
 * alarms, and compare tags, modes, icon codes and log lines.
 */
#include "KindDb.h"

#include "comm/trans/IORunList.h"
#include "console/map/MapModel.h"
#include "core/IniSettings.h"

#include <QImage>

namespace {

class MapModelTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        // The base SetUp can skip or fail the case, and a return there does not end this function,
        // so the state has to be asked for here.
        if (IsSkipped() || HasFatalFailure()) return;
        // Fresh settings keep a MaxMapPause or IconNoModelCode changed by one case from reaching
        // the next.
        IniCfg = TIniSettings{};
        IniCfg.Server.MapPath = folder.path();
        savedIo = IORunList;
        IORunList = &io;
    }
    void TearDown() override
    {
        // The global must stop pointing at io before the fixture, which owns io, is destroyed.
        IORunList = savedIo;
        IniCfg = TIniSettings{};
        StationKindTest::TearDown();
    }
    void plan(const QString &tag, const QString &file)
    {
        // A failed ASSERT in a helper returns from the helper alone; the calling test carries on
        // with the failure recorded.
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into flrplan (tag_name, Filename) values (:t, :f)"), {{"t", tag}, {"f", file}}));
    }
    void point(const QString &planTag, const QString &tag, const QString &type, const QString &state, int x, int y)
    {
        // The placeholder :y carries the point type, so the y coordinate is bound as :v.
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) values (:p, :t, :y, :s, :x, :v)"),
                               {{"p", planTag}, {"t", tag}, {"y", type}, {"s", state}, {"x", x}, {"v", y}}));
    }
    void picture(const QString &file, int w = 400, int h = 300)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(folder.file(file), "BMP"));
    }
    // Kicks the map count times and lists what each kick did: "N" next plan, "F" blink, "-".
    QString kicks(TMapModel &map, int count)
    {
        QString done;
        for (int i = 0; i < count; ++i) {
            const QString before = map.CurrentPlanTag();
            int flashes = 0;
            // The callback holds a reference to the local flashes of this round. It is replaced on
            // the next round and cleared after the loop, since a later call through it would write
            // to a dead variable.
            map.Changed = [&] { ++flashes; };
            map.Timer1SKick();
            // A plan change wins over a blink, so a kick that does both is listed as "N".
            done += map.CurrentPlanTag() != before ? QLatin1Char('N') : flashes ? QLatin1Char('F') : QLatin1Char('-');
        }
        map.Changed = nullptr;
        return done;
    }

    TIORunList io;
    TIORunList *savedIo = nullptr;
};

TEST_P(MapModelTest, CyclingFollowsMaxMapPause)
{
    plan("A", "a.bmp");
    plan("B", "b.bmp");
    plan("C", "c.bmp");
    TMapModel map(db);
    map.LoadPlans();
    map.UpdateFloorPlan();
    EXPECT_EQ(map.CurrentPlanTag(), QStringLiteral("A"));
    // Paused: the plan stays and the icons blink on four ticks of five.
    EXPECT_EQ(kicks(map, 10), QStringLiteral("-FFFF-FFFF"));
    map.Play();
    EXPECT_EQ(kicks(map, 10), QStringLiteral("NFFFFNFFFF"));
    // The ten kicks held two "N", which lead from A over B to C; CurrentPlanNo counts from one, so
    // C is 3.
    EXPECT_EQ(map.CurrentPlanTag(), QStringLiteral("C"));
    EXPECT_EQ(map.CurrentPlanNo(), 3);
    // One second a plan, never a blink.
    IniCfg.MapSetting.MaxMapPause = 1;
    // The kicks above have moved this counter on; zeroing it starts the one-second round from its
    // beginning. Four kicks then go C to A, B, C and A again.
    map.Cycle.MapSecondCounter = 0;
    EXPECT_EQ(kicks(map, 4), QStringLiteral("NNNN"));
    EXPECT_EQ(map.CurrentPlanTag(), QStringLiteral("A"));
    // A manual step stops the cycling.
    map.Forward();
    EXPECT_EQ(map.Cycle.MapMode, QStringLiteral("Next"));
    EXPECT_EQ(kicks(map, 3), QStringLiteral("---"));
}

TEST_P(MapModelTest, NextAndPreviousWrapAndOnePlanStays)
{
    plan("A", "a.bmp");
    plan("B", "b.bmp");
    TMapModel map(db);
    map.LoadPlans();
    // LoadPlans leaves the first plan current, so one step back has to wrap to the last.
    map.PrevMap();
    EXPECT_EQ(map.CurrentPlanTag(), QStringLiteral("B"));
    map.NextMap();
    EXPECT_EQ(map.CurrentPlanTag(), QStringLiteral("A"));
    ASSERT_TRUE(kind->exec(QStringLiteral("delete from flrplan where tag_name='B'")));
    // The delete touches the table alone; the model has to load again to work with the single plan
    // left.
    map.LoadPlans();
    map.NextMap();
    map.Backward();
    EXPECT_EQ(map.CurrentPlanTag(), QStringLiteral("A"));
    // The mode follows the button even though the plan could not change.
    EXPECT_EQ(map.Cycle.MapMode, QStringLiteral("Previous"));
}

TEST_P(MapModelTest, ShowRelatedMapPausesAndUnknownPlansChangeNothing)
{
    plan("A", "a.bmp");
    plan("B", "b.bmp");
    TMapModel map(db);
    map.LoadPlans();
    map.Play();
    // The unknown tag is tried while the mode is still "Play", because the successful call below
    // switches it to "Pause" and would hide a change made here.
    EXPECT_FALSE(map.ShowRelatedMap(QStringLiteral("Z")));
    EXPECT_EQ(map.Cycle.MapMode, QStringLiteral("Play"));
    EXPECT_TRUE(map.ShowRelatedMap(QStringLiteral("B")));
    EXPECT_EQ(map.CurrentPlanTag(), QStringLiteral("B"));
    EXPECT_EQ(map.Cycle.MapMode, QStringLiteral("Pause"));
    EXPECT_EQ(map.Caption(), QStringLiteral("Map Tag : B"));
}

TEST_P(MapModelTest, TwentyFiveRowsShowTwentyIconsPlacedWithoutAWarning)
{
    picture("a.bmp");
    plan("A", "a.bmp");
    // The points run from x = 10 to x = 250 at y = 20, well inside the 400 by 300 picture, so the
    // limit of twenty icons is what hides the last five, not their position.
    for (int i = 0; i < 25; ++i) point("A", QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0')), "Sensor", "NORMAL", 10 + i * 10, 20);
    IniCfg.MapSetting.IconNoModelCode = true;
    TMapModel map(db);
    map.LoadPlans();
    map.UpdateFloorPlan();
    EXPECT_FALSE(map.Picture().isNull());
    int shown = 0;
    for (const TMapIcon &icon : map.Icons()) shown += icon.Visible;
    EXPECT_EQ(shown, 20);
    EXPECT_TRUE(Shown.isEmpty());
    const TMapIcon &first = map.Icons()[0];
    // The first point lies at (10, 20): its icon starts 8 pixels left of and above it, at (2, 12),
    // and the label sits 40 pixels below the icon's top, at y = 52.
    EXPECT_EQ(first.Pos, QPoint(2, 12));
    EXPECT_EQ(first.LabelPos, QPoint(2, 52));
    EXPECT_EQ(first.Code, 10);
}

TEST_P(MapModelTest, AnAlarmBlinksOnTheMapAndAcknowledgementStopsIt)
{
    picture("a.bmp");
    plan("A", "a.bmp");
    point("A", "IN1", "Sensor", "ALARM", 100, 100);
    IOInputRec in;
    // The input carries the same name as the point's tag, which ties the alarm in the run list to
    // the icon on the plan.
    in.Name = QStringLiteral("IN1");
    in.AlarmMode = true;
    io.AddInput(in);
    io.SetInputAlarm(QStringLiteral("IN1"), 1);
    TMapModel map(db);
    map.LoadPlans();
    map.UpdateFloorPlan();
    // The first code comes from UpdateFloorPlan and the next three from FlashAlarms, so the alarm
    // shows at once and then alternates between 15 and 16.
    QList<int> codes{map.Icons()[0].Code};
    for (int i = 0; i < 3; ++i) {
        map.FlashAlarms();
        codes << map.Icons()[0].Code;
    }
    EXPECT_EQ(codes, (QList<int>{15, 16, 15, 16}));
    io.AckInput(QStringLiteral("IN1"));
    map.FlashAlarms();
    map.FlashAlarms();
    // Code 11 after two more flashes is neither of the blinking pair, so the acknowledged icon has
    // come to rest.
    EXPECT_EQ(map.Icons()[0].Code, 11);
    EXPECT_EQ(map.Icons()[0].Picture, TMapPic::SensorAckImage);
}

TEST_P(MapModelTest, BadPlanPicturesAndRowsGiveEmptyPicturesAndLogLines)
{
    folder.write("empty.bmp", QByteArray());
    // The length is given because the bytes hold zeros; read as a C string the text would end
    // after three bytes instead of six.
    folder.write("cut.bmp", QByteArray("BM\x36\x00\x00\x00", 6));
    folder.write("text.bmp", QByteArray("not a picture at all"));
    picture("a.bmp", 200, 100);
    plan("A", "a.bmp");
    plan("B", "missing.bmp");
    plan("C", "empty.bmp");
    plan("D", "cut.bmp");
    plan("E", "text.bmp");
    plan("F", "../outside.bmp");
    // The plan picture is 200 pixels wide, so x = 500 falls outside it and the icon is hidden and
    // logged. The next row has an unknown point type but a good position, and is still shown, with
    // code 20.
    point("A", "OFF", "Sensor", "NORMAL", 500, 50);
    point("A", "ODD", "Lamp", "NORMAL", 50, 50);
    TMapModel map(db);
    map.LoadPlans();
    map.UpdateFloorPlan();
    EXPECT_FALSE(map.Picture().isNull());
    EXPECT_FALSE(map.Icons()[0].Visible);
    EXPECT_TRUE(logHas(folder, QStringLiteral("OFF lies off the plan")));
    EXPECT_TRUE(map.Icons()[1].Visible);
    EXPECT_EQ(map.Icons()[1].Code, 20);
    // A plan without a usable picture must not hold up the stepping: the tag moves on while the
    // picture is null, and the log names the plan.
    for (const char *tag : {"B", "C", "D", "E", "F"}) {
        map.NextMap();
        EXPECT_EQ(map.CurrentPlanTag(), QLatin1String(tag));
        EXPECT_TRUE(map.Picture().isNull()) << tag;
        EXPECT_TRUE(logHas(folder, QStringLiteral("<MForm.ShowFloorPlan> ") + QLatin1String(tag))) << tag;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MapModelTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
