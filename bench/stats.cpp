// Today's statistics: the four counts of today's transactions (distinct cards, all rows,
// entries, exits) against one bare count(*) of today's rows, on both kinds, the two run in
// turn and their medians compared. The server's one
// table holds 1,000,000 rows over ten days, 100,000 of them today's; the local kind keeps
// today's 100,000 in its table of the day. The server part runs only when
// STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "comm/trans/TransDayTables.h"
#include "console/TodayStats.h"
#include "platform/Clock.h"

#include <QSqlQuery>
#include <memory>

namespace {

const int kTransactions = BenchSize(1000000, 3000);
constexpr int kDays = 10;
const int kToday = kTransactions / kDays;

QString statsToday() { return Date().toString(QStringLiteral("yyyyMMdd")); }

struct StatsServerFixture {
    BenchStationDb base{true};
    StatsServerFixture()
    {
        QSqlQuery q(base.db->Database1.Handle());
        // Every day holds every code, a tenth of its rows each, as the local table does.
        q.exec(QStringLiteral("insert into trans select lpad(g::text, 14, '0'), '120000', lpad((g % 50000)::text, 6, '0'), "
                              "to_char(to_date('%1', 'YYYYMMDD') - (g % %2), 'YYYYMMDD'), "
                              "'DOOR' || (g % 40), 'Lobby', 'Holder', 'S', 'Dept', 'Job', '', '', ((g / %2) % 10)::text, '', '0' "
                              "from generate_series(1, %3) g")
                   .arg(statsToday())
                   .arg(kDays)
                   .arg(kTransactions));
        // Settled as autovacuum leaves a live site's table, so that an index answers a
        // count without visiting each row (the bare count and the statistics alike).
        q.exec(QStringLiteral("vacuum analyze trans"));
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
                                 "values (?, 'DOOR1', ?, ?, ?, ?)"));
        const QString day = Date().toString(QStringLiteral("yyyy-MM-dd"));
        for (int i = 0; i < kToday; ++i) {
            q.bindValue(0, i);
            q.bindValue(1, day);
            q.bindValue(2, QTime(0, 0).addSecs(i % 86400).toString(QStringLiteral("HH:mm:ss")));
            q.bindValue(3, QStringLiteral("%1").arg(i % 50000, 6, 10, QLatin1Char('0')));
            q.bindValue(4, QString::number(i % 10));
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
    if (server) {
        if (!statsServerHeld) statsServerHeld = std::make_unique<StatsServerFixture>();
        return *statsServerHeld->base.db;
    }
    if (!statsLocalHeld) statsLocalHeld = std::make_unique<StatsLocalFixture>();
    return *statsLocalHeld->base.db;
}

TTodayCounts todayCounted;

void stationCounts(StationDb &db)
{
    todayCounted = CountToday(db);
    benchmark::DoNotOptimize(todayCounted);
}

// A bare count of today's rows, read row by row from the date index.
void bareCount(StationDb &db, bool server)
{
    QSqlQuery q(db.Database1.Handle());
    q.prepare(server ? QStringLiteral("select count(*) from trans where date = :d") : QStringLiteral("select count(*) from \"Trans\" where \"Date\" = :d"));
    q.bindValue(QStringLiteral(":d"), server ? statsToday() : Date().toString(QStringLiteral("yyyy-MM-dd")));
    if (!q.exec() || !q.next() || q.value(0).toInt() != kToday) qFatal("bare count failed");
}

void runCounts(benchmark::State &state, bool server)
{
    StationDb &db = statsDb(server);
    ReportAlternating(state, 15, [&db] { stationCounts(db); }, [&db, server] { bareCount(db, server); });
    if (todayCounted.Trans != kToday) state.SkipWithError("counts failed");
    state.counters["cards"] = todayCounted.Cards;
    state.counters["entries"] = todayCounted.Entry;
    state.counters["exits"] = todayCounted.Exit;
}

// The local table's row count without any condition, which the engine answers from the
// size of an index's pages without visiting a row: a floor no statement reading values
// can come near, shown beside the bare count for comparison.
void BM_WholeTableCountLocal(benchmark::State &state)
{
    StationDb &db = statsDb(false);
    for (auto _ : state) {
        QSqlQuery q(db.Database1.Handle());
        q.exec(QStringLiteral("select count(*) from \"Trans\""));
        if (!q.next()) state.SkipWithError("count failed");
        benchmark::DoNotOptimize(q.value(0).toInt());
    }
}

void BM_TodayCountsLocal(benchmark::State &state) { runCounts(state, false); }
void BM_TodayCountsServer(benchmark::State &state)
{
    if (!SkipWithoutServer(state)) runCounts(state, true);
}

} // namespace

BENCHMARK(BM_TodayCountsLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WholeTableCountLocal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TodayCountsServer)->Unit(benchmark::kMillisecond)->Iterations(1);

// The fixtures are dropped before the application object goes, while the database drivers
// are still loaded (a post routine runs too late for the server's scratch database).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = RunBenchmarksFailingOnError();
    dropStatsFixtures();
    benchmark::Shutdown();
    return status;
}
