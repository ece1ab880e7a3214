// Password guessing on every face that takes an operator's login (the browser's login form,
// the applet and the phone's "AW"), through real sockets from many loopback addresses: an
// operator is held whatever address names him, an address whatever operator it names; the
// right password is refused like a wrong one while the hold lasts and taken once it ended;
// each hold and its end are logged once.
#include "WebTestSupport.h"
#include "station/StationLinkTestSupport.h"

#include "core/LoginGuard.h"
#include "core/TextScramblers.h"
#include "net/station/MobileRequests.h"
#include "net/web/JVWCipher.h"
#include "platform/Clock.h"

#include <functional>

namespace {
const QByteArray faceHome = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class LoginHoldFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(web.dbOk());
        DebugLevel = 100;
        for (const char *user : {"ANNA", "BORIS"})
            ASSERT_TRUE(web.kindDb().exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                                         "values (:u, :u, '', '', 'All', '')"),
                                          {{QStringLiteral("u"), QLatin1String(user)}}));
        for (const char *user : {"ANNA", "BORIS"}) ASSERT_TRUE(SetOperatorPassword(web.kindDb(), QLatin1String(user), rightPassword));
        ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));

        savedServer_ = IniCfg.Server;
        IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
        IniCfg.Server.ServerPort = FreeLoopbackPort();
        link = std::make_unique<TStationLinkServer>(&web.stationDb);
        link->SetLinkKey(TestLinkKey);
        mobile = std::make_unique<TMobileRequests>(web.stationDb, link->Commands());
        link->Hooks.MobileRequest = [this](const QByteArray &r, const TStationClient &c) { return mobile->MobileRequest(r, c); };
        ASSERT_TRUE(link->Listen());
        TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    }
    void TearDown() override
    {
        link.reset();
        mobile.reset();
        web.server->WSControl(QLatin1Char('E'));
        IniCfg.Server = savedServer_;
        TestClock::Release();
    }

    // One login on a face from a loopback address: whether it was taken. A refusal must read
    // exactly as a wrong password's.
    struct Face {
        const char *name;
        std::function<QByteArray(LoginHoldFaces &, const QString &from, const QString &user, const QString &password)> login;
        QByteArray taken; // a piece of the reply to a login taken
        QByteArray wrong; // a piece of the reply to a wrong one
    };
    static QString challengeFrom(WebClient &c)
    {
        c.send(faceHome);
        return WebServerFixture::ChallengeOf(c.next().body);
    }
    static QByteArray formLogin(LoginHoldFaces &t, const QString &from, const QString &user, const QString &password)
    {
        WebClient c(t.web.server->ListeningPort(), from);
        if (!c.connected()) return "<not connected>";
        const QByteArray body = WebServerFixture::LoginBody(user, password, challengeFrom(c));
        c.send("POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return c.next().body;
    }
    static QByteArray appletLogin(LoginHoldFaces &t, const QString &from, const QString &user, const QString &password)
    {
        WebClient c(t.web.server->ListeningPort(), from);
        if (!c.connected()) return "<not connected>";
        const QString challenge = challengeFrom(c);
        const QString hash = Md5Lower(Md5Lower(password) + challenge);
        const QByteArray body = "Username=" + JVWEncrypt(user, 0x3C).toUtf8() + "&password=" + JVWEncrypt(hash, 0xA1).toUtf8() + "&hts=" + challenge.toUtf8();
        c.send("POST /jvlg HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return c.next().body;
    }
    static QByteArray phoneLogin(LoginHoldFaces &t, const QString &from, const QString &user, const QString &password)
    {
        LinkClient c(t.link->Port(), from);
        if (!c.proved) return "<not connected>";
        c.sendPlain("\x03" "00" "AW" + EncID(QStringLiteral("00000") + user.leftJustified(15) + password).toLatin1() + '\r');
        return c.reply();
    }
    int logCount(const QString &piece) const
    {
        int n = 0;
        for (const QString &l : web.folder.logLines()) n += l.contains(piece);
        return n;
    }

    const QString rightPassword = QStringLiteral("Right-pw9");
    WebServerFixture web;
    std::unique_ptr<TStationLinkServer> link;
    std::unique_ptr<TMobileRequests> mobile;

private:
    decltype(TIniSettings::Server) savedServer_;
};
} // namespace

TEST_F(LoginHoldFaces, GuessingIsHeldByOperatorAndByAddressOnEveryFace)
{
    const Face faces[] = {
        {"web form", formLogin, "Main page", "Invalid Username/Password !"},
        {"applet", appletLogin, "*http://", "*Invalid Username/Password.#"},
        {"phone", phoneLogin, "\x06OK\r", "\x06XX\r"},
    };
    const QString face[] = {QStringLiteral("web"), QStringLiteral("applet"), QStringLiteral("phone")};
    int f = 0;
    for (const Face &c : faces) {
        SCOPED_TRACE(c.name);
        const QString on = face[f++];
        const auto taken = [&](const QString &from, const QString &user, const QString &password) {
            const QByteArray reply = c.login(*this, from, user, password);
            if (reply.contains(c.taken)) return true;
            EXPECT_TRUE(reply.contains(c.wrong)) << reply.toStdString();
            return false;
        };

        // Many addresses, one operator: each address guesses once, and the operator is held.
        StationLoginGuard().Forget();
        web.server->CloseAllSessions();
        for (int i = 0; i < TLoginGuard::FreeFailures; ++i)
            EXPECT_FALSE(taken(QStringLiteral("127.0.0.%1").arg(10 + i), QStringLiteral("ANNA"), QStringLiteral("guess%1").arg(i))) << i;
        const QString operatorHeld = QStringLiteral("Login: operator ANNA held 1 s after 5 wrong logins, the last from 127.0.0.14 on ") + on;
        EXPECT_EQ(logCount(operatorHeld), 1);
        // The right password from a fresh address, and a wrong one, are refused alike.
        EXPECT_FALSE(taken(QStringLiteral("127.0.0.50"), QStringLiteral("ANNA"), rightPassword));
        EXPECT_FALSE(taken(QStringLiteral("127.0.0.51"), QStringLiteral("anna"), rightPassword));
        // Another operator from those addresses is not held by it.
        EXPECT_TRUE(taken(QStringLiteral("127.0.0.10"), QStringLiteral("BORIS"), rightPassword));
        TestClock::Advance(TLoginGuard::FirstHoldMs);
        EXPECT_TRUE(taken(QStringLiteral("127.0.0.50"), QStringLiteral("ANNA"), rightPassword));
        EXPECT_EQ(logCount(QStringLiteral("Login: hold of operator ANNA ended (2 logins refused meanwhile; the last wrong one from 127.0.0.14 on ") +
                           on + QLatin1Char(')')),
                  1);
        EXPECT_EQ(logCount(operatorHeld), 1);

        // One address, many operators: the address is held whatever operator it names.
        StationLoginGuard().Forget();
        web.server->CloseAllSessions();
        const QString from = QStringLiteral("127.0.0.%1").arg(60 + f);
        for (int i = 0; i < TLoginGuard::FreeFailures; ++i)
            EXPECT_FALSE(taken(from, QStringLiteral("NOBODY%1").arg(i), QStringLiteral("guess"))) << i;
        const QString addressHeld = QStringLiteral("Login: address ") + from + QStringLiteral(" held 1 s after 5 wrong logins, the last for NOBODY4 on ") + on;
        EXPECT_EQ(logCount(addressHeld), 1);
        EXPECT_FALSE(taken(from, QStringLiteral("ANNA"), rightPassword));
        // The operator is not held, only the address: elsewhere he logs in.
        EXPECT_TRUE(taken(QStringLiteral("127.0.0.90"), QStringLiteral("ANNA"), rightPassword));
        TestClock::Advance(TLoginGuard::FirstHoldMs);
        EXPECT_TRUE(taken(from, QStringLiteral("BORIS"), rightPassword));
        EXPECT_EQ(logCount(QStringLiteral("Login: hold of address ") + from +
                           QStringLiteral(" ended (1 logins refused meanwhile; the last wrong one for NOBODY4 on ") + on + QLatin1Char(')')),
                  1);
    }
}

TEST_F(LoginHoldFaces, OneHoldSpansTheFacesAndEachWrongLoginAfterItDoublesTheNext)
{
    // Guesses for one operator on the browser and the phone count together.
    for (int i = 0; i < TLoginGuard::FreeFailures; ++i) {
        const QString from = QStringLiteral("127.0.0.%1").arg(20 + i);
        const QByteArray reply = i % 2 ? phoneLogin(*this, from, QStringLiteral("ANNA"), QStringLiteral("x"))
                                       : formLogin(*this, from, QStringLiteral("ANNA"), QStringLiteral("x"));
        EXPECT_TRUE(reply.contains("Invalid") || reply == "\x06XX\r") << i;
    }
    EXPECT_EQ(phoneLogin(*this, QStringLiteral("127.0.0.30"), QStringLiteral("ANNA"), rightPassword), QByteArray("\x06XX\r"));
    // After the hold one more wrong login holds him twice as long.
    TestClock::Advance(TLoginGuard::FirstHoldMs);
    EXPECT_TRUE(formLogin(*this, QStringLiteral("127.0.0.31"), QStringLiteral("ANNA"), QStringLiteral("y")).contains("Invalid"));
    EXPECT_EQ(logCount(QStringLiteral("Login: operator ANNA held 2 s after 6 wrong logins, the last from 127.0.0.31 on web")), 1);
    TestClock::Advance(TLoginGuard::FirstHoldMs);
    EXPECT_EQ(phoneLogin(*this, QStringLiteral("127.0.0.32"), QStringLiteral("ANNA"), rightPassword), QByteArray("\x06XX\r"));
    TestClock::Advance(TLoginGuard::FirstHoldMs);
    EXPECT_EQ(phoneLogin(*this, QStringLiteral("127.0.0.32"), QStringLiteral("ANNA"), rightPassword), QByteArray("\x06OK\r"));
    // A login taken clears the operator's count: the next wrong one is free again.
    EXPECT_TRUE(formLogin(*this, QStringLiteral("127.0.0.33"), QStringLiteral("ANNA"), QStringLiteral("z")).contains("Invalid"));
    EXPECT_TRUE(formLogin(*this, QStringLiteral("127.0.0.34"), QStringLiteral("ANNA"), rightPassword).contains("Main page"));
}

TEST(LoginGuard, KeepsBoundedTablesAndForgetsOldFailures)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    TLoginGuard guard;
    // A flood of names and addresses never grows the tables past their bound, and a hold in
    // force is kept while the others make room.
    for (int i = 0; i < TLoginGuard::FreeFailures; ++i) guard.Failed(QStringLiteral("web"), QStringLiteral("ANNA"), QStringLiteral("10.0.0.%1").arg(i));
    for (int i = 0; i < 3 * TLoginGuard::MaxKeys; ++i)
        guard.Failed(QStringLiteral("web"), QStringLiteral("U%1").arg(i), QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250));
    EXPECT_TRUE(guard.Held(QStringLiteral("anna"), QStringLiteral("10.9.9.9")));
    EXPECT_FALSE(guard.Held(QStringLiteral("BORIS"), QStringLiteral("10.9.9.9")));
    // Failures ForgetMs old count no more.
    guard.Forget();
    for (int i = 0; i + 1 < TLoginGuard::FreeFailures; ++i) guard.Failed(QStringLiteral("web"), QStringLiteral("ANNA"), QStringLiteral("10.0.0.1"));
    TestClock::Advance(TLoginGuard::ForgetMs + 1);
    guard.Failed(QStringLiteral("web"), QStringLiteral("ANNA"), QStringLiteral("10.0.0.1"));
    EXPECT_FALSE(guard.Held(QStringLiteral("ANNA"), QString()));
    TestClock::Release();
}
