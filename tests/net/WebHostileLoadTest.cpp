// The web server under peers that hold or flood it, on 127.0.0.1 (other computers stand in
// as 127.0.0.2, 127.0.0.3): idle and slow connections, the connection cap, pipelined
// floods that never read, HTTP/1.0, refusal logs, login challenges and wrong logins.
#include "WebTestSupport.h"

#include "core/LoginGuard.h"
#include "net/listen/BoundedListener.h"
#include "platform/Clock.h"

#include <QDirIterator>

namespace {
class WebHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(web.dbOk());
        DebugLevel = 100;
        // The full-server cases are measured against caps of their own, set as a site sets them.
        IniCfg.WebServer.MaxConnections = 64;
        IniCfg.WebServer.MaxConnectionsPerAddress = 32;
        ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
        ASSERT_EQ(web.server->MaxConnections(), 64);
        ASSERT_EQ(web.server->MaxConnectionsPerAddress(), 32);
        port = web.server->ListeningPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        web.server->WSControl(QLatin1Char('E'));
        TestClock::Release();
    }
    // A client that sent its request and got a whole reply.
    static bool answered(WebClient &c, const QByteArray &request, int timeoutMs = 10000)
    {
        c.send(request);
        return c.next(timeoutMs).complete;
    }
    bool closedByServer(WebClient &c)
    {
        return PumpUntil([&] { return c.socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    }
    int monthLogLines(const QString &piece) const
    {
        int n = 0;
        for (const QString &l : web.folder.logLines()) n += l.contains(piece);
        return n;
    }
    QStringList webLogLines() const
    {
        return fileLines(web.folder.file(QStringLiteral("ZWeb") + Now().toString(QStringLiteral("yyMM")) + QStringLiteral(".log")));
    }
    WebServerFixture web;
    quint16 port = 0;
};

const QByteArray getRoot = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

} // namespace

TEST_F(WebHostile, IdleAndSlowConnectionsAreClosedAfterTheirBoundsAndBusyOnesStay)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    struct Case {
        const char *name;
        QByteArray sent; // what the peer sends after connecting
        int advanceMs;   // how far the clock moves
        bool closed;
    };
    const Case cases[] = {
        {"silent past the idle bound", "", TWebServer::IdleTimeoutMs + 1000, true},
        {"silent within the idle bound", "", TWebServer::IdleTimeoutMs - 2000, false},
        {"half a request past the request bound", "GET / HTTP/1.1\r\nHost: 127", TWebServer::RequestTimeoutMs + 1000, true},
        {"half a request within the request bound", "GET / HTTP/1.1\r\nHost: 127", TWebServer::RequestTimeoutMs - 2000, false},
        {"kept alive after its reply, past the idle bound", getRoot, TWebServer::IdleTimeoutMs + 1000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WebClient peer(port);
        ASSERT_TRUE(peer.connected());
        ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == 1; }));
        if (!c.sent.isEmpty()) {
            peer.send(c.sent);
            if (c.sent.endsWith("\r\n\r\n")) ASSERT_TRUE(peer.next().complete);
            else ASSERT_TRUE(PumpUntil([&] { return !peer.socket.bytesToWrite(); }));
            PumpFor(100);
        }
        TestClock::Advance(c.advanceMs);
        if (c.closed) {
            EXPECT_TRUE(closedByServer(peer));
        } else {
            // Several sweeps pass; the connection is still served.
            PumpFor(1000);
            EXPECT_EQ(peer.socket.state(), QAbstractSocket::ConnectedState);
            if (!c.sent.isEmpty()) peer.send("\r\n\r\n");
            else peer.send(getRoot);
            EXPECT_TRUE(peer.next().complete);
        }
        peer.socket.abort();
        ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == 0; }));
    }
    // A slow loris is logged; the idle ones go quietly.
    EXPECT_TRUE(logHas(web.folder, QStringLiteral("Web: request not complete in time from 127.0.0.1, closed")));
}

// A full server: a browser holds six connections, each served, two of them with a large
// reply not yet taken, and peers of many addresses (127.0.0.2 on) hold the rest, idle or
// with half a request. Newcomers get in by closing connections that never brought a
// request, oldest first, wherever they come from; none of the browser's goes, and its
// replies arrive whole.
TEST_F(WebHostile, AFullServerClosesIdleAndSlowConnectionsOfManyAddressesAndNeverOneWithWork)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    web.folder.write(QStringLiteral("web/big.jpg"), QByteArray(4 * 1024 * 1024, 'j'));
    std::vector<std::unique_ptr<WebClient>> browser, others;
    for (int i = 0; i < 6; ++i) {
        browser.push_back(std::make_unique<WebClient>(port));
        ASSERT_TRUE(browser.back()->connected());
        ASSERT_TRUE(answered(*browser.back(), getRoot));
    }
    for (int i = 0; i < 2; ++i) {
        browser[size_t(i)]->socket.setReadBufferSize(1); // reads as little as it can for now
        browser[size_t(i)]->send("GET /big.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    const auto fill = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            others.push_back(std::make_unique<WebClient>(port, QStringLiteral("127.0.0.%1").arg(i)));
            if (!others.back()->connected()) return false;
            if (i % 2) others.back()->send("GET / HTTP/1.1\r\nHost: 127");
            TestClock::Advance(1);
        }
        return true;
    };
    ASSERT_TRUE(fill(2, web.server->MaxConnections() - 6));
    ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == web.server->MaxConnections(); }));
    PumpFor(200);
    // They have been open longer than a connection just taken is spared.
    TestClock::Advance(TListenerLimits{}.NewcomerGraceMs);
    // Ten more of them and the browser's seventh connection.
    ASSERT_TRUE(fill(web.server->MaxConnections() - 4, 10));
    WebClient seventh(port);
    ASSERT_TRUE(seventh.connected());
    EXPECT_TRUE(IsLoginPage((seventh.send(getRoot), seventh.next())));
    EXPECT_EQ(web.server->ConnectionsEvicted(), 11);
    for (const auto &b : browser) EXPECT_EQ(b->socket.state(), QAbstractSocket::ConnectedState);
    // The ones that gave way are the first of the many addresses, in the order they came.
    for (size_t i = 0; i < 11; ++i) EXPECT_TRUE(closedByServer(*others.at(i))) << i;
    for (size_t i = 11; i < size_t(web.server->MaxConnections() - 6); ++i) EXPECT_EQ(others.at(i)->socket.state(), QAbstractSocket::ConnectedState) << i;
    for (int i = 0; i < 2; ++i) {
        WebClient &b = *browser[size_t(i)];
        b.socket.setReadBufferSize(0);
        const WebReply r = b.next(30000);
        EXPECT_TRUE(r.complete) << i;
        EXPECT_TRUE(r.body.startsWith(QByteArray(4 * 1024 * 1024, 'j'))) << i;
    }
    for (size_t i = 2; i < browser.size(); ++i) EXPECT_TRUE(IsLoginPage((browser[i]->send(getRoot), browser[i]->next())));
}

// A peer that sends an unreadable byte now and then moves nothing: it is closed once idle
// for the idle bound, as if it had sent nothing.
TEST_F(WebHostile, APeerTricklingUnreadableBytesIsClosedWhenIdle)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    WebClient peer(port);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == 1; }));
    bool closed = false;
    for (int second = 0; second < TWebServer::IdleTimeoutMs / 1000 + 5 && !closed; ++second) {
        peer.send(QByteArray(1, '\x01'));
        PumpFor(100);
        TestClock::Advance(1000);
        closed = PumpUntil([&] { return peer.socket.state() == QAbstractSocket::UnconnectedState; }, 300);
    }
    EXPECT_TRUE(closed);
}

TEST_F(WebHostile, APipelinedFloodThatNeverReadsHoldsOnlyItsOwnShareAndOthersAreServed)
{
    // A 1 MiB picture asked 100 times on one connection whose peer reads nothing: without
    // a bound the server would hold 100 MiB of replies.
    web.folder.write(QStringLiteral("web/big.jpg"), QByteArray(1024 * 1024, 'j'));
    constexpr int asked = 100;
    QTcpSocket flood;
    flood.setReadBufferSize(4096);
    flood.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(PumpUntil([&] { return flood.state() == QAbstractSocket::ConnectedState; }));
    QByteArray requests;
    for (int i = 0; i < asked; ++i) requests += "GET /big.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    flood.write(requests);
    ASSERT_TRUE(PumpUntil([&] { return web.server->RequestsServed() >= 2; }));

    WebClient normal(port);
    ASSERT_TRUE(normal.connected());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(IsLoginPage((normal.send(getRoot), normal.next())));
    // The flood stopped where its unread replies reached the bound (plus what the system's
    // socket buffers took), far short of what it asked.
    PumpFor(500);
    const int servedWhileUnread = web.server->RequestsServed() - 3;
    EXPECT_LT(servedWhileUnread, asked / 2);

    // Once the peer reads, its replies come, in order and whole.
    flood.setReadBufferSize(0);
    qint64 got = 0;
    QObject::connect(&flood, &QTcpSocket::readyRead, [&] { got += flood.readAll().size(); });
    got += flood.readAll().size();
    const qint64 replyBytes = SplitReply(web.server->ProcessWebRequest(requests.left(requests.indexOf("\r\n\r\n") + 4))).body.size();
    EXPECT_GT(replyBytes, 1024 * 1024);
    EXPECT_TRUE(PumpUntil([&] { return web.server->RequestsServed() == asked + 3; }, 60000));
    EXPECT_TRUE(PumpUntil([&] { return got >= asked * replyBytes; }, 60000));
}

TEST_F(WebHostile, OneConnectionPipeliningThousandsWaitsItsTurnLikeEveryOtherClient)
{
    WebClient flood(port);
    ASSERT_TRUE(flood.connected());
    constexpr int asked = 5000;
    QByteArray requests;
    for (int i = 0; i < asked; ++i) requests += "GET /live.xml HTTP/1.1\r\n\r\n";
    flood.send(requests);
    ASSERT_TRUE(PumpUntil([&] { return web.server->RequestsServed() >= 20; }));
    WebClient normal(port);
    ASSERT_TRUE(normal.connected());
    normal.send(getRoot);
    ASSERT_TRUE(IsLoginPage(normal.next()));
    // One request per connection per turn: the newcomer did not wait for the flood.
    EXPECT_LT(web.server->RequestsServed(), asked / 2);
    ASSERT_TRUE(PumpUntil([&] { return web.server->RequestsServed() == asked + 1; }, 60000));
    EXPECT_TRUE(PumpUntil([&] { return flood.received.count("\r\n\r\n_\r\n") == asked; }, 10000));
}

TEST_F(WebHostile, ARequestThatAsksToCloseIsAnsweredThenClosed)
{
    struct Case {
        const char *name;
        QByteArray sent;
        bool closes;
    };
    const Case cases[] = {
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", true},
        {"HTTP/1.0 that asks to be kept alive", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
        {"HTTP/1.1 that asks to close", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", true},
        {"HTTP/1.0 with a second request behind it", "GET / HTTP/1.0\r\n\r\nGET /live.xml HTTP/1.1\r\n\r\n", true},
        {"HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WebClient peer(port);
        ASSERT_TRUE(peer.connected());
        peer.send(c.sent);
        const WebReply r = peer.next();
        EXPECT_TRUE(IsLoginPage(r));
        EXPECT_EQ(r.header("Connection"), c.closes ? QByteArray("close") : QByteArray());
        if (c.closes) {
            EXPECT_TRUE(closedByServer(peer));
            EXPECT_TRUE(peer.received.isEmpty()) << "nothing after the closing reply";
        } else {
            peer.send(getRoot);
            EXPECT_TRUE(IsLoginPage(peer.next()));
        }
    }
}

TEST_F(WebHostile, StaticFilesAreFoundInAnyCaseWithoutLeavingTheFolderAndFollowItsChanges)
{
    const QString folder = web.folder.file(QStringLiteral("web/"));
    QDir().mkpath(folder + QStringLiteral("Pics"));
    web.folder.write(QStringLiteral("web/Pics/Logo.GIF"), "GIF89a");
    web.folder.write(QStringLiteral("outside.gif"), "secret");
    QFile::link(web.folder.file(QStringLiteral("outside.gif")), folder + QStringLiteral("link.gif"));
    struct Case {
        QString path;
        QString found; // relative to the web folder; empty when refused
    };
    const Case cases[] = {
        {QStringLiteral("pics/logo.gif"), QStringLiteral("Pics/Logo.GIF")},
        {QStringLiteral("PICS/LOGO.GIF"), QStringLiteral("Pics/Logo.GIF")},
        {QStringLiteral("dot.gif"), QStringLiteral("dot.gif")},
        {QStringLiteral("DOT.GIF"), QStringLiteral("dot.gif")},
        {QStringLiteral("pics/../dot.gif"), QString()},
        {QStringLiteral("../outside.gif"), QString()},
        {QStringLiteral("LINK.GIF"), QString()},
        {QStringLiteral("pics"), QString()},
        {QStringLiteral("none.gif"), QString()},
    };
    for (int round = 0; round < 2; ++round) // the second round answers from what the first learnt
        for (const Case &c : cases)
            EXPECT_EQ(ResolveWebFile(folder, c.path), c.found.isEmpty() ? QString() : folder + c.found) << c.path.toStdString();
    // A file added, renamed or removed after a lookup is seen at the next one.
    PumpFor(20);
    web.folder.write(QStringLiteral("web/New.js"), "x");
    EXPECT_EQ(ResolveWebFile(folder, QStringLiteral("NEW.JS")), folder + QStringLiteral("New.js"));
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("dot.gif"), folder + QStringLiteral("Dot2.gif")));
    EXPECT_EQ(ResolveWebFile(folder, QStringLiteral("DOT.GIF")), QString());
    EXPECT_EQ(ResolveWebFile(folder, QStringLiteral("dot2.GIF")), folder + QStringLiteral("Dot2.gif"));
    // Through the server, the upper-cased path of a request finds the file.
    EXPECT_EQ(web.get(QStringLiteral("pics/logo.gif")).body, "GIF89a\r\n");
}

TEST_F(WebHostile, RefusalsAreLoggedAtABoundedRateWithACountOfTheRest)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    WebClient c(port);
    ASSERT_TRUE(c.connected());
    constexpr int refused = 300;
    QByteArray requests;
    for (int i = 0; i < refused; ++i) requests += "GET /OLTRAN1 HTTP/1.1\r\n\r\n";
    c.send(requests);
    ASSERT_TRUE(PumpUntil([&] { return web.server->RequestsServed() == refused; }, 30000));
    // Within one second of the clock, a few lines; the next second's sweep writes the count.
    const QString line = QStringLiteral("[] Expired (2)");
    EXPECT_EQ(monthLogLines(line), TWebServer::RefusalLinesPerSecond);
    TestClock::Advance(1500);
    const QString count = QStringLiteral("Web: %1 more refused requests not logged").arg(refused - TWebServer::RefusalLinesPerSecond);
    ASSERT_TRUE(PumpUntil([&] { return logHas(web.folder, count); }));
    EXPECT_TRUE(webLogLines().filter(count).size() == 1);
    EXPECT_EQ(webLogLines().filter(line).size(), TWebServer::RefusalLinesPerSecond);
}

TEST_F(WebHostile, ControlCharactersFromARequestCannotForgeLogLines)
{
    WebClient c(port);
    ASSERT_TRUE(c.connected());
    const QByteArray user = "X%0D%0A01/01/2024 00:00:00 [OVRA] Login : User Count=1";
    const QByteArray body = "us=" + user + "&pw=&phash=0&hts=000000";
    c.send("POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(c.next().complete);
    web.server->WSMemo_Show(QStringLiteral("[a\r\nb]\x01"));
    for (const QString &l : web.folder.logLines()) EXPECT_FALSE(l.startsWith(QStringLiteral("01/01/2024"))) << l.toStdString();
    for (const QString &l : webLogLines()) EXPECT_FALSE(l.startsWith(QStringLiteral("b]"))) << l.toStdString();
    EXPECT_TRUE(webLogLines().last().endsWith(QStringLiteral("[a\\x0d\\x0ab]\\x01")));
    EXPECT_EQ(LogSafe(QStringLiteral("a\tb\x7f\u2028")), QStringLiteral("a\\x09b\\x7f\\x2028"));
}

TEST_F(WebHostile, LoginPagesAskedByOneComputerLeaveAnotherComputersLoginValid)
{
    WebClient user(port);
    ASSERT_TRUE(user.connected());
    user.send(getRoot);
    const QString challenge = WebServerFixture::ChallengeOf(user.next().body);
    ASSERT_EQ(challenge.size(), 6);
    // Another computer asks for many login pages, more than the server keeps in all.
    WebClient greedy(port, QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(greedy.connected());
    QByteArray many;
    for (int i = 0; i < 3 * TWebSessions::MaxChallenges; ++i) many += getRoot;
    greedy.send(many);
    for (int i = 0; i < 3 * TWebSessions::MaxChallenges; ++i) ASSERT_TRUE(greedy.next().complete) << i;
    const QByteArray body = WebServerFixture::LoginBody(QStringLiteral("OVRA"), WebTestPassword, challenge);
    user.send("POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(user.next().body.contains("Main page"));
}

TEST_F(WebHostile, WrongLoginsHoldTheOperatorFromEveryAddressUntilTheHoldEnds)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    const auto loginOn = [](WebClient &c, const QString &password) {
        c.send(getRoot);
        const QByteArray body = WebServerFixture::LoginBody(QStringLiteral("OVRA"), password, WebServerFixture::ChallengeOf(c.next().body));
        c.send("POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    };
    WebClient guesser(port, QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(guesser.connected());
    for (int i = 0; i < TLoginGuard::FreeFailures; ++i) {
        loginOn(guesser, QStringLiteral("guess%1").arg(i));
        EXPECT_TRUE(guesser.next().body.contains("Invalid Username/Password !")) << i;
    }
    EXPECT_TRUE(logHas(web.folder, QStringLiteral("Login: operator OVRA held 1 s after 5 wrong logins, the last from 127.0.0.2 on web")));
    // During the hold (the clock stands still) every login naming the operator is answered at
    // once as a wrong one, the right password from another computer too; other requests go on.
    loginOn(guesser, QStringLiteral("guess5"));
    EXPECT_TRUE(guesser.next().body.contains("Invalid Username/Password !"));
    WebClient owner(port);
    ASSERT_TRUE(owner.connected());
    loginOn(owner, WebTestPassword);
    EXPECT_TRUE(owner.next().body.contains("Invalid Username/Password !"));
    EXPECT_EQ(web.server->Sessions().Count(), 0);
    // A second later the hold is over: the owner logs in, and the end is written down once.
    TestClock::Advance(1000);
    loginOn(owner, WebTestPassword);
    EXPECT_TRUE(owner.next().body.contains("Main page"));
    EXPECT_EQ(monthLogLines(QStringLiteral("Login: hold of operator OVRA ended (2 logins refused meanwhile; the last wrong one from 127.0.0.2 on web)")), 1);
}

// Two computers that guessed wrong fill every connection with a login during their hold (the
// clock stands still): each is refused at once without being checked, so none ties up its
// connection, and a browser that comes then is served; each computer holds no more than its
// share meanwhile.
TEST_F(WebHostile, LoginsDuringAHoldAreRefusedAtOnceAndANewcomerIsServed)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    const QByteArray wrongLogin = "POST /login HTTP/1.1\r\nContent-Length: 32\r\n\r\nus=OVRA&phash=wrong&hts=000000&x";
    std::vector<std::unique_ptr<WebClient>> held;
    for (const QString &from : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}) {
        WebClient guesser(port, from);
        ASSERT_TRUE(guesser.connected());
        for (int i = 0; i < TLoginGuard::FreeFailures; ++i) EXPECT_TRUE(answered(guesser, wrongLogin)) << i;
        guesser.socket.disconnectFromHost();
        ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == int(held.size()); }));
        for (int i = 0; i < web.server->MaxConnectionsPerAddress(); ++i) {
            held.push_back(std::make_unique<WebClient>(port, from));
            ASSERT_TRUE(held.back()->connected());
            held.back()->send(wrongLogin);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == web.server->MaxConnections(); }));
    for (const auto &c : held) EXPECT_TRUE(c->next().body.contains("Invalid Username/Password")) << c->socket.localAddress().toString().toStdString();
    WebClient browser(port);
    ASSERT_TRUE(browser.connected());
    EXPECT_TRUE(IsLoginPage((browser.send(getRoot), browser.next())));
    EXPECT_LE(web.server->OpenConnections(), web.server->MaxConnections());
}

TEST_F(WebHostile, EverySpellingOfALoginIsHeldAsTheDispatcherReadsIt)
{
    // Whatever letter case or line end a peer writes, a request the dispatcher checks as a
    // login is held as one.
    struct Spelling {
        QByteArray line; // up to the headers
        bool login;
    };
    const Spelling spellings[] = {
        {"POST /login HTTP/1.1", true},      {"post /login HTTP/1.1", true},    {"PoSt /LOGIN HTTP/1.1", true},
        {"POST /Login?x HTTP/1.1", true},    {"POST /jvlg HTTP/1.1", true},     {"post /JvLg HTTP/1.0", true},
        {"POST /login", true},               {"GET /login HTTP/1.1", false},    {"get /LOGIN HTTP/1.1", false},
        {"POST /loginx HTTP/1.1", false},    {"POST /main HTTP/1.1", false},    {"PUT /login HTTP/1.1", false},
    };
    for (const Spelling &s : spellings) {
        const QByteArray request = s.line + "\r\nContent-Length: 32\r\n\r\nus=OVRA&phash=wrong&hts=000000&x";
        // The dispatcher's answer says whether it checked a password.
        const QByteArray reply = web.server->ProcessWebRequest(request);
        EXPECT_EQ(reply.contains("Invalid Username/Password"), s.login) << s.line.toStdString();
    }
    // Those checks counted as wrong logins of OVRA.
    StationLoginGuard().Forget();

    // Through the socket: after five wrong logins from one computer, its login in small
    // letters with the right password is refused like any other until the hold ends.
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    WebClient guesser(port, QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(guesser.connected());
    const auto loginOn = [](WebClient &c, const QByteArray &method, const QString &password) {
        c.send(getRoot);
        const QByteArray body = WebServerFixture::LoginBody(QStringLiteral("OVRA"), password, WebServerFixture::ChallengeOf(c.next().body));
        c.send(method + " /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    };
    for (int i = 0; i < TLoginGuard::FreeFailures; ++i) {
        loginOn(guesser, "post", QStringLiteral("guess%1").arg(i));
        EXPECT_TRUE(guesser.next().body.contains("Invalid Username/Password !")) << i;
    }
    loginOn(guesser, "post", WebTestPassword);
    EXPECT_TRUE(guesser.next().body.contains("Invalid Username/Password !"));
    WebClient owner(port);
    ASSERT_TRUE(owner.connected());
    EXPECT_TRUE(answered(owner, getRoot));
    EXPECT_EQ(web.server->Sessions().Count(), 0);
    TestClock::Advance(1000);
    loginOn(guesser, "PoSt", WebTestPassword);
    EXPECT_TRUE(guesser.next().body.contains("Main page"));
}
