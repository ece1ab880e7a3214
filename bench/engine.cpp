// The poll engine's own cost per CommTimer step with a full scan list of 640 devices.
//
// The wire is left out: the line answers in memory at once (every device a one-record
// batch and the acknowledgement echo), so what is measured is the engine's scheduling,
// state handling, POLL.TMP and day raw file work and the hand-over of the record.
// BM_IdleScanStep measures the start state alone with scanning off.
//
// Measured on the build machine (Release, load average 17): about 140 microseconds of CPU
// (1.5 ms of wall time) per step of a polling engine, one record every eight steps; most of
// the wall time is the two synced writes of each batch to the acknowledgement journal (the
// batch before its "AD" goes out, the record's mark as it is handed on), which wait for the
// disk. About 26 ns per idle step. Against the 50 ms tick that is about 3%.

#include "BenchSupport.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// A line whose controllers answer every poll with one record and echo every "AD".
class InstantLine : public TWireProtocol {
protected:
    void WriteSerial(const QByteArray &frame) override
    {
        const QByteArray cmd = frame.mid(1, 2);
        if (cmd == "DB") {
            const QByteArray rec = "150614301234560";
            InjectRx(frame.left(3) + rec + DataChecksum(rec) + "\r");
        } else if (cmd == "AD") {
            InjectRx(frame);
        }
    }
};

// A store that takes the record and does nothing with it.
class CountingEngine : public TCommEngine {
public:
    using TCommEngine::TCommEngine;
    long long Records = 0;
    bool SaveTrans(int, const QString &, const QByteArray &, int) override
    {
        ++Records;
        return true;
    }
};

struct Fixture {
    QTemporaryDir dir;
    InstantLine line;
    CountingEngine engine{line};
    Fixture()
    {
        ExeDir = dir.path() + QLatin1Char('/');
        line.TmpPath = ExeDir;
        DebugLevel = 0;
        IniCfg = TIniSettings{};
        IniCfg.SystemStatus.Query = false;
        ScanningOn = true;
        for (int i = 1; i <= TDeviceScanList::MaxDevices; ++i)
            line.ScanList().AddDevice(QStringLiteral("R%1").arg(i), QStringLiteral("OV5500"), QString(), (i - 1) % 64 + 1,
                                      0, "", "", "", "");
        engine.State = TLineState::Start;
        engine.Hooks.Sleep = [](int) {};
    }
};

void BM_PollCycleStep(benchmark::State &state)
{
    Fixture f;
    long long steps = 0;
    for (auto _ : state) {
        f.engine.CommTimerTimer();
        ++steps;
    }
    state.counters["records_per_step"] = benchmark::Counter(double(f.engine.Records) / double(steps));
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_PollCycleStep);

void BM_IdleScanStep(benchmark::State &state)
{
    Fixture f;
    ScanningOn = false;
    for (auto _ : state) {
        f.engine.State = TLineState::Start;
        f.engine.CommTimerTimer();
    }
    ScanningOn = true;
}
BENCHMARK(BM_IdleScanStep);
} // namespace

STATION_BENCH_MAIN()
