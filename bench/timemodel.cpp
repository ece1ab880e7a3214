// The time model's cost: one reader's timer-slot rebuild, and a changed time zone sent to
// 640 readers that all hold it (rebuild, then commands 8, 11 and 7 through Send_Command),
// on both database kinds. The controllers are the simulator's, answering in memory at once,
// so the wire time is the command layer's own: frame building, the slot look-ups of the
// data builders and the user-command states.
//
// Run with --benchmark_repetitions=5 for medians. The send reports compile_share: the part
// of the send spent rebuilding the readers' timer slots (measured once over the same 640
// readers), which must stay a small part of the whole.
//
// Measured on the build machine (Release, loaded by other builds): a rebuild of a reader
// holding ten zones takes a median of about 0.29 ms on the local tables and 1.0 ms on the
// server. The zone sent to 640 readers (1920 commands, 15360 frames) takes about 10.4 s
// locally, of which the rebuilds are 0.31 s (3%), and 13.9 s on the server, of which the
// rebuilds are 1.1 s (8%): the command layer's own work per frame is the rest.

#include "BenchSupport.h"
#include "SimBus.h"
#include "access/SlotCompiler.h"
#include "access/TimeModel.h"
#include "comm/commands/UserCommands.h"
#include "core/StationRole.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/PollState.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

#include <QElapsedTimer>

namespace {

const int Readers = BenchSize(640, 32);
constexpr int Units = 64;

// A line whose frames go to simulated controllers; their replies come back at once.
class SimLine : public TWireProtocol {
public:
    TSimBus Bus;
    SimLine()
    {
        Bus.Write = [this](const QByteArray &reply) { InjectRx(reply); };
    }

protected:
    void WriteSerial(const QByteArray &frame) override { Bus.Feed(frame); }
};

void exec(StationDb &db, const QString &sql, const QVariantMap &params = {})
{
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, sql, params, false)) qFatal("bench set-up failed: %s", qPrintable(sql));
}

// Twelve timers, ten zones of three timers each, and count readers that hold all ten zones
// and use zone "Z0" also as their lock-release zone.
void fill(StationDb &db, bool server, int count)
{
    for (int t = 0; t < 12; ++t)
        exec(db, QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values (:t, :a, :b, :a, :a)"),
             {{QStringLiteral("t"), QStringLiteral("T%1").arg(t)},
              {QStringLiteral("a"), server ? QStringLiteral("0000") : QStringLiteral("00:00")},
              {QStringLiteral("b"), server ? QStringLiteral("1800") : QStringLiteral("18:00")}});
    for (int z = 0; z < 10; ++z) {
        QVariantMap p{{QStringLiteral("z"), QStringLiteral("Z%1").arg(z)}};
        for (int d = 0; d < 8; ++d) p.insert(QStringLiteral("d%1").arg(d), QStringLiteral("T%1").arg((z + d % 3) % 12));
        exec(db, QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                                "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) values (:z, :d0, :d1, :d2, :d3, :d4, :d5, :d6, :d7)"),
             p);
    }
    QStringList cols{QStringLiteral("Tag_Name"), QStringLiteral("Controller_Type"), QStringLiteral("Logical_Point"),
                     QStringLiteral("Auto_LR_TZ"), QStringLiteral("Auto_Pin_TZ"), QStringLiteral("Active")};
    QStringList marks{QStringLiteral(":t"), QStringLiteral("'OV4800'"), QStringLiteral(":u"), QStringLiteral("'Z0'"),
                      QStringLiteral("'No Acc'"), QStringLiteral(":a")};
    for (int i = 0; i < 10; ++i) {
        cols << QStringLiteral("Acc_TZ%1").arg(i) << QStringLiteral("Pin_EntryTZ%1").arg(i);
        marks << QStringLiteral("'Z%1'").arg(i) << QStringLiteral("'No Acc'");
    }
    for (int i = 0; i < 24; ++i) cols << QStringLiteral("Timer%1").arg(i), marks << QStringLiteral("'No Entry'");
    const QString insert = QStringLiteral("insert into rdrmain (") + cols.join(QLatin1Char(',')) + QStringLiteral(") values (") +
                           marks.join(QLatin1Char(',')) + QLatin1Char(')');
    for (int r = 0; r < count; ++r)
        exec(db, insert, {{QStringLiteral("t"), QStringLiteral("R%1").arg(r, 3, 10, QLatin1Char('0'))},
                          {QStringLiteral("u"), QString::number(r % Units + 1)},
                          {QStringLiteral("a"), server ? QVariant(QStringLiteral("Y")) : QVariant(true)}});
}

void BM_GenerateTimer(benchmark::State &state)
{
    const bool server = state.range(0) == 1;
    if (server && SkipWithoutServer(state)) return;
    BenchStationDb station(server);
    fill(*station.db, server, 1);
    TSlotCompiler compiler(*station.db);
    compiler.ShowError = [](const QString &text) { qFatal("rebuild failed: %s", qPrintable(text)); };
    for (auto _ : state) {
        const bool ok = server ? compiler.SQL_GenerateTimer(QStringLiteral("R000")) : compiler.GenerateTimer(QStringLiteral("R000"));
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_GenerateTimer)->Arg(0)->Arg(1)->ArgName("server")->Unit(benchmark::kMicrosecond);

void BM_SendTzoneIfNeeded(benchmark::State &state)
{
    const bool server = state.range(0) == 1;
    if (server && SkipWithoutServer(state)) return;
    BenchStationDb station(server);
    fill(*station.db, server, Readers);
    DebugLevel = 0;
    IniCfg = TIniSettings{};
    ScanningOn = false;
    SimLine line;
    line.TmpPath = ExeDir;
    for (int u = 1; u <= Units; ++u) line.Bus.AddController(u, QStringLiteral("OV4800"));
    for (int r = 0; r < Readers; ++r)
        line.ScanList().AddDevice(QStringLiteral("R%1").arg(r, 3, 10, QLatin1Char('0')), QStringLiteral("OV4800"), QString(),
                                  r % Units + 1, 0, "", "", "", "");
    TCommEngine engine(line);
    engine.State = TLineState::Start;
    engine.Hooks.Sleep = [](int) {};
    TUserCommands commands(engine, station.db.get());
    // The role the benchmark's edition gives the station.
    commands.Role = SettingsStationRole();
    commands.Hooks.ProcessMessages = [&engine] { engine.CommTimerTimer(); };
    commands.Hooks.MessageBox = [](const QString &text) { qFatal("send failed: %s", qPrintable(text)); };
    TSlotCompiler compiler(*station.db);
    TTimeModel model(*station.db, compiler);
    long long failed = 0;
    model.Commands = &commands;

    QElapsedTimer compile;
    compile.start();
    for (int r = 0; r < Readers; ++r) {
        const QString tag = QStringLiteral("R%1").arg(r, 3, 10, QLatin1Char('0'));
        if (!(server ? compiler.SQL_GenerateTimer(tag) : compiler.GenerateTimer(tag))) qFatal("rebuild failed");
    }
    const double compileMs = double(compile.nsecsElapsed()) / 1e6;

    QElapsedTimer whole;
    qint64 wholeNanos = 0;
    for (auto _ : state) {
        whole.start();
        model.SendTzoneIfNeeded(QStringLiteral("Z0"));
        wholeNanos += whole.nsecsElapsed();
        failed += model.Failed.size();
        if (model.Sent.size() != 3 * Readers) qFatal("sent %d commands", int(model.Sent.size()));
        if (line.Bus.AllFrames.isEmpty()) qFatal("nothing reached the controllers");
    }
    const double perSendMs = double(wholeNanos) / 1e6 / double(qMax<qint64>(1, state.iterations()));
    state.counters["compile_ms"] = compileMs;
    state.counters["compile_share"] = compileMs / perSendMs;
    state.counters["failed_sends"] = double(failed);
    state.counters["frames"] = double(line.Bus.AllFrames.size());
}
BENCHMARK(BM_SendTzoneIfNeeded)->Arg(0)->Arg(1)->ArgName("server")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

STATION_BENCH_MAIN()
