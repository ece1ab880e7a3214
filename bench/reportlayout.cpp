// The "Card Holders Listing" of 100,000 holders: selected, laid out and written as a PDF,
// against the bare SQL query reading the same rows; and the listing of a statement of the
// card table (the SQL card holder window's Report), counted and then read aside as its
// pages are written. Local tables; the server's runs only when STATION_PG_CONNINFO is set.

#include "GuiBenchMain.h"
#include "ListingBench.h"

#include "cards/CardHolder.h"
#include "core/PacedRead.h"
#include "reports/cards/CardReport.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const int kHolders = BenchSize(100000, 500);

struct ListingDb : BenchStationDb {
    explicit ListingDb(bool server) : BenchStationDb(server)
    {
        QSqlDatabase h = db->Database1.Handle();
        h.transaction();
        for (int i = 0; i < kHolders; ++i)
            db->RunSQL(db->Query1,
                       QStringLiteral("insert into cards (staff_number, card_number, pin, name, expiry_date, access_level, user1, user2) "
                                      "values (:s, :c, '1234', :n, :e, 'Staff', 'Sales', 'Clerk')"),
                       {{"s", QStringLiteral("S%1").arg(i, 6, 10, QLatin1Char('0'))},
                        {"c", QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))},
                        {"n", QStringLiteral("Holder %1").arg(i)},
                        {"e", HolderDateValue(QStringLiteral("20301231"), server)}},
                       false);
        h.commit();
    }
};

// The bare query: every column of every row read once.
double bareReadMicros(ListingDb &b) { return BareSelectMicros(b.db->Database1.Handle(), QStringLiteral("select * from cards order by staff_number")); }

void listingToPdf(benchmark::State &state, bool server)
{
    if (server && SkipWithoutServer(state)) return;
    ListingDb b(server);
    const QString pdf = b.dir.filePath(QStringLiteral("cards.pdf"));
    ListingToPdf(state, pdf, [&] { return bareReadMicros(b); }, [&] {
        TCardSelection s;
        s.PrintBy = int(TCardPrintBy::Staff);
        return CardHolderListing(*b.db, SelectCardHolders(*b.db, s, {}), TCardListingOptions{});
    });
    state.counters["holders"] = kHolders;
}

void statementListingToPdf(benchmark::State &state, bool server)
{
    if (server && SkipWithoutServer(state)) return;
    ListingDb b(server);
    const QString pdf = b.dir.filePath(QStringLiteral("cards.pdf"));
    const TBoundStatement holders{QStringLiteral("select * from cards c  order by  staff_number"), {}};
    ListingToPdf(state, pdf, [&] { return bareReadMicros(b); }, [&] {
        const std::optional<qint64> count = CountAside(b.db->Database1.Handle(), holders, nullptr);
        if (count != kHolders) state.SkipWithError("the holders were not counted");
        return CardHolderListingOf(*b.db, CardHolderRowsAside(*b.db, holders, count.value_or(0)), TCardListingOptions{});
    });
    state.counters["holders"] = kHolders;
}

void layoutOnly(benchmark::State &state)
{
    ListingDb b(false);
    TCardSelection s;
    s.PrintBy = int(TCardPrintBy::Staff);
    const QList<TCardHolderRow> rows = SelectCardHolders(*b.db, s, {});
    for (auto _ : state) {
        const TLaidReport laid = CardHolderListing(*b.db, rows, TCardListingOptions{}).Layout();
        state.counters["pages"] = double(laid.Pages.size());
    }
}

} // namespace

BENCHMARK_CAPTURE(listingToPdf, local, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(listingToPdf, server, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(statementListingToPdf, local, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(statementListingToPdf, server, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(layoutOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

STATION_GUI_BENCH_MAIN()
