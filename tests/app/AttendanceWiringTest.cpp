// The companion-program links and the attendance integration as the real main window wires
// them: the services published, the timer and transaction hooks set, the Attendance button
// and menu working.
#include "MainFormTest.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransFanOut.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationDb.h"
#include "core/AttendanceUpkeep.h"
#include "core/TypedServices.h"
#include "net/attendance/AttendanceService.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QToolButton>

namespace {
class AttendanceWiring : public MainFormTest {};
} // namespace

TEST_F(AttendanceWiring, ServicesAndHooksAreAnswered)
{
    IAttendanceUpkeep *upkeep = ServiceIfPublished<IAttendanceUpkeep>();
    ASSERT_NE(upkeep, nullptr);
    EXPECT_NE(ServiceIfPublished<IAttendanceLinks>(), nullptr);
    EXPECT_TRUE(bool(form->Comm().TimerWork().Hooks.CompanionRequests));
    EXPECT_TRUE(bool(form->Comm().TimerWork().Hooks.DumpFILOToThatFolder));
    EXPECT_TRUE(bool(form->Comm().FanOut().Hooks.reprocessThis));
    EXPECT_TRUE(upkeep->WriteFlagFile());
    EXPECT_EQ(folder.read(QStringLiteral("ZWOP1.UPD")), "PZP\r\n");
    // A pass of the action timer with every link off touches nothing.
    form->Comm().TimerWork().Hooks.CompanionRequests();
}

// The large Attendance button starts the program of the folder setting, and says plainly
// why it cannot: a folder of another platform, or a folder without the program. Nothing is
// written then, and no folder is made up beside the program.
TEST_F(AttendanceWiring, AttendanceButtonStartsTheProgramOrSaysWhyNot)
{
    auto *button = form->findChild<QToolButton *>(QStringLiteral("NI_TMS_button"));
    ASSERT_NE(button, nullptr);
    const QString here = folder.path();
    // The message names the setting that says where the program is.
    const QString setting = QStringLiteral("\nThe folder is [Access Report] PeskarPath in Zarvwin.ini.");
    const struct {
        QString setting;
        bool program;
        QString shown; // empty: started, no message
    } cases[] = {
        {QStringLiteral("c:\\peskar\\"), false,
         QStringLiteral("Error Running : Peskar\nThe attendance program folder \"c:\\peskar\\\" is not a folder of this computer.") + setting},
        {here, false, QStringLiteral("Error Running : Peskar\nThe attendance program \"peskar.exe\" is not in ") + here + QLatin1Char('.') + setting},
        {QStringLiteral("att\\"), false,
         QStringLiteral("Error Running : Peskar\nThe attendance program \"peskar.exe\" is not in ") + here + QStringLiteral("att/.") + setting},
        {here, true, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        Shown.clear();
        QFile::remove(folder.file(QStringLiteral("kmw.xxx")));
        if (c.program) {
            folder.write(QStringLiteral("peskar.exe"), "#!/bin/sh\nexit 0\n");
            QFile::setPermissions(folder.file(QStringLiteral("peskar.exe")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        IniCfg.AccessReport.PeskarPath = c.setting;
        button->click();
        EXPECT_EQ(Shown, c.shown.isEmpty() ? QStringList{} : QStringList{c.shown});
        EXPECT_EQ(QFile::exists(folder.file(QStringLiteral("kmw.xxx"))), c.program);
    }
    EXPECT_EQ(folder.read(QStringLiteral("kmw.xxx")), "xxx");
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("c:")))) << "no folder named after a drive";
}

// The Attendance menu signs the operator into the attendance database only when the program
// is there and the database is connected; otherwise it says so and runs no statement.
TEST_F(AttendanceWiring, AttendanceMenuSaysWhyItCannotStartAndRunsNoStatement)
{
    DebugLevel = 100;
    CurUserID = QStringLiteral("OVRA");
    form->RegisterUserLogin(QStringLiteral("All"));
    QAction *attendance = FindControlAction(form.get(), QStringLiteral("TMS1"));
    ASSERT_NE(attendance, nullptr);
    folder.write(QStringLiteral("sulcrin.exe"), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(folder.file(QStringLiteral("sulcrin.exe")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_FALSE(form->Db().Database2.Connected());
    const struct {
        QString setting, why;
    } cases[] = {
        {QStringLiteral("c:\\peskar\\"), QStringLiteral("The attendance program folder \"c:\\peskar\\\" is not a folder of this computer.\n"
                                                   "The folder is [Access Report] PeskarPath in Zarvwin.ini.")},
        {folder.path(), QStringLiteral("The attendance database is not connected.")},
    };
    for (const auto &c : cases) {
        Shown.clear();
        IniCfg.AccessReport.PeskarPath = c.setting;
        attendance->trigger();
        EXPECT_EQ(Shown, QStringList{QStringLiteral("Error Running QuiVas.TMS\n") + c.why});
    }
    EXPECT_TRUE(logHas(folder, QStringLiteral("Attend: End")));
    EXPECT_FALSE(logHas(folder, QStringLiteral("<RunSQL>")));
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
    Shown.clear(); // the attendance program is not there (above)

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
