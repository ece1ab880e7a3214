/*
 * Drives the card holder report from choosing a range to viewing the result, over 3000 seeded
 * holders and once for each database kind. The modal runner plays the operator: it answers the
 * range picker with two staff numbers and reads the viewer's grid before turning it away. The
 * picker has to run first, because the range it leaves in the form's edits is the one the viewer
 * is then expected to show. What the windows offered and showed is compared with direct queries on
 * the same table.
 */
#include "ReportsFixture.h"

#include "platform/forms/ModalDialog.h"
#include "reports/cards/CardReport.h"
#include "reports/forms/CardReportForms.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// The card holder report's windows over a site of thousands of holders, against the holders
// table itself.
class CardReportWindows : public ReportKindTest {
protected:
    void TearDown() override
    {
        // The runner holds references to locals of the test body, so it is dropped before the base
        // class tears down.
        SetModalRunner(nullptr);
        ReportKindTest::TearDown();
    }
    // A query that fails is reported as a test failure and gives an empty list, so the callers
    // check the size before comparing.
    QList<QStringList> table(const QString &sql)
    {
        QList<QStringList> out;
        QSqlQuery q(db.Database1.Handle());
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList row;
            // Padding is cut off here but not from the grid's cells, so the viewer has to show its
            // values without padding.
            for (int c = 0; c < q.record().count(); ++c) row << q.value(c).toString().trimmed();
            out << row;
        }
        return out;
    }
    static QStringList boxItems(const QComboBox *box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
};

TEST_P(CardReportWindows, TheRangePickerOffersEveryStaffNumberAndTheGridShowsExactlyTheHoldersInTheRange)
{
    // Staff numbers S10001..S13000 in the order the rows are stored.
    exec("insert into cards (staff_number, card_number, name, pin, access_level, user1, user2) "
         "with recursive g(n) as (select 1 union all select n + 1 from g where n < 3000) "
         "select 'S' || (10000 + n), '' || (200000 + n), 'Holder ' || (n * 37 % 3000), '' || (1000 + n % 9000), 'L' || (n % 5), "
         "'Dept ' || (n % 7), 'Job ' || (n % 3) from g");
    const QList<QStringList> everyone = table("select staff_number from cards order by staff_number");
    ASSERT_EQ(everyone.size(), 3000);
    QStringList staff;
    for (const QStringList &r : everyone) staff << r.value(0);

    QStringList offeredFrom, offeredTo;
    QList<QStringList> shown;
    SetModalRunner([&](QDialog &d) {
        if (auto *picker = dynamic_cast<TRangeSelectForm *>(&d)) {
            offeredFrom = boxItems(picker->Box1);
            offeredTo = boxItems(picker->Box2);
            // A missing number would give index -1 and clear the box; the comparison of the
            // offered lists further down then tells why.
            picker->Box1->setCurrentIndex(int(offeredFrom.indexOf("S10101")));
            picker->Box2->setCurrentIndex(int(offeredTo.indexOf("S10400")));
            return int(QDialog::Accepted);
        }
        if (auto *viewer = dynamic_cast<TViewCardRepForm *>(&d)) {
            const QAbstractItemModel *m = viewer->DBGrid1->model();
            for (int r = 0; r < m->rowCount(); ++r) {
                QStringList row;
                for (int c = 0; c < m->columnCount(); ++c) row << m->index(r, c).data().toString();
                shown << row;
            }
        }
        // The viewer falls through to here once its rows are copied, and so does a dialog of
        // another type.
        return int(QDialog::Rejected);
    });

    TCardRepSelForm form(db);
    form.show();
    form.PrintByComboBox->setCurrentIndex(form.PrintByComboBox->findData(int(TCardPrintBy::Staff)));
    form.RangeButton->click();
    ASSERT_EQ(offeredFrom, staff) << "every staff number once, in order";
    EXPECT_EQ(offeredTo, staff);
    EXPECT_EQ(form.StartEdit->text(), "S10101");
    EXPECT_EQ(form.EndEdit->text(), "S10400");

    form.ViewButton->click();
    const QList<QStringList> wanted = table("select staff_number, card_number, name, pin, access_level, user1, user2 from cards "
                                            "where staff_number >= 'S10101' and staff_number <= 'S10400' order by staff_number");
    // S10101 to S10400 with both ends included is 10400 - 10101 + 1 = 300 holders. The numbers
    // have equal length, so comparing them as text follows their numeric order.
    ASSERT_EQ(wanted.size(), 300);
    EXPECT_EQ(shown, wanted);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardReportWindows, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
