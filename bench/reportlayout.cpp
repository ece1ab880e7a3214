// The "Card Holders Listing" of 100,000 holders: selected, laid out and written as a PDF,
// against the bare SQL query reading the same rows. Local tables; the server's run only
// when STATION_PG_CONNINFO is set.

#include "GuiBenchMain.h"
#include "BenchSupport.h"

#include "cards/CardHolder.h"
#include "reports/cards/CardReport.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

constexpr int kHolders = 100000;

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
    double bare = 0;
    qint64 loop = 0;
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bare += bareReadMicros(b);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        TCardSelection s;
        s.PrintBy = int(TCardPrintBy::Staff);
        const TBandReport report = CardHolderListing(*b.db, SelectCardHolders(*b.db, s, {}), TCardListingOptions{});
        QString error;
        if (!report.ExportPdf(pdf, error)) state.SkipWithError(error.toStdString().c_str());
        loop += t.nsecsElapsed();
        pages = int((kHolders + 49) / 50);
    }
    const double n = double(std::max<qint64>(state.iterations(), 1));
    state.counters["holders"] = kHolders;
    state.counters["approx_pages"] = pages;
    state.counters["bare_read_ms"] = bare / 1000.0 / n;
    state.counters["listing_ms"] = double(loop) / 1e6 / n;
    state.counters["ratio_to_bare"] = bare > 0 ? (double(loop) / 1000.0 / n) / (bare / n) : 0;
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
BENCHMARK(layoutOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

STATION_GUI_BENCH_MAIN()
