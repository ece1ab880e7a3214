// A bounded soak of both listeners on 127.0.0.1: idle, slow and flooding peers hold and
// flood the web server and the station link for half a minute while a browser-like client
// and a client station keep asking, and a timer standing for controller polling keeps
// ticking. Every normal request is answered and the polling timer gets its turns throughout;
// how fast is measured by the benchmarks, not here.
#include "WebTestSupport.h"
#include "station/StationLinkTestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <iostream>

namespace {
// Peers that connect again whenever the server closes them, so the pressure never lets up.
class Peers {
public:
    Peers(quint16 port, int count, std::function<void(QTcpSocket &)> onConnected) : port_(port), onConnected_(std::move(onConnected))
    {
        for (int i = 0; i < count; ++i) sockets_.push_back(std::make_unique<QTcpSocket>());
        for (auto &s : sockets_) open(*s);
    }
    // Sends one more byte of slow requests, reconnects closed ones.
    void tick(const QByteArray &slowBytes = {})
    {
        for (auto &s : sockets_) {
            if (s->state() == QAbstractSocket::UnconnectedState) {
                ++reconnects;
                open(*s);
            } else if (!slowBytes.isEmpty() && s->state() == QAbstractSocket::ConnectedState) {
                s->write(slowBytes);
            }
        }
    }
    int reconnects = 0;

private:
    void open(QTcpSocket &s)
    {
        s.disconnect();
        s.setReadBufferSize(1024); // reads nothing beyond what the system holds
        QObject::connect(&s, &QTcpSocket::connected, [this, &s] { onConnected_(s); });
        s.connectToHost(QHostAddress::LocalHost, port_);
    }
    quint16 port_;
    std::function<void(QTcpSocket &)> onConnected_;
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
};

class NetSoak : public StationLinkFixture {};
} // namespace

TEST_F(NetSoak, IdleSlowAndFloodingPeersLeaveNormalClientsAndPollingServed)
{
    WebServerFixture web;
    ASSERT_TRUE(web.dbOk());
    web.folder.write(QStringLiteral("web/big.jpg"), QByteArray(512 * 1024, 'j'));
    ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
    const quint16 webPort = web.server->ListeningPort();
    start();
    server->Hooks.ApiRequest = [](const QByteArray &, const TStationClient &) { return QByteArray(8192, 'a') + '\r'; };
    const quint16 linkPort = server->Port();

    const QByteArray bigAsk = QByteArray("GET /big.jpg HTTP/1.1\r\n\r\n").repeated(500);
    const QByteArray liveAsk = QByteArray("GET /live.xml HTTP/1.1\r\n\r\n").repeated(2000);
    const QByteArray apiAsk = SP_Encrypt(ServiceRequest("WA")).repeated(2000);
    Peers webIdle(webPort, 40, [](QTcpSocket &) {});
    Peers webSlow(webPort, 40, [](QTcpSocket &s) { s.write("GET /"); });
    Peers webFlood(webPort, 2, [&](QTcpSocket &s) { s.write(bigAsk + liveAsk); });
    Peers linkIdle(linkPort, 100, [](QTcpSocket &) {});
    Peers linkSlow(linkPort, 50, [](QTcpSocket &s) { s.write(SP_Encrypt(DeviceRequest("D1", "VN")).left(3)); });
    Peers linkFlood(linkPort, 2, [&](QTcpSocket &s) { s.write(apiAsk); });

    // The stand-in for controller polling: a timer of the same event loop.
    QElapsedTimer sincePoll;
    sincePoll.start();
    qint64 largestPollGap = 0;
    int pollTicks = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        largestPollGap = qMax(largestPollGap, sincePoll.restart());
        ++pollTicks;
    });
    poll.start();

    qint64 slowestWeb = 0, slowestLink = 0;
    int webAsked = 0, webAnswers = 0, linkAsked = 0, linkAnswers = 0;
    int rounds = 0, roundsWithoutPoll = 0;
    LinkClient station(linkPort);
    ASSERT_TRUE(station.connected());
    QElapsedTimer soak;
    soak.start();
    while (soak.elapsed() < 30000) {
        ++rounds;
        const int ticksBefore = pollTicks;
        // A browser opens a connection and asks for the login page.
        {
            QElapsedTimer t;
            t.start();
            WebClient browser(webPort);
            ASSERT_TRUE(browser.connected());
            browser.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            ++webAsked;
            const WebReply r = browser.next(10000);
            EXPECT_TRUE(r.complete && r.body.contains("name=\"hts\"")) << "after " << soak.elapsed() << " ms";
            slowestWeb = qMax(slowestWeb, t.elapsed());
            if (r.complete && r.body.contains("name=\"hts\"")) ++webAnswers;
        }
        // The client station asks for a version on its kept connection.
        {
            QElapsedTimer t;
            t.start();
            if (!station.connected()) {
                station.socket.connectToHost(QHostAddress::LocalHost, linkPort);
                ASSERT_TRUE(PumpUntil([&] { return station.connected(); }));
            }
            station.sendPlain(DeviceRequest("D1", "VN"));
            ++linkAsked;
            const QByteArray reply = station.reply();
            EXPECT_EQ(reply, "\x06" + QByteArray(15, ' ') + "\r");
            slowestLink = qMax(slowestLink, t.elapsed());
            if (reply == "\x06" + QByteArray(15, ' ') + "\r") ++linkAnswers;
        }
        webIdle.tick();
        webSlow.tick("x");
        webFlood.tick();
        linkIdle.tick();
        linkSlow.tick(QByteArray(1, 'x'));
        linkFlood.tick();
        PumpFor(200);
        // Polling goes on in every round: the timer ticks at least once between its requests
        // (the long wait only tells a timer that never comes from one that comes late).
        if (pollTicks == ticksBefore && !PumpUntil([&] { return pollTicks > ticksBefore; }, 10000)) ++roundsWithoutPoll;
    }
    poll.stop();
    std::cout << "[soak] rounds " << rounds << ", poll ticks " << pollTicks << "; web answers " << webAnswers << ", slowest " << slowestWeb << " ms; link answers " << linkAnswers << ", slowest "
              << slowestLink << " ms; largest poll gap " << largestPollGap << " ms; web evictions " << web.server->ConnectionsEvicted()
              << ", link evictions " << server->ConnectionsEvicted() << std::endl;
    // Every request was answered and polling never stopped; the times above are for reading
    // only (a loaded machine stretches them), the benchmarks measure them.
    EXPECT_EQ(webAnswers, webAsked);
    EXPECT_EQ(linkAnswers, linkAsked);
    EXPECT_EQ(roundsWithoutPoll, 0);
    EXPECT_GE(pollTicks, rounds);
    EXPECT_LE(web.server->OpenConnections(), web.server->MaxConnections());
    EXPECT_LE(server->OpenConnections(), TStationLinkServer::MaxConnections);
    EXPECT_GT(web.server->ConnectionsEvicted() + server->ConnectionsEvicted(), 0);
    web.server->WSControl(QLatin1Char('E'));
}
