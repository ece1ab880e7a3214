// "To Excel" and "From Excel" with 100,000 card holders on both database kinds: the export
// writes the workbook, the import reads it back, checks it, writes the backup and replaces
// the table in one transaction. The server part runs only when STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "cards/CardHolder.h"
#include "cards/CardReportFilter.h"
#include "cards/SpreadsheetExchange.h"
#include "core/LongWork.h"
#include "core/PacedRead.h"
#include "platform/Workbook.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QTimer>

namespace {

const int kHolders = BenchSize(100000, 300);

struct SheetDb : BenchStationDb {
    explicit SheetDb(bool server) : BenchStationDb(server)
    {
        for (const char *t : {"accmain", "faccmain", "user1", "user2"}) db->RunSQL(db->Query1, QStringLiteral("delete from ") + t, false);
        db->RunSQL(db->Query1, QStringLiteral("insert into accmain (tag_name) values ('Staff')"), false);
        db->RunSQL(db->Query1, QStringLiteral("insert into faccmain (tag_name) values ('No Acc')"), false);
        db->RunSQL(db->Query1, QStringLiteral("insert into user1 (tag_name) values ('Sales')"), false);
        db->RunSQL(db->Query1, QStringLiteral("insert into user2 (tag_name) values ('Clerk')"), false);
        QSqlDatabase h = db->Database1.Handle();
        h.transaction();
        for (int i = 0; i < kHolders; ++i)
            db->RunSQL(db->Query1,
                       QStringLiteral("insert into cards (staff_number, card_number, pin, name, starting_date, expiry_date, access_level, "
                                      "floor_access, user1, user2) values (:s, :c, '1234', :n, :b, :e, 'Staff', 'No Acc', 'Sales', 'Clerk')"),
                       {{"s", QStringLiteral("S%1").arg(i)},
                        {"c", QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))},
                        {"n", QStringLiteral("Holder %1").arg(i)},
                        {"b", HolderDateValue(QStringLiteral("20240101"), server)},
                        {"e", HolderDateValue(QStringLiteral("20301231"), server)}},
                       false);
        h.commit();
    }
};

void toExcel(benchmark::State &state, bool server)
{
    SheetDb b(server);
    for (auto _ : state) {
        TCardExcelExchange x(*b.db);
        QString message;
        if (!x.TransferCardToExcel(message)) state.SkipWithError(message.toStdString().c_str());
    }
}

// Off the thread: "From Excel" as the editor runs it, on a worker with its own connection
// while this thread keeps its event loop; max_loop_gap_ms is the longest wait of a 10 ms
// timer meanwhile.
void fromExcel(benchmark::State &state, bool server, bool offThread = false)
{
    SheetDb b(server);
    TCardExcelExchange x(*b.db);
    QString message;
    if (!x.TransferCardToExcel(message)) {
        state.SkipWithError(message.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        if (offThread) {
            TSheetRun run;
            TSheetOutcome outcome;
            QObject context;
            QEventLoop loop;
            QElapsedTimer gap;
            qint64 worst = 0;
            QTimer tick;
            tick.setInterval(10);
            QObject::connect(&tick, &QTimer::timeout, &context, [&] { worst = std::max(worst, gap.restart()); });
            RunOnOwnConnection(
                *b.db, &context, [&](const QString &connection) { outcome = x.ImportOn(connection, run); },
                [&](const QString &) { loop.quit(); });
            gap.start();
            tick.start();
            loop.exec();
            tick.stop();
            message = x.FinishImport(outcome);
            state.counters["max_loop_gap_ms"] = double(worst);
        } else {
            message = x.FromExcel();
        }
        if (message != QStringLiteral("%1 Cards Processed !").arg(kHolders)) state.SkipWithError(message.toStdString().c_str());
    }
}

// The card holder report written as a workbook, as its Report button does once the holders
// are read: rows_ms is the sheet's rows taken from the query, write_ms the file written.
void reportWorkbook(benchmark::State &state, bool server)
{
    SheetDb b(server);
    TCardReportFilters f;
    const TBoundStatement st = BuildCardReportStatement(f, false);
    TQuery q(b.db->Database1.DatabaseName);
    q.SetSQL(st.Sql);
    q.SetParams(st.Params);
    TLongWork work;
    OpenAtPace(q, work);
    const QString file = b.dir.filePath(QStringLiteral("CardRep1.xlsx"));
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QVector<QStringList> rows = CardSheetRows(q);
        const qint64 rowsMs = t.restart();
        QString error;
        if (!TWorkbookWriter::Save(file, CardSheetStyle(), rows, &error)) state.SkipWithError(error.toStdString().c_str());
        state.counters["rows_ms"] = double(rowsMs);
        state.counters["write_ms"] = double(t.elapsed());
    }
}

// The same as the Report button runs it under its progress window: the rows taken at the
// long work's pace and the file written aside. max_gap_ms is the longest the station's
// thread went without its turn (from the start, between two, and to the end).
void reportWorkbookPaced(benchmark::State &state, bool server)
{
    SheetDb b(server);
    const TBoundStatement st = BuildCardReportStatement(TCardReportFilters(), false);
    TQuery q(b.db->Database1.DatabaseName);
    q.SetSQL(st.Sql);
    q.SetParams(st.Params);
    TLongWork reading;
    OpenAtPace(q, reading);
    const QString file = b.dir.filePath(QStringLiteral("CardRep1.xlsx"));
    for (auto _ : state) {
        QElapsedTimer gap;
        qint64 worst = 0;
        TLongWork work;
        work.Progress = [&](qint64, qint64) { worst = std::max(worst, gap.restart()); };
        gap.start();
        const QString message = SaveRepAsExcel(*b.db, q, file, &work);
        worst = std::max(worst, gap.elapsed());
        if (!message.endsWith(QStringLiteral("Done !"))) state.SkipWithError(message.toStdString().c_str());
        state.counters["max_gap_ms"] = double(worst);
    }
}

void BM_LocalReportWorkbookPaced(benchmark::State &s) { reportWorkbookPaced(s, false); }
void BM_ServerReportWorkbookPaced(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) reportWorkbookPaced(s, true);
}
BENCHMARK(BM_LocalReportWorkbookPaced)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerReportWorkbookPaced)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LocalReportWorkbook(benchmark::State &s) { reportWorkbook(s, false); }
void BM_ServerReportWorkbook(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) reportWorkbook(s, true);
}
BENCHMARK(BM_LocalReportWorkbook)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerReportWorkbook)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LocalToExcel(benchmark::State &s) { toExcel(s, false); }
void BM_LocalFromExcelOffThread(benchmark::State &s) { fromExcel(s, false, true); }
void BM_ServerFromExcelOffThread(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) fromExcel(s, true, true);
}
void BM_LocalFromExcel(benchmark::State &s) { fromExcel(s, false); }
void BM_ServerToExcel(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) toExcel(s, true);
}
void BM_ServerFromExcel(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) fromExcel(s, true);
}
BENCHMARK(BM_LocalToExcel)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalFromExcel)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerToExcel)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerFromExcel)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalFromExcelOffThread)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerFromExcelOffThread)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

STATION_BENCH_MAIN()
