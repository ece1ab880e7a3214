// The built program's logins guessed from many computers at once (loopback addresses
// 127.0.0.x stand for them), on the web and on a server's phone login: the operator is held
// whatever address names him, his right password is refused like a wrong one while the hold
// lasts, and taken once it is over.

#include "TestPorts.h"
#include "StationProcess.h"

#include "WebPeer.h"

#include "comm/commands/StationScrambler.h"
#include "core/Globals.h"
#include "core/TextScramblers.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>

namespace {

class LoginGuessingRun : public StationProcessTest {
protected:
    static quint16 freeLoopbackPort()
    {
        return FreeTestPort();
    }
    // One phone login ("AW") from a loopback address of its own: the server's answer, unscrambled.
    static QByteArray phoneLogin(quint16 port, const QString &from, const QString &user, const QString &password)
    {
        QTcpSocket socket;
        socket.bind(QHostAddress(from), 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!PumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 20000)) return "<not connected>";
        socket.write(SP_Encrypt("\x03" "00AW" + EncID(QStringLiteral("00000") + user.leftJustified(15) + password).toLatin1() + '\r'));
        QByteArray got;
        PumpUntil([&] { return (got += socket.readAll()).contains('\r'); }, 60000);
        return SP_Decrypt(got);
    }
};

TEST_F(LoginGuessingRun, GuessesFromManyAddressesHoldTheOperatorUntilTheHoldEnds)
{
    const quint16 webPort = freeLoopbackPort();
    ASSERT_NE(webPort, 0);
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

TEST_F(LoginGuessingRun, PhoneGuessesOnTheServerHoldTheOperatorUntilTheHoldEnds)
{
    if (PostgresConnInfo().isEmpty()) GTEST_SKIP() << "no PostgreSQL server configured";
    onServer = true;
    server_ = std::make_unique<ScratchServerDb>(folder);
    const quint16 linkPort = freeLoopbackPort();
    ASSERT_NE(linkPort, 0);
    folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\n[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                    QByteArray::number(linkPort) + "\r\n");
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                            "values ('MOBI', 'Mobile', :p, '', 'All', '')"),
                             {{"p", EncID(QStringLiteral("Secret"))}}, false))
        << log();
    form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
    form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
    form.reset();
    StartProgram({QStringLiteral("/ZQP")});
    ASSERT_TRUE(PumpUntil([this] { return logText().contains(QLatin1String("ServerPort=")); }, 90000)) << log();
    ASSERT_TRUE(LoopbackPortAccepts(linkPort, 60000)) << log();

    // Four wrong passwords from each of thirty phones.
    for (int from = 10; from < 40; ++from)
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(phoneLogin(linkPort, QStringLiteral("127.0.0.%1").arg(from), QStringLiteral("MOBI"), QStringLiteral("guess%1").arg(i)),
                      QByteArray("\x06" "XX\r"))
                << from << log();
    EXPECT_TRUE(logText().contains(QLatin1String("Login: operator MOBI held"))) << log();
    EXPECT_EQ(phoneLogin(linkPort, QStringLiteral("127.0.0.99"), QStringLiteral("MOBI"), QStringLiteral("Secret")), QByteArray("\x06" "XX\r"));
    ASSERT_TRUE(PumpUntil([&] { return phoneLogin(linkPort, QStringLiteral("127.0.0.99"), QStringLiteral("MOBI"), QStringLiteral("Secret")) == "\x06" "OK\r"; },
                          600000))
        << log();
    EXPECT_TRUE(logText().contains(QLatin1String("Login: hold of operator MOBI ended"))) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
}

} // namespace
