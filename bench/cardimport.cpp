// The card file import of a 100,000-line file (50,000 new holders, 50,000 updates of
// existing ones) through the "Card Import" window (its Import button, its progress lines
// shown a few times a second, the station's events let run between slices, an audit row a
// line), against the bare writes of the same rows (a holder, its card job and its audit row
// a line) through the same database layer in one transaction per 2,000 lines; and the daily
// start/expiry enforcement over 100,000 holders, with the one-card sends faked, on both
// database kinds; and the server's scheduled import of 5,000 rows of the outside system's
// table at the action timer's pace, its sends faked, with the longest time the station's
// event loop stood still while the rows were taken (and with the jobs carried out after). Each run is one pass over fresh tables; the counters give lines (holders)
// per second, the pass times and their ratio. The server part runs only when
// STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "access/CardSteps.h"
#include "access/CardValidity.h"
#include "access/ScheduledImports.h"
#include "core/Globals.h"
#include "cards/CardImport.h"
#include "cards/forms/ImpCardForm.h"
#include "core/AuditTrail.h"
#include "core/DbTransaction.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

namespace {

const int kHolders = BenchSize(100000, 500);

// Holders S0 .. S(count-1) with cards 000000 .. , valid from 2020 to 2030 unless given.
void fillHolders(BenchStationDb &base, bool server, int count, const QString &start, const QString &expiry)
{
    QSqlDatabase h = base.db->Database1.Handle();
    QSqlQuery q(h);
    h.transaction();
    const QString last = QString::number(count - 1);
    if (server)
        q.exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, floor_access, pin, starting_date, expiry_date, spare2) "
                              "select 'S' || g, lpad(g::text, 6, '0'), 'Holder ' || g, 'Acc All', 'No Acc', '0000', '") + start +
               QStringLiteral("', '") + expiry + QStringLiteral("', '' from generate_series(0, ") + last + QStringLiteral(") g"));
    else
        q.exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, floor_access, pin, starting_date, expiry_date, spare2) "
                              "with recursive c(x) as (select 0 union all select x + 1 from c where x < ") + last +
               QStringLiteral(") select 'S' || x, printf('%06d', x), 'Holder ' || x, 'Acc All', 'No Acc', '0000', '") +
               start.left(4) + QLatin1Char('-') + start.mid(4, 2) + QLatin1Char('-') + start.mid(6) + QStringLiteral("', '") +
               expiry.left(4) + QLatin1Char('-') + expiry.mid(4, 2) + QLatin1Char('-') + expiry.mid(6) + QStringLiteral("', '' from c"));
    h.commit();
    q.exec(QStringLiteral("analyze"));
    q.exec(QStringLiteral("select count(*) from cards"));
    if (!q.next() || q.value(0).toInt() != count) qFatal("the card holders could not be made");
}

QString importLine(int i)
{
    return QStringLiteral("A,S%1,%2,Holder %1,Dept %3,Pos %4,,1234,Acc All,20240101,20340101").arg(i).arg(i).arg(i % 20).arg(i % 7);
}

// The import as the window runs it: the file named, the Import button pressed.
double importThroughWindow(bool server)
{
    BenchStationDb base(server);
    fillHolders(base, server, kHolders / 2, QStringLiteral("20200101"), QStringLiteral("20300101"));
    QFile f(ExeDir + QStringLiteral("cards.txt"));
    if (!f.open(QIODevice::WriteOnly)) qFatal("no import file");
    for (int i = 0; i < kHolders; ++i) f.write((importLine(i) + QStringLiteral("\r\n")).toLatin1());
    f.close();
    StationDb &db = *base.db;
    TImpCardForm form(db);
    form.Run().Hooks.WriteToAuditTrail = [&db](const QString &action, const QString &target) { WriteToAuditTrail(db, action, target); };
    form.Edit1->setText(ExeDir + QStringLiteral("cards.txt"));
    QElapsedTimer t;
    t.start();
    form.Button2->click();
    const double secs = double(t.nsecsElapsed()) / 1e9;
    if (form.Run().LastRun.Read != kHolders || form.Run().LastRun.Refused != 0) qFatal("the import did not take every line");
    return secs;
}

// The rows the import stores, written bare: per line a holder, its card job and its audit
// row, through the station's database layer, one transaction per 2,000 lines.
double insertSameRows(bool server)
{
    BenchStationDb base(server);
    fillHolders(base, server, kHolders / 2, QStringLiteral("20200101"), QStringLiteral("20300101"));
    StationDb &db = *base.db;
    const QVariant start = CardDateValue(db, QDate(2024, 1, 1)), expiry = CardDateValue(db, QDate(2034, 1, 1));
    QElapsedTimer t;
    t.start();
    TQuery q(db.Database1.DatabaseName);
    for (int from = 0; from < kHolders; from += 2000) {
        TDbTransaction tx(db);
        for (int i = from; i < from + 2000 && i < kHolders; ++i) {
            const QString staff = QStringLiteral("B%1").arg(i), card = QStringLiteral("%1").arg(kHolders + i, 6, 10, QLatin1Char('0'));
            db.RunSQL(q, QStringLiteral("insert into cards(staff_number, card_number, name, pin, starting_date, expiry_date, access_level, floor_access, "
                                        "user1, user2, user4, spare1) values(:staff, :card, :name, :pin, :start, :expiry, :acc, :floor, :user1, :user2, :user4, :photo)"),
                      {{QStringLiteral("staff"), staff}, {QStringLiteral("card"), card}, {QStringLiteral("name"), QStringLiteral("Holder %1").arg(i)},
                       {QStringLiteral("pin"), QStringLiteral("1234")}, {QStringLiteral("start"), start}, {QStringLiteral("expiry"), expiry},
                       {QStringLiteral("acc"), QStringLiteral("Acc All")}, {QStringLiteral("floor"), QStringLiteral("No Acc")},
                       {QStringLiteral("user1"), QStringLiteral("Dept %1").arg(i % 20)}, {QStringLiteral("user2"), QStringLiteral("Pos %1").arg(i % 7)},
                       {QStringLiteral("user4"), QString()}, {QStringLiteral("photo"), QString()}},
                      false);
            db.RunSQL(q, QStringLiteral("insert into cardmgmt(card_number, act, spare1, spare2) values(:c, :a, '', '')"),
                      {{QStringLiteral("c"), card}, {QStringLiteral("a"), QStringLiteral("A")}}, false);
            WriteToAuditTrail(db, QStringLiteral("Import.Add"), staff + QStringLiteral(",") + card);
        }
        tx.Commit();
    }
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_ImportCardFile(benchmark::State &state)
{
    const bool server = state.range(0) != 0;
    if (server && SkipWithoutServer(state)) return;
    for (auto _ : state) {
        const double bare = insertSameRows(server);
        const double window = importThroughWindow(server);
        state.SetIterationTime(window);
        state.counters["lines_per_s"] = kHolders / window;
        state.counters["pass_s"] = window;
        state.counters["bare_s"] = bare;
        state.counters["ratio"] = bare > 0 ? window / bare : 0;
        state.counters["peak_MB"] = PeakMegabytes();
    }
}

void BM_DailyEnforcement(benchmark::State &state)
{
    const bool server = state.range(0) != 0;
    if (server && SkipWithoutServer(state)) return;
    TestClock::Set(QDateTime(QDate(2026, 3, 10), QTime(0, 0, 5)));
    IniCfg.Options.StartExpiryEnforce = true;
    int sends = 0;
    CardSteps().DeleteSendOneCard = [&sends](bool, const QString &, const QString &, TCommandReport) { return ++sends, true; };
    for (auto _ : state) {
        state.PauseTiming();
        BenchStationDb base(server);
        // Half start today, half expire today: every holder is sent once and marked.
        fillHolders(base, server, kHolders, QStringLiteral("20260310"), QStringLiteral("20270101"));
        QSqlQuery(base.db->Database1.Handle())
            .exec(server ? QStringLiteral("update cards set expiry_date='20260310', starting_date='20250101' where substr(card_number, 6, 1) in ('1','3','5','7','9')")
                         : QStringLiteral("update cards set expiry_date='2026-03-10', starting_date='2025-01-01' where substr(card_number, 6, 1) in ('1','3','5','7','9')"));
        TCardValidity upkeep(*base.db);
        sends = 0;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        upkeep.InsDelStartExpiryCards();
        const double secs = double(t.nsecsElapsed()) / 1e9;
        if (sends != kHolders) state.SkipWithError("not every holder was sent");
        state.counters["holders_per_s"] = kHolders / secs;
        state.counters["pass_s"] = secs;
    }
    CardSteps() = TCardSteps{};
    TestClock::Release();
}

// The table import as the station runs it: the action timer's turn every 100 ms takes a
// slice of the rows, and the jobs are carried out after the last (their sends faked).
void BM_ScheduledTableImport(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    const int rows = BenchSize(5000, 200);
    int sends = 0;
    double pause = 0;
    std::function<double()> pauseSoFar;
    // The longest stand-still of the table's slices is taken when the first job is sent: the
    // jobs' own pace is the card sends'.
    CardSteps().DeleteSendOneCard = [&](bool, const QString &, const QString &, TCommandReport) {
        if (sends++ == 0 && pauseSoFar) pause = pauseSoFar();
        return true;
    };
    for (auto _ : state) {
        state.PauseTiming();
        BenchStationDb base(true);
        QSqlQuery fill(base.db->Database1.Handle());
        if (!fill.exec(QStringLiteral("insert into int_card_import (operation_code, staff_number, card_number, name, department, job_title, misc, pin, "
                                      "access_level, starting_date, expiry_date) select 'A', 'I' || g, lpad(g::text, 6, '0'), 'Imported ' || g, "
                                      "'Sales', 'Clerk', '', '1234', '', '20240101', '20991231' from generate_series(1, %1) g")
                           .arg(rows)))
            qFatal("the import table could not be filled");
        TScheduledImports imports(*base.db);
        sends = 0;
        state.ResumeTiming();
        TLongestPause still;
        pauseSoFar = [&still] { return still.Ms(); };
        QElapsedTimer t;
        t.start();
        QTimer action;
        action.setInterval(100);
        QObject::connect(&action, &QTimer::timeout, [&imports] { imports.ActionTimerStep(); });
        imports.CardImportState = 2;
        ScanningOn = false;
        action.start();
        while (imports.CardImportState != 0) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        action.stop();
        const double secs = double(t.nsecsElapsed()) / 1e9;
        pauseSoFar = nullptr;
        if (sends != rows) state.SkipWithError("not every holder was sent");
        state.counters["rows_per_s"] = rows / secs;
        state.counters["pass_s"] = secs;
        state.counters["longest_pause_ms"] = pause;
        state.counters["with_jobs_pause_ms"] = still.Ms();
    }
    ScanningOn = true;
    CardSteps() = TCardSteps{};
}

// The card export of 100,000 holders through the "Card Export" window (its Export button, a
// progress line a holder shown at the progress pace) against the same export run without a
// window: the difference is what the window's lines cost. Checked: every holder written, and
// the window's last line the last holder's.
void BM_ExportCardsThroughWindow(benchmark::State &state)
{
    const bool server = state.range(0) != 0;
    if (server && SkipWithoutServer(state)) return;
    BenchStationDb base(server);
    fillHolders(base, server, kHolders, QStringLiteral("20200101"), QStringLiteral("20300101"));
    StationDb &db = *base.db;
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    const QString path = ExeDir + QStringLiteral("Cards.txt");
    const auto linesWritten = [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : -1;
    };
    double pause = 0;
    QString failed, lastShown;
    ReportAlternating(
        state, 3,
        [&] {
            QFile::remove(path);
            TImpCardForm form(db);
            form.SetExportMode();
            form.Edit1->setText(path);
            form.show();
            TLongestPause still;
            form.Button2->click();
            pause = std::max(pause, still.Ms());
            lastShown = form.Memo1->document()->lastBlock().text();
            if (linesWritten() != kHolders && failed.isEmpty()) failed = QStringLiteral("the window did not write every holder");
        },
        [&] {
            QFile::remove(path);
            TCardImport run(db);
            run.Yield = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
            if (run.ExportCards(path) != kHolders && failed.isEmpty()) failed = QStringLiteral("the bare run did not write every holder");
        });
    MsgBox::SetResponder(nullptr);
    if (failed.isEmpty() && !lastShown.startsWith(QStringLiteral("%1 of %1: ").arg(kHolders)))
        failed = QStringLiteral("the window's last line: ") + lastShown;
    if (!failed.isEmpty()) {
        state.SkipWithError(failed.toStdString().c_str());
        return;
    }
    state.counters["lines_ms"] = state.counters["station_ms"] - state.counters["bare_ms"];
    state.counters["longest_pause_ms"] = pause;
}

} // namespace

BENCHMARK(BM_ExportCardsThroughWindow)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCardFile)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(BM_DailyEnforcement)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ScheduledTableImport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
