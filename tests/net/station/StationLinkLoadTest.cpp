// The station link server under peers that hold or flood it, on 127.0.0.1 (other stations
// stand in as 127.0.0.2, ...): idle and slow connections, the connection cap, floods, the
// token gate against crafted requests and token mode 1 on the server's own computer.
#include "StationLinkTestSupport.h"

#include "net/station/ClientLoginList.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

namespace {
class StationLinkLoad : public StationLinkFixture {
protected:
    void TearDown() override
    {
        StationLinkFixture::TearDown();
        TestClock::Release();
    }
    bool closedByServer(LinkClient &c)
    {
        return PumpUntil([&] { return c.socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    }
    static QByteArray registration(const char *code, const QString &user, const QString &address)
    {
        return "\x02" "XX" + QByteArray(code) + Format(QStringLiteral("%12s%15s%15s"), user, QStringLiteral("PC7"), address).toLatin1() + '\r';
    }
    const QByteArray forcedLogout = "\x01_XMENU_\r";
};
} // namespace

TEST_F(StationLinkLoad, IdleAndSlowConnectionsAreClosedAfterTheirBounds)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    start();
    struct Case {
        const char *name;
        QByteArray sent;
        int advanceMs;
        bool closed;
    };
    const QByteArray half = SP_Encrypt(DeviceRequest("D1", "VN")).left(8);
    const Case cases[] = {
        {"silent past the idle bound", "", TStationLinkServer::IdleTimeoutMs + 2000, true},
        {"silent within the idle bound", "", TStationLinkServer::IdleTimeoutMs - 5000, false},
        {"half a request past the request bound", half, TStationLinkServer::RequestTimeoutMs + 2000, true},
        {"half a request within the request bound", half, TStationLinkServer::RequestTimeoutMs - 5000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = client();
        ASSERT_TRUE(PumpUntil([&] { return server->OpenConnections() == 1; }));
        if (!c.sent.isEmpty()) {
            peer->sendRaw(c.sent);
            ASSERT_TRUE(PumpUntil([&] { return server->BytesReceived() > 0 && !peer->socket.bytesToWrite(); }));
            PumpFor(100);
        }
        TestClock::Advance(c.advanceMs);
        if (c.closed) {
            EXPECT_TRUE(closedByServer(*peer));
        } else {
            PumpFor(2500);
            ASSERT_TRUE(peer->connected());
            // The half request completes; a silent one sends a whole request.
            const QByteArray whole = SP_Encrypt(DeviceRequest("D1", "VN"));
            peer->sendRaw(c.sent.isEmpty() ? whole : whole.mid(8));
            EXPECT_EQ(peer->reply(), "\x06" + QByteArray(15, ' ') + "\r");
        }
        peer->socket.abort();
        ASSERT_TRUE(PumpUntil([&] { return server->OpenConnections() == 0; }));
    }
    EXPECT_TRUE(logHas(folder, QStringLiteral("Server: request not complete in time from 127.0.0.1, closed")));
}

TEST_F(StationLinkLoad, AFullServerAdmitsANewStationByClosingTheLeastActiveOfTheAddressHoldingMost)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    start();
    LinkClient station(server->Port(), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(station.connected());
    std::vector<std::unique_ptr<LinkClient>> held;
    // The rest from two addresses (no address may hold more than its share), the loopback
    // one holding one more.
    for (int i = 1; i < TStationLinkServer::MaxConnections; ++i) {
        held.push_back(i % 2 ? client() : std::make_unique<LinkClient>(server->Port(), QStringLiteral("127.0.0.4")));
        ASSERT_TRUE(PumpUntil([&] { return server->OpenConnections() == i + 1; }));
        TestClock::Advance(1);
    }
    // A new station's version request is answered; the oldest silent loopback connection gave way.
    LinkClient newcomer(server->Port(), QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(newcomer.connected());
    newcomer.sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(newcomer.reply(), "\x06" + QByteArray(15, ' ') + "\r");
    EXPECT_TRUE(closedByServer(*held.front()));
    EXPECT_EQ(server->OpenConnections(), TStationLinkServer::MaxConnections);
    EXPECT_EQ(server->ConnectionsEvicted(), 1);
    // The first station, the oldest of all but alone on its address, is still served.
    station.sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(station.reply(), "\x06" + QByteArray(15, ' ') + "\r");
}

TEST_F(StationLinkLoad, OneConnectionFloodingRequestsWaitsItsTurnAndIsHeldBackUntilItReads)
{
    start();
    // Each request of the flood asks for an 8 KiB answer; the flooding peer reads none: without
    // a bound the server would hold 40 MiB of replies.
    const QByteArray answer = QByteArray(8192, 'a') + '\r';
    server->Hooks.ApiRequest = [&](const QByteArray &, const TStationClient &) { return answer; };
    QTcpSocket flood;
    flood.setReadBufferSize(1024);
    flood.connectToHost(QHostAddress::LocalHost, server->Port());
    ASSERT_TRUE(PumpUntil([&] { return flood.state() == QAbstractSocket::ConnectedState; }));
    constexpr int asked = 5000;
    flood.write(SP_Encrypt(ServiceRequest("WA")).repeated(asked));
    ASSERT_TRUE(served(20));
    auto normal = client();
    normal->sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(normal->reply(), "\x06" + QByteArray(15, ' ') + "\r");
    EXPECT_LT(server->RequestsServed(), asked / 2);
    // The unread replies filled what the system buffers take; the server stopped there.
    PumpFor(1000);
    EXPECT_LT(server->RequestsServed(), asked / 2);
    // Once the peer reads, the rest is served and every reply arrives.
    qint64 got = 0;
    QObject::connect(&flood, &QTcpSocket::readyRead, [&] { got += flood.readAll().size(); });
    flood.setReadBufferSize(0);
    got += flood.readAll().size();
    EXPECT_TRUE(PumpUntil([&] { return server->RequestsServed() == asked + 1; }, 60000));
    EXPECT_TRUE(PumpUntil([&] { return got == qint64(asked) * answer.size(); }, 20000)) << got;
}

TEST_F(StationLinkLoad, TheTokenGateLetsOnlyARealRegistrationPassWithoutALogin)
{
    TokenLogin = true;
    int polls = 0, records = 0, mobiles = 0;
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        IniCfg.Server.TokenMode = mode;
        IniCfg.Server.TM_IPList = QStringLiteral("127.0.0.9");
        start();
        TClientLoginList list;
        if (mode == 2) list.FillLoginList(IniCfg.Server.TM_IPList);
        server->SetLogins(&list);
        server->Hooks.OnlinePollRequest = [&](const QByteArray &, const TStationClient &) {
            ++polls;
            return QByteArray("\x06" "000000holder lines\r");
        };
        server->Hooks.QueuedCommandRecord = [&](const QByteArray &, const TStationClient &) {
            ++records;
            return QByteArray("\x06" "000000_#OK\r");
        };
        server->Hooks.MobileRequest = [&](const QByteArray &, const TStationClient &) {
            ++mobiles;
            return QByteArray("\x06" "OK\r");
        };
        auto c = client();
        struct Case {
            const char *name;
            QByteArray request;
        };
        // The letters of a registration at positions 4 and 5 of requests of other kinds.
        const Case crafted[] = {
            {"online poll", QByteArray("\x01\r") + "xUT" + "        D1"},
            {"online poll ending in CR", QByteArray("\x01\r") + "xUX" + "        D1\r"},
            {"queued command record", QByteArray("\x04" "00UT") + "          D1PR\r"},
            {"mobile request", QByteArray("\x03" "00UX") + "0000\r"},
        };
        for (const Case &k : crafted) {
            c->sendPlain(k.request);
            EXPECT_EQ(c->reply(), forcedLogout) << k.name;
        }
        EXPECT_EQ(polls + records + mobiles, 0);
        // A real registration is answered; in token mode 2 it adds nobody.
        c->sendPlain(registration("UT", QStringLiteral("OPR1"), QStringLiteral("127.0.0.1")));
        EXPECT_EQ(c->reply(), "\x06" "00UT\r");
        c->sendPlain(DeviceRequest("D1", "VN"));
        EXPECT_EQ(c->reply(), mode == 1 ? "\x06" + QByteArray(15, ' ') + "\r" : forcedLogout);
        server->SetLogins(nullptr);
        server.reset();
    }
}

TEST_F(StationLinkLoad, TokenModeOneRegistersAndChecksTheAddressTheConnectionComesFrom)
{
    TokenLogin = true;
    IniCfg.Server.TokenMode = 1;
    start();
    TClientLoginList list;
    server->SetLogins(&list);
    // A station on the server's own computer names its network address; its link comes
    // from the loopback address, and that is what it is known by.
    auto own = client();
    own->sendPlain(registration("UT", QStringLiteral("OPR1"), QStringLiteral("192.168.7.20")));
    EXPECT_EQ(own->reply(), "\x06" "00UT\r");
    EXPECT_TRUE(list.FromExistingIPs(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(list.FromExistingIPs(QStringLiteral("192.168.7.20")));
    for (int i = 0; i < 3; ++i) {
        own->sendPlain(DeviceRequest("D1", "VN"));
        EXPECT_EQ(own->reply(), "\x06" + QByteArray(15, ' ') + "\r");
    }
    // Another station cannot log this one out by naming its address.
    LinkClient other(server->Port(), QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(other.connected());
    other.sendPlain(registration("UX", QStringLiteral("OPR2"), QStringLiteral("127.0.0.1")));
    EXPECT_EQ(other.reply(), "\x06" "00UX\r");
    own->sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(own->reply(), "\x06" + QByteArray(15, ' ') + "\r");
    // Its own deregistration ends it.
    own->sendPlain(registration("UX", QStringLiteral("OPR1"), QStringLiteral("192.168.7.20")));
    EXPECT_EQ(own->reply(), "\x06" "00UX\r");
    own->sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(own->reply(), forcedLogout);
    server->SetLogins(nullptr);
}
