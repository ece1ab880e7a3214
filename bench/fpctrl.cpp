// Downloading 1,000 users of two fingers each from the simulated fingerprint controller
// into the template store (one .efm record file per user, written durably, and the
// controllers' list file), against moving the same requests and replies over a bare
// loopback socket. The ratio shows what the framing, the checks and the store cost over
// the wire exchange alone.

#include "BenchSupport.h"

#include "SimFpCtrl.h"
#include "core/IniSettings.h"
#include "devices/fpctrl/FpControllers.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
const int kUsers = BenchSize(1000, 50);

void BM_BareLoopbackExchange(benchmark::State &state)
{
    QList<QByteArray> replies;
    for (int u = 1; u <= kUsers; ++u) {
        const QByteArray record = SimFpCtrl::MakeRecord(u, 2);
        replies << QByteArray("\xE0" "DU") + record + fpctrl::HexSumCheck(record) + "\r";
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QTcpSocket *peer = nullptr;
    int next = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] {
            const QByteArray in = peer->readAll();
            for (qsizetype i = 0; i < in.count('\r'); ++i) peer->write(replies[next++ % kUsers]);
        });
    });
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QEventLoop loop;
    QObject::connect(&client, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray got;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] {
        got += client.readAll();
        if (got.endsWith('\r')) loop.quit();
    });
    for (auto _ : state) {
        for (int u = 0; u < kUsers; ++u) {
            got.clear();
            client.write("\xE0" "DU\r");
            loop.exec();
        }
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

void BM_DownloadAllUsers(benchmark::State &state)
{
    BenchStationDb base(false);
    SimFpCtrl sim;
    const quint16 port = sim.Listen();
    for (int u = 1; u <= kUsers; ++u) sim.Users[1].insert(fpctrl::IdField(u), SimFpCtrl::MakeRecord(u, 2));
    IniCfg.OV8KS.Enable = true;
    TFpControllers ctl(*base.db, ExeDir + QStringLiteral("templates/"));
    const QString address = QStringLiteral("127000000001:") + QString::number(port);
    for (auto _ : state) {
        if (!ctl.DownloadAllTemplates(address, 1)) state.SkipWithError("download failed");
        ctl.Link.Close();
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

BENCHMARK(BM_BareLoopbackExchange)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadAllUsers)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

STATION_BENCH_MAIN()
