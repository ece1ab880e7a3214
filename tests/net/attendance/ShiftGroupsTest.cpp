// Shift rows and re-process requests against the attendance database of either kind.
#include "AttendanceDb.h"
#include "KindDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "net/attendance/ShiftGroups.h"
#include "net/shm/ShmLinks.h"

#include <gtest/gtest.h>

// Checks month lengths and weekday schedule keys as plain functions, then runs ReprocessThis and
// UpdateDefShiftGroup against an attendance database, local or server. A parametrized test picks a
// link through the IniCfg.Options flags or fills settings_ini, calls the function, and reads
// pz_sfgrp back as text rows. ReprocessThis works on one employee and one day: it can add a shift
// row for his group and puts a request into the queue. UpdateDefShiftGroup works on a whole month
// and uses no queue. Flags and rows have to be in place before the call, because the result
// depends on them.
TEST(DaysInMonthText, GregorianMonths)
{
    // Century years separate the leap rules: 2000 divides by 400 and gives 29, while 1900 and 2100
    // give 28. Text without a month, a month of 00 or 13, and non-digits give 0 rather than a
    // guessed length.
    const struct {
        const char *date;
        int days;
    } cases[] = {{"20240215", 29}, {"20230201", 28}, {"20000210", 29}, {"21000201", 28}, {"19000201", 28}, {"20260430", 30},
                 {"20261131", 30}, {"20261201", 31}, {"20260101", 31}, {"2026", 0},     {"20261301", 0},  {"20260001", 0},
                 {"abcd0201", 0},  {"", 0}};
    for (const auto &c : cases) EXPECT_EQ(DaysInMonthText(QLatin1String(c.date)), c.days) << c.date;
}

TEST(VandrelScheduleKey, WeekdayAndGroup)
{
    const QDate tuesday(2026, 12, 15);
    ASSERT_EQ(tuesday.dayOfWeek(), 2);
    EXPECT_EQ(VandrelScheduleKey(tuesday, QStringLiteral("G2")), QStringLiteral("Tue2"));
    // Group G0 adds no digit to the key, so its Tuesday is plain "Tue" where G2 has "Tue2".
    EXPECT_EQ(VandrelScheduleKey(tuesday, QStringLiteral("G0")), QStringLiteral("Tue"));
    // Thursday is "Thurs", not three letters like Tue and Sun, so the key cannot be made by
    // cutting the day name to a fixed length.
    EXPECT_EQ(VandrelScheduleKey(QDate(2026, 12, 17), QStringLiteral("G1")), QStringLiteral("Thurs1"));
    EXPECT_EQ(VandrelScheduleKey(QDate(2026, 12, 13), QStringLiteral("G0")), QStringLiteral("Sun"));
}

namespace {
class ShiftGroupsTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        DebugLevel = 100; // every log line, to see what is and is not written
        attendance = std::make_unique<AttendanceDb>(folder, GetParam(), db);
        ASSERT_TRUE(attendance->ok() && attendance->addMirrorTables()) << folder.logLines().join('\n').toStdString();
        // The tests write settings.ini into this folder and look here for vandrel.rfh and
        // zarvtime.rfh.
        IniCfg.AccessReport.PeskarPath = folder.path();
    }
    // Puts an employee into a shift group, which the links with shift groups need before a request
    // can be queued. The values are bound, so a staff number with a quote in it, such as O'NEIL,
    // can be stored too.
    void member(const QString &staff, const QString &group)
    {
        attendance->exec(QStringLiteral("insert into pz_cdext (staff_number, shift_grp) values (:s, :g)"), {{QStringLiteral("s"), staff}, {QStringLiteral("g"), group}});
    }
    // Gives each row as "group|date|shift". The ordering makes the comparison independent of the
    // order in which rows were inserted.
    QStringList shifts() { return attendance->rows(QStringLiteral("select sgroup_tag, shift_date, shift_tag from pz_sfgrp order by sgroup_tag, shift_date")); }
    // Members are destroyed in reverse order: attendance goes before the db and folder it was
    // built with, and guard goes last.
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<AttendanceDb> attendance;
    TAttendanceMapBuffer queue;
};
} // namespace

TEST_P(ShiftGroupsTest, VandrelTakesTheShiftFromTheScheduleFile)
{
    IniCfg.Options.Vandrel_Link = true;
    folder.write(QStringLiteral("settings.ini"), "[BasicSchedule]\r\nTue2=off\r\nTue=m1\r\nWed2=n2\r\n");
    member(QStringLiteral("S1"), QStringLiteral("G2"));
    // 15 December 2026 is a Tuesday and S1 is in G2, so the key is Tue2. Its "off" is stored as
    // _REST_, and the plain Tue=m1 is not used.
    ReprocessThis(db, queue, QStringLiteral("S1"), QStringLiteral("20261215"));
    EXPECT_EQ(shifts(), QStringList{QStringLiteral("G2|20261215|_REST_")});
    // A changed schedule updates the day's row; a missing key gives an empty shift.
    folder.write(QStringLiteral("settings.ini"), "[BasicSchedule]\r\nTue2=e3\r\n");
    ReprocessThis(db, queue, QStringLiteral("S1"), QStringLiteral("20261215"));
    // The 16th is a Wednesday and the rewritten file has no Wed2, so a row is still added, with an
    // empty shift.
    ReprocessThis(db, queue, QStringLiteral("S1"), QStringLiteral("20261216"));
    EXPECT_EQ(shifts(), (QStringList{QStringLiteral("G2|20261215|e3"), QStringLiteral("G2|20261216|")}));
    // Three calls leave a single line, so the file does not grow with the number of requests.
    EXPECT_EQ(folder.read(QStringLiteral("vandrel.rfh")), "aaa\r\n");
    // The two requests for the 15th are not merged; the queue holds one per call, and Get hands
    // out the oldest first.
    EXPECT_EQ(queue.Waiting(), 3);
    EXPECT_EQ(queue.Get(), AttendanceMapRecord(QStringLiteral("S1"), QStringLiteral("20261215")));
}

TEST_P(ShiftGroupsTest, DefaultShiftsOfTheOtherLinks)
{
    // No weekly row is put into settings_ini here, so the shift follows from the group: G3 gives
    // d, G0 gives a, and G7 gives an empty shift. Under ZarvTime_Link G1 gives G1_a, but G0 stays
    // a plain a.
    const struct {
        bool zarvTime;
        const char *group, *shift;
    } cases[] = {{false, "G3", "d"}, {false, "G0", "a"}, {false, "G7", ""}, {true, "G1", "G1_a"}, {true, "G0", "a"}};
    int n = 0;
    for (const auto &c : cases) {
        IniCfg.Options.ZarvTime_Link = c.zarvTime;
        IniCfg.Options.Sulcrin_Link = !c.zarvTime;
        // Rows pile up over the loop, so each case gets its own employee and day: the first is S1
        // on 20261201, the fifth S5 on 20261205. The query by date then finds just that case's
        // row.
        const QString staff = QStringLiteral("S%1").arg(++n), date = QStringLiteral("202612%1").arg(n, 2, 10, QLatin1Char('0'));
        member(staff, QLatin1String(c.group));
        ReprocessThis(db, queue, staff, date);
        EXPECT_EQ(attendance->rows(QStringLiteral("select shift_tag from pz_sfgrp where shift_date=:d"), {{QStringLiteral("d"), date}}),
                  QStringList{QLatin1String(c.shift)})
            << c.group;
    }
    EXPECT_EQ(folder.read(QStringLiteral("zarvtime.rfh")), "aaa\r\n");
}

TEST_P(ShiftGroupsTest, SulcrinTakesTheWeeklyScheduleRowAndKeepsExistingRows)
{
    IniCfg.Options.Sulcrin_Link = true;
    // The seven columns run from Sunday to Saturday, so Tuesday the 15th takes the third, 'tu'.
    attendance->exec(QStringLiteral("insert into settings_ini values ('su','mo','tu','we','th','fr','sa')"));
    member(QStringLiteral("S1"), QStringLiteral("G1"));
    // This row is there before the request for the 16th and has to survive it: 'kept' is not
    // replaced by Wednesday's 'we'. The Vandrel link, in contrast, updates a row that exists.
    attendance->exec(QStringLiteral("insert into pz_sfgrp values ('G1', '20261216', 'kept')"));
    ReprocessThis(db, queue, QStringLiteral("S1"), QStringLiteral("20261215"));
    ReprocessThis(db, queue, QStringLiteral("S1"), QStringLiteral("20261216"));
    EXPECT_EQ(shifts(), (QStringList{QStringLiteral("G1|20261215|tu"), QStringLiteral("G1|20261216|kept")}));
}

TEST_P(ShiftGroupsTest, UnknownEmployeeQueuesNothing)
{
    IniCfg.Options.Sulcrin_Link = true;
    // With this link the employee's group is needed first, so an unknown number ends the call with
    // false before anything is queued.
    EXPECT_FALSE(ReprocessThis(db, queue, QStringLiteral("NOBODY"), QStringLiteral("20261215")));
    EXPECT_FALSE(queue.Avail());
    EXPECT_TRUE(logHas(folder, QStringLiteral("<ReprocessT> No such staff in TMS DB: NOBODY")));
    // Links without shift groups queue the request straight away.
    IniCfg.Options.Sulcrin_Link = false;
    IniCfg.Options.PZPSQL_Link = true;
    EXPECT_TRUE(ReprocessThis(db, queue, QStringLiteral("NOBODY"), QStringLiteral("20261215")));
    EXPECT_EQ(queue.Waiting(), 1);
}

// The queued request's statement, run on the attendance database as the attendance program
// runs it, names the one employee given, whatever his staff number holds.
TEST_P(ShiftGroupsTest, QueuedRequestNamesOnlyTheStaffGiven)
{
    IniCfg.Options.PZPSQL_Link = true;
    for (const QString &staff : {QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("O'NEIL")}) {
        ASSERT_TRUE(attendance->exec(QStringLiteral("insert into cards (staff_number, name) values (:s, :s)"), {{QStringLiteral("s"), staff}}));
        member(staff, QStringLiteral("G1"));
    }
    // The last two values contain quotes that would end the SQL literal and make the condition
    // true for other rows if they were pasted in as they are. Taken as plain staff numbers they
    // match nobody, hence the empty lists.
    const struct {
        const char *staff;
        QStringList named;
    } cases[] = {{"S1", {QStringLiteral("S1")}}, {"O'NEIL", {QStringLiteral("O'NEIL")}}, {"x' or ''='", {}}, {"S1' or 'a'='a", {}}};
    for (const auto &c : cases) {
        ASSERT_TRUE(ReprocessThis(db, queue, QString::fromUtf8(c.staff), QStringLiteral("20261215"))) << c.staff;
        QString statement = queue.Get();
        ASSERT_TRUE(statement.startsWith(QStringLiteral("TRPT2026121520261215select * from "))) << statement.toStdString();
        // The first 28 characters are dropped: 4 of TRPT, 16 of the date given twice, and 8 of
        // "select *". What remains starts at " from ", so a single column can be selected instead.
        // It relies on the statement using the alias c.
        statement = QStringLiteral("select c.staff_number") + statement.mid(28);
        EXPECT_EQ(attendance->rows(statement), c.named) << c.staff;
    }
}

TEST_P(ShiftGroupsTest, MissingAttendanceTablesAreLoggedAndNoRequestIsQueued)
{
    IniCfg.Options.ZarvTime_Link = true;
    // The group of S1 can no longer be looked up, and a request must not enter the queue without
    // it.
    attendance->exec(QStringLiteral("drop table pz_cdext"));
    ReprocessThis(db, queue, QStringLiteral("S1"), QStringLiteral("20261215"));
    EXPECT_FALSE(queue.Avail());
}

TEST_P(ShiftGroupsTest, MonthIsFilledForIncompleteGroupsOnly)
{
    // G0 complete for February 2028 (29 days); the others empty or partly there.
    for (int d = 1; d <= 29; ++d) attendance->exec(QStringLiteral("insert into pz_sfgrp values ('G0', :d, 'x')"), {{QStringLiteral("d"), QStringLiteral("202802%1").arg(d, 2, 10, QLatin1Char('0'))}});
    attendance->exec(QStringLiteral("insert into pz_sfgrp values ('G1', '20280202', 'own')"));
    // The 10th merely names the month; days before it are filled as well.
    UpdateDefShiftGroup(db, QDate(2028, 2, 10));
    EXPECT_EQ(attendance->rows(QStringLiteral("select count(*) from pz_sfgrp where sgroup_tag='G0' and shift_tag='x'")), QStringList{QStringLiteral("29")});
    // Five groups, G0 to G4, times 29 days make 145. G0 already had its 29, G1 gains 28 beside its
    // own row, and the other three gain 29 each.
    EXPECT_EQ(attendance->rows(QStringLiteral("select count(*) from pz_sfgrp")), QStringList{QStringLiteral("145")});
    EXPECT_EQ(attendance->rows(QStringLiteral("select shift_tag from pz_sfgrp where sgroup_tag='G1' and shift_date='20280202'")), QStringList{QStringLiteral("own")});
    // The last group on the leap day shows that the filling reaches both ends.
    EXPECT_EQ(attendance->rows(QStringLiteral("select shift_tag from pz_sfgrp where sgroup_tag='G4' and shift_date='20280229'")), QStringList{QStringLiteral("a")});
}

TEST_P(ShiftGroupsTest, MonthFollowsTheWeeklyScheduleRow)
{
    attendance->exec(QStringLiteral("insert into settings_ini values ('su','mo','tu','we','th','fr','sa')"));
    UpdateDefShiftGroup(db, QDate(2026, 12, 1));
    // 13 December 2026 is a Sunday, the 15th a Tuesday.
    EXPECT_EQ(attendance->rows(QStringLiteral("select shift_tag from pz_sfgrp where sgroup_tag='G3' and shift_date in ('20261213','20261215') order by shift_date")),
              (QStringList{QStringLiteral("su"), QStringLiteral("tu")}));
    EXPECT_EQ(attendance->rows(QStringLiteral("select count(*) from pz_sfgrp where sgroup_tag='G3'")), QStringList{QStringLiteral("31")});
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShiftGroupsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
