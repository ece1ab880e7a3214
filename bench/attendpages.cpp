// The browser's daily attendance report and monthly sheet of a large site's attendance
// table: 20,000 holders with a record on each of 60 days (1,200,000 records) in the local
// attendance database. Each page is asked for over a socket of the listening web server, and
// read to its end as a browser does, while the event loop's longest stand-still is measured;
// against the bare ordered read of the same records through the engine driver. Reports the
// ratio of the medians, the stand-still, the peak memory and the page's rows, which must be
// every record (every holder for the sheet).
// STATION_BENCH_SMALL: 2,000 holders over 30 days.

#include "BenchSupport.h"

#include "core/IniSettings.h"
#include "net/web/WebPages.h"
#include "net/web/WebReports.h"
#include "net/web/WebServer.h"
#include "net/web/WebToken.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>

namespace {

const int kAttendHolders = BenchSize(20000, 2000);
const int kAttendDays = BenchSize(60, 30);

struct AttendSite {
    BenchStationDb base{false};
    std::unique_ptr<TWebServer> server;
    std::unique_ptr<TWebPages> pages;
    std::unique_ptr<TWebReports> reports;
    QByteArray token;

    AttendSite()
    {
        IniCfg.Folders.WEB = ExeDir;
        IniCfg.WebServer.WebExpiredSec = 3600;
        IniCfg.WebServer.IPPort = 0;
        IniCfg.WebServer.WebEnabled = true;
        StationDb &db = *base.db;
        QDir().mkpath(ExeDir + QStringLiteral("tms"));
        db.Database2.Close();
        db.Database2.DatabaseName = QStringLiteral("ZW_PZP");
        db.Database2.AliasName.clear();
        db.Database2.Params = QStringList{QStringLiteral("PATH=") + ExeDir + QStringLiteral("tms/")};
        db.Database2.Open();
        db.PZPQuery.DatabaseName = db.Database2.DatabaseName;
        QSqlQuery q(db.Database2.Handle());
        const auto run = [&q](const QString &sql) {
            if (!q.exec(sql)) qFatal("attendance site: %s", qPrintable(q.lastError().text()));
        };
        run(QStringLiteral("create table pz_attnd (at_date varchar(8), at_name varchar(50), dp_code varchar(10), staff_number varchar(12), "
                           "card_number varchar(10), in_time varchar(4), out_time varchar(4), pz_in varchar(4), pz_out varchar(4), "
                           "at_remark varchar(80), late_min integer, early_min integer, total_wmin integer, pz_min integer, "
                           "absent varchar(1), offday varchar(1), holiday varchar(1), on_leave varchar(10))"));
        run(QStringLiteral("create table department (depart_code varchar(10), depart_desc varchar(50))"));
        run(QStringLiteral("create table cards (staff_number varchar(12), name varchar(50), expiry_date varchar(8))"));
        for (int d = 0; d < 20; ++d) run(QStringLiteral("insert into department values ('D%1', 'Dept %2')").arg(d).arg(d, 2, 10, QLatin1Char('0')));
        // Record i: holder i / days on day i % days of 2024 from 1 January, in department
        // holder % 20; every seventh an absence.
        run(QStringLiteral("insert into pz_attnd with recursive n(i) as (select 0 union all select i + 1 from n where i < %1) "
                           "select strftime('%Y%m%d', date('2024-01-01', '+' || (i % %2) || ' days')), 'Holder ' || (100000 + i / %2), "
                           "'D' || ((i / %2) % 20), 'S' || (100000 + i / %2), cast(500000 + i / %2 as text), '0830', '1730', '', '', '', "
                           "i % 5, 0, 480 + i % 60, 0, case when i % 7 = 3 then 'Y' else 'N' end, 'N', 'N', '****' from n")
                .arg(qint64(kAttendHolders) * kAttendDays - 1)
                .arg(kAttendDays));
        server = std::make_unique<TWebServer>(db);
        pages = std::make_unique<TWebPages>(*server);
        reports = std::make_unique<TWebReports>(*server, *pages);
        InstallWebReports(*server, *reports);
        server->Sessions().ManageThisUser(QStringLiteral("OVRA"), QString(19, QLatin1Char('Y')));
        token = WebEncrypt(server->Sessions().LinkText(QStringLiteral("OVRA"))).toLatin1();
        if (!server->WSControl(QLatin1Char('S'))) qFatal("the web server did not listen");
    }
    ~AttendSite() { server->WSControl(QLatin1Char('E')); }

    // Posts the form and reads the reply to the connection's close as a browser takes it,
    // counting the page's table rows (its heading row left out) without holding the page;
    // -1 when the page did not end whole.
    qint64 pageRows(const QByteArray &command, const QByteArray &form)
    {
        QTcpSocket s;
        QByteArray carry, tail; // the bytes that may begin a "<tr>" cut by the read; the page's last bytes
        qint64 rows = 0;
        const auto take = [&] {
            const QByteArray got = carry + s.readAll();
            rows += got.count("<tr>");
            carry = got.right(3);
            tail = (tail + got).right(16);
        };
        QObject::connect(&s, &QTcpSocket::readyRead, take);
        s.connectToHost(QStringLiteral("127.0.0.1"), server->ListeningPort());
        s.write("POST /" + command + "?" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(form.size()) +
                "\r\n\r\n" + form);
        QElapsedTimer limit;
        limit.start();
        while (s.state() != QAbstractSocket::UnconnectedState && limit.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        take();
        return tail.contains("</html>") ? rows - 1 : -1;
    }
    qint64 count(const QString &sql)
    {
        QSqlQuery q(base.db->Database2.Handle());
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    }
};

std::unique_ptr<AttendSite> attendHeld;
AttendSite &attendSite()
{
    if (!attendHeld) {
        attendHeld = std::make_unique<AttendSite>();
        BenchEndRoutines().push_back([] { attendHeld.reset(); });
    }
    return *attendHeld;
}

void attendPage(benchmark::State &state, bool sheet)
{
    AttendSite &s = attendSite();
    const QByteArray command = sheet ? "ATTND2" : "ATTEND";
    // The daily report of every department over the whole period; the sheet of January.
    const QByteArray form = sheet ? "Dept1=Dept+00&Dept2=Dept+19&d_date1=Jan&d_date2=2024&Stf1=A&Stf2=ZZZ"
                                  : "Dept1=Dept+00&Dept2=Dept+19&d_date1=01/01/2024&d_date2=31/12/2024&Stf1=A&Stf2=ZZZ";
    const QString bare = QStringLiteral("select * from pz_attnd where at_date between '%1' and '%2' order by dp_code, at_name, at_date")
                             .arg(QStringLiteral("20240101"), sheet ? QStringLiteral("20240131") : QStringLiteral("20241231"));
    double longest = 0;
    qint64 rows = 0;
    ResetPeakMemory();
    ReportAlternating(
        state, 3,
        [&] {
            TLongestPause pause;
            rows = s.pageRows(command, form);
            longest = std::max(longest, pause.Ms());
        },
        [&] { benchmark::DoNotOptimize(BareSelectMicros(s.base.db->Database2.Handle(), bare)); });
    const qint64 expected = sheet ? s.count(QStringLiteral("select count(distinct staff_number) from pz_attnd")) : s.count(QStringLiteral("select count(*) from pz_attnd"));
    if (rows != expected) state.SkipWithError("the page's rows differ from the database's");
    state.counters["page_rows"] = double(rows);
    state.counters["standstill_ms"] = longest;
}

void BM_AttendanceReportPage(benchmark::State &state) { attendPage(state, false); }
void BM_AttendanceSheetPage(benchmark::State &state) { attendPage(state, true); }

} // namespace

BENCHMARK(BM_AttendanceReportPage)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AttendanceSheetPage)->Unit(benchmark::kMillisecond)->Iterations(1);

STATION_BENCH_MAIN()
