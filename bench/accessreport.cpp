// The access report: on the server, the selection over 1,000,000 transactions with the
// grid's first pages laid out, against the bare query that reads the same first pages; on
// the local tables, the merge of 31 day tables against a bare INSERT ... SELECT of each (a
// copy of the stored records, which the merge cannot be: it takes a date range and cuts
// texts), and against its own work done by bare statements (the range's rows, the file).
// Over the whole report of 1,000,000 rows, on both kinds: reading every row in the report's
// order (what Preview and export walk) against the bare ordered SELECT, the counts of the
// report's rows, and locally the fill of the report table against a bare INSERT ... SELECT.
// The preview of that report: opening it (its rows counted, their pages found, the first
// page laid out) and paging through every page as printing does, against the same bare
// ordered SELECT; and printing's walk over every page against that SELECT, run in turn. The
// preview window itself: its first page, its count of the pages and the longest stand-still.
// The View over one past day of 1,000,000 rows as the window runs it, with the longest time
// the station's event loop stood still meanwhile, and against the bare ordered read of that day;
// and the View over 1,000,000 rows in 7 and in 31 day tables against the bare ordered read of
// their union.
// Each reports the process's peak memory ("peak_MB"; run one benchmark per process with
// --benchmark_filter for a figure of its own). The server part runs only when
// STATION_PG_CONNINFO is set.

#include "BenchSupport.h"
#include "WidgetsBenchMain.h"

#include "comm/trans/TransDayTables.h"
#include "reports/access/AccessReport.h"
#include "reports/access/AccessRows.h"
#include "reports/access/AccessReportTables.h"
#include "reports/access/TransMerge.h"
#include "platform/Clock.h"
#include "platform/forms/ReportPreview.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlQuery>
#include <memory>

namespace {

// STATION_BENCH_ROWS gives fewer, for a profile under an instruction counter.
const int kTransactions = qEnvironmentVariableIsSet("STATION_BENCH_ROWS") ? qEnvironmentVariableIntValue("STATION_BENCH_ROWS") : BenchSize(1000000, 3000);
constexpr int kShownRows = 1000; // the first pages of the grid
const int kDays = BenchSize(31, 3);
const int kRowsPerDay = BenchSize(3000, 100);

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
    ServerFixture()
    {
        FillServerYearOfTrans(*base.db, kTransactions);
        QSqlQuery q(base.db->Database1.Handle());
        q.exec(QStringLiteral("insert into rdrmain (tag_name) select 'DOOR' || g from generate_series(0, 39) g"));
    }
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

// Reads every value of every row of the bare statement, forward only.
qint64 bareRead(StationDb &db, const TBoundStatement &s)
{
    QSqlQuery q(db.Database1.Handle());
    q.setForwardOnly(true);
    q.prepare(s.Sql);
    for (auto it = s.Params.cbegin(); it != s.Params.cend(); ++it) q.bindValue(QLatin1Char(':') + it.key(), it.value());
    if (!q.exec()) return -1;
    qint64 chars = 0;
    const int columns = q.record().count();
    while (q.next())
        for (int c = 0; c < columns; ++c) chars += q.value(c).toString().size();
    return chars;
}

// Every row of the report through the viewer's rows, with the printed cells made.
qint64 reportRead(TAccessRows &rows, bool server)
{
    qint64 chars = 0;
    rows.ForEach([&](const TAccessViewRow &row) {
        for (int c = 0; c < 9; ++c) chars += AccessViewCellText(row, c, server).size();
        return true;
    });
    return chars;
}

void BM_ReportRowsServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *serverFixture().base.db;
    int count = 0;
    // The viewer has its rows open (their count, the grid's first page) before Preview walks them.
    TAccessRows rows(db, AccessReportStatement(wholeYear(), false), QStringLiteral("seqno"));
    if (!rows.Open()) state.SkipWithError("open failed");
    count = rows.Count();
    for (auto _ : state) benchmark::DoNotOptimize(reportRead(rows, true));
    state.counters["rows"] = count;
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_BareSelectAllServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *serverFixture().base.db;
    TBoundStatement s = AccessReportStatement(wholeYear(), false);
    s.Sql += QStringLiteral(", seqno");
    for (auto _ : state) benchmark::DoNotOptimize(bareRead(db, s));
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_ReportCountsServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *serverFixture().base.db;
    TAccessCriteria c = wholeYear();
    for (auto _ : state) {
        if (CountTraffic(db, false, {c.From, c.To, c.Time1, c.Time2}, AccessReportStatement(c, false), true) < 0) state.SkipWithError("counts failed");
    }
    state.counters["peak_MB"] = PeakMegabytes();
}

// The one local station database of the run. The station names its local database by one
// fixed name, which is how its queries find it: a second local database in the same process
// would have those queries read the first. The report's day and the merge's days are
// filled into this one as they are first asked for.
std::unique_ptr<BenchStationDb> localStationHeld;

BenchStationDb &localStation()
{
    if (!localStationHeld) {
        localStationHeld = std::make_unique<BenchStationDb>(false);
        qAddPostRoutine(dropFixtures);
    }
    return *localStationHeld;
}

// How many rows the statement counts (-1 when it fails), through the station's own query
// layer, which finds the database by its name as the routines measured do.
qint64 countRows(StationDb &db, const QString &sql)
{
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(sql);
    q.Open();
    return q.IsEmpty() ? -1 : q.Fields(0).AsInteger();
}

// One day's table of 1,000,000 transactions, the report's day.
struct LocalReportFixture {
    BenchStationDb &base = localStation();
    LocalReportFixture()
    {
        StationDb &db = *base.db;
        TTransDayTables day(db);
        day.MakeTranFile();
        QSqlDatabase h = db.Database1.Handle();
        QSqlQuery q(h);
        h.transaction();
        q.prepare(QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", "
                                 "\"user1\", \"user2\", \"Trans Code\") values (?, ?, '2024-03-07', ?, ?, ?, ?, 'Dept', 'Job', ?)"));
        for (int i = 0; i < kTransactions; ++i) {
            q.bindValue(0, 45358.0 + i / 1e6);
            q.bindValue(1, QStringLiteral("DOOR%1").arg(i % 40));
            q.bindValue(2, QTime(0, 0).addSecs(i % 86400).toString(QStringLiteral("HH:mm:ss")));
            q.bindValue(3, QStringLiteral("%1").arg(i % 50000, 6, 10, QLatin1Char('0')));
            q.bindValue(4, QStringLiteral("Holder %1").arg(i));
            q.bindValue(5, QStringLiteral("S%1").arg(i));
            q.bindValue(6, QString::number(i % 10));
            q.exec();
        }
        h.commit();
        for (int d = 0; d < 40; ++d) q.exec(QStringLiteral("insert into rdrmain (Tag_Name) values ('DOOR%1')").arg(d));
        if (countRows(db, QStringLiteral("select count(*) from \"Trans\" where \"Date\" = '2024-03-07'")) != kTransactions)
            qFatal("access report bench: the report day's rows were not all stored");
    }
};

std::unique_ptr<LocalReportFixture> localReportHeld;

LocalReportFixture &localReport()
{
    if (!localReportHeld) localReportHeld = std::make_unique<LocalReportFixture>();
    return *localReportHeld;
}

TAccessCriteria reportDay()
{
    TAccessCriteria c;
    c.From = c.To = QDate(2024, 3, 7);
    return c;
}

int fillReport(StationDb &db)
{
    TAccessReportTables tables(db, QDate(2024, 3, 7));
    if (!tables.DeleteTransReport()) return -1;
    return tables.AddTransReport(reportDay());
}

void BM_FillReportLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    int n = 0;
    for (auto _ : state) n = fillReport(db);
    if (n <= 0) state.SkipWithError("fill failed");
    state.counters["rows"] = n;
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_BareInsertSelectReportLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    QSqlDatabase h = db.Database1.Handle();
    for (auto _ : state) {
        QSqlQuery q(h);
        h.transaction();
        q.exec(QStringLiteral("delete from TRVIEW"));
        q.exec(QStringLiteral("insert into TRVIEW (\"Date\", \"Time\", \"Device Name\", \"Card No\", \"Name\", \"Staff No\", \"User1\", \"User2\", "
                              "\"Trans Text\") select \"Date\", \"Time\", \"Device Name\", \"Card No\", \"Name\", \"Staff No\", \"user1\", \"user2\", "
                              "\"Trans Code\" from \"Trans\" where \"Date\" >= '2024-03-07' and \"Date\" <= '2024-03-07' order by \"Date\", \"Time\""));
        h.commit();
    }
    state.counters["peak_MB"] = PeakMegabytes();
}

// The table of the past day `past`: a copy of the report day's 1,000,000 rows under that date,
// made when first asked for.
QString pastDayTable(StationDb &db, const QDate &past)
{
    const QString name = TTransDayTables::DatedName(past);
    TTransDayTables days(db);
    if (days.TableExists(name)) return name;
    days.CreateFromTemplate(name);
    QSqlQuery q(db.Database1.Handle());
    if (!q.exec(QStringLiteral("insert into \"") + name + QStringLiteral("\" select * from \"Trans\""))
        || !q.exec(QStringLiteral("update \"") + name + QStringLiteral("\" set \"Date\" = '") + past.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'')))
        qFatal("view bench: %s", qPrintable(q.lastError().text()));
    return name;
}

// The View of the local report over one past day of 1,000,000 rows as the window runs it:
// the merge of the day's table, the merged file written and read back, and the report table
// filled, the window's progress letting the station's events run at its moments; run twice,
// as a person views again, so that the second fill first clears the report of the first.
// Reports the longest time the station's event loop stood still ("longest_pause_ms").
void BM_ViewOneBigDayLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    const QDate past(2024, 3, 6);
    pastDayTable(db, past);
    int n = 0;
    double pause = 0;
    for (auto _ : state) {
        TAccessReportTables tables(db, QDate(2024, 3, 7));
        TAccessCriteria c;
        c.From = c.To = past;
        TAccessFillProgress p;
        p.Counts = [](int, int) { QCoreApplication::processEvents(QEventLoop::AllEvents); };
        TLongestPause still;
        if (!tables.MergeFilesIfNeeded(c.From, c.To, p)) state.SkipWithError("the merged day was not opened");
        if (tables.DeleteTransReport(p)) n = tables.AddTransReport(c, p);
        pause = std::max(pause, still.Ms());
        tables.CloseHistory();
    }
    if (n != kTransactions) state.SkipWithError("the report missed rows");
    state.counters["rows"] = n;
    state.counters["longest_pause_ms"] = pause;
    state.counters["peak_MB"] = PeakMegabytes();
}

// The View from `from` to `to` as the window runs it (the merge of the range, the report
// before taken away and the report filled, the window's progress letting the station's events
// run at its moments, then the history closed) against the bare ordered read of the same
// rows, the two run in turn; with the time each step of the View took in the last round, the
// longest stand-still and the peak memory. A View that was not opened or missed rows, or a
// bare read that failed, is no figure.
void viewAgainstBare(benchmark::State &state, StationDb &db, const QDate &from, const QDate &to, const TBoundStatement &bare)
{
    int n = 0;
    double pause = 0, mergeMs = 0, emptyMs = 0, fillMs = 0, closeMs = 0;
    bool read = true, opened = true;
    ReportAlternating(
        state, 3,
        [&] {
            TAccessReportTables tables(db, to.addDays(1));
            TAccessCriteria c;
            c.From = from;
            c.To = to;
            TAccessFillProgress p;
            p.Counts = [](int, int) { QCoreApplication::processEvents(QEventLoop::AllEvents); };
            TLongestPause still;
            QElapsedTimer step;
            step.start();
            opened = opened && tables.MergeFilesIfNeeded(c.From, c.To, p);
            mergeMs = double(step.restart());
            n = -1;
            if (tables.DeleteTransReport(p)) {
                emptyMs = double(step.restart());
                n = tables.AddTransReport(c, p);
                fillMs = double(step.restart());
            }
            pause = std::max(pause, still.Ms());
            tables.CloseHistory();
            closeMs = double(step.restart());
        },
        [&] { read = read && bareRead(db, bare) > 0; });
    if (!opened) state.SkipWithError("the merged days were not opened");
    if (n != kTransactions) state.SkipWithError("the report missed rows");
    if (!read) state.SkipWithError("the bare statement failed");
    state.counters["rows"] = n;
    state.counters["merge_ms"] = mergeMs;
    state.counters["empty_ms"] = emptyMs;
    state.counters["fill_ms"] = fillMs;
    state.counters["close_ms"] = closeMs;
    state.counters["longest_pause_ms"] = pause;
}

// The View over one past day of 1,000,000 rows as the window runs it (the merge of the day,
// the report filled) against the bare ordered read of the same day's table (every value of
// every row in date and time order), the two run in turn; with the time each step of the
// View took in the last round, and the longest stand-still.
void BM_ViewAgainstBareLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    const QDate past(2024, 3, 6);
    const QString name = pastDayTable(db, past);
    viewAgainstBare(state, db, past, past, {QStringLiteral("select * from \"") + name + QStringLiteral("\" order by \"Date\", \"Time\""), {}});
}

// The past days of the View over several day tables: 1,000,000 rows spread over `days` day
// tables (7 or 31), each of its own date, every table with its time key as the station keeps
// them; each span of days lies apart from the other fixtures' days.
QDate severalDaysStart(int days) { return days <= 7 ? QDate(2024, 5, 1) : QDate(2024, 6, 1); }

QStringList severalDayTables(StationDb &db, int days)
{
    const QDate first = severalDaysStart(days);
    TTransDayTables tables(db);
    QStringList names;
    for (int d = 0; d < days; ++d) {
        const QDate date = first.addDays(d);
        const QString name = TTransDayTables::DatedName(date);
        names << name;
        if (tables.TableExists(name)) continue;
        tables.CreateFromTemplate(name);
        const int rows = kTransactions / days + (d < kTransactions % days ? 1 : 0);
        QSqlQuery q(db.Database1.Handle());
        // Times spread over the day, stored against their order in stretches, as a day's
        // polling of many readers stores them.
        const QString last = QString::number(rows - 1), perDay = QString::number(rows);
        QString fill = QStringLiteral("with recursive g(i) as (select 0 union all select i + 1 from g where i < LAST) insert into \"NAME\" "
                                      "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"user1\", \"user2\", \"Trans Code\") "
                                      "select FIRST + i, 'DOOR' || (i % 40), 'DAY', printf('%02d:%02d:%02d', (i * 86400 / ROWS / 3600 + (i % 7)) % 24, "
                                      "(i * 86400 / ROWS / 60) % 60, (i * 86400 / ROWS) % 60), printf('%06d', i % 50000), 'Holder ' || i, 'S' || i, "
                                      "'Dept', 'Job', i % 10 from g");
        fill.replace(QStringLiteral("LAST"), last)
            .replace(QStringLiteral("NAME"), name)
            .replace(QStringLiteral("FIRST"), QString::number(d * 100000))
            .replace(QStringLiteral("DAY"), date.toString(QStringLiteral("yyyy-MM-dd")))
            .replace(QStringLiteral("ROWS"), perDay);
        if (!q.exec(fill)) qFatal("several days bench: %s", qPrintable(q.lastError().text()));
        if (countRows(db, QStringLiteral("select count(*) from \"") + name + QLatin1Char('"')) != rows)
            qFatal("several days bench: the rows of %s were not all stored", qPrintable(name));
    }
    return names;
}

// The View over several past days (1,000,000 rows in 7 or 31 day tables) as the window runs
// it, against the bare ordered read of the same rows: every value of every row of the day
// tables' union in date and time order.
void BM_ViewSeveralDaysAgainstBareLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    const int days = int(state.range(0));
    const QStringList names = severalDayTables(db, days);
    const QDate first = severalDaysStart(days), last = first.addDays(days - 1);
    QStringList arms;
    for (const QString &name : names) arms << QStringLiteral("select * from \"") + name + QLatin1Char('"');
    const TBoundStatement bare{arms.join(QStringLiteral(" union all ")) + QStringLiteral(" order by \"Date\", \"Time\""), {}};
    viewAgainstBare(state, db, first, last, bare);
    state.counters["days"] = days;
}

TBoundStatement localReportStatement()
{
    return {QStringLiteral("select * from trview ") + ReportSortOrder(reportDay().SortKeys, false, false), {}};
}

void BM_ReportRowsLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    if (fillReport(db) <= 0) state.SkipWithError("fill failed");
    int count = 0;
    TAccessRows rows(db, localReportStatement(), QStringLiteral("rowid"));
    if (!rows.Open()) state.SkipWithError("open failed");
    count = rows.Count();
    for (auto _ : state) benchmark::DoNotOptimize(reportRead(rows, false));
    state.counters["rows"] = count;
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_BareSelectAllLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    if (fillReport(db) <= 0) state.SkipWithError("fill failed");
    TBoundStatement s = localReportStatement();
    s.Sql += QStringLiteral(", rowid");
    for (auto _ : state) benchmark::DoNotOptimize(bareRead(db, s));
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_ReportCountsLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    if (fillReport(db) <= 0) state.SkipWithError("fill failed");
    const TAccessCriteria c = reportDay();
    for (auto _ : state) {
        if (CountTraffic(db, false, {c.From, c.To, c.Time1, c.Time2}, localReportStatement(), false) < 0) state.SkipWithError("counts failed");
    }
    state.counters["peak_MB"] = PeakMegabytes();
}


// The preview as the viewer opens it: the rows counted, the listing's pages found and the
// first laid out; with `everyPage`, every page laid out in turn as printing walks them.
void previewListing(benchmark::State &state, StationDb &db, const TBoundStatement &statement, const QString &tieBreak, bool server, bool everyPage)
{
    int pages = 0, rowCount = 0;
    qint64 items = 0;
    for (auto _ : state) {
        TAccessRows rows(db, statement, tieBreak);
        if (!rows.Open()) state.SkipWithError("open failed");
        rowCount = rows.Count();
        TAccessListingOptions o;
        o.Server = server;
        const TBandReport listing = AccessTransactionListing(rows, o);
        TReportPager pager(listing);
        pages = pager.PageCount();
        TLaidPage page;
        for (int n = 0; n < (everyPage ? pages : 1); ++n) {
            pager.Page(n, page);
            items += page.Items.size();
        }
    }
    benchmark::DoNotOptimize(items);
    state.counters["rows"] = rowCount;
    state.counters["pages"] = pages;
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_PreviewOpenServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    previewListing(state, *serverFixture().base.db, AccessReportStatement(wholeYear(), false), QStringLiteral("seqno"), true, false);
}
void BM_PreviewEveryPageServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    previewListing(state, *serverFixture().base.db, AccessReportStatement(wholeYear(), false), QStringLiteral("seqno"), true, true);
}
void BM_PreviewOpenLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    if (fillReport(db) <= 0) state.SkipWithError("fill failed");
    previewListing(state, db, localReportStatement(), QStringLiteral("rowid"), false, false);
}
void BM_PreviewEveryPageLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    if (fillReport(db) <= 0) state.SkipWithError("fill failed");
    previewListing(state, db, localReportStatement(), QStringLiteral("rowid"), false, true);
}

// The preview window as the viewer opens it: the time until the window is there
// ("open_ms"), until it shows its first page, its rows read aside while the event loop goes
// on ("first_page_ms"), then until every page is counted ("counted_ms"), with the longest the
// loop stood still from the opening to the end of the count ("longest_pause_ms").
void previewWindow(benchmark::State &state, StationDb &db, const TBoundStatement &statement, const QString &tieBreak, bool server)
{
    int pages = 0;
    double opened = 0, firstPage = 0, counted = 0, pause = 0;
    for (auto _ : state) {
        TAccessRows rows(db, statement, tieBreak);
        if (!rows.Open()) state.SkipWithError("open failed");
        TAccessListingOptions o;
        o.Server = server;
        const TBandReport listing = AccessTransactionListing(rows, o);
        TLongestPause still;
        QElapsedTimer clock;
        clock.start();
        TReportPreviewForm preview(listing);
        preview.show();
        opened = double(clock.nsecsElapsed()) / 1e6;
        while (preview.Waiting()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        firstPage = double(clock.nsecsElapsed()) / 1e6;
        while (!preview.Counted()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        counted = double(clock.nsecsElapsed()) / 1e6;
        pause = still.Ms();
        pages = preview.PagesFound();
        if (preview.PageTexts().isEmpty()) state.SkipWithError("the preview shows no page");
    }
    state.counters["pages"] = pages;
    state.counters["open_ms"] = opened;
    state.counters["first_page_ms"] = firstPage;
    state.counters["counted_ms"] = counted;
    state.counters["longest_pause_ms"] = pause;
    state.counters["peak_MB"] = PeakMegabytes();
}
void BM_PreviewWindowServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    previewWindow(state, *serverFixture().base.db, AccessReportStatement(wholeYear(), false), QStringLiteral("seqno"), true);
}
void BM_PreviewWindowLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    if (fillReport(db) <= 0) state.SkipWithError("fill failed");
    previewWindow(state, db, localReportStatement(), QStringLiteral("rowid"), false);
}

// Printing's walk over the open viewer's rows: every page of the listing laid out in turn
// into one page, as the printer and the PDF writer take them.
qint64 layEveryPage(const TAccessRows &rows, bool server)
{
    TAccessListingOptions o;
    o.Server = server;
    const TBandReport listing = AccessTransactionListing(rows, o);
    TReportPager pager(listing);
    TLaidPage page;
    qint64 items = 0;
    // Printing starts from the preview, which has shown the first page: the print then reads
    // the rows again from the first.
    pager.Page(0, page);
    for (int n = 0; n < pager.PageCount(); ++n) {
        pager.Page(n, page);
        items += page.Items.size();
    }
    return items;
}

// Printing against the bare ordered SELECT of the same rows, the two run in turn.
void printAgainstBare(benchmark::State &state, StationDb &db, const TBoundStatement &statement, const QString &tieBreak, bool server)
{
    TAccessRows rows(db, statement, tieBreak);
    if (!rows.Open()) {
        state.SkipWithError("open failed");
        return;
    }
    TBoundStatement bare = statement;
    bare.Sql += QStringLiteral(", ") + tieBreak;
    qint64 items = 0;
    bool walked = true, read = true;
    ReportAlternating(
        state, 3,
        [&] {
            items = layEveryPage(rows, server);
            walked = walked && items > 0;
        },
        [&] { read = read && bareRead(db, bare) > 0; });
    // A walk that read nothing (a failed statement lays out no page) is no figure.
    if (!walked) state.SkipWithError("a walk over the pages laid out nothing");
    if (!read) state.SkipWithError("the bare statement failed");
    state.counters["rows"] = rows.Count();
    state.counters["items"] = double(items);
}

void BM_PrintAgainstBareServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    printAgainstBare(state, *serverFixture().base.db, AccessReportStatement(wholeYear(), false), QStringLiteral("seqno"), true);
}

void BM_PrintAgainstBareLocal(benchmark::State &state)
{
    StationDb &db = *localReport().base.db;
    if (fillReport(db) <= 0) state.SkipWithError("fill failed");
    printAgainstBare(state, db, localReportStatement(), QStringLiteral("rowid"), false);
}

struct LocalFixture {
    BenchStationDb &base = localStation();
    QStringList tables;
    LocalFixture()
    {
        StationDb &db = *base.db;
        TTransDayTables day(db);
        // The work table as the merge makes it, for the bare statements run on their own.
        day.CreateFromTemplate(TTransMerge::WorkTable());
        day.DropIndexes(TTransMerge::WorkTable());
        day.DropTimeKey(TTransMerge::WorkTable());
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
                if (!q.exec()) qFatal("merge bench: %s", qPrintable(q.lastError().text()));
            }
            db.Database1.Handle().commit();
            if (countRows(db, QStringLiteral("select count(*) from \"") + name + QLatin1Char('"')) != kRowsPerDay)
                qFatal("merge bench: the rows of %s were not all stored", qPrintable(name));
        }
    }
};

std::unique_ptr<LocalFixture> localFixtureHeld;

void dropFixtures()
{
    serverFixtureHeld.reset();
    localFixtureHeld.reset();
    localReportHeld.reset();
    localStationHeld.reset();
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
    if (merged != kDays * kRowsPerDay) state.SkipWithError("the merge did not take every row of its days");
    state.counters["rows"] = merged;
}

void BM_BareInsertSelectLocal(benchmark::State &state)
{
    LocalFixture &f = localFixture();
    QSqlDatabase h = f.base.db->Database1.Handle();
    for (auto _ : state) {
        QSqlQuery q(h);
        h.transaction();
        if (!q.exec(QStringLiteral("delete from tran_bkp"))) state.SkipWithError("delete failed");
        for (const QString &t : f.tables)
            if (!q.exec(QStringLiteral("insert into tran_bkp select * from \"") + t + QLatin1Char('"'))) state.SkipWithError("insert failed");
        h.commit();
    }
    if (countRows(*f.base.db, QStringLiteral("select count(*) from tran_bkp")) != kDays * kRowsPerDay) state.SkipWithError("the bare statements missed rows");
}

// The merge's work done by bare statements: each day's rows of the range by one INSERT ...
// SELECT with the merge's date condition, then the gathered rows written to a table file of
// their own, by the plain statements that copy a table into an attached file.
void bareMerge(LocalFixture &f, const QString &file)
{
    QSqlDatabase h = f.base.db->Database1.Handle();
    QSqlQuery q(h);
    const auto exec = [&q](const QString &sql) {
        if (!q.exec(sql)) qFatal("bare merge: %s", qPrintable(q.lastError().text()));
    };
    h.transaction();
    exec(QStringLiteral("delete from tran_bkp"));
    for (const QString &t : f.tables)
        exec(QStringLiteral("insert into tran_bkp select * from \"") + t
             + QStringLiteral("\" where substr(\"Date\", 1, 10) >= '2024-01-01' and substr(\"Date\", 1, 10) <= '2024-01-31'"));
    h.commit();
    QFile::remove(file);
    exec(QStringLiteral("attach database '") + file + QStringLiteral("' as bare"));
    h.transaction();
    exec(QStringLiteral("create table bare.merged as select * from main.tran_bkp where 0"));
    exec(QStringLiteral("insert into bare.merged select * from main.tran_bkp"));
    h.commit();
    exec(QStringLiteral("detach database bare"));
}

// The merge against its bare statements, the two run in turn.
void BM_MergeAgainstBareLocal(benchmark::State &state)
{
    LocalFixture &f = localFixture();
    int merged = 0;
    const QString folder = f.base.dir.path();
    ReportAlternating(
        state, 3,
        [&] {
            TTransMerge merge(*f.base.db);
            merge.SaveFn = QDir(folder).filePath(QStringLiteral("AcReport.db"));
            merged = merge.BkTrans(QDate(2024, 1, 1), QDate(2024, 1, kDays));
        },
        [&] { bareMerge(f, QDir(folder).filePath(QStringLiteral("bare.db"))); });
    if (merged != kDays * kRowsPerDay) state.SkipWithError("the merge did not take every row of its days");
    if (countRows(*f.base.db, QStringLiteral("select count(*) from tran_bkp")) != kDays * kRowsPerDay) state.SkipWithError("the bare statements missed rows");
    state.counters["rows"] = merged;
}

} // namespace

BENCHMARK(BM_AccessReportServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareQueryServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReportRowsServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareSelectAllServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReportCountsServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FillReportLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareInsertSelectReportLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReportRowsLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BareSelectAllLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReportCountsLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewOpenServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewEveryPageServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewOpenLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewEveryPageLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewWindowServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewWindowLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PrintAgainstBareServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PrintAgainstBareLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MergeLocal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareInsertSelectLocal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MergeAgainstBareLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ViewOneBigDayLocal)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ViewAgainstBareLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ViewSeveralDaysAgainstBareLocal)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(7)->Arg(31);

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv); }
