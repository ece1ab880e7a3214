// Batch add of 10,000 card holders and batch delete of 100,000 on both database kinds,
// through the same logic the batch windows run (with a turn of message processing per
// card, as the window's gauge gets). The server part runs only when STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "cards/BatchCards.h"
#include "platform/MessageBox.h"

namespace {

// Leaves the cards table holding exactly the given number of holders, numbered from 000001 with
// staff number and card number alike and access level Staff. Clearing first lets each pass reuse
// the one database its benchmark opened.
void fill(BenchStationDb &b, bool server, int holders)
{
    QSqlQuery q(b.db->Database1.Handle());
    q.exec(QStringLiteral("delete from cards"));
    // Zero has to stop here: the recursive query yields its starting row before it tests the
    // limit, so a count of 0 would still insert holder 000001.
    if (holders == 0) return;
    if (server)
        q.exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) "
                              "select lpad(i::text, 6, '0'), lpad(i::text, 6, '0'), 'H', 'Staff' from generate_series(1, %1) i")
                   .arg(holders));
    else
        q.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                              "insert into cards (staff_number, card_number, name, access_level) "
                              "select printf('%06d', i), printf('%06d', i), 'H', 'Staff' from n")
                   .arg(holders));
}

// The cards added and deleted in a batch.
const int kAdded = BenchSize(10000, 200);
const int kDeleted = BenchSize(100000, 500);

// Times the add alone: emptying the table and building the request happen while the clock is
// paused.
void batchAdd(benchmark::State &state, bool server)
{
    BenchStationDb b(server);
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    for (auto _ : state) {
        state.PauseTiming();
        fill(b, server, 0);
        TBatchCards batch(*b.db, server);
        batch.Hooks.ProcessMessages = [] { QCoreApplication::processEvents(); };
        TBatchAddRequest r;
        r.StartCard = QStringLiteral("000001");
        // Both ends of the range count, so 10,000 cards run from 000001 to 010000, zero-padded to
        // the six digits of the start card.
        r.EndCard = QStringLiteral("%1").arg(kAdded, 6, 10, QLatin1Char('0'));
        r.StartDate = QStringLiteral("01/01/2025");
        r.ExpiryDate = QStringLiteral("01/01/2030");
        r.DoorLevel = QStringLiteral("Staff");
        state.ResumeTiming();
        batch.Add(r);
        // A pass that added fewer cards would look fast, so a wrong count ends the run as an error
        // carrying the batch's last message.
        if (batch.Inserted != kAdded) {
            state.SkipWithError(qPrintable(QStringLiteral("inserted %1: ").arg(batch.Inserted) + batch.LastMessage));
            break;
        }
    }
    // Reached after a failed pass too, as the break leaves just the loop.
    MsgBox::SetResponder(nullptr);
}

void batchDelete(benchmark::State &state, bool server)
{
    BenchStationDb b(server);
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    for (auto _ : state) {
        state.PauseTiming();
        fill(b, server, kDeleted);
        TBatchCards batch(*b.db, server);
        TBatchDelRequest r;
        // Staff is the level fill gives every holder, so this one condition selects the whole
        // table and the count must equal kDeleted.
        r.DoorLevel = QStringLiteral("Staff");
        state.ResumeTiming();
        batch.Delete(r);
        if (batch.Deleted != kDeleted) {
            state.SkipWithError(qPrintable(QStringLiteral("deleted %1").arg(batch.Deleted)));
            break;
        }
    }
    MsgBox::SetResponder(nullptr);
}

void BM_LocalBatchAdd10000(benchmark::State &s) { batchAdd(s, false); }
void BM_ServerBatchAdd10000(benchmark::State &s)
{
    // Tested before batchAdd, which opens the server database at once.
    if (!SkipWithoutServer(s)) batchAdd(s, true);
}
void BM_LocalBatchDelete100000(benchmark::State &s) { batchDelete(s, false); }
void BM_ServerBatchDelete100000(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) batchDelete(s, true);
}
BENCHMARK(BM_LocalBatchAdd10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ServerBatchAdd10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LocalBatchDelete100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ServerBatchDelete100000)->Unit(benchmark::kMillisecond)->Iterations(2);
}

STATION_BENCH_MAIN()
