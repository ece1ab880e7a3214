// Timer, time-zone and floor-zone names to a reader's slot numbers, on a real table file.

#include "TestSupport.h"
#include "comm/commands/SlotLookups.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Schema.h"
#include "core/StationDb.h"

namespace {

// Runs the lookups against a local station database that SetUp opens, gives its schema and fills
// with one reader, R1, whose row leaves gaps between its named slots. Tests that need timers,
// cards or access levels insert them through exec, then compare the number or text a lookup
// returns. Messages the lookups raise land in Shown, so a miss can be checked by its wording as
// well as by its result. The database kind, the reserved words and the floor-zone modes are
// program-wide settings, so TearDown puts them back for the next test.
class Lookups : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        DebugLevel = 99;
        DBType = "P";
        DBFolder.clear();
        db.ConnectLocal();
        ASSERT_TRUE(CreateStationSchema(db));
        look.ShowMessage = [this](const QString &t) { Shown.append(t); };
        QVariantMap r{{"t", "R1"}};
        QString cols = "Tag_Name", marks = ":t";
        // Office goes into both Timer0 and Timer2, so a lookup has to choose between two matches.
        const QStringList timers{"Office", "Night", "Office"};
        for (int i = 0; i < timers.size(); ++i) {
            cols += QStringLiteral(", Timer%1").arg(i);
            marks += QStringLiteral(", :tm%1").arg(i);
            r.insert(QStringLiteral("tm%1").arg(i), timers[i]);
        }
        // Columns count from 0 and slots from 1: Cleaners in Acc_TZ4 is slot 5, Late in Timer23 is
        // slot 24. The columns between stay unset, so a search must not stop at the first empty
        // one.
        cols += ", Timer23, Acc_TZ0, Acc_TZ4, Acc_TZ9";
        marks += ", :last, :z0, :z4, :z9";
        r.insert("last", "Late");
        r.insert("z0", "Staff");
        r.insert("z4", "Cleaners");
        r.insert("z9", "Guards");
        exec("insert into rdrmain (" + cols + ") values (" + marks + ")", r);
    }
    void TearDown() override
    {
        DBType = savedType;
        RSNoEntry.clear();
        RSNoAcc.clear();
        LocalFZOn = false;
        KamuNETFZOn = false;
    }
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        TQuery q(db.Query1.DatabaseName);
        // A failed assertion leaves only this helper: the test is marked failed but its next lines
        // still run.
        ASSERT_TRUE(db.RunSQL(q, sql, params, false)) << sql.toStdString();
    }

    // Initialised when the fixture is constructed, before SetUp overwrites DBType.
    QString savedType = DBType;
    StationDb db;
    TSlotLookups look{db};
    QStringList Shown;
};

} // namespace

TEST_F(Lookups, TimerAndTimeZoneSlotsOfAReader)
{
    struct Case {
        const char *name;
        int timer;
    };
    // Office gives 1, the lower of its two slots. The match is case-sensitive, and a miss is -1
    // because 0 already means No Entry.
    for (const Case &c : {Case{"Office", 1}, {"Night", 2}, {"Late", 24}, {"No Entry", 0}, {"office", -1}, {"Gone", -1}})
        EXPECT_EQ(look.GetTimerNo(c.name, "R1"), c.timer) << c.name;
    // The whole list is compared, so the reserved word and the names that were found must raise no
    // message.
    EXPECT_EQ(Shown, (QStringList{"Timer [office] not found in R1", "Timer [Gone] not found in R1"}));
    // Here a miss and the reserved word both give 0, unlike the timer lookup.
    for (auto [name, slot] : {std::pair{"Staff", 1}, {"Cleaners", 5}, {"Guards", 10}, {"No Acc", 0}, {"Gone", 0}})
        EXPECT_EQ(look.GetTZNo("R1", name), slot) << name;
    EXPECT_EQ(look.GetTZNo("R9", "Staff"), 0);
    // The reserved words follow the loaded language.
    RSNoEntry = "Kein Zutritt";
    RSNoAcc = "Kein Zugang";
    // R9 has no row, so this 0 comes from the word itself; a failed search would give -1.
    EXPECT_EQ(look.GetTimerNo("Kein Zutritt", "R9"), 0);
    EXPECT_EQ(look.GetTZNo("R9", "Kein Zugang"), 0);
    EXPECT_EQ(look.GetTZNo("R1", "No Acc"), 0);
}

TEST_F(Lookups, TimerTextAndTimeZoneDays)
{
    // The result is four times of four digits run together: 08:00 loses its colon and 1300xx its
    // tail, giving 0800 1200 1300 1730.
    exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Office', '08:00', '12:00', "
         "'1300xx', '1730')");
    QString text;
    EXPECT_TRUE(look.GetTimer(text, "Office"));
    EXPECT_EQ(text, "0800120013001730");
    // Written as digits by another program, the times come back as numbers without their
    // leading zeros (600 for 06:00, 5 for 00:05): the controller gets them as times still.
    exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Early', '0600', '1800', "
         "'0000', '0005')");
    EXPECT_TRUE(look.GetTimer(text, "Early"));
    EXPECT_EQ(text, "0600180000000005");
    // A timer that is not there is a failure, whatever the database kind.
    for (const char *kind : {"P", "S"}) {
        DBType = kind;
        EXPECT_FALSE(look.GetTimer(text, "Gone")) << kind;
        // A failure overwrites the text with sixteen zeros, so the times of Early from the call
        // before do not linger.
        EXPECT_EQ(text, "0000000000000000");
    }
    EXPECT_EQ(Shown.last(), "Can not find timer: Gone");

    // Days runs from Sunday at 0 to Saturday at 6, with the holiday at 7. Tuesday is left out of
    // the insert and must read as empty.
    exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Saturday_Timer, Holiday_Timer) values ('Staff', 'No Entry', "
         "'Office', 'A timer with a name longer than twenty', 'Night')");
    TimeZoneRecord tz;
    EXPECT_TRUE(look.GetTimeZone(tz, "Staff"));
    EXPECT_EQ(tz.Tag, "Staff");
    EXPECT_EQ(tz.Days[0], "No Entry");
    EXPECT_EQ(tz.Days[1], "Office");
    EXPECT_EQ(tz.Days[2], "");
    // Cut to twenty characters, the last of which is the space after "name".
    EXPECT_EQ(tz.Days[6], "A timer with a name ");
    EXPECT_EQ(tz.Days[7], "Night");
    // The record keeps the name asked for, but the days of Staff are cleared.
    EXPECT_FALSE(look.GetTimeZone(tz, "Gone"));
    EXPECT_EQ(tz.Tag, "Gone");
    EXPECT_EQ(tz.Days[1], "");
    EXPECT_EQ(Shown.last(), "Time Zone not found : [Gone]");
}

TEST_F(Lookups, FloorZoneOfACardByTheFloorZoneMode)
{
    exec("insert into cards (staff_number, card_number, floor_access) values ('S1', '100001', 'Upper')");
    exec("insert into cards (staff_number, card_number, floor_access) values ('S2', '100002', 'Nowhere')");
    exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_zone, FzNo) values ('Upper', 'L1', 'Floors5to9', '05')");
    exec("insert into Rdr_FZon (Ctrl_tag, FZ_Tag, FZ_No, reader_tag, Flr_FZ7) values ('L1', 'Floors5to9', '11', 'L1', "
         "'Floors5to9')");
    // With both modes off, the card's floor access Upper and the reader L1 pick the facclvl row,
    // whose FzNo is the answer.
    EXPECT_EQ(look.GetCardFZone("100001", "L1"), "05");
    // An access name without a facclvl row and an unknown card both fall back to 02.
    EXPECT_EQ(look.GetCardFZone("100002", "L1"), "02");
    EXPECT_EQ(look.GetCardFZone("999999", "L1"), "02");
    KamuNETFZOn = true;
    // In this mode the number is the column that holds the zone's name: Flr_FZ7 gives 07.
    EXPECT_EQ(look.GetCardFZone("100001", "L1"), "07");
    // No floor-access row: the default, not the first empty column.
    exec("update Rdr_FZon set Flr_FZ1='Lobby'");
    // Flr_FZ1 is now taken, so matching an empty name would give a later column; 01 can only be
    // the default.
    EXPECT_EQ(look.GetCardFZone("100002", "L1"), "01");
    LocalFZOn = true;
    // LocalFZOn wins although KamuNETFZOn is still set: the answer is FZ_No of the Rdr_FZon row.
    EXPECT_EQ(look.GetCardFZone("100001", "L1"), "11");
    EXPECT_EQ(look.GetCardFZone("999999", "L1"), "02");
}

TEST_F(Lookups, SecondCardTimeZoneSlot)
{
    EXPECT_EQ(look.GetSecondCardTZNo("200001", "R1"), 0);
    exec("insert into CardExt (staff_number, cp_card, cp_access) values ('S1', '200001', 'Cleaning')");
    EXPECT_EQ(look.GetSecondCardTZNo("200001", "R1"), 0);
    exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Cleaning', 'R1', 'Cleaners')");
    // The chain is complete now: card to Cleaning, Cleaning on R1 to Cleaners, and Cleaners in
    // Acc_TZ4 to slot 5.
    EXPECT_EQ(look.GetSecondCardTZNo("200001", "R1"), 5);
    EXPECT_EQ(look.GetSecondCardTZNo("200001", "R2"), 0);
}

TEST_F(Lookups, QuotesInNamesAreValuesNotStatementText)
{
    EXPECT_EQ(look.GetTimerNo("x' or '1'='1", "R1' or '1'='1"), -1);
    // Spliced into the statement, this tag would select R1 and find Staff in slot 1; 0 shows it
    // was compared as a plain value.
    EXPECT_EQ(look.GetTZNo("R1' --", "Staff"), 0);
    QString text;
    EXPECT_FALSE(look.GetTimer(text, "' or 1=1 --"));
}
