// The transaction export: every kind of file the export window offers (text, attendance,
// the custom raw layout, spreadsheet, dBASE and table file) of 1,000,000 transactions through
// the window (its selection, its progress shown a few times a second with the station's
// events let run, its file choice and result), on the server and on the local day tables
// (a single day of 1,000,000 rows), each against the same rows read and written to a file by
// the plainest means: COPY to standard output on the server, a plain ordered statement on
// the local table. Each reports the ratio of the medians, the longest time the station's
// event loop stood still while the export ran ("longest_pause_ms") and the peak memory of the
// export. Beside them: the text export of a day table from before the time key, and the
// spreadsheet writer of 100,000 rows against libxlsxwriter writing the same cells in the
// same (constant memory) mode without the export's rules.

#include "BareSheet.h"
#include "BenchSupport.h"

#include "comm/trans/TransDayTables.h"
#include "core/IniSettings.h"
#include "core/RawFormat.h"
#include "platform/MessageBox.h"
#include "platform/ServerCopy.h"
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
// The same rows' ten cells of the spreadsheet written by libxlsxwriter in its constant
// memory mode, as they come, without the export's rules.
void bareServerSheet(StationDb &db, const QString &path)
{
    QSqlQuery q(db.Database1.Handle());
    yearRows(q, QStringLiteral("device_name, date, time, card_no, name, staff_no, user1, user2, trans_code, trans_code"));
    if (!q.exec()) qFatal("bare query failed: %s", qPrintable(q.lastError().text()));
    WriteBareSheet(q, 10, path);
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

double peakSinceReset() { return StatusMegabytes("VmHWM"); }
double residentNow() { return StatusMegabytes("VmRSS"); }

// Every kind of file the export window offers, as the window makes it.
struct TBenchFormat {
    const char *name;
    bool sheet;       // the window's spreadsheet choice
    int fileType;     // the save dialog's type (1 dBASE, 2 table file, 3 text, 4 attendance)
    bool raw;         // the custom line layout of the settings' raw format (taken for the attendance type)
    bool everyRow;    // writes every row (the attendance layouts take entries and exits only)
    const char *file;
};
const TBenchFormat kFormats[] = {
    {"Text", false, 3, false, true, "bench.ASC"},     {"Dat", false, 4, false, false, "bench.DAT"}, {"CustomDat", false, 4, true, false, "bench.DAT"},
    {"Spreadsheet", true, 0, false, true, "bench.xlsx"}, {"Dbf", false, 1, false, true, "bench.DBF"}, {"Db", false, 2, false, true, "bench.DB"},
};

// The custom layout's fields while a raw-format export runs: staff, card, date, time and
// the entry or exit text.
class TRawLayoutForBench {
public:
    explicit TRawLayoutForBench(bool on) : on_(on)
    {
        if (!on_) return;
        saved_ = Rawtype;
        wasEnabled_ = IniCfg.RawFormat.Enable;
        IniCfg.RawFormat.Enable = true;
        Rawtype.FieldNames = QStringList{"STF", "SPC", "CRD", "SPC", "DAT", "SPC", "TIM", "SPC", "COD"};
        Rawtype.FieldFormats = QStringList{"", "", "", "", "yyyymmdd", "", "hhnn", "", ""};
    }
    ~TRawLayoutForBench()
    {
        if (!on_) return;
        Rawtype = saved_;
        IniCfg.RawFormat.Enable = wasEnabled_;
    }
    TRawLayoutForBench(const TRawLayoutForBench &) = delete;
    TRawLayoutForBench &operator=(const TRawLayoutForBench &) = delete;

private:
    bool on_ = false, wasEnabled_ = false;
    TRawType saved_;
};

// The server's rows of the year in the export's order by the plainest means: COPY to
// standard output, written to a file as they come.
void copyServerRows(StationDb &db, const QString &path)
{
    TServerCopyOut copy(db.Database1.Handle());
    if (!copy.Begin(QStringLiteral("select * from trans where date >= '20230101' and date <= '20231231' and time >= '000000' and time <= '235959' "
                                   "order by date, time, seqno")))
        qFatal("copy out: %s", qPrintable(copy.Error()));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) qFatal("copy out: no file");
    QByteArray lines;
    while (copy.NextRows(lines, 1 << 16)) {
        if (out.write(lines) != lines.size()) qFatal("copy out: %s", qPrintable(out.errorString()));
        lines.clear();
    }
    if (!copy.Error().isEmpty()) qFatal("copy out: %s", qPrintable(copy.Error()));
}

// The local day's rows in the export's order, read by a plain statement and written to a
// file a line a row.
void readLocalRowsToFile(StationDb &db, const QString &table, const QString &path)
{
    QSqlQuery q(db.Database1.Handle());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select * from \"") + table + QStringLiteral("\" order by \"Date\", \"Time\", \"SeqNo\"")))
        qFatal("bare query failed: %s", qPrintable(q.lastError().text()));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) qFatal("bare read: no file");
    const int columns = q.record().count();
    QByteArray lines;
    while (q.next()) {
        for (int c = 0; c < columns; ++c) {
            if (c) lines += '\t';
            lines += q.value(c).toString().toUtf8();
        }
        lines += '\n';
        if (lines.size() >= (1 << 16)) {
            if (out.write(lines) != lines.size()) qFatal("bare read: %s", qPrintable(out.errorString()));
            lines.clear();
        }
    }
    if (out.write(lines) != lines.size()) qFatal("bare read: %s", qPrintable(out.errorString()));
}

// One kind of file of 1,000,000 rows through the export window against the same rows read
// and written to a file by the plainest means (COPY on the server, a plain ordered statement
// on the local day table), in turn. Beside the times: the longest stand-still of the event
// loop while the export ran, the process's peak memory during the export and how far above
// the memory held before it that went ("peak_growth_MB": rows must not gather in memory).
void exportFormat(benchmark::State &state, const TBenchFormat &format, bool server)
{
    if (server && SkipWithoutServer(state)) return;
    BenchStationDb &base = server ? held(serverHeld).base : held(localHeld).base;
    StationDb &db = *base.db;
    const QString path = QDir(base.dir.path()).filePath(QLatin1String(format.file)), barePath = path + QStringLiteral(".bare");
    TExportSelection s = wholeYear();
    if (!server) s.To = s.From;
    const QString table = TTransDayTables::DatedName(QDate(2023, 1, 1));
    TRawLayoutForBench raw(format.raw);
    int n = 0;
    double pause = 0, peak = 0, growth = 0;
    ReportAlternating(
        state, format.sheet ? 1 : 3,
        [&] {
            QFile::remove(path);
            ResetPeakMemory();
            const double before = residentNow();
            n = exportText(db, s, path, pause, format.sheet, format.fileType);
            peak = std::max(peak, peakSinceReset());
            growth = std::max(growth, peakSinceReset() - before);
        },
        [&] {
            if (server) copyServerRows(db, barePath);
            else readLocalRowsToFile(db, table, barePath);
        });
    QFile::remove(barePath);
    if (format.sheet && server) {
        // The same cells written by the workbook library alone, for scale.
        QElapsedTimer t;
        t.start();
        bareServerSheet(db, path + QStringLiteral(".bare.xlsx"));
        state.counters["xlsxwriter_alone_ms"] = double(t.nsecsElapsed()) / 1e6;
        QFile::remove(path + QStringLiteral(".bare.xlsx"));
    }
    state.counters["rows"] = n;
    state.counters["longest_pause_ms"] = pause;
    state.counters["export_peak_MB"] = peak;
    state.counters["peak_growth_MB"] = growth;
    if (format.everyRow && n != kTransactions) state.SkipWithError("the export wrote another count");
    if (n <= 0) state.SkipWithError("the export wrote nothing");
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

BENCHMARK(BM_AscExportLocalFromBeforeTheKey)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SpreadsheetExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareXlsxWriter)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ReadLocalZoneOnce();
    QApplication app(argc, argv);
    for (const TBenchFormat &format : kFormats)
        for (const bool server : {false, true})
            benchmark::RegisterBenchmark((std::string("BM_Export/") + format.name + (server ? "/Server" : "/Local")).c_str(),
                                         [&format, server](benchmark::State &state) { exportFormat(state, format, server); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    const int status = RunBenchmarksFailingOnError();
    benchmark::Shutdown();
    for (auto &end : BenchEndRoutines()) end();
    return status;
}
