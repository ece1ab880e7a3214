// Opening the SQL card holder editor on 100,000 holders on both database kinds: the time
// from creating the window until its grid shows its first rows (the window shown offscreen
// and its events processed once). The list is read lazily, so this stays near the time of
// one small batch; a reorder and a look-up at the far end of the list are measured beside
// it. The server part runs only when STATION_PG_CONNINFO is set.
// The look-up of the last of 100,000 holders by staff number (unoptimised build, shared
// machine): read down to it batch by batch, 6.1 s local and 3.1 s on the server; found through
// the indexes, its place counted and only the batch around it read, 7.4 ms and 37.6 ms. By
// each key of the search window (BM_*FindLastHolderBy, later, one run): card number 4.2 ms
// local and 18.1 ms on the server, staff number 4.1 and 14.7 ms, the beginning of a name in
// another letter case and script 25.2 and 14.9 ms.

#include "WidgetsBenchMain.h"
#include "BenchSupport.h"

#include "cards/OneCardSender.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/commands/UserCommands.h"
#include "core/StationRole.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTableView>

namespace {

const int kHolders = BenchSize(100000, 500);

void fill(BenchStationDb &b, bool server)
{
    QSqlQuery q(b.db->Database1.Handle());
    if (server)
        q.exec(QStringLiteral("insert into cards (staff_number, card_number, pin, name, access_level, floor_access, user1, user2, "
                              "starting_date, expiry_date) select lpad(i::text, 6, '0'), lpad(i::text, 6, '0'), '1234', "
                              "'Holder ' || (i % 977), 'Staff', 'No Acc', 'Sales', 'Clerk', '20240101', '20301231' "
                              "from generate_series(1, %1) i")
                   .arg(kHolders));
    else
        q.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                              "insert into cards (staff_number, card_number, pin, name, access_level, floor_access, user1, user2) "
                              "select printf('%06d', i), printf('%06d', i), '1234', 'Holder ' || (i % 977), 'Staff', 'No Acc', "
                              "'Sales', 'Clerk' from n")
                   .arg(kHolders));
}

void openEditor(benchmark::State &state, bool server)
{
    BenchStationDb b(server);
    fill(b, server);
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, b.db.get()};
    // The role the benchmark's edition gives the station.
    cmds.Role = SettingsStationRole();
    TOneCardSender sender{cmds, *b.db};
    int rows = 0, fetched = 0;
    for (auto _ : state) {
        TSQL_CardHolderDlg dlg(*b.db, cmds, sender);
        dlg.show();
        QCoreApplication::processEvents();
        rows = dlg.Holders().RowCount();
        fetched = dlg.GridModel->rowCount();
        if (fetched == 0) state.SkipWithError("the grid shows no rows");
        state.PauseTiming();
        dlg.hide();
        state.ResumeTiming();
    }
    state.counters["holders"] = rows;
    state.counters["rows_read"] = fetched;
}

// Reordering the open list by name (a title click) and finding the last holder by staff
// number, which finds it through the index and reads the batch around it.
void sortAndFind(benchmark::State &state, bool server, bool find)
{
    BenchStationDb b(server);
    fill(b, server);
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, b.db.get()};
    // The role the benchmark's edition gives the station.
    cmds.Role = SettingsStationRole();
    TOneCardSender sender{cmds, *b.db};
    TSqlCardHolders holders(*b.db, cmds, sender);
    holders.FormCreate();
    for (auto _ : state) {
        const bool ok = find ? holders.Search(QLatin1Char('S'), QStringLiteral("%1").arg(kHolders, 6, 10, QLatin1Char('0')))
                             : holders.TitleClick(QStringLiteral("name"));
        if (!ok) state.SkipWithError("the list did not answer");
        state.PauseTiming();
        holders.TitleClick(QStringLiteral("staff_number"));
        state.ResumeTiming();
    }
    state.counters["rows_read"] = holders.FetchedRows();
}

// The last of the holders found by each key the search window offers: its card number, its
// staff number, or the beginning of its name typed in another letter case (a name in a
// script of its own, the other holders' names all Latin). Fails when another holder is shown.
void findLastBy(benchmark::State &state, bool server)
{
    BenchStationDb b(server);
    fill(b, server);
    const QString last = QStringLiteral("%1").arg(kHolders, 6, 10, QLatin1Char('0'));
    {
        QSqlQuery q(b.db->Database1.Handle());
        q.prepare(QStringLiteral("update cards set name = ? where staff_number = ?"));
        q.addBindValue(QStringLiteral("Żaneta Łukasiewicz"));
        q.addBindValue(last);
        if (!q.exec()) state.SkipWithError("the last holder could not be named");
    }
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, b.db.get()};
    // The role the benchmark's edition gives the station.
    cmds.Role = SettingsStationRole();
    TOneCardSender sender{cmds, *b.db};
    TSqlCardHolders holders(*b.db, cmds, sender);
    holders.FormCreate();
    const char kind = "CSN"[state.range(0)];
    const QString text = kind == 'N' ? QStringLiteral("żANETA ł") : last;
    for (auto _ : state) {
        if (!holders.Search(QLatin1Char(kind), text) || holders.CurrentStaff() != last) state.SkipWithError("the last holder was not found");
        state.PauseTiming();
        holders.TitleClick(QStringLiteral("staff_number"));
        state.ResumeTiming();
    }
    state.counters["rows_read"] = holders.FetchedRows();
}

void BM_LocalFindLastHolderBy(benchmark::State &s) { findLastBy(s, false); }
void BM_ServerFindLastHolderBy(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) findLastBy(s, true);
}

void BM_LocalOpenEditor(benchmark::State &s) { openEditor(s, false); }
void BM_LocalSortByName(benchmark::State &s) { sortAndFind(s, false, false); }
void BM_LocalFindLastHolder(benchmark::State &s) { sortAndFind(s, false, true); }
void BM_ServerSortByName(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) sortAndFind(s, true, false);
}
void BM_ServerFindLastHolder(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) sortAndFind(s, true, true);
}
void BM_ServerOpenEditor(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) openEditor(s, true);
}
BENCHMARK(BM_LocalOpenEditor)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerOpenEditor)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalSortByName)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerSortByName)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalFindLastHolder)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerFindLastHolder)->Iterations(3)->Unit(benchmark::kMillisecond);
// 0 by card number, 1 by staff number, 2 by the beginning of the name.
BENCHMARK(BM_LocalFindLastHolderBy)->DenseRange(0, 2)->ArgName("key")->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerFindLastHolderBy)->DenseRange(0, 2)->ArgName("key")->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv); }
