// The transaction export: the text export of 1,000,000 transactions through the export
// window (its selection, its progress shown a few times a second with the station's events
// let run, its file choice and result) against the bare query streaming the same rows to
// /dev/null, the two run in turn (the server when STATION_PG_CONNINFO is set, and the local
// day tables read as one); and the spreadsheet of 100,000 rows against
// libxlsxwriter, which the workbook writer runs on, writing the same cells in the same
// (constant memory) mode without the export's rules: no styles, kinds or shading; and the
// spreadsheet export of 1,000,000 server rows through the window against the same rows read
// and written by libxlsxwriter alone, with its peak memory; the dBASE and table-file copies
// of those rows through the window against the bare ordered read. The
// exports through the window report the longest time the station's event loop stood still
// while they ran ("longest_pause_ms"); the local one reads a single day of 1,000,000 rows.

#include "BenchSupport.h"

#include "comm/trans/TransDayTables.h"
#include "platform/MessageBox.h"
#include "platform/Workbook.h"
#include "reports/export/TransExport.h"
#include "reports/forms/XpExportTrForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <memory>
#include <xlsxwriter.h>

namespace {

const int kTransactions = BenchSize(1000000, 3000);
const int kSheetRows = BenchSize(100000, 500);

TExportSelection wholeYear()
{
    TExportSelection s;
    s.From = QDate(2023, 1, 1);
    s.To = QDate(2023, 12, 31);
    return s;
}

TExportOptions allCodes()
{
    TExportOptions o;
    o.Codes = ExportSelectedCodes(QString(30, QLatin1Char('1')));
    return o;
}

struct ServerFixture {
    BenchStationDb base{true};
    ServerFixture() { FillServerYearOfTrans(*base.db, kTransactions); }
};

// One day table of the local kind holding every transaction of the year's first day.
struct LocalFixture {
    BenchStationDb base{false};
    LocalFixture()
    {
        StationDb &db = *base.db;
        TTransDayTables day(db);
        const QString name = TTransDayTables::DatedName(QDate(2023, 1, 1));
        day.CreateFromTemplate(name);
        QSqlQuery q(db.Database1.Handle());
        q.exec(QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < ") + QString::number(kTransactions)
               + QStringLiteral(") insert into \"") + name
               + QStringLiteral("\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"User1\", \"User2\", \"Trans Code\") "
                                "select i, 'DOOR' || (i % 40), '2023-01-01', printf('%02d:%02d:00', (i % 1440) / 60, i % 60), printf('%06d', i % 50000), "
                                "'Holder ' || i, 'S' || i, 'Dept', 'Job', cast(i % 10 as text) from g"));
    }
};

std::unique_ptr<ServerFixture> serverHeld;
std::unique_ptr<LocalFixture> localHeld;
void dropFixtures()
{
    serverHeld.reset();
    localHeld.reset();
}
template <class F>
F &held(std::unique_ptr<F> &p)
{
    if (!p) {
        p = std::make_unique<F>();
        qAddPostRoutine(dropFixtures);
    }
    // The other kind's fixture may have been made since: the station works on this one's.
    p->base.Use();
    return *p;
}

void streamToNull(QSqlQuery &q)
{
    if (!q.exec()) qFatal("bare query failed: %s", qPrintable(q.lastError().text()));
    QFile out(QStringLiteral("/dev/null"));
    out.open(QIODevice::WriteOnly);
    const int columns = q.record().count();
    while (q.next()) {
        QByteArray line;
        for (int c = 0; c < columns; ++c) line += q.value(c).toString().toUtf8();
        out.write(line + "\r\n");
    }
}

// The server's rows of the year in the export's order, read by the plainest means.
void yearRows(QSqlQuery &q, const QString &columns)
{
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select ") + columns +
              QStringLiteral(" from trans where date >= '20230101' and date <= '20231231' and time >= '000000' and time <= '235959' "
                             "order by date, time, seqno"));
}
void bareServerRead(StationDb &db)
{
    QSqlQuery q(db.Database1.Handle());
    yearRows(q, QStringLiteral("*"));
    streamToNull(q);
}
// The same rows' ten cells of the spreadsheet written by libxlsxwriter in its constant
// memory mode, as they come, without the export's rules.
void bareServerSheet(StationDb &db, const QString &path)
{
    QSqlQuery q(db.Database1.Handle());
    yearRows(q, QStringLiteral("device_name, date, time, card_no, name, staff_no, user1, user2, trans_code, trans_code"));
    if (!q.exec()) qFatal("bare query failed: %s", qPrintable(q.lastError().text()));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
    lxw_worksheet *ws = wb ? workbook_add_worksheet(wb, nullptr) : nullptr;
    if (!ws) qFatal("no bare workbook");
    lxw_row_t row = 1;
    while (q.next()) {
        for (int c = 0; c < 10; ++c) worksheet_write_string(ws, row, lxw_col_t(c), q.value(c).toString().toUtf8().constData(), nullptr);
        ++row;
    }
    if (workbook_close(wb) != LXW_NO_ERROR) qFatal("the bare workbook was not written");
}

// The text export as a person runs it: the window's Export button with the period set and
// the file chosen; the count is the one the window reports.
// The longest stand-still of the station's event loop during the export goes to `pause`.
// `fileType` as the save dialog numbers them (1 dBASE, 2 table file, 3 text, 4 attendance);
// 0 keeps the one proposed.
int exportText(StationDb &db, const TExportSelection &s, const QString &path, double &pause, bool sheet = false, int fileType = 0)
{
    TExportTrForm form(db, TExportFormHooks{});
    form.AskFile = [&path, fileType](const TExportFileProposal &, int &type) {
        if (fileType > 0) type = fileType;
        return path;
    };
    form.show(); // as the menu opens it: its times of day are set when it shows
    form.SetDates(s.From, s.To);
    (sheet ? form.Excel_RB : form.Text_RB)->setChecked(true);
    int count = -1;
    QString said;
    MsgBox::SetResponder([&count, &said](const MsgBox::Request &r) {
        said = r.text;
        bool ok = false;
        const int n = r.text.section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (ok && r.text.contains(QLatin1String("exported"))) count = n;
        return 0;
    });
    {
        TLongestPause still;
        form.Button1->click();
        pause = std::max(pause, still.Ms());
    }
    MsgBox::SetResponder(nullptr);
    if (count < 0) qFatal("the export window exported nothing: %s", qPrintable(said));
    return count;
}

// The export and the bare query run in turn, their medians compared.
void BM_AscExportServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *held(serverHeld).base.db;
    const QString path = QDir(held(serverHeld).base.dir.path()).filePath(QStringLiteral("bench.ASC"));
    int n = 0;
    double pause = 0;
    ReportAlternating(
        state, 3, [&] { n = exportText(db, wholeYear(), path, pause); },
        [&db] { bareServerRead(db); });
    state.counters["rows"] = n;
    state.counters["longest_pause_ms"] = pause;
}

void BM_AscExportLocal(benchmark::State &state)
{
    StationDb &db = *held(localHeld).base.db;
    const QString path = QDir(held(localHeld).base.dir.path()).filePath(QStringLiteral("bench.ASC"));
    TExportSelection s = wholeYear();
    s.To = s.From;
    int n = 0;
    double pause = 0;
    ReportAlternating(
        state, 3, [&] { n = exportText(db, s, path, pause); },
        [&db] {
            QSqlQuery q(db.Database1.Handle());
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("select * from \"") + TTransDayTables::DatedName(QDate(2023, 1, 1)) + QStringLiteral("\" order by \"Date\", \"Time\", \"SeqNo\""));
            streamToNull(q);
        });
    state.counters["rows"] = n;
    state.counters["longest_pause_ms"] = pause;
}

// The same day in a table from before the time key: the export reads it sorted whole on a
// connection of its own, the bare query sorts the same table by the same order. The key is
// given back afterwards (outside the times), and one bare read through it is reported beside
// ("keyed_bare_ms", "ratio_to_keyed").
void BM_AscExportLocalFromBeforeTheKey(benchmark::State &state)
{
    StationDb &db = *held(localHeld).base.db;
    const QString path = QDir(held(localHeld).base.dir.path()).filePath(QStringLiteral("bench.ASC"));
    const QString table = TTransDayTables::DatedName(QDate(2023, 1, 1));
    TExportSelection s = wholeYear();
    s.To = s.From;
    int n = 0;
    double pause = 0;
    const auto bare = [&db, &table] {
        QSqlQuery q(db.Database1.Handle());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("select * from \"") + table + QStringLiteral("\" order by \"Date\", \"Time\", \"SeqNo\""));
        streamToNull(q);
    };
    TTransDayTables(db).DropTimeKey(table);
    ReportAlternating(state, 3, [&] { n = exportText(db, s, path, pause); }, bare);
    if (TTransDayTables(db).HasTimeKey(table)) qFatal("the export changed the day table");
    TTransDayTables(db).AddTimeKey(table);
    QElapsedTimer t;
    t.start();
    bare();
    const double keyed = double(t.nsecsElapsed()) / 1e6;
    state.counters["keyed_bare_ms"] = keyed;
    state.counters["ratio_to_keyed"] = keyed > 0 ? state.counters["station_ms"].value / keyed : 0;
    state.counters["rows"] = n;
    state.counters["longest_pause_ms"] = pause;
}

double peakSinceReset() { return StatusMegabytes("VmHWM"); }
double residentNow() { return StatusMegabytes("VmRSS"); }

// The spreadsheet export of 1,000,000 server rows through the export window against the
// same rows read in order and written as the same cells by libxlsxwriter alone. Beside the
// times: the longest
// stand-still of the event loop, the process's peak memory while the export ran
// ("export_peak_MB") and how far above the memory held before it went ("peak_growth_MB":
// the rows must not gather in memory).
void BM_SpreadsheetExportServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *held(serverHeld).base.db;
    const QString path = QDir(held(serverHeld).base.dir.path()).filePath(QStringLiteral("bench.XLS"));
    int n = 0;
    double pause = 0, peak = 0, growth = 0;
    ReportAlternating(
        state, 1,
        [&] {
            ResetPeakMemory();
            const double before = residentNow();
            n = exportText(db, wholeYear(), path, pause, true);
            peak = std::max(peak, peakSinceReset());
            growth = std::max(growth, peakSinceReset() - before);
        },
        [&db, &path] { bareServerSheet(db, path + QStringLiteral(".bare.xlsx")); });
    state.counters["rows"] = n;
    state.counters["longest_pause_ms"] = pause;
    state.counters["export_peak_MB"] = peak;
    state.counters["peak_growth_MB"] = growth;
    if (n != kTransactions) state.SkipWithError("the spreadsheet export wrote another count");
}

// The dBASE and table-file copies of 1,000,000 server rows through the export window against
// the bare ordered read of the same rows to /dev/null, as the text export is measured.
void tableCopyServer(benchmark::State &state, int fileType, const char *name)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *held(serverHeld).base.db;
    const QString path = QDir(held(serverHeld).base.dir.path()).filePath(QLatin1String(name));
    int n = 0;
    double pause = 0;
    ReportAlternating(
        state, 1,
        [&] {
            QFile::remove(path);
            n = exportText(db, wholeYear(), path, pause, false, fileType);
        },
        [&db] { bareServerRead(db); });
    state.counters["rows"] = n;
    state.counters["longest_pause_ms"] = pause;
    if (n != kTransactions) state.SkipWithError("the export wrote another count");
}
void BM_DbfExportServer(benchmark::State &state) { tableCopyServer(state, 1, "bench.DBF"); }
void BM_DbExportServer(benchmark::State &state) { tableCopyServer(state, 2, "bench.DB"); }

// The rows the spreadsheet export and the bare writer both write.
QVector<QStringList> sheetRows()
{
    QVector<QStringList> rows;
    rows.reserve(kSheetRows);
    for (int i = 0; i < kSheetRows; ++i)
        rows << QStringList{QStringLiteral("DOOR%1").arg(i % 40).leftJustified(12), QStringLiteral("01/01/2023"), QStringLiteral("08:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
                            QStringLiteral("%1").arg(i % 50000, 6, 10, QLatin1Char('0')), QStringLiteral("Holder %1").arg(i).leftJustified(20),
                            QStringLiteral("S%1").arg(i).leftJustified(12), QStringLiteral("Dept").leftJustified(25), QStringLiteral("Job").leftJustified(25),
                            QStringLiteral("Valid Entry"), QStringLiteral("0")};
    return rows;
}

void BM_SpreadsheetExport(benchmark::State &state)
{
    QTemporaryDir dir;
    const QVector<QStringList> rows = sheetRows();
    TSheetStyle style;
    style.headers = ExportSheetHeadings(allCodes());
    style.widths = ExportSheetWidths();
    style.headerFont = 16777215;
    style.headerFill = 8388608;
    style.shadeEvenRows = true;
    style.shadeFill = 12632256;
    for (auto _ : state) {
        if (!TWorkbookWriter::Save(dir.filePath(QStringLiteral("bench.xlsx")), style, rows, nullptr)) state.SkipWithError("save failed");
    }
}

void BM_BareXlsxWriter(benchmark::State &state)
{
    QTemporaryDir dir;
    const QVector<QStringList> rows = sheetRows();
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bare.xlsx")));
    for (auto _ : state) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook *wb = workbook_new_opt(path.constData(), &options);
        if (!wb) {
            state.SkipWithError("no workbook");
            break;
        }
        lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
        bool written = ws != nullptr;
        for (int r = 0; written && r < rows.size(); ++r)
            for (int c = 0; written && c < rows[r].size(); ++c)
                written = worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), rows[r][c].toUtf8().constData(), nullptr) == LXW_NO_ERROR;
        if (workbook_close(wb) != LXW_NO_ERROR || !written) state.SkipWithError("write failed");
    }
}

} // namespace

BENCHMARK(BM_AscExportServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AscExportLocal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AscExportLocalFromBeforeTheKey)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SpreadsheetExportServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DbfExportServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DbExportServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SpreadsheetExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareXlsxWriter)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ReadLocalZoneOnce();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = RunBenchmarksFailingOnError();
    benchmark::Shutdown();
    for (auto &end : BenchEndRoutines()) end();
    return status;
}
