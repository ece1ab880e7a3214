// The built program started with a launch token, as a companion program starts it: the token
// (and the password it carries) leaves the process table as the program starts, while the
// program still logs its operator in with it.

#include "StationProcess.h"

#include "core/Globals.h"

#include <QFile>
#include <csignal>

namespace {

class LaunchArguments : public StationProcessTest {};

TEST_F(LaunchArguments, ATokenOnTheCommandLineIsTakenInAndLeavesTheProcessTable)
{
    const QByteArray ini = "[Options]\r\nDebug=31\r\n";
    folder.write("Zarvwin.ini", ini);
    folder.write("site.ini", ini);
    const QString password = QStringLiteral("Pw-Wiped-81");
    const QString user = QString::fromLatin1(DefaultOperatorID);
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("update sysopr set Password=:p where UserID=:u"), {{"p", password}, {"u", user}}, false)) << log();

    struct Case {
        const char *name;
        QStringList args;
        QString token;
        QString kept; // an argument the process table still shows
    };
    const QString wep = LaunchToken(user, password, QStringLiteral("site")), hidden = HiddenLaunchToken(user);
    const Case cases[] = {
        {"password token", {QStringLiteral("/WEP"), wep}, wep, QStringLiteral("/WEP")},
        {"hidden launch", {hidden}, hidden, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int loginsBefore = int(logText().count(QLatin1String("OVRA Login.")));
        StartProgram(c.args);
        ASSERT_TRUE(PumpUntil([&] { return logText().count(QLatin1String("OVRA Login.")) > loginsBefore; }, 60000)) << log();
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child.processId()));
        ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
        const QByteArray shown = cmdline.readAll();
        EXPECT_TRUE(shown.contains(QByteArray(STATION_KAMUWIN_PATH))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(c.token.toLocal8Bit())) << shown.toStdString();
        EXPECT_FALSE(shown.contains(password.toLocal8Bit()));
        if (!c.kept.isEmpty()) EXPECT_TRUE(shown.contains(c.kept.toLocal8Bit())) << shown.toStdString();
        EXPECT_FALSE(logText().contains(password));
        ::kill(pid_t(child.processId()), SIGTERM);
        ASSERT_TRUE(child.waitForFinished(60000)) << log();
    }
}

} // namespace
