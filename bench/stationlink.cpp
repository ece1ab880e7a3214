// The station link on loopback: a client's "VN" device command (unscrambled, framed,
// dispatched, answered from the scan list, scrambled) against a bare server that answers
// each request's CR with the same reply bytes, each request sent after the previous reply.

#include "BenchSupport.h"
#include "LoopbackBench.h"

#include "comm/commands/StationScrambler.h"
#include "comm/wire/DeviceScanList.h"
#include "core/IniSettings.h"
#include "net/station/StationLinkServer.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Two clients send the same scrambled request over loopback, one to the station server and one to
// a plain QTcpServer. A single LinkBench, built at the first call of bench(), holds both servers
// and both open connections, so setup and connecting stay outside the timed loops. Each iteration
// makes this many round trips in sequence.
constexpr int kRequests = 500;

struct LinkBench {
    BenchStationDb base{false};
    TDeviceScanList scanList;
    std::unique_ptr<TStationLinkServer> server;
    QTcpServer echo;
    QTcpSocket linkClient, echoClient;
    QByteArray request, reply;

    LinkBench()
    {
        IniCfg.Server.ListenAddress = QStringLiteral("127.0.0.1");
        QTcpServer probe;
        // Port 0 lets the system choose a free port; the probe is closed again so that the station
        // server can listen on it.
        probe.listen(QHostAddress::LocalHost, 0);
        IniCfg.Server.ServerPort = probe.serverPort();
        probe.close();
        server = std::make_unique<TStationLinkServer>();
        scanList.AddDevice(QStringLiteral("D1"), QStringLiteral("OV5500"), QString(), 1, 0, QString(), QString(), QString(), QString());
        scanList.SetVersion(QStringLiteral("D1"), QStringLiteral("OV5500 2.10"));
        // The server gets only a pointer; scanList is declared before server and so outlives it.
        server->ScanList = &scanList;
        server->Listen();
        // The literal is split after \x02 because a hex escape would otherwise swallow the zeros
        // that follow. The device name is padded on the left to 12 characters.
        request = SP_Encrypt("\x02" "0000" "          D1" "VN\r");
        reply = SP_Encrypt("\x06" "OV5500 2.10    \r");
        echo.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&echo, &QTcpServer::newConnection, [this] {
            QTcpSocket *s = echo.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // The CR is looked for in the scrambled bytes as they arrive, so this side does no
                // unscrambling and answers with a reply prepared beforehand.
                if (s->readAll().contains('\r')) s->write(reply);
            });
        });
        BenchConnect(linkClient, server->Port());
        BenchConnect(echoClient, echo.serverPort());
    }
    qsizetype roundTrip(QTcpSocket &s) { return BenchRoundTrip(s, request); }
};

LinkBench &bench()
{
    static LinkBench b;
    return b;
}

void BM_StationLinkVersionRequest(benchmark::State &state)
{
    LinkBench &b = bench();
    for (auto _ : state)
        for (int i = 0; i < kRequests; ++i) benchmark::DoNotOptimize(b.roundTrip(b.linkClient));
    // Counts single requests, so the reported rate is round trips per second and not batches of
    // 500.
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_BareEchoSameBytes(benchmark::State &state)
{
    LinkBench &b = bench();
    for (auto _ : state)
        for (int i = 0; i < kRequests; ++i) benchmark::DoNotOptimize(b.roundTrip(b.echoClient));
    state.SetItemsProcessed(state.iterations() * kRequests);
}

BENCHMARK(BM_StationLinkVersionRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEchoSameBytes)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()
