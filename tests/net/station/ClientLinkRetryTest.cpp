// A client station's poll of a server that answers badly, over a real connection on
// 127.0.0.1: the server answers every request with bytes that are no reply, with the head of
// a reply and no end, with nothing at all, or drops every connection. Over a window of runs
// spaced as the engine spaces them, the server is connected to and asked only a few times
// (after a pause that doubles), the log holds few lines of it, and once it answers well
// again it is polled at every run.

#include "StationLinkTestSupport.h"

#include "comm/commands/ClientPoll.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/wire/WireProtocol.h"
#include "net/station/StationLinkClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopedValueRollback>

namespace client_link_retry_test {

enum class Misbehaviour { Garbage, HalfFrame, Silence, Drop, None };
struct MisbehaviourCase {
    const char *name;
    Misbehaviour what;
};

// A server written from the link's bytes: a request ends with CR; a good reply is ACK, the
// six characters of the device's status and CR, scrambled as the link scrambles.
class BadServer {
public:
    explicit BadServer(Misbehaviour what) : what_(what)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++Connections;
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                if (what_ == Misbehaviour::Drop) {
                    s->abort();
                    continue;
                }
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray bytes = s->readAll();
                    const int requests = int(bytes.count('\r'));
                    Requests += requests;
                    for (int i = 0; i < requests; ++i) {
                        switch (what_) {
                        case Misbehaviour::None:
                            ++Answered;
                            s->write(SP_Encrypt(QByteArray("\x06" "000000")) + '\r');
                            break;
                        case Misbehaviour::Garbage: s->write("\x07?!garbage~~\r"); break;
                        case Misbehaviour::HalfFrame: s->write(SP_Encrypt(QByteArray("\x06" "000"))); break; // no CR ever
                        case Misbehaviour::Silence:
                        case Misbehaviour::Drop: break;
                        }
                    }
                });
            }
        });
    }
    void Heal() { what_ = Misbehaviour::None; }
    QTcpServer server;
    int Connections = 0;
    int Requests = 0;
    int Answered = 0;

private:
    Misbehaviour what_;
};

void EventTurn() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20); }

class ClientLinkRetry : public StationLinkFixture, public ::testing::WithParamInterface<MisbehaviourCase> {
protected:
    void SetUp() override
    {
        StationLinkFixture::SetUp();
        IniCfg.Options.RedirectServer = QStringLiteral("127.0.0.1");
        IniCfg.Server.ServerPort = bad.server.serverPort();
        link.Reader = &poll;
        engine.Hooks.Sleep = [](int) { EventTurn(); };
        drv.ScanList().AddDevice(QStringLiteral("DOOR1"), QStringLiteral("OV4500"), QString(), 1, 0, QString(), QString(), QString(), QString());
        drv.ScanList().SetVersion(QStringLiteral("DOOR1"), QStringLiteral("V1"));
        engine.CurrentReader.Name = QStringLiteral("DOOR1");
        // A fifth of a second for a reply, and a new connection after ten runs: without a
        // pause the bad server would be asked or connected to several times a second.
        poll.ReplyWaits = 10;
        poll.ReconnectRuns = 10;
        poll.ConnectWaitMs = 500;
        poll.Hooks.LinkConnected = [this] { return link.IsConnected(); };
        poll.Hooks.LinkSend = [this](const QByteArray &b) { link.SendRaw(b); };
        poll.Hooks.OpenLink = [this] { link.Open(); };
    }
    // One run of the poll, as the engine makes one every few ticks.
    void runFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            poll.Run();
            PumpFor(20);
        }
    }

    BadServer bad{GetParam().what};
    TStationLinkClient link;
    TWireProtocol drv;
    TCommEngine engine{drv};
    TClientPoll poll{engine, nullptr};
};

TEST_P(ClientLinkRetry, ABadServerIsAskedAfterAGrowingPauseWithFewLogLinesThenServedWhenWell)
{
    const int linesBefore = int(folder.logLines().size());
    runFor(12000);
    // Two free tries, then pauses of 1, 2, 4 and 8 s: at most a handful of requests and
    // connections in twelve seconds (a few more for the waits themselves).
    const int tries = bad.Requests + bad.Connections;
    EXPECT_LE(bad.Requests, 8) << GetParam().name;
    EXPECT_LE(bad.Connections, 8) << GetParam().name;
    EXPECT_GE(tries, 2) << GetParam().name << ": not tried again";
    const QStringList lines = folder.logLines().mid(linesBefore);
    EXPECT_LE(lines.size(), 30) << GetParam().name << "\n" << lines.join('\n').toStdString();
    EXPECT_TRUE(logHas(folder, QStringLiteral("The server waits out its pause: asked again in "))) << lines.join('\n').toStdString();

    // Well again: asked once its pause is over, then at every run.
    bad.Heal();
    ASSERT_TRUE(PumpUntil([&] {
        poll.Run();
        PumpFor(20);
        return bad.Answered >= 10;
    }, 60000)) << GetParam().name << "\n" << folder.logLines().mid(linesBefore).join('\n').toStdString();
    EXPECT_FALSE(poll.ServerHeld());
    const int answered = bad.Answered;
    for (int i = 0; i < 10; ++i) {
        poll.Run();
        PumpFor(5);
    }
    EXPECT_EQ(bad.Answered, answered + 10) << GetParam().name;
}

// A client station whose devices are reached through two communication stations, one of
// which drops every connection: only that one waits out its pauses; the other is asked at
// each of its devices' turns, its link not broken by attempts to reach the bad one.
class ClientLinkTwoStations : public ClientLinkRetry {};

// The communication stations' list: DOOR1 behind the station on 127.0.0.1, DOOR2 behind the
// one on 127.0.0.2 (device in 12 characters, then the address).
QStringList doorsBehindTwoStations()
{
    return {QStringLiteral("%1%2").arg(QStringLiteral("DOOR1"), -12).arg(QStringLiteral("127.0.0.1"), -15),
            QStringLiteral("%1%2").arg(QStringLiteral("DOOR2"), -12).arg(QStringLiteral("127.0.0.2"), -15)};
}

TEST_P(ClientLinkTwoStations, OnlyTheBadOneOfTwoCommunicationStationsWaitsOutItsPause)
{
    BadServer good(Misbehaviour::None);
    BadServer dropping(Misbehaviour::Drop);
    // Both on one port, as a station link has one port: the good one on 127.0.0.1, the
    // dropping one on 127.0.0.2.
    good.server.close();
    dropping.server.close();
    ASSERT_TRUE(good.server.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(dropping.server.listen(QHostAddress(QStringLiteral("127.0.0.2")), good.server.serverPort()));
    IniCfg.Server.ServerPort = good.server.serverPort();
    IniCfg.Server.CommStationClient = true;
    drv.ScanList().AddDevice(QStringLiteral("DOOR2"), QStringLiteral("OV4500"), QString(), 2, 0, QString(), QString(), QString(), QString());
    drv.ScanList().SetVersion(QStringLiteral("DOOR2"), QStringLiteral("V1"));
    const QScopedValueRollback<QStringList> stations(CommStationList, doorsBehindTwoStations());
    poll.Hooks.LinkAddress = [this] { return link.Host(); };
    poll.Hooks.SetLinkAddress = [this](const QString &a) { link.SetHost(a); };
    poll.Hooks.CloseLink = [this] { link.Close(); };
    QElapsedTimer t;
    t.start();
    bool heldSeen = false;
    int turn = 0;
    while (t.elapsed() < 10000) {
        engine.CurrentReader.Name = ++turn % 2 ? QStringLiteral("DOOR1") : QStringLiteral("DOOR2");
        poll.Run();
        heldSeen |= poll.ServerHeld(QStringLiteral("127.0.0.2"));
        PumpFor(20);
    }
    EXPECT_TRUE(heldSeen);
    EXPECT_FALSE(poll.ServerHeld(QStringLiteral("127.0.0.1")));
    EXPECT_LE(dropping.Connections, 10);
    // Each of the good station's turns that finds its link open is answered; the link is
    // opened again only after a turn of the bad one was actually tried.
    EXPECT_GE(good.Answered, 20) << "connections to the good one: " << good.Connections;
}

INSTANTIATE_TEST_SUITE_P(StationLink, ClientLinkRetry,
                         ::testing::Values(MisbehaviourCase{"garbage", Misbehaviour::Garbage}, MisbehaviourCase{"half_frame", Misbehaviour::HalfFrame},
                                           MisbehaviourCase{"silence", Misbehaviour::Silence}, MisbehaviourCase{"drop", Misbehaviour::Drop}),
                         [](const auto &info) { return std::string(info.param.name); });

// Devices of two communication stations in turn, both well: the link goes from one to the
// other at each turn, and each device is asked at its turn, none losing it to the switch.
TEST_P(ClientLinkTwoStations, DevicesOfTwoStationsInTurnAreEachAskedAtTheirTurn)
{
    BadServer first(Misbehaviour::None);
    BadServer second(Misbehaviour::None);
    first.server.close();
    second.server.close();
    ASSERT_TRUE(first.server.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(second.server.listen(QHostAddress(QStringLiteral("127.0.0.2")), first.server.serverPort()));
    IniCfg.Server.ServerPort = first.server.serverPort();
    IniCfg.Server.CommStationClient = true;
    drv.ScanList().AddDevice(QStringLiteral("DOOR2"), QStringLiteral("OV4500"), QString(), 2, 0, QString(), QString(), QString(), QString());
    drv.ScanList().SetVersion(QStringLiteral("DOOR2"), QStringLiteral("V1"));
    const QScopedValueRollback<QStringList> stations(CommStationList, doorsBehindTwoStations());
    poll.Hooks.LinkAddress = [this] { return link.Host(); };
    poll.Hooks.SetLinkAddress = [this](const QString &a) { link.SetHost(a); };
    poll.Hooks.CloseLink = [this] { link.Close(); };
    poll.ReplyWaits = 50;
    for (int turn = 1; turn <= 20; ++turn) {
        engine.CurrentReader.Name = turn % 2 ? QStringLiteral("DOOR1") : QStringLiteral("DOOR2");
        poll.Run();
    }
    EXPECT_EQ(first.Answered, 10);
    EXPECT_EQ(second.Answered, 10);
    EXPECT_FALSE(poll.ServerHeld(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(poll.ServerHeld(QStringLiteral("127.0.0.2")));
}

INSTANTIATE_TEST_SUITE_P(StationLink, ClientLinkTwoStations, ::testing::Values(MisbehaviourCase{"drop", Misbehaviour::Drop}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace client_link_retry_test
