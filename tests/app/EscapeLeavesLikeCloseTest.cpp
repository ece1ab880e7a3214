// Windows whose close does work of its own, left by Escape as an operator does: the key goes
// the way of the window's close, so its question is asked and its steps are taken, never
// skipped because the dialog ended without a close.

#include "KindDb.h"
#include "OperatorInput.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "access/Holidays.h"
#include "access/forms/HolidayDateDlg.h"
#include "app/KamuWinMain.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {

class EscapeLeavesLikeClose : public ::testing::Test {
protected:
    void SetUp() override
    {
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return Answer;
        });
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(QStringList{"kamuwin"})) << folder.logLines().join('\n').toStdString();
        form->RegisterUserLogin(QStringLiteral("All"));
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        form.reset();
        MsgBox::SetResponder(nullptr);
        HolidaySetOn = holidaySetsWere;
    }
    QList<QDate> storedHolidays()
    {
        THolidayList list(form->Db());
        EXPECT_TRUE(list.Load());
        QList<QDate> out;
        for (const THoliday &h : list.Rows()) out << h.Date;
        return out;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<TKamuWinMain> form;
    QStringList Shown;
    int Answer = 0;
    const bool holidaySetsWere = HolidaySetOn;
};

} // namespace

// A holiday being added when the operator presses Escape: the close's question is asked; OK
// stores the row and ends the window, Cancel keeps the window open on the row, nothing stored.
TEST_F(EscapeLeavesLikeClose, EscapeWhileAHolidayIsAddedAsksWhetherToSaveIt)
{
    HolidaySetOn = false;
    const QString question = QStringLiteral("Holiday dates has been changed, save ?");
    struct Case {
        const char *name;
        int answer;
        QDate day;
        bool stored, stillOpen;
    } cases[] = {{"answered OK", 0, QDate(2031, 12, 25), true, false}, {"answered Cancel", 1, QDate(2031, 12, 26), false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDate day = c.day;
        Shown.clear();
        Answer = c.answer;
        QAction *action = FindControlAction(form.get(), QStringLiteral("Holiday1"));
        ASSERT_NE(action, nullptr);
        bool reached = false, open = false;
        THolidayDateDlg::TMode mode = THolidayDateDlg::Browse;
        SetModalRunner([&](QDialog &d) {
            auto *f = dynamic_cast<THolidayDateDlg *>(&d);
            if (!f) return int(QDialog::Rejected);
            reached = true;
            f->AddButton->click();
            f->DateEdit->setText(HolidayDateText(day, HolidayDateFormat()));
            f->DescEdit->setText(QStringLiteral("Noël"));
            f->DescEdit->setFocus();
            operator_input::keyTo(f->DescEdit, Qt::Key_Escape);
            open = f->isVisible();
            mode = f->Mode();
            // A window kept open is left as it came: its row is given up.
            if (open) {
                f->CloseButton->click();
                f->CloseButton->click();
            }
            return f->result();
        });
        action->trigger();
        SetModalRunner(nullptr);
        ASSERT_TRUE(reached);
        EXPECT_EQ(Shown.count(question), 1) << Shown.join('|').toStdString();
        EXPECT_EQ(open, c.stillOpen);
        EXPECT_EQ(mode, c.stillOpen ? THolidayDateDlg::Adding : THolidayDateDlg::Browse);
        EXPECT_EQ(storedHolidays().contains(day), c.stored);
    }
}

// A holiday saved, then the window left by Escape: the attendance program's list is replaced
// by the station's, as when the window is closed, with the new date in it.
TEST_F(EscapeLeavesLikeClose, EscapeAfterASavedHolidayHandsTheListToTheAttendanceProgram)
{
    HolidaySetOn = false;
    const QDate day(2032, 1, 1);
    QStringList attendance;
    QAction *action = FindControlAction(form.get(), QStringLiteral("Holiday1"));
    ASSERT_NE(action, nullptr);
    bool closed = false;
    SetModalRunner([&](QDialog &d) {
        auto *f = dynamic_cast<THolidayDateDlg *>(&d);
        if (!f) return int(QDialog::Rejected);
        f->List.AttendanceSQL = [&attendance](const QString &sql, const QVariantMap &p) {
            attendance << sql + QLatin1Char(' ') + p.value(QStringLiteral("d")).toString();
            return true;
        };
        f->AddButton->click();
        f->DateEdit->setText(HolidayDateText(day, HolidayDateFormat()));
        f->DescEdit->setText(QStringLiteral("New Year"));
        f->EditButton->click();
        if (f->Mode() != THolidayDateDlg::Browse) return int(QDialog::Rejected);
        attendance.clear();
        f->Grid->setFocus();
        operator_input::keyTo(f->Grid, Qt::Key_Escape);
        closed = !f->isVisible();
        return f->result();
    });
    action->trigger();
    SetModalRunner(nullptr);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
    EXPECT_TRUE(storedHolidays().contains(day));
    EXPECT_EQ(attendance.value(0).trimmed(), QStringLiteral("delete from holdate"));
    EXPECT_TRUE(attendance.contains(QStringLiteral("insert into holdate values(:d,:s) 20320101"))) << attendance.join('|').toStdString();
}
