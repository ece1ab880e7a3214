// The door access level editor's two long runs with 640 readers.
//
// BM_*DeleteLevel640: deleting a level that covers 640 readers, each holding the level's
// zone in its first slot: the rows go in one transaction, then the slot compiler frees the
// zone and rebuilds the timer slots of each reader. slot_us_per_reader is that time per
// reader (no wire).
// BM_LocalClose640OnSimulator: the close with 640 pending readers against the controller
// simulator on a pseudo-terminal (sixteen units, forty readers each), timers and time zones
// to every reader: the total of the close.
//
// Measured on the build machine (Release, load average 22 from the other builds): deleting
// the level takes about 360 ms locally and 670 ms on the server, 0.57 and 1.05 ms of slot
// work per reader; the close sends 1280 commands in about 6.7 s, some 5 ms a command, so
// the slot work of a level change is a small part of what its send costs on the wire.

#include "core/StationRole.h"
#include "BenchSupport.h"
#include "SimBus.h"
#include "SimTransport.h"

#include "access/AccessLevels.h"
#include "access/LevelSlots.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/IniSettings.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QThread>

namespace {
const int kReaders = BenchSize(640, 16);

QString readerTag(int i) { return QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')); }

// Timer "Day", zone "Office", 640 OV5500 readers (units 1 to 16 in turn) and level "L1".
void makeReaders(StationDb &db, bool server)
{
    QSqlDatabase h = db.Database1.Handle();
    h.transaction();
    TQuery q(db.Database1.DatabaseName);
    db.RunSQL(q, QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Day', :a, :b, :c, :c)"),
              {{QStringLiteral("a"), server ? "0800" : "08:00"}, {QStringLiteral("b"), server ? "1800" : "18:00"},
               {QStringLiteral("c"), server ? "0000" : "00:00"}},
              false);
    db.RunSQL(q, QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
                                "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Office', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day')"),
              false);
    QString sql = QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Auto_LR_TZ, Auto_Pin_TZ, Spare3");
    QString values = QStringLiteral(") values (:t, 'OV5500', :u, ") + (server ? QStringLiteral("'Y'") : QStringLiteral("1")) +
                     QStringLiteral(", 'No Acc', 'No Acc', ''");
    for (int i = 0; i < 10; ++i) {
        sql += QStringLiteral(", Acc_TZ%1, Pin_EntryTZ%1").arg(i);
        values += QStringLiteral(", 'No Acc', 'No Acc'");
    }
    for (int i = 0; i < 24; ++i) {
        sql += QStringLiteral(", Timer%1").arg(i);
        values += QStringLiteral(", 'No Entry'");
    }
    for (int i = 0; i < kReaders; ++i)
        db.RunSQL(q, sql + values + QLatin1Char(')'), {{QStringLiteral("t"), readerTag(i)}, {QStringLiteral("u"), QString::number(i % 16 + 1)}},
                  false);
    h.commit();
}

// The level's rows and the zone in every reader's first slot, as an Add would have left them.
void giveLevel(StationDb &db)
{
    TQuery q(db.Database1.DatabaseName);
    db.RunSQL(q, QStringLiteral("delete from acclvl"), false);
    db.RunSQL(q, QStringLiteral("delete from accmain where tag_name='L1'"), false);
    db.RunSQL(q, QStringLiteral("insert into accmain (tag_name) values ('L1')"), false);
    db.RunSQL(q, QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) select 'L1', Tag_Name, 'Office' from rdrmain"), false);
    db.RunSQL(q, QStringLiteral("update rdrmain set Acc_TZ0='Office', Timer0='Day'"), false);
}

void deleteLevel(benchmark::State &state, bool server)
{
    if (server && SkipWithoutServer(state)) return;
    BenchStationDb b(server);
    makeReaders(*b.db, server);
    InstallSlotCompiler(*b.db);
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    qint64 nanos = 0;
    for (auto _ : state) {
        state.PauseTiming();
        giveLevel(*b.db);
        TAccessLevels levels(*b.db, server);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const bool deleted = levels.Delete(QStringLiteral("L1"));
        nanos += t.nsecsElapsed();
        if (!deleted || levels.PendingReaders.size() != kReaders) state.SkipWithError("the level was not deleted from every reader");
    }
    state.counters["slot_us_per_reader"] = double(nanos) / 1000.0 / double(state.iterations()) / kReaders;
    MsgBox::SetResponder(nullptr);
    SlotRoutines() = TSlotRoutines{};
}

void BM_LocalDeleteLevel640(benchmark::State &state) { deleteLevel(state, false); }
void BM_ServerDeleteLevel640(benchmark::State &state) { deleteLevel(state, true); }

void BM_LocalClose640OnSimulator(benchmark::State &state)
{
    BenchStationDb b(false);
    makeReaders(*b.db, false);
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, b.db.get()};
    // The role the benchmark's edition gives the station.
    cmds.Role = SettingsStationRole();
    TSimBus bus;
    TSimPty pty{&bus};
    for (int u = 1; u <= 16; ++u) bus.AddController(u, QStringLiteral("OV5500"));
    for (int i = 0; i < kReaders; ++i)
        drv.ScanList().AddDevice(readerTag(i), QStringLiteral("OV5500"), QString(), i % 16 + 1, 0, QString(), QString(), QString(), QString());
    auto pump = [](int ms) {
        QEventLoop loop;
        QElapsedTimer t;
        t.start();
        do loop.processEvents(QEventLoop::AllEvents, ms);
        while (t.elapsed() < ms);
    };
    drv.TmpPath = b.dir.path() + QLatin1Char('/');
    // The station's own reply timeout: a shorter one gave up on the odd reply a loaded machine
    // delayed, and the run ended with readers not sent.
    drv.TimeOutReload = IniCfg.CommSetting.CommTimeOut10ms;
    engine.State = TLineState::Start;
    engine.Hooks.Sleep = [pump](int ms) { pump(qMin(ms, 5)); };
    cmds.Hooks.ProcessMessages = [&engine, pump] {
        engine.CommTimerTimer();
        pump(1);
    };
    cmds.Hooks.MessageBox = [](const QString &) {};
    SetComPortPath(5, pty.SlavePath());
    drv.SetPort(4);
    drv.Open();
    ScanningOn = false;
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    for (auto _ : state) {
        TAccessLevels levels(*b.db, false);
        levels.Commands = &cmds;
        for (int i = 0; i < kReaders; ++i) levels.PendingReaders << readerTag(i);
        levels.Close();
        if (!levels.FailedReaders.isEmpty())
            state.SkipWithError(QStringLiteral("%1 readers not sent").arg(levels.FailedReaders.size()).toLatin1().constData());
    }
    drv.Close();
    SetComPortPath(5, QString());
    MsgBox::SetResponder(nullptr);
}
} // namespace

BENCHMARK(BM_LocalDeleteLevel640)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServerDeleteLevel640)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalClose640OnSimulator)->Unit(benchmark::kMillisecond)->Iterations(1);

STATION_BENCH_MAIN()
