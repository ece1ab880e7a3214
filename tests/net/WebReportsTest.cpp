// The history pages in the browser: the access report from the day's transactions, the daily
// attendance report and the monthly sheet from the attendance program's database, their
// filter forms and the online page; on both database kinds. At scale, the attendance pages
// are asked for by a browser of the listening server: each holds exactly the records of the
// database in the report's order, while the station's event loop keeps turning and another
// browser's requests keep being answered.
#include "AttendanceDb.h"
#include "RunQueueWait.h"
#include "WebPagesSupport.h"

#include "comm/trans/TransDayTables.h"
#include "net/web/WebReports.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Common ground for the report tests: a station with the report pages installed and a session
// holding every right. The attendance database is left out until a test calls attendanceDb(), so
// tests can also run without its tables.
class WebReportsDb : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        // The skip comes first, so on a machine without the server nothing is created and the
        // pointers stay null.
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        f = std::make_unique<WebPagesFixture>(GetParam());
        ASSERT_TRUE(f->web.dbOk());
        reports = std::make_unique<TWebReports>(*f->web.server, f->pages);
        // The report commands are answered only after this step, so it has to come before the
        // first request.
        InstallWebReports(*f->web.server, *reports);
        token = f->session(QStringLiteral("Bob"), QString(19, QLatin1Char('Y')));
    }
    // The attendance data and the reports were built on objects inside f, so they have to go
    // first. After a skipped run all three are null and the resets do nothing.
    void TearDown() override
    {
        attendance.reset();
        reports.reset();
        f.reset();
    }
    bool sql() const { return GetParam() == DbKind::Server; }
    // The token follows the command name directly, so it brings its own separator with it.
    QString post(const QString &command, const QByteArray &body) { return f->body(f->web.post(command + token, body)); }
    QString get(const QString &command) { return f->body(f->web.get(command + token)); }
    // One transaction of the day in the table the station keeps for it.
    void tran(const QDate &day, const char *device, const char *hhmm, const char *code, const char *name)
    {
        QVariantMap p{{QStringLiteral("d"), QLatin1String(device)}, {QStringLiteral("c"), QLatin1String(code)}, {QStringLiteral("n"), QLatin1String(name)}};
        // The server kind keeps all days in one table, with the date as yyyyMMdd text and the time
        // as four digits.
        if (sql()) {
            p.insert(QStringLiteral("dt"), day.toString(QStringLiteral("yyyyMMdd")));
            p.insert(QStringLiteral("t"), QLatin1String(hhmm));
            // An assertion in a helper leaves the helper and not the calling test; the test is
            // marked as failed but goes on.
            ASSERT_TRUE(f->exec(QStringLiteral("insert into trans (Device_Name, Date, Time, Trans_Code, Name) values (:d, :dt, :t, :c, :n)"), p));
            return;
        }
        // The local kind has its tables by day, and the table's name depends on the day and on
        // what today is. The table has to exist before the insert.
        const QString table = TTransDayTables::TableFor(day, Now().date());
        ASSERT_TRUE(TTransDayTables(f->web.stationDb).EnsureDayTable(table));
        p.insert(QStringLiteral("dt"), day);
        // The local tables hold the time with its colon, so "0800" is stored as "08:00".
        p.insert(QStringLiteral("t"), QString::fromLatin1(hhmm).left(2) + QLatin1Char(':') + QString::fromLatin1(hhmm).mid(2));
        ASSERT_TRUE(f->exec(QStringLiteral("insert into ") + table + QStringLiteral(" (\"Device Name\", \"Date\", \"Time\", \"Trans Code\", Name) "
                                                                                   "values (:d, :dt, :t, :c, :n)"),
                            p));
    }
    // The option and the device go into the body as they are, so the caller has to pass them
    // form-encoded. The second date is fixed to the year 2000: the report goes by the first one,
    // and a report that used both as a range would come out empty.
    static QByteArray accessFilter(const QDate &day, const char *option = "All+Transactions", const char *device = "Door1")
    {
        return QByteArray("Ctrl_opt=") + device + "&Ctrl_opt2=Door1&d_date1=" + day.toString(QStringLiteral("dd/MM/yyyy")).toLatin1() +
               "&d_date2=01/01/2000&Tran_opt=" + option;
    }
    // Call this once at the start of a test that needs attendance data. D1 and D2 are the codes
    // stored in the records, Sales and Works the names that the filters and the pages use.
    void attendanceDb()
    {
        attendance = std::make_unique<AttendanceDb>(f->web.folder, GetParam(), f->web.stationDb);
        ASSERT_TRUE(attendance->ok());
        attendance->department(QStringLiteral("D1"), QStringLiteral("Sales"));
        attendance->department(QStringLiteral("D2"), QStringLiteral("Works"));
    }
    // Both dates are dd/mm/yyyy texts. The staff range from A to ZZZ takes in all the holders that
    // these tests add.
    static QByteArray dailyFilter(const char *from, const char *to)
    {
        return QByteArray("Dept1=Sales&Dept2=Works&d_date1=") + from + "&d_date2=" + to + "&Stf1=A&Stf2=ZZZ";
    }
    // The status cells of the sheet's first holder, one per day column.
    static QStringList sheetCells(const QString &page)
    {
        // Day cells are recognised by being centred and having a background colour. The matches of
        // the whole page are joined, so the list stands for one holder only if the page has one.
        static const QRegularExpression cell(QStringLiteral("<td align=center bgcolor=#[0-9A-F]{6}>([^<]*)</td>"));
        QStringList out;
        for (auto it = cell.globalMatch(page); it.hasNext();) out << it.next().captured(1);
        return out;
    }
    // Counts heading cells by their green background: three fixed columns plus one for each day of
    // the month.
    static int headingCount(const QString &page) { return int(page.count(QStringLiteral("<td bgcolor=#009F00>"))); }

    // Declared first and so destroyed last, which keeps the order right even without TearDown.
    std::unique_ptr<WebPagesFixture> f;
    std::unique_ptr<TWebReports> reports;
    std::unique_ptr<AttendanceDb> attendance;
    QString token;
};

TEST_P(WebReportsDb, TheAccessReportReadsTheDaysTransactions)
{
    const QDate today = Now().date(), yesterday = today.addDays(-1);
    // Three rows that differ in day or device, so each filter has something to leave out.
    tran(yesterday, "Door1", "0800", "0", "Yesterday In");
    tran(today, "Door1", "0900", "9", "Today Out");
    tran(today, "Door2", "0905", "0", "Elsewhere");
    QString page = post(QStringLiteral("tranlist1"), accessFilter(yesterday));
    EXPECT_TRUE(page.contains(QStringLiteral("Yesterday In")));
    EXPECT_FALSE(page.contains(QStringLiteral("Today Out")));
    // The page shows the time with a colon on both kinds, although the server kind stores it
    // without one.
    EXPECT_TRUE(page.contains(QStringLiteral(">08:00<")));
    page = post(QStringLiteral("tranlist1"), accessFilter(today));
    EXPECT_TRUE(page.contains(QStringLiteral("Today Out")));
    EXPECT_FALSE(page.contains(QStringLiteral("Elsewhere")));
    // Code 9 is turned into its text for the page.
    EXPECT_TRUE(page.contains(QStringLiteral(">Valid Exit<")));
    // A day on which nothing was recorded gives the empty text and not an error.
    EXPECT_TRUE(post(QStringLiteral("tranlist1"), accessFilter(today.addDays(-2))).contains(QStringLiteral("No Data")));
    // On the local kind, yesterday's row has to be in a table that carries its date.
    if (!sql()) {
        EXPECT_TRUE(TTransDayTables(f->web.stationDb).TableExists(TTransDayTables::DatedName(yesterday)));
    }
}

TEST_P(WebReportsDb, InOutOnlyKeepsEntriesAndExitsAndTheSqlReportMarksAlarmsRed)
{
    const QDate today = Now().date();
    // Four codes for one device: 0 and 9 are an entry and an exit and stay in the short report,
    // while 1 and 5 drop out.
    tran(today, "Door1", "0800", "0", "Entry");
    tran(today, "Door1", "0810", "1", "Refused");
    tran(today, "Door1", "0820", "9", "Exit");
    tran(today, "Door1", "0830", "5", "Pulsed");
    const QString inOut = post(QStringLiteral("tranlist1"), accessFilter(today, "In%2FOut+Only"));
    EXPECT_TRUE(inOut.contains(QStringLiteral("Entry")));
    EXPECT_TRUE(inOut.contains(QStringLiteral("Exit")));
    EXPECT_FALSE(inOut.contains(QStringLiteral("Refused")));
    EXPECT_FALSE(inOut.contains(QStringLiteral("Pulsed")));
    const QString all = post(QStringLiteral("tranlist1"), accessFilter(today));
    // Code 1 counts as an alarm, but the red marking exists in the server kind's report alone, so
    // the local kind expects no match. The font tag is part of the search text, so the name merely
    // being listed does not count.
    EXPECT_EQ(all.count(QStringLiteral("<font color=#FF0000>Refused</font>")), sql() ? 1 : 0);
    EXPECT_FALSE(all.contains(QStringLiteral("<font color=#FF0000>Entry")));
    EXPECT_FALSE(all.contains(QStringLiteral("<font color=#FF0000>Pulsed")));
}

TEST_P(WebReportsDb, ADateThatIsNoDateNamesNoTable)
{
    // There is a row for today, so "No Data" below comes from the refused date and not from an
    // empty table.
    tran(Now().date(), "Door1", "0800", "0", "Entry");
    // In turn a path, a day that February does not have, nothing at all, an encoded quote, and
    // numbers out of range.
    for (const char *date : {"../../x", "31/02/2024", "", "%27%3B--", "99/99/9999"})
        EXPECT_TRUE(post(QStringLiteral("tranlist1"), QByteArray("Ctrl_opt=Door1&d_date1=") + date + "&Tran_opt=All").contains(QStringLiteral("No Data")))
            << date;
    // A controller with quotes is only a value.
    EXPECT_TRUE(post(QStringLiteral("tranlist1"), accessFilter(Now().date(), "All", "x%27+or+%271%27%3D%271")).contains(QStringLiteral("No Data")));
}

TEST_P(WebReportsDb, TheDailyAttendanceReport)
{
    attendanceDb();
    AttendRecord r;
    r.Date = QStringLiteral("20240305");
    r.Name = QStringLiteral("Ann <b>");
    r.Dept = QStringLiteral("D1");
    r.Staff = QStringLiteral("S1");
    r.Card = QStringLiteral("000001");
    // 510 minutes divided by 60 is 8.5. The page shows it as "  8.50", padded to six characters,
    // which explains the two blanks in the check below.
    r.WorkMin = 510;
    // The remark column shows just the bracketed word, here "late".
    r.Remark = QStringLiteral("came [late] today");
    attendance->record(r);
    // The second record is the first one with another name and staff number, so the date in the
    // holder's entry is what separates the two.
    r.Name = QStringLiteral("Gone");
    r.Staff = QStringLiteral("S2");
    attendance->record(r);
    // The holder's date lies in 2020, before the recorded day in March 2024, and the record drops
    // out of the report. The other holder's date in 2099 keeps that record in.
    attendance->holder(QStringLiteral("S2"), QStringLiteral("Gone"), QStringLiteral("20200101"));
    attendance->holder(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("20991231"));

    // 31 February is refused before any reading, and the message repeats both dates as they were
    // typed.
    EXPECT_TRUE(post(QStringLiteral("attend"), dailyFilter("31/02/2024", "05/03/2024")).contains(QStringLiteral("Error: Invalid date format: 31/02/2024,05/03/2024")));
    const QString page = post(QStringLiteral("attend"), dailyFilter("01/03/2024", "31/03/2024"));
    EXPECT_TRUE(page.contains(QStringLiteral(">  8.50<")));
    EXPECT_TRUE(page.contains(QStringLiteral(">late<")));
    // The record holds the code D1; the page has to look up the name for it.
    EXPECT_TRUE(page.contains(QStringLiteral(">Sales<")));
    EXPECT_TRUE(page.contains(QStringLiteral(">05/03/2024<")));
    // No time is set on the record above, so 08:30 comes from the defaults of AttendRecord.
    EXPECT_TRUE(page.contains(QStringLiteral(">08:30<")));
    EXPECT_TRUE(page.contains(QStringLiteral("Ann &lt;b&gt;")));
    EXPECT_FALSE(page.contains(QStringLiteral("Gone")));
    for (const char *h : {"Time In", "Time Out", "OT In", "OT Out", "Remark", "Late (Min)", "Early (Min)", "Work Hours", "OT Hours"})
        EXPECT_TRUE(page.contains(QLatin1String(h))) << h;
    EXPECT_TRUE(post(QStringLiteral("attend"), dailyFilter("01/04/2024", "30/04/2024")).contains(QStringLiteral("No Data")));
}

TEST_P(WebReportsDb, TheMonthlySheet)
{
    attendanceDb();
    AttendRecord r;
    r.Name = QStringLiteral("Ann");
    r.Dept = QStringLiteral("D1");
    r.Staff = QStringLiteral("S1");
    // The day of the month picks the column: 3 February lands in cell 2 and 10 February in cell 9,
    // counting from 0.
    r.Date = QStringLiteral("20240203");
    attendance->record(r);
    r.Date = QStringLiteral("20240210");
    r.OnLeave = QStringLiteral("AL");
    attendance->record(r);
    // A date whose last character is no digit has no column. It must be passed over without
    // disturbing the others.
    r.Date = QStringLiteral("2024021x");
    attendance->record(r);

    const QString feb = post(QStringLiteral("attnd2"), "Dept1=Sales&Dept2=Works&d_date1=Feb&d_date2=2024&Stf1=A&Stf2=ZZZ");
    // Three fixed columns and 29 days, since 2024 is a leap year.
    EXPECT_EQ(headingCount(feb), 3 + 29);
    QStringList cells = sheetCells(feb);
    ASSERT_EQ(cells.size(), 29);
    EXPECT_EQ(cells.at(2), QStringLiteral("P"));
    EXPECT_EQ(cells.at(9), QStringLiteral("L"));
    EXPECT_EQ(cells.at(0), QStringLiteral("&nbsp;"));
    // 29 days less the two with a status leave 27 blanks, so the record with the broken date has
    // not filled a cell.
    EXPECT_EQ(cells.count(QStringLiteral("&nbsp;")), 27);
    EXPECT_TRUE(feb.contains(QStringLiteral("A = Absent&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;P = Present")));

    r.Date = QStringLiteral("20231231");
    // OnLeave is still "AL" from the record before, so this also shows that an absence wins over
    // leave.
    r.Absent = QStringLiteral("Y");
    attendance->record(r);
    const QString dec = post(QStringLiteral("attnd2"), "Dept1=Sales&Dept2=Works&d_date1=Dec&d_date2=2023&Stf1=A&Stf2=ZZZ");
    EXPECT_EQ(headingCount(dec), 3 + 31);
    cells = sheetCells(dec);
    ASSERT_EQ(cells.size(), 31);
    // The last day of a month with 31 days has to reach the last column.
    EXPECT_EQ(cells.at(30), QStringLiteral("A"));
    EXPECT_TRUE(dec.contains(QStringLiteral("bgcolor=#EE0000>A<")));
    // A year that is no number, an unknown month, and "anF", which would be found inside "JanFeb"
    // if the month were looked up by a plain search in a joined list of names.
    for (const char *bad : {"d_date1=Feb&d_date2=x", "d_date1=Foo&d_date2=2024", "d_date1=anF&d_date2=2024"})
        EXPECT_TRUE(post(QStringLiteral("attnd2"), QByteArray("Dept1=Sales&Dept2=Works&") + bad + "&Stf1=A&Stf2=ZZZ").contains(QStringLiteral("Invalid date format")))
            << bad;
}

TEST_P(WebReportsDb, WithoutTheAttendanceDatabaseOrWithNoTMSThereIsNoReport)
{
    // Database2 holds the attendance data. With it closed the reports give the empty text, while
    // the filter pages asked for next are still served.
    f->web.stationDb.Database2.Close();
    EXPECT_TRUE(post(QStringLiteral("attend"), dailyFilter("01/03/2024", "31/03/2024")).contains(QStringLiteral("No Data")));
    EXPECT_TRUE(post(QStringLiteral("attnd2"), "Dept1=a&Dept2=b&d_date1=Feb&d_date2=2024&Stf1=A&Stf2=B").contains(QStringLiteral("No Data")));
    QString filter = get(QStringLiteral("tmsrp2"));
    EXPECT_TRUE(filter.contains(QStringLiteral("<option selected>") + QString::number(Now().date().year()) + QStringLiteral("</option>")));
    EXPECT_TRUE(filter.contains(QStringLiteral("<option>2007</option>")));
    EXPECT_TRUE(filter.contains(QStringLiteral("<option>2026</option>")));
    EXPECT_FALSE(filter.contains(QStringLiteral("<option>2027</option>")));
    EXPECT_TRUE(get(QStringLiteral("tmsrep")).contains(QStringLiteral("name=\"d_date2\"")));
    // With NoTMS set the form goes away altogether, and a page with a title picture takes its
    // place.
    IniCfg.WebServer.NoTMS = true;
    filter = get(QStringLiteral("tmsrep"));
    EXPECT_FALSE(filter.contains(QStringLiteral("<form")));
    EXPECT_TRUE(filter.contains(QStringLiteral("title2.jpg")));
}

TEST_P(WebReportsDb, TheFilterAndOnlinePages)
{
    f->addReader(QStringLiteral("Door1"));
    const QString filter = get(QStringLiteral("accrep"));
    // The one controller is preselected, so the form can be sent as it stands.
    EXPECT_TRUE(filter.contains(QStringLiteral("<select name=\"Ctrl_opt\"><option selected>Door1</option></select>")));
    EXPECT_TRUE(filter.contains(QStringLiteral("<option selected>All Transactions</option><option>In/Out Only</option>")));
    EXPECT_TRUE(filter.contains(QStringLiteral("action=\"Tranlist1?")));
    const QString online = get(QStringLiteral("oltran1"));
    // The question mark of the polled address is written as a script escape, so the page does not
    // contain it as a plain character.
    EXPECT_TRUE(online.contains(QStringLiteral("data.xml\\u003f")));
    // The place for the transactions is served empty.
    EXPECT_TRUE(online.contains(QStringLiteral("<div id=\"tran\"></div>")));
    EXPECT_TRUE(online.contains(QStringLiteral("Online Transaction Monitor")));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WebReportsDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// ---- at scale: a browser of the listening server ----

// 4,000 holders over the 29 days of February 2024, one record each day.
constexpr int ScaleHolders = 4000;
// Together with the holders this makes 116,000 records, numbered from 0. Record 3 is holder 0 on 4
// February and an absence, as 3 % 7 is 3. Record 30 is holder 1, because 30 / 29 is 1, on 2
// February, because 30 % 29 is 1.
constexpr int ScaleDays = 29;

// Adds a full attendance table and a server that really listens, so that the pages travel over
// sockets. Filling the table happens anew for each test.
class WebAttendanceScale : public WebReportsDb {
protected:
    void SetUp() override
    {
        WebReportsDb::SetUp();
        // A skip or a failed assertion in the base returns only from the base's SetUp. Without
        // this check the next step would use a null f.
        if (IsSkipped() || HasFatalFailure()) return;
        attendanceDb();
        if (HasFatalFailure()) return;
        // One statement fills the table: record i is holder i / days on day i % days; every
        // seventh record is an absence.
        ASSERT_TRUE(attendance->exec(
            QStringLiteral("insert into pz_attnd with recursive n(i) as (select 0 union all select i + 1 from n where i < %1) "
                           "select cast(20240201 + i % %2 as varchar(8)), 'Holder ' || cast(100000 + i / %2 as varchar(8)), "
                           "case when (i / %2) % 2 = 0 then 'D1' else 'D2' end, 'S' || cast(100000 + i / %2 as varchar(8)), "
                           "cast(500000 + i / %2 as varchar(8)), '0830', '1730', '', '', '', i % 5, 0, 480 + i % 60, 0, "
                           "case when i % 7 = 3 then 'Y' else 'N' end, 'N', 'N', '****' from n")
                .arg(ScaleHolders * ScaleDays - 1)
                .arg(ScaleDays)));
        // The server starts listening after the data is in place, so filling the table does not
        // show up in the measured times.
        ASSERT_TRUE(f->web.server->WSControl(QLatin1Char('S')));
    }
    // f is null after a skipped run. Otherwise the server stops listening before the base class
    // takes it down.
    void TearDown() override
    {
        if (f) f->web.server->WSControl(QLatin1Char('E'));
        WebReportsDb::TearDown();
    }
    // One column pair of the attendance table in an order, as "staff|date" texts.
    QStringList recordsInOrder(const QString &order)
    {
        QStringList out;
        StationDb &db = f->web.stationDb;
        TQuery q(db.Database2.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select staff_number, at_date from pz_attnd order by ") + order, true)) return out;
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed() + QLatin1Char('|') + q.Fields(1).AsString().trimmed();
        return out;
    }
    int countOf(const QString &sql)
    {
        StationDb &db = f->web.stationDb;
        TQuery q(db.Database2.DatabaseName);
        // No count can be -1, so a failed query cannot pass for a matching result.
        return db.RunSQL(q, sql, true) ? q.Fields(0).AsInteger() : -1;
    }

    // Posts a report's form to the listening server and reads the page to the connection's
    // close, while a timer measures the event loop's longest stand-still and a second browser
    // asks for the online page again as soon as each answer came.
    struct Served {
        QByteArray Head, Body;
        // Both are in milliseconds and hold the worst case seen, not an average.
        qint64 LongestStill = 0, LongestProbe = 0;
        int ProbesAnswered = 0;
        // Stays false if a client could not connect or the page did not end in time; the callers
        // check it before anything else.
        bool Closed = false;
    };
    Served served(const char *command, const QByteArray &form)
    {
        Served s;
        const quint16 port = f->web.server->ListeningPort();
        // Both browsers are connected before the clocks start, so connecting is not part of the
        // measured times.
        WebClient report(port), probe(port);
        if (!report.connected() || !probe.connected()) return s;
        // The request asks for no close, so the connection stays open and one socket serves all
        // the probes.
        const QByteArray probeRequest = "GET /oltran1" + token.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Both clocks leave out the moments the machine gave the thread no processor.
        TOwnStillClock probeClock;
        QObject::connect(&probe.socket, &QTcpSocket::readyRead, [&] {
            // FirstReplySize is 0 until a whole reply has come in. The loop handles a reply that
            // arrives in pieces as well as several that arrive together.
            while (const qsizetype size = FirstReplySize(probe.received)) {
                probe.received.remove(0, size);
                ++s.ProbesAnswered;
                // Restart gives the time since the previous probe was sent and starts the clock
                // for the next one.
                s.LongestProbe = std::max(s.LongestProbe, probeClock.Restart());
                probe.send(probeRequest);
            }
        });
        TOwnStillClock still;
        QTimer tick;
        // The tick is due every 5 ms. When something holds up the event loop the tick comes late,
        // and the gap between two ticks is the length of that stand-still.
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            s.LongestStill = std::max(s.LongestStill, still.Restart());
        });
        still.Start();
        tick.start();
        probeClock.Start();
        probe.send(probeRequest);
        report.send(QByteArray("POST /") + command + token.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                    QByteArray::number(form.size()) + "\r\n\r\n" + form);
        // Server, both browsers and the timer share this thread's event loop, which PumpUntil
        // keeps running. The end of the page is recognised by the server closing the connection,
        // and the wait gives up after 120 seconds.
        s.Closed = PumpUntil([&] { return report.socket.state() == QAbstractSocket::UnconnectedState; }, 120000);
        tick.stop();
        // Bytes may still lie in the socket when it closes; without them the end of the page could
        // be missing.
        report.received += report.socket.readAll();
        const qsizetype blank = report.received.indexOf("\r\n\r\n");
        s.Head = report.received.left(blank);
        // The body begins after the four characters of the blank line that ends the header.
        s.Body = report.received.mid(blank + 4);
        // The figures go into the test report as well as onto the console, so the margin to the
        // limit can be seen when the test passes too.
        RecordProperty("longest_still_ms", int(s.LongestStill));
        RecordProperty("longest_probe_ms", int(s.LongestProbe));
        std::printf("longest still %lld ms, longest probe wait %lld ms, %d probes answered\n", (long long)s.LongestStill, (long long)s.LongestProbe, s.ProbesAnswered);
        return s;
    }
    // The rows of the page's table, each as its cells' texts (the heading row left out).
    static QList<QStringList> tableRows(const QString &page)
    {
        // The shortest match ends each row at its own closing tag. A cell that contained markup
        // would not match the second pattern and would be missing from the row.
        static const QRegularExpression row(QStringLiteral("<tr>(.*?)</tr>")), cell(QStringLiteral("<td[^>]*>([^<]*)</td>"));
        QList<QStringList> out;
        for (auto r = row.globalMatch(page); r.hasNext();) {
            const QString text = r.next().captured(1);
            // The white font is found in the heading row alone, which tells it from the data rows.
            if (text.contains(QStringLiteral("<font color=#FFFFFF>"))) continue;
            QStringList cells;
            for (auto c = cell.globalMatch(text); c.hasNext();) cells << c.next().captured(1);
            out << cells;
        }
        return out;
    }
};

TEST_P(WebAttendanceScale, TheDailyReportHoldsEveryRecordInOrderWhileTheStationAnswers)
{
    const Served s = served("attend", "Dept1=Sales&Dept2=Works&d_date1=01/02/2024&d_date2=29/02/2024&Stf1=A&Stf2=ZZZ");
    ASSERT_TRUE(s.Closed);
    EXPECT_TRUE(s.Head.startsWith("HTTP/1.1 200 OK"));
    // The reply's end is marked by the closing of the connection, and this is what served() waits
    // for.
    EXPECT_TRUE(s.Head.contains("Connection: close"));
    const QString page = QString::fromUtf8(s.Body);
    // The closing tags show that the page was finished and not cut off.
    EXPECT_TRUE(page.trimmed().endsWith(QStringLiteral("</table></body></html>")));
    const QList<QStringList> rows = tableRows(page);
    QStringList shown;
    for (const QStringList &cells : rows) {
        ASSERT_EQ(cells.size(), 14);
        const QString date = cells.at(1); // dd/mm/yyyy
        // The shown date is turned back into the stored form, so "05/02/2024" becomes "20240205"
        // and can be compared with the database's text as it is. Column 12 is the staff number.
        shown << cells.at(12) + QLatin1Char('|') + date.mid(6, 4) + date.mid(3, 2) + date.left(2);
    }
    const QStringList expected = recordsInOrder(QStringLiteral("dp_code, at_name, at_date"));
    // This check keeps two empty lists from passing as equal.
    ASSERT_EQ(expected.size(), ScaleHolders * ScaleDays);
    EXPECT_EQ(shown, expected);
    // Each record's own values stand in their cells: name, times, minutes, hours and card.
    StationDb &db = f->web.stationDb;
    TQuery q(db.Database2.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select at_name, in_time, out_time, late_min, total_wmin, card_number from pz_attnd order by dp_code, at_name, at_date"), true));
    qsizetype at = 0;
    // The same order as the page's, so the record and the row at the same position belong
    // together. The walk ends at the shorter of the two.
    for (q.First(); !q.Eof() && at < rows.size(); q.Next(), ++at) {
        const QStringList &cells = rows.at(at);
        const auto hhmm = [](const QString &t) { return t.left(2) + QLatin1Char(':') + t.mid(2, 2); };
        const QStringList want{q.Fields(0).AsString().trimmed(), hhmm(q.Fields(1).AsString()), hhmm(q.Fields(2).AsString()),
                               QString::number(q.Fields(3).AsInteger()), QString::asprintf("%6.2f", q.Fields(4).AsInteger() / 60.0),
                               q.Fields(5).AsString().trimmed()};
        const QStringList got{cells.at(2), cells.at(3), cells.at(4), cells.at(8), cells.at(10), cells.at(13)};
        // An assertion and not an expectation: one shifted row would otherwise report a difference
        // for nearly all the records after it.
        ASSERT_EQ(got, want) << "record " << at;
    }
    EXPECT_EQ(at, rows.size());
    ASSERT_FALSE(rows.isEmpty());
    // D1 comes before D2 in the order, so the first row belongs to Sales and the last to Works.
    EXPECT_EQ(rows.first().at(0), QStringLiteral("Sales"));
    EXPECT_EQ(rows.last().at(0), QStringLiteral("Works"));
    EXPECT_LT(s.LongestStill, 500);
    // Without an answered probe the longest wait would still be 0 and the limit below would hold
    // for no reason.
    EXPECT_GT(s.ProbesAnswered, 0);
    EXPECT_LT(s.LongestProbe, 500);
}

TEST_P(WebAttendanceScale, TheMonthlySheetHasOneRowPerHolderWithEveryDayWhileTheStationAnswers)
{
    const Served s = served("attnd2", "Dept1=Sales&Dept2=Works&d_date1=Feb&d_date2=2024&Stf1=A&Stf2=ZZZ");
    ASSERT_TRUE(s.Closed);
    const QString page = QString::fromUtf8(s.Body);
    const QList<QStringList> rows = tableRows(page);
    ASSERT_EQ(rows.size(), ScaleHolders);
    int absent = 0;
    QStringList staff;
    for (const QStringList &cells : rows) {
        // Three leading cells and one for each day, so a holder with a missing day would be
        // noticed here.
        ASSERT_EQ(cells.size(), 3 + ScaleDays);
        staff << cells.at(1);
        for (int d = 3; d < cells.size(); ++d) {
            // The filled table has no days off, holidays or leave, so absent and present are the
            // two letters that can occur.
            EXPECT_TRUE(cells.at(d) == QLatin1String("A") || cells.at(d) == QLatin1String("P")) << cells.at(d).toStdString();
            absent += cells.at(d) == QLatin1String("A");
        }
    }
    EXPECT_EQ(absent, countOf(QStringLiteral("select count(*) from pz_attnd where absent = 'Y'")));
    // Holders of one department after the other, each in name order, each once.
    QStringList expected;
    // The records of one holder stand together in this order, so comparing with the last entry is
    // enough to take each holder once.
    for (const QString &r : recordsInOrder(QStringLiteral("dp_code, at_name, at_date")))
        if (expected.isEmpty() || expected.last() != r.section(QLatin1Char('|'), 0, 0)) expected << r.section(QLatin1Char('|'), 0, 0);
    EXPECT_EQ(staff, expected);
    EXPECT_LT(s.LongestStill, 500);
    EXPECT_GT(s.ProbesAnswered, 0);
    EXPECT_LT(s.LongestProbe, 500);
}

// A browser that goes away before the page is sent stops the reading: the station goes on
// answering and the next browser gets the whole page.
TEST_P(WebAttendanceScale, ABrowserThatLeavesMidwayStopsTheReading)
{
    {
        // The inner block ends the first browser's life before the connections are counted.
        WebClient gone(f->web.server->ListeningPort());
        ASSERT_TRUE(gone.connected());
        const QByteArray form = "Dept1=Sales&Dept2=Works&d_date1=Feb&d_date2=2024&Stf1=A&Stf2=ZZZ";
        gone.send("POST /attnd2" + token.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(form.size()) +
                  "\r\n\r\n" + form);
        // The first piece of the table has arrived, so the answer is under way when the browser
        // leaves. Aborting any earlier could miss the reading altogether.
        ASSERT_TRUE(PumpUntil([&] { return gone.received.contains("<table"); }, 60000));
        // abort() drops the connection at once, without waiting for data still to be sent.
        gone.socket.abort();
    }
    // The result of the wait is not used here; the comparison that follows reports the number of
    // connections left if it ran out.
    PumpUntil([&] { return f->web.server->OpenConnections() == 0; }, 10000);
    EXPECT_EQ(f->web.server->OpenConnections(), 0);
    const Served s = served("attnd2", "Dept1=Sales&Dept2=Works&d_date1=Feb&d_date2=2024&Stf1=A&Stf2=ZZZ");
    ASSERT_TRUE(s.Closed);
    // The full number of rows shows that the broken-off reading has left nothing behind that
    // shortens the next page.
    EXPECT_EQ(tableRows(QString::fromUtf8(s.Body)).size(), ScaleHolders);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WebAttendanceScale, ::testing::Values(DbKind::Local, DbKind::Server), KindName);


} // namespace

TEST(WebReportText, Helpers)
{
    EXPECT_EQ(SeparateDate(QStringLiteral("20240305")), QStringLiteral("05/03/2024"));
    // The text is cut by position with no check of its length: "x" is all year, day and month are
    // empty, and the two slashes remain.
    EXPECT_EQ(SeparateDate(QStringLiteral("x")), QStringLiteral("//x"));
    EXPECT_EQ(AddColon(QStringLiteral("0830")), QStringLiteral("08:30"));
    // Four blanks stand for no time and give an empty text, not a lone colon.
    EXPECT_EQ(AddColon(QStringLiteral("    ")), QString());
    EXPECT_EQ(ExtractBracketText(QStringLiteral("a [word] b [c]")), QStringLiteral("word"));
    EXPECT_EQ(ExtractBracketText(QStringLiteral("no brackets")), QString());
    // A closing bracket before the opening one makes no pair, and an opening one without an end
    // gives nothing.
    EXPECT_EQ(ExtractBracketText(QStringLiteral("] [open")), QString());
    EXPECT_EQ(RecoverSpaces(QStringLiteral("a+b+")), QStringLiteral("a b "));
    EXPECT_EQ(WebMinutesAsHours(510), QStringLiteral("  8.50"));
    // The case of the letters does not matter, but the three letters have to be one whole month
    // name, as the next check shows.
    EXPECT_EQ(WebMonthOfAbbreviation(QStringLiteral("dec")), 12);
    EXPECT_EQ(WebMonthOfAbbreviation(QStringLiteral("anF")), 0);
    // A day that the month does not have gives an invalid date instead of rolling over into March.
    EXPECT_FALSE(WebPostedDate(QStringLiteral("31/02/2024")).isValid());
    EXPECT_EQ(WebPostedDate(QStringLiteral("29/02/2024")), QDate(2024, 2, 29));
    for (const QChar c : QStringLiteral("1234678ABCDEFGHIJKLMNOPQX")) EXPECT_TRUE(WebRedTransCode(QString(c))) << c.toLatin1();
    // Codes are compared with their case, so "a" is not red although "A" is. The empty code is not
    // red either.
    for (const char *c : {"0", "5", "9", "Y", "U", "a", ""}) EXPECT_FALSE(WebRedTransCode(QLatin1String(c))) << c;
}

// Every report cell is its text escaped for the page, whichever character needs it and
// wherever it stands; a text without one stands as it is, an empty one as a blank.
TEST(WebReportText, ReportCellsAreEscaped)
{
    // The last case is a letter outside ASCII, which needs no escaping and has to pass through
    // unchanged.
    const struct {
        const char *text, *cell;
    } cases[] = {{"Ann", "Ann"}, {"", "&nbsp;"}, {"<b>", "&lt;b&gt;"}, {"R&D", "R&amp;D"}, {"say \"hi\"", "say &quot;hi&quot;"},
                 {"O'Neil", "O&#39;Neil"}, {"end&", "end&amp;"}, {"\u00c7elik", "\u00c7elik"}};
    for (const auto &c : cases) {
        TWebAttendRow row;
        row.Name = QString::fromUtf8(c.text);
        const QString html = WebAttendRowHtml(row, 1);
        // The opening tag and the closing tag are part of the search, so the cell has to hold
        // exactly this text and nothing beside it.
        EXPECT_TRUE(html.contains(QStringLiteral("<td bgcolor=#99FF99>") + QString::fromUtf8(c.cell) + QStringLiteral("</td>"))) << c.text;
        // The same texts go through the monthly sheet, which builds its cells with a function of
        // its own. The third member is the holder's name.
        TWebSheetHolder holder{{}, {}, QString::fromUtf8(c.text), {}};
        EXPECT_TRUE(WebSheetRowHtml(holder, 28, 0).contains(QStringLiteral("<td bgcolor=#BBFFBB>") + QString::fromUtf8(c.cell) + QStringLiteral("</td>")))
            << c.text;
    }
}

TEST(WebReportText, StatusLetters)
{
    // Each row clears one more mark than the row before, which proves the order of precedence:
    // absent, off, holiday, leave, and present when none is left. The text "****" means no leave.
    struct Case {
        const char *Absent, *Off, *Hol, *Leave, Letter;
    } cases[] = {{"Y", "Y", "Y", "AL", 'A'}, {"N", "Y", "Y", "AL", 'O'}, {"N", "N", "Y", "AL", 'H'}, {"N", "N", "N", "AL", 'L'}, {"N", "N", "N", "****", 'P'}};
    for (const Case &c : cases)
        EXPECT_EQ(WebAttendStatus(QLatin1String(c.Absent), QLatin1String(c.Off), QLatin1String(c.Hol), QLatin1String(c.Leave)).Letter, QLatin1Char(c.Letter));
    // Presence is the plain case and brings no background colour of its own.
    EXPECT_TRUE(WebAttendStatus(QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("****")).Colour.isEmpty());
}
