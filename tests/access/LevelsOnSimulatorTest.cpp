// The level editors' close against simulated controllers: a door level changed at two
// readers sends each reader its timers and then its time zones; a floor level sends the
// lift controller its zones with their floors. The slot compiler is the station's own.

#include "../comm/PlainStation.h"
#include "LevelFixture.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"

#include "access/AccessLevels.h"
#include "access/FloorLevels.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "platform/SerialPortNames.h"

namespace {

class LevelsOnSimulator : public LevelKindTest {
protected:
    void SetUp() override
    {
        PlainStation();
        LevelKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        InstallSlotCompiler(db);
        cmds.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, folder.path()));
        const bool s = server();
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Day', :a, :b, :c, :c)",
             {{"a", s ? "0800" : "08:00"}, {"b", s ? "1800" : "18:00"}, {"c", s ? "0000" : "00:00"}});
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Office', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day')");
        for (const auto &[tag, type, unit] : {std::tuple{"D1", "OV5500", 3}, std::tuple{"D2", "OV5500", 4}, std::tuple{"F1", "OV5500L", 5}}) {
            QString sql = "insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Auto_LR_TZ, Auto_Pin_TZ, Spare3";
            QString values = ") values (:t, :c, :u, " + QString(s ? "'Y'" : "1") + ", 'No Acc', 'No Acc', ''";
            for (int i = 0; i < 10; ++i) {
                sql += QString(", Acc_TZ%1, Pin_EntryTZ%1").arg(i);
                values += ", 'No Acc', 'No Acc'";
            }
            for (int i = 0; i < 24; ++i) {
                sql += QString(", Timer%1").arg(i);
                values += ", 'No Entry'";
            }
            exec(sql + values + ")", {{"t", tag}, {"c", type}, {"u", QString::number(unit)}});
            drv.ScanList().AddDevice(tag, type, "", unit, 0, "", "", "", "");
            bus.AddController(unit, type);
        }
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            drv.Close();
            SetComPortPath(5, QString());
        }
        LevelKindTest::TearDown();
        PlainStation();
    }
    // The wire commands a controller received other than polls, repeats folded.
    QList<QByteArray> commands(int unit)
    {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.Controller(unit)->ReceivedFrames) {
            const QByteArray c = f.mid(1, 2);
            if (c == "DL" || c == "DB" || c == "QA" || c == "QR" || c == "QT" || c == "QP" || c == "AD" || c == "RI") continue;
            if (out.isEmpty() || out.last() != c) out << c;
        }
        return out;
    }
    QString slot(const QString &tag, const QString &col)
    {
        const QStringList v = column("select " + col + " from rdrmain where tag_name=:t", {{"t", tag}});
        return v.value(0);
    }

    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
};

TEST_P(LevelsOnSimulator, ADoorLevelChangedAtTwoReadersSendsTimersThenZonesToEach)
{
    exec("insert into accmain (tag_name) values ('L1')");
    TAccessLevels a(db, server());
    a.SendCommand = [this](quint8 code, const TReaderTarget &t) { return cmds.Send_Command(code, t); };
    for (const char *r : {"D1", "D2"}) ASSERT_TRUE(server() ? a.Add("L1", r, "Office") : a.Save("L1", r, "Office"));
    EXPECT_EQ(slot("D1", "Acc_TZ0"), "Office");
    EXPECT_EQ(slot("D2", "Timer0"), "Day");
    EXPECT_EQ(slot("D2", "Timer1"), "No Entry");
    Shown.clear();
    ASSERT_TRUE(a.Close());
    EXPECT_EQ(Shown, QStringList({"Door Accessibility Changed, Send to Readers ?"}));
    EXPECT_EQ(commands(3), QList<QByteArray>({"ST", "AT"}));
    EXPECT_EQ(commands(4), QList<QByteArray>({"ST", "AT"}));
    EXPECT_TRUE(commands(5).isEmpty());
    EXPECT_TRUE(a.PendingReaders.isEmpty());
}

TEST_P(LevelsOnSimulator, AFloorLevelSendsTheZoneNumberAndItsEightFloors)
{
    if (!server()) {
        exec("create table faccrdr (Tag_name varchar(12) not null)");
        exec("insert into faccrdr (Tag_name) values ('F1')");
    }
    exec("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) "
         "values ('Lobby', '01', '05', '07', '09', '00', '00', '00', '00', '03')");
    exec("insert into faccmain (tag_name) values ('FL1')");
    TFloorLevels f(db, server());
    f.SendCommand = [this](quint8 code, const TReaderTarget &t) { return cmds.Send_Command(code, t); };
    ASSERT_TRUE(server() ? f.Add("FL1", "F1", "Lobby") : f.Save("FL1", "F1", "Lobby"));
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(commands(5), QList<QByteArray>({"FZ"}));
    EXPECT_EQ(bus.Controller(5)->LastData.value("FZ"), QByteArray("030105070900000000"));
    EXPECT_TRUE(f.PendingReaders.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LevelsOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
