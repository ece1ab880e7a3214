// A client station's poll of a server that answers badly, over a real connection on
// 127.0.0.1: the server answers every request with bytes that are no reply, with the head of
// a reply and no end, with nothing at all, or drops every connection. Over a window of runs
// spaced as the engine spaces them, the server is connected to and asked only a few times
// (after a pause that doubles), the log holds few lines of it, and once it answers well
// again it is polled at every run.

#include "StationLinkTestSupport.h"

#include "comm/commands/ClientPoll.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "net/station/StationLinkClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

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
        link.Hooks.Sleep = [](int) { EventTurn(); };
        link.Hooks.ReplyComplete = [this](const QByteArray &r) { poll.OnReply(r); };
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

INSTANTIATE_TEST_SUITE_P(StationLink, ClientLinkRetry,
                         ::testing::Values(MisbehaviourCase{"garbage", Misbehaviour::Garbage}, MisbehaviourCase{"half_frame", Misbehaviour::HalfFrame},
                                           MisbehaviourCase{"silence", Misbehaviour::Silence}, MisbehaviourCase{"drop", Misbehaviour::Drop}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace client_link_retry_test
