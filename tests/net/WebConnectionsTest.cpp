// The web server's connection caps on real sockets (other computers stand in as 127.0.0.2,
// 127.0.0.3, ... by binding the client's socket): a newcomer that finds every connection busy
// with work is answered busy with a time to come back, and many kept-alive browsers of a few
// computers are all served within the caps the settings give.
#include "WebTestSupport.h"

#include "platform/Clock.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QByteArray connectionsGetRoot = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const QByteArray getBig = "GET /big.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class WebConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(web.dbOk());
        DebugLevel = 100;
    }
    void TearDown() override { web.server->WSControl(QLatin1Char('E')); }
    void start(int maxConnections, int maxPerAddress)
    {
        IniCfg.WebServer.MaxConnections = maxConnections;
        IniCfg.WebServer.MaxConnectionsPerAddress = maxPerAddress;
        ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
        port = web.server->ListeningPort();
        ASSERT_NE(port, 0);
    }
    // A connection with work in hand: it asked for a large file and takes nothing of it, so
    // it may not be closed to make room.
    std::unique_ptr<WebClient> busyPeer(const QString &from)
    {
        auto c = std::make_unique<WebClient>(port, from);
        if (!c->connected()) return nullptr;
        c->socket.setReadBufferSize(1);
        c->send(getBig);
        return c;
    }
    WebServerFixture web;
    quint16 port = 0;
};

} // namespace

// Every connection has a reply its peer has not taken yet: the newcomer (whose request is
// already on its way) gets the whole busy answer and a close, while the busy ones stay; once
// one of them is gone, the next newcomer is served.
TEST_F(WebConnections, ANewcomerToAFullServerIsAnsweredBusyWithARetryTime)
{
    web.folder.write(QStringLiteral("web/big.jpg"), QByteArray(4 * 1024 * 1024, 'j'));
    struct Case {
        const char *name;
        int maxConnections, maxPerAddress;
        QStringList holders; // the address of each busy connection
        QString newcomer;
    };
    const Case cases[] = {
        {"full in all", 3, 3, {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")}, QStringLiteral("127.0.0.5")},
        {"its address at its share", 8, 2, {QStringLiteral("127.0.0.6"), QStringLiteral("127.0.0.6")}, QStringLiteral("127.0.0.6")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.maxConnections, c.maxPerAddress);
        const int refusedBefore = web.server->ConnectionsRefused();
        std::vector<std::unique_ptr<WebClient>> holders;
        for (const QString &from : c.holders) {
            holders.push_back(busyPeer(from));
            ASSERT_TRUE(holders.back());
        }
        ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == int(holders.size()) && web.server->UnsentBytes() > 0; }));
        PumpFor(100);

        WebClient newcomer(port, c.newcomer);
        ASSERT_TRUE(PumpUntil([&] { return newcomer.socket.state() != QAbstractSocket::ConnectingState; }));
        newcomer.send(connectionsGetRoot);
        ASSERT_TRUE(PumpUntil([&] { return newcomer.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
        const WebReply busy = SplitReply(newcomer.received);
        ASSERT_TRUE(busy.complete) << newcomer.received.toStdString();
        EXPECT_TRUE(busy.head.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << busy.head.toStdString();
        EXPECT_EQ(busy.header("Retry-After"), QByteArray::number(TWebServer::BusyRetryAfterSec));
        EXPECT_EQ(busy.header("Connection"), "close");
        EXPECT_EQ(busy.header("Content-Type"), "text/html; charset=UTF-8");
        EXPECT_TRUE(busy.body.contains("busy"));
        EXPECT_EQ(web.server->ConnectionsRefused(), refusedBefore + 1);
        EXPECT_EQ(web.server->ConnectionsEvicted(), 0);
        for (const auto &h : holders) EXPECT_EQ(h->socket.state(), QAbstractSocket::ConnectedState);
        EXPECT_TRUE(logHas(web.folder, QStringLiteral("Web: too many connections, one of ") + c.newcomer + QStringLiteral(" refused")));

        // One busy connection goes: the next newcomer of the same address is served.
        holders.front()->socket.abort();
        ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == int(holders.size()) - 1; }));
        WebClient later(port, c.newcomer);
        ASSERT_TRUE(later.connected());
        later.send(connectionsGetRoot);
        EXPECT_TRUE(IsLoginPage(later.next()));
        holders.clear();
        later.socket.abort();
        ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == 0; }));
        web.server->WSControl(QLatin1Char('E'));
    }
}

// The caps the settings hold by default: 200 browsers of ten computers, each keeping its
// connection, are all served twice on it, and none is closed or refused.
TEST_F(WebConnections, TwoHundredKeptAliveBrowsersOfTenComputersAreAllServed)
{
    start(TWebServer::DefaultMaxConnections, TWebServer::DefaultMaxConnectionsPerAddress);
    ASSERT_EQ(web.server->MaxConnections(), TWebServer::DefaultMaxConnections);
    std::vector<std::unique_ptr<WebClient>> browsers;
    for (int i = 0; i < 200; ++i) browsers.push_back(std::make_unique<WebClient>(port, QStringLiteral("127.0.0.%1").arg(2 + i % 10)));
    for (const auto &b : browsers) ASSERT_TRUE(b->connected());
    ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == 200; }, 20000)) << web.server->OpenConnections();
    for (int round = 0; round < 2; ++round) {
        for (const auto &b : browsers) b->send(connectionsGetRoot);
        for (size_t i = 0; i < browsers.size(); ++i) EXPECT_TRUE(IsLoginPage(browsers[i]->next(20000))) << "round " << round << ", browser " << i;
    }
    for (const auto &b : browsers) EXPECT_EQ(b->socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(web.server->OpenConnections(), 200);
    EXPECT_EQ(web.server->ConnectionsEvicted(), 0);
    EXPECT_EQ(web.server->ConnectionsRefused(), 0);
}

// Far more browsers than the caps the settings give come at once, from ten computers, and
// each asks for a page as soon as it is connected: every one is answered, with the page or
// with the busy answer and its time to come back, and none is closed without a word (a
// connection whose first request is still on its way does not give way to the next newcomer,
// one served may, and newcomers beyond those being refused wait their turn for the refusal).
TEST_F(WebConnections, ABurstOfNewcomersBeyondTheCapsIsAnsweredEveryOne)
{
    start(64, 32);
    std::vector<std::unique_ptr<WebClient>> browsers;
    for (int i = 0; i < 200; ++i) browsers.push_back(std::make_unique<WebClient>(port, QStringLiteral("127.0.0.%1").arg(2 + i % 10)));
    ASSERT_TRUE(PumpUntil([&] {
        return std::all_of(browsers.begin(), browsers.end(), [](const auto &b) { return b->socket.state() != QAbstractSocket::ConnectingState; });
    }));
    for (const auto &b : browsers) b->send(connectionsGetRoot);
    // Every one is answered, or closed without a word.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return std::all_of(browsers.begin(), browsers.end(), [](const auto &b) {
                return FirstReplySize(b->received) > 0 || b->socket.state() != QAbstractSocket::ConnectedState;
            });
        },
        30000));
    int pages = 0, busy = 0;
    for (size_t i = 0; i < browsers.size(); ++i) {
        const WebReply r = browsers[i]->next(0);
        ASSERT_TRUE(r.complete) << "browser " << i << " had no answer: " << browsers[i]->received.left(200).toStdString() << " ("
                                << web.server->ConnectionsRefused() << " refused, " << web.server->ConnectionsEvicted() << " evicted): "
                                << browsers[i]->socket.errorString().toStdString();
        if (IsLoginPage(r)) {
            ++pages;
        } else {
            EXPECT_TRUE(r.head.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << r.head.toStdString();
            EXPECT_EQ(r.header("Retry-After"), QByteArray::number(TWebServer::BusyRetryAfterSec));
            ++busy;
        }
    }
    EXPECT_GE(pages, 64);
    EXPECT_EQ(pages + busy, 200);
}
