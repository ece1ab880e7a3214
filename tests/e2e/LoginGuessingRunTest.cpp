// The built program's web login guessed from many computers at once (loopback addresses
// 127.0.0.x stand for them): the operator is held whatever address names him, his right
// password is refused like a wrong one while the hold lasts, and taken once it is over.

#include "StationProcess.h"

#include "WebPeer.h"

#include "core/Globals.h"

#include <QHostAddress>
#include <QTcpServer>
#include <csignal>

namespace {

class LoginGuessingRun : public StationProcessTest {};

TEST_F(LoginGuessingRun, GuessesFromManyAddressesHoldTheOperatorUntilTheHoldEnds)
{
    quint16 webPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        webPort = probe.serverPort();
    }
    folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Web Server]\r\nWebEnabled=1\r\nIPPort=" + QByteArray::number(webPort) + "\r\n");
    const QString op = QString::fromLatin1(DefaultOperatorID);
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("update sysopr set Password=:p where UserID=:u"), {{"p", QStringLiteral("web-pw7")}, {"u", op}}, false));
    StartProgram({HiddenLaunchToken(op)});
    ASSERT_TRUE(PumpUntil([this] { return logText().contains(QLatin1String("WebStart.")); }, 90000)) << log();

    // Four wrong passwords from each of thirty computers.
    for (int from = 10; from < 40; ++from)
        for (int i = 0; i < 4; ++i) {
            QByteArray refusal;
            ASSERT_TRUE(WebLogIn(webPort, DefaultOperatorID, QStringLiteral("guess%1").arg(i), &refusal, QStringLiteral("127.0.0.%1").arg(from)).isEmpty());
            ASSERT_TRUE(refusal.contains("Invalid Username/Password")) << refusal.toStdString();
        }
    EXPECT_TRUE(logText().contains(QLatin1String("Login: operator OVRA held"))) << log();
    // The right password from a computer that never guessed, answered as a wrong one.
    QByteArray refusal;
    EXPECT_TRUE(WebLogIn(webPort, DefaultOperatorID, QStringLiteral("web-pw7"), &refusal, QStringLiteral("127.0.0.99")).isEmpty());
    EXPECT_TRUE(refusal.contains("Invalid Username/Password")) << refusal.toStdString();
    // Once the hold is over (the last wrong guesses made it longer), the operator logs in.
    ASSERT_TRUE(PumpUntil([&] { return !WebLogIn(webPort, DefaultOperatorID, QStringLiteral("web-pw7"), nullptr, QStringLiteral("127.0.0.99")).isEmpty(); },
                          600000))
        << log();
    EXPECT_TRUE(logText().contains(QLatin1String("Login: hold of operator OVRA ended"))) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
}

} // namespace
