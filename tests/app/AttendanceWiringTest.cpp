// The companion-program links and the attendance integration as the real main window wires
// them: the named calls answered, the timer and transaction hooks set, the Attendance
// button and menu working.
#include "MainFormTest.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransFanOut.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationServices.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QToolButton>

namespace {
class AttendanceWiring : public MainFormTest {};
} // namespace

TEST_F(AttendanceWiring, NamedCallsAndHooksAreAnswered)
{
    for (const char *name : {"GenPZPFlagFile", "UpdateSulcrinDB", "UpdateZolunDB", "PZPDeleteCard", "DelAttendanceHolder", "CloseAttendanceProgram"})
        EXPECT_TRUE(HasServiceHandler(QLatin1String(name))) << name;
    EXPECT_TRUE(bool(form->Comm().TimerWork().Hooks.CompanionRequests));
    EXPECT_TRUE(bool(form->Comm().TimerWork().Hooks.DumpFILOToThatFolder));
    EXPECT_TRUE(bool(form->Comm().FanOut().Hooks.reprocessThis));
    GenPZPFlagFile();
    EXPECT_EQ(folder.read(QStringLiteral("ZWOP1.UPD")), "PZP\r\n");
    // A pass of the action timer with every link off touches nothing.
    form->Comm().TimerWork().Hooks.CompanionRequests();
}

TEST_F(AttendanceWiring, AttendanceButtonSaysWhenTheProgramCannotStart)
{
    IniCfg.AccessReport.PeskarPath = folder.path();
    auto *button = form->findChild<QToolButton *>(QStringLiteral("NI_TMS_button"));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(Shown, QStringList{QStringLiteral("Error Running : Peskar")});
    EXPECT_EQ(folder.read(QStringLiteral("kmw.xxx")), "xxx");
}

TEST_F(AttendanceWiring, AttendanceAndRefreshMenuItemsRunTheirRoutines)
{
    DebugLevel = 100; // the attendance start's trace
    CurUserID = QStringLiteral("OVRA");
    form->RegisterUserLogin(QStringLiteral("All"));
    QAction *attendance = FindControlAction(form.get(), QStringLiteral("TMS1"));
    ASSERT_NE(attendance, nullptr);
    EXPECT_EQ(attendance->menu(), nullptr) << "a command on the bar, not an empty menu";
    EXPECT_TRUE(attendance->isEnabled());
    attendance->trigger();
    EXPECT_TRUE(logHas(folder, QStringLiteral("Attend: start")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Attend: End")));

    QAction *refresh = FindControlAction(form.get(), QStringLiteral("RefreshSulcrin1"));
    auto *utilities = form->findChild<QMenu *>(QStringLiteral("Utilities1Menu"));
    ASSERT_NE(refresh, nullptr);
    ASSERT_NE(utilities, nullptr);
    ASSERT_TRUE(utilities->actions().contains(refresh));
    Q_EMIT utilities->aboutToShow();
    EXPECT_FALSE(refresh->isVisible());
    IniWindow.RefreshSulcrin1Visible = true;
    Q_EMIT utilities->aboutToShow();
    EXPECT_TRUE(refresh->isVisible());
    // Declined, nothing is rebuilt; accepted, the rebuild runs.
    MsgBox::SetResponder([this](const MsgBox::Request &r) {
        Shown << r.text;
        return 1;
    });
    refresh->trigger();
    EXPECT_EQ(Shown, QStringList{QStringLiteral("Refresh all card holders in the attendance database ?")});
    EXPECT_FALSE(logHas(folder, QStringLiteral("RefreshSulcrin executed.")));
    MsgBox::SetResponder([this](const MsgBox::Request &r) {
        Shown << r.text;
        return 0;
    });
    refresh->trigger();
    EXPECT_TRUE(logHas(folder, QStringLiteral("RefreshSulcrin executed.")));
}
