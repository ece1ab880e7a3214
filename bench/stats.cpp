// Today's statistics: the four counts of the transaction table (distinct cards, all rows,
// entries, exits) over 1,000,000 rows, against one bare count(*) of the same table, on both
// kinds. The server part runs only when STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "comm/trans/TransDayTables.h"
#include "console/TodayStats.h"

#include <QSqlQuery>
#include <memory>

namespace {

constexpr int kTransactions = 1000000;

struct StatsServerFixture {
    BenchStationDb base{true};
    StatsServerFixture()
    {
        QSqlQuery q(base.db->Database1.Handle());
        q.exec(QStringLiteral("insert into trans select lpad(g::text, 14, '0'), '120000', lpad((g % 50000)::text, 6, '0'), '20240307', "
                              "'DOOR' || (g % 40), 'Lobby', 'Holder', 'S', 'Dept', 'Job', '', '', (g % 10)::text, '', '0' "
                              "from generate_series(1, ")
               + QString::number(kTransactions) + QStringLiteral(") g"));
        q.exec(QStringLiteral("analyze trans"));
    }
};

struct StatsLocalFixture {
    BenchStationDb base{false};
    StatsLocalFixture()
    {
        StationDb &db = *base.db;
        TTransDayTables(db).MakeTranFile();
        QSqlDatabase h = db.Database1.Handle();
        QSqlQuery q(h);
        h.transaction();
        q.prepare(QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Trans Code\") "
                                 "values (?, 'DOOR1', '2024-03-07', ?, ?, ?)"));
        for (int i = 0; i < kTransactions; ++i) {
            q.bindValue(0, i);
            q.bindValue(1, QTime(0, 0).addSecs(i % 86400).toString(QStringLiteral("HH:mm:ss")));
            q.bindValue(2, QStringLiteral("%1").arg(i % 50000, 6, 10, QLatin1Char('0')));
            q.bindValue(3, QString::number(i % 10));
            q.exec();
        }
        h.commit();
    }
};

std::unique_ptr<StatsServerFixture> statsServerHeld;
std::unique_ptr<StatsLocalFixture> statsLocalHeld;

void dropStatsFixtures()
{
    statsServerHeld.reset();
    statsLocalHeld.reset();
}

StationDb &statsDb(bool server)
{
    if (!statsServerHeld && !statsLocalHeld) qAddPostRoutine(dropStatsFixtures);
    if (server) {
        if (!statsServerHeld) statsServerHeld = std::make_unique<StatsServerFixture>();
        return *statsServerHeld->base.db;
    }
    if (!statsLocalHeld) statsLocalHeld = std::make_unique<StatsLocalFixture>();
    return *statsLocalHeld->base.db;
}

void runCounts(benchmark::State &state, bool server)
{
    StationDb &db = statsDb(server);
    TTodayCounts c;
    for (auto _ : state) {
        c = CountToday(db);
        benchmark::DoNotOptimize(c);
    }
    if (c.Trans != kTransactions) state.SkipWithError("counts failed");
    state.counters["cards"] = c.Cards;
    state.counters["entries"] = c.Entry;
}

void runBare(benchmark::State &state, bool server)
{
    StationDb &db = statsDb(server);
    for (auto _ : state) {
        QSqlQuery q(db.Database1.Handle());
        q.exec(server ? QStringLiteral("select count(*) from trans") : QStringLiteral("select count(*) from \"Trans\""));
        if (!q.next()) state.SkipWithError("count failed");
        benchmark::DoNotOptimize(q.value(0).toInt());
    }
}

void BM_TodayCountsLocal(benchmark::State &state) { runCounts(state, false); }
void BM_BareCountLocal(benchmark::State &state) { runBare(state, false); }
void BM_TodayCountsServer(benchmark::State &state)
{
    if (!SkipWithoutServer(state)) runCounts(state, true);
}
void BM_BareCountServer(benchmark::State &state)
{
    if (!SkipWithoutServer(state)) runBare(state, true);
}

} // namespace

BENCHMARK(BM_TodayCountsLocal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareCountLocal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TodayCountsServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareCountServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

STATION_BENCH_MAIN()
