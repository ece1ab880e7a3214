// The complete reader listing of 640 readers (one page each): read, laid out and written as
// a PDF, against the bare query reading the same rows. Local tables; the server's run only
// when STATION_PG_CONNINFO is set.

#include "GuiBenchMain.h"
#include "ListingBench.h"

#include "reports/listings/ConfigListings.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const int kReaders = BenchSize(640, 32);

struct ReaderDb : BenchStationDb {
    explicit ReaderDb(bool server) : BenchStationDb(server)
    {
        QSqlDatabase h = db->Database1.Handle();
        h.transaction();
        for (int i = 0; i < kReaders; ++i)
            db->RunSQL(db->Query1,
                       QStringLiteral("insert into rdrmain (Tag_Name, Description, Controller_Type, Location, Timer0, Acc_TZ0, Pin_Entry0) "
                                      "values (:t, :d, 'OV4800', 'Lobby', 'Day', 'Office', '1234')"),
                       {{"t", QStringLiteral("R%1").arg(i, 4, 10, QLatin1Char('0'))}, {"d", QStringLiteral("Reader %1").arg(i)}}, false);
        h.commit();
    }
};

double bareReadMicros(ReaderDb &b) { return BareSelectMicros(b.db->Database1.Handle(), QStringLiteral("select * from rdrmain order by tag_name")); }

void completeListingToPdf(benchmark::State &state, bool server)
{
    if (server && SkipWithoutServer(state)) return;
    ReaderDb b(server);
    const QString pdf = b.dir.filePath(QStringLiteral("readers.pdf"));
    ListingToPdf(state, pdf, [&] { return bareReadMicros(b); }, [&] {
        return ReaderCompleteListing(*b.db, {QStringLiteral("R"), QStringLiteral("R9999")}, QString());
    });
    state.counters["readers"] = kReaders;
}

} // namespace

BENCHMARK_CAPTURE(completeListingToPdf, local, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(completeListingToPdf, server, true)->Unit(benchmark::kMillisecond)->Iterations(1);

STATION_GUI_BENCH_MAIN()
