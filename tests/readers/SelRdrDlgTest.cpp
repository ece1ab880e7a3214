// The reader selection dialog: pages of 64 readers, more pages on the SQL database, the
// ticks written into one column of every reader on OK and nothing on Cancel.

#include "ReaderFixture.h"
#include "readers/forms/SelRdrDlg.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabBar>

namespace {
class Selection : public ReaderKindTest {
protected:
    void readers(int count)
    {
        // Stored order on the server changes with every update: the tag order is asked for.
        IniCfg.Controllers.SelectionSort = 1;
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Active, Selected, sbar_selected, photo_selected) "
                                   "values (:t, :a, :s, :s, :s)",
                                   {{"t", QString::asprintf("R%03d", i)}, {"a", yes(i % 2 == 1)}, {"s", yes(false)}}));
    }
    int countYes(const QString &col)
    {
        TQuery q(db.Database1.DatabaseName);
        db.RunSQL(q, "select " + col + " from rdrmain", {}, true);
        int n = 0;
        for (q.First(); !q.Eof(); q.Next()) n += q.FieldByName(col).AsBoolean() ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_P(Selection, PagesOfSixtyFourAndTheLastPageHidesTheRest)
{
    readers(300);
    TSelRdrDlg dlg(db);
    dlg.Tag = SelActive;
    dlg.show();
    if (server()) {
        ASSERT_EQ(dlg.TabSet1->count(), 5);
        EXPECT_EQ(dlg.TabSet1->tabText(4), "Page5");
        dlg.TabSet1->setCurrentIndex(4);
        EXPECT_EQ(dlg.Boxes[0]->text(), "R257");
        EXPECT_EQ(dlg.Boxes[43]->text(), "R300");
        for (int j = 0; j < 64; ++j) EXPECT_EQ(dlg.Boxes[j]->isVisibleTo(&dlg), j < 44) << j;
        EXPECT_TRUE(dlg.Boxes[0]->isChecked()); // R257 is active
        EXPECT_FALSE(dlg.Boxes[1]->isChecked());
    } else {
        EXPECT_EQ(dlg.TabSet1->count(), 4);
    }
    EXPECT_EQ(dlg.TabSet1->tabText(0), "Page 1");
    // OK writes one statement per reader, changed or not: every flag stays as it was,
    // also beyond the pages a local table shows.
    ASSERT_EQ(countYes("Active"), 150);
    dlg.OKButtonClick();
    EXPECT_EQ(countYes("Active"), 150);
    EXPECT_TRUE(flag("R299", "Active"));
    EXPECT_FALSE(flag("R300", "Active"));
}

TEST_P(Selection, AllOnPageOneReachesEveryPageAndCancelWritesNothing)
{
    readers(130);
    {
        TSelRdrDlg dlg(db);
        dlg.Tag = SelSelected;
        dlg.show();
        dlg.AllButtonClick();
        dlg.CancelButtonClick();
        EXPECT_EQ(countYes("Selected"), 0);
    }
    {
        TSelRdrDlg dlg(db);
        dlg.Tag = SelSelected;
        dlg.show();
        dlg.AllButtonClick();
        dlg.OKButtonClick();
        EXPECT_EQ(countYes("Selected"), 130);
        EXPECT_EQ(countYes("sbar_selected"), 0);
    }
    {
        // Ticks of a page survive a change of page; untouched readers keep their flags.
        TSelRdrDlg dlg(db);
        dlg.Tag = SelPhoto;
        dlg.show();
        dlg.Boxes[1]->setChecked(true);
        dlg.TabSet1->setCurrentIndex(2);
        EXPECT_EQ(dlg.Boxes[0]->text(), "R129");
        EXPECT_FALSE(dlg.Boxes[2]->isVisibleTo(&dlg));
        dlg.Boxes[1]->setChecked(true);
        dlg.TabSet1->setCurrentIndex(0);
        EXPECT_TRUE(dlg.Boxes[1]->isChecked());
        dlg.OKButton->click();
        EXPECT_EQ(countYes("photo_selected"), 2);
        EXPECT_TRUE(flag("R002", "photo_selected"));
        EXPECT_TRUE(flag("R130", "photo_selected"));
    }
}

TEST_P(Selection, AFailedWriteIsShown)
{
    readers(3);
    TSelRdrDlg dlg(db);
    dlg.Tag = SelSbar;
    dlg.show();
    ASSERT_TRUE(kind->exec("alter table rdrmain drop column sbar_selected"));
    dlg.OKButtonClick();
    EXPECT_EQ(Shown, QStringList{"Reader selection not saved."});
}

INSTANTIATE_TEST_SUITE_P(Kinds, Selection, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
