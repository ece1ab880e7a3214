/*
 * Checks how a card's door entries and exits become marks, then a day chart, then a picture of up
 * to seven days stacked down. The first tests build passages by hand and compare single pixels or
 * whole images, so the drawing rules are pinned as exact coordinates and colours. The later ones
 * put rows into a scratch server database and check that reading them gives passages in the same
 * form. Week painting takes its passages through a callback, which lets the same painter run on
 * made-up days, on one query per day, or on a week read in one go.
 */
#include "ReportsFixture.h"

#include "reports/analysis/StaffMovement.h"

#include <gtest/gtest.h>

namespace {

// Differs from the frame's grey and white and from the greens of the grid, so a pixel of this
// colour shows that nothing was painted there.
const QColor kFace(212, 208, 200);
// Marks and the joining path use full green. Grid lines are (0, 128, 0), so an exact comparison
// tells a mark from the grid under it.
const QColor kGreen(0, 255, 0);

// The date is the same for each passage made here, so tests using this helper vary only door, time
// and code.
TPassage at(const char *door, const char *time, const char *code) { return TPassage{door, "20261213", time, code}; }

// Whether a pixel within a square of the given reach around (x, y) has the colour.
bool colourNear(const QImage &img, int x, int y, const QColor &c, int reach = 1)
{
    // A reach of 1 searches nine pixels, which allows for an outline landing one pixel off. The
    // square must lie inside the image, since the pixels are read without a bounds check.
    for (int dx = -reach; dx <= reach; ++dx)
        for (int dy = -reach; dy <= reach; ++dy)
            if (img.pixelColor(x + dx, y + dy) == c) return true;
    return false;
}

TEST(MovementMarks, SlotsAreTwoMinutesFromMidnight)
{
    // A slot is the minutes since midnight halved and rounded down: 12:30 is 750 minutes, slot
    // 375, and 23:59 is 1439 minutes, slot 719. Seconds don't change the slot. Hour 24, minute 60,
    // short or non-numeric text gives -1.
    const struct {
        const char *time;
        int slot;
    } cases[] = {{"0000", 0}, {"000100", 0}, {"0002", 1}, {"1230", 375}, {"2359", 719}, {"235959", 719},
                 {"2400", -1}, {"0960", -1}, {"12", -1},  {"", -1},     {"ab30", -1}};
    for (const auto &c : cases) EXPECT_EQ(movement::SlotOf(c.time), c.slot) << c.time;
    // One pixel per slot, starting at x 100, so the day's 720 slots fill x 100 to 819.
    EXPECT_EQ(movement::SlotX(0), 100);
    EXPECT_EQ(movement::SlotX(719), 819);
}

TEST(MovementMarks, InAndOutInOneSlotKeepBothAndAThirdChangesNothing)
{
    // 08:00 and 08:01 are minutes 480 and 481, and both halve to slot 240. Doors count from 1 in
    // At.
    TDayMarks d = DayMarksOf({at("D1", "0800", "0"), at("D1", "0801", "9")});
    EXPECT_EQ(d.At(240, 1), movement::InMark | movement::OutMark);
    d.Add(at("D1", "0801", "0"));
    // The two codes are repeated with their minutes swapped. Marks combine as flags, so neither
    // order nor repetition alters the slot.
    d.Add(at("D1", "0800", "9"));
    EXPECT_EQ(d.At(240, 1), movement::InMark | movement::OutMark);
    // Codes other than entry and exit and unreadable times mark nothing.
    d.Add(at("D1", "0900", "4"));
    d.Add(at("D1", "9900", "0"));
    EXPECT_EQ(d.At(270, 1), movement::NoMark);
}

TEST(MovementMarks, ASeventhDoorIsLeftOutOfTheChart)
{
    QList<TPassage> p;
    // Gives D1 at 0801 up to D7 at 0807, so the doors are first met in number order and D7 comes
    // when six are already held.
    for (int i = 1; i <= 7; ++i) p << TPassage{QStringLiteral("D%1").arg(i), "20261213", QStringLiteral("%1").arg(800 + i, 4, 10, QLatin1Char('0')), "0"};
    p << at("D7", "1000", "9") << at("D2", "1000", "9");
    const TDayMarks d = DayMarksOf(p);
    EXPECT_EQ(d.Doors, (QStringList{"D1", "D2", "D3", "D4", "D5", "D6"}));
    // 10:00 is slot 300. D7's exit falls in the same slot as D2's, and a door left out must not
    // disturb the marks of one that is kept.
    EXPECT_EQ(d.At(300, 2), movement::OutMark);
    // The chart gets all seven doors' passages but is sized for six, so the limit holds in
    // painting as well as in the marks.
    const QImage chart = PaintDayChart(QDate(2026, 12, 13), p, kFace);
    EXPECT_EQ(chart.size(), QSize(920, movement::ChartHeight(6)));
    EXPECT_EQ(movement::GridHeight(6), 140);
}

TEST(MovementChart, OneDoorGivesASeventyFivePixelChartWithItsGridAndMarks)
{
    const QImage chart = PaintDayChart(QDate(2026, 12, 13), {at("D1", "0000", "0"), at("D1", "2359", "9")}, kFace);
    ASSERT_EQ(chart.size(), QSize(920, 75));
    const int y = movement::DoorY(1, 1);
    EXPECT_EQ(y, 30);
    // The sunken frame: grey on the left and top, white on the right and bottom.
    EXPECT_EQ(chart.pixelColor(1, 30), QColor(128, 128, 128));
    EXPECT_EQ(chart.pixelColor(500, 1), QColor(128, 128, 128));
    EXPECT_EQ(chart.pixelColor(500, 70), QColor(Qt::white));
    EXPECT_EQ(chart.pixelColor(919, 30), QColor(Qt::white));
    // The grid's background grows greener downwards; hour lines every 30 pixels.
    EXPECT_EQ(chart.pixelColor(110, 12), QColor(0, 2, 0));
    // The background's green is y less 10: 2 at y 12 and 35 at y 45. The x of 110 lies between the
    // hour lines at 100 and 130.
    EXPECT_EQ(chart.pixelColor(110, 45), QColor(0, 35, 0));
    EXPECT_EQ(chart.pixelColor(130, 20), QColor(0, 128, 0));
    // Midnight at the day's end is 24 times 30 pixels past x 100, which puts the last hour line at
    // 820, one pixel beyond the last slot.
    EXPECT_EQ(chart.pixelColor(820, 20), QColor(0, 128, 0));
    EXPECT_NE(chart.pixelColor(821, 20), QColor(0, 128, 0));
    // The entry at 00:00 is a circle at x 100, the exit at 23:59 a square at x 819.
    EXPECT_TRUE(colourNear(chart, 103, y, kGreen));
    // The square's corners lie 5 pixels from its centre, while the circle is met 3 pixels from its
    // own. Testing these points tells the two marks apart.
    EXPECT_TRUE(colourNear(chart, 819 - 5, y - 5, kGreen));
    EXPECT_TRUE(colourNear(chart, 819 + 5, y + 5, kGreen));
    // The path joins the two passages along the door's line.
    EXPECT_EQ(chart.pixelColor(450, y), kGreen);
}

// Each day's chart is its own, whatever was painted before it: another day's marks and
// texts, another number of doors or another window face leave nothing on it, and the same
// day painted again is the same picture.
TEST(MovementChart, EachChartIsPaintedAfreshWhateverCameBefore)
{
    const QColor otherFace(100, 150, 200);
    const QDate day(2026, 12, 13);
    const QImage noon = PaintDayChart(day, {at("D1", "1200", "0")}, kFace);
    // 12:00 is slot 360, so x is 460.
    const int x = movement::SlotX(360), y = movement::DoorY(1, 1);
    ASSERT_TRUE(colourNear(noon, x + 3, y, kGreen));
    // The passage still carries the date 20261213 though the chart is for the next day. The chart
    // draws what it is handed, so picking the day's passages is the caller's job.
    const QImage morning = PaintDayChart(day.addDays(1), {at("D1", "0800", "9")}, kFace);
    EXPECT_FALSE(colourNear(morning, x + 3, y, kGreen)) << "the other day's entry";
    EXPECT_TRUE(colourNear(morning, movement::SlotX(240) - 5, y - 5, kGreen));
    // The strip right of the grid, from x 820 on. Both charts have one door and so the same
    // height, which leaves the date text as the difference.
    EXPECT_NE(morning.copy(820, 0, 100, 75), noon.copy(820, 0, 100, 75)) << "each day shows its own date";
    const QImage twoDoors = PaintDayChart(day, {at("D1", "1200", "0"), at("D2", "0800", "9")}, kFace);
    ASSERT_EQ(twoDoors.height(), movement::ChartHeight(2));
    // Door 3 of two is one past the last and gives the grid's top line. No hour line runs at x
    // 500, so the green found there comes from the horizontal line.
    EXPECT_EQ(twoDoors.pixelColor(500, movement::DoorY(2, 3)), QColor(0, 128, 0)) << "the top line of two doors";
    EXPECT_EQ(twoDoors.pixelColor(500, twoDoors.height() - 5), QColor(Qt::white));
    const QImage otherWindow = PaintDayChart(day, {at("D1", "1200", "0")}, otherFace);
    // Row 72 lies below the frame's white line at 70, where the window face shows. The grid's own
    // background doesn't depend on the face.
    EXPECT_EQ(otherWindow.pixelColor(5, 72), otherFace);
    EXPECT_EQ(otherWindow.pixelColor(110, 12), QColor(0, 2, 0));
    // The earlier image must still hold its own face after later charts are painted, so a returned
    // picture can't be a view of a buffer that is painted over.
    EXPECT_EQ(noon.pixelColor(5, 72), kFace);
    EXPECT_EQ(PaintDayChart(day, {at("D1", "1200", "0")}, kFace), noon);
}

TEST(MovementChart, InAndOutTogetherDrawACircleInsideASquare)
{
    // Minutes 720 and 721 share slot 360, so both marks are drawn around one centre.
    const QImage chart = PaintDayChart(QDate(2026, 12, 13), {at("D1", "1200", "0"), at("D1", "1201", "9")}, kFace);
    const int x = movement::SlotX(360), y = movement::DoorY(1, 1);
    EXPECT_TRUE(colourNear(chart, x - 5, y - 5, kGreen));
    EXPECT_TRUE(colourNear(chart, x + 3, y, kGreen));
    const QImage entry = PaintDayChart(QDate(2026, 12, 13), {at("D1", "1200", "0")}, kFace);
    EXPECT_TRUE(colourNear(entry, x + 3, y, kGreen));
    EXPECT_FALSE(colourNear(entry, x - 5, y - 5, kGreen)) << "an entry alone draws no square";
}

TEST(MovementChart, ADayWithoutPassagesIsTheNoDataStrip)
{
    const QImage strip = PaintDayChart(QDate(2026, 12, 13), {}, kFace);
    ASSERT_EQ(strip.size(), QSize(920, 30));
    EXPECT_EQ(strip.pixelColor(2, 10), QColor(128, 128, 128));
    EXPECT_EQ(strip.pixelColor(918, 10), QColor(Qt::white));
    EXPECT_EQ(strip.pixelColor(500, 25), QColor(Qt::white));
    int red = 0;
    for (int x = 200; x < 500; ++x)
        for (int y = 10; y < 25; ++y) {
            // Text edges may blend with the face, so any clearly reddish pixel counts. The face
            // itself has red only 4 above green, well under the margin of 40.
            const QColor c = strip.pixelColor(x, y);
            red += c != kFace && c.red() > c.green() + 40;
        }
    EXPECT_GT(red, 0) << "the red date and No Data text";
    EXPECT_EQ(strip.pixelColor(150, 15), kFace);
}

TEST(MovementWeek, DaysStackDownAndNoDayLaterThanNowIsDrawn)
{
    // With now on 13 December, a start six days earlier gives seven days, today included.
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0));
    int asked = 0;
    const auto oneDoor = [&asked](const QDate &d) {
        ++asked;
        // Odd dates get one entry and even dates none, so 75-pixel charts and 30-pixel strips
        // alternate. The counter shows that each day drawn is asked for just once.
        return d.day() % 2 ? QList<TPassage>{TPassage{"D1", d.toString("yyyyMMdd"), "0800", "0"}} : QList<TPassage>{};
    };
    TWeekPicture w = PaintWeek(now.addDays(-6), now, oneDoor, kFace);
    ASSERT_EQ(w.Image.size(), QSize(940, 900));
    EXPECT_EQ(w.Days, 7);
    EXPECT_EQ(asked, 7);
    // 7 Dec (odd): a chart; 8 Dec: the strip; ...
    EXPECT_EQ(w.DayBottom[0], 10 + 75);
    EXPECT_EQ(w.DayBottom[1], 10 + 75 + 30);
    // The 7th, 9th, 11th and 13th are charts and the three days between are strips: 10 + 300 + 90
    // = 400.
    EXPECT_EQ(w.DayBottom[6], 10 + 4 * 75 + 3 * 30);
    EXPECT_EQ(w.Image.pixelColor(0, 0), QColor(Qt::black));
    // The top margin of 10 pixels counts as the first day. A day's bottom is exclusive: 84 is
    // still day 1, and 85 already day 2.
    EXPECT_EQ(DayAt(w, 0), 1);
    EXPECT_EQ(DayAt(w, 84), 1);
    EXPECT_EQ(DayAt(w, 85), 2);
    EXPECT_EQ(DayAt(w, w.DayBottom[6]), 0) << "below the last day";

    asked = 0;
    w = PaintWeek(now.addDays(-2), now, oneDoor, kFace);
    EXPECT_EQ(w.Days, 3);
    EXPECT_EQ(asked, 3);
    // Days that aren't drawn keep a bottom of 0, and DayAt must not take that for a real edge: a y
    // below the third day gives 0.
    EXPECT_EQ(w.DayBottom[3], 0);
    EXPECT_EQ(DayAt(w, 700), 0);
}

// Each day of the week's picture is exactly that day's own chart in its place, whatever its
// doors, a day without passages its strip, and the last day cut at the picture's bottom.
TEST(MovementWeek, EachDayOfTheWeekIsItsOwnChartInItsPlace)
{
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0));
    const QStringList doors{"D1", "Main Gate", "D3", "D4", "D5", "Back"};
    // Day i has i + 2 doors up to six (none on the first), each passed in and out at its own
    // times.
    const auto rows = [&](const QDate &d) {
        QList<TPassage> out;
        const int i = int(now.date().addDays(-6).daysTo(d));
        // The changing door count gives the days different heights, so a wrong offset or leftover
        // marks from a neighbour would show up. On day 1, n is 3 and the first door is entered at
        // 07:21 and left at 15:00.
        const int n = i == 0 ? 0 : std::min(6, i + 2);
        for (int k = 0; k < n; ++k)
            out << TPassage{doors[k], d.toString("yyyyMMdd"), QStringLiteral("%1%2").arg(7 + k, 2, 10, QLatin1Char('0')).arg(n * 7, 2, 10, QLatin1Char('0')), "0"}
                << TPassage{doors[k], d.toString("yyyyMMdd"), QStringLiteral("%1%2").arg(15 + k, 2, 10, QLatin1Char('0')).arg(k * 5, 2, 10, QLatin1Char('0')), "9"};
        return out;
    };
    const TWeekPicture w = PaintWeek(now.addDays(-6), now, rows, kFace);
    ASSERT_EQ(w.Days, 7);
    int top = 10;
    for (int i = 0; i < 7; ++i) {
        const QDate d = now.date().addDays(i - 6);
        const QImage own = PaintDayChart(d, rows(d), kFace);
        // Only the part above the picture's bottom at 900 can be compared, as copying past the
        // edge would bring in blank pixels.
        const int shown = std::min(own.height(), 900 - top);
        ASSERT_GT(shown, 0) << i;
        EXPECT_EQ(w.Image.copy(10, top, own.width(), shown), own.copy(0, 0, own.width(), shown)) << "day " << i;
        // DayBottom holds the day's full bottom even when the picture cuts it, so the next day's
        // top follows from it and the last value may exceed 900.
        top = w.DayBottom[size_t(i)];
    }
    EXPECT_GT(top, 900) << "the last day is cut";
}

TEST(MovementWeek, NextWeekNeverPassesToday)
{
    const QDateTime now(QDate(2026, 12, 13), QTime(12, 0));
    // The result is the earlier of start plus 7 days and now less 6. From 6 days back, a week on
    // would be tomorrow, so the start stays; from 20 days back it moves to 13.
    EXPECT_EQ(NextWeekStart(now.addDays(-6), now), now.addDays(-6));
    EXPECT_EQ(NextWeekStart(now, now), now.addDays(-6));
    EXPECT_EQ(NextWeekStart(now.addDays(-20), now), now.addDays(-13));
}

TEST(MovementDetail, CellsAndRowColours)
{
    const struct {
        const char *column, *value, *want;
    } cases[] = {{"date", "20261213", "13/12/2026"}, {"date", " bad ", "bad"}, {"time", "080512", "08:05"}, {"time", "08", "08"},
                 {"trans_code", "0", "In"},         {"trans_code", "9", "Out"}, {"trans_code", "", ""},     {"device_name", " D1 ", "D1"}};
    // Values are trimmed first. A date or time that can't be read is shown as it stands rather
    // than blanked, as with "08", which lacks its minutes.
    for (const auto &c : cases) EXPECT_EQ(movement::DetailCell(c.column, c.value), c.want) << c.column << " " << c.value;
    EXPECT_EQ(movement::DetailRowColour("0"), QColor(0, 130, 0));
    EXPECT_EQ(movement::DetailRowColour("9"), QColor(0, 180, 0));
    EXPECT_LT(movement::DetailRowColour("0").green(), movement::DetailRowColour("9").green());
}

TEST(MovementStaffPicker, SearchFindsTheFirstRowBeginningWithTheText)
{
    const QList<TStaffPick> rows{{"Ann", "S10", "654321"}, {"bob", "S2", "123456"}, {"Bobby", "S3", "123400"}};
    // The number picks the column: 0 name, 1 staff number, 2 card. Two cards begin with 1234, and
    // the first row wins.
    EXPECT_EQ(movement::FindStaff(rows, 2, "1234"), 1);
    // The search text is trimmed and case is ignored, so " BOB " matches both bob and Bobby and
    // gives the earlier row.
    EXPECT_EQ(movement::FindStaff(rows, 0, " BOB "), 1);
    EXPECT_EQ(movement::FindStaff(rows, 1, "s3"), 2);
    EXPECT_EQ(movement::FindStaff(rows, 2, "9"), -1);
}

// The passages come from the server's transaction table.
class MovementQuery : public ReportKindTest {
protected:
    void pass(const QString &card, const QString &date, const QString &time, const QString &code, const QString &door = "D1")
    {
        exec("insert into trans (card_no, date, time, trans_code, device_name) values (:c, :d, :t, :k, :r)",
             {{"c", card}, {"d", date}, {"t", time}, {"k", code}, {"r", door}});
    }
};

TEST_P(MovementQuery, ADayHoldsTheCardsEntriesAndExitsInTimeOrder)
{
    // Inserted out of time order, with a code that is neither entry nor exit, another card and
    // another day, so ordering and each filter are needed to end with two rows.
    pass("000001", "20261213", "090000", "9");
    pass("000001", "20261213", "080000", "0", "D2");
    pass("000001", "20261213", "085000", "4");
    pass("000002", "20261213", "081000", "0");
    pass("000001", "20261212", "081000", "0");
    pass("O'1", "20261213", "081000", "0");
    const QList<TPassage> day = movement::ReadDay(db, "000001", QDate(2026, 12, 13));
    ASSERT_EQ(day.size(), 2);
    EXPECT_EQ(day[0].Door, "D2");
    EXPECT_EQ(day[1].Code, "9");
    // A quote in the card number must reach the query as data and still find its row.
    EXPECT_EQ(movement::ReadDay(db, "O'1", QDate(2026, 12, 13)).size(), 1);
    // Day 0 reads the whole week from the start date: two passages on the 13th and one on the
    // 12th. Days 1 to 7 pick a single day, so 6 is the 12th, and 8 finds nothing.
    EXPECT_EQ(movement::ReadDetail(db, "000001", QDate(2026, 12, 7), 0).size(), 3);
    EXPECT_EQ(movement::ReadDetail(db, "000001", QDate(2026, 12, 7), 6).size(), 1);
    EXPECT_TRUE(movement::ReadDetail(db, "000001", QDate(2026, 12, 7), 8).isEmpty());

    exec("insert into cards (staff_number, card_number, name, user1) values ('S1', '123456', 'Zed', 'Sales')");
    exec("insert into cards (staff_number, card_number, name, user1) values ('S2', '000001', 'Amy', 'R&D')");
    EXPECT_EQ(movement::ReadStaffList(db, "_ALL_").size(), 2);
    // The filter is matched against user1 and is passed with its quotes, while _ALL_ lists
    // everyone.
    const QList<TStaffPick> sales = movement::ReadStaffList(db, "'Sales'");
    ASSERT_EQ(sales.size(), 1);
    EXPECT_EQ(sales[0].Card, "123456");
}

// The week read once gives each day the passages, and so the picture, that reading the days
// one by one gives.
TEST_P(MovementQuery, TheWeekReadOnceGivesEveryDaysOwnPassages)
{
    pass("000001", "20261207", "170000", "9", "D2");
    pass("000001", "20261207", "080000", "0", "D1");
    pass("000001", "20261207", "120000", "4", "D1");
    pass("000001", "20261209", "075900", "0", "D3");
    pass("000001", "20261209", "075800", "9", "D3");
    pass("000001", "20261213", "235900", "9", "D1");
    pass("000002", "20261208", "090000", "0", "D1");
    // This row and the next fall one day outside the week on either side, so a range that is too
    // wide by a day would change the count.
    pass("000001", "20261214", "090000", "0", "D1");
    pass("000001", "20261206", "090000", "0", "D1");
    const QDate start(2026, 12, 7);
    const QList<TPassage> week = movement::ReadDetail(db, "000001", start, 0);
    // Two on the 7th, where code 4 is dropped, two on the 9th and one on the 13th.
    EXPECT_EQ(week.size(), 5);
    const QDateTime now(QDate(2026, 12, 13), QTime(23, 59));
    const TWeekPicture byDay = PaintWeek(QDateTime(start, QTime(0, 0)), now, [this](const QDate &d) { return movement::ReadDay(db, "000001", d); }, Qt::lightGray);
    const TWeekPicture once = PaintWeek(QDateTime(start, QTime(0, 0)), now, [&week](const QDate &d) { return movement::DayOfWeek(week, d); }, Qt::lightGray);
    for (int i = 0; i < 7; ++i) {
        const QDate d = start.addDays(i);
        const QList<TPassage> read = movement::ReadDay(db, "000001", d), taken = movement::DayOfWeek(week, d);
        // Stops the test when the sizes differ, since the loop below indexes both lists by the
        // first one's size.
        ASSERT_EQ(taken.size(), read.size()) << i;
        for (qsizetype k = 0; k < read.size(); ++k)
            EXPECT_TRUE(taken[k].Door == read[k].Door && taken[k].Time == read[k].Time && taken[k].Code == read[k].Code && taken[k].Date == read[k].Date) << i;
    }
    EXPECT_EQ(once.DayBottom, byDay.DayBottom);
    EXPECT_TRUE(once.Image == byDay.Image);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MovementQuery, ::testing::Values(DbKind::Server), KindName);

} // namespace
