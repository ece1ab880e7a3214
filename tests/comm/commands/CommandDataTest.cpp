// The data of every builder, sent to simulated controllers and compared byte for byte: the
// clock, timers, time zones, holidays, PINs, door flags and the small settings, floor zones,
// daylight saving and the output and sensor points, from small tables of either kind.

#include "CommandFixture.h"
#include "comm/commands/CommandData.h"
#include "core/Conversions.h"
#include "platform/Clock.h"

namespace {

// Each test fills the station's tables, sends one or more command codes through SendDataToRdr and
// compares the frames recorded by the simulated bus. All share the station made in SetUp: reader
// R1 at unit 1, timer A with two periods, B for the whole day, an all-zero "No Entry", and a fixed
// clock on which the holiday, daylight-saving and date frames depend. AllFrames grows until it is
// cleared, so a test clears it before a fresh comparison.
class Builders : public CommandsOnPtyBothKinds {
protected:
    void SetUp() override
    {
        CommandsOnPtyBothKinds::SetUp();
        // A failed assertion or a skip in the base SetUp returns from that function alone, so it
        // is checked here before the database is used.
        if (HasFatalFailure() || IsSkipped()) return;
        RepliesIndependentOfLoad();
        // Sunday 16 June 2024.
        TestClock::Set(QDateTime(QDate(2024, 6, 16), QTime(7, 5, 9)));
        cmds.Data().ShowMessage = [this](const QString &t) { Shown.append(t); };
        // The lookups report through a hook of their own; both hooks fill Shown, so a test finds a
        // message whichever of them raised it.
        cmds.Data().Lookups.ShowMessage = cmds.Data().ShowMessage;
        timer("A", "0800", "1200", "1300", "1700");
        timer("B", "0000", "2359", "0000", "0000");
        timer("No Entry", "0000", "0000", "0000", "0000");
        sim = &Add("R1", 1);
    }
    void TearDown() override
    {
        TestClock::Release();
        // These switches are globals that single tests turn on; left on, they would change the
        // frames of tests that follow in the same process.
        HolidaySetOn = false;
        LocalFZOn = false;
        KamuNETFZOn = false;
        TenDigitCard = false;
        CommandsOnPtyBothKinds::TearDown();
    }
    // A timer row, given in "hhmm": the local tables keep times as "hh:mm"; a built-in row of
    // the fresh database with the same tag gives way.
    void timer(const QString &tag, const char *s1, const char *e1, const char *s2, const char *e2)
    {
        // "0800" is stored as it is on the server kind and as "08:00" in the local tables.
        auto t = [this](const char *hhmm) {
            const QString v = QString::fromLatin1(hhmm);
            return server() ? v : v.left(2) + QLatin1Char(':') + v.mid(2);
        };
        exec("delete from timers where Tag_Name = :t", {{"t", tag}});
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values (:t, :a, :b, :c, :d)",
             {{"t", tag}, {"a", t(s1)}, {"b", t(e1)}, {"c", t(s2)}, {"d", t(e2)}});
    }
    void timeZone(const QString &tag, const QStringList &days)
    {
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values (:t, :d0, :d1, :d2, :d3, :d4, :d5, :d6, :d7)",
             {{"t", tag}, {"d0", days[0]}, {"d1", days[1]}, {"d2", days[2]}, {"d3", days[3]}, {"d4", days[4]},
              {"d5", days[5]}, {"d6", days[6]}, {"d7", days[7]}});
    }
    // Columns count from 0 and slots in the frames from 1: the first name goes to Timer0 and is
    // sent as slot 01. Columns beyond the list keep what an earlier call stored.
    void slots(const QString &tag, const QString &prefix, const QStringList &names)
    {
        QVariantMap cols;
        for (int i = 0; i < names.size(); ++i) cols.insert(prefix + QString::number(i), names[i]);
        setReader(tag, cols);
    }
    // Calls the builders directly, so the engine is put to idle first. The command carries no
    // model and unit 0; the frame's unit is found by the device's tag. For an output or a sensor
    // the tag is the point's own, and pointTable names its table.
    bool send(quint8 code, const QString &device = "R1", const QString &pointTable = {})
    {
        engine.State = TLineState::Idle;
        return cmds.Data().SendDataToRdr(command(device, "", 0, code), {}, {}, {}, pointTable, device);
    }
    // A lift's floor-zone table over the given numbers, in order: the floors given, the rest
    // empty.
    static QList<QByteArray> liftTable(const QList<int> &numbers, const QMap<QByteArray, QByteArray> &floors)
    {
        QList<QByteArray> out;
        for (const int n : numbers) {
            const QByteArray nn = QByteArray::number(n).rightJustified(2, '0');
            out << nn + floors.value(nn, QByteArray(16, '0'));
        }
        return out;
    }
    static QList<int> everyNumber()
    {
        QList<int> all{1};
        for (int n = 3; n <= 64; ++n) all << n;
        return all;
    }
    QList<QByteArray> frames(int unit, const QByteArray &cmd, const QList<QByteArray> &data) const
    {
        QList<QByteArray> out;
        for (const QByteArray &d : data) out << Frame(unit, cmd, d);
        return out;
    }

    TSimController *sim = nullptr;
    QStringList Shown;
};

// Start and end of the first period, then of the second: 08:00 to 12:00, 13:00 to 17:00.
const QByteArray TimerA = "0800120013001700";
const QByteArray Zeros16 = "0000000000000000";

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, Builders, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(Builders, TimerSlotsSendTheFirstNoEntryAndStopAtTwoMore)
{
    // Slot 02 is sent as zeros, slots 03 and 04 are the two more that end the walk, and B in slot
    // 05 is not sent.
    slots("R1", "Timer", {"A", "No Entry", "No Entry", "No Entry", "B"});
    EXPECT_TRUE(send(7));
    EXPECT_EQ(bus.AllFrames, frames(1, "ST", {"01" + TimerA, "02" + Zeros16}));
    EXPECT_TRUE(cmds.Data().LastTimerSkipped);
    // A later "No Entry" is passed over when a timer follows it.
    bus.AllFrames.clear();
    // Slot 03 sends nothing, yet B keeps its own number 04. The three after it send nothing
    // either, as "No Entry" has already gone out once.
    slots("R1", "Timer", {"A", "No Entry", "No Entry", "B", "No Entry", "No Entry", "No Entry"});
    EXPECT_TRUE(send(7));
    EXPECT_EQ(bus.AllFrames, frames(1, "ST", {"01" + TimerA, "02" + Zeros16, "040000235900000000"}));
}

TEST_P(Builders, MissingTimerSendsNothingForItsSlotAndFailsTheDownload)
{
    // "Gone" has no timers row. One missing name makes the call return false although three frames
    // are sent, so the result tells whether the download was complete, not whether anything went
    // out.
    slots("R1", "Timer", {"A", "Gone", "B", "No Entry", "No Entry", "No Entry"});
    EXPECT_FALSE(send(7));
    // Slot 02 is not sent with slot 01's data; the slots after it still go out.
    EXPECT_EQ(bus.AllFrames, frames(1, "ST", {"01" + TimerA, "030000235900000000", "04" + Zeros16}));
    EXPECT_TRUE(Shown.contains("Can not find timer: Gone"));
}

TEST_P(Builders, TimeZonesAsTimerSlotsWithFreedSlotsEmptiedAndMissingOnesReported)
{
    slots("R1", "Timer", {"A", "B", "No Entry"});
    // A day is sent as the slot number of its timer, A being 01 and B 02, while "No Entry" is 00
    // even though it stands in slot 03. Staff thus becomes Sunday 00, Monday to Friday 01,
    // Saturday 02, holiday 00.
    timeZone("Staff", {"No Entry", "A", "A", "A", "A", "A", "B", "No Entry"});
    QStringList zones(10, "No Acc");
    zones[0] = "Staff";
    zones[2] = "Staff";
    slots("R1", "Acc_TZ", zones);
    EXPECT_TRUE(send(8));
    // A freed slot goes out as an empty zone, so the controller drops what it held there.
    const QByteArray staff = "0001010101010200";
    QList<QByteArray> expected{"01" + staff, "02" + Zeros16, "03" + staff};
    for (int n = 4; n <= 10; ++n) expected << QByteArray::number(n).rightJustified(2, '0') + Zeros16;
    EXPECT_EQ(bus.AllFrames, frames(1, "AT", expected));
    EXPECT_FALSE(cmds.Data().LastTimeZoneSkipped);
    bus.AllFrames.clear();
    zones[1] = "Gone";
    slots("R1", "Acc_TZ", zones);
    EXPECT_FALSE(send(8));
    expected.removeAt(1);
    EXPECT_EQ(bus.AllFrames, frames(1, "AT", expected));
    // A day timer the reader does not hold: the download stops there.
    bus.AllFrames.clear();
    // The zone exists, but its holiday timer is in none of R1's Timer columns and so has no slot
    // number. Unlike a missing zone, this stops before a single frame is sent.
    timeZone("Odd", {"A", "A", "A", "A", "A", "A", "A", "Night"});
    zones = QStringList(10, "No Acc");
    zones[0] = "Odd";
    slots("R1", "Acc_TZ", zones);
    EXPECT_FALSE(send(8));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    // The auto lock-release and auto-PIN time zones of the reader.
    bus.AllFrames.clear();
    setReader("R1", {{"Auto_LR_TZ", "Staff"}, {"Auto_Pin_TZ", "Gone"}});
    EXPECT_TRUE(send(11));
    EXPECT_FALSE(send(12));
    EXPECT_EQ(bus.AllFrames, frames(1, "SD", {"0001010101010200"}));
}

TEST_P(Builders, HolidaysOfThisYearFirstThenUpToTwenty)
{
    // Twenty-two old holidays sort before this year's three.
    for (int i = 1; i <= 22; ++i) exec("insert into holdate (Date) values (:d)", {{"d", QString("2023%1%2").arg(1 + i / 28, 2, 10, QChar('0')).arg(i, 2, 10, QChar('0'))}});
    // Twenty-two earlier rows would fill all twenty places, so these three reach the frame only if
    // the builder selects by the clock's year.
    for (const char *d : {"20240101", "20240501", "20241225"}) exec("insert into holdate (Date) values (:d)", {{"d", d}});
    EXPECT_TRUE(send(3));
    // Day before month: 0101, then 0105 for 1 May, then 2512, and zeros for the seventeen places
    // left of the twenty.
    const QByteArray expected = "010101052512" + QByteArray(17 * 4, '0');
    ASSERT_EQ(bus.AllFrames.size(), 1);
    EXPECT_EQ(bus.AllFrames[0], Frame(1, "SH", expected));
    // Any year: the first twenty rows in date order.
    bus.AllFrames.clear();
    IniCfg.Options.HolidayIgnoreYear = true;
    EXPECT_TRUE(send(4));
    QByteArray any;
    for (int i = 1; i <= 20; ++i) any += QByteArray::number(i).rightJustified(2, '0') + "01";
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(1, "HD", any)});
    // The split models take five frames of four holidays, month first.
    IniCfg.Options.HolidayIgnoreYear = false;
    bus.AllFrames.clear();
    Add("S2", 2, "OV4800");
    EXPECT_TRUE(send(3, "S2"));
    // The leading two digits number the first holiday of each frame. 1 May is 0501 here but 0105
    // in the single frame above.
    EXPECT_EQ(bus.AllFrames, frames(2, "SH", {"010101050112250000", "05" + Zeros16, "09" + Zeros16, "13" + Zeros16, "17" + Zeros16}));
}

TEST_P(Builders, HolidaySetOfTheReader)
{
    HolidaySetOn = true;
    exec("insert into RdrExt (tag_name, Holiday_Tag) values ('R1', 'North')");
    // One row passes both the set and the year: South is not R1's set, and the November date lies
    // in 2022. 4 July is sent as 0407.
    exec("insert into HSDet (Tag_Name, H_Date) values ('North', '20240704'), ('South', '20240101'), ('North', '20221111')");
    EXPECT_TRUE(send(3));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(1, "SH", "0407" + QByteArray(76, '0'))});
    EXPECT_TRUE(logged("HolidaySet: North,20240704"));
}

TEST_P(Builders, DoorFlagsAndTheSmallSettingsOfAReader)
{
    struct Case {
        const char *what;
        quint8 code;
        QVariantMap columns;
        QByteArray cmd, data;
    };
    // The cases run in order on one row, and setReader changes just the columns it is given:
    // "anti-passback 2" gives 08 because the case before it turned Inhibit Access and Pin Mode
    // off. A PIN length of twelve is sent as decimal 12 while the door flags are hexadecimal, and
    // " 7xx" is read as 7. The date case is day, month and year, then 0 for Sunday, then the time.
    const Case cases[] = {
        {"all flags", 14, {{"Permanent Lock Release", yes(true)}, {"Inhibit Access", yes(true)}, {"Anti PB", "3"}, {"Pin Mode", yes(true)}}, "SP", "1F"},
        {"lock release", 14, {{"Permanent Lock Release", yes(true)}, {"Inhibit Access", yes(false)}, {"Anti PB", "0"}, {"Pin Mode", yes(false)}}, "SP", "01"},
        {"anti-passback 2", 14, {{"Permanent Lock Release", yes(false)}, {"Anti PB", "2"}}, "SP", "08"},
        {"pin length", 15, {{"Pin_Length", 4}}, "LG", "04"},
        {"pin length 12", 15, {{"Pin_Length", 12}}, "LG", "12"},
        {"apb delay", 9, {{"Anti_PB_Delay", "5"}}, "SA", "005"},
        {"apb reset", 24, {{"Anti_PB_Reset_Time", "0230"}}, "LH", "0230"},
        {"apb mode", 25, {{"Anti PB", "1"}}, "PB", "01"},
        {"clear apb", 23, {}, "RA", "01"},
        {"lock release time", 39, {{"Spare1", " 7xx"}}, "LR", "07"},
        {"keylock default", 52, {{"Spare3", ""}}, "KT", "03"},
        {"upload", 19, {}, "RC", "00019999"},
        {"pulse", 13, {}, "PR", ""},
        {"date and time on a Sunday", 5, {}, "SC", "1606240070509"},
        {"scroll text", 41, {}, "MS", "01               Hello"},
    };
    for (const Case &c : cases) {
        if (!c.columns.isEmpty()) setReader("R1", c.columns);
        bus.AllFrames.clear();
        EXPECT_TRUE(send(c.code)) << c.what;
        EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(1, c.cmd, c.data)}) << c.what;
    }
    // The anti-passback models take their mode in place of the door flags.
    Add("P4", 4, "PD4000");
    setReader("P4", {{"Anti PB", "3"}});
    bus.AllFrames.clear();
    EXPECT_TRUE(send(14, "P4"));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(4, "PB", "03")});
    // No lock-release time stored: nothing to send.
    setReader("R1", {{"Spare1", "  "}});
    bus.AllFrames.clear();
    // A blank value fails here, whereas the blank Spare3 in the table above was sent as the
    // default 03.
    EXPECT_FALSE(send(39));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}

TEST_P(Builders, CustomerCodePinCodesAndPinEntries)
{
    exec("insert into profile (company_name, Customer_Code) values ('Co', '123')");
    slots("R1", "Timer", {"A"});
    timeZone("Staff", QStringList(8, "A"));
    // Staff stands in Acc_TZ3, the fourth column, so entries that use it carry zone number 04; "No
    // Acc" gives 00.
    setReader("R1", {{"Pin_Offset", "4567"}, {"Acc_TZ3", "Staff"}, {"Pin_Entry0", "1234"}, {"Pin_EntryTZ0", "Staff"},
                     {"Pin_Entry1", "99"}, {"Pin_EntryTZ1", "No Acc"}, {"Pin_Entry2", "5555"}, {"Pin_EntryTZ2", "Staff"}});
    EXPECT_TRUE(send(6));
    EXPECT_TRUE(send(16));
    EXPECT_TRUE(send(42));
    // Each entry is four places for the PIN, then 00 and the zone number. The short PIN 99 is
    // filled up with zeros here but with blanks in the PE frames, which also begin with the
    // entry's number.
    QByteArray pins = "12340004" "99000000" "55550004";
    pins += QByteArray(7 * 8, '0');
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "CC", "1234567"), Frame(1, "PC", pins), Frame(1, "PE", "01123400" "04"),
                                                Frame(1, "PE", "0299  0000"), Frame(1, "PE", "03555500" "04")}));
    // Twenty entries with the setting on.
    bus.AllFrames.clear();
    IniCfg.Options.PinOnly20 = true;
    EXPECT_TRUE(send(42));
    EXPECT_EQ(bus.AllFrames.size(), 20);
}

TEST_P(Builders, DaylightSavingInTheStartYearOrTheNext)
{
    struct Case {
        const char *rule;
        bool ok;
        QByteArray data;
    };
    // Each half of a rule is month, week, weekday and time, with Sunday as 1: 0321 and 0200 mean
    // the second Sunday of March at 02:00. The frame holds day and month instead, here 1003 for 10
    // March 2024. An end month earlier than the start month is looked up in the next year, giving
    // 6 April 2025.
    const Case cases[] = {
        // Second Sunday of March to the first Sunday of November, both in 2024.
        {"0321020011110200", true, "1003020003110200"},
        // First Sunday of October 2024 to the first Sunday of April 2025.
        {"1011020004110300", true, "0610020006040300"},
        // There is no fifth Sunday in February 2024.
        {"0251020011110200", false, ""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        IniCfg.Options.DaylightSaving = c.rule;
        bus.AllFrames.clear();
        EXPECT_EQ(send(47), c.ok) << c.rule;
        EXPECT_EQ(bus.AllFrames, c.ok ? QList<QByteArray>{Frame(1, "SL", c.data)} : QList<QByteArray>{}) << c.rule;
    }
}

TEST_P(Builders, FloorZonesOfALiftController)
{
    Add("L3", 3, "OV5500L7");
    exec("insert into flrzone (Tag_Name, FzNo, From1, To1, From2, To2, From3, To3, From4, To4) values "
         "('Low', '03', '01', '05', '00', '00', '00', '00', '00', '00'), ('High', '04', '06', '10', '12', '12', '00', '00', '00', '00')");
    // A lift that no level gives a zone holds none: zone 01 and every zone's number (the
    // built-in 02 among them) go out empty.
    EXPECT_TRUE(send(26, "L3"));
    EXPECT_EQ(bus.AllFrames, frames(3, "FZ", liftTable({1, 2, 3, 4}, {})));
    bus.AllFrames.clear();
    // "Gone" has no flrzone row: its number 05 is not sent, and the call still succeeds, unlike a
    // missing timer.
    exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_zone, FzNo) values ('All', 'L3', 'Low', '03'), ('All', 'L3', 'High', '04'), "
         "('All', 'L3', 'Gone', '05')");
    EXPECT_TRUE(send(26, "L3"));
    EXPECT_EQ(bus.AllFrames, frames(3, "FZ", liftTable({1, 2, 3, 4}, {{"03", "0105000000000000"}, {"04", "0610121200000000"}})));
    EXPECT_TRUE(cmds.Data().FloorZoneQueue.isEmpty());
    // The level gives the lift up the low floors: their number goes out empty, in order.
    bus.AllFrames.clear();
    // Low itself stays in flrzone, so 03 remains in the list and is sent as zeros.
    exec("delete from facclvl where Flr_zone='Low'");
    EXPECT_TRUE(send(26, "L3"));
    EXPECT_EQ(bus.AllFrames, frames(3, "FZ", liftTable({1, 2, 3, 4}, {{"04", "0610121200000000"}})));
}

TEST_P(Builders, OutputsAndSensorsOfAController)
{
    slots("R1", "Timer", {"A", "B"});
    timeZone("Night", {"B", "B", "B", "B", "B", "B", "B", "A"});
    // AttachDevice leads the command from the point to unit 1, and a lower-case "yes" counts as
    // attached.
    exec("insert into output (Tag_Name, AttachToRdr, AttachDevice, AttachDevicePointNo, Auto_Activation_TZ) values "
         "('Siren', 'yes', 'R1', '2', 'Night'), ('Lamp', 'NO', 'R1', '3', 'No_Acc'), ('Lost', 'YES', 'R9', '1', '')");
    exec("insert into input (Tag_Name, AttachToRdr, AttachDevice, AttachDevicePointNo, Arming_TZ) values "
         "('Door2', 'YES', 'R1', '2', 'Night'), ('Door1', 'YES', 'R1', '1', '')");
    EXPECT_TRUE(send(30, "Siren", "output"));
    EXPECT_TRUE(send(32, "Siren", "output"));
    EXPECT_TRUE(send(33, "Door2", "input"));
    // IT carries both sensor points in one frame: zeros for point 1, as Door1 has no arming zone,
    // then point 2. Asking for Door2 therefore sends Door1's setting too.
    EXPECT_TRUE(send(37, "Door2", "input"));
    const QByteArray night = "0202020202020201";
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "ON", "02"), Frame(1, "OT", "02" + night), Frame(1, "AR", "02"),
                                                Frame(1, "IT", Zeros16 + night)}));
    // Not attached to its reader, or attached to a reader that is not there.
    bus.AllFrames.clear();
    EXPECT_FALSE(send(31, "Lamp", "output"));
    EXPECT_TRUE(Shown.contains("Not Attach to Reader"));
    EXPECT_FALSE(send(31, "Lost", "output"));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}

TEST_P(Builders, CardDataAndTheCommandsWithoutData)
{
    const QByteArray blanks(12, ' ');
    engine.State = TLineState::Idle;
    EXPECT_TRUE(cmds.Data().SendDataToRdr(command("R1", "", 0, 0), "123456", "01", "", {}, "R1"));
    EXPECT_TRUE(cmds.Data().SendDataToRdr(command("R1", "", 0, 2), "123456", "01", "4321", {}, "R1"));
    EXPECT_TRUE(cmds.Data().SendDataToRdr(command("R1", "", 0, 43), "123456", "02", "", {}, "R1"));
    EXPECT_TRUE(cmds.Data().SendDataToRdr(command("R1", "", 0, 1), "123456", "", "", {}, "R1"));
    EXPECT_TRUE(cmds.Data().SendDataToRdr(command("R1", "", 0, 50), "", "", "", {}, "R1"));
    // AC and VP fill the card number with blanks to eighteen characters, while UT and DC send it
    // unpadded. VP also adds the PIN 4321 and a 1.
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "AC", "123456" + blanks + "01"), Frame(1, "VP", "123456" + blanks + "01" "4321" "1"),
                                                Frame(1, "UT", "12345602"), Frame(1, "DC", "123456"), Frame(1, "GD", "00")}));
    // A ten-digit card goes packed into six characters.
    TenDigitCard = true;
    bus.AllFrames.clear();
    EXPECT_TRUE(cmds.Data().SendDataToRdr(command("R1", "", 0, 1), "4294967295", "", "", {}, "R1"));
    ASSERT_EQ(bus.AllFrames.size(), 1);
    // The expected text comes from Conv10to6 itself, so this checks that the number is packed
    // before sending, not how the packing works.
    EXPECT_EQ(bus.AllFrames[0], Frame(1, "DC", Conv10to6("4294967295").toLatin1()));
}

TEST_P(Builders, FloorZonesByTheControllersNumbersOrByTheReadersColumns)
{
    // The server kind's settings of the networked edition; the local tables keep the
    // floor-access rows.
    Add("L3", 3, "OV5500L7");
    exec("insert into flrzone (Tag_Name, FzNo, From1, To1, From2, To2, From3, To3, From4, To4) values "
         "('Low', '03', '01', '05', '00', '00', '00', '00', '00', '00'), ('High', '04', '06', '10', '12', '12', '00', '00', '00', '00')");
    exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_zone, FzNo) values ('All', 'L3', 'High', '04')");
    // Low is number 03 in flrzone but 07 for this controller, and under LocalFZOn the 07 wins.
    exec("insert into Rdr_FZon (Ctrl_tag, FZ_Tag, FZ_No) values ('L3', 'Gone', '08'), ('L3', 'Low', '07')");
    // Here the column gives the number: High in Flr_FZ1 is sent as 01, not as its own 04.
    exec("insert into Rdr_FZon (reader_tag, Flr_FZ1, Flr_FZ2, Flr_FZ3, Flr_FZ4) values ('L3', 'High', 'Gone', 'No Acc', 'Low')");
    const QList<QByteArray> byAccess = frames(3, "FZ", liftTable({1, 2, 3, 4}, {{"04", "0610121200000000"}}));
    LocalFZOn = true;
    EXPECT_TRUE(send(26, "L3"));
    // On the server kind the facclvl row plays no part, so 04 is empty, and 08 is empty because
    // "Gone" cannot be resolved. The local kind ignores the setting.
    EXPECT_EQ(bus.AllFrames, server() ? frames(3, "FZ", liftTable(everyNumber(), {{"07", "0105000000000000"}})) : byAccess);
    EXPECT_EQ(logged("Undefined flrzone: Gone"), server());
    bus.AllFrames.clear();
    LocalFZOn = false;
    KamuNETFZOn = true;
    EXPECT_TRUE(send(26, "L3"));
    EXPECT_EQ(bus.AllFrames, server() ? frames(3, "FZ", liftTable(everyNumber(), {{"01", "0610121200000000"}})) : byAccess);
}
