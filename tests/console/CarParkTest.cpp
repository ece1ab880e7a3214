/*
 * Checks the car-park counting from the bare rule up to the dialogs. CarParkStep works out new
 * counts from old ones without a database, TCarParkCounters applies it to a cpcount row, and the
 * counter window resets such a row after a confirmation. The second dialog turns its settings into
 * controller commands, which a callback collects here, and keeps them through TCarParkStore. The
 * database tests run once for each database kind, on tables filled by the test itself.
 */
#include "KindDb.h"

#include "console/CarParkCounters.h"
#include "console/forms/CarParkForms.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace {

TEST(CarParkStep, CountsEntriesAndExitsAndRefusesMoreExitsThanEntries)
{
    // Free is total + out - in: 500 + 0 - 1 = 499 after the first entry. In a full park of 2 with
    // 1 out, the next entry makes 3 in, and 3 - 1 = 2 becomes the new In with Out back at 0. With
    // 3 out the same sum gives 0, so both counts restart at 0. With 4 out it would be -1, so the
    // step is refused and logged.
    const struct {
        int total, in, out;
        char code;
        bool counted;
        int newIn, newOut, free;
        QStringList log;
    } cases[] = {
        {500, 0, 0, '0', true, 1, 0, 499, {}},
        {500, 1, 0, '9', true, 1, 1, 500, {}},
        // A full car park starts again from what left.
        {2, 2, 1, '0', true, 2, 0, 0, {}},
        {2, 2, 4, '0', false, 3, 4, 0, {"CPCounters1: Exit > Entry ?", "CPCounters2: Exit > Entry ?"}},
        {2, 2, 3, '0', true, 0, 0, 2, {}},
        {100, 4, 4, '9', false, 4, 5, 0, {"CPCounters2: Exit > Entry ?"}},
    };
    for (const auto &c : cases) {
        const TCarParkStep s = CarParkStep(c.total, c.in, c.out, QLatin1Char(c.code));
        SCOPED_TRACE(QStringLiteral("%1/%2/%3 %4").arg(c.total).arg(c.in).arg(c.out).arg(c.code).toStdString());
        EXPECT_EQ(s.Counted, c.counted);
        EXPECT_EQ(s.Log, c.log);
        // For a refused step the counts in the table are not compared; Counted and the log are
        // what matter.
        if (c.counted) {
            EXPECT_EQ(s.In, c.newIn);
            EXPECT_EQ(s.Out, c.newOut);
            EXPECT_EQ(s.Free, c.free);
        }
    }
    // Only '0' counts as an entry and '9' as an exit; other codes, digits included, change
    // nothing.
    for (char other : {'1', '7', 'A', ' '}) EXPECT_FALSE(CarParkStep(500, 0, 0, QLatin1Char(other)).Counted);
}

TEST(CarParkStep, OnlyUnitsMarkedYAreCounted)
{
    // The unit number is a position counted from 1, so unit 2 reads the "Y" of "NYN" and unit 0
    // has no place in the text.
    EXPECT_TRUE(CarParkUnitCounted(QStringLiteral("NYN"), 2));
    EXPECT_FALSE(CarParkUnitCounted(QStringLiteral("NYN"), 1));
    EXPECT_FALSE(CarParkUnitCounted(QStringLiteral("NYN"), 3));
    EXPECT_FALSE(CarParkUnitCounted(QStringLiteral("NYN"), 4)); // beyond the setting
    EXPECT_FALSE(CarParkUnitCounted(QStringLiteral("NYN"), 0));
    EXPECT_FALSE(CarParkUnitCounted(QString(), 1));
}

TEST(CarParkStep, CommandsOfTheDialog)
{
    TCarParkSettings s;
    s.Tag = QStringLiteral("P1");
    EXPECT_EQ(FullSignCommand(s).Code, 21);
    EXPECT_EQ(FullSignCommand(s).Data, QByteArrayLiteral("00"));
    s.SignOn = true;
    EXPECT_EQ(FullSignCommand(s).Data, QByteArrayLiteral("01"));
    // Automatic wins over the manual state: SignOn is still true here, yet the code changes from
    // 21 to 20 and the data to the two limits, 0500 followed by 0480.
    s.Automatic = true;
    EXPECT_EQ(FullSignCommand(s).Code, 20);
    EXPECT_EQ(FullSignCommand(s).Data, QByteArrayLiteral("05000480"));
    s.ResetCarNo = QStringLiteral("0123");
    EXPECT_EQ(ResetCounterCommand(s).Code, 22);
    EXPECT_EQ(ResetCounterCommand(s).Data, QByteArrayLiteral("0123"));
    EXPECT_EQ(ResetStampText(QStringLiteral("20240307140512")), QStringLiteral("07/03/2024 14:05:12"));
    // A text that is no time stamp comes back unchanged instead of as an empty or wrong date.
    EXPECT_EQ(ResetStampText(QStringLiteral("junk")), QStringLiteral("junk"));
}

class CarParkDb : public StationKindTest {
protected:
    // Stores c_avail by the same rule as the counters, total + out - in, so a row starts
    // consistent: 100, 40 in and 3 out give 63 free. A failed ASSERT leaves this helper only, not
    // the calling test.
    void row(const QString &tag, int total, int in, int out)
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into cpcount(tag_name,c_total,c_in,c_out,c_avail) values(:t,:a,:i,:o,:f)"),
                               {{"t", tag}, {"a", total}, {"i", in}, {"o", out}, {"f", total + out - in}}));
    }
    // Reads through a new TCarParkCounters, so the checks do not depend on the state of the object
    // under test. An unknown tag gives a default row rather than a failure.
    TCarParkCounterRow stored(const QString &tag)
    {
        for (const TCarParkCounterRow &r : TCarParkCounters(db).Rows())
            if (r.Tag == tag) return r;
        return {};
    }
};

TEST_P(CarParkDb, UpdateCntWritesTheCountsOfMarkedDevicesOnly)
{
    row(QStringLiteral("Gate1"), 500, 0, 0);
    TCarParkCounters c(db);
    EXPECT_TRUE(c.UpdateCnt(QStringLiteral("NY"), 2, QStringLiteral("Gate1"), QLatin1Char('0')));
    EXPECT_EQ(stored(QStringLiteral("Gate1")).In, 1);
    EXPECT_EQ(stored(QStringLiteral("Gate1")).Free, 499);
    EXPECT_TRUE(c.UpdateCnt(QStringLiteral("NY"), 2, QStringLiteral("Gate1"), QLatin1Char('9')));
    EXPECT_EQ(stored(QStringLiteral("Gate1")).Out, 1);
    // The exit gives the place back: 500 + 1 - 1 = 500.
    EXPECT_EQ(stored(QStringLiteral("Gate1")).Free, 500);
    // Unit 1 is "N", unit 3 beyond the setting, code 1 no entry or exit, an unknown device.
    EXPECT_FALSE(c.UpdateCnt(QStringLiteral("NY"), 1, QStringLiteral("Gate1"), QLatin1Char('0')));
    EXPECT_FALSE(c.UpdateCnt(QStringLiteral("NY"), 3, QStringLiteral("Gate1"), QLatin1Char('0')));
    EXPECT_FALSE(c.UpdateCnt(QStringLiteral("NY"), 2, QStringLiteral("Gate1"), QLatin1Char('1')));
    EXPECT_FALSE(c.UpdateCnt(QStringLiteral("NY"), 2, QStringLiteral("Nowhere"), QLatin1Char('0')));
    // The four refused calls above left the row as it was.
    EXPECT_EQ(stored(QStringLiteral("Gate1")).In, 1);
    EXPECT_EQ(stored(QStringLiteral("Gate1")).Out, 1);
}

TEST_P(CarParkDb, MoreExitsThanEntriesAreLoggedAndNotWritten)
{
    row(QStringLiteral("Gate1"), 100, 4, 4);
    // A fifth exit against four entries is refused, so the stored Out below stays 4.
    EXPECT_FALSE(TCarParkCounters(db).UpdateCnt(QStringLiteral("Y"), 1, QStringLiteral("Gate1"), QLatin1Char('9')));
    EXPECT_TRUE(logHas(folder, QStringLiteral("CPCounters2: Exit > Entry ?")));
    EXPECT_EQ(stored(QStringLiteral("Gate1")).Out, 4);
}

TEST_P(CarParkDb, ResetWritesTheTypedCountsAndTheTime)
{
    row(QStringLiteral("Gate1"), 100, 40, 3);
    TCarParkCounters c(db);
    EXPECT_TRUE(c.Reset(QStringLiteral("Gate1"), QStringLiteral("500"), QStringLiteral("10"), QStringLiteral("4"),
                        QDateTime(QDate(2024, 3, 7), QTime(14, 5, 12))));
    const TCarParkCounterRow r = stored(QStringLiteral("Gate1"));
    EXPECT_EQ(r.Total, 500);
    EXPECT_EQ(r.In, 10);
    EXPECT_EQ(r.Out, 4);
    // Free is worked out anew from the typed numbers: 500 + 4 - 10 = 494.
    EXPECT_EQ(r.Free, 494);
    EXPECT_EQ(r.ResetAt, QStringLiteral("20240307140512"));
    // A typed text that is no number writes nothing.
    EXPECT_FALSE(c.Reset(QStringLiteral("Gate1"), QStringLiteral("5x0"), QStringLiteral("0"), QStringLiteral("0"), QDateTime()));
    // One bad field refuses the whole reset, so the zeros typed for entry and exit are not stored
    // either.
    EXPECT_EQ(stored(QStringLiteral("Gate1")).Total, 500);
}

TEST_P(CarParkDb, CounterWindowResetsTheCurrentRowAfterConfirmation)
{
    row(QStringLiteral("Gate1"), 100, 40, 3);
    TCpCountForm form(db);
    ASSERT_EQ(form.DBGrid1->rowCount(), 1);
    EXPECT_EQ(form.TotalEdit->text(), QStringLiteral("100"));
    form.TotalEdit->setText(QStringLiteral("500"));
    form.EntryEdit->setText(QStringLiteral("10"));
    form.ExitEdit->setText(QStringLiteral("4"));
    // An answer is queued before the click, because the message box is answered from this list
    // while Button1Click runs.
    Answers << 1; // No
    form.Button1Click();
    EXPECT_EQ(stored(QStringLiteral("Gate1")).Total, 100);
    Answers << 0; // Yes
    form.Button1Click();
    // One question for each click, the refused one included.
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown.last(), QStringLiteral("Gate1 - Reset Counters: Total=500  Entry=10  Exit=4, Confirm ?"));
    // The grid is loaded again after the reset; column 5 holds the free places, 500 + 4 - 10.
    EXPECT_EQ(form.DBGrid1->item(0, 5)->text(), QStringLiteral("494"));
}

TEST_P(CarParkDb, NewControllerShowsTheDefaultsAndTheSendsCarryTheirData)
{
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain(Tag_Name,Controller_Type,Logical_Point) values('P1','PD4000','3')")));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain(Tag_Name,Controller_Type,Logical_Point) values('D1','OV5500','4')")));
    QList<TCarParkCommand> sent;
    TCarParkForm form(db, [&](const TCarParkCommand &c, const QString &tag) {
        EXPECT_EQ(tag, QStringLiteral("P1"));
        sent << c;
        return true;
    });
    // Two controllers are stored but one is offered: the OV5500 is left out of the list.
    EXPECT_EQ(form.ComboBox1->count(), 1);
    // The tag is set before show(), which loads the settings for it.
    form.PresetTag = QStringLiteral("P1");
    form.show();
    EXPECT_EQ(form.MaskEdit1->text(), QStringLiteral("0500"));
    EXPECT_EQ(form.MaskEdit2->text(), QStringLiteral("0480"));
    EXPECT_EQ(form.MaskEdit3->text(), QStringLiteral("0000"));
    EXPECT_TRUE(form.ManualRadio->isChecked());
    EXPECT_TRUE(form.OffRadio->isChecked());
    EXPECT_FALSE(form.SaveButton->isEnabled());
    EXPECT_TRUE(kind->exec(QStringLiteral("select * from CarPark where Tag_Name='P1'"), {}, true));

    // Nothing has been changed yet, so this sends the default, manual and off: code 21 with "00".
    form.Button1->click();
    form.OnRadio->click();
    EXPECT_TRUE(form.SaveButton->isEnabled());
    form.Button1->click();
    // Sending also saves the settings, so the button that a change had enabled is disabled again.
    EXPECT_FALSE(form.SaveButton->isEnabled());
    form.AutoRadio->click();
    form.Button1->click();
    form.MaskEdit3->setText(QStringLiteral("0042"));
    form.SendButton->click();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[0].Code, 21);
    EXPECT_EQ(sent[0].Data, QByteArrayLiteral("00"));
    EXPECT_EQ(sent[1].Code, 21);
    EXPECT_EQ(sent[1].Data, QByteArrayLiteral("01"));
    EXPECT_EQ(sent[2].Code, 20);
    EXPECT_EQ(sent[2].Data, QByteArrayLiteral("05000480"));
    EXPECT_EQ(sent[3].Code, 22);
    EXPECT_EQ(sent[3].Data, QByteArrayLiteral("0042"));
    form.hide();

    // The saved settings come back for the next opening.
    TCarParkSettings s;
    ASSERT_TRUE(TCarParkStore(db).Load(QStringLiteral("P1"), s));
    EXPECT_TRUE(s.Automatic);
    // The manual state is kept beside the automatic mode, so switching to automatic does not lose
    // it.
    EXPECT_TRUE(s.SignOn);
}

TEST_P(CarParkDb, StoredFieldsThatAreNotFourDigitsShowTheDefaultsAndAreNotSaved)
{
    // The row is written by SQL to get past the check in Save. Load has to cope with it: "12x4"
    // and the empty reset number are replaced one by one by their defaults, 0500 and 0000, while
    // the mode 'A' is still used.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into CarPark(Tag_Name,Full_on,Full_off,reset_Carno,Full_mode,Full_state) "
                                          "values('P1','12x4','0480','','A','O')")));
    TCarParkSettings s;
    ASSERT_TRUE(TCarParkStore(db).Load(QStringLiteral("P1"), s));
    EXPECT_EQ(s.FullOn, QStringLiteral("0500"));
    EXPECT_EQ(s.ResetCarNo, QStringLiteral("0000"));
    EXPECT_TRUE(s.Automatic);
    s.FullOff = QStringLiteral("48");
    EXPECT_FALSE(TCarParkStore(db).Save(s));
    // Digits of another script are not the controller's digits: stored, they would have gone
    // on the wire as question marks.
    s.FullOff = QStringLiteral("\u0660\u0664\u0668\u0660");
    EXPECT_FALSE(FourDigits(s.FullOff));
    EXPECT_FALSE(TCarParkStore(db).Save(s));
    // Put in the table directly again, since Save refuses it; Load must make the same check on its
    // own.
    ASSERT_TRUE(kind->exec(QStringLiteral("update CarPark set Full_off='\u0660\u0664\u0668\u0660' where Tag_Name='P1'")));
    TCarParkSettings again;
    ASSERT_TRUE(TCarParkStore(db).Load(QStringLiteral("P1"), again));
    EXPECT_EQ(again.FullOff, QStringLiteral("0480"));
    EXPECT_EQ(FullSignCommand(again).Data, QByteArrayLiteral("05000480"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CarParkDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
