// Online polls of one client station on loopback against the server (unscrambled, framed,
// dispatched, the key compared with the online line buffer of 49 lines, the reply built
// and scrambled), beside a bare server that answers each request's end with the same
// reply bytes. A lagging client gets all 49 lines every time; a client that has caught up
// gets the status alone.

#include "BenchSupport.h"
#include "LoopbackBench.h"

#include "comm/commands/StationScrambler.h"
#include "comm/trans/OnlineLines.h"
#include "core/IniSettings.h"
#include "net/station/ServerJobs.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkServer.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int kPolls = 200;

// The installation's link key the server and its client station share in the bench.
const QByteArray kLinkKey = QByteArrayLiteral("bench link key");

// One request and its reply, unscrambled, on a client's connection.
QByteArray exchange(QTcpSocket &s, const QByteArray &plain)
{
    s.write(SP_Encrypt(plain));
    QByteArray got;
    while (!got.endsWith('\r')) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        got += s.readAll();
    }
    got.replace(QByteArray(1, '\0'), QByteArray());
    return SP_Decrypt(got);
}

// The proof a client station gives as it connects: the server answers no online poll of a
// connection without it.
void prove(QTcpSocket &s)
{
    const QByteArray challenge = ChallengeOfProofReply(exchange(s, StationProofAsk()));
    bool right = false;
    if (challenge.isEmpty() || !IsProofVerdict(exchange(s, StationProofAnswer(StationLinkAnswer(kLinkKey, challenge))), right) || !right)
        qFatal("station poll bench: the server did not take the client's proof");
}

struct PollBench {
    BenchStationDb base{false};
    TOnlineLines lines;
    TServerJobs jobs;
    std::unique_ptr<TStationLinkServer> server;
    QTcpServer echo;
    QTcpSocket linkClient, echoClient;
    QByteArray request, reply;

    PollBench()
    {
        for (int i = 1; i <= TOnlineLines::MaxLines; ++i)
            lines.AppendOneLine(QStringLiteral("DOOR%1").arg(i % 7), QStringLiteral("13/12/2026"), QStringLiteral("10:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
                                QStringLiteral("S%1").arg(i), QString::number(100000 + i), QStringLiteral("Card Holder %1").arg(i),
                                QStringLiteral("Access Granted"), QStringLiteral("0"), QString::number(i));
        jobs.Online = &lines;
        IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        IniCfg.Server.ServerPort = probe.serverPort();
        probe.close();
        server = std::make_unique<TStationLinkServer>();
        server->Hooks.OnlinePollRequest = [this](const QByteArray &r, const TStationClient &c) { return jobs.OnlinePollRequest(r, c); };
        server->SetLinkKey(kLinkKey);
        server->Listen();
        echo.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&echo, &QTcpServer::newConnection, [this] {
            QTcpSocket *s = echo.nextPendingConnection();
            // A poll has no end mark of its own: each read is one request.
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                if (!s->readAll().isEmpty()) s->write(reply);
            });
        });
        BenchConnect(linkClient, server->Port());
        prove(linkClient);
        BenchConnect(echoClient, echo.serverPort());
    }
    void use(bool caughtUp)
    {
        const QString key = caughtUp ? lines.GetLastRec() : QString();
        request = SP_Encrypt("\x01\r" + QByteArray("DOOR1").rightJustified(12, ' ') + key.toLatin1());
        reply = SP_Encrypt(jobs.OnlinePollRequest(SP_Decrypt(request), TStationClient{QStringLiteral("127.0.0.1"), {}}));
    }
    qsizetype roundTrip(QTcpSocket &s) { return BenchRoundTrip(s, request); }
};

PollBench &bench()
{
    static PollBench b;
    return b;
}

void run(benchmark::State &state, bool caughtUp, bool bare)
{
    PollBench &b = bench();
    b.use(caughtUp);
    state.counters["reply_bytes"] = double(b.reply.size());
    for (auto _ : state)
        for (int i = 0; i < kPolls; ++i) benchmark::DoNotOptimize(b.roundTrip(bare ? b.echoClient : b.linkClient));
    state.SetItemsProcessed(state.iterations() * kPolls);
}

void BM_OnlinePollLagging(benchmark::State &s) { run(s, false, false); }
void BM_BareEchoLaggingBytes(benchmark::State &s) { run(s, false, true); }
void BM_OnlinePollCaughtUp(benchmark::State &s) { run(s, true, false); }
void BM_BareEchoCaughtUpBytes(benchmark::State &s) { run(s, true, true); }

BENCHMARK(BM_OnlinePollLagging)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEchoLaggingBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnlinePollCaughtUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEchoCaughtUpBytes)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()
