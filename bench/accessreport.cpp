// The access report: on the server, the selection over 1,000,000 transactions with the
// grid's first pages laid out, against the bare query that reads the same first pages; on
// the local tables, the merge of 31 day tables against a bare INSERT ... SELECT of each.
// The server part runs only when STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "comm/trans/TransDayTables.h"
#include "reports/access/AccessReport.h"
#include "reports/access/AccessRows.h"
#include "reports/access/TransMerge.h"

#include <QDir>
#include <QSqlRecord>
#include <QSqlQuery>
#include <memory>

namespace {

constexpr int kTransactions = 1000000;
constexpr int kShownRows = 1000; // the first pages of the grid
constexpr int kDays = 31;
constexpr int kRowsPerDay = 3000;

TAccessCriteria wholeYear()
{
    TAccessCriteria c;
    c.From = QDate(2023, 1, 1);
    c.To = QDate(2023, 12, 31);
    c.SortKeys = {0, 1, 0};
    return c;
}

struct ServerFixture {
    BenchStationDb base{true};
    ServerFixture() { FillServerYearOfTrans(*base.db, kTransactions); }
};

// The fixtures go while the application object still has its database drivers.
std::unique_ptr<ServerFixture> serverFixtureHeld;
void dropFixtures();

ServerFixture &serverFixture()
{
    if (!serverFixtureHeld) {
        serverFixtureHeld = std::make_unique<ServerFixture>();
        qAddPostRoutine(dropFixtures);
    }
    return *serverFixtureHeld;
}

void BM_AccessReportServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *serverFixture().base.db;
    for (auto _ : state) {
        TAccessRows rows(db, AccessReportStatement(wholeYear(), false), QStringLiteral("seqno"));
        if (!rows.Open()) state.SkipWithError("open failed");
        qint64 chars = 0;
        for (int r = 0; r < kShownRows; ++r) {
            const TAccessViewRow row = rows.Row(r);
            for (int c = 0; c < 9; ++c) chars += AccessViewCellText(row, c, true).size();
            benchmark::DoNotOptimize(AccessViewRowColour(row, true));
        }
        benchmark::DoNotOptimize(chars);
    }
}

void BM_BareQueryServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *serverFixture().base.db;
    const TBoundStatement s = AccessReportStatement(wholeYear(), false);
    for (auto _ : state) {
        QSqlQuery q(db.Database1.Handle());
        q.setForwardOnly(true);
        q.prepare(s.Sql + QStringLiteral(", seqno limit ") + QString::number(kShownRows));
        for (auto it = s.Params.cbegin(); it != s.Params.cend(); ++it) q.bindValue(QLatin1Char(':') + it.key(), it.value());
        if (!q.exec()) state.SkipWithError("query failed");
        qint64 chars = 0;
        while (q.next())
            for (int c = 0; c < q.record().count(); ++c) chars += q.value(c).toString().size();
        benchmark::DoNotOptimize(chars);
    }
}

struct LocalFixture {
    BenchStationDb base{false};
    QStringList tables;
    LocalFixture()
    {
        StationDb &db = *base.db;
        TTransDayTables day(db);
        QSqlQuery q(db.Database1.Handle());
        for (int d = 0; d < kDays; ++d) {
            const QDate date = QDate(2024, 1, 1).addDays(d);
            const QString name = TTransDayTables::DatedName(date);
            day.CreateFromTemplate(name);
            tables << name;
            db.Database1.Handle().transaction();
            q.prepare(QStringLiteral("insert into \"") + name
                      + QStringLiteral("\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                       "values (?, 'DOOR1', ?, ?, ?, 'Holder', ?, '0')"));
            for (int i = 0; i < kRowsPerDay; ++i) {
                q.bindValue(0, d * kRowsPerDay + i);
                q.bindValue(1, date.toString(QStringLiteral("yyyy-MM-dd")));
                q.bindValue(2, QTime(0, 0).addSecs(i * 28).toString(QStringLiteral("HH:mm:ss")));
                q.bindValue(3, QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));
                q.bindValue(4, QString::number(i));
                q.exec();
            }
            db.Database1.Handle().commit();
        }
    }
};

std::unique_ptr<LocalFixture> localFixtureHeld;

void dropFixtures()
{
    serverFixtureHeld.reset();
    localFixtureHeld.reset();
}

LocalFixture &localFixture()
{
    if (!localFixtureHeld) {
        localFixtureHeld = std::make_unique<LocalFixture>();
        qAddPostRoutine(dropFixtures);
    }
    return *localFixtureHeld;
}

void BM_MergeLocal(benchmark::State &state)
{
    LocalFixture &f = localFixture();
    int merged = 0;
    for (auto _ : state) {
        TTransMerge merge(*f.base.db);
        merge.SaveFn = QDir(f.base.dir.path()).filePath(QStringLiteral("AcReport.db"));
        merged = merge.BkTrans(QDate(2024, 1, 1), QDate(2024, 1, kDays));
    }
    state.counters["rows"] = merged;
}

void BM_BareInsertSelectLocal(benchmark::State &state)
{
    LocalFixture &f = localFixture();
    QSqlDatabase h = f.base.db->Database1.Handle();
    for (auto _ : state) {
        QSqlQuery q(h);
        h.transaction();
        q.exec(QStringLiteral("delete from tran_bkp"));
        for (const QString &t : f.tables) q.exec(QStringLiteral("insert into tran_bkp select * from \"") + t + QLatin1Char('"'));
        h.commit();
    }
}

} // namespace

BENCHMARK(BM_AccessReportServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareQueryServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MergeLocal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareInsertSelectLocal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

STATION_BENCH_MAIN()
