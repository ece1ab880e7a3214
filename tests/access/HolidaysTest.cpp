// Holidays and holiday sets on both kinds: the 20-date limit, the date formats and stored
// texts, repeated dates, the attendance mirrors with quotes in the texts, and the department
// assignments of the sets.

#include "KindDb.h"
#include "access/Holidays.h"
#include "access/forms/HolidayCalendar.h"
#include "access/forms/HolidayDateDlg.h"
#include "access/forms/HolidaySetDlg.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

namespace {

// One statement handed to the attendance link, with its named parameters. Tests install the
// fixture's capture() as AttendanceSQL on a list or a set, work through the dialogs or the classes
// behind them, and compare the collected statements, whose order matters.
struct Mirrored {
    QString sql;
    QVariantMap params;
};

// Fixture for both database kinds. Message boxes are recorded in Shown and answered with Answer,
// and the statements for the attendance link end up in Mirror instead of a second database.
class HolidayTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        // The clock is fixed, so that no result depends on the day the tests are run.
        TestClock::Set(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return Answer;
        });
    }
    void TearDown() override
    {
        TestClock::Release();
        // The responder holds a pointer to this fixture and must be gone before the fixture is
        // destroyed. The clock, the settings and the date flags are global too and would carry
        // over into the next test.
        MsgBox::SetResponder(nullptr);
        IniCfg = TIniSettings{};
        YmdDates = false;
        IntlMode = false;
    }
    bool server() const { return GetParam() == DbKind::Server; }
    // The returned function refers to this fixture and always reports success, so these tests
    // cover the statements sent and not a failing link.
    TAttendanceSQL capture()
    {
        return [this](const QString &sql, const QVariantMap &p) {
            Mirror.append({sql, p});
            return true;
        };
    }
    QStringList mirroredSql() const
    {
        QStringList l;
        for (const Mirrored &m : Mirror) l << m.sql;
        return l;
    }
    QString storedDate(const QString &desc)
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, "select * from holdate where description=:d", {{"d", desc}}, true)) return "<none>";
        return q.FieldByName("Date").AsString().trimmed();
    }
    // Adds holidays on 1 January 2025 and the days after it, named H1, H2 and so on. All dates lie
    // in one month, so count must not pass 31.
    void fill(int count)
    {
        for (int i = 1; i <= count; ++i) {
            const QDate d(2025, 1, i);
            // The server database keeps the date as a text of digits, the local tables as a real
            // date, so the bound value differs by kind.
            ASSERT_TRUE(kind->exec("insert into holdate values(:d,:s)",
                                   {{"d", server() ? QVariant(HolidayDigits(d)) : QVariant(d)}, {"s", QString("H%1").arg(i)}}));
        }
    }

    // Members are destroyed in reverse order: kind goes first, then db, and the folder last.
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    QStringList Shown;
    QList<Mirrored> Mirror;
    // Index of the button pressed in every box; 0 is Yes in the delete questions.
    int Answer = 0;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, HolidayTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// Needs no database. Two-digit years fall in two centuries: 89 becomes 2089 and 95 becomes 1995. A
// day the month lacks, letters and an empty date mask are all refused.
TEST(HolidayDates, FormatsAndTwoDigitYears)
{
    struct Case {
        const char *text, *format;
        QDate expected;
    } cases[] = {
        {"25/12/2025", "dd/mm/yyyy", QDate(2025, 12, 25)}, {"2025/12/25", "yyyy/mm/dd", QDate(2025, 12, 25)},
        {"01/02/89", "dd/mm/yyyy", QDate(2089, 2, 1)},     {"01/02/95", "dd/mm/yyyy", QDate(1995, 2, 1)},
        {"31/02/2025", "dd/mm/yyyy", QDate()},             {"ab/12/2025", "dd/mm/yyyy", QDate()},
        {"  /  /    ", "dd/mm/yyyy", QDate()},
    };
    for (const Case &c : cases) {
        QDate d;
        QString error;
        EXPECT_EQ(ParseHolidayDate(c.text, c.format, d, error), c.expected.isValid()) << c.text;
        // A refused text has to leave an invalid date behind, not one that is partly parsed.
        EXPECT_EQ(d, c.expected) << c.text;
        if (!c.expected.isValid()) {
            // The message quotes the trimmed text, so the empty mask appears as '/  /'.
            EXPECT_EQ(error, QString("'") + QString(c.text).trimmed() + "' is not a valid date");
        }
    }
}

TEST_P(HolidayTest, TwentyFirstHolidayIsRefusedFromButtonAndCalendar)
{
    fill(20);
    THolidayDateDlg dlg(db);
    dlg.show();
    EXPECT_EQ(dlg.Grid->rowCount(), 20);
    dlg.AddButtonClick();
    // 1 May is not among the 20 dates of January, so the refusal can only come from the limit.
    dlg.CalendarDoubleClick(QDate(2025, 5, 1));
    EXPECT_EQ(Shown, (QStringList{"Maximum 20 Holidays only !", "Maximum 20 Holidays only !"}));
    // The dialog must not enter the Adding mode when the list is full.
    EXPECT_EQ(dlg.Mode(), THolidayDateDlg::Browse);
    QString error;
    // The list enforces the limit on its own too, so a caller that goes past the dialog is stopped
    // as well.
    EXPECT_EQ(dlg.List.Add("01/06/2025", "x", error), THolidaySave::Full);
}

TEST_P(HolidayTest, DatesAreStoredAsTheKindKeepsThemAndShownInTheDialogsFormat)
{
    struct Case {
        bool ymd;
        const char *typed, *desc, *shown;
    } cases[] = {
        {true, "2025/12/25", "Christmas", "2025/12/25"},
        {false, "01/05/2025", "Labour Day", "01/05/2025"},
    };
    for (const Case &c : cases) {
        // The flag is set before the dialog is built, so that each dialog works in one format from
        // the start.
        YmdDates = c.ymd;
        THolidayDateDlg dlg(db);
        dlg.show();
        dlg.AddButtonClick();
        ASSERT_EQ(dlg.Mode(), THolidayDateDlg::Adding);
        EXPECT_FALSE(dlg.DateEdit->isReadOnly());
        dlg.DateEdit->setText(c.typed);
        dlg.DescEdit->setText(c.desc);
        // In the Adding mode this button saves the new row, and the return to Browse shows that
        // the save succeeded.
        dlg.EditButtonClick();
        EXPECT_EQ(dlg.Mode(), THolidayDateDlg::Browse) << Shown.join('\n').toStdString();
        QDate d;
        QString e;
        ParseHolidayDate(c.typed, HolidayDateFormat(), d, e);
        // The stored form must not depend on the format typed: local tables give 2025-12-25 for
        // Christmas, the server database the same day as digits.
        EXPECT_EQ(storedDate(c.desc), server() ? HolidayDigits(d) : d.toString(Qt::ISODate));
        // The row is looked up by its description, so the test does not rely on the order of the
        // list; the same index is then used in the grid.
        int row = -1;
        for (int r = 0; r < dlg.List.Rows().size(); ++r)
            if (dlg.List.Rows()[r].Description == c.desc) row = r;
        ASSERT_GE(row, 0);
        EXPECT_EQ(dlg.Grid->item(row, 0)->text(), c.shown);
    }
    // The same date again is refused with the text typed.
    YmdDates = false;
    THolidayDateDlg dlg(db);
    dlg.show();
    dlg.AddButtonClick();
    // The first case stored this day as 2025/12/25. Finding it again from another format shows
    // that dates are compared and not the texts typed.
    dlg.DateEdit->setText("25/12/2025");
    dlg.EditButtonClick();
    EXPECT_EQ(Shown.last(), "25/12/2025 is already defined.");
    EXPECT_EQ(dlg.Mode(), THolidayDateDlg::Adding);
}

TEST_P(HolidayTest, QuotesSaveAndTheMirrorsFollowTheKindsLinks)
{
    IniCfg.Options.ZWTMS = true;
    IniCfg.Options.Sulcrin_Link = true;
    THolidayList list(db);
    list.AttendanceSQL = capture();
    QString error;
    ASSERT_EQ(list.Add("01/01/2026", "New Year's Day", error), THolidaySave::Saved) << error.toStdString();
    ASSERT_EQ(list.Rows().size(), 1);
    EXPECT_EQ(list.Rows()[0].Description, "New Year's Day");
    const QStringList saveLocal{"delete from holdate where  holdate.\"date\"=:d", "insert into holdate values(:d,:s)"};
    // Both kinds mirror a save as a delete followed by an insert, so a date the attendance side
    // already has is replaced and not doubled. Only the delete statement differs.
    const QStringList saveServer{"delete from holdate where date=:d", "insert into holdate values(:d,:s)"};
    EXPECT_EQ(mirroredSql(), server() ? saveServer : saveLocal);
    // The apostrophe travels as a bound parameter, so it arrives as typed and is not doubled.
    EXPECT_EQ(Mirror.last().params.value("s").toString(), "New Year's Day");
    // The mirror gets the date as digits from both kinds, even though the local tables store a
    // real date.
    EXPECT_EQ(Mirror.last().params.value("d").toString(), "20260101");
    Mirror.clear();
    ASSERT_TRUE(list.Edit(QDate(2026, 1, 1), "Year's start"));
    EXPECT_EQ(list.Rows()[0].Description, "Year's start");
    EXPECT_EQ(list.Rows()[0].Date, QDate(2026, 1, 1));
    Mirror.clear();
    ASSERT_TRUE(list.Delete(QDate(2026, 1, 1)));
    EXPECT_TRUE(list.Rows().isEmpty());
    QStringList del{"delete from holdate where  holdate.\"date\"=:d"};
    // A delete on the server database is mirrored twice, first with its own statement and then
    // with the one the local tables use, whereas a save sent only its own.
    if (server()) del.prepend("delete from holdate where date=:d");
    EXPECT_EQ(mirroredSql(), del);
}

TEST_P(HolidayTest, ClosingAfterAChangeReplacesTheAttendanceListOnLocalTables)
{
    fill(2);
    THolidayDateDlg dlg(db);
    dlg.List.AttendanceSQL = capture();
    dlg.show();
    // Row 1 is 2 January, so 1 January is the one holiday left to be sent on closing.
    dlg.Grid->setCurrentCell(1, 0);
    dlg.DelButtonClick(); // answered Yes
    ASSERT_EQ(dlg.List.Rows().size(), 1);
    // Drops whatever the delete itself mirrored, so only the statements of the close are compared.
    Mirror.clear();
    dlg.CloseButtonClick();
    if (server()) {
        EXPECT_TRUE(Mirror.isEmpty());
    } else {
        // The close empties the attendance list and inserts every remaining holiday, here just
        // one.
        EXPECT_EQ(mirroredSql(), (QStringList{"delete from holdate", "insert into holdate values(:d,:s)"}));
        EXPECT_EQ(Mirror.last().params.value("d").toString(), "20250101");
    }
}

TEST_P(HolidayTest, EditingChangesOnlyTheDescription)
{
    fill(1);
    THolidayDateDlg dlg(db);
    dlg.show();
    // The first press opens the row for editing and the second one below saves it. The date stays
    // read-only throughout, because Edit finds the holiday by its date.
    dlg.EditButtonClick();
    ASSERT_EQ(dlg.Mode(), THolidayDateDlg::Editing);
    EXPECT_TRUE(dlg.DateEdit->isReadOnly());
    EXPECT_FALSE(dlg.DescEdit->isReadOnly());
    EXPECT_FALSE(dlg.DelButton->isEnabled());
    dlg.DescEdit->setText("Changed");
    dlg.EditButtonClick();
    ASSERT_EQ(dlg.List.Rows().size(), 1);
    EXPECT_EQ(dlg.List.Rows()[0].Date, QDate(2025, 1, 1));
    EXPECT_EQ(dlg.List.Rows()[0].Description, "Changed");
}

TEST_P(HolidayTest, SetsDatesDepartmentsAndThePurge)
{
    for (const char *d : {"ENG", "HR", "OPS"}) ASSERT_TRUE(kind->exec("insert into user1 (tag_name) values (:t)", {{"t", d}}));
    // GONE is not in user1. Opening the dialog must remove this assignment, which is checked
    // before any set is added.
    ASSERT_TRUE(kind->exec("insert into HSDept (Holiday_Tag, Department) values ('OLD', 'GONE')"));
    IniCfg.Options.Vandrel_Link = true;
    THolidaySetDlg dlg(db);
    dlg.Sets.AttendanceSQL = capture();
    dlg.show();
    EXPECT_EQ(dlg.SetTagEdit->text(), "");
    EXPECT_FALSE(kind->exec("select * from HSDept where department='GONE'", {}, true));

    dlg.SetAddButtonClick();
    dlg.SetTagEdit->setText("MY");
    dlg.SetDescEdit->setText("Malaysia's");
    dlg.SetEditButtonClick();
    ASSERT_EQ(dlg.CurrentSet(), "MY");
    EXPECT_EQ(dlg.FreeDeptList->count(), 3);
    // The departments are listed as ENG, HR, OPS, so row 1 is HR.
    dlg.FreeDeptList->setCurrentRow(1);
    dlg.AssignButtonClick();
    EXPECT_EQ(dlg.SetDeptList->item(0)->text(), "HR");
    EXPECT_EQ(dlg.FreeDeptList->count(), 2);
    dlg.ReleaseButtonClick();
    EXPECT_EQ(dlg.SetDeptList->count(), 0);
    EXPECT_EQ(dlg.FreeDeptList->count(), 3);
    dlg.AssignButtonClick(); // no selection: the first free department
    EXPECT_EQ(dlg.SetDeptList->item(0)->text(), "ENG");

    for (int day = 1; day <= 20; ++day) {
        dlg.DateAddButtonClick();
        // The day is padded with zeros to match dd/mm/yyyy, giving 01/04/2025 to 20/04/2025 and
        // filling the set exactly to its limit.
        dlg.DateEdit->setText(QString::asprintf("%02d/04/2025", day));
        dlg.DescEdit->setText("Day's off");
        dlg.DateEditButtonClick();
    }
    EXPECT_EQ(dlg.DateGrid->rowCount(), 20);
    EXPECT_EQ(dlg.DateGrid->item(0, 0)->text(), "01/04/2025");
    EXPECT_EQ(Mirror.last().sql, "insert into hsdet(tag_name,h_date,h_desc) values(:t,:d,:s)");
    dlg.DateAddButtonClick();
    EXPECT_EQ(Shown.last(), "Maximum 20 Holidays only !");
    QString error;
    // 1 April is already in the set, yet the answer is Full: the limit is checked before the
    // repeated date.
    EXPECT_EQ(dlg.Sets.AddDate("MY", "01/04/2025", "x", error), THolidaySave::Full);

    // Saving the description keeps the dates and departments.
    dlg.SetEditButtonClick();
    dlg.SetDescEdit->setText("Changed");
    dlg.SetEditButtonClick();
    EXPECT_EQ(dlg.SetDescEdit->text(), "Changed");
    EXPECT_EQ(dlg.DateGrid->rowCount(), 20);
    EXPECT_EQ(dlg.SetDeptList->count(), 1);

    // A department deleted from user1 loses its set the next time the dialog opens.
    ASSERT_TRUE(kind->exec("delete from user1 where tag_name='ENG'"));
    // A second dialog is opened while the first still exists, because the purge runs on opening.
    // ENG was the only department of the set, so none is left.
    THolidaySetDlg again(db);
    again.show();
    EXPECT_EQ(again.SetDeptList->count(), 0);

    Mirror.clear();
    dlg.SetDelButtonClick(); // answered Yes
    EXPECT_EQ(dlg.SetTagEdit->text(), "");
    EXPECT_FALSE(kind->exec("select * from HSDet where tag_name='MY'", {}, true));
    EXPECT_FALSE(kind->exec("select * from HSMain where tag_name='MY'", {}, true));
    // The dates and the departments of the set are mirrored as deleted; no statement is sent for
    // HSMain.
    EXPECT_EQ(mirroredSql(), (QStringList{"delete from HSDet where tag_name=:t", "delete from HSDept where holiday_tag=:t"}));
}

// Works on the sets without a dialog, in the dd/mm/yyyy format, so 09/08/2025 is 9 August.
TEST_P(HolidayTest, ASetRefusesADateItHoldsAlready)
{
    THolidaySets sets(db);
    ASSERT_TRUE(sets.SaveSet("SG", "Singapore"));
    QString error;
    EXPECT_EQ(sets.AddDate("SG", "09/08/2025", "National Day", error), THolidaySave::Saved);
    EXPECT_EQ(sets.AddDate("SG", "09/08/2025", "Again", error), THolidaySave::AlreadyDefined);
    EXPECT_EQ(error, "09/08/2025 is already defined.");
    // September has 30 days, so the text fails as a date before anything is stored.
    EXPECT_EQ(sets.AddDate("SG", "31/09/2025", "Bad", error), THolidaySave::InvalidDate);
    ASSERT_TRUE(sets.EditDate("SG", QDate(2025, 8, 9), "National Day's"));
    const QList<THoliday> dates = sets.Dates("SG");
    // One date is left, which shows that neither the repeated nor the invalid one was added.
    ASSERT_EQ(dates.size(), 1);
    EXPECT_EQ(dates[0].Description, "National Day's");
    ASSERT_TRUE(sets.DeleteDate("SG", QDate(2025, 8, 9)));
    EXPECT_TRUE(sets.Dates("SG").isEmpty());
}
