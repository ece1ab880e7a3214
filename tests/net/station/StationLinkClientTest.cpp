// The client end of the station link against a stand-in server whose bytes the test writes
// (replies split over reads, keep-alive bytes, a close in the middle, garbage) and against
// the real server with its job queue, end to end over 127.0.0.1.

#include "KindDb.h"
#include "StationLinkTestSupport.h"

#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/WireProtocol.h"
#include "core/Conversions.h"
#include "core/StationDb.h"
#include "comm/commands/StationWithdraw.h"
#include "net/station/ServerJobs.h"
#include "net/station/StationLinkClient.h"
#include "net/station/StationLinkProof.h"
#include "platform/Compat.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

namespace station_link_client_test {

// A server whose one connection the test drives by hand.
class RawServer {
public:
    RawServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { received += socket->readAll(); });
        });
    }
    void write(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }
    QTcpServer server;
    QTcpSocket *socket = nullptr;
    QByteArray received;
};

// Notes the replies and the reads the link hands over, and hands them on to Next when set.
class NotingReader final : public IStationReplyReader {
public:
    NotingReader(QList<QByteArray> &replies, int &reads) : replies_(replies), reads_(reads) {}
    void OnStationLinkReply(const QByteArray &reply) override
    {
        replies_ << reply;
        if (Next) Next->OnStationLinkReply(reply);
    }
    void OnStationLinkBytes() override
    {
        ++reads_;
        if (Next) Next->OnStationLinkBytes();
    }
    IStationReplyReader *Next = nullptr;

private:
    QList<QByteArray> &replies_;
    int &reads_;
};

// Closes the link at the first reply it is handed, before the reply is read.
class ClosingReader final : public IStationReplyReader {
public:
    explicit ClosingReader(TStationLinkClient &link) : link_(link) {}
    void OnStationLinkReply(const QByteArray &) override { link_.Close(); }

private:
    TStationLinkClient &link_;
};

QByteArray DirectRequestOf(const char *data) { return TStationLinkClient::DirectRequest(QStringLiteral("J1"), QLatin1String(data)); }

// One turn of the client's waits: whatever events are there, or the next one to come.
void EventTurn() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20); }

class StationClientTest : public StationLinkFixture {
protected:
    void SetUp() override
    {
        StationLinkFixture::SetUp();
        IniCfg.Options.ClientDelaySec = 10;
        link.Hooks.MapStatus = [this](const QString &t) { mapStatus = t; };
        link.Reader = &noting;
    }
    // Connects the client to the raw server (ServerPort points at it).
    void connectRaw()
    {
        IniCfg.Server.ServerPort = raw.server.serverPort();
        IniCfg.Options.RedirectServer = QStringLiteral("127.0.0.1");
        ASSERT_TRUE(ConnectClient(link));
        ASSERT_TRUE(PumpUntil([this] { return raw.socket != nullptr; }));
    }
    void writeAndWait(const QByteArray &bytes)
    {
        const int before = reads;
        raw.write(bytes);
        ASSERT_TRUE(PumpUntil([&] { return reads > before; }));
    }

    RawServer raw;
    TStationLinkClient link;
    int ticks = 0, reads = 0;
    std::function<void(int)> onTick;
    QString mapStatus;
    QList<QByteArray> replies;
    NotingReader noting{replies, reads};
};

TEST_F(StationClientTest, AReplyInThreeReadsIsUnscrambledOnceAfterItsCR)
{
    connectRaw();
    const QByteArray plain = "\x06" "0A0B0C" "DOOR1,13/12/2026,10:00,S1,100001,Name,Access,0,1;";
    const QByteArray wire = SP_Encrypt(plain + '\r');
    writeAndWait(wire.left(10));
    EXPECT_FALSE(link.ClientReplyComplete);
    writeAndWait(wire.mid(10, 7));
    EXPECT_FALSE(link.ClientReplyComplete);
    writeAndWait(wire.mid(17));
    EXPECT_TRUE(link.ClientReplyComplete);
    EXPECT_EQ(link.ClientReplyBuffer, plain);
    EXPECT_EQ(replies, QList<QByteArray>{plain});
    // Two replies in one read, with keep-alive bytes between them, are two replies.
    replies.clear();
    writeAndWait(SP_Encrypt("\x06" "00UT\r") + QByteArray(3, '\0') + SP_Encrypt("\x06" "000000\r"));
    EXPECT_EQ(replies, (QList<QByteArray>{"\x06" "00UT", "\x06" "000000"}));
}

// A request the server carries out for this station (a polling hold, a card job) goes
// through the command layer on this link, and its answer is awaited there.
class ServerRequestTest : public StationClientTest {
protected:
    void SetUp() override
    {
        StationClientTest::SetUp();
        cmds.Hooks.StationLinkConnected = [this] { return link.IsConnected(); };
        cmds.Hooks.StationLinkSend = [this](const QByteArray &b) { link.SendRaw(b); };
        // The command layer itself takes the link's replies and reads.
        noting.Next = &cmds;
        engine.Hooks.Sleep = [this](int) {
            ++ticks;
            if (onTick) onTick(ticks);
        };
    }
    TServerRequestEnd request(const QString &code, const QString &data)
    {
        return cmds.SendRequestToServer(TStationLinkClient::DirectRequest(code, data), TStationLinkClient::DirectRequestField(code, data),
                                        code.toLatin1(), QStringLiteral("test request"));
    }
    TWireProtocol drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine};
};

TEST_F(ServerRequestTest, KeepAliveBytesHoldTheWaitOpenBeyondTheDelay)
{
    connectRaw();
    // The server streams a NUL each tick for 300 ticks (15 s of waits), then answers.
    onTick = [this](int t) {
        if (t < 300) writeAndWait(QByteArray(1, '\0'));
        else if (t == 300) writeAndWait(SP_Encrypt("\x06" "       DOOR1OK\r"));
    };
    EXPECT_EQ(request(QStringLiteral("RC"), QStringLiteral("DOOR1")), TServerRequestEnd::Ok);
    EXPECT_GE(ticks, 300);
    EXPECT_GT(ticks, ClientDelaySeconds() * cmds.ClientTicksPerSecond);
}

TEST_F(ServerRequestTest, DelayOutsideItsRangeActsAsTenSeconds)
{
    connectRaw();
    for (const int seconds : {10, 0, 500, -3, 301}) {
        IniCfg.Options.ClientDelaySec = seconds;
        ticks = 0;
        EXPECT_EQ(request(QStringLiteral("J1"), QStringLiteral("XX")), TServerRequestEnd::NoAnswer) << seconds;
        EXPECT_EQ(ticks, 199) << seconds;
    }
    IniCfg.Options.ClientDelaySec = 1;
    ticks = 0;
    request(QStringLiteral("J1"), QStringLiteral("XX"));
    EXPECT_EQ(ticks, 19);
}

TEST_F(ServerRequestTest, TheOutcomeOfARequestIsReturned)
{
    connectRaw();
    IniCfg.Options.ClientDelaySec = 1;
    const struct {
        QByteArray reply;
        TServerRequestEnd end;
    } table[] = {
        {"\x06" "          XX" "OK", TServerRequestEnd::Ok},
        {"\x06" "          XX" "XX", TServerRequestEnd::Failed},
        {"\x06" "          XX", TServerRequestEnd::Failed},
        // The server's "busy" says nothing of this request: its own answer is awaited.
        {"\x06" "          XX" "??", TServerRequestEnd::NoAnswer},
        // The answer to another request (another field) is not this one's.
        {"\x06" "       DOOR1" "OK", TServerRequestEnd::NoAnswer},
    };
    for (const auto &row : table) {
        onTick = [&](int t) {
            if (t == 1) writeAndWait(SP_Encrypt(row.reply + '\r'));
        };
        ticks = 0;
        EXPECT_EQ(request(QStringLiteral("$2"), QStringLiteral("000123")), row.end) << row.reply.constData();
        EXPECT_FALSE(cmds.LinkReplyArrived);
    }
    PumpUntil([this] { return raw.received.count('\r') >= 5; });
    EXPECT_EQ(SP_Decrypt(raw.received.left(raw.received.indexOf('\r') + 1)), QByteArray("\x02" "0000" "          XX" "$2" "000123\r"));
    // Not linked, and the link cannot be opened: nothing goes out, and the device commands'
    // flag of a server away is left as it was.
    link.Close();
    const qsizetype sent = raw.received.size();
    EXPECT_EQ(request(QStringLiteral("J1"), QStringLiteral("XX")), TServerRequestEnd::NotSent);
    EXPECT_FALSE(cmds.LastServerAway);
    EXPECT_TRUE(logHas(folder, QStringLiteral("Client Cmd: XX not sent, the server is not reachable")));
    PumpFor(100);
    EXPECT_EQ(raw.received.size(), sent);
}

TEST(StationClientRequest, LayoutOfDirectRequests)
{
    EXPECT_EQ(TStationLinkClient::DirectRequest(QStringLiteral("$A"), QStringLiteral("data")), QByteArray("\x02" "0000" "          XX" "$A" "data\r"));
    EXPECT_EQ(TStationLinkClient::DirectRequest(QStringLiteral("J1"), QStringLiteral("XX")), QByteArray("\x02" "0000" "          XX" "J1\r"));
    EXPECT_EQ(TStationLinkClient::DirectRequest(QStringLiteral("$7"), QString()), QByteArray("\x02" "0000" "            " "$7\r"));
    // A CR in the data would end the request early.
    EXPECT_EQ(TStationLinkClient::DirectRequest(QStringLiteral("$2"), QStringLiteral("a\rb")).count('\r'), 1);
}

TEST_F(StationClientTest, AServerThatClosesMidReplyLeavesTheLinkDownAndSaysSo)
{
    connectRaw();
    writeAndWait(SP_Encrypt("\x06" "000000partial"));
    raw.socket->close();
    EXPECT_TRUE(PumpUntil([this] { return !link.IsConnected(); }));
    EXPECT_EQ(mapStatus, QStringLiteral("Server: DOWN"));
    EXPECT_TRUE(replies.isEmpty());
    EXPECT_TRUE(logHas(folder, QStringLiteral("Client socket error managed:")));
    // Connected again, the next reply is whole: the piece of the old one is gone.
    raw.socket = nullptr;
    connectRaw();
    writeAndWait(SP_Encrypt("\x06" "000000\r"));
    EXPECT_EQ(replies, QList<QByteArray>{"\x06" "000000"});
}

TEST_F(StationClientTest, NoServerMeansTheStartGoesOnAndTheFailureIsLogged)
{
    IniCfg.Server.ServerPort = FreeLoopbackPort();
    IniCfg.Options.RedirectServer.clear();
    // A station without a database connects to 127.0.0.1.
    QList<int> progress;
    link.Hooks.Progress = [&](int percent) { progress << percent; };
    EXPECT_FALSE(ConnectClient(link));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Client attempts to connect 127.0.0.1 - FAILED")));
    EXPECT_FALSE(link.Connecting());
    // Refused at once, the connection was given up at its first step.
    EXPECT_LE(progress.size(), TStationLinkClient::ConnectTicks);
    EXPECT_EQ(RegisterClient(link, true), 0);
    EXPECT_TRUE(logHas(folder, QStringLiteral("Token: not connected")));
    // A registration asked for while the start-up connection is still awaited follows its
    // outcome: here, none.
    int outcome = -1;
    link.ConnectToServer();
    ASSERT_TRUE(link.Connecting());
    link.TellServerWhoAMI(QStringLiteral("I"), QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1"),
                          [&](bool answered) { outcome = answered; });
    EXPECT_EQ(outcome, -1);
    ASSERT_TRUE(PumpUntil([&] { return outcome >= 0; }));
    EXPECT_EQ(outcome, 0);
}

// The requests the raw server received, each unscrambled up to and without its CR.
QList<QByteArray> requestsOf(const QByteArray &received)
{
    QList<QByteArray> out;
    for (const QByteArray &piece : received.split('\r'))
        if (!piece.isEmpty()) out << SP_Decrypt(piece);
    return out;
}

// A server that takes the registration and answers it late: the client goes on at once,
// the events run while it waits, another reply meanwhile is not taken for the answer, and
// the answer is taken by the registration alone. A server that never answers ends the wait
// at its time; an answer after that is an ordinary reply.
TEST_F(StationClientTest, ARegistrationAnsweredLateOrNeverLeavesTheStationServing)
{
    connectRaw();
    QTimer other;
    int turns = 0;
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (link.RegistrationAwaited()) ++turns;
    });
    other.start(5);
    link.RegistrationWaitMs = 60000;
    int outcome = -1;
    link.TellServerWhoAMI(QStringLiteral("I"), QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1"),
                          [&](bool answered) { outcome = answered; });
    EXPECT_EQ(outcome, -1);
    EXPECT_TRUE(link.RegistrationAwaited());
    ASSERT_TRUE(PumpUntil([&] { return raw.received.contains('\r'); }));
    EXPECT_EQ(requestsOf(raw.received),
              QList<QByteArray>{TStationLinkClient::Registration(true, QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1")).chopped(1)});
    writeAndWait(SP_Encrypt("\x06" "000000\r"));
    EXPECT_EQ(replies, QList<QByteArray>{"\x06" "000000"});
    EXPECT_EQ(outcome, -1);
    QTimer::singleShot(600, [this] { raw.write(SP_Encrypt("\x06" "00UT\r")); });
    ASSERT_TRUE(PumpUntil([&] { return outcome >= 0; }, 30000));
    EXPECT_EQ(outcome, 1);
    EXPECT_GT(turns, 5);
    EXPECT_EQ(replies.size(), 1);
    EXPECT_TRUE(logHas(folder, QStringLiteral("Token: Registered.")));
    EXPECT_EQ(ticks, 0); // no nested wait of the link's

    link.RegistrationWaitMs = 300;
    outcome = -1;
    raw.received.clear();
    link.TellServerWhoAMI(QStringLiteral("O"), QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1"),
                          [&](bool answered) { outcome = answered; });
    ASSERT_TRUE(PumpUntil([&] { return outcome >= 0; }, 30000));
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(logHas(folder, QStringLiteral("Token: no answer")));
    EXPECT_EQ(requestsOf(raw.received),
              QList<QByteArray>{TStationLinkClient::Registration(false, QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1")).chopped(1)});
    writeAndWait(SP_Encrypt("\x06" "00UX\r"));
    EXPECT_EQ(replies.last(), QByteArray("\x06" "00UX"));
    EXPECT_EQ(ticks, 0);
}

// A server that does not answer the proof of the connection (an older one): what is sent
// meanwhile is held back in its order and goes out once the proof's second is over, the
// events running all the while; a server that answers it gets the held requests at once.
TEST_F(StationClientTest, RequestsWaitForTheProofWithoutHoldingTheStation)
{
    link.SetLinkKey(TestLinkKey);
    connectRaw();
    ASSERT_TRUE(PumpUntil([&] { return raw.received.contains('\r'); }));
    EXPECT_EQ(requestsOf(raw.received), QList<QByteArray>{StationProofAsk().chopped(1)});
    QTimer other;
    int turns = 0;
    QObject::connect(&other, &QTimer::timeout, [&] { ++turns; });
    other.start(5);
    EXPECT_TRUE(link.Send(DirectRequestOf("A1")));
    EXPECT_TRUE(link.Send(DirectRequestOf("A2")));
    EXPECT_EQ(requestsOf(raw.received).size(), 1);
    ASSERT_TRUE(PumpUntil([&] { return requestsOf(raw.received).size() == 3; }, 30000));
    EXPECT_EQ(requestsOf(raw.received), (QList<QByteArray>{StationProofAsk().chopped(1), DirectRequestOf("A1").chopped(1),
                                                           DirectRequestOf("A2").chopped(1)}));
    EXPECT_GT(turns, 5);
    EXPECT_EQ(ticks, 0);
    // Once the proof has been given up on, nothing more is held.
    EXPECT_TRUE(link.Send(DirectRequestOf("A3")));
    ASSERT_TRUE(PumpUntil([&] { return requestsOf(raw.received).size() == 4; }, 30000));
}

TEST_F(StationClientTest, DnsNameIsUsedForTheConnectionTheAddressForTheDisplay)
{
    IniCfg.Server.ServerThruDNS = QStringLiteral("localhost");
    IniCfg.Options.RedirectServer.clear();
    // The address the server stored in the shared database.
    StationDb db;
    KindDb kind(folder, DbKind::Local, db);
    ASSERT_TRUE(kind.ok());
    StoreServerAddress(db, QStringLiteral("10.1.2.3"));
    TStationLinkClient stored(&db);
    EXPECT_EQ(stored.ServerHost(), QStringLiteral("localhost"));
    EXPECT_EQ(stored.ServerAddress(), QStringLiteral("10.1.2.3"));
    IniCfg.Options.RedirectServer = QStringLiteral("10.9.9.9");
    EXPECT_EQ(stored.ServerAddress(), QStringLiteral("10.9.9.9"));
}

TEST(StationReplyAssemblerFuzz, AnySplitOfTheBytesGivesTheSameReplies)
{
    QRandomGenerator rng(58);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes;
        const int n = int(rng.bounded(2000));
        for (int i = 0; i < n; ++i) {
            const quint32 pick = rng.bounded(20);
            bytes += pick == 0 ? '\r' : pick == 1 ? '\0' : char(rng.bounded(256));
        }
        TStationReplyAssembler whole, split;
        whole.Feed(bytes);
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype len = 1 + qsizetype(rng.bounded(64));
            split.Feed(bytes.mid(at, len));
            at += len;
        }
        const QList<QByteArray> a = whole.Take(), b = split.Take();
        ASSERT_EQ(a, b) << round;
        ASSERT_EQ(a.size(), bytes.count('\r'));
        for (const QByteArray &r : a) ASSERT_FALSE(r.contains('\r') || r.contains('\0'));
    }
    // An endless reply is dropped at its cap; the next one comes through.
    TStationReplyAssembler big;
    EXPECT_FALSE(big.Feed(QByteArray(TStationReplyAssembler::MaxBytes + 10, 'a')));
    EXPECT_TRUE(big.Feed(SP_Encrypt("tail\r") + SP_Encrypt("next\r")));
    EXPECT_EQ(big.Take(), QList<QByteArray>{"next"});
}

TEST(ServerJobsFuzz, RandomRequestsAreAnsweredWithOneReplyOrNone)
{
    QRandomGenerator rng(5802);
    TServerJobs jobs;
    TOnlineLines online;
    online.AppendOneLine(QStringLiteral("D1"), QStringLiteral("13/12/2026"), QStringLiteral("10:00"), QStringLiteral("S"), QStringLiteral("1"),
                         QStringLiteral("N"), QStringLiteral("T"), QStringLiteral("0"), QStringLiteral("1"));
    jobs.Online = &online;
    const TStationClient client{QStringLiteral("10.0.0.1"), {}};
    for (int round = 0; round < 2000; ++round) {
        QByteArray req;
        const int n = int(rng.bounded(120));
        for (int i = 0; i < n; ++i) req += rng.bounded(4) == 0 ? char('0' + rng.bounded(10)) : char(rng.bounded(256));
        const QByteArray poll = jobs.OnlinePollRequest("\x01\r" + req, client);
        ASSERT_TRUE(poll.startsWith('\x06'));
        ASSERT_EQ(poll.count('\r'), 1);
        ASSERT_TRUE(poll.endsWith('\r'));
        const QByteArray ack = jobs.QueuedCommandRecord("\x04" + req + '\r', client);
        ASSERT_TRUE(ack.isEmpty() || ack == QByteArray("\x06" "000000_#OK\r"));
        QByteArray r;
        if (!jobs.Queue.Queue_GetCommand(r)) jobs.Queue_ExecCommand(r);
    }
}

// ---- end to end ----

class StationEndToEndTest : public StationLinkFixture {
protected:
    void SetUp() override
    {
        StationLinkFixture::SetUp();
        IniCfg.Options.RedirectServer = QStringLiteral("127.0.0.1");
        start();
        jobs.Online = &serverLines;
        server->Hooks.OnlinePollRequest = [this](const QByteArray &r, const TStationClient &c) { return jobs.OnlinePollRequest(r, c); };
        server->Hooks.QueuedCommandRecord = [this](const QByteArray &r, const TStationClient &c) { return jobs.QueuedCommandRecord(r, c); };
        scanList.AddDevice(QStringLiteral("DOOR1"), QStringLiteral("OV4500"), QString(), 1, 0, QString(), QString(), QString(), QString());
        scanList.SetVersion(QStringLiteral("DOOR1"), QStringLiteral("OV4500 1.0"));
        server->Hooks.WithdrawQueued = [this](const TWithdrawRequest &w, const TStationClient &c) { return jobs.WithdrawQueued(w, c); };
        jobs.Hooks.UploadTemplate = [this](bool, const TQueuedJob &j, const QString &) {
            ran << j.Id;
            return true;
        };
        link.Reader = &poll;
        // A client station of the installation: it knows the link key of the shared database.
        link.SetLinkKey(TestLinkKey);
        ASSERT_TRUE(ConnectClient(link));
        engine.Hooks.Sleep = [](int) { EventTurn(); };
        drv.ScanList().AddDevice(QStringLiteral("DOOR1"), QStringLiteral("OV4500"), QString(), 1, 0, QString(), QString(), QString(), QString());
        engine.CurrentReader.Name = QStringLiteral("DOOR1");
        poll.Online = &clientLines;
        poll.ReplyWaits = 500;
        poll.Hooks.LinkConnected = [this] { return link.IsConnected(); };
        poll.Hooks.LinkSend = [this](const QByteArray &b) { link.SendRaw(b); };
        poll.Hooks.OpenLink = [this] { link.Open(); };
        poll.Hooks.Queue_GetCommand = [this](QByteArray &r) { return !clientQueue.Queue_GetCommand(r); };
        poll.Hooks.JobResult = [this](const QString &code, const QString &result, const QString &device) {
            results << code + QLatin1Char(' ') + result + QLatin1Char(' ') + device;
        };
    }

    TServerJobs jobs;
    TOnlineLines serverLines, clientLines;
    TCommandQueue clientQueue;
    TStationLinkClient link;
    TWireProtocol drv;
    TCommEngine engine{drv};
    TClientPoll poll{engine, nullptr};
    QStringList ran, results;
};

TEST_F(StationEndToEndTest, AQueuedJobIsAcknowledgedRunOnTheServerAndReportedDone)
{
    const QByteArray record = QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"), QStringLiteral("127000000001"),
                                                  QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, 345)), QStringLiteral("10.0.0.5:4370"));
    ASSERT_FALSE(clientQueue.Queue_PutCommand(record));
    poll.Run(); // the record goes and is acknowledged
    EXPECT_TRUE(poll.QueuedCmdInFlight());
    EXPECT_EQ(jobs.Queue.Count(), 1);
    poll.Run(); // the job has not run yet: nothing to tell
    EXPECT_TRUE(results.isEmpty());
    QByteArray r;
    ASSERT_FALSE(jobs.Queue.Queue_GetCommand(r)); // the server's next cycle runs it
    EXPECT_FALSE(jobs.Queue_ExecCommand(r));
    EXPECT_EQ(ran, QStringList{QStringLiteral("13101112345")});
    poll.Run(); // the result comes back
    EXPECT_EQ(results, QStringList{QStringLiteral("8U Done DOOR1")});
    EXPECT_FALSE(poll.QueuedCmdInFlight());
    // The server forgets it once the client asks again on that connection.
    EXPECT_EQ(jobs.Done.Count(), 1);
    poll.Run();
    EXPECT_EQ(jobs.Done.Count(), 0);
    EXPECT_EQ(results.size(), 1);
}

// The result reply is lost with the link (the client never reads it) and the server is
// stopped and started again before the client is back: the result is still kept, and the
// client's next poll brings it. A server never forgets a result it has only written.
TEST_F(StationEndToEndTest, AResultLostWithTheLinkOrARestartReachesTheClientLater)
{
    jobs.JournalPath = folder.file(QStringLiteral("jobs.jnl"));
    const QByteArray record = QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"), QStringLiteral("127000000001"),
                                                  QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, 345)), QStringLiteral("10.0.0.5:4370"));
    ASSERT_FALSE(clientQueue.Queue_PutCommand(record));
    poll.Run();
    QByteArray r;
    ASSERT_FALSE(jobs.Queue.Queue_GetCommand(r));
    EXPECT_FALSE(jobs.Queue_ExecCommand(r));
    // The reply with the result is written, and the link goes before the client reads it.
    ClosingReader closing(link);
    link.Reader = &closing;
    poll.Run();
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(poll.QueuedCmdInFlight());
    // The server's journal still holds it, as a restarted server reads it.
    TServerJobs restarted;
    restarted.JournalPath = jobs.JournalPath;
    ASSERT_TRUE(restarted.LoadJournal());
    EXPECT_EQ(restarted.Done.Count(), 1);
    // Back on a new connection: told again, and forgotten once asked again.
    link.Reader = &poll;
    ASSERT_TRUE(ConnectClient(link));
    poll.Run();
    EXPECT_EQ(results, QStringList{QStringLiteral("8U Done DOOR1")});
    EXPECT_FALSE(poll.QueuedCmdInFlight());
    poll.Run();
    EXPECT_EQ(jobs.Done.Count(), 0);
    EXPECT_EQ(results.size(), 1);
}

TEST_F(StationEndToEndTest, ALostAcknowledgementDoesNotRunTheJobTwice)
{
    const QByteArray record = QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"), QStringLiteral("127000000001"),
                                                  QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, 345)), QString());
    // The same record arrives twice (the client did not see the first "_#OK").
    for (int i = 0; i < 2; ++i) {
        link.ClearReply();
        link.Send(record);
        ASSERT_TRUE(PumpUntil([this] { return link.ClientReplyComplete; }));
        EXPECT_EQ(link.ClientReplyBuffer, QByteArray("\x06" "000000_#OK"));
    }
    QByteArray r;
    while (!jobs.Queue.Queue_GetCommand(r)) jobs.Queue_ExecCommand(r);
    EXPECT_EQ(ran.size(), 1);
}

// A job made while the link was down names no origin; it takes the station's own address
// when it goes, and its result comes back to this station once the link is up again.
TEST_F(StationEndToEndTest, AJobMadeWhileTheLinkWasDownIsCollectedOnceTheLinkIsBack)
{
    poll.Hooks.LocalAddress = [this] { return link.LocalAddress(); };
    link.Close();
    const QByteArray record = QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"), QStringLiteral("000000000000"),
                                                  QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, 345)), QStringLiteral("10.0.0.5:4370"));
    ASSERT_FALSE(clientQueue.Queue_PutCommand(record));
    // Down: the run opens the link again and, once it is up, the job goes in the same run.
    poll.Run();
    ASSERT_TRUE(link.IsConnected());
    ASSERT_EQ(jobs.Queue.Count(), 1);
    QByteArray r;
    ASSERT_FALSE(jobs.Queue.Queue_GetCommand(r));
    EXPECT_EQ(r.mid(25, 12), "127000000001");
    EXPECT_FALSE(jobs.Queue_ExecCommand(r));
    poll.Run();
    EXPECT_EQ(results, QStringList{QStringLiteral("8U Done DOOR1")});
    EXPECT_FALSE(poll.QueuedCmdInFlight());
}

// The server confirmed a job but its result never comes (lost with a restart): after the
// wait the job is reported failed and the next job goes.
TEST_F(StationEndToEndTest, AJobWhoseResultNeverComesFailsAfterTheWaitAndTheNextGoes)
{
    poll.JobResultWaitMs = 300;
    QStringList errors;
    poll.Hooks.ErrorBox = [&](const QString &t) { errors << t; };
    for (const int ms : {345, 346})
        ASSERT_FALSE(clientQueue.Queue_PutCommand(QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"),
                                                                      QStringLiteral("127000000001"), QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, ms)),
                                                                      QString())));
    poll.Run();
    ASSERT_TRUE(poll.QueuedCmdInFlight());
    QByteArray lost;
    ASSERT_FALSE(jobs.Queue.Queue_GetCommand(lost)); // taken, never run
    EXPECT_TRUE(PumpUntil([&] {
        poll.Run();
        return !results.isEmpty();
    }, 20000));
    EXPECT_EQ(results, QStringList{QStringLiteral("8U Failed DOOR1")});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QLatin1String("Download All (DOOR1)"))) << errors.first().toStdString();
    EXPECT_TRUE(logHas(folder, QStringLiteral("Q.Done: no result of job 13101112345")));
    // The second job goes now.
    EXPECT_TRUE(PumpUntil([&] {
        poll.Run();
        return jobs.Queue.Count() == 1;
    }));
    QByteArray next;
    ASSERT_FALSE(jobs.Queue.Queue_GetCommand(next));
    EXPECT_EQ(next.mid(37, 11), "13101112346");
}

// A job the server holds waits there behind a long job on its line: each of the client's polls
// hears that it waits, so the client goes on waiting for its result however long that is,
// instead of taking it as lost; once it runs, its result comes as usual.
TEST_F(StationEndToEndTest, AJobWaitingOnTheServerIsNeverTakenAsLost)
{
    poll.JobResultWaitMs = 300;
    QStringList errors;
    poll.Hooks.ErrorBox = [&](const QString &t) { errors << t; };
    ASSERT_FALSE(clientQueue.Queue_PutCommand(QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"),
                                                                  QStringLiteral("127000000001"), QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, 345)),
                                                                  QString())));
    poll.Run();
    ASSERT_TRUE(poll.QueuedCmdInFlight());
    ASSERT_EQ(jobs.Queue.Count(), 1);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 4 * poll.JobResultWaitMs) poll.Run();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_TRUE(results.isEmpty()) << results.join('|').toStdString();
    EXPECT_TRUE(poll.QueuedCmdInFlight());
    QByteArray r;
    ASSERT_FALSE(jobs.Queue.Queue_GetCommand(r));
    EXPECT_FALSE(jobs.Queue_ExecCommand(r));
    poll.Run();
    EXPECT_EQ(results, QStringList{QStringLiteral("8U Done DOOR1")});
    EXPECT_FALSE(poll.QueuedCmdInFlight());
}

// The client's operator withdraws a job its server holds: one still waiting there is dropped
// unrun and the client's next job goes; one running or run already finishes and its result
// comes as usual.
TEST_F(StationEndToEndTest, AJobTheServerHoldsIsWithdrawnUnrunOrFinishesWhenItRunsAlready)
{
    enum class When { Waiting, Running, RunResultNotCollected };
    const struct {
        const char *name;
        When when;
        QStringList results; // told to the client's windows
        int ran;             // times the server ran it
    } cases[] = {
        {"waiting for its turn", When::Waiting, {"8U Withdrawn, not carried out DOOR1"}, 0},
        {"running", When::Running, {"8U Done DOOR1"}, 1},
        {"run, its result not yet collected", When::RunResultNotCollected, {"8U Done DOOR1"}, 1},
    };
    int ms = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        ran.clear();
        const QString number = QStringLiteral("13101112%1").arg(ms, 3, 10, QLatin1Char('0'));
        ASSERT_FALSE(clientQueue.Queue_PutCommand(QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"),
                                                                      QStringLiteral("127000000001"),
                                                                      QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, ms++)), QString())));
        // A second job waits behind it on the client.
        ASSERT_FALSE(clientQueue.Queue_PutCommand(QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"),
                                                                      QStringLiteral("127000000001"),
                                                                      QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, ms++)), QString())));
        EXPECT_FALSE(poll.WithdrawJob(number)) << "not yet held by the server";
        poll.Run();
        ASSERT_TRUE(poll.QueuedCmdInFlight());
        ASSERT_EQ(jobs.Queue.Count(), 1);
        EXPECT_FALSE(poll.WithdrawJob(QStringLiteral("99999999999"))) << "another job";
        QByteArray r;
        if (c.when == When::Running) {
            // The operator withdraws it while the server runs it.
            jobs.Hooks.UploadTemplate = [&](bool, const TQueuedJob &j, const QString &) {
                ran << j.Id;
                if (j.Id != number) return true;
                EXPECT_TRUE(poll.WithdrawJob(number));
                poll.Run();
                EXPECT_FALSE(poll.JobWithdrawAsked());
                return true;
            };
            ASSERT_FALSE(jobs.Queue.Queue_PeekCommand(r));
            EXPECT_FALSE(jobs.Queue_ExecNext());
        } else {
            jobs.Hooks.UploadTemplate = [&](bool, const TQueuedJob &j, const QString &) {
                ran << j.Id;
                return true;
            };
            if (c.when == When::RunResultNotCollected) EXPECT_FALSE(jobs.Queue_ExecNext());
            EXPECT_TRUE(poll.WithdrawJob(number));
            poll.Run();
            EXPECT_FALSE(poll.JobWithdrawAsked());
        }
        // Its end reaches the client's windows, and the next job goes to the server then.
        EXPECT_TRUE(PumpUntil([&] {
            poll.Run();
            return results == c.results;
        }, 20000)) << results.join('|').toStdString();
        EXPECT_TRUE(PumpUntil([&] {
            poll.Run();
            return jobs.Queue.Count() == 1;
        }, 20000));
        EXPECT_FALSE(jobs.Queue_ExecNext());
        EXPECT_EQ(ran.size(), c.ran + 1);
        EXPECT_EQ(ran.last(), QStringLiteral("13101112%1").arg(ms - 1, 3, 10, QLatin1Char('0')));
        EXPECT_TRUE(PumpUntil([&] {
            poll.Run();
            return results.size() == c.results.size() + 1;
        }, 20000));
        EXPECT_FALSE(poll.QueuedCmdInFlight());
        EXPECT_EQ(jobs.Queue.Count(), 0);
    }
}

// The server gives a job up only to the connection whose records name it, and only a record
// that names the job's device, code and key.
TEST_F(StationEndToEndTest, TheServerDropsOnlyTheWithdrawingClientsOwnWaitingJob)
{
    const QByteArray mine = QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"), QStringLiteral("127000000001"),
                                                QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, 345)), QString());
    const QByteArray theirs = QueuedCommandRecord(QStringLiteral("DOOR1"), 7, QStringLiteral("123"), QStringLiteral("8U"), QStringLiteral("010000000002"),
                                                  QDateTime(QDate(2026, 12, 13), QTime(10, 11, 12, 345)), QString());
    const TStationClient here{QStringLiteral("127.0.0.1"), nullptr};
    const auto ask = [](const char *device, const char *code, const char *origin, const char *id) {
        TWithdrawRequest w;
        EXPECT_TRUE(ParseStationWithdraw(StationWithdrawJobRequest(QLatin1String(device), code, QLatin1String(origin), QLatin1String(id)), w));
        return w;
    };
    const struct {
        const char *name;
        TWithdrawRequest request;
        TWithdrawAnswer answer;
        QList<QByteArray> left;
    } cases[] = {
        {"another station's job", ask("DOOR1", "8U", "010000000002", "13101112345"), TWithdrawAnswer::NothingWaits, {mine, theirs}},
        {"another device", ask("DOOR2", "8U", "127000000001", "13101112345"), TWithdrawAnswer::NothingWaits, {mine, theirs}},
        {"another code", ask("DOOR1", "8N", "127000000001", "13101112345"), TWithdrawAnswer::NothingWaits, {mine, theirs}},
        {"another id", ask("DOOR1", "8U", "127000000001", "13101112346"), TWithdrawAnswer::NothingWaits, {mine, theirs}},
        {"its own", ask("DOOR1", "8U", "127000000001", "13101112345"), TWithdrawAnswer::Withdrawn, {theirs}},
        {"its own again", ask("DOOR1", "8U", "127000000001", "13101112345"), TWithdrawAnswer::NothingWaits, {theirs}},
    };
    ASSERT_FALSE(jobs.Queue.Queue_PutCommand(mine));
    ASSERT_FALSE(jobs.Queue.Queue_PutCommand(theirs));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jobs.WithdrawQueued(c.request, here), c.answer);
        EXPECT_EQ(jobs.Queue.Pending(), c.left);
    }
}

TEST_F(StationEndToEndTest, TheClientCatchesUpWithTheServersOnlineLines)
{
    for (int i = 1; i <= 3; ++i)
        serverLines.AppendOneLine(QStringLiteral("DOOR1"), QStringLiteral("13/12/2026"), QStringLiteral("10:0%1").arg(i), QStringLiteral("S"),
                                  QString::number(100000 + i), QStringLiteral("Holder %1").arg(i), QStringLiteral("Access Granted"), QStringLiteral("0"),
                                  QString::number(i));
    poll.Run();
    EXPECT_EQ(clientLines.LineCount, 3);
    EXPECT_EQ(clientLines.GetLastRec(), serverLines.GetLastRec());
    poll.Run();
    EXPECT_EQ(clientLines.LineCount, 3);
}

} // namespace

namespace station_link_client_test {
// The online lines of a client read the server's names in every script, device tags too.
TEST_F(StationEndToEndTest, TheClientReadsTheServersNamesInEveryScript)
{
    const QStringList names{QStringLiteral("张伟明"), QStringLiteral("محمد بن علي"), QStringLiteral("สมชาย ใจดี"),
                            QStringLiteral("José Müller-Øst"), QStringLiteral("Zoë 😀 Lee"), QStringLiteral("O'Hara \"Q\" <b>"),
                            QStringLiteral("Smith, John; 100% %2C"),
                            QStringLiteral("Ein sehr langer Name über vierzig Zeichen, für die Liste")};
    for (qsizetype i = 0; i < names.size(); ++i)
        serverLines.AppendOneLine(QStringLiteral("DOOR1"), QStringLiteral("13/12/2026"), QStringLiteral("11:0%1").arg(i), QStringLiteral("S"),
                                  QString::number(200000 + i), names.at(i), QStringLiteral("有效进入"), QStringLiteral("0"), QString::number(i + 1));
    poll.Run();
    ASSERT_EQ(clientLines.LineCount, int(names.size()));
    for (int row = 1; row <= clientLines.LineCount; ++row) {
        EXPECT_EQ(clientLines.Cell(row, 5), names.at(row - 1));
        EXPECT_EQ(clientLines.Cell(row, 6).trimmed(), QStringLiteral("有效进入"));
    }
    // The keys compare equal: the next poll asks for nothing new.
    EXPECT_EQ(clientLines.GetLastRec(), serverLines.GetLastRec());
    const QByteArray again = jobs.OnlinePollRequest("\x01\r" + Format(QStringLiteral("%12s"), QStringLiteral("DOOR1")).toLatin1() +
                                                        LinkBytes(clientLines.GetLastRec()),
                                                    TStationClient{});
    EXPECT_FALSE(again.contains("11:00")) << again.toStdString();
}
} // namespace station_link_client_test

namespace station_link_client_test {

// A line the server's window takes, numbered n.
void AddServerLine(TOnlineLines &lines, int n, const QString &code = QStringLiteral("0"))
{
    lines.AppendOneLine(QStringLiteral("DOOR%1").arg(n % 3 + 1), QStringLiteral("14/12/2026"),
                        QStringLiteral("%1:%2").arg(8 + n / 60, 2, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0')),
                        QStringLiteral("S%1").arg(n), QString::number(300000 + n), QStringLiteral("Holder %1").arg(n),
                        QStringLiteral("Access Granted"), code, QString::number(n));
}

// A client's poll with its newest key: the server sends the lines after the line of that key,
// every line when no line of the server has it, and none when it is the server's newest.
TEST_F(StationEndToEndTest, TheServerSendsAClientTheLinesAfterItsNewest)
{
    for (int n = 1; n <= 10; ++n) AddServerLine(serverLines, n);
    struct Case {
        const char *what;
        QString key;
        int lines;    // lines sent
        int firstNo;  // the number of the first
    };
    const Case cases[] = {
        {"the client has the newest", serverLines.RowKey(10), 0, 0},
        {"the client has up to the seventh", serverLines.RowKey(7), 3, 8},
        {"the client has up to the first", serverLines.RowKey(1), 9, 2},
        {"the client has none (its title row)", clientLines.GetLastRec(), 10, 1},
        {"the client's newest is none of the server's", QStringLiteral("     OTHER14/12/202612:00300999") + QStringLiteral("0999"), 10, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const QByteArray reply = jobs.OnlinePollRequest(
            "\x01\r" + Format(QStringLiteral("%12s"), QStringLiteral("DOOR1")).toLatin1() + LinkBytes(k.key), TStationClient{});
        ASSERT_TRUE(reply.startsWith('\x06') && reply.endsWith('\r'));
        const QList<TOnlineLine> got = TOnlineExtract::Parse(reply.chopped(1));
        ASSERT_EQ(got.size(), k.lines) << reply.toStdString();
        for (int i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].Counter, QString::number(k.firstNo + i));
    }
}

// Records reach a client once each over the link: each is handed on once (its log line, its
// panel, its alarm) however many polls see it, and what the link carries per record does
// not grow with the number of lines the server's window holds.
TEST_F(StationEndToEndTest, EachRecordIsHandedOnOnceAndTheLinkCarriesOnlyTheNewLines)
{
    QStringList panel, alarms;
    poll.Hooks.TranPanel = [&](const QString &t) { panel << t; };
    poll.Hooks.SetInputAlarm = [&](const QString &device, quint8 state) { alarms << device + QString::number(state); };
    qint64 linkBytes = 0;
    server->Hooks.OnlinePollRequest = [&](const QByteArray &r, const TStationClient &c) {
        const QByteArray reply = jobs.OnlinePollRequest(r, c);
        linkBytes += reply.size();
        return reply;
    };
    const auto transferLines = [&] {
        int n = 0;
        for (const QString &l : folder.logLines()) n += l.contains(QLatin1String("Transfer: "));
        return n;
    };
    constexpr int kRecords = 20;
    QList<double> bytesPerRecord;
    int numbered = 0;
    for (const int grid : {5, TOnlineLines::MaxLines}) {
        SCOPED_TRACE(grid);
        serverLines.ClearTrans();
        clientLines.ClearTrans();
        panel.clear();
        alarms.clear();
        for (int i = 0; i < grid; ++i) AddServerLine(serverLines, ++numbered);
        const int logged = transferLines();
        poll.Run(); // the client catches up with the window
        ASSERT_EQ(clientLines.GetLastRec(), serverLines.GetLastRec());
        ASSERT_EQ(panel.size(), grid);
        panel.clear();
        linkBytes = 0;
        for (int r = 0; r < kRecords; ++r) {
            AddServerLine(serverLines, ++numbered, r % 4 == 0 ? QStringLiteral("A") : QStringLiteral("0"));
            poll.Run(); // the new line
            poll.Run(); // nothing new
        }
        EXPECT_EQ(panel.size(), kRecords) << panel.join('\n').toStdString();
        EXPECT_EQ(QSet<QString>(panel.begin(), panel.end()).size(), kRecords);
        EXPECT_EQ(alarms.size(), kRecords / 4);
        EXPECT_EQ(transferLines() - logged, grid + kRecords);
        EXPECT_EQ(clientLines.GetLastRec(), serverLines.GetLastRec());
        bytesPerRecord << double(linkBytes) / kRecords;
    }
    // A line is about a hundred bytes: ten times as many lines in the window may not cost
    // a record more than a line's worth of bytes more.
    EXPECT_LT(bytesPerRecord[1], bytesPerRecord[0] * 1.2) << bytesPerRecord[0] << " against " << bytesPerRecord[1];
}

// The window cleared by the operator is filled again from the server's lines, but nothing of
// what those lines stand for is told a second time.
TEST_F(StationEndToEndTest, LinesSentAgainAfterTheWindowWasClearedAreNotHandedOnAgain)
{
    QStringList panel, alarms;
    poll.Hooks.TranPanel = [&](const QString &t) { panel << t; };
    poll.Hooks.SetInputAlarm = [&](const QString &device, quint8 state) { alarms << device + QString::number(state); };
    for (int n = 1; n <= 6; ++n) AddServerLine(serverLines, n, n % 2 ? QStringLiteral("A") : QStringLiteral("0"));
    poll.Run();
    ASSERT_EQ(panel.size(), 6);
    ASSERT_EQ(alarms.size(), 3);
    clientLines.ClearTrans();
    poll.Run();
    EXPECT_EQ(clientLines.LineCount, 6);
    EXPECT_EQ(panel.size(), 6);
    EXPECT_EQ(alarms.size(), 3);
    AddServerLine(serverLines, 7, QStringLiteral("A"));
    poll.Run();
    EXPECT_EQ(panel.size(), 7);
    EXPECT_EQ(alarms.size(), 4);
}

} // namespace station_link_client_test
