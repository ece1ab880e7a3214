// The browser's access report for one controller on one day, with a million transactions of
// that day in the day's table (a hundred controllers, ten thousand rows each): the whole
// request (dispatch, session check, the bound select, the page) against the bare bound
// select of the same rows read through the engine driver.

#include "BenchSupport.h"

#include "comm/trans/TransDayTables.h"
#include "core/Conversions.h"
#include "core/IniSettings.h"
#include "net/web/WebPages.h"
#include "net/web/WebReports.h"
#include "net/web/WebServer.h"
#include "net/web/WebToken.h"
#include "platform/Clock.h"

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Fills one day table and then times two ways of reading one controller's rows from it. Both
// benchmarks take the same lazily built ReportBench, so the fill runs once and stays outside the
// timed loops. Its constructor makes the table, inserts the rows, sets up the server objects and
// prepares one complete request text. The page benchmark replays that text, and the select
// benchmark queries the same table for the same controller name, DOOR042. That name must match in
// both places, or the two times cover different rows.
const int kRows = BenchSize(1000000, 3000);
constexpr int kDevices = 100;

struct ReportBench {
    // Members are destroyed in reverse order, so the reports and pages go before the server they
    // were built on, and the database goes last.
    BenchStationDb base{false};
    std::unique_ptr<TWebServer> server;
    std::unique_ptr<TWebPages> pages;
    std::unique_ptr<TWebReports> reports;
    QByteArray request;
    QString table;
    QDate day;

    ReportBench()
    {
        IniCfg.Folders.WEB = ExeDir;
        IniCfg.WebServer.WebExpiredSec = 300;
        // Read once, so the inserted rows and the date in the request agree even if midnight
        // passes during the fill.
        day = Now().date();
        TTransDayTables tables(*base.db);
        tables.MakeTranFile();
        table = TTransDayTables::CurrentName();
        QSqlDatabase h = base.db->Database1.Handle();
        // One transaction spans the whole fill, which spares a commit for each row.
        h.transaction();
        QSqlQuery ins(h);
        ins.prepare(QStringLiteral("insert into ") + table +
                    QStringLiteral(" (SeqNo, \"Device Name\", \"Date\", \"Time\", \"Card No\", Name, user1, user2, \"Staff No\", \"Trans Code\") "
                                   "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < kRows; ++i) {
            // The minute advances once per pass over the controllers and wraps after a day: row
            // 142 is DOOR042 at 00:01, and row 144042 is DOOR042 at 00:00 again.
            const int minute = (i / kDevices) % 1440;
            ins.bindValue(0, i);
            ins.bindValue(1, QStringLiteral("DOOR%1").arg(i % kDevices, 3, 10, QLatin1Char('0')));
            ins.bindValue(2, day);
            ins.bindValue(3, QStringLiteral("%1:%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0')));
            ins.bindValue(4, QStringLiteral("%1").arg(i % 50000, 6, 10, QLatin1Char('0')));
            ins.bindValue(5, QStringLiteral("Holder %1").arg(i % 50000));
            ins.bindValue(6, QStringLiteral("Sales"));
            ins.bindValue(7, QStringLiteral("Clerk"));
            ins.bindValue(8, QStringLiteral("S%1").arg(i % 50000));
            // The code depends on i % 4, and 100 is a multiple of 4, so a controller has the same
            // code in each of its rows; for DOOR042 it is '1'.
            ins.bindValue(9, QString(QLatin1Char("0919"[i % 4])));
            if (!ins.exec()) qFatal("insert failed");
        }
        h.commit();
        server = std::make_unique<TWebServer>(*base.db);
        pages = std::make_unique<TWebPages>(*server);
        reports = std::make_unique<TWebReports>(*server, *pages);
        InstallWebReports(*server, *reports);
        // No login form is posted here: the name goes straight to the session list, and the token
        // is encrypted from the link text for that same name.
        server->Sessions().ManageThisUser(QStringLiteral("OVRA"), QString());
        const QByteArray token = WebEncrypt(server->Sessions().LinkText(QStringLiteral("OVRA"))).toLatin1();
        const QByteArray body = "Ctrl_opt=DOOR042&d_date1=" + day.toString(QStringLiteral("dd/MM/yyyy")).toLatin1() + "&Tran_opt=All+Transactions";
        request = "POST /TRANLIST1?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
};

ReportBench &bench()
{
    static ReportBench b;
    return b;
}

void BM_AccessReportPage(benchmark::State &state)
{
    ReportBench &b = bench();
    qsizetype bytes = 0;
    // The request is passed in directly, so no socket time is counted.
    for (auto _ : state) bytes = b.server->ProcessWebRequest(b.request).size();
    state.counters["reply_bytes"] = double(bytes);
}

void BM_BareBoundSelect(benchmark::State &state)
{
    ReportBench &b = bench();
    qsizetype rows = 0;
    for (auto _ : state) {
        QSqlQuery q(b.base.db->Database1.Handle());
        // Forward-only lets the driver skip caching rows already passed; it has to be set before
        // the query runs.
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("select * from ") + b.table + QStringLiteral(" where \"Device Name\"=? order by \"Date\", \"Time\""));
        q.bindValue(0, QStringLiteral("DOOR042"));
        if (!q.exec()) qFatal("select failed");
        // Reset on each iteration, so the counter shows one select's rows: 1,000,000 / 100 =
        // 10,000 at full size, 30 at the small one.
        rows = 0;
        const int columns = q.record().count();
        while (q.next()) {
            // Each column is fetched and kept from being optimised away, so the time includes
            // reading the values as well as stepping over rows.
            for (int c = 0; c < columns; ++c) benchmark::DoNotOptimize(q.value(c));
            ++rows;
        }
    }
    state.counters["rows"] = double(rows);
}

BENCHMARK(BM_AccessReportPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBoundSelect)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()
