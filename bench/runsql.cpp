// Round trips through the shared query routine on both database kinds: a single-row select
// by key and a single-row insert, and a bare prepared insert of the same row through the
// same driver. The server part runs only when STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include <algorithm>

namespace {

struct BenchDb : BenchStationDb {
    explicit BenchDb(bool server) : BenchStationDb(server)
    {
        for (int i = 0; i < 1000; ++i)
            db->RunSQL(db->Query1, QStringLiteral("insert into cards (staff_number, card_number, name) values (:s, :c, :n)"),
                       {{"s", QStringLiteral("S%1").arg(i)}, {"c", QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))}, {"n", QStringLiteral("Holder %1").arg(i)}},
                       false);
    }
};

void selectByKey(benchmark::State &state, bool server)
{
    BenchDb b(server);
    int i = 0;
    for (auto _ : state) {
        const bool found = b.db->RunSQL(b.db->Query1, QStringLiteral("select * from cards where staff_number=:s"),
                                        {{"s", QStringLiteral("S%1").arg(i++ % 1000)}}, true);
        benchmark::DoNotOptimize(found);
    }
}

BareInsert bareZwIni(BenchDb &b)
{
    return BareInsert(*b.db, QStringLiteral("insert into zw_ini values(?, ?, ?, ?)"), [](int i) {
        return QVariantList{QStringLiteral("-"), QStringLiteral("Bare"), QString::number(i), QStringLiteral("1")};
    });
}

// The shared query routine's insert, with the bare prepared insert of the same row through
// the same driver measured in the same run (ratio_to_bare).
void insertRow(benchmark::State &state, bool server)
{
    BenchDb b(server);
    BareInsert bare = bareZwIni(b);
    int i = 0;
    qint64 routineNs = 0, bareNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        t.start();
        const bool ok = b.db->RunSQL(b.db->Query1, QStringLiteral("insert into zw_ini values(:u, :g, :e, :v)"),
                                     {{"u", QStringLiteral("-")}, {"g", QStringLiteral("Bench")}, {"e", QString::number(i)}, {"v", QStringLiteral("1")}},
                                     false);
        routineNs += t.nsecsElapsed();
        benchmark::DoNotOptimize(ok);
        // The bare insert of the same row (its own group) right after, outside the timed part.
        state.PauseTiming();
        t.start();
        bare.run(i++);
        bareNs += t.nsecsElapsed();
        state.ResumeTiming();
    }
    ReportRatio(state, routineNs, double(bareNs) / 1000.0 / double(std::max<qint64>(state.iterations(), 1)));
}

void bareInsert(benchmark::State &state, bool server)
{
    BenchDb b(server);
    BareInsert bare = bareZwIni(b);
    int i = 0;
    for (auto _ : state) bare.run(i++);
}

void BM_LocalSelectByKey(benchmark::State &s) { selectByKey(s, false); }
void BM_LocalInsert(benchmark::State &s) { insertRow(s, false); }
void BM_LocalBareInsert(benchmark::State &s) { bareInsert(s, false); }
void BM_ServerBareInsert(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) bareInsert(s, true);
}
void BM_ServerSelectByKey(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) selectByKey(s, true);
}
void BM_ServerInsert(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) insertRow(s, true);
}
BENCHMARK(BM_LocalSelectByKey);
BENCHMARK(BM_LocalInsert);
BENCHMARK(BM_ServerSelectByKey);
BENCHMARK(BM_ServerInsert);
BENCHMARK(BM_LocalBareInsert);
BENCHMARK(BM_ServerBareInsert);
}

STATION_BENCH_MAIN()
