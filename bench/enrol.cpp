// A download of every template from an enrolment unit: 500 users with two 400-byte
// templates each, from the unit simulator over a pseudo-terminal, the units' timers stepped
// as fast as the replies arrive (in service Timer2 paces one user per 300 ms). Against it, a
// bare QSerialPort writing the same requests on the same kind of pseudo-terminal pair and
// reading the same reply bytes back. The counters give both times and their ratio.

#include "BenchSupport.h"
#include "EnrolSim.h"
#include "SimTransport.h"

#include "devices/enrol/EnrolFrames.h"
#include "devices/enrol/EnrolUnits.h"
#include "platform/SerialPortNames.h"

#include <QSerialPort>

namespace {
constexpr int Users = 500;

void fillUnit(TEnrolSimUnit &u)
{
    for (int i = 1; i <= Users; ++i) {
        u.Templates.append({quint32(100000 + i), QByteArray(400, char(i & 0x7F))});
        u.Templates.append({quint32(100000 + i), QByteArray(400, char((i + 1) & 0x7F))});
    }
}

// Plays back recorded replies: each request, once whole, gets its reply.
class TReplayLine : public TSimLine {
public:
    QList<QPair<QByteArray, QByteArray>> Talk;
    int Next = 0;
    void Feed(const QByteArray &bytes) override
    {
        in_ += bytes;
        while (Next < Talk.size() && in_.size() >= Talk[Next].first.size()) {
            in_.remove(0, Talk[Next].first.size());
            if (Write) Write(Talk[Next].second);
            ++Next;
        }
    }

private:
    QByteArray in_;
};

void pumpOnce() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5); }

// The requests of a full download and the simulator's replies to them.
QList<QPair<QByteArray, QByteArray>> recordTalk()
{
    TEnrolSim sim;
    fillUnit(sim.AddUnit(1));
    QByteArray reply;
    sim.Write = [&reply](const QByteArray &b) { reply += b; };
    QList<QPair<QByteArray, QByteArray>> talk;
    const auto ask = [&](const QByteArray &req) {
        reply.clear();
        sim.Feed(req);
        talk.append({req, reply});
    };
    ask(EnrolUnitFrame(QStringLiteral("01"), QLatin1Char('F')));
    ask(EnrolModuleFrame(1, EnrolCmd::UAP, 0, 0));
    for (int i = 1; i <= Users; ++i) ask(EnrolModuleFrame(1, EnrolCmd::UTP, quint32(100000 + i), 0));
    return talk;
}

double bareMillis(const QList<QPair<QByteArray, QByteArray>> &talk)
{
    TReplayLine line;
    line.Talk = talk;
    TSimPty pty(&line);
    QSerialPort port;
    port.setPortName(pty.SlavePath());
    port.open(QIODevice::ReadWrite);
    port.setBaudRate(38400);
    QElapsedTimer t;
    t.start();
    for (const auto &[req, rep] : talk) {
        port.write(req);
        QByteArray got;
        for (int i = 0; i < 100000 && got.size() < rep.size(); ++i) {
            pumpOnce();
            got += port.readAll();
        }
    }
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_EnrolDownloadAll500x2(benchmark::State &state)
{
    BenchStationDb store(false);
    DebugLevel = 0;
    const double bare = bareMillis(recordTalk());
    TEnrolSim sim;
    fillUnit(sim.AddUnit(1));
    TSimPty pty(&sim);
    SetComPortPath(5, pty.SlavePath());
    TEnrolUnits units(*store.db, ExeDir);
    units.PortNo = 5;
    units.Baud = 38400;
    units.Hooks.Sleep = [&units](int ms) {
        pumpOnce();
        units.Advance(ms);
    };
    units.PrepareQJ804(QLatin1Char('F'), QLatin1Char('S'));
    for (int i = 0; i < 1000 && units.Parser.Mode != QLatin1Char('F'); ++i) units.Hooks.Sleep(50);
    qint64 nanos = 0;
    int stored = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        units.ListDone = false;
        units.TemplateList.clear();
        units.DownloadAll();
        for (int i = 0; i < 10000000 && !units.ListDone; ++i) {
            pumpOnce();
            units.Advance(300);
        }
        nanos += t.nsecsElapsed();
        stored = int(units.TemplateList.size());
    }
    units.ExitQJ804(QLatin1Char('C'));
    units.CloseLinks();
    if (state.iterations() > 0) {
        const double ms = double(nanos) / 1e6 / double(state.iterations());
        state.counters["station_ms"] = ms;
        state.counters["bare_ms"] = bare;
        state.counters["ratio_to_bare"] = ms / bare;
        state.counters["users_stored"] = stored;
    }
}
BENCHMARK(BM_EnrolDownloadAll500x2)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

STATION_BENCH_MAIN()
