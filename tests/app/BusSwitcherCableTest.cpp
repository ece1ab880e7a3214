// The real main window of a single station polling two controllers on two buses behind a
// bus switcher (interface OV62) on a serial line. The line is a pseudo-terminal reached
// through a link in the program's folder, as a USB adapter is reached by its device name:
// the cable is pulled (the terminal goes away), so the switcher answers nothing; both units
// are reported down. Plugged back (a new terminal behind the same name), the station opens
// its line afresh, both units are reported up and their records come in.

#include "LoggedInForm.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QDateTime>
#include <QFile>
#include <memory>

namespace bus_switcher_cable_test {

class BusSwitcherCable : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus.BusSwitcher = true;
        bus.AddController(1, QStringLiteral("OV5500"));
        bus.AddController(17, QStringLiteral("OV5500"));
        plug();
        ASSERT_TRUE(pty->IsOpen());
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Comm Ports]\r\nCOM5=" + line.toLocal8Bit() +
                                        "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\nInterfaceType=OV62\r\nDeviceDownCount=2\r\n"
                                        "[System Status]\r\nQuery=0\r\n");
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        for (const auto &[tag, unit] : {std::pair{"DOOR1", "1"}, std::pair{"DOOR17", "17"}})
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                    "values (:t, :u, 'OV5500', :a, '', 'Hall')"),
                                     {{"t", QLatin1String(tag)}, {"u", QLatin1String(unit)}, {"a", true}}, false));
        ASSERT_TRUE(form->ShowPolling());
    }
    void TearDown() override
    {
        if (form) form->FreeThemUp();
        form.reset();
        pty.reset();
        SetComPortPath(5, QString());
    }
    // A terminal behind the line's name: the cable plugged in.
    void plug()
    {
        pty = std::make_unique<TSimPty>(&bus);
        QFile::remove(line);
        ASSERT_TRUE(QFile::link(pty->SlavePath(), line));
    }
    // The terminal goes away: nothing the station writes reaches the switcher.
    void pull()
    {
        pty.reset();
        QFile::remove(line);
    }
    int polls(int unit) const
    {
        int n = 0;
        const char address = char(0xD0 + (unit - 1) % 16);
        for (const QByteArray &f : bus.AllFrames) n += f.size() >= 3 && f.at(0) == address && f.mid(1, 2) == "DB";
        return n;
    }
    // The store's log lines of a device's record.
    int storedOf(const QString &device, const QString &record) const
    {
        return int(folder.logLines().filter(QStringLiteral("SaveTr: [") + device + QStringLiteral("][") + record + QLatin1Char(']')).size());
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    const QString line = folder.file("ttyLINE");
    TSimBus bus;
    std::unique_ptr<TSimPty> pty;
    std::unique_ptr<LoggedInForm> form;
};

} // namespace bus_switcher_cable_test

using namespace bus_switcher_cable_test;

TEST_F(BusSwitcherCable, APulledCableReportsTheUnitsDownAndTheLineIsOpenedAgainOncePluggedBack)
{
    // Both buses are switched to and polled.
    ASSERT_TRUE(PumpUntil([&] { return polls(1) >= 2 && polls(17) >= 2; }, 60000)) << folder.logLines().join('\n').toStdString();
    pull();
    // Nothing answers: each unit is reported down once.
    ASSERT_TRUE(PumpUntil([&] { return storedOf(QStringLiteral("DOOR1"), QStringLiteral("X")) == 1 &&
                                       storedOf(QStringLiteral("DOOR17"), QStringLiteral("X")) == 1; }, 60000))
        << folder.logLines().join('\n').toStdString();

    // Plugged back, with a record waiting on each bus: the line is opened afresh, the units
    // come up and their records are stored once.
    const QByteArray r1 = TSimController::MakeRecord(QDateTime::currentDateTime(), "111111", '0');
    const QByteArray r17 = TSimController::MakeRecord(QDateTime::currentDateTime(), "171717", '0');
    bus.Controller(1)->AddRecord(r1);
    bus.Controller(17)->AddRecord(r17);
    const int before1 = polls(1), before17 = polls(17);
    plug();
    ASSERT_TRUE(PumpUntil([&] { return storedOf(QStringLiteral("DOOR1"), QString::fromLatin1(r1)) == 1 &&
                                       storedOf(QStringLiteral("DOOR17"), QString::fromLatin1(r17)) == 1; }, 60000))
        << folder.logLines().join('\n').toStdString();
    EXPECT_GT(polls(1), before1);
    EXPECT_GT(polls(17), before17);
    EXPECT_EQ(storedOf(QStringLiteral("DOOR1"), QStringLiteral("Y")), 1);
    EXPECT_EQ(storedOf(QStringLiteral("DOOR17"), QStringLiteral("Y")), 1);
    // Polled on: nothing comes twice.
    ASSERT_TRUE(PumpUntil([&] { return polls(1) >= before1 + 3 && polls(17) >= before17 + 3; }, 60000));
    EXPECT_EQ(storedOf(QStringLiteral("DOOR1"), QString::fromLatin1(r1)), 1);
    EXPECT_EQ(storedOf(QStringLiteral("DOOR17"), QString::fromLatin1(r17)), 1);
    EXPECT_EQ(storedOf(QStringLiteral("DOOR1"), QStringLiteral("X")), 1);
}
