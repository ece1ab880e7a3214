// A full poll round of 16 I/O modules over loopback TCP (each module its own simulator and
// connection; the poll machine's clock stepped as fast as the replies arrive) against a bare
// QTcpSocket sending the same frames to the same simulators and reading each reply.
// The counters give the time per frame and the ratio of the poll machine to the bare echo.
// Measured on the build machine (Release, two reserved cores, loaded): a round of 16
// frames takes ~1.5 ms, ~94 microseconds per frame against ~73 for the bare echo (ratio ~1.3).
// The poll machine sends at most one status frame per clock second, so the link is idle
// almost all of the time.

#include "BenchSupport.h"
#include "SimTransport.h"
#include "UmzSim.h"

#include "devices/iomodule/IOModuleFrame.h"
#include "devices/iomodule/IOModuleLink.h"
#include "devices/iomodule/IOModules.h"

#include <QElapsedTimer>
#include <QTcpSocket>

namespace {
constexpr int Modules = 16;

struct Sims {
    std::vector<std::unique_ptr<TUmzSim>> sims;
    std::vector<std::unique_ptr<TSimTcp>> ports;
    Sims()
    {
        for (int m = 1; m <= Modules; ++m) {
            sims.push_back(std::make_unique<TUmzSim>());
            sims.back()->AddModule(m).Inputs = quint16(m);
            ports.push_back(std::make_unique<TSimTcp>(sims.back().get()));
        }
    }
};

void pumpUntil(const std::function<bool()> &done)
{
    for (int i = 0; i < 100000 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

double bareMicrosPerFrame(Sims &s)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int m = 0; m < Modules; ++m) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), s.ports[size_t(m)]->Port());
        QTcpSocket *sock = sockets.back().get();
        pumpUntil([sock] { return sock->state() == QAbstractSocket::ConnectedState; });
    }
    const int rounds = 200;
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < rounds; ++r)
        for (int m = 0; m < Modules; ++m) {
            QTcpSocket *sock = sockets[size_t(m)].get();
            QByteArray got;
            sock->write(iomodule::StatusFrame(m + 1));
            pumpUntil([&] {
                got += sock->readAll();
                return got.endsWith('\r');
            });
        }
    return double(t.nsecsElapsed()) / 1000.0 / (rounds * Modules);
}

void BM_PollRound16Tcp(benchmark::State &state)
{
    BenchStationDb store(false);
    Sims s;
    for (int m = 1; m <= Modules; ++m)
        store.db->RunSQL(store.db->Query1,
                         QStringLiteral("insert into UMZmain (tag_name, Description, IPAddr, state, Logical_Point) values (:t, '', '127000000001', '', :l)"),
                         {{QStringLiteral("t"), QStringLiteral("UMZ%1").arg(m)}, {QStringLiteral("l"), QString::number(m)}}, false);
    TIOModuleQtLink link;
    TIOModules modules(*store.db, link);
    QDateTime clock(QDate(2024, 3, 6), QTime(10, 0, 59));
    modules.Clock = [&clock] { return clock; };
    modules.LoadUMZFromDB();
    for (int m = 1; m <= modules.Count(); ++m) modules.Unit(m).Port = s.ports[size_t(modules.Unit(m).LogicalPoint - 1)]->Port();
    modules.Start();
    const auto frame = [&] {
        clock = clock.addSecs(1);
        modules.Tick();
        pumpUntil([&] { return modules.ReplyArrived(); });
    };
    for (int m = 0; m < Modules + 1; ++m) frame(); // connections made
    const double bare = bareMicrosPerFrame(s);
    qint64 nanos = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int m = 0; m < Modules; ++m) frame();
        nanos += t.nsecsElapsed();
    }
    if (state.iterations() > 0) {
        const double perFrame = double(nanos) / 1000.0 / double(state.iterations()) / Modules;
        state.counters["us_per_frame"] = perFrame;
        state.counters["bare_us_per_frame"] = bare;
        state.counters["ratio_to_bare"] = perFrame / bare;
    }
}
BENCHMARK(BM_PollRound16Tcp)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()
