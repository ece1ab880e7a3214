// The web server and the station link under the same misbehaving peers, on real sockets
// (other computers stand in as 127.0.0.2, 127.0.0.3, ... by binding the client's socket):
// idle and slow connections, a garbage drip, a pipelined flood that never reads, idle and
// slow connections spread over many addresses, and one address opening more than its share.
// Each server is driven as a peer sees it: bytes in, replies out, connections closed.
#include "WebTestSupport.h"
#include "station/StationLinkTestSupport.h"

#include "comm/commands/StationScrambler.h"
#include "net/listen/BoundedListener.h"
#include "platform/Clock.h"

namespace listener_peers_test {

// What the table needs of a server.
class Face {
public:
    virtual ~Face() = default;
    virtual quint16 Port() = 0;
    virtual int Open() = 0;
    virtual int Evicted() = 0;
    virtual qint64 Unsent() = 0;
    virtual int Served() = 0;
    virtual int MaxConnections() = 0;
    virtual int MaxPerAddress() = 0;
    virtual int IdleMs() = 0;
    virtual int RequestMs() = 0;
    virtual qint64 MaxUnsent() = 0;
    // A whole request with a short answer, half of one, one byte that gets nothing done, and
    // a request whose answer is large.
    virtual QByteArray Request() = 0;
    virtual QByteArray Half() = 0;
    virtual QByteArray Garbage() = 0;
    virtual QByteArray LargeRequest() = 0;
    // The bytes of one whole answer at the head of received (0: none yet).
    virtual qsizetype AnswerSize(const QByteArray &received) = 0;
};

class WebFace : public Face {
public:
    WebFace()
    {
        EXPECT_TRUE(web.dbOk());
        web.folder.write(QStringLiteral("web/big.jpg"), QByteArray(1024 * 1024, 'j'));
        // Caps of the settings, smaller than the defaults, so a full server is quick to make.
        IniCfg.WebServer.MaxConnections = 64;
        IniCfg.WebServer.MaxConnectionsPerAddress = 32;
        EXPECT_TRUE(web.server->WSControl(QLatin1Char('S')));
    }
    ~WebFace() override { web.server->WSControl(QLatin1Char('E')); }
    quint16 Port() override { return web.server->ListeningPort(); }
    int Open() override { return web.server->OpenConnections(); }
    int Evicted() override { return web.server->ConnectionsEvicted(); }
    qint64 Unsent() override { return web.server->UnsentBytes(); }
    int Served() override { return web.server->RequestsServed(); }
    int MaxConnections() override { return web.server->MaxConnections(); }
    int MaxPerAddress() override { return web.server->MaxConnectionsPerAddress(); }
    int IdleMs() override { return TWebServer::IdleTimeoutMs; }
    int RequestMs() override { return TWebServer::RequestTimeoutMs; }
    qint64 MaxUnsent() override { return TWebServer::MaxUnsentBytes; }
    QByteArray Request() override { return "GET /live.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }
    QByteArray Half() override { return "GET / HTTP/1.1\r\nHost: 127"; }
    QByteArray Garbage() override { return QByteArray(1, '\x01'); }
    QByteArray LargeRequest() override { return "GET /big.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }
    qsizetype AnswerSize(const QByteArray &received) override { return FirstReplySize(received); }
    WebServerFixture web;
};

class StationFace : public Face, public StationLinkFixture {
public:
    StationFace()
    {
        StationLinkFixture::SetUp();
        start();
        // The API request gets an 8 KiB answer, for the flood.
        server->Hooks.ApiRequest = [](const QByteArray &, const TStationClient &) { return QByteArray(8192, 'a') + '\r'; };
    }
    ~StationFace() override { StationLinkFixture::TearDown(); }
    void TestBody() override {}
    quint16 Port() override { return server->Port(); }
    int Open() override { return server->OpenConnections(); }
    int Evicted() override { return server->ConnectionsEvicted(); }
    qint64 Unsent() override { return server->UnsentBytes(); }
    int Served() override { return server->RequestsServed(); }
    int MaxConnections() override { return TStationLinkServer::MaxConnections; }
    int MaxPerAddress() override { return TStationLinkServer::MaxConnectionsPerAddress; }
    int IdleMs() override { return TStationLinkServer::IdleTimeoutMs; }
    int RequestMs() override { return TStationLinkServer::RequestTimeoutMs; }
    qint64 MaxUnsent() override { return TStationLinkServer::MaxUnsentBytes; }
    // A challenge asked: open to any peer, answered.
    QByteArray Request() override { return SP_Encrypt(StationProofAsk()); }
    QByteArray Half() override { return Request().left(4); }
    // A text of no known kind: taken whole, answered with nothing.
    QByteArray Garbage() override { return SP_Encrypt(QByteArray(1, '\x05')); }
    QByteArray LargeRequest() override { return SP_Encrypt(ServiceRequest("WA")); }
    qsizetype AnswerSize(const QByteArray &received) override
    {
        const qsizetype cr = received.indexOf('\r');
        return cr < 0 ? 0 : cr + 1;
    }
};

enum class Kind { Web, Station };
std::string ServerName(const ::testing::TestParamInfo<Kind> &info) { return info.param == Kind::Web ? "Web" : "StationLink"; }

// A peer from an address of its own.
class Peer {
public:
    Peer(quint16 port, const QString &from)
    {
        if (!from.isEmpty()) socket.bind(QHostAddress(from), 0);
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            if (reading) received += socket.readAll();
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() { return PumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    bool closed(int timeoutMs = 10000) { return PumpUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs); }
    bool open() const { return socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket socket;
    QByteArray received;
    bool reading = true;
};

// The loopback address of the n-th stand-in computer (n from 0): 127.0.0.2 on.
QString Computer(int n) { return QStringLiteral("127.0.%1.%2").arg(n / 200).arg(n % 200 + 2); }

class ListenerPeers : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        DebugLevel = 100;
        if (GetParam() == Kind::Web) face = std::make_unique<WebFace>();
        else face = std::make_unique<StationFace>();
        port = face->Port();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        face.reset();
        TestClock::Release();
    }
    bool answered(Peer &p, int timeoutMs = 10000)
    {
        return PumpUntil([&] { return face->AnswerSize(p.received) > 0; }, timeoutMs);
    }
    std::unique_ptr<Face> face;
    quint16 port = 0;
};

} // namespace listener_peers_test
using namespace listener_peers_test;

// Each misbehaviour alone: the connection is closed once its bound is past, and not before;
// a peer that keeps getting something done stays.
TEST_P(ListenerPeers, EachMisbehavingPeerIsClosedAfterItsBoundAndAWorkingOneStays)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    const int idle = face->IdleMs(), request = face->RequestMs();
    // The drip's pace: twenty drops across the idle bound.
    const int drip = idle / 20;
    struct Case {
        const char *name;
        enum { Nothing, Half, Garbage, Requests } does;
        int forMs;
        bool closed;
    };
    const Case cases[] = {
        {"idle past its bound", Case::Nothing, idle + 1000, true},
        {"idle within its bound", Case::Nothing, idle - 2000, false},
        {"half a request past the request bound", Case::Half, request + 1000, true},
        {"half a request within the request bound", Case::Half, request - 2000, false},
        {"a garbage byte now and then, past the idle bound", Case::Garbage, idle + 5 * drip, true},
        {"a whole request now and then, long past the idle bound", Case::Requests, 2 * idle, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int evicted = face->Evicted();
        Peer peer(port, QString());
        ASSERT_TRUE(peer.connected());
        ASSERT_TRUE(PumpUntil([&] { return face->Open() == 1; }));
        if (c.does == Case::Half) peer.send(face->Half());
        for (int passed = 0; passed < c.forMs;) {
            const int step = c.does == Case::Garbage || c.does == Case::Requests ? drip : c.forMs;
            if (c.does == Case::Garbage) peer.send(face->Garbage());
            if (c.does == Case::Requests) {
                peer.received.clear();
                peer.send(face->Request());
                ASSERT_TRUE(answered(peer)) << passed;
            }
            PumpFor(50);
            TestClock::Advance(qMin(step, c.forMs - passed));
            passed += step;
        }
        if (c.closed) {
            EXPECT_TRUE(peer.closed());
            EXPECT_EQ(face->Evicted(), evicted + 1);
        } else {
            PumpFor(1200);
            ASSERT_TRUE(peer.open());
            if (c.does == Case::Half) peer.socket.abort(); // a half request cannot be finished the same for both
            else {
                peer.received.clear();
                peer.send(face->Request());
                EXPECT_TRUE(answered(peer));
            }
        }
        peer.socket.abort();
        ASSERT_TRUE(PumpUntil([&] { return face->Open() == 0; }));
    }
}

// A peer pipelines large requests and reads nothing: the server stops making its replies at
// the bound of unsent bytes, serves another peer meanwhile, and closes the flood once it has
// taken nothing for the idle bound.
TEST_P(ListenerPeers, APipelinedFloodThatNeverReadsHoldsOnlyItsShareUntilItIsIdle)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    Peer flood(port, QString());
    flood.reading = false;
    flood.socket.setReadBufferSize(4096);
    ASSERT_TRUE(flood.connected());
    flood.send(face->LargeRequest().repeated(2000));
    // The system's buffers fill, then the server's share; then nothing moves any more.
    ASSERT_TRUE(PumpUntil([&] { return face->Unsent() > 0; }, 30000));
    int served = -1;
    qint64 unsent = -1, since = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (face->Served() != served || face->Unsent() != unsent) {
                served = face->Served();
                unsent = face->Unsent();
                since = QDateTime::currentMSecsSinceEpoch();
            }
            return QDateTime::currentMSecsSinceEpoch() - since >= 1000;
        },
        60000));
    EXPECT_LE(face->Unsent(), face->MaxUnsent() + 64 * 1024);
    Peer other(port, Computer(0));
    ASSERT_TRUE(other.connected());
    other.send(face->Request());
    EXPECT_TRUE(answered(other));
    EXPECT_TRUE(flood.open());
    // The flood (whose full buffers keep it from seeing the close) and the other peer, idle
    // since its answer, are closed; nothing is held for them.
    // On a loaded machine the last bytes may still move after the quiet above and count as
    // taken then: the clock goes on past the idle bound until both are closed.
    EXPECT_TRUE(PumpUntil(
        [&] {
            TestClock::Advance(face->IdleMs() + 1000);
            return face->Open() == 0;
        },
        30000));
    EXPECT_EQ(face->Unsent(), 0);
}

// A full server whose connections are idle or slow peers of many addresses, one per address,
// and one worker with a large reply the peer takes slowly: newcomers of further addresses get
// in by closing idle and slow peers, never the worker, whose reply arrives whole.
TEST_P(ListenerPeers, IdleAndSlowPeersOfManyAddressesGiveWayAndAWorkerNeverDoes)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    Peer worker(port, QString());
    worker.reading = false;
    worker.socket.setReadBufferSize(1024);
    ASSERT_TRUE(worker.connected());
    worker.send(face->LargeRequest());
    ASSERT_TRUE(PumpUntil([&] { return face->Unsent() > 0 || worker.socket.bytesAvailable() > 0; }, 30000));
    std::vector<std::unique_ptr<Peer>> holders;
    const int cap = face->MaxConnections();
    for (int i = 0; i < cap - 1; ++i) {
        holders.push_back(std::make_unique<Peer>(port, Computer(i)));
        ASSERT_TRUE(holders.back()->connected()) << i;
        if (i % 2) holders.back()->send(face->Half());
        TestClock::Advance(1);
    }
    ASSERT_TRUE(PumpUntil([&] { return face->Open() == cap; }, 30000));
    PumpFor(300);
    // They have been open longer than a connection just taken is spared.
    TestClock::Advance(TListenerLimits{}.NewcomerGraceMs);
    std::vector<std::unique_ptr<Peer>> newcomers;
    for (int i = 0; i < 10; ++i) {
        newcomers.push_back(std::make_unique<Peer>(port, Computer(cap + i)));
        ASSERT_TRUE(newcomers.back()->connected());
        newcomers.back()->send(face->Request());
        EXPECT_TRUE(answered(*newcomers.back())) << i;
    }
    EXPECT_EQ(face->Evicted(), 10);
    EXPECT_TRUE(worker.open());
    // The ones that gave way are the first holders, oldest first.
    for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(holders.at(i)->closed()) << i;
    for (size_t i = 10; i < holders.size(); ++i) EXPECT_TRUE(holders.at(i)->open()) << i;
    // The worker reads now: its whole answer comes.
    worker.reading = true;
    worker.socket.setReadBufferSize(0);
    worker.received += worker.socket.readAll();
    EXPECT_TRUE(answered(worker, 30000));
    EXPECT_GT(face->AnswerSize(worker.received), 8000);
}

// One address opens more connections than its share: its oldest idle ones give way to its own
// newer ones, and another address still gets in and is served.
TEST_P(ListenerPeers, OneAddressHoldsNoMoreThanItsShare)
{
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    const int share = face->MaxPerAddress();
    std::vector<std::unique_ptr<Peer>> greedy;
    for (int i = 0; i < share + 5; ++i) {
        // Its share has been open longer than a connection just taken is spared.
        if (i == share) TestClock::Advance(TListenerLimits{}.NewcomerGraceMs);
        greedy.push_back(std::make_unique<Peer>(port, Computer(7)));
        ASSERT_TRUE(greedy.back()->connected()) << i;
        TestClock::Advance(1);
    }
    ASSERT_TRUE(PumpUntil([&] { return face->Evicted() == 5; }, 30000));
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(greedy.at(i)->closed()) << i;
    PumpFor(300);
    EXPECT_EQ(face->Open(), share);
    Peer other(port, Computer(8));
    ASSERT_TRUE(other.connected());
    other.send(face->Request());
    EXPECT_TRUE(answered(other));
    EXPECT_EQ(face->Open(), share + 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, ListenerPeers, ::testing::Values(Kind::Web, Kind::Station), ServerName);
