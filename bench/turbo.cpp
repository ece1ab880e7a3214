// An install-all of 10,000 cards to one controller of the simulator on a pseudo-terminal.
//
// BM_*TurboInstall10000: the turbo list download (TurboIPComm, "CARDLIST"): one clear frame
// and 200 list blocks of 50 cards.
// BM_LocalCardByCardInstall10000: the card sender of Send_Command (code 0 over the card
// range), one "AC" exchange per card.
// Counters: frames = wire frames the controller received other than polls; ms_per_install
// = the whole install; us_per_card = that over the 10,000 cards.
//
// Measured on the build machine (Release, other builds running): the turbo download sends
// 201 frames in about 1.2 s locally and 1.5 s on the server (0.12 and 0.15 ms a card); card
// by card sends 10,000 frames in about 76 s (7.6 ms a card), some sixty times longer.

#include "BenchSupport.h"
#include "SimBus.h"
#include "SimTransport.h"

#include "access/TurboDownload.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "core/StationRole.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/IniSettings.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QEventLoop>
#include <QSqlDatabase>

namespace {
const int kCards = BenchSize(10000, 200);

void makeData(StationDb &db, bool server)
{
    QSqlDatabase h = db.Database1.Handle();
    h.transaction();
    TQuery q(db.Database1.DatabaseName);
    QString sql = QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Spare3");
    QString values = QStringLiteral(") values ('T1', 'OV5500', '3', ") + (server ? QStringLiteral("'Y'") : QStringLiteral("1")) +
                     QStringLiteral(", ''");
    for (int i = 0; i < 10; ++i) {
        sql += QStringLiteral(", Acc_TZ%1").arg(i);
        values += i == 0 ? QStringLiteral(", 'Office'") : QStringLiteral(", 'No Acc'");
    }
    db.RunSQL(q, sql + values + QLatin1Char(')'), false);
    db.RunSQL(q, QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('L1', 'T1', 'Office')"), false);
    for (int i = 0; i < kCards; ++i)
        db.RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number, name, access_level, pin) values (:s, :c, 'Holder', 'L1', '1234')"),
                  {{QStringLiteral("s"), QStringLiteral("S%1").arg(i)}, {QStringLiteral("c"), QString::number(100000 + i)}}, false);
    h.commit();
}

void pump(int ms)
{
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    do loop.processEvents(QEventLoop::AllEvents, ms);
    while (t.elapsed() < ms);
}

// The station's line to the simulator, the engine stepped while the senders wait.
struct Line {
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    std::unique_ptr<TUserCommands> cmds;
    TSimBus bus;
    TSimPty pty{&bus};

    Line(StationDb &db, const QString &tmp)
    {
        cmds = std::make_unique<TUserCommands>(engine, &db);
        // The role the benchmark's edition gives the station.
        cmds->Role = SettingsStationRole();
        bus.AddController(3, QStringLiteral("OV5500")).CardCapacity = kCards + 10;
        drv.ScanList().AddDevice(QStringLiteral("T1"), QStringLiteral("OV5500"), QString(), 3, 0, QString(), QString(), QString(), QString());
        drv.TmpPath = tmp + QLatin1Char('/');
        // The controllers answer in this process, when it gets its turn: on a loaded machine a
        // healthy controller's reply can come after a short reply wait, and the card it carried
        // would count as not installed. The wait is far longer than any such delay, and a frame
        // the bus leaves unanswered ends it at once, as its time-out would later.
        drv.TimeOutReload = 1000;
        bus.Unanswered = [this](const QByteArray &) { drv.TimeOutCounter = 0; };
        engine.State = TLineState::Start;
        engine.Hooks.Sleep = [](int ms) { pump(qMin(ms, 5)); };
        cmds->Hooks.ProcessMessages = [this] {
            engine.CommTimerTimer();
            pump(1);
        };
        cmds->Hooks.MessageBox = [](const QString &) {};
        SetComPortPath(5, pty.SlavePath());
        drv.SetPort(4);
        drv.Open();
        ScanningOn = false;
    }
    ~Line()
    {
        drv.Close();
        SetComPortPath(5, QString());
    }
    int frames() const
    {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) {
            const QByteArray c = f.mid(1, 2);
            if (c != "DL" && c != "DB" && c != "QA" && c != "QR" && c != "QT" && c != "QP" && c != "AD") ++n;
        }
        return n;
    }
};

void report(benchmark::State &state, qint64 nanos, int frames)
{
    const double ms = double(nanos) / 1e6 / double(state.iterations());
    state.counters["frames"] = frames;
    state.counters["ms_per_install"] = ms;
    state.counters["us_per_card"] = ms * 1000.0 / kCards;
}

void turbo(benchmark::State &state, bool server)
{
    if (server && SkipWithoutServer(state)) return;
    BenchStationDb b(server);
    makeData(*b.db, server);
    Line line(*b.db, b.dir.path());
    TTurboDownload t(*b.db, *line.cmds);
    t.Hooks.Sleep = [&line](int ms) {
        line.engine.CommTimerTimer();
        pump(qBound(1, ms, 5));
    };
    qint64 nanos = 0;
    int frames = 0;
    for (auto _ : state) {
        line.bus.AllFrames.clear();
        QElapsedTimer timer;
        timer.start();
        const bool ok = t.TurboIPComm(QStringLiteral("CARDLIST"), QStringLiteral("T1"));
        nanos += timer.nsecsElapsed();
        frames = line.frames();
        if (!ok || line.bus.Controller(3)->Cards().size() != kCards)
            state.SkipWithError(qPrintable(QStringLiteral("the list was not installed: %1 of %2 on the controller").arg(line.bus.Controller(3)->Cards().size()).arg(kCards)));
    }
    report(state, nanos, frames);
}

void BM_LocalTurboInstall10000(benchmark::State &state) { turbo(state, false); }
void BM_ServerTurboInstall10000(benchmark::State &state) { turbo(state, true); }

void BM_LocalCardByCardInstall10000(benchmark::State &state)
{
    BenchStationDb b(false);
    makeData(*b.db, false);
    Line line(*b.db, b.dir.path());
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    line.cmds->Cards().CardProgressOn = false;
    qint64 nanos = 0;
    int frames = 0;
    for (auto _ : state) {
        line.bus.AllFrames.clear();
        TReaderTarget target = TReaderTarget::One(QStringLiteral("T1"));
        TSendCommandArgs args;
        args.FromCard = QStringLiteral("100000");
        args.ToCard = QStringLiteral("999999");
        args.AllCards = true;
        args.ReaderTable = QStringLiteral("rdrmain");
        args.CardTable = QStringLiteral("cards");
        QElapsedTimer timer;
        timer.start();
        const bool ok = line.cmds->Send_Command(0, target, args);
        nanos += timer.nsecsElapsed();
        frames = line.frames();
        if (!ok || line.bus.Controller(3)->Cards().size() != kCards)
            state.SkipWithError(qPrintable(QStringLiteral("the cards were not installed: %1 of %2 on the controller").arg(line.bus.Controller(3)->Cards().size()).arg(kCards)));
    }
    report(state, nanos, frames);
    MsgBox::SetResponder(nullptr);
}
} // namespace

BENCHMARK(BM_LocalTurboInstall10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServerTurboInstall10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LocalCardByCardInstall10000)->Unit(benchmark::kMillisecond)->Iterations(1);

STATION_BENCH_MAIN()
