// Module events as transaction rows, their reactions, schedules, output durations, the
// operator's point commands and the cache file, on both database kinds.

#include "IOModuleFixture.h"

#include "core/StopWaits.h"
#include "platform/Clock.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

// Runs each case against a station database with the module simulator on the link. Most tests call
// loadOne first; those that need schedules, holidays or bad rows fill the tables themselves before
// LoadUMZFromDB, since points and timers are read at that moment.
class IOModuleEvents : public IOModuleTest {
protected:
    // Gives module 1 one sensor of each behaviour: sensor 1 alarms on "1", sensor 2 has normal
    // level "1" and so alarms on "0", and sensor 3 only reports its level. Output 1 has a duration
    // of 3 seconds, output 2 none. A failing ASSERT leaves only this function, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE to stop as well.
    void loadOne()
    {
        addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
        addSensor(QStringLiteral("S-ALM"), QStringLiteral("UMZ-A"), 1);
        addSensor(QStringLiteral("S-INV"), QStringLiteral("UMZ-A"), 2, QStringLiteral("Alarm"), QStringLiteral("No Acc"), QStringLiteral("1"));
        addSensor(QStringLiteral("S-STS"), QStringLiteral("UMZ-A"), 3, QStringLiteral("Status"));
        addOutput(QStringLiteral("O-1"), QStringLiteral("UMZ-A"), 1, QStringLiteral("3"));
        addOutput(QStringLiteral("O-2"), QStringLiteral("UMZ-A"), 2);
        link.sim.AddModule(1);
        modules->LoadUMZFromDB();
        ASSERT_EQ(modules->Count(), 1);
        ASSERT_TRUE(modules->Start());
    }
    // Hands a status text straight to GenUMZTrans, with no frame on the link, and then stores it
    // as LastStatus by hand. Bit n-1 of inputs is sensor n, so 1u << 2 raises sensor 3.
    void status(quint16 inputs, bool restarted = false)
    {
        TUmzSimModule m;
        m.Inputs = inputs;
        m.Restarted = restarted;
        modules->GenUMZTrans(1, QString::fromLatin1(TUmzSim::StatusText(m)));
        modules->Unit(1).LastStatus = QString::fromLatin1(TUmzSim::StatusText(m));
    }
};

TEST_P(IOModuleEvents, EventRowsCarryThePointInTheCardPlace)
{
    ASSERT_NO_FATAL_FAILURE(loadOne());
    clock = QDateTime(QDate(2024, 3, 6), QTime(14, 37, 12, 345));
    status(1u << 2); // status sensor 3 goes to "1"
    ASSERT_TRUE(modules->UMZ_SaveTrans(QStringLiteral("UMZ-A"), QLatin1Char('X'), 0));
    const auto r = rows();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].device, QStringLiteral("S-STS"));
    // The point number stands right-aligned in six characters. The module's own event below has no
    // point and leaves the place empty.
    EXPECT_EQ(r[0].card, QStringLiteral("     3"));
    EXPECT_EQ(r[0].code, QStringLiteral("I"));
    // Stored times stop at the minute: 14:37:12 becomes 143700.
    EXPECT_EQ(r[0].time, QStringLiteral("143700"));
    EXPECT_EQ(r[1].device, QStringLiteral("UMZ-A"));
    EXPECT_TRUE(r[1].card.isEmpty());
    EXPECT_EQ(r[1].code, QStringLiteral("X"));
    if (server()) {
        // The key is date and time to the second plus the last two digits of the milliseconds:
        // 14:37:12.345 on 6 March 2024 ends in 14371245.
        EXPECT_EQ(r[0].key, QStringLiteral("24030614371245"));
        EXPECT_EQ(r[0].type, QStringLiteral("0"));
    }
    // Both the sensor's row and the module's row reach the count hook and the online window.
    EXPECT_EQ(counted, 2);
    ASSERT_EQ(online().size(), 2);
    EXPECT_EQ(online()[0], QStringLiteral("S-STS|06/03/2024|14:37|     3|I"));
}

// On the local tables a module event is keyed by the station saver's stamps, so that an event
// and a poll record saved in the same moment never share a key.
TEST_P(IOModuleEvents, LocalRowsAreKeyedBetweenTheSaversOwnStamps)
{
    if (server()) GTEST_SKIP() << "the server's rows carry their own sequence key";
    ASSERT_NO_FATAL_FAILURE(loadOne());
    // The saver's stamps follow the platform clock, not the fixture's. With that clock standing
    // still, time alone cannot set the three keys apart, so the strict order below must come from
    // the stamps themselves.
    TestClock::Set(QDateTime(QDate(2024, 3, 6), QTime(14, 37, 12, 345)));
    // The guard lets the clock go even when an ASSERT returns early; otherwise later tests would
    // run with a frozen clock.
    const auto release = qScopeGuard([] { TestClock::Release(); });
    const double before = saver->NewRecordKey().toDouble();
    ASSERT_TRUE(modules->UMZ_SaveTrans(QStringLiteral("UMZ-A"), QLatin1Char('X'), 0));
    const double after = saver->NewRecordKey().toDouble();
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select * from Trans"), {}, true));
    double key = 0;
    for (q.First(); !q.Eof(); q.Next())
        if (q.FieldByName(QStringLiteral("Device Name")).AsString() == QLatin1String("UMZ-A")) key = q.FieldByName(QStringLiteral("SeqNo")).Value.toDouble();
    EXPECT_GT(key, before);
    EXPECT_LT(key, after);
}

TEST_P(IOModuleEvents, SensorsFollowTheirModeAndNormalLevel)
{
    ASSERT_NO_FATAL_FAILURE(loadOne());
    IOModuleUnit &u = modules->Unit(1);
    // One character per input: D for the two disarmed alarm sensors, 0 for the level of the status
    // sensor, X for input 4, which has no sensor row.
    EXPECT_EQ(u.States.left(4), QStringLiteral("DD0X"));
    // Disarmed sensors raise nothing.
    status(0x3);
    EXPECT_TRUE(codes().isEmpty());
    status(0);
    // Arming by hand skips the command and its transaction row, so codes() below holds only what
    // the status raises. The status that follows sets input 4 alone: the text differs from the
    // last one while inputs 1 and 2 both stay at "0".
    u.States[0] = QLatin1Char('A');
    u.States[1] = QLatin1Char('A');
    // Sensor 2's normal level is "1": its input at "0" is an alarm; sensor 1 at "0" is normal.
    status(1u << 3);
    EXPECT_EQ(u.States.left(2), QStringLiteral("AM"));
    EXPECT_EQ(codes(), QStringList{QStringLiteral("A")});
    // The fixture records the plan name "tag/type" followed by the state text, which shows that
    // the alarm also reached the station's alarm points.
    EXPECT_TRUE(alarms.contains(QStringLiteral("S-INV/Sensor/ALARM")));
    // In alarm it stays in alarm, raising nothing more.
    status(0);
    status(1u << 3);
    EXPECT_EQ(codes(), QStringList{QStringLiteral("A")});
}

TEST_P(IOModuleEvents, AChangedFlagByteAloneRaisesNoEventButARestartClearsOutputsAndDisarms)
{
    ASSERT_NO_FATAL_FAILURE(loadOne());
    IOModuleUnit &u = modules->Unit(1);
    // 0F is outputs 1 to 4 on. Sensor 3 gets "1" in both States and StatusLevels, matching the
    // status sent next, so that the second status differs from the first in its flag byte only.
    u.Outputs = QStringLiteral("0F000000");
    u.States[0] = QLatin1Char('A');
    u.States[2] = QLatin1Char('1');
    u.StatusLevels[2] = QLatin1Char('1');
    status(1u << 2);
    const int before = int(rows().size());
    status(1u << 2, true);
    EXPECT_EQ(int(rows().size()), before);
    EXPECT_EQ(u.Outputs, QStringLiteral("00000000"));
    // The restart puts the whole state text back to its starting form: sensor 1 loses its arming,
    // and sensor 3 reads 0 although its input bit is still set.
    EXPECT_EQ(u.States.left(4), QStringLiteral("DD0X"));
}

TEST_P(IOModuleEvents, ReactionsOfSensorEventsGoToTheActionQueue)
{
    ASSERT_NO_FATAL_FAILURE(loadOne());
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cond_ios (cd_device, SensorPnt, cd_tcode, cd_code) values ('UMZ-A', '3', 'I', 'R1')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cond_ios (cd_device, SensorPnt, cd_tcode, cd_code) values ('UMZ-A', '3', 'I', 'R2')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cond_ios (cd_device, SensorPnt, cd_tcode, cd_code) values ('UMZ-A', '3', 'J', 'R3')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cond_trn (cd_device, cd_code, cd_tcode, cd_delay) values ('UMZ-A', 'R1', 'I', 5)")));
    // This row has the same point number and code as the output event sent later for O-1. If
    // output events were looked up too, R9 would appear in the queue.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cond_ios (cd_device, SensorPnt, cd_tcode, cd_code) values ('UMZ-A', '1', 'E', 'R9')")));
    status(1u << 2);
    // An entry starts with the delay right-aligned in three characters, then the reaction code. R1
    // takes its 5 from cond_trn; R2 has no row there and gets 0.
    EXPECT_EQ(ActionQueue, (QStringList{QStringLiteral("  5R1"), QStringLiteral("  0R2")}));
    ActionQueue.clear();
    // Output, down and up events never look up reactions.
    modules->UMZ_SaveTrans(QStringLiteral("O-1"), QLatin1Char('E'), 1);
    modules->UMZ_SaveTrans(QStringLiteral("UMZ-A"), QLatin1Char('X'), 0);
    EXPECT_TRUE(ActionQueue.isEmpty());
    // With alerts configured the entry carries the event's line.
    IniCfg.Options.CondEmail = true;
    clock = QDateTime(QDate(2024, 3, 6), QTime(9, 8, 7, 40));
    status(0);
    ASSERT_EQ(ActionQueue.size(), 1);
    // After delay and code come the 14-digit key, date and time to the minute, the device padded
    // to 12, the card place and 20 blanks. Only this beginning is compared, so whatever follows it
    // in the entry is left open.
    const QString expected = QStringLiteral("  0R3") + QStringLiteral("24030609080740") + QStringLiteral("06/03/2024 09:08 ") +
                             QStringLiteral("S-STS").leftJustified(12) + QLatin1Char(' ') + QStringLiteral("     3 ") + QString(20, QLatin1Char(' ')) +
                             QLatin1Char(' ');
    EXPECT_TRUE(ActionQueue[0].startsWith(expected)) << ActionQueue[0].toStdString();
}

TEST_P(IOModuleEvents, SchedulesArmSensorsAndSwitchOutputs)
{
    // Two windows, 08:00 to 12:00 and 13:00 to 17:00. The holiday timer T-HOL gets its row from
    // the next call, and its four zero times make no window at all.
    addTimeZone(QStringLiteral("TZ-DAY"), QStringLiteral("T-DAY"), {QStringLiteral("0800"), QStringLiteral("1200"), QStringLiteral("1300"), QStringLiteral("1700")},
                QStringLiteral("T-HOL"));
    addTimeZone(QStringLiteral("TZ-HOL"), QStringLiteral("T-HOL"), {QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("0000")},
                QStringLiteral("T-HOL"));
    addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
    addSensor(QStringLiteral("S-TZ"), QStringLiteral("UMZ-A"), 1, QStringLiteral("Alarm"), QStringLiteral("TZ-DAY"));
    addSensor(QStringLiteral("S-NO"), QStringLiteral("UMZ-A"), 2, QStringLiteral("Alarm"), QStringLiteral("No Acc"));
    addOutput(QStringLiteral("O-TZ"), QStringLiteral("UMZ-A"), 5, QString(), QStringLiteral("TZ-DAY"));
    link.sim.AddModule(1);
    clock = QDateTime(QDate(2024, 3, 6), QTime(11, 58, 0));
    modules->LoadUMZFromDB();
    ASSERT_TRUE(modules->Start());
    IOModuleUnit &u = modules->Unit(1);
    // The four times of the day's timer are kept as one text of 16 digits: start and end of window
    // 1, then of window 2.
    EXPECT_EQ(u.SensorTimers[0], QStringLiteral("0800120013001700"));
    seconds(2);
    // 11:58 lies in the first window, so S-TZ is armed and output 5 is switched on. S-NO has no
    // schedule and stays disarmed.
    EXPECT_EQ(u.States.left(2), QStringLiteral("AD"));
    EXPECT_TRUE(iomodule::OutputBit(u.Outputs, 5));
    // An operator's arm of a sensor without schedule stays.
    ASSERT_TRUE(modules->UMZ_SendCommand(QStringLiteral("S-NO"), QStringLiteral("ARM"), QString()));
    // 12:00 is the end of window 1 and already counts as outside: S-TZ is disarmed and output 5
    // goes off, while the operator's arming of S-NO is not undone by the schedule pass.
    clock = QDateTime(QDate(2024, 3, 6), QTime(12, 0, 0));
    seconds(3);
    EXPECT_EQ(u.States.left(2), QStringLiteral("DA"));
    EXPECT_FALSE(iomodule::OutputBit(u.Outputs, 5));
    // Unlike arming, switching an output by schedule does leave a row, here F for off.
    EXPECT_TRUE(codes().contains(QStringLiteral("F")));
    // Start of window 2 is inside, its end outside.
    clock = QDateTime(QDate(2024, 3, 6), QTime(13, 0, 0));
    seconds(2);
    EXPECT_EQ(u.States.left(1), QStringLiteral("A"));
}

TEST_P(IOModuleEvents, AHolidayUsesTheHolidayTimerAndATimeZoneChangeWaitsForMidnight)
{
    // On a normal day this zone arms from midnight to 23:59, while its holiday timer has no
    // window. The test starts on a holiday ten seconds before midnight, so both timers are seen in
    // one run.
    addTimeZone(QStringLiteral("TZ-DAY"), QStringLiteral("T-DAY"), {QStringLiteral("0000"), QStringLiteral("2359"), QStringLiteral("0000"), QStringLiteral("0000")},
                QStringLiteral("T-HOL"));
    addTimeZone(QStringLiteral("TZ-HOL"), QStringLiteral("T-HOL"), {QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("0000")},
                QStringLiteral("T-HOL"));
    addHoliday(QDate(2024, 3, 6));
    addModule(QStringLiteral("UMZ-A"), QStringLiteral("1"));
    addSensor(QStringLiteral("S-TZ"), QStringLiteral("UMZ-A"), 1, QStringLiteral("Alarm"), QStringLiteral("TZ-DAY"));
    addSensor(QStringLiteral("S-NO"), QStringLiteral("UMZ-A"), 2);
    link.sim.AddModule(1);
    clock = QDateTime(QDate(2024, 3, 6), QTime(23, 59, 50));
    modules->LoadUMZFromDB();
    ASSERT_TRUE(modules->Start());
    IOModuleUnit &u = modules->Unit(1);
    EXPECT_EQ(u.SensorTimers[0], QStringLiteral("0000000000000000"));
    ASSERT_TRUE(modules->UMZ_SendCommand(QStringLiteral("S-NO"), QStringLiteral("ATZ"), QStringLiteral("TZ-DAY")));
    // These steps reach 23:59:55, still the holiday: the new zone has been accepted but its timer
    // is not loaded yet. The six seconds after that end at 00:00:01 of the next day.
    seconds(5);
    EXPECT_EQ(u.States.left(2), QStringLiteral("DD"));
    EXPECT_TRUE(u.SensorTimers[1].isEmpty());
    // Midnight: the next day is no holiday and the new time zone is read.
    seconds(6);
    EXPECT_EQ(u.SensorTimers[0], QStringLiteral("0000235900000000"));
    EXPECT_EQ(u.SensorTimers[1], QStringLiteral("0000235900000000"));
    seconds(1);
    EXPECT_EQ(u.States.left(2), QStringLiteral("AA"));
    EXPECT_TRUE(codes().isEmpty()); // arming by schedule records nothing
}

TEST_P(IOModuleEvents, AnOutputWithADurationGoesOffThatManySecondsAfterItsConfirmedOn)
{
    ASSERT_NO_FATAL_FAILURE(loadOne());
    seconds(1);
    // UMZ_SendCommand waits for the module's confirmation. Each wait step must therefore move the
    // clock and tick the driver, or the frame would never leave and the command would fail.
    modules->Hooks.WaitStep = [this] { step(20); };
    ASSERT_TRUE(modules->UMZ_SendCommand(QStringLiteral("O-1"), QStringLiteral("ONO"), QString()));
    ASSERT_TRUE(iomodule::OutputBit(modules->Unit(1).Outputs, 1));
    const QDateTime confirmed = clock;
    // The bound of 40 half-second steps ends the loop after 20 seconds if the output never goes
    // off.
    for (int i = 0; i < 40 && iomodule::OutputBit(modules->Unit(1).Outputs, 1); ++i) step();
    EXPECT_FALSE(iomodule::OutputBit(modules->Unit(1).Outputs, 1));
    // Off queued when the third clock second changed after the confirmation.
    const qint64 ms = confirmed.msecsTo(clock);
    // Three changes of the clock second can take little more than two seconds: confirmed at .9,
    // they come after 0.1, 1.1 and 2.1 seconds. The upper limit leaves room for the 500 ms ticks
    // and for the off frame's own trip.
    EXPECT_GE(ms, 2000);
    EXPECT_LE(ms, 4000);
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("E"), QStringLiteral("F")}));
}

TEST_P(IOModuleEvents, OperatorCommands)
{
    ASSERT_NO_FATAL_FAILURE(loadOne());
    modules->Hooks.WaitStep = [this] { step(20); };
    EXPECT_TRUE(modules->UMZ_SendCommand(QStringLiteral("O-2"), QStringLiteral("ONO"), QString()));
    EXPECT_TRUE(modules->UMZ_SendCommand(QStringLiteral("O-2"), QStringLiteral("OFO"), QString()));
    // Each frame carries the whole bitmap, not the one output: output 2 is bit 1 of the first
    // pair, hence 02, then all zeros.
    EXPECT_EQ(link.sim.Module(1)->SetOutputs, (QList<QByteArray>{"02000000", "00000000"}));
    EXPECT_TRUE(modules->UMZ_SendCommand(QStringLiteral("S-ALM"), QStringLiteral("ARM"), QString()));
    EXPECT_EQ(modules->Unit(1).States[0], QLatin1Char('A'));
    EXPECT_TRUE(modules->UMZ_SendCommand(QStringLiteral("S-ALM"), QStringLiteral("DIS"), QString()));
    EXPECT_EQ(modules->Unit(1).States[0], QLatin1Char('D'));
    // On, off, arm and disarm by the operator are recorded as E, F, C and B, in the order given.
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("C"), QStringLiteral("B")}));
    EXPECT_TRUE(alarms.contains(QStringLiteral("S-ALM/Sensor/ARM")));
    EXPECT_TRUE(alarms.contains(QStringLiteral("S-ALM/Sensor/DISARM")));
    EXPECT_FALSE(modules->UMZ_SendCommand(QStringLiteral("O-2"), QStringLiteral("OTZ"), QStringLiteral("TZ")));
    EXPECT_FALSE(modules->UMZ_SendCommand(QStringLiteral("NOPE"), QStringLiteral("ONO"), QString()));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Failed to get UMZ point info: NOPE")));
    EXPECT_EQ(TIOModules::GetCmdDesc(QStringLiteral("XYZ")), QStringLiteral("Unknown (XYZ)"));
    // A silent module: the command fails after its time-out, and says so.
    link.sim.Module(1)->Silent = true;
    EXPECT_FALSE(modules->UMZ_SendCommand(QStringLiteral("O-2"), QStringLiteral("ONO"), QString()));
    // The bitmap follows the module's confirmation, so an unanswered command must not show the
    // output as on.
    EXPECT_FALSE(iomodule::OutputBit(modules->Unit(1).Outputs, 2));
}

// An output command whose wait ends before its frame left (the module's machine never came
// round to it, or the station's stop began) is told as not carried out, and its frame is
// never sent afterwards: the output does not switch behind the operator's back.
TEST_P(IOModuleEvents, ACommandGivenUpBeforeItsFrameLeftIsNeverSent)
{
    struct Case {
        const char *name;
        bool stop;
    };
    ASSERT_NO_FATAL_FAILURE(loadOne());
    seconds(1);
    for (const Case c : {Case{"wait ran out", false}, Case{"stop began", true}}) {
        SCOPED_TRACE(c.name);
        TUmzSimModule &module = *link.sim.Module(1);
        // The simulator is shared by both passes, so the frames of the first pass are cleared
        // before the second is judged.
        module.SetOutputs.clear();
        // The wait's steps do not turn the machine: the frame stays in the ring.
        int steps = 0;
        // The hook refers to this pass's own counter, so it has to be replaced before the pass
        // ends, as happens further down.
        modules->Hooks.WaitStep = [&steps] { ++steps; };
        if (c.stop) AbortDeviceWaits();
        EXPECT_FALSE(modules->UMZ_SendCommand(QStringLiteral("O-2"), QStringLiteral("ONO"), QString()));
        // The clock stands still during this wait, so its limit is a count of 200 steps and not
        // elapsed time. Once a stop has begun, not even one step is taken.
        EXPECT_EQ(steps, c.stop ? 0 : 200);
        // The stop must be taken back here, or the waits of the later commands would end at once
        // too.
        ForgetStop();
        // Now the machine turns again for three seconds, time enough for a frame left in the ring
        // to go out.
        seconds(3);
        EXPECT_TRUE(module.SetOutputs.isEmpty()) << module.SetOutputs.size();
        EXPECT_FALSE(iomodule::OutputBit(modules->Unit(1).Outputs, 2));
        // The next commands go as usual.
        modules->Hooks.WaitStep = [this] { step(20); };
        EXPECT_TRUE(modules->UMZ_SendCommand(QStringLiteral("O-2"), QStringLiteral("ONO"), QString()));
        EXPECT_TRUE(modules->UMZ_SendCommand(QStringLiteral("O-2"), QStringLiteral("OFO"), QString()));
        // The exact list also shows that the abandoned command does not turn up late, in front of
        // or between the new frames.
        EXPECT_EQ(module.SetOutputs, (QList<QByteArray>{"02000000", "00000000"}));
    }
}

TEST_P(IOModuleEvents, TheCacheKeepsStatesAcrossARestartAndIgnoresBrokenValues)
{
    ASSERT_NO_FATAL_FAILURE(loadOne());
    IOModuleUnit &u = modules->Unit(1);
    // These values all differ from those of a fresh load (outputs off, D, no misses), so finding
    // them again proves they came from the file.
    u.Outputs = QStringLiteral("0A000000");
    u.States[0] = QLatin1Char('M');
    u.Misses = 3;
    ASSERT_TRUE(modules->SaveUMZToFile());
    // A module's section is named by its number in six digits, within quotes.
    EXPECT_TRUE(folder.read(QStringLiteral("UMZ.$$$")).contains("['000001']"));
    // A second driver over the same database and folder plays the restarted station.
    TIOModules again(db, link);
    again.LoadUMZFromDB();
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.Unit(1).Outputs, QStringLiteral("0A000000"));
    EXPECT_EQ(again.Unit(1).States.left(4), QStringLiteral("MD0X"));
    EXPECT_EQ(again.Unit(1).Misses, 3);

    // F2 has the right length but is not hex, F5 is too short, one section header is never closed
    // and one value holds control bytes. Loading must get through all of it, and the unit keeps
    // its starting values.
    folder.write(QStringLiteral("UMZ.$$$"), "['000001']\r\nF1=1\r\nF2=ZZZZZZZZ\r\nF5=AAA\r\nF7=SSSSSSSSSSSSSSSS\r\nF9=12\r\n[broken\r\nF1=\x01\x02\r\n");
    TIOModules broken(db, link);
    broken.LoadUMZFromDB();
    ASSERT_EQ(broken.Count(), 1);
    EXPECT_EQ(broken.Unit(1).Outputs, QStringLiteral("00000000"));
    EXPECT_EQ(broken.Unit(1).Misses, 0);
    EXPECT_EQ(broken.Unit(1).States.left(4), QStringLiteral("DD0X"));

    // F2 is a well-formed bitmap this time, but with F1=0 the outputs still start as all off.
    folder.write(QStringLiteral("UMZ.$$$"), "['000001']\r\nF1=0\r\nF2=FFFFFFFF\r\n");
    TIOModules zero(db, link);
    zero.LoadUMZFromDB();
    EXPECT_EQ(zero.Unit(1).Outputs, QStringLiteral("00000000"));
}

TEST_P(IOModuleEvents, ModuleRowsThatCannotBeAddressedAreSkipped)
{
    // Three ways to be unusable: a logical point that is no number, one that is zero, and an
    // address whose first group, 999, is above 255.
    addModule(QStringLiteral("UMZ-BAD1"), QStringLiteral("x"));
    addModule(QStringLiteral("UMZ-BAD2"), QStringLiteral("0"));
    addModule(QStringLiteral("UMZ-BAD3"), QStringLiteral("3"), QStringLiteral("999000000001"));
    addModule(QStringLiteral("UMZ-OK"), QStringLiteral("4"), QStringLiteral("192168000010"));
    modules->LoadUMZFromDB();
    ASSERT_EQ(modules->Count(), 1);
    // Units are counted in the order they were loaded, not by logical point: the row with point 4
    // is unit 1 because the rows before it were skipped.
    EXPECT_EQ(modules->Unit(1).Tag, QStringLiteral("UMZ-OK"));
    // The stored address is twelve digits, three to a group, and leading zeros are dropped: 010
    // becomes 10.
    EXPECT_EQ(modules->Unit(1).Address, QStringLiteral("192.168.0.10"));
    EXPECT_TRUE(logHas(folder, QStringLiteral("skipped UMZ row [UMZ-BAD3]")));
}

TEST_P(IOModuleEvents, StateServicesOfTheMapAndTheClientStation)
{
    ASSERT_NO_FATAL_FAILURE(loadOne());
    IOModuleUnit &u = modules->Unit(1);
    u.Outputs = QStringLiteral("01000000");
    // The first letter of the answer tells output (O) from sensor (S), the second on (O) from off
    // (X).
    EXPECT_EQ(modules->GetStatus(QStringLiteral("O"), QStringLiteral("O-1")), QStringLiteral("OO"));
    EXPECT_EQ(modules->GetStatus(QStringLiteral("O"), QStringLiteral("O-2")), QStringLiteral("OX"));
    EXPECT_EQ(modules->GetStatus(QStringLiteral("I"), QStringLiteral("S-ALM")), QStringLiteral("SX"));
    QString text;
    ASSERT_TRUE(modules->GetUMZStatus(1, text));
    // The exchanged text is the output bitmap of 8 characters followed by 16 sensor states, the
    // same layout that PutUMZStatus takes in.
    EXPECT_EQ(text, QStringLiteral("01000000") + u.States);
    modules->PutUMZStatus(1, QStringLiteral("FF000000") + QString(16, QLatin1Char('1')));
    EXPECT_EQ(modules->GetStatus(QStringLiteral("I"), QStringLiteral("S-ALM")), QStringLiteral("SO"));
    // A text of the wrong length is ignored as a whole, so the bitmap put before it remains.
    modules->PutUMZStatus(1, QStringLiteral("short"));
    EXPECT_EQ(u.Outputs, QStringLiteral("FF000000"));
    ASSERT_TRUE(modules->Client_GetNextUMZ(text));
    EXPECT_EQ(text, QStringLiteral("0001"));
}

// Runs every test above once per database kind; server() tells the bodies which one they are on.
INSTANTIATE_TEST_SUITE_P(Kinds, IOModuleEvents, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
