// An all-cards download of 10,000 cards to a simulated mini server over a pseudo-terminal
// (the card list built from the database, the ALLCD request, the result poll), against
// writing the same framed bytes to the pseudo-terminal and waiting for the simulator to have
// read them, with no protocol.

#include "core/DeviceTask.h"
#include "BenchSupport.h"
#include "MsvSim.h"
#include "SimTransport.h"

#include "net/minisrv/MiniServer.h"
#include "platform/SerialPortNames.h"

#include <QSerialPort>

namespace {
const int Cards = BenchSize(10000, 500);

void pumpUntil(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_AllCardsDownload10k(benchmark::State &state)
{
    BenchStationDb store(false);
    StationDb &db = *store.db;
    const TMsvKey key{5, 7, 11, 13, 17, 19, 23, 29, 31};
    SetMsvKey(key);
    TMsvSim sim;
    sim.Key = key;
    TSimPty pty(&sim);
    SetComPortPath(7, pty.SlavePath());
    db.RunSQL(db.Query1, QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')"), false);
    db.RunSQL(db.Query1, QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')"), false);
    db.RunSQL(db.Query1, QStringLiteral("insert into rdrmain (Tag_Name, Spare3, Logical_Point, Controller_Type, Acc_TZ2) values ('R1', '010000000009', '2', 'OV5500', 'ZA')"), false);
    db.RunSQL(db.Query1, QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('A', 'R1', 'ZA')"), false);
    db.Database1.Handle().transaction();
    for (int i = 0; i < Cards; ++i)
        db.RunSQL(db.Query1, QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values (:s, :c, 'X', 'A')"),
                  {{QStringLiteral("s"), QString::number(i)}, {QStringLiteral("c"), QString::number(200000 + i)}}, false);
    db.Database1.Handle().commit();
    TMiniServer ms(db);
    ms.Hooks.Pause = [](int) { QCoreApplication::processEvents(); };

    int count = 0;
    QByteArray list;
    ms.PrepareCardList(QStringLiteral("R1"), false, count, list);
    const QByteArray frame = MsvFrame(msv_request::AllCd(QStringLiteral("10.0.0.9"), QStringLiteral("2"), list), key);
    // Bare: the same bytes on the line, read whole by the simulator's side.
    double bareMicros = 0;
    {
        QSerialPort port(pty.SlavePath());
        if (!port.open(QIODevice::ReadWrite)) {
            state.SkipWithError("the pseudo-terminal did not open");
            return;
        }
        port.setBaudRate(115200);
        const qsizetype before = sim.Requests.size();
        sim.Silent = true;
        QElapsedTimer t;
        t.start();
        port.write(frame);
        pumpUntil([&] {
            port.waitForBytesWritten(0);
            return sim.Requests.size() > before;
        });
        bareMicros = double(t.nsecsElapsed()) / 1000.0;
        sim.Silent = false;
        port.close();
    }
    // The station's line takes the port only now: a serial port is opened by one side at a time.
    ms.Start();
    qint64 nanos = 0;
    for (auto _ : state) {
        sim.Cards.clear();
        QElapsedTimer t;
        t.start();
        // The download is a conversation that returns to the event loop while it waits; it
        // is run to its end here, as the station's own wait for it does.
        const bool sent = WaitNested(ms.SendALLCards(QStringLiteral("R1"), QStringLiteral("10.0.0.5")), 120000, false);
        nanos += t.nsecsElapsed();
        if (!sent || sim.Cards.value(QStringLiteral("10.0.0.9|2")).size() != Cards) state.SkipWithError("the simulator did not get every card");
    }
    if (state.iterations() > 0) {
        const double per = double(nanos) / 1000.0 / double(state.iterations());
        state.counters["download_us"] = per;
        state.counters["bare_write_us"] = bareMicros;
        state.counters["ratio_to_bare"] = per / bareMicros;
    }
    SetComPortPath(7, QString());
}
BENCHMARK(BM_AllCardsDownload10k)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

STATION_BENCH_MAIN()
