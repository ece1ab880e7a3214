// The card queue's restore and one put/get cycle on both database kinds: LoadQ over 4,999
// jobs in each ring, and a put (job row and index row) followed by a get. The server part
// runs only when STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "core/TextScramblers.h"
#include "readers/CmdQueue.h"

namespace {

// Fills CQueue as a queue with 4,999 jobs in each ring leaves it.
void fillQueue(StationDb &db)
{
    const int jobs = CQSize - 1;
    for (const QString &type : {QStringLiteral("F"), QStringLiteral("R")}) {
        for (int from = 1; from <= jobs; from += 250) {
            QStringList rows;
            QVariantMap params;
            for (int i = from; i < from + 250 && i <= jobs; ++i) {
                const QString n = QString::number(i);
                rows << QStringLiteral("(:i%1,:t%1,:d%1)").arg(n);
                params.insert(QStringLiteral("i") + n, n);
                params.insert(QStringLiteral("t") + n, type);
                params.insert(QStringLiteral("d") + n,
                              HexScramble(SnFCardJob(QStringLiteral("$2"), QStringLiteral("R%1").arg(i % 64), QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')),
                                                     QStringLiteral("192.168.0.5"))));
            }
            db.RunSQL(db.Query1, QStringLiteral("insert into CQueue(C_Idx,C_Type,C_data) values ") + rows.join(QLatin1Char(',')), params, false);
        }
    }
    db.RunSQL(db.Query1, QStringLiteral("insert into CQueue(C_Idx,C_Type,C_data) values ('0','I',:d)"),
              {{QStringLiteral("d"), HexScramble(QStringLiteral("  5000     1  5000     1"))}}, false);
}

void loadQ(benchmark::State &state, bool server)
{
    BenchStationDb b(server);
    fillQueue(*b.db);
    TCmdQueue q(*b.db);
    for (auto _ : state) {
        q.LoadQ();
        benchmark::DoNotOptimize(q.GetQCount());
    }
    if (q.GetQCount() != 2 * (CQSize - 1)) state.SkipWithError("the queue did not come back whole");
}

void putGet(benchmark::State &state, bool server)
{
    BenchStationDb b(server);
    TCmdQueue q(*b.db);
    const QString job = SnFCardJob(QStringLiteral("$2"), QStringLiteral("R1"), QStringLiteral("000123"), QStringLiteral("192.168.0.5"));
    for (auto _ : state) {
        q.PutCmd(job);
        benchmark::DoNotOptimize(q.GetCmd());
    }
}

void BM_LocalLoadQ(benchmark::State &s) { loadQ(s, false); }
void BM_LocalPutGet(benchmark::State &s) { putGet(s, false); }
void BM_ServerLoadQ(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) loadQ(s, true);
}
void BM_ServerPutGet(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) putGet(s, true);
}
BENCHMARK(BM_LocalLoadQ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalPutGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerLoadQ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerPutGet)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()
