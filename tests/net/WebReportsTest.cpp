// The history pages in the browser: the access report from the day's transactions, the daily
// attendance report and the monthly sheet from the attendance program's database, their
// filter forms and the online page; on both database kinds.
#include "AttendanceDb.h"
#include "WebPagesSupport.h"

#include "comm/trans/TransDayTables.h"
#include "net/web/WebReports.h"

#include <QRegularExpression>

namespace {

class WebReportsDb : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        f = std::make_unique<WebPagesFixture>(GetParam());
        ASSERT_TRUE(f->web.dbOk());
        reports = std::make_unique<TWebReports>(*f->web.server, f->pages);
        InstallWebReports(*f->web.server, *reports);
        token = f->session(QStringLiteral("Bob"), QString(19, QLatin1Char('Y')));
    }
    void TearDown() override
    {
        attendance.reset();
        reports.reset();
        f.reset();
    }
    bool sql() const { return GetParam() == DbKind::Server; }
    QString post(const QString &command, const QByteArray &body) { return f->body(f->web.post(command + token, body)); }
    QString get(const QString &command) { return f->body(f->web.get(command + token)); }
    // One transaction of the day in the table the station keeps for it.
    void tran(const QDate &day, const char *device, const char *hhmm, const char *code, const char *name)
    {
        QVariantMap p{{QStringLiteral("d"), QLatin1String(device)}, {QStringLiteral("c"), QLatin1String(code)}, {QStringLiteral("n"), QLatin1String(name)}};
        if (sql()) {
            p.insert(QStringLiteral("dt"), day.toString(QStringLiteral("yyyyMMdd")));
            p.insert(QStringLiteral("t"), QLatin1String(hhmm));
            ASSERT_TRUE(f->exec(QStringLiteral("insert into trans (Device_Name, Date, Time, Trans_Code, Name) values (:d, :dt, :t, :c, :n)"), p));
            return;
        }
        const QString table = TTransDayTables::TableFor(day, Now().date());
        ASSERT_TRUE(TTransDayTables(f->web.stationDb).EnsureDayTable(table));
        p.insert(QStringLiteral("dt"), day);
        p.insert(QStringLiteral("t"), QString::fromLatin1(hhmm).left(2) + QLatin1Char(':') + QString::fromLatin1(hhmm).mid(2));
        ASSERT_TRUE(f->exec(QStringLiteral("insert into ") + table + QStringLiteral(" (\"Device Name\", \"Date\", \"Time\", \"Trans Code\", Name) "
                                                                                   "values (:d, :dt, :t, :c, :n)"),
                            p));
    }
    static QByteArray accessFilter(const QDate &day, const char *option = "All+Transactions", const char *device = "Door1")
    {
        return QByteArray("Ctrl_opt=") + device + "&Ctrl_opt2=Door1&d_date1=" + day.toString(QStringLiteral("dd/MM/yyyy")).toLatin1() +
               "&d_date2=01/01/2000&Tran_opt=" + option;
    }
    void attendanceDb()
    {
        attendance = std::make_unique<AttendanceDb>(f->web.folder, GetParam(), f->web.stationDb);
        ASSERT_TRUE(attendance->ok());
        attendance->department(QStringLiteral("D1"), QStringLiteral("Sales"));
        attendance->department(QStringLiteral("D2"), QStringLiteral("Works"));
    }
    static QByteArray dailyFilter(const char *from, const char *to)
    {
        return QByteArray("Dept1=Sales&Dept2=Works&d_date1=") + from + "&d_date2=" + to + "&Stf1=A&Stf2=ZZZ";
    }
    // The status cells of the sheet's first holder, one per day column.
    static QStringList sheetCells(const QString &page)
    {
        static const QRegularExpression cell(QStringLiteral("<td align=center bgcolor=#[0-9A-F]{6}>([^<]*)</td>"));
        QStringList out;
        for (auto it = cell.globalMatch(page); it.hasNext();) out << it.next().captured(1);
        return out;
    }
    static int headingCount(const QString &page) { return int(page.count(QStringLiteral("<td bgcolor=#009F00>"))); }

    std::unique_ptr<WebPagesFixture> f;
    std::unique_ptr<TWebReports> reports;
    std::unique_ptr<AttendanceDb> attendance;
    QString token;
};

TEST_P(WebReportsDb, TheAccessReportReadsTheDaysTransactions)
{
    const QDate today = Now().date(), yesterday = today.addDays(-1);
    tran(yesterday, "Door1", "0800", "0", "Yesterday In");
    tran(today, "Door1", "0900", "9", "Today Out");
    tran(today, "Door2", "0905", "0", "Elsewhere");
    QString page = post(QStringLiteral("tranlist1"), accessFilter(yesterday));
    EXPECT_TRUE(page.contains(QStringLiteral("Yesterday In")));
    EXPECT_FALSE(page.contains(QStringLiteral("Today Out")));
    EXPECT_TRUE(page.contains(QStringLiteral(">08:00<")));
    page = post(QStringLiteral("tranlist1"), accessFilter(today));
    EXPECT_TRUE(page.contains(QStringLiteral("Today Out")));
    EXPECT_FALSE(page.contains(QStringLiteral("Elsewhere")));
    EXPECT_TRUE(page.contains(QStringLiteral(">Valid Exit<")));
    EXPECT_TRUE(post(QStringLiteral("tranlist1"), accessFilter(today.addDays(-2))).contains(QStringLiteral("No Data")));
    if (!sql()) {
        EXPECT_TRUE(TTransDayTables(f->web.stationDb).TableExists(TTransDayTables::DatedName(yesterday)));
    }
}

TEST_P(WebReportsDb, InOutOnlyKeepsEntriesAndExitsAndTheSqlReportMarksAlarmsRed)
{
    const QDate today = Now().date();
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
    EXPECT_EQ(all.count(QStringLiteral("<font color=#FF0000>Refused</font>")), sql() ? 1 : 0);
    EXPECT_FALSE(all.contains(QStringLiteral("<font color=#FF0000>Entry")));
    EXPECT_FALSE(all.contains(QStringLiteral("<font color=#FF0000>Pulsed")));
}

TEST_P(WebReportsDb, ADateThatIsNoDateNamesNoTable)
{
    tran(Now().date(), "Door1", "0800", "0", "Entry");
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
    r.WorkMin = 510;
    r.Remark = QStringLiteral("came [late] today");
    attendance->record(r);
    r.Name = QStringLiteral("Gone");
    r.Staff = QStringLiteral("S2");
    attendance->record(r);
    attendance->holder(QStringLiteral("S2"), QStringLiteral("Gone"), QStringLiteral("20200101"));
    attendance->holder(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("20991231"));

    EXPECT_TRUE(post(QStringLiteral("attend"), dailyFilter("31/02/2024", "05/03/2024")).contains(QStringLiteral("Error: Invalid date format: 31/02/2024,05/03/2024")));
    const QString page = post(QStringLiteral("attend"), dailyFilter("01/03/2024", "31/03/2024"));
    EXPECT_TRUE(page.contains(QStringLiteral(">  8.50<")));
    EXPECT_TRUE(page.contains(QStringLiteral(">late<")));
    EXPECT_TRUE(page.contains(QStringLiteral(">Sales<")));
    EXPECT_TRUE(page.contains(QStringLiteral(">05/03/2024<")));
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
    r.Date = QStringLiteral("20240203");
    attendance->record(r);
    r.Date = QStringLiteral("20240210");
    r.OnLeave = QStringLiteral("AL");
    attendance->record(r);
    r.Date = QStringLiteral("2024021x");
    attendance->record(r);

    const QString feb = post(QStringLiteral("attnd2"), "Dept1=Sales&Dept2=Works&d_date1=Feb&d_date2=2024&Stf1=A&Stf2=ZZZ");
    EXPECT_EQ(headingCount(feb), 3 + 29);
    QStringList cells = sheetCells(feb);
    ASSERT_EQ(cells.size(), 29);
    EXPECT_EQ(cells.at(2), QStringLiteral("P"));
    EXPECT_EQ(cells.at(9), QStringLiteral("L"));
    EXPECT_EQ(cells.at(0), QStringLiteral("&nbsp;"));
    EXPECT_EQ(cells.count(QStringLiteral("&nbsp;")), 27);
    EXPECT_TRUE(feb.contains(QStringLiteral("A = Absent&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;P = Present")));

    r.Date = QStringLiteral("20231231");
    r.Absent = QStringLiteral("Y");
    attendance->record(r);
    const QString dec = post(QStringLiteral("attnd2"), "Dept1=Sales&Dept2=Works&d_date1=Dec&d_date2=2023&Stf1=A&Stf2=ZZZ");
    EXPECT_EQ(headingCount(dec), 3 + 31);
    cells = sheetCells(dec);
    ASSERT_EQ(cells.size(), 31);
    EXPECT_EQ(cells.at(30), QStringLiteral("A"));
    EXPECT_TRUE(dec.contains(QStringLiteral("bgcolor=#EE0000>A<")));
    for (const char *bad : {"d_date1=Feb&d_date2=x", "d_date1=Foo&d_date2=2024", "d_date1=anF&d_date2=2024"})
        EXPECT_TRUE(post(QStringLiteral("attnd2"), QByteArray("Dept1=Sales&Dept2=Works&") + bad + "&Stf1=A&Stf2=ZZZ").contains(QStringLiteral("Invalid date format")))
            << bad;
}

TEST_P(WebReportsDb, WithoutTheAttendanceDatabaseOrWithNoTMSThereIsNoReport)
{
    f->web.stationDb.Database2.Close();
    EXPECT_TRUE(post(QStringLiteral("attend"), dailyFilter("01/03/2024", "31/03/2024")).contains(QStringLiteral("No Data")));
    EXPECT_TRUE(post(QStringLiteral("attnd2"), "Dept1=a&Dept2=b&d_date1=Feb&d_date2=2024&Stf1=A&Stf2=B").contains(QStringLiteral("No Data")));
    QString filter = get(QStringLiteral("tmsrp2"));
    EXPECT_TRUE(filter.contains(QStringLiteral("<option selected>") + QString::number(Now().date().year()) + QStringLiteral("</option>")));
    EXPECT_TRUE(filter.contains(QStringLiteral("<option>2007</option>")));
    EXPECT_TRUE(filter.contains(QStringLiteral("<option>2026</option>")));
    EXPECT_FALSE(filter.contains(QStringLiteral("<option>2027</option>")));
    EXPECT_TRUE(get(QStringLiteral("tmsrep")).contains(QStringLiteral("name=\"d_date2\"")));
    IniCfg.WebServer.NoTMS = true;
    filter = get(QStringLiteral("tmsrep"));
    EXPECT_FALSE(filter.contains(QStringLiteral("<form")));
    EXPECT_TRUE(filter.contains(QStringLiteral("title2.jpg")));
}

TEST_P(WebReportsDb, TheFilterAndOnlinePages)
{
    f->addReader(QStringLiteral("Door1"));
    const QString filter = get(QStringLiteral("accrep"));
    EXPECT_TRUE(filter.contains(QStringLiteral("<select name=\"Ctrl_opt\"><option selected>Door1</option></select>")));
    EXPECT_TRUE(filter.contains(QStringLiteral("<option selected>All Transactions</option><option>In/Out Only</option>")));
    EXPECT_TRUE(filter.contains(QStringLiteral("action=\"Tranlist1?")));
    const QString online = get(QStringLiteral("oltran1"));
    EXPECT_TRUE(online.contains(QStringLiteral("data.xml\\u003f")));
    EXPECT_TRUE(online.contains(QStringLiteral("<div id=\"tran\"></div>")));
    EXPECT_TRUE(online.contains(QStringLiteral("Online Transaction Monitor")));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WebReportsDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace

TEST(WebReportText, Helpers)
{
    EXPECT_EQ(SeparateDate(QStringLiteral("20240305")), QStringLiteral("05/03/2024"));
    EXPECT_EQ(SeparateDate(QStringLiteral("x")), QStringLiteral("//x"));
    EXPECT_EQ(AddColon(QStringLiteral("0830")), QStringLiteral("08:30"));
    EXPECT_EQ(AddColon(QStringLiteral("    ")), QString());
    EXPECT_EQ(ExtractBracketText(QStringLiteral("a [word] b [c]")), QStringLiteral("word"));
    EXPECT_EQ(ExtractBracketText(QStringLiteral("no brackets")), QString());
    EXPECT_EQ(ExtractBracketText(QStringLiteral("] [open")), QString());
    EXPECT_EQ(RecoverSpaces(QStringLiteral("a+b+")), QStringLiteral("a b "));
    EXPECT_EQ(WebMinutesAsHours(510), QStringLiteral("  8.50"));
    EXPECT_EQ(WebMonthOfAbbreviation(QStringLiteral("dec")), 12);
    EXPECT_EQ(WebMonthOfAbbreviation(QStringLiteral("anF")), 0);
    EXPECT_FALSE(WebPostedDate(QStringLiteral("31/02/2024")).isValid());
    EXPECT_EQ(WebPostedDate(QStringLiteral("29/02/2024")), QDate(2024, 2, 29));
    for (const QChar c : QStringLiteral("1234678ABCDEFGHIJKLMNOPQX")) EXPECT_TRUE(WebRedTransCode(QString(c))) << c.toLatin1();
    for (const char *c : {"0", "5", "9", "Y", "U", "a", ""}) EXPECT_FALSE(WebRedTransCode(QLatin1String(c))) << c;
}

TEST(WebReportText, StatusLetters)
{
    struct Case {
        const char *Absent, *Off, *Hol, *Leave, Letter;
    } cases[] = {{"Y", "Y", "Y", "AL", 'A'}, {"N", "Y", "Y", "AL", 'O'}, {"N", "N", "Y", "AL", 'H'}, {"N", "N", "N", "AL", 'L'}, {"N", "N", "N", "****", 'P'}};
    for (const Case &c : cases)
        EXPECT_EQ(WebAttendStatus(QLatin1String(c.Absent), QLatin1String(c.Off), QLatin1String(c.Hol), QLatin1String(c.Leave)).Letter, QLatin1Char(c.Letter));
    EXPECT_TRUE(WebAttendStatus(QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("****")).Colour.isEmpty());
}
