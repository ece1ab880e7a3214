/*
 * Checks the console's figures and lists for the day: snapshot names, the pop-up's place, notices,
 * recent activity, and the counts of cards, transactions, entries and exits. The tests without a
 * database call the parsing and layout functions or a form directly. Those built on TodayStatsDb
 * run on local tables and on the SQL server, where tran() hides the differences in column names
 * and value types. Rows have to be written before CountToday() or a form's refresh, because the
 * figures are read at that call.
 */
#include "KindDb.h"

#include "comm/trans/TransDayTables.h"
#include "console/TodayStats.h"
#include "console/forms/StatsForms.h"
#include "platform/Clock.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTableWidget>

namespace {

// The twelve digits are year, month, day, hour, minute and second: 240307140512 becomes 07/03 and
// 14:05, with year and seconds left out. The two fields after them pass through unchanged, and the
// device name gains a blank inside each bracket.
TEST(SnapShotName, DeviceAndDetailsOfTheLayout)
{
    const TSnapShotName n = ParseSnapShotName(QStringLiteral("[Door1]_240307140512_000123_0"));
    ASSERT_TRUE(n.Ok);
    EXPECT_EQ(n.Device, QStringLiteral("[ Door1 ]"));
    EXPECT_EQ(n.Details, QStringLiteral("07/03  14:05  000123  0"));
    const TSnapShotName longer = ParseSnapShotName(QStringLiteral("[Main Gate 2]_991231235959_999999_9"));
    ASSERT_TRUE(longer.Ok);
    EXPECT_EQ(longer.Device, QStringLiteral("[ Main Gate 2 ]"));
    EXPECT_EQ(longer.Details, QStringLiteral("31/12  23:59  999999  9"));
}

TEST(SnapShotName, NamesOffTheLayoutAreRefused)
{
    // In order, the names fail for: no text, no brackets, no closing bracket, an end after the
    // minutes, no last field, a lone bracket, an empty device, letters in the month, and text
    // before the bracket.
    for (const char *bad : {"", "Door1_240307140512_000123_0", "[Door1_240307140512_000123_0", "[Door1]_2403071405", "[Door1]_240307140512_000123_",
                            "]", "[]_240307140512_000123_0", "[D]_24xx07140512_000123_0", "x[D]_240307140512_000123_0"})
        EXPECT_FALSE(ParseSnapShotName(QLatin1String(bad)).Ok) << "refused: " << bad;
    EXPECT_FALSE(ParseSnapShotName(QStringLiteral("[D]_240307140512_000123_0") + QString(300, QLatin1Char('x'))).Ok);
}

// Random names, and mutations of a good one, never crash the parser; what it accepts has
// the layout's two lines.
TEST(SnapShotName, SeededFuzz)
{
    QRandomGenerator rng(55);
    const QString good = QStringLiteral("[Door1]_240307140512_000123_0");
    const QString alphabet = QStringLiteral("[]_0123456789abcXYZ \u00e9\u4e2d");
    for (int i = 0; i < 20000; ++i) {
        QString name;
        if (i % 2) {
            name = good;
            const int edits = 1 + int(rng.bounded(4));
            for (int e = 0; e < edits; ++e) {
                // The position may equal the length, which suits an insert at the end; remove and
                // replace need an existing character and so test for it.
                const int at = int(rng.bounded(name.size() + 1));
                switch (rng.bounded(3)) {
                case 0: name.insert(at, alphabet.at(int(rng.bounded(alphabet.size())))); break;
                case 1: if (at < name.size()) name.remove(at, 1); break;
                default: if (at < name.size()) name[at] = alphabet.at(int(rng.bounded(alphabet.size())));
                }
            }
        } else {
            const int len = int(rng.bounded(300));
            for (int k = 0; k < len; ++k) name += alphabet.at(int(rng.bounded(alphabet.size())));
        }
        const TSnapShotName n = ParseSnapShotName(name);
        if (n.Ok) {
            EXPECT_TRUE(n.Device.startsWith(QStringLiteral("[ ")) && n.Device.endsWith(QStringLiteral(" ]"))) << name.toStdString();
            // Five for the date, five for the time, six and one for the last two fields, and three
            // gaps of two blanks: 5 + 5 + 6 + 1 + 6 = 23.
            EXPECT_EQ(n.Details.size(), 23) << name.toStdString();
        }
    }
}

TEST(SnapShotName, ListOfAFolder)
{
    TempProgramFolder folder;
    EXPECT_TRUE(SnapShotNames(folder.file(QStringLiteral("SnapShots/"))).isEmpty());
    QDir().mkpath(folder.file(QStringLiteral("SnapShots")));
    EXPECT_TRUE(SnapShotNames(folder.file(QStringLiteral("SnapShots/"))).isEmpty());
    folder.write(QStringLiteral("SnapShots/[D1]_240307140512_000123_0.jpg"), "x");
    folder.write(QStringLiteral("SnapShots/notes.txt"), "x");
    // The names come back without .jpg, in the form ParseSnapShotName() takes, and notes.txt is
    // left out.
    EXPECT_EQ(SnapShotNames(folder.file(QStringLiteral("SnapShots/"))), QStringList{QStringLiteral("[D1]_240307140512_000123_0")});
}

// The pop-up's own rule first (right edge at the press, 10 when no room on the left, middle
// at the press's height), then kept inside the main window.
TEST(StatsPopUpPlace, TheRuleThenInsideTheWindow)
{
    const QSize size(323, 297);
    const QRect window(100, 100, 900, 600);
    // Left is the press minus the width, top the press minus half the height: 600 - 323 = 277 and
    // 400 - 148 = 252. The window spans 100 to 1000 across and 100 to 700 down, so the lowest top
    // is 700 - 297 = 403 and the rightmost left is 1000 - 323 = 677.
    const struct {
        QPoint press, topLeft;
    } cases[] = {
        {{600, 400}, {277, 252}},   // room on every side: the rule alone
        {{150, 400}, {100, 252}},   // 10 from the screen's left, then inside the window
        {{200, 120}, {100, 100}},   // above the window's top
        {{995, 690}, {672, 403}},   // past the bottom
        {{5000, 400}, {677, 252}},  // past the right edge
    };
    for (const auto &c : cases) {
        const QRect r = StatsPopUpPlace(c.press, size, window);
        EXPECT_EQ(r.topLeft(), c.topLeft) << c.press.x() << "," << c.press.y();
        EXPECT_EQ(r.size(), size);
        EXPECT_TRUE(window.contains(r));
    }
    // Without a window the rule stands alone, and a pop-up larger than the window keeps its
    // top left inside.
    EXPECT_EQ(StatsPopUpPlace({50, 400}, size, QRect()).topLeft(), QPoint(10, 252));
    // 1000 by 700 cannot fit into 900 by 600, so the right and bottom edges give way and the top
    // left lands on 100, 100.
    EXPECT_EQ(StatsPopUpPlace({600, 400}, QSize(1000, 700), window).topLeft(), window.topLeft());
}

// The notice count and the row count are separate. Clearing sets the count to 0 and blanks the ten
// rows but keeps them, and the next notice fills row 0 instead of adding an eleventh.
TEST(NoticeList, RowsStayAfterClearAndTheNextNoticeWritesRowZero)
{
    TNoticeList n;
    EXPECT_TRUE(n.CardOfRow(0).isEmpty());
    for (int i = 0; i < 10; ++i) n.AddNotice(QStringLiteral("%1 Name%2 will expire in 3 days").arg(100000 + i).arg(i));
    EXPECT_EQ(n.CardOfRow(2), QStringLiteral("100002"));
    n.ClearNotice();
    EXPECT_EQ(n.NoticeCount(), 0);
    EXPECT_EQ(n.RowCount(), 10);
    EXPECT_TRUE(n.Row(5).isEmpty());
    // A double click with no notices does nothing.
    EXPECT_TRUE(n.CardOfRow(0).isEmpty());
    n.AddNotice(QStringLiteral("000777 Ann already expired."));
    EXPECT_EQ(n.Row(0), QStringLiteral("000777 Ann already expired."));
    EXPECT_EQ(n.RowCount(), 10);
    EXPECT_EQ(n.CardOfRow(0), QStringLiteral("000777"));
}

TEST(NoticeList, WindowOpensTheCardOfADoubleClickedLine)
{
    TNoticeForm f;
    QStringList opened;
    f.OpenCard = [&](const QString &card) { opened << card; };
    f.StringGrid1DblClick(0);
    EXPECT_TRUE(opened.isEmpty());
    f.AddNotice(QStringLiteral("123456 Bob will expire in 5 days"));
    f.AddNotice(QStringLiteral("654321 Eve already expired."));
    EXPECT_EQ(f.StringGrid1->rowCount(), 2);
    f.StringGrid1DblClick(1);
    EXPECT_EQ(opened, QStringList{QStringLiteral("654321")});
    f.ClearNotice();
    EXPECT_EQ(f.StringGrid1->rowCount(), 2);
    f.StringGrid1DblClick(0);
    // Row 0 still exists after the clear but holds no notice, so the list keeps its single entry
    // from before.
    EXPECT_EQ(opened.size(), 1);
}

TEST(RecentActivity, CellsAndColours)
{
    // Dates are stored as yyyyMMdd. Seconds in a stored time are dropped, so 1405 and 140500 look
    // alike.
    EXPECT_EQ(RecentCellText(TRecentColumn::Date, QStringLiteral("20240307")), QStringLiteral("07/03/2024"));
    EXPECT_EQ(RecentCellText(TRecentColumn::Time, QStringLiteral("1405")), QStringLiteral("14:05"));
    EXPECT_EQ(RecentCellText(TRecentColumn::Time, QStringLiteral("140500")), QStringLiteral("14:05"));
    EXPECT_EQ(RecentCellText(TRecentColumn::Device, QStringLiteral(" Door1 ")), QStringLiteral("Door1"));
    EXPECT_TRUE(RecentCellText(TRecentColumn::Date, QStringLiteral("   ")).isEmpty());
    for (const char *red : {"1", "2", "3", "7", "8"}) EXPECT_TRUE(RecentCodeIsAlarm(QLatin1String(red))) << red;
    for (const char *green : {"0", "9", "A", ""}) EXPECT_FALSE(RecentCodeIsAlarm(QLatin1String(green))) << green;
    EXPECT_EQ(RecentActivityCaption(QStringLiteral("000123")), QStringLiteral("Recent Activity: [000123]"));
}

class TodayStatsDb : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        if (!kind) return;
        // Local tables need the day's file made before the first insert; the server's trans table
        // is used as it stands.
        if (!server()) TTransDayTables(db).MakeTranFile();
    }
    // Writes one transaction for device D1. The server takes date and time as text, the local
    // table as QDate and QTime, where seq % 60 keeps the seconds valid. A failed insert ends this
    // helper but not the test that called it, which then goes on with a row missing.
    void tran(int seq, const QVariant &card, const QString &code, const QDate &day = QDate::currentDate())
    {
        if (server())
            ASSERT_TRUE(kind->exec(QStringLiteral("insert into trans(SeqNo,Time,Card_No,Date,Device_Name,Trans_Code) values(:s,'140500',:c,:d,'D1',:k)"),
                                   {{"s", QString::number(seq)}, {"c", card}, {"d", day.toString("yyyyMMdd")}, {"k", code}}));
        else
            ASSERT_TRUE(kind->exec(QStringLiteral("insert into Trans(SeqNo,Time,\"Card No\",Date,\"Device Name\",\"Trans Code\") "
                                                  "values(:s,:t,:c,:d,'D1',:k)"),
                                   {{"s", seq}, {"t", QTime(14, 5, seq % 60)}, {"c", card}, {"d", day}, {"k", code}}));
    }
};

TEST_P(TodayStatsDb, FourCountsOnEitherKind)
{
    tran(1, QStringLiteral("000001"), QStringLiteral("0"));
    tran(2, QStringLiteral("000001"), QStringLiteral("9"));
    tran(3, QStringLiteral("000002"), QStringLiteral("0"));
    tran(4, QStringLiteral("000003"), QStringLiteral("1"));
    tran(6, QVariant(), QStringLiteral("K")); // an event with no card number at all
    // The server's table holds the other days too; they are not today's, neither their
    // cards nor their events.
    if (server()) {
        tran(7, QStringLiteral("000009"), QStringLiteral("0"), QDate::currentDate().addDays(-1));
        tran(9, QStringLiteral(""), QStringLiteral("9"), QDate::currentDate().addDays(-1));
    }
    EXPECT_EQ(CountToday(db).Cards, 3); // three cards, however the events are stored
    tran(5, QStringLiteral("      "), QStringLiteral("A")); // an event: six blanks
    // A code is its bytes: a full-width zero reads like an entry to a case-blind comparison.
    tran(8, QStringLiteral("000002"), QStringLiteral("\uFF10"));
    // Today's rows are 1 to 6 and 8, so Trans is 7. Rows 1 and 3 have code 0 and make Entry 2; row
    // 2 has code 9 and makes Exit 1. Row 8 adds to Trans but not to Entry.
    const TTodayCounts c = CountToday(db);
    EXPECT_EQ(c.Trans, 7);
    EXPECT_EQ(c.Cards, 3); // the three card numbers; the events have none
    EXPECT_EQ(c.Entry, 2);
    EXPECT_EQ(c.Exit, 1);

    TPopUpScreenForm pop(db);
    pop.RefreshCounts();
    EXPECT_EQ(pop.TRAN_LB->text(), QStringLiteral("7"));
    EXPECT_EQ(pop.Card_LB->text(), QStringLiteral("3"));
    EXPECT_EQ(pop.Entry_LB->text(), QStringLiteral("2"));
    EXPECT_EQ(pop.Exit_LB->text(), QStringLiteral("1"));
}

// At midnight the day's table takes its dated name and a fresh one starts (the server keeps
// one table of all days): the counts, read by the statement the station keeps prepared,
// follow the new day at once and no longer count the day before.
TEST_P(TodayStatsDb, CountsFollowTheDayAcrossMidnight)
{
    // Releases the clock also when the test returns early, so that a failed check cannot leave
    // later tests on a fixed date.
    struct ClockBack {
        ~ClockBack() { TestClock::Release(); }
    } back;
    const QDate day(2024, 3, 15), next = day.addDays(1);
    TestClock::Set(QDateTime(day, QTime(23, 59)));
    // The day is given by hand because tran()'s default is Qt's current date, which TestClock does
    // not set.
    tran(1, QStringLiteral("000001"), QStringLiteral("0"), day);
    tran(2, QStringLiteral("000002"), QStringLiteral("9"), day);
    const auto counts = [this] {
        const TTodayCounts c = CountToday(db);
        return QList<int>{c.Cards, c.Trans, c.Entry, c.Exit};
    };
    EXPECT_EQ(counts(), QList<int>({2, 2, 1, 1}));

    TestClock::Set(QDateTime(next, QTime(0, 0, 5)));
    // The local kind has to switch tables before the count; on the server the new date alone
    // leaves out the old rows.
    if (!server()) TTransDayTables(db).SwitchTrans();
    EXPECT_EQ(counts(), QList<int>({0, 0, 0, 0}));
    tran(3, QStringLiteral("000001"), QStringLiteral("0"), next);
    tran(4, QStringLiteral("000003"), QStringLiteral("0"), next);
    // Card 000001 was seen the day before too and counts again; with 000003 that makes two cards
    // and two entries, and the old day's exit is gone.
    EXPECT_EQ(counts(), QList<int>({2, 2, 2, 0}));
}

TEST_P(TodayStatsDb, EmptyTableCountsZeroAndAFailedCountKeepsItsLabel)
{
    const TTodayCounts c = CountToday(db);
    EXPECT_EQ(c.Cards, 0);
    EXPECT_EQ(c.Trans, 0);
    TPopUpScreenForm pop(db);
    // A figure the empty table cannot give: if the failed count wrote 0, the label would change
    // and the test would see it.
    pop.TRAN_LB->setText(QStringLiteral("17"));
    ASSERT_TRUE(kind->exec(server() ? QStringLiteral("drop table trans") : QStringLiteral("drop table Trans")));
    pop.RefreshCounts();
    EXPECT_EQ(pop.TRAN_LB->text(), QStringLiteral("17"));
}

TEST_P(TodayStatsDb, SnapshotListAndChoice)
{
    QDir().mkpath(folder.file(QStringLiteral("SnapShots")));
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(folder.file(QStringLiteral("SnapShots/[Door1]_240307140512_000123_0.jpg"))));
    folder.write(QStringLiteral("SnapShots/oddname.jpg"), "not a picture");
    TPopUpScreenForm pop(db);
    pop.RefreshPhotoList();
    ASSERT_EQ(pop.ListBox1->count(), 2);
    for (int i = 0; i < pop.ListBox1->count(); ++i) {
        pop.ListBox1->setCurrentRow(i);
        pop.ListBox1Click();
    }
    // Both rows have been clicked by now. The odd name has no device or details to show, so the
    // labels must hold those of the Door1 picture, whichever row came last.
    EXPECT_EQ(pop.SnapShotText->text(), QStringLiteral("[ Door1 ]"));
    EXPECT_EQ(pop.SnapShotText2->text(), QStringLiteral("07/03  14:05  000123  0"));
    pop.SnapShotImgClick();
    EXPECT_TRUE(pop.Opaque);
    pop.SnapShotImgClick();
    EXPECT_FALSE(pop.Opaque);
}

TEST_P(TodayStatsDb, RecentActivityOfOneHolderNewestFirst)
{
    tran(1, QStringLiteral("000001"), QStringLiteral("0"));
    tran(2, QStringLiteral("000001"), QStringLiteral("2"));
    tran(3, QStringLiteral("000002"), QStringLiteral("0"));
    TStaffTransForm f(db, QStringLiteral("000001"));
    ASSERT_TRUE(f.Open());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Recent Activity: [000001]"));
    ASSERT_EQ(f.DBGrid1->rowCount(), 2);
    EXPECT_EQ(f.DBGrid1->item(0, 0)->text(), QStringLiteral("D1"));
    EXPECT_EQ(f.DBGrid1->item(0, 1)->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    // A card holder's quote in the card number is a value, not part of the statement.
    TStaffTransForm odd(db, QStringLiteral("0' or '1'='1"));
    // Read as SQL the text would match each row; as a value it matches no card, and Open() answers
    // false when there are no rows.
    EXPECT_FALSE(odd.Open());
    EXPECT_EQ(odd.DBGrid1->rowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TodayStatsDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
