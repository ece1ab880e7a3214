// The timer and time-zone windows over their records: locks of the built-ins, add mode,
// the Sunday timer filling a new zone, and the grid's Delete key on the local tables.

#include "AccessFixture.h"

#include "access/TimeModel.h"
#include "access/forms/SysTmrForm.h"
#include "access/forms/SysTzonesForm.h"
#include "core/Globals.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {
class SysForms : public AccessKindTest {
protected:
    // Looks the tag up in the first column and gives -1 when it is absent, which the Delete key
    // check below relies on.
    int rowOf(TSysTmrForm &f, const QString &tag)
    {
        for (int i = 0; i < f.Grid->rowCount(); ++i)
            if (f.Grid->item(i, 0)->text() == tag) return i;
        return -1;
    }
    // Must stay above the model, which is constructed from it: members are initialised in the
    // order of their declaration.
    TSlotCompiler compiler{db};
    TTimeModel model{db, compiler};
};
} // namespace

TEST_P(SysForms, TimerWindowLocksAddsAndDeletes)
{
    TSysTmrForm form(model);
    ASSERT_GE(rowOf(form, "Free"), 0);
    // Making the row current is what fills the edit boxes and sets the locks. The built-in timer
    // covers the whole day, 00:00 to 23:59.
    form.Grid->setCurrentCell(rowOf(form, "Free"), 0);
    EXPECT_FALSE(form.UpdateButton->isEnabled());
    EXPECT_FALSE(form.DelButton->isEnabled());
    EXPECT_EQ(form.Start1Edit->text(), "00:00");
    EXPECT_EQ(form.End1Edit->text(), "23:59");

    form.AddButton->click();
    EXPECT_TRUE(form.AddMode());
    // The Close button doubles as Cancel while a timer is being added.
    EXPECT_EQ(form.CloseButton->text(), "&Cancel");
    EXPECT_FALSE(form.AddButton->isEnabled());
    form.TagEdit->setText("Day");
    // Times may be typed without the colon; 1730 appears in the grid as 17:30.
    form.Start1Edit->setText("0830");
    form.End1Edit->setText("1730");
    form.UpdateButton->click();
    EXPECT_FALSE(form.AddMode());
    EXPECT_TRUE(form.TimerSaved);
    EXPECT_EQ(form.CurrentTag(), "Day");
    EXPECT_EQ(form.Grid->item(form.Grid->currentRow(), 2)->text(), "17:30");

    // A duplicate keeps add mode; Cancel leaves it.
    form.AddButton->click();
    form.TagEdit->setText("Day");
    form.UpdateButton->click();
    EXPECT_TRUE(form.AddMode());
    EXPECT_EQ(Shown.last(), "Timer Already Defined : Day");
    form.CloseButton->click();
    EXPECT_FALSE(form.AddMode());

    // The Delete key: on the local tables as Del (confirmed); on the server no handling.
    form.Grid->setCurrentCell(rowOf(form, "Day"), 0);
    Shown.clear();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    // Delivered directly and handled before the call returns, so the grid can be checked on the
    // next line.
    QCoreApplication::sendEvent(form.Grid, &del);
    // The row must be gone on the local tables and still there on the server, where no question is
    // asked either.
    EXPECT_EQ(rowOf(form, "Day") < 0, !server());
    EXPECT_EQ(Shown, server() ? QStringList() : QStringList{"Delete Day ?"});
}

TEST_P(SysForms, ZoneWindowFillsANewZoneFromSunday)
{
    timer("Day");
    TSysTzonesForm form(model);
    form.Reload("No Acc");
    EXPECT_EQ(form.CurrentTag(), "No Acc");
    EXPECT_FALSE(form.UpdateButton->isEnabled());
    EXPECT_FALSE(form.DelButton->isEnabled());
    EXPECT_FALSE(form.DayBoxes[0]->isEnabled());

    form.AddButton->click();
    form.TagEdit->setText("Office");
    // Chosen before Sunday, so it must survive the filling. Box 7 is left alone and takes over
    // Sunday's timer.
    form.DayBoxes[6]->setCurrentText("Free");
    form.DayBoxes[0]->setCurrentText("Day");
    // Setting the text from code does not send activated, which Qt keeps for a choice by the user,
    // so it is sent by hand to start the filling.
    Q_EMIT form.DayBoxes[0]->activated(form.DayBoxes[0]->currentIndex());
    EXPECT_EQ(form.DayBoxes[7]->currentText(), "Day");
    EXPECT_EQ(form.DayBoxes[6]->currentText(), "Free");
    // The timer's second period is unused and shows as 00:00 to 00:00.
    EXPECT_EQ(form.DetailLabels[7]->text(), "08:00 to 18:00 , 00:00 to 00:00");
    form.UpdateButton->click();
    EXPECT_FALSE(form.AddMode());
    EXPECT_EQ(form.CurrentTag(), "Office");
    EXPECT_TRUE(form.DelButton->isEnabled());
    form.DelButton->click();
    EXPECT_EQ(Shown.last(), "Delete Record ?");
    // After the deletion another zone, or none, must be current.
    EXPECT_NE(form.CurrentTag(), "Office");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SysForms, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
