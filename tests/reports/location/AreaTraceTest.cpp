/*
 * Checks the list of people present in each area and the report of stored stays, with each TEST_P
 * run on both kinds of database. The presence tests freeze the clock, fill the tables through
 * small insert helpers, then drive one model through refresh, row selection, search, removal and
 * timed ticks, reading its public state after each call. A row inserted after a refresh reaches
 * that state only with the next one. The report tests pass a filter to DurationRows and hand the
 * resulting rows to DurationListing. Plain TEST cases check the duration formatting without a
 * database.
 */
#include "ReportsFixture.h"

#include "platform/Clock.h"
#include "reports/location/AreaTraceModel.h"
#include "reports/location/DurationReport.h"

#include <gtest/gtest.h>

namespace {

// The 45 seconds drop out of the expected stays: from 08:05:00 to this moment is 2 h 2 min 45 s,
// which prints as 02:02.
const QDateTime kNow(QDate(2026, 12, 13), QTime(10, 7, 45));

class AreaTrace : public ReportKindTest {
protected:
    void SetUp() override
    {
        ReportKindTest::SetUp();
        // A failed ASSERT or a skip inside the base SetUp leaves only that function, so it has to
        // be tested here before going on.
        if (HasFatalFailure() || IsSkipped()) return;
        TestClock::Set(kNow);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a failed or skipped SetUp, so this line also runs
        // when the clock was not set.
        TestClock::Release();
        ReportKindTest::TearDown();
    }
    void area(const QString &tag) { exec("insert into rdr_area (tag_name) values (:t)", {{"t", tag}}); }
    // Dates are stored as yyyymmdd text and times as hhmmss; the defaults put the arrival on the
    // day of kNow. The area goes in as given, with no need for a matching rdr_area row, which lets
    // a test place someone in an unlisted area.
    void person(const QString &area, const QString &staff, const QString &card, const QString &name, const QString &date = "20261213",
                const QString &time = "080500")
    {
        exec("insert into areaTRC (reader_tag, a_date, a_time, card_number, trancode, name, staff_number, department, area_tag) "
             "values ('R1', :d, :t, :c, '0', :n, :s, 'Sales', :a)",
             {{"d", date}, {"t", time}, {"c", card}, {"n", name}, {"s", staff}, {"a", area}});
    }
    // Reads the first field of the first record, so the query has to return one, as a count does
    // even when nothing matches.
    int rows(const QString &sql, const QVariantMap &params = {})
    {
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(sql);
        q.SetParams(params);
        q.Open();
        return q.Fields(0).AsInteger();
    }
};

TEST_P(AreaTrace, WithoutAreasTheTotalStaysZeroAndThePeopleAreKept)
{
    person("Lobby", "S1", "000001", "ANN");
    TAreaTraceModel m(db);
    // A blank person put in beforehand shows whether Refresh touches the list: with no areas it
    // still succeeds, yet leaves this entry where it is.
    m.People = {TAreaPerson{}};
    ASSERT_TRUE(m.Refresh());
    EXPECT_TRUE(m.Areas.isEmpty());
    EXPECT_EQ(m.Total, 0);
    EXPECT_EQ(m.People.size(), 1);
}

TEST_P(AreaTrace, CountsEveryAreaAndListsThePeopleOfTheSelectedOneByArrival)
{
    area("Lobby");
    area("Hall");
    person("Lobby", "S1", "000001", "ANN", "20261213", "090000");
    // BOB came at 23:00 the day before and ANN at 09:00 today, so arrival order needs the date
    // first; by time alone ANN would lead.
    person("Lobby", "S2", "000002", "BOB", "20261212", "230000");
    person("Hall", "S3", "000003", "CID");
    person("Gone", "S4", "000004", "DAN"); // an area no longer listed counts nowhere
    TAreaTraceModel m(db);
    ASSERT_TRUE(m.Refresh());
    ASSERT_EQ(m.Areas.size(), 2);
    EXPECT_EQ(m.Areas[0].Tag, "Hall");
    EXPECT_EQ(m.Areas[0].Count, 1);
    EXPECT_EQ(m.Areas[1].Count, 2);
    EXPECT_EQ(m.Total, 3);
    EXPECT_EQ(m.CurrentArea, "Hall");
    EXPECT_EQ(m.Caption(), "Area Trace: Viewing [Hall]");
    // Rows count from 1 while Areas counts from 0: row 2 is Areas[1], Lobby, because the areas are
    // sorted by tag and not by insertion.
    ASSERT_TRUE(m.SelectRow(2));
    ASSERT_EQ(m.People.size(), 2);
    EXPECT_EQ(m.People[0].Name, "BOB");
    EXPECT_EQ(m.People[1].Name, "ANN");
    // A row past the last area (areas taken away) falls back on the last one.
    ASSERT_TRUE(m.SelectRow(9));
    EXPECT_EQ(m.CurrentArea, "Lobby");
}

TEST(AreaTraceDuration, ElapsedWholeMinutesAsHoursAndMinutes)
{
    // Hours run on past a day: 8 December 05:07 to 13 December 10:07 is 5 days and 5 hours, so
    // 125:00. An arrival at 10:12:00 lies 4 min 15 s ahead of kNow and gives -05, where cutting
    // toward zero would give -04. A date or time that is empty, too short or not numeric gives an
    // empty text.
    const struct {
        const char *date, *time, *want;
    } cases[] = {{"20261212", "090700", "25:00"}, {"20261208", "050700", "125:00"}, {"20261213", "100700", "00:00"},
                 {"20261213", "084600", "01:21"}, {"20261213", "101200", "00:-05"}, // a clock behind the arrival
                 {"", "", ""},                    {"2026121", "0805", ""},          {"20261213", "xx05", ""}};
    for (const auto &c : cases) {
        TAreaPerson p;
        p.Date = c.date;
        p.Time = c.time;
        EXPECT_EQ(TAreaTraceModel::Duration(p, kNow), c.want) << c.date << " " << c.time;
    }
}

TEST_P(AreaTrace, SearchFindsNamesInAnyCaseAndCardsOnlyAsStored)
{
    area("Hall");
    area("Lobby");
    person("Lobby", "s-7", "000123", "ANN SMITH");
    person("Lobby", "S1", "000001", "BOB");
    person("Hall", "S3", "000003", "CID");
    TAreaTraceModel m(db);
    ASSERT_TRUE(m.Refresh());
    EXPECT_EQ(m.CurrentArea, "Hall");
    // The match is in Lobby while Hall is selected, so a successful search also switches the area,
    // its row and the people list.
    ASSERT_TRUE(m.Search(TAreaSearchBy::Name, "ann smith"));
    EXPECT_EQ(m.CurrentArea, "Lobby");
    EXPECT_EQ(m.SelectedRow, 2);
    ASSERT_GE(m.PersonRow, 0);
    EXPECT_EQ(m.People[m.PersonRow].Name, "ANN SMITH");
    // The searched person stays selected when the area is refreshed.
    ASSERT_TRUE(m.Refresh());
    ASSERT_GE(m.PersonRow, 0);
    EXPECT_EQ(m.People[m.PersonRow].Staff, "s-7");

    EXPECT_TRUE(m.Search(TAreaSearchBy::Staff, "S-7"));
    EXPECT_TRUE(m.Search(TAreaSearchBy::Card, "000003"));
    EXPECT_EQ(m.CurrentArea, "Hall");
    // Cards must match character for character: no zeros are added to "123", no blank is trimmed,
    // and a longer number does not match.
    for (const char *miss : {"123", "0001230", " 000123", "ann"}) EXPECT_FALSE(m.Search(TAreaSearchBy::Card, miss)) << miss;
    // Ignoring case does not mean matching a part: "ANN" is not the whole of "ANN SMITH".
    EXPECT_FALSE(m.Search(TAreaSearchBy::Name, "ANN"));
    EXPECT_EQ(m.CurrentArea, "Hall") << "a search without a match leaves the view";
    EXPECT_EQ(m.SearchValues(TAreaSearchBy::Card), (QStringList{"000001", "000003", "000123"}));
}

TEST_P(AreaTrace, RemoveTakesThePersonOutAndTheCountsDropAtOnce)
{
    area("Lobby");
    // The apostrophe would end a quoted SQL literal early, so deleting this person fails if the
    // staff number is pasted into the statement unescaped.
    person("Lobby", "O'NEIL", "000001", "ANN");
    person("Lobby", "S2", "000002", "BOB");
    TAreaTraceModel m(db);
    ASSERT_TRUE(m.Refresh());
    ASSERT_EQ(m.Total, 2);
    // A copy, because Remove changes People and the same person is needed again for the second
    // call.
    const TAreaPerson ann = m.People[0];
    ASSERT_TRUE(m.Remove(ann));
    EXPECT_EQ(m.Total, 1);
    EXPECT_EQ(m.Areas[0].Count, 1);
    ASSERT_EQ(m.People.size(), 1);
    EXPECT_EQ(m.People[0].Name, "BOB");
    EXPECT_EQ(rows("select count(*) from areaTRC where staff_number=:s", {{"s", "O'NEIL"}}), 0);
    // Removing again deletes nothing and says so.
    EXPECT_FALSE(m.Remove(ann));
    EXPECT_EQ(m.Total, 1);
}

TEST_P(AreaTrace, TheRefreshRunsOnceTenSecondsOfTheClockHavePassed)
{
    area("Lobby");
    TAreaTraceModel m(db);
    ASSERT_TRUE(m.Refresh());
    person("Lobby", "S1", "000001", "ANN");
    // The interval counts from the last refresh and its limit is inclusive: 9999 ms is too early,
    // 10000 ms is enough.
    TestClock::Advance(9999);
    EXPECT_FALSE(m.Tick());
    EXPECT_EQ(m.Total, 0);
    TestClock::Advance(1);
    EXPECT_TRUE(m.Tick());
    EXPECT_EQ(m.Total, 1);
    person("Lobby", "S2", "000002", "BOB");
    m.AutoRefresh = false;
    TestClock::Advance(60000);
    EXPECT_FALSE(m.Tick());
    EXPECT_EQ(m.Total, 1);
    // Time keeps counting while the automatic refresh is off, so the first Tick after switching it
    // on refreshes without another wait.
    m.AutoRefresh = true;
    EXPECT_TRUE(m.Tick());
    EXPECT_EQ(m.Total, 2);
}

TEST_P(AreaTrace, ThePrintoutListsTheAreaOrEveryAreaWithTheStays)
{
    area("Hall");
    area("Lobby");
    person("Lobby", "S1", "000001", "ANN", "20261213", "080500");
    person("Hall", "S3", "000003", "CID", "20261212", "090700");
    TAreaTraceModel m(db);
    ASSERT_TRUE(m.SelectRow(2));
    const TLaidReport one = m.Listing(false, kNow).Layout();
    ASSERT_EQ(one.Lines.size(), 1);
    QStringList line = one.Lines[0];
    // Both lists are sorted because only the set of printed values is compared here; the column
    // positions are checked through the field rectangles below.
    line.sort();
    QStringList want{"13/12/2026", "08:05", "000001", "ANN", "S1", "Sales", "02:02 (Lobby)"};
    want.sort();
    EXPECT_EQ(line, want);
    ASSERT_FALSE(one.Pages.isEmpty());
    ASSERT_NE(one.Pages[0].Find("F7Field"), nullptr);
    EXPECT_DOUBLE_EQ(one.Pages[0].Find("F7Field")->Rect.left() - one.Pages[0].Find("F6Field")->Rect.left(), 90) << "the stay prints last";
    ASSERT_NE(one.Pages[0].Find("RepTitle"), nullptr);
    EXPECT_EQ(one.Pages[0].Find("RepTitle")->Text, "Area Trace: Lobby");
    EXPECT_EQ(one.Pages[0].Find("F7")->Text, "Duration");
    EXPECT_DOUBLE_EQ(one.Pages[0].Find("F5")->Rect.left() - one.Pages[0].Find("F1")->Rect.left(), 420);

    const TLaidReport all = m.Listing(true, kNow).Layout();
    ASSERT_EQ(all.Lines.size(), 2);
    // From 09:07 the day before to 10:07 is 25 whole hours, and Hall comes before Lobby in the
    // full listing.
    EXPECT_TRUE(all.Lines[0].contains("25:00 (Hall)")) << all.Lines[0].join('|').toStdString();
    EXPECT_EQ(all.Pages[0].Find("RepTitle")->Text, "Area Trace: ALL");
}

INSTANTIATE_TEST_SUITE_P(Kinds, AreaTrace, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// ---- the duration report ----

class DurationReport : public ReportKindTest {
protected:
    // The times are fixed at 0900 and 1015, and the minutes are stored separately, so they need
    // not agree with them.
    void stay(const QString &date, const QString &area, const QString &staff, const QString &dept, const QString &minutes)
    {
        exec("insert into AreaT_Trans (ADate, ATime, Spare1, Staff_number, Name, Card_number, user1, duration_min, area_tag) "
             "values (:d, '1015', '0900', :s, 'ANN', '000001', :u, :m, :a)",
             {{"d", date}, {"s", staff}, {"u", dept}, {"m", minutes}, {"a", area}});
    }
    QStringList staffOf(const TDurationFilter &f)
    {
        QStringList out;
        const auto rows = DurationRows(db, f);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the next line leaves before the null rows are used.
        EXPECT_TRUE(rows);
        if (!rows) return out;
        QStringList v;
        const int col = int(rows->Columns().indexOf(QRegularExpression("staff_number", QRegularExpression::CaseInsensitiveOption)));
        for (rows->Rewind(); rows->Next(v);) out << v.value(col);
        return out;
    }
};

TEST(DurationCell, MinutesPrintAsHoursAndMinutes)
{
    // 6000 minutes give 100:00, so hours are not limited to two digits; text that is not a whole
    // number is returned unchanged.
    const struct {
        const char *stored, *want;
    } cases[] = {{"75", "01:15"}, {"600", "10:00"}, {"0", "00:00"}, {"6000", "100:00"}, {"abc", "abc"}, {"7.5", "7.5"}, {"", ""}};
    for (const auto &c : cases) EXPECT_EQ(durationreport::DurationCell(c.stored), c.want) << c.stored;
}

TEST_P(DurationReport, RangesSelectTheStaysAndABlankRangeSelectsEveryValue)
{
    stay("20261201", "Lobby", "S1", "Sales", "75");
    stay("20261205", "Hall", "S2", "", "600");
    stay("20261210", "Lobby", "O'NEIL", "Sales", "30");
    TDurationFilter f;
    // S1's stay lies exactly on this date and is expected, so the lower bound is inclusive;
    // O'NEIL's on the 10th falls after DateTo.
    f.DateFrom = "20261201";
    f.DateTo = "20261206";
    // Every bound empty: only the dates limit the stays.
    EXPECT_EQ(staffOf(f), (QStringList{"S1", "S2"}));
    f.DateTo = "20261231";
    f.AreaFrom = f.AreaTo = "Lobby";
    // O'NEIL's stay is nine days later than S1's but is listed first: the expected lists follow
    // the staff number, not the date.
    EXPECT_EQ(staffOf(f), (QStringList{"O'NEIL", "S1"}));
    f.StaffFrom = f.StaffTo = "O'NEIL";
    EXPECT_EQ(staffOf(f), QStringList{"O'NEIL"});
    f = {};
    f.DateFrom = "20261201";
    f.DateTo = "20261231";
    // "Sales" lies between A and Z, while S2's empty department sorts before A and drops out once
    // a bound is given.
    f.DeptFrom = "A";
    f.DeptTo = "Z";
    EXPECT_EQ(staffOf(f), (QStringList{"O'NEIL", "S1"}));
    // The values are bound, never part of the statement's text.
    EXPECT_FALSE(durationreport::Statement(f).Sql.contains("Z"));

    const TLaidReport laid = DurationListing(DurationRows(db, f)).Layout();
    ASSERT_EQ(laid.Lines.size(), 2);
    EXPECT_EQ(laid.Lines[1], (QStringList{"Lobby", "01/12/2026", "09:00", "10:15", "000001", "ANN", "S1", "Sales", "01:15"}));
    EXPECT_EQ(laid.Pages[0].Find("RepTitle")->Text, "Area Trace - Duration Report");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DurationReport, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
