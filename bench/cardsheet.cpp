// "To Excel" and "From Excel" with 100,000 card holders on both database kinds: the export
// writes the workbook, the import reads it back, checks it, writes the backup and replaces
// the table in one transaction. The server part runs only when STATION_PG_CONNINFO is set.

#include "BareSheet.h"
#include "BenchSupport.h"

#include "cards/CardHolder.h"
#include "cards/CardReportFilter.h"
#include "cards/SpreadsheetExchange.h"
#include "core/LongWork.h"
#include "core/PacedRead.h"
#include "cards/CardImport.h"
#include "platform/MessageBox.h"
#include "platform/Workbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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

// The card holder exports a person starts from the windows, at a site's size (the argument:
// holders), each as its window runs it: "To Excel" of the card holder editor on a worker with
// a connection of its own while the station's loop turns, the card file export with the
// station's events let run between its slices, and the card holder report saved as a
// workbook under its progress window (the report's read included). Each is set against the
// same holders' columns read in order by a plain statement and written to a file as text
// ("ratio"), a workbook also against libxlsxwriter writing the same cells as they are read
// ("ratio_to_xlsxwriter"); beside them the longest the station's loop stood still
// ("longest_pause_ms") and how far the memory rose above what was held before
// ("peak_growth_MB": the holders must not gather in memory).
enum class HolderExport { ToExcel, CardFile, ReportWorkbook };

struct HolderSite : BenchStationDb {
    HolderSite(bool onServer, int holders) : BenchStationDb(onServer)
    {
        for (const char *t : {"accmain", "faccmain", "user1", "user2"}) db->RunSQL(db->Query1, QStringLiteral("delete from ") + t, false);
        db->RunSQL(db->Query1, QStringLiteral("insert into accmain (tag_name) values ('Staff')"), false);
        db->RunSQL(db->Query1, QStringLiteral("insert into faccmain (tag_name) values ('No Acc')"), false);
        db->RunSQL(db->Query1, QStringLiteral("insert into user1 (tag_name) values ('Sales')"), false);
        db->RunSQL(db->Query1, QStringLiteral("insert into user2 (tag_name) values ('Clerk')"), false);
        QSqlQuery q(db->Database1.Handle());
        const QString fill =
            onServer ? QStringLiteral("insert into cards (staff_number, card_number, pin, name, starting_date, expiry_date, access_level, "
                                      "floor_access, user1, user2) select 'S' || i, lpad(i::text, 8, '0'), '1234', 'Holder ' || i, :b, :e, "
                                      "'Staff', 'No Acc', 'Sales', 'Clerk' from generate_series(1, %1) i")
                     : QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < %1) insert into cards "
                                      "(staff_number, card_number, pin, name, starting_date, expiry_date, access_level, floor_access, user1, "
                                      "user2) select 'S' || i, substr('0000000' || i, -8, 8), '1234', 'Holder ' || i, :b, :e, 'Staff', 'No Acc', "
                                      "'Sales', 'Clerk' from g");
        q.prepare(fill.arg(holders));
        q.bindValue(QStringLiteral(":b"), HolderDateValue(QStringLiteral("20240101"), onServer));
        q.bindValue(QStringLiteral(":e"), HolderDateValue(QStringLiteral("20301231"), onServer));
        if (!q.exec()) qFatal("filling cards: %s", qPrintable(q.lastError().text()));
    }
};

const char *const kSheetColumns = "staff_number, card_number, pin, name, starting_date, expiry_date, access_level, floor_access, user1, user2";

// The holders' columns read in order by a plain statement, each row's values written to the
// file as a line of text as they come.
void bareHolderText(StationDb &db, const QString &path)
{
    QSqlQuery q(db.Database1.Handle());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select %1 from cards order by staff_number").arg(QLatin1String(kSheetColumns))))
        qFatal("bare query failed: %s", qPrintable(q.lastError().text()));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) qFatal("bare read: no file");
    QByteArray lines;
    while (q.next()) {
        for (int c = 0; c < 10; ++c) {
            if (c) lines += ',';
            lines += q.value(c).toString().toUtf8();
        }
        lines += "\r\n";
        if (lines.size() > (1 << 16)) {
            if (out.write(lines) != lines.size()) qFatal("bare read: %s", qPrintable(out.errorString()));
            lines.clear();
        }
    }
    if (out.write(lines) != lines.size()) qFatal("bare read: %s", qPrintable(out.errorString()));
}

// The same cells written by libxlsxwriter in its constant memory mode as they are read.
void bareHolderSheet(StationDb &db, const QString &path)
{
    QSqlQuery q(db.Database1.Handle());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select %1 from cards order by staff_number").arg(QLatin1String(kSheetColumns))))
        qFatal("bare query failed: %s", qPrintable(q.lastError().text()));
    WriteBareSheet(q, 10, path);
}

// One run of the export as its window runs it; the message when it did not write every holder.
QString runHolderExport(StationDb &db, HolderExport kind, const QString &path, int holders)
{
    switch (kind) {
    case HolderExport::ToExcel: {
        TCardExcelExchange x(db);
        TSheetRun run;
        TSheetOutcome outcome;
        QObject context;
        QEventLoop loop;
        QString failure;
        bool finished = false;
        RunOnOwnConnection(
            db, &context, [&](const QString &connection) { outcome = x.ExportOn(connection, run); },
            [&](const QString &why) {
                failure = why;
                finished = true;
                loop.quit();
            });
        if (!finished) loop.exec();
        QString message;
        if (!failure.isEmpty()) return failure;
        if (!x.FinishExport(outcome, message)) return message.isEmpty() ? QStringLiteral("not written") : message;
        return outcome.holders == holders ? QString() : QStringLiteral("%1 of %2 holders").arg(outcome.holders).arg(holders);
    }
    case HolderExport::CardFile: {
        TCardImport run(db);
        run.Yield = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
        QFile::remove(path);
        const int written = run.ExportCards(path);
        return written == holders ? QString() : QStringLiteral("%1 of %2 holders").arg(written).arg(holders);
    }
    case HolderExport::ReportWorkbook: {
        const TBoundStatement st = BuildCardReportStatement(TCardReportFilters(), false);
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(st.Sql);
        q.SetParams(st.Params);
        TLongWork work;
        work.Progress = [](qint64, qint64) { QCoreApplication::processEvents(QEventLoop::AllEvents); };
        if (!OpenAtPace(q, work)) return QStringLiteral("the read stopped");
        const QString message = SaveRepAsExcel(db, q, path, &work);
        return message.endsWith(QStringLiteral("Done !")) ? QString() : message;
    }
    }
    return QStringLiteral("no such export");
}

void holderExport(benchmark::State &state, bool server, HolderExport kind)
{
    const int holders = BenchSmall() ? 300 : int(state.range(0));
    HolderSite site(server, holders);
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    const QString path = kind == HolderExport::ToExcel      ? TCardExcelExchange::WorkbookPath()
                         : kind == HolderExport::CardFile ? site.dir.filePath(QStringLiteral("Cards.txt"))
                                                          : site.dir.filePath(QStringLiteral("CardRep1.xlsx"));
    const QString barePath = site.dir.filePath(QStringLiteral("bare.txt"));
    double pause = 0, growth = 0;
    QString failed;
    ReportAlternating(
        state, 3,
        [&] {
            const double before = StatusMegabytes("VmRSS");
            ResetPeakMemory();
            TLongestPause still;
            const QString why = runHolderExport(*site.db, kind, path, holders);
            pause = std::max(pause, still.Ms());
            growth = std::max(growth, StatusMegabytes("VmHWM") - before);
            if (!why.isEmpty() && failed.isEmpty()) failed = why;
        },
        [&] { bareHolderText(*site.db, barePath); });
    MsgBox::SetResponder(nullptr);
    if (!failed.isEmpty()) {
        state.SkipWithError(failed.toStdString().c_str());
        return;
    }
    state.counters["longest_pause_ms"] = pause;
    state.counters["peak_growth_MB"] = growth;
    if (kind == HolderExport::CardFile) return;
    QElapsedTimer t;
    t.start();
    bareHolderSheet(*site.db, barePath + QStringLiteral(".xlsx"));
    const double sheetMs = double(t.nsecsElapsed()) / 1e6;
    state.counters["xlsxwriter_ms"] = sheetMs;
    state.counters["ratio_to_xlsxwriter"] = sheetMs > 0 ? state.counters["station_ms"] / sheetMs : 0;
}

void BM_LocalHolderToExcel(benchmark::State &s) { holderExport(s, false, HolderExport::ToExcel); }
void BM_ServerHolderToExcel(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) holderExport(s, true, HolderExport::ToExcel);
}
void BM_LocalHolderCardFile(benchmark::State &s) { holderExport(s, false, HolderExport::CardFile); }
void BM_ServerHolderCardFile(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) holderExport(s, true, HolderExport::CardFile);
}
void BM_LocalHolderReportWorkbook(benchmark::State &s) { holderExport(s, false, HolderExport::ReportWorkbook); }
void BM_ServerHolderReportWorkbook(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) holderExport(s, true, HolderExport::ReportWorkbook);
}
BENCHMARK(BM_LocalHolderToExcel)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerHolderToExcel)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalHolderCardFile)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerHolderCardFile)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalHolderReportWorkbook)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerHolderReportWorkbook)->Arg(20000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
