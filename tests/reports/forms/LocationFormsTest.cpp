/*
 * Drives the transaction monitor, area trace, duration filter, holder look-up and movement
 * analysis windows against a real database under a fixed clock. The shared fixture sends modal
 * dialogs through one runner, which notes the dialog's class name in Modals and then lets the
 * test's Play function act as the operator. Tests seed their rows first, because the windows read
 * them when built or shown, then press buttons and check texts, colours and the reports handed to
 * Preview. The larger look-up tests compare whole lists with direct queries. Two of the suites run
 * on the server kind alone.
 */
#include "ReportsFixture.h"

#include "platform/Clock.h"
#include "platform/forms/ModalDialog.h"
#include "reports/forms/LocationForms.h"
#include "reports/forms/MovementForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QAbstractItemModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Modals is filled before Play is called, so a dialog is on record even when the test gave no
// Play. Both belong to the fixture object, and gtest makes a new one for each test, so nothing
// carries over.
class LocationForms : public ReportKindTest {
protected:
    void SetUp() override
    {
        ReportKindTest::SetUp();
        // Returning from the base SetUp does not stop this one, so a failed or skipped start is
        // checked for here. TearDown still runs after that, and has to cope with a clock and
        // runner that were not set.
        if (HasFatalFailure() || IsSkipped()) return;
        // Today is pinned to 13 December 2026, 10:07. The length of stay, the filter's preset date
        // and the week of the analysis are all worked out from it below.
        TestClock::Set(QDateTime(QDate(2026, 12, 13), QTime(10, 7)));
        SetModalRunner([this](QDialog &d) {
            Modals << QString::fromLatin1(d.metaObject()->className());
            // Calling an empty std::function throws, so without a Play the dialog counts as
            // cancelled.
            return Play ? Play(d) : int(QDialog::Rejected);
        });
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        TestClock::Release();
        ReportKindTest::TearDown();
    }
    // Puts a person into an area since 08:05:00 on the pinned day. The card number is made from
    // the staff number, so S1 gets CS1.
    void person(const QString &area, const QString &staff, const QString &name)
    {
        exec("insert into areaTRC (reader_tag, a_date, a_time, card_number, trancode, name, staff_number, department, area_tag) "
             "values ('R1', '20261213', '080500', :c, '0', :n, :s, 'Sales', :a)",
             {{"c", "C" + staff}, {"n", name}, {"s", staff}, {"a", area}});
    }
    QStringList Modals;
    std::function<int(QDialog &)> Play;
};

TEST_P(LocationForms, TheMonitorColoursItsRowsAndOpensOnlyCardEventsOfKnownCards)
{
    // Gives a column's name for the database kind in use; the local names contain blanks and need
    // quotes. The call is written this->server() because the parameter of the same name hides the
    // method.
    const auto col = [this](const char *local, const char *server) { return this->server() ? QString(server) : "\"" + QString(local) + "\""; };
    const QString insert = "insert into ONLINE (" + col("Seq", "seq") + "," + col("Card No", "card_no") + "," + col("Trans Code", "trans_code") + "," +
                           col("Type", "type") + ") values (:q, :c, :k, :t)";
    // One row for each of the types 2, 4, 1 and 3, with rising sequence values, so the grid rows 0
    // to 3 follow this order.
    exec(insert, {{"q", "2026-12-13 08:00:01.000"}, {"c", "000001"}, {"k", "0"}, {"t", 2}});
    exec(insert, {{"q", "2026-12-13 08:00:02.000"}, {"c", "000001"}, {"k", "4"}, {"t", 4}});
    exec(insert, {{"q", "2026-12-13 08:00:03.000"}, {"c", "000009"}, {"k", "0"}, {"t", 1}});
    exec(insert, {{"q", "2026-12-13 08:00:04.000"}, {"c", ""}, {"k", ""}, {"t", 3}});
    // Just card 000001 gets a holder, which leaves 000009 in the third row as a card nobody has.
    holder("S1", "000001", "ANN", "Free", "");
    TTransMonitorForm m(db);
    m.Create();
    // This is the window's own flag, not the fixture's list of messages. Create sets it before the
    // window is visible, and closing clears it.
    EXPECT_TRUE(m.Shown);
    ASSERT_EQ(m.Grid->rowCount(), 4);
    EXPECT_EQ(m.Grid->item(0, 0)->foreground().color(), QColor(Qt::red));
    EXPECT_EQ(m.Grid->item(1, 0)->foreground().color(), QColor(Qt::blue));
    EXPECT_EQ(m.Grid->item(3, 0)->foreground().color(), QColor(Qt::green));
    EXPECT_EQ(m.Grid->item(2, 0)->foreground().style(), Qt::NoBrush) << "type 1 keeps the grid's colour";
    EXPECT_EQ(m.Grid->item(3, 6)->text(), "Unknown Transaction Code");
    // The monitor opens on its last row, the one with the highest sequence value.
    EXPECT_EQ(m.Grid->currentRow(), 3);
    // Row 1 has a known card, so its code alone is the reason for refusing it. Row 3 has neither
    // card nor code, and row 7 lies outside the four rows.
    EXPECT_FALSE(m.RowDoubleClicked(1)) << "code 4";
    EXPECT_FALSE(m.RowDoubleClicked(2)) << "a card nobody has";
    EXPECT_FALSE(m.RowDoubleClicked(3));
    EXPECT_FALSE(m.RowDoubleClicked(7));
    EXPECT_TRUE(Modals.isEmpty());
    EXPECT_TRUE(m.RowDoubleClicked(0));
    // The one accepted row opens a detail window whose class depends on the database kind.
    EXPECT_EQ(Modals, QStringList{server() ? "TSQL_CardDetailForm" : "TCardDetailForm"});
    m.show();
    m.close();
    EXPECT_FALSE(m.Shown);
}

TEST_P(LocationForms, TheAreaTraceWindowSearchesRemovesAndRunsTheDurationReport)
{
    exec("insert into rdr_area (tag_name) values ('Hall')");
    exec("insert into rdr_area (tag_name) values ('Lobby')");
    person("Lobby", "S1", "ANN");
    person("Lobby", "S2", "BOB");
    TAreaTraceForm w(db);
    QStringList previews;
    // Stands in for the preview window and notes the title. The report arrives as const, so the
    // look-up is made on a copy.
    w.Preview = [&previews](const TBandReport &r) {
        TBandReport copy = r;
        previews << copy.Find("RepTitle")->Text;
    };
    // The headings are held as an ordinary row 0, so two areas make three rows: Hall in row 1 and
    // Lobby in row 2.
    ASSERT_EQ(w.StringGrid1->rowCount(), 3);
    EXPECT_EQ(w.StringGrid1->item(0, 2)->text(), "Head Count");
    EXPECT_EQ(w.StringGrid1->item(2, 2)->text(), "2");
    // The green background marks the chosen area, which is Hall at the start. Both people are in
    // Lobby, yet the total already counts them.
    EXPECT_EQ(w.StringGrid1->item(1, 0)->background().color(), QColor(128, 255, 128));
    EXPECT_EQ(w.Total_Panel->text(), "2");

    w.DBLookupComboBox1->setEditText("ann");
    // The search ignores case and is not bound to the chosen area: "ann" moves the mark to Lobby
    // and selects her row there.
    w.Button7->click();
    EXPECT_EQ(w.windowTitle(), "Area Trace: Viewing [Lobby]");
    EXPECT_EQ(w.StringGrid1->item(2, 0)->background().color(), QColor(128, 255, 128));
    EXPECT_EQ(w.DBGrid1->currentRow(), 0);
    // In at 08:05 and now 10:07 makes a stay of 2 hours 2 minutes.
    EXPECT_EQ(w.DBGrid1->item(0, 6)->text(), "02:02");
    w.DBLookupComboBox1->setEditText("nobody");
    w.Button7->click();
    EXPECT_EQ(Shown.value(0), "Not Found !");

    // Remove asks first; "No" keeps the person.
    w.DBGrid1->setCurrentCell(1, 0);
    // Answers holds the replies to the questions to come, as button positions: 1 is "No" here and
    // 0 is "Yes".
    Answers = {1};
    w.Button8->click();
    EXPECT_EQ(w.Total_Panel->text(), "2");
    Answers = {0};
    w.Button8->click();
    // The name in the question comes from the current row, BOB in row 1, and not from the last
    // search.
    EXPECT_EQ(Shown.last(), "Remove BOB from the area ?");
    EXPECT_EQ(w.Total_Panel->text(), "1");
    // The head count of Lobby in the area grid has to drop together with the total.
    EXPECT_EQ(w.StringGrid1->item(2, 2)->text(), "1");
    EXPECT_TRUE(w.AutoRefresh->isChecked());

    w.Button5->click();
    EXPECT_EQ(previews, QStringList{"Area Trace: ALL"});

    // Cancel in the filter: no report. OK on an empty range: "No Data !".
    Shown.clear();
    // Play is not set yet, so the runner rejects the filter.
    w.Button9->click();
    EXPECT_EQ(Modals.last(), "TFilterForm");
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_EQ(previews.size(), 1);
    // Types a range and presses OK as an operator would. The cast is unchecked, so this Play must
    // stay in use just while the filter is the dialog being opened.
    Play = [](QDialog &d) {
        auto &f = static_cast<TFilterForm &>(d);
        f.MaskEdit1->setText("01/12/2026");
        f.MaskEdit2->setText("31/12/2026");
        f.Button2->click();
        return int(f.result());
    };
    w.Button9->click();
    EXPECT_EQ(Shown, QStringList{"No Data !"});
    // A stay on 5 December, inside the typed range. From 0900 to 1015 is 75 minutes, which matches
    // duration_min.
    exec("insert into AreaT_Trans (ADate, ATime, Spare1, Staff_number, Name, Card_number, user1, duration_min, area_tag) "
         "values ('20261205', '1015', '0900', 'S1', 'ANN', 'CS1', 'Sales', '75', 'Lobby')");
    // The same Play answers again with the same dates, so the new row is what turns "No Data !"
    // into a report.
    w.Button9->click();
    EXPECT_EQ(previews.last(), "Area Trace - Duration Report");
}

// Result.Accepted is the filter's verdict: a refused OK leaves it false and the window can be
// corrected and confirmed again.
TEST_P(LocationForms, TheFilterKeepsAWrongDateOpenAndOffersItsLookUpsOnlyNetworked)
{
    exec("insert into rdr_area (tag_name) values ('Hall')");
    exec("insert into rdr_area (tag_name) values ('Lobby')");
    TFilterForm f(db);
    // On the server the area boxes start on the first and last tag and the date on today. Locally
    // the lists stay empty and the date shows just the separators of its mask.
    if (server()) {
        EXPECT_EQ(f.DBLK_F1->currentText(), "Hall");
        EXPECT_EQ(f.DBLK_T1->currentText(), "Lobby");
        EXPECT_EQ(f.MaskEdit1->text(), "13/12/2026");
    } else {
        EXPECT_EQ(f.DBLK_F1->count(), 0);
        EXPECT_EQ(f.MaskEdit1->text(), "//");
    }
    // February has no 31st, so this fits the mask but is not a date. OK must give one message and
    // accept nothing.
    f.MaskEdit1->setText("31/02/2026");
    f.MaskEdit2->setText("01/03/2026");
    f.OkClick();
    EXPECT_FALSE(f.Result.Accepted);
    ASSERT_EQ(Shown.size(), 1);
    f.MaskEdit1->setText("28/02/2026");
    f.OkClick();
    EXPECT_TRUE(f.Result.Accepted);
    // Dates are typed as day/month/year and handed on as yyyyMMdd: 28/02/2026 becomes 20260228.
    EXPECT_EQ(f.Result.DateFrom, "20260228");
    EXPECT_EQ(f.Result.DateTo, "20260301");
}

TEST_P(LocationForms, LocateMarksTheReaderAndTakesTheMarkAwayOnEachChangeAndClose)
{
    exec("insert into rdrmain (Tag_Name, InArea, OutArea, Floor_Plan) values ('R1', 'Office', 'Street', 'GF')");
    const QString loc = server() ? "last_location" : "\"last location\"";
    // The two holders are crossed on purpose: by staff number S1 (ZED) comes first, by name AMY
    // does. AMY's last reader, GONE, has no row in rdrmain.
    exec("insert into cards (staff_number, card_number, name, " + loc + ", last_transaction) values ('S1', '000002', 'ZED', 'R1', '0')");
    exec("insert into cards (staff_number, card_number, name, " + loc + ", last_transaction) values ('S2', '000001', 'AMY', 'GONE', '9')");
    QStringList map;
    // The hooks write the map's calls into one list, so their order can be checked as well as
    // their number.
    TLocateMapHooks hooks;
    hooks.ShowFinger = [&map](const QString &tag) { map << "show " + tag; };
    hooks.HideFinger = [&map] { map << "hide"; };
    TLocateCardHolderForm f(db, hooks);
    f.show();
    EXPECT_EQ(f.DBLookupCombo1->currentText(), "S1");
    EXPECT_EQ(f.DBLabel3D1->text(), "Office");
    EXPECT_EQ(f.Edit4->text(), "ZED");
    EXPECT_EQ(f.Edit1->text(), "GF");
    // The first holder is located without a choice being made, and the reader is marked once.
    EXPECT_EQ(map, QStringList{"show R1"});
    // Switching to names shows the first name at once: a reader no longer there.
    f.ByButton[2]->setChecked(true);
    EXPECT_EQ(f.DBLookupCombo1->currentText(), "AMY");
    EXPECT_EQ(f.Edit4->text(), "S2");
    EXPECT_EQ(f.DBLabel3D1->text(), "Not Found");
    EXPECT_TRUE(f.Edit1->text().isEmpty());
    // The old mark is taken away although there is no new reader to show; otherwise R1 would stay
    // marked for AMY.
    EXPECT_EQ(map, (QStringList{"show R1", "hide"}));
    f.DBLookupCombo1->setCurrentText("ZED");
    EXPECT_EQ(map.last(), "show R1");
    f.DBLookupCombo1->setCurrentText("NOBODY");
    // An unknown holder gives this text, while a known holder at an unknown reader gives "Not
    // Found" as above.
    EXPECT_EQ(f.DBLabel3D1->text(), " Not Found !");
    EXPECT_FALSE(f.DBLabel3D2->isVisible());
    f.DBLookupCombo1->setCurrentText("ZED");
    f.Button1->click();
    // Leaving through the button has to clear the mark of ZED's reader, and the located device
    // with it.
    EXPECT_EQ(map.last(), "hide");
    EXPECT_TRUE(f.LocatedDevice.isEmpty());
    EXPECT_TRUE(f.DBImage1->pixmap().isNull()) << "no photo file";
}

INSTANTIATE_TEST_SUITE_P(Kinds, LocationForms, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// The look-up lists of a site of thousands of holders in a few departments, against the
// holders table itself.
class LocationLookUps : public LocationForms {
protected:
    // Returns the first column as trimmed text, in the order the database sorts it, so the lists
    // are not held against Qt's idea of order.
    QStringList column(const QString &sql)
    {
        QStringList out;
        QSqlQuery q(db.Database1.Handle());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next()) out << q.value(0).toString().trimmed();
        return out;
    }
    static QStringList items(const QComboBox *box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
};

TEST_P(LocationLookUps, EveryRangeOffersEachValueOnceInOrderAndTheReportTakesThePickedDepartment)
{
    // Every fiftieth holder has an empty department and the rest get g % 7, so there are 7 + 1 = 8
    // values. The statement uses generate_series and the :: cast of PostgreSQL.
    exec("insert into cards (staff_number, card_number, name, user1) select 'S' || lpad(g::text, 5, '0'), lpad(g::text, 6, '0'), "
         "'Holder ' || (g * 37 % 3000), case when g % 50 = 0 then '' else 'Dept ' || (g % 7) end from generate_series(1, 3000) g");
    exec("insert into rdr_area (tag_name) values ('Hall')");
    exec("insert into rdr_area (tag_name) values ('Lobby')");
    // Two stays on the pinned day, in Dept 1 and Dept 2. The date range lets the first one through
    // and would let the second through too, so the department is what separates them.
    exec("insert into AreaT_Trans (ADate, ATime, Spare1, Staff_number, Name, Card_number, user1, duration_min, area_tag) "
         "values ('20261213', '1015', '0900', 'S00001', 'Holder 37', '000001', 'Dept 1', '75', 'Lobby')");
    exec("insert into AreaT_Trans (ADate, ATime, Spare1, Staff_number, Name, Card_number, user1, duration_min, area_tag) "
         "values ('20261213', '1115', '0900', 'S00002', 'Holder 74', '000002', 'Dept 2', '135', 'Hall')");
    const QStringList departments = column("select distinct user1 from cards order by user1");
    ASSERT_EQ(departments.size(), 8) << "seven departments and the empty one";
    const QStringList staff = column("select staff_number from cards order by staff_number");
    ASSERT_EQ(staff.size(), 3000);

    TAreaTraceForm w(db);
    std::shared_ptr<TReportData> reported;
    // Keeps a share of the report's data, so the rows can still be read after the preview call has
    // returned.
    w.Preview = [&reported](const TBandReport &r) { reported = r.Data; };
    QStringList seenDepartments, seenStaff, seenAreas, ends;
    // The lists and the preset ends are copied before anything is picked, as picking changes the
    // current texts.
    Play = [&](QDialog &d) {
        auto &f = static_cast<TFilterForm &>(d);
        seenDepartments = items(f.DBLK_Dpt1);
        seenStaff = items(f.DBLK_Stf2);
        seenAreas = items(f.DBLK_T1);
        ends = {f.DBLK_Stf1->currentText(), f.DBLK_Stf2->currentText(), f.DBLK_Dpt1->currentText(), f.DBLK_Dpt2->currentText()};
        EXPECT_EQ(items(f.DBLK_Dpt2), seenDepartments);
        // One department from the lists, by the keyboard as an operator picks it.
        f.DBLK_Dpt1->setFocus();
        f.DBLK_Dpt1->setCurrentIndex(int(departments.indexOf("Dept 1")));
        f.DBLK_Dpt2->setCurrentIndex(int(departments.indexOf("Dept 1")));
        EXPECT_EQ(f.DBLK_Dpt1->currentText(), "Dept 1") << "the two ends keep their own choice";
        f.Button2->click();
        return int(f.result());
    };
    w.Button9->click();
    EXPECT_EQ(Modals.value(0), "TFilterForm");
    EXPECT_EQ(seenDepartments, departments);
    EXPECT_EQ(seenStaff, staff);
    EXPECT_EQ(seenAreas, (QStringList{"Hall", "Lobby"}));
    // Untouched, a range covers everything: its first box stands on the lowest value and its
    // second on the highest. For departments the lowest is the empty one.
    EXPECT_EQ(ends, (QStringList{staff.first(), staff.last(), departments.first(), departments.last()}));
    ASSERT_TRUE(reported);
    // The column is found by name, so its place in the report may change. A result of -1 stops the
    // test before it is used as an index.
    const qsizetype staffAt = reported->Columns().indexOf("staff_number");
    ASSERT_GE(staffAt, 0);
    QStringList stays, values;
    // Starts at the first row however far the report has read already.
    reported->Rewind();
    while (reported->Next(values)) stays << values.value(staffAt).trimmed();
    EXPECT_EQ(stays, QStringList{"S00001"}) << "only the picked department's stay";

    // Locating a holder offers every holder once, in the order of the look-up chosen.
    TLocateCardHolderForm locate(db, {});
    locate.show();
    EXPECT_EQ(items(locate.DBLookupCombo1), staff);
    // Button 2 lists names and button 1 card numbers; staff numbers are the list the window opens
    // with.
    locate.ByButton[2]->setChecked(true);
    EXPECT_EQ(items(locate.DBLookupCombo1), column("select name from cards order by name"));
    EXPECT_EQ(locate.DBLookupCombo1->currentText(), column("select name from cards order by name").first());
    locate.ByButton[1]->setChecked(true);
    EXPECT_EQ(items(locate.DBLookupCombo1), column("select card_number from cards order by card_number"));
    locate.DBLookupCombo1->setCurrentText("000002");
    // Card 000002 belongs to g = 2, whose name is 2 * 37 % 3000 = 74.
    EXPECT_EQ(locate.Edit4->text(), "Holder 74");
}

// The seeding above is PostgreSQL's own SQL, so the local kind is left out.
INSTANTIATE_TEST_SUITE_P(Kinds, LocationLookUps, ::testing::Values(DbKind::Server), KindName);

// The analysis needs the server's transaction table.
class MovementForms : public LocationForms {};

TEST_P(MovementForms, TheAnalysisShowsTheWeekEndingTodayAndListsDetailsByDay)
{
    exec("insert into cards (staff_number, card_number, name) values ('S1', '000001', 'ANN')");
    exec("insert into trans (card_no, date, time, trans_code, device_name) values ('000001', '20261213', '080000', '0', 'D1')");
    exec("insert into trans (card_no, date, time, trans_code, device_name) values ('000001', '20261212', '170000', '9', 'D1')");
    // The analysis keeps a pointer to the detail window. Declared first, the detail window is
    // destroyed last.
    TBADetailForm detail(db);
    TBAnaForm a(db, &detail, {});
    EXPECT_EQ(a.windowTitle(), "Staff Movement Analysis : ANN (000001)");
    a.show();
    EXPECT_EQ(detail.windowTitle(), " ANN (000001)");
    // The week is today and the six days before it: 13 - 6 = 7 December.
    EXPECT_EQ(a.WeekStart.date(), QDate(2026, 12, 7));
    EXPECT_EQ(a.Week.Days, 7);
    EXPECT_EQ(detail.Rows.size(), 2);
    a.Button2->click();
    EXPECT_EQ(a.WeekStart.date(), QDate(2026, 12, 7)) << "next week does not pass today";
    a.Button3->click();
    // One week back is 30 November to 6 December, which holds neither of the two transactions, so
    // the detail list empties.
    EXPECT_EQ(a.WeekStart.date(), QDate(2026, 11, 30));
    EXPECT_TRUE(detail.Rows.isEmpty());
    a.Button2->click();
    // Days 7 to 11 are strips of 30, the 12th and 13th charts of one door.
    a.Released = QPoint(50, 10 + 5 * 30 + 10);
    // The release point has y = 10 + 5 * 30 + 10 = 170. Below the top margin of 10, five strips of
    // 30 end at 160, so this is 10 into the sixth day, the 12th.
    a.ImageDoubleClick();
    ASSERT_EQ(detail.Rows.size(), 1);
    EXPECT_EQ(detail.DBGrid1->item(0, 3)->text(), "Out");
    EXPECT_EQ(detail.DBGrid1->item(0, 1)->text(), "12/12/2026");
    EXPECT_TRUE(detail.isVisible());
    EXPECT_FALSE(detail.Button6->isHidden());
    a.Released = QPoint(50, 890);
    a.ImageDoubleClick();
    EXPECT_EQ(detail.Rows.size(), 1) << "below the last day the list stays";
    // The hook answers in place of the staff dialog. BOB is not in the cards table, so the title
    // must come from the pick itself.
    a.PickStaff = [] { return TStaffPick{"BOB", "", "000002"}; };
    a.Button7->click();
    EXPECT_EQ(a.StaffCard, "000002");
    EXPECT_EQ(a.windowTitle(), "Staff Movement Analysis : BOB (000002)");
    EXPECT_TRUE(detail.Rows.isEmpty());
    a.Button4->click();
    EXPECT_FALSE(detail.isVisible());

    // The pick list is also tried on its own: part of a card number is typed and the single holder
    // is taken with OK.
    TSMStaffListForm picker(db, {});
    ASSERT_EQ(picker.Rows.size(), 1);
    picker.ByButton[2]->setChecked(true);
    picker.Edit1->setText("0000");
    picker.Button3->click();
    picker.Button1->click();
    EXPECT_EQ(picker.PickedCard, "000001");
}

TEST_P(MovementForms, TheStaffButtonListsEveryHolderByNameAndTheFoundOneIsAnalysed)
{
    // 37 and 3000 share no factor, so the 3000 names are all different and sorting by name leaves
    // no ties. Padding to four digits keeps the text in numeric order.
    exec("insert into cards (staff_number, card_number, name, user1) select 'S' || lpad(g::text, 5, '0'), lpad(g::text, 6, '0'), "
         "'Holder ' || lpad((g * 37 % 3000)::text, 4, '0'), 'Dept ' || (g % 7) from generate_series(1, 3000) g");
    QList<QStringList> wanted;
    {
        QSqlQuery q(db.Database1.Handle());
        ASSERT_TRUE(q.exec("select name, staff_number, card_number from cards order by name"));
        while (q.next()) wanted << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    }
    ASSERT_EQ(wanted.size(), 3000);
    QList<QStringList> listed;
    QString current;
    Play = [&](QDialog &d) {
        auto *picker = dynamic_cast<TSMStaffListForm *>(&d);
        if (!picker) return int(QDialog::Rejected);
        picker->show();
        const QAbstractItemModel *m = picker->Grid->model();
        // The rows are read before the search, while the list is as it was opened.
        for (int r = 0; r < m->rowCount(); ++r) listed << QStringList{m->index(r, 0).data().toString(), m->index(r, 1).data().toString(), m->index(r, 2).data().toString()};
        current = m->index(picker->Grid->currentIndex().row(), 0).data().toString();
        // Found by card number from the keyboard, then taken with OK.
        picker->ByButton[2]->setChecked(true);
        picker->Edit1->setText("002345");
        // Return in the edit has to start the search without closing the list, since the grid is
        // read right after it.
        QTest::keyClick(picker->Edit1, Qt::Key_Return);
        EXPECT_EQ(m->index(picker->Grid->currentIndex().row(), 2).data().toString(), "002345");
        picker->Button1->click();
        return int(picker->result());
    };
    TBADetailForm detail(db);
    TBAnaForm a(db, &detail, {});
    a.show();
    a.Button7->click();
    EXPECT_EQ(Modals.value(0), "TSMStaffListForm");
    EXPECT_EQ(listed, wanted);
    EXPECT_EQ(current, wanted.first().value(0)) << "the first row is current";
    EXPECT_EQ(a.StaffCard, "002345");
    // The expected name is worked out with the seeding formula: 2345 * 37 = 86765, and 86765 %
    // 3000 = 2765, so "Holder 2765".
    const QString name = QStringLiteral("Holder %1").arg(2345 * 37 % 3000, 4, 10, QLatin1Char('0'));
    EXPECT_EQ(a.windowTitle(), "Staff Movement Analysis : " + name + " (002345)");
}

INSTANTIATE_TEST_SUITE_P(Kinds, MovementForms, ::testing::Values(DbKind::Server), KindName);

} // namespace
