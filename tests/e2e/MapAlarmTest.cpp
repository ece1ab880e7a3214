// A sensor alarm polled from a simulated controller reaches the floor-plan map: the plan
// holding the sensor comes up and its icon blinks; the operator's acknowledgement ends the
// alarm blink.

#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "console/map/forms/MapForm.h"
#include "core/Globals.h"
#include "platform/Clock.h"

#include <QLabel>

namespace {

// Runs one test twice, on a local and on a scratch server database, following a sensor alarm from
// the serial line to the floor-plan map. The fixture joins a station to a simulated controller
// over a pseudo-terminal and stores a reader, a sensor and two plans. The test then queues an
// alarm record, starts polling, pumps events until the map has changed plan, and steps the icon's
// flashing by hand before and after the acknowledgement. The map must have loaded its plans before
// polling starts.
enum class MapKind { Local, Server };

class MapAlarm : public ::testing::TestWithParam<MapKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == MapKind::Server) {
            SKIP_WITHOUT_POSTGRES();
            server_ = std::make_unique<ScratchServerDb>(folder);
        }
        ASSERT_TRUE(pty.IsOpen());
        // CommPort=1 selects COM1, and the last section maps COM1 to the pseudo-terminal's slave
        // side, so the station's polls end at the simulated bus.
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nBuzzerOnAlarm=0\r\n"
                               "[System Status]\r\nQuery=0\r\n[Server]\r\nCSMode=S\r\n[Comm Ports]\r\nCOM1=" +
                               pty.SlavePath().toLatin1() + "\r\n";
        folder.write(GetParam() == MapKind::Server ? "ZarvPro.ini" : "Zarvwin.ini", ini);
        controller = &bus.AddController(1, "OV5500");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(GetParam() == MapKind::Server ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join("\n").toStdString();
        const QString mask(30, QLatin1Char('1'));
        run("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, log_trans, sbar_trans, "
            "photo_trans, alarm_trans, Location) values ('Door1', '1', 'OV5500', :a, '', :m, :m, :m, :m, 'Lobby')",
            {{"a", true}, {"m", mask}});
        run("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, Location, Operation_Mode, State) "
            "values ('IN1', 'Door1', '3', 'Hall', 'Alarm', 'NORMAL')", {});
        run("insert into flrplan (tag_name, Filename) values ('A', 'a.bmp')", {});
        run("insert into flrplan (tag_name, Filename) values ('B', 'b.bmp')", {});
        // Only plan B holds IN1, while A is shown first, so the alarm has to change the plan.
        run("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) values ('B', 'IN1', 'Sensor', 'NORMAL', 40, 50)", {});
        // The rows were inserted after FormCreate, so the point list and the map's plans are
        // loaded again here.
        form->BuildAlarmPointList();
        ASSERT_NE(form->Part<TMapForm>(), nullptr);
        form->Part<TMapForm>()->Model().LoadPlans();
        form->Part<TMapForm>()->UpdateFloorPlan();
    }
    void TearDown() override
    {
        // The form goes first, so the scratch database outlives the station working on it.
        form.reset();
        server_.reset();
    }
    void run(const QString &sql, const QVariantMap &params)
    {
        ASSERT_TRUE(form->RunSQL(sql, params, false)) << folder.logLines().join("\n").toStdString();
    }
    int code() { return form->Part<TMapForm>()->Model().Icons()[0].Code; }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *controller = nullptr;
    std::unique_ptr<TKamuWinMain> form;
};

TEST_P(MapAlarm, APolledSensorAlarmBringsItsPlanUpAndBlinksUntilAcknowledged)
{
    TMapForm *map = form->Part<TMapForm>();
    EXPECT_EQ(map->CurrentPlanTag(), QStringLiteral("A"));
    map->MapPlayButtonClick();
    // The card field carries the point number: 000003 is point 3 of Door1, the one IN1 is attached
    // to.
    controller->AddRecord(TSimController::MakeRecord(Now(), "000003", 'A'));
    form->StartCommunication();
    // The plan tag is tested first, so Icons()[0] is not read while plan A, which has no icon, is
    // current.
    ASSERT_TRUE(PumpUntil([&] { return map->CurrentPlanTag() == QLatin1String("B") && map->Model().Icons()[0].Visible; }, 30000))
        << folder.logLines().join("\n").toStdString();
    EXPECT_EQ(map->Model().Cycle.MapMode, QStringLiteral("Pause"));
    EXPECT_EQ(code(), 15);
    EXPECT_TRUE(map->UnitImage[0]->isVisibleTo(map));
    QList<int> codes;
    // No events are pumped between the calls, so no timer can add a flash: from 15 the code goes
    // to 16, 15 and 16.
    for (int i = 0; i < 3; ++i) {
        map->Model().FlashAlarms();
        codes << code();
    }
    EXPECT_EQ(codes, (QList<int>{16, 15, 16}));

    form->AcknowledgeAlarm1Click();
    codes.clear();
    for (int i = 0; i < 4; ++i) {
        map->Model().FlashAlarms();
        codes << code();
    }
    // Either code of the acknowledged pair will do; 15 or 16 here would mean the alarm is still
    // blinking.
    for (int c : codes) EXPECT_TRUE(c == 11 || c == 12) << c;
    form->Comm().Stop();
}

INSTANTIATE_TEST_SUITE_P(Kinds, MapAlarm, ::testing::Values(MapKind::Local, MapKind::Server),
                         [](const auto &info) { return info.param == MapKind::Local ? "Local" : "Server"; });

} // namespace
