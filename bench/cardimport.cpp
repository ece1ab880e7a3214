// The card file import of a 100,000-line file (50,000 new holders, 50,000 updates of
// existing ones) and the daily start/expiry enforcement over 100,000 holders, with the
// one-card sends faked, on both database kinds. Each run is one pass over fresh tables; the
// counters give lines (holders) per second and the pass time. The server part runs only
// when STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "access/CardSteps.h"
#include "access/CardValidity.h"
#include "cards/CardImport.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QSqlQuery>

namespace {

constexpr int kHolders = 100000;

// Holders S0 .. S(count-1) with cards 000000 .. , valid from 2020 to 2030 unless given.
void fillHolders(BenchStationDb &base, bool server, int count, const QString &start, const QString &expiry)
{
    QSqlDatabase h = base.db->Database1.Handle();
    QSqlQuery q(h);
    h.transaction();
    const QString last = QString::number(count - 1);
    if (server)
        q.exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, floor_access, pin, starting_date, expiry_date, spare2) "
                              "select 'S' || g, lpad(g::text, 6, '0'), 'Holder ' || g, 'Acc All', 'No Acc', '0000', '") + start +
               QStringLiteral("', '") + expiry + QStringLiteral("', '' from generate_series(0, ") + last + QStringLiteral(") g"));
    else
        q.exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, floor_access, pin, starting_date, expiry_date, spare2) "
                              "with recursive c(x) as (select 0 union all select x + 1 from c where x < ") + last +
               QStringLiteral(") select 'S' || x, printf('%06d', x), 'Holder ' || x, 'Acc All', 'No Acc', '0000', '") +
               start.left(4) + QLatin1Char('-') + start.mid(4, 2) + QLatin1Char('-') + start.mid(6) + QStringLiteral("', '") +
               expiry.left(4) + QLatin1Char('-') + expiry.mid(4, 2) + QLatin1Char('-') + expiry.mid(6) + QStringLiteral("', '' from c"));
    h.commit();
    q.exec(QStringLiteral("analyze"));
    q.exec(QStringLiteral("select count(*) from cards"));
    if (!q.next() || q.value(0).toInt() != count) qFatal("the card holders could not be made");
}

void BM_ImportCardFile(benchmark::State &state)
{
    const bool server = state.range(0) != 0;
    if (server && SkipWithoutServer(state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        BenchStationDb base(server);
        fillHolders(base, server, kHolders / 2, QStringLiteral("20200101"), QStringLiteral("20300101"));
        QFile f(ExeDir + QStringLiteral("cards.txt"));
        if (!f.open(QIODevice::WriteOnly)) qFatal("no import file");
        for (int i = 0; i < kHolders; ++i)
            f.write(QStringLiteral("A,S%1,%2,Holder %1,Dept %3,Pos %4,,1234,Acc All,20240101,20340101\r\n")
                        .arg(i)
                        .arg(i)
                        .arg(i % 20)
                        .arg(i % 7)
                        .toLatin1());
        f.close();
        TCardImport run(*base.db);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        if (!run.ImportCards(ExeDir + QStringLiteral("cards.txt"), false)) state.SkipWithError("the import failed");
        const double secs = double(t.nsecsElapsed()) / 1e9;
        state.counters["lines_per_s"] = kHolders / secs;
        state.counters["pass_s"] = secs;
    }
}

void BM_DailyEnforcement(benchmark::State &state)
{
    const bool server = state.range(0) != 0;
    if (server && SkipWithoutServer(state)) return;
    TestClock::Set(QDateTime(QDate(2026, 3, 10), QTime(0, 0, 5)));
    IniCfg.Options.StartExpiryEnforce = true;
    int sends = 0;
    CardSteps().DeleteSendOneCard = [&sends](bool, const QString &, const QString &) { return ++sends, true; };
    for (auto _ : state) {
        state.PauseTiming();
        BenchStationDb base(server);
        // Half start today, half expire today: every holder is sent once and marked.
        fillHolders(base, server, kHolders, QStringLiteral("20260310"), QStringLiteral("20270101"));
        QSqlQuery(base.db->Database1.Handle())
            .exec(server ? QStringLiteral("update cards set expiry_date='20260310', starting_date='20250101' where substr(card_number, 6, 1) in ('1','3','5','7','9')")
                         : QStringLiteral("update cards set expiry_date='2026-03-10', starting_date='2025-01-01' where substr(card_number, 6, 1) in ('1','3','5','7','9')"));
        TCardValidity upkeep(*base.db);
        sends = 0;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        upkeep.InsDelStartExpiryCards();
        const double secs = double(t.nsecsElapsed()) / 1e9;
        if (sends != kHolders) state.SkipWithError("not every holder was sent");
        state.counters["holders_per_s"] = kHolders / secs;
        state.counters["pass_s"] = secs;
    }
    CardSteps() = TCardSteps{};
    TestClock::Release();
}

} // namespace

BENCHMARK(BM_ImportCardFile)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DailyEnforcement)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

STATION_BENCH_MAIN()
