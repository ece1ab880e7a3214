// The companion-program links and the attendance integration as the real main window wires
// them: the named calls answered, the timer and transaction hooks set, the Attendance
// button and menu working.
#include "MainFormTest.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransFanOut.h"
#include "core/IniSettings.h"
#include "core/StationServices.h"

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
