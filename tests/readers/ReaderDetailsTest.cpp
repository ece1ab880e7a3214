// The read-only detail windows on both kinds: timer periods from stored times, a missing
// timer, zones not found, the time-zone search and a reader's floor zones.

#include "ReaderFixture.h"
#include "readers/ReaderDetails.h"
#include "platform/forms/DataControls.h"
#include "readers/forms/ReaderDetailForms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTime>

namespace {

// Runs the detail windows against a small set of timers and zones in which some names lead
// nowhere: the timer Gone and the zone Night are referred to but have no row. That lets one record
// show both the found and the missing case.
class Details : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function only. Without
        // this check the statements below would run on a database that may not be there.
        if (HasFatalFailure() || IsSkipped()) return;
        // The search test counts exactly three rows, so zones already in the database have to go
        // first.
        ASSERT_TRUE(kind->exec("delete from tzones"));
        timer("Office", {8, 30}, {12, 0}, {13, 0}, {17, 30});
        timer("No Entry", {0, 0}, {0, 0}, {0, 0}, {0, 0});
        // Monday leads to a real timer and the holiday to a missing one. In the label arrays
        // Sunday is 0, Monday 1 and the holiday 7.
        for (const char *z : {"Alpha", "Bravo", "Charlie"})
            ASSERT_TRUE(kind->exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Holiday_Timer) values (:t, 'No Entry', 'Office', 'Gone')",
                                   {{"t", z}}));
        reader("R1", "OV5500", 1);
        ASSERT_TRUE(kind->exec("update rdrmain set Timer0='Office', Timer1='Gone', Timer2='No Entry', Acc_TZ0='Alpha', Acc_TZ1='Night' where tag_name='R1'"));
    }
    void timer(const QString &tag, QTime s1, QTime e1, QTime s2, QTime e2)
    {
        // The kinds store times differently: text such as 0830 on the server, a time value in
        // local tables. The same expected periods therefore test both ways of reading.
        const auto v = [this](QTime t) { return server() ? QVariant(t.toString("hhmm")) : QVariant(t); };
        // Removing the tag first lets a test timer replace one of the same name instead of
        // standing beside it.
        ASSERT_TRUE(kind->exec("delete from timers where Tag_Name=:t", {{"t", tag}}));
        ASSERT_TRUE(kind->exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values (:t, :a, :b, :c, :d)",
                               {{"t", tag}, {"a", v(s1)}, {"b", v(e1)}, {"c", v(s2)}, {"d", v(e2)}}));
    }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, Details, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(DetailTime, StoredTimesShowAsHoursAndMinutes)
{
    // Four stored forms end in the same shape: a missing colon is put in, an hour below ten gets
    // its zero, and seconds are dropped.
    EXPECT_EQ(DetailTimeText(QString("0830")), "08:30");
    EXPECT_EQ(DetailTimeText(QTime(7, 5)), "07:05");
    EXPECT_EQ(DetailTimeText(QString("08:30:00")), "08:30");
    EXPECT_EQ(DetailTimeText(QString("17:45")), "17:45");
}

TEST_P(Details, TimerPanelsHoldPeriodsAndAMissingTimerShowsNoDetail)
{
    EXPECT_EQ(TimerPeriods(db, "Office"), "08:30 to 12:00 , 13:00 to 17:30");
    // A timer of zeros still exists and shows its periods; "No Detail" is kept for a tag without a
    // row.
    EXPECT_EQ(TimerPeriods(db, "No Entry"), "00:00 to 00:00 , 00:00 to 00:00");
    EXPECT_EQ(TimerPeriods(db, "Gone"), "No Detail");
    TRdrTmrForm form(db, "R1");
    EXPECT_EQ(form.windowTitle(), "Reader Timers -[R1]");
    EXPECT_EQ(form.TimerPanels[0]->toolTip(), "08:30 to 12:00 , 13:00 to 17:30");
    EXPECT_EQ(form.TimerPanels[1]->toolTip(), "No Detail");
    // Panels are counted from 0 but labelled from 1, so panel 2 reads "3.".
    EXPECT_EQ(form.TimerPanels[2]->text(), "3. No Entry");
}

TEST_P(Details, ZoneButtonsOpenTheDetailsAndAMissingZoneOnLocalTablesIsRefused)
{
    TRdrTzForm form(db, "R1");
    EXPECT_EQ(form.windowTitle(), "Reader Time Zones -[R1]");
    EXPECT_EQ(form.ZoneButtons[0]->text(), "Alpha");
    // The buttons show the reader's record, field by field.
    auto *second = qobject_cast<TDBBitBtn *>(form.ZoneButtons[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->DataField(), "Acc_TZ1");
    EXPECT_EQ(second->text(), "Night");
    QStringList shown;
    // The hook stands in for the modal window and copies the labels while the form exists. Index 1
    // is Monday, index 7 the holiday.
    form.ShowDetail = [&](TTzDetailForm &d) {
        shown << d.NameLabel->text() + "|" + d.TimerLabels[1]->text() + "|" + d.DetailLabels[1]->text() + "|" + d.DetailLabels[7]->text();
    };
    EXPECT_TRUE(form.ZoneButtonClick(0));
    EXPECT_EQ(shown, QStringList{"Alpha|Office|08:30 to 12:00 , 13:00 to 17:30|No Detail"});
    // Night has no row. On the server the click still succeeds without a message; on local tables
    // it returns false and reports the zone.
    EXPECT_EQ(form.ZoneButtonClick(1), server());
    if (!server()) EXPECT_EQ(Shown, QStringList{"Time Zone Night not found !"});
    else EXPECT_TRUE(Shown.isEmpty());
}

TEST_P(Details, ChangedDayTimerThroughEditSetsTheIndicator)
{
    // Set before the form is built, because the edit buttons depend on this option.
    IniCfg.Controllers.DirectALRTimer = true;
    TTzDetailForm d(db);
    ASSERT_TRUE(d.Locate("Bravo"));
    // The window is not shown in a test, so isVisible would be false in any case; isHidden tells
    // whether the button itself was hidden.
    EXPECT_FALSE(d.EditButtons[0]->isHidden());
    QString asked;
    // First case: the editor opens for Monday's timer but returns false, so the form must not
    // count as changed.
    d.EditTimer = [&](const QString &tag) {
        asked = tag;
        return false;
    };
    d.EditButtonClick(1);
    EXPECT_EQ(asked, "Office");
    EXPECT_FALSE(d.Changed);
    // Second case: the row is altered behind the form and true is returned. The label can read "No
    // Entry" only if the form fetches the record again.
    d.EditTimer = [&](const QString &) {
        kind->exec("update tzones set Monday_Timer='No Entry' where tag_name='Bravo'");
        return true;
    };
    d.EditButtonClick(1);
    EXPECT_TRUE(d.Changed);
    EXPECT_EQ(d.TimerLabels[1]->text(), "No Entry");
}

TEST_P(Details, TypingSearchesOnLocalTablesAndMovesCopyTheTag)
{
    TLocateTzForm form(db);
    ASSERT_EQ(form.Grid->rowCount(), 3);
    form.Grid->setCurrentCell(0, 0);
    form.SearchEdit->setText("B");
    form.SearchChanged("B");
    // From row 0, typing "B" moves to Bravo in row 1 on local tables, while the server kind stays
    // where it was.
    EXPECT_EQ(form.Grid->currentRow(), server() ? 0 : 1);
    // The move caused by typing must not copy "Bravo" over the typed letter, or the next key would
    // continue the wrong text. A move made in the grid does copy the tag.
    EXPECT_EQ(form.SearchEdit->text(), "B");
    form.Grid->setCurrentCell(2, 0);
    EXPECT_EQ(form.SearchEdit->text(), "Charlie");
    // With no zones there is no nearest row, and -1 says so.
    EXPECT_EQ(NearestZoneRow({}, "x"), -1);
}

// The search grid is titled by the time zones' own column names, not half by day names.
TEST_P(Details, TheSearchGridIsTitledByItsColumns)
{
    TLocateTzForm form(db);
    QStringList heads;
    for (int c = 0; c < form.Grid->columnCount(); ++c) heads << form.Grid->horizontalHeaderItem(c)->text();
    EXPECT_EQ(heads, (QStringList{"Tag_Name", "Sunday_Timer", "Monday_Timer", "Tuesday_Timer", "Wednesday_Timer", "Thursday_Timer",
                                  "Friday_Timer", "Saturday_Timer", "Holiday_Timer"}));
}

TEST_P(Details, FloorZonesOfAReaderAndTheirRanges)
{
    EXPECT_TRUE(ReaderFloorZones(db, "R1").isEmpty());
    // R1 has three rows but two different zones: Low is entered twice and must come back once.
    // Roof belongs to R2 and must stay out.
    ASSERT_TRUE(kind->exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_zone, FzNo) values ('A', 'R1', 'Low', '03'), ('B', 'R1', 'Low', '03'), "
                           "('C', 'R1', 'High', '04'), ('D', 'R2', 'Roof', '05')"));
    // High gets no row of its own, which makes it the missing zone in the second double click.
    ASSERT_TRUE(kind->exec("insert into flrzone (Tag_Name, From1, To1, From2, To2) values ('Low', '1', '5', '7', '7')"));
    const auto zones = ReaderFloorZones(db, "R1");
    ASSERT_EQ(zones.size(), 2);
    EXPECT_EQ(zones[0], (QPair<QString, QString>{"Low", "03"}));
    EXPECT_EQ(zones[1], (QPair<QString, QString>{"High", "04"}));
    TRdrFzForm form(db, "R1");
    QStringList opened;
    form.ShowDetail = [&](TFzDetailForm &d) { opened << d.NameLabel->text() + ":" + d.FromLabels[1]->text() + "-" + d.ToLabels[1]->text(); };
    form.GridDblClick(0);
    form.GridDblClick(1);
    // Label index 1 is the second range, hence 7-7 and not 1-5. High still opens, with blank
    // limits, and on local tables a message is shown too.
    EXPECT_EQ(opened, (QStringList{"Low:7-7", ":-"}));
    EXPECT_EQ(Shown, server() ? QStringList{} : QStringList{"Floor Zone High not found !"});
}
