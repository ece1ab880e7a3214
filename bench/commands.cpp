// A door command (pulse open) to 100 readers of the simulator, seven buses of sixteen units
// behind a bus switcher on a pseudo-terminal, with the station running as it does: CommTimer
// every 50 ms steps the engine and Send_Command waits on the event loop meanwhile.
//
// BM_DoorCommand100Readers: the station's wait (blocks on the event loop between events).
// BM_DoorCommand100ReadersSpinningWait: the same run with a wait that only processes what
// is pending and turns again at once, as the station waited before; the floor to compare.
// Counters: wall_s and cpu_s of one run (process CPU time, the simulator included) and
// cpu_per_wall, their ratio.
//
// Measured on the build machine (Release, other builds running): see the closing note of
// the change that added it; the run takes about the same wall time either way (it is paced
// by CommTimer), while the spinning wait keeps a core busy for all of it.

#include "BenchSupport.h"
#include "SimBus.h"
#include "SimTransport.h"

#include "comm/commands/UserCommands.h"
#include "core/StationRole.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "platform/SerialPortNames.h"

#include <QSqlDatabase>
#include <QTimer>
#include <ctime>

namespace {
const int kReaders = BenchSize(100, 10);

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void makeReaders(StationDb &db)
{
    QSqlDatabase h = db.Database1.Handle();
    h.transaction();
    TQuery q(db.Database1.DatabaseName);
    for (int unit = 1; unit <= kReaders; ++unit)
        db.RunSQL(q, QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Spare3) "
                                    "values (:t, 'OV5500', :u, 1, '')"),
                  {{QStringLiteral("t"), QStringLiteral("D%1").arg(unit, 3, 10, QLatin1Char('0'))},
                   {QStringLiteral("u"), QString::number(unit)}},
                  false);
    h.commit();
}

void doorCommand(benchmark::State &state, bool spinningWait)
{
    BenchStationDb b(false);
    makeReaders(*b.db);
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds(engine, b.db.get());
    // The role the benchmark's edition gives the station.
    cmds.Role = SettingsStationRole();
    TSimBus bus;
    TSimPty pty{&bus};
    for (int unit = 1; unit <= kReaders; ++unit) bus.AddController(unit, QStringLiteral("OV5500"));
    bus.BusSwitcher = true;
    drv.Communicator_Type = QStringLiteral("OV62");
    for (int n = 1; n <= 7; ++n) drv.SetBusRange(16 * n - 15, 16 * n, n);
    drv.TmpPath = b.dir.path() + QLatin1Char('/');
    drv.TimeOutReload = 20;
    engine.State = TLineState::Start;
    SetComPortPath(5, pty.SlavePath());
    drv.SetPort(4);
    drv.Open();
    cmds.Hooks.MessageBox = [](const QString &) {};
    if (spinningWait) cmds.Hooks.ProcessMessages = [] { QCoreApplication::processEvents(); };
    QTimer commTimer;
    commTimer.setInterval(50);
    QObject::connect(&commTimer, &QTimer::timeout, [&engine] { engine.CommTimerTimer(); });
    commTimer.start();

    double wall = 0, cpu = 0;
    for (auto _ : state) {
        bus.AllFrames.clear();
        TReaderTarget all;
        all.AllReaders = true;
        ScanningOn = false;
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = processCpuSeconds();
        const bool ok = cmds.Send_Command(13, all);
        cpu += processCpuSeconds() - cpuStart;
        wall += double(timer.nsecsElapsed()) / 1e9;
        int pulses = 0;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) == "PR") ++pulses;
        if (!ok || pulses != kReaders) state.SkipWithError(qPrintable(QStringLiteral("%1 readers reached").arg(pulses)));
    }
    commTimer.stop();
    drv.Close();
    SetComPortPath(5, QString());
    const double n = double(state.iterations());
    state.counters["wall_s"] = wall / n;
    state.counters["cpu_s"] = cpu / n;
    state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
}

void BM_DoorCommand100Readers(benchmark::State &state) { doorCommand(state, false); }
void BM_DoorCommand100ReadersSpinningWait(benchmark::State &state) { doorCommand(state, true); }
} // namespace

BENCHMARK(BM_DoorCommand100Readers)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(2, 1));
BENCHMARK(BM_DoorCommand100ReadersSpinningWait)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(2, 1));

STATION_BENCH_MAIN()
