// The access report on both kinds: the code letters, the sort clause and the server's
// statement; the local report table, history tables, the merge of day tables and its
// decision; the viewer's cells and the traffic counts.

#include "ReportsFixture.h"

#include "comm/trans/TransDayTables.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LongWork.h"
#include "core/TranCodes.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/Query.h"
#include "reports/access/AccessReport.h"
#include "reports/access/AccessReportTables.h"
#include "reports/access/AccessRows.h"
#include "reports/access/TableFile.h"
#include "reports/access/TransMerge.h"
#include "reports/export/TransExport.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <thread>
#include <tuple>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSet>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

QString only(int position)
{
    QString s(30, QLatin1Char('0'));
    s[position - 1] = QLatin1Char('1');
    return s;
}

TEST(AccessReportCodes, PositionsGiveTheirLetters)
{
    const struct {
        QString select;
        QString codes;
    } cases[] = {
        {only(1), "0mnop"},
        {only(30), "abcdgRSTU[]\\/"},
        {only(10), "9qrst"},
        {only(11), "A"},
        {QString(30, '0'), ""},
    };
    for (const auto &c : cases) EXPECT_EQ(SelectedTransCodes(c.select), c.codes) << c.select.toStdString();
    EXPECT_FALSE(SelectedTransCodes(QString(30, '1')).contains(QLatin1Char('h')));
}

TEST(AccessReportSort, ThreeEqualKeysGiveTheFieldOnce)
{
    EXPECT_EQ(ReportSortOrder({0, 0, 0}, true, false), "ORDER BY Device_Name");
    EXPECT_EQ(ReportSortOrder({0, 0, 0}, false, false), "ORDER BY TRVIEW.\"Device Name\"");
    EXPECT_EQ(ReportSortOrder({0, 1, 0}, true, false), "ORDER BY Device_Name, Date,Time");
    EXPECT_EQ(ReportSortOrder({1, 1, 1}, false, true), "ORDER BY TRVIEW.\"Date\", TRVIEW.\"Time\", TRVIEW.\"SeqNo\"");
    // Keys outside the fixed list add nothing.
    EXPECT_EQ(ReportSortOrder({99, -1, 42}, true, false), "");
}

TEST(AccessReportStatement, NoRangeAllCodesHoldsDateTimeAndCodesOnly)
{
    TAccessCriteria c;
    c.From = QDate(2024, 2, 1);
    c.To = QDate(2024, 2, 3);
    c.Time1 = QTime(9, 0);
    c.Time2 = QTime(17, 0);
    c.SortKeys = {99, 99, 99};
    const TBoundStatement s = AccessReportStatement(c, false);
    EXPECT_EQ(s.Sql.left(s.Sql.indexOf(" and trans_code")),
              "select * from trans where date >= :d1 and date <= :d2 and time >= :t1 and time <= :t2");
    EXPECT_TRUE(s.Sql.endsWith(")")) << s.Sql.toStdString();
    EXPECT_EQ(s.Sql.count(" and "), 4);
    EXPECT_EQ(s.Params.value("t1").toString(), "090000");
    EXPECT_EQ(s.Params.value("t2").toString(), "170059");
    EXPECT_EQ(s.Params.value("d1").toString(), "20240201");

    // All codes off: no code line at all.
    c.TransSelect = QString(30, '0');
    EXPECT_FALSE(AccessReportStatement(c, false).Sql.contains("trans_code"));

    // A ticked range with one end only adds nothing; both ends add bound values.
    c.Ranges[size_t(TAccessRangeKind::Card)] = {true, "000100", {}};
    EXPECT_FALSE(AccessReportStatement(c, false).Sql.contains("card_no"));
    c.Ranges[size_t(TAccessRangeKind::Name)] = {true, "O'Brien", "Z'"};
    const TBoundStatement n = AccessReportStatement(c, false);
    EXPECT_TRUE(n.Sql.contains("name >= :r3a and name <= :r3b"));
    EXPECT_FALSE(n.Sql.contains("O'Brien"));
    c.Ranges[size_t(TAccessRangeKind::User1)] = {true, "A", "B"};
    EXPECT_TRUE(AccessReportStatement(c, true).Sql.contains("(user1='' or (user1 >= :r4a and user1 <= :r4b))"));
    // A reader's own window limits the report to that reader.
    c.ReaderPreset = "DOOR1";
    const TBoundStatement r = AccessReportStatement(c, false);
    EXPECT_TRUE(r.Sql.contains("device_name >= :r0a"));
    EXPECT_EQ(r.Params.value("r0b").toString(), "DOOR1");
}

TEST(AccessReportDates, WrongOrderIsRefused)
{
    EXPECT_EQ(AccessReportDateError(QDate(2024, 2, 3), QDate(2024, 2, 1)), "<To Date> may not be earlier than <From Date>.");
    EXPECT_TRUE(AccessReportDateError(QDate(2024, 2, 1), QDate(2024, 2, 1)).isEmpty());
}

TEST(AccessReportViewer, CellRules)
{
    TAccessViewRow local{{"date", "time", "device name", "card no", "name", "trans text"},
                         {"2024-02-01", "09:30:00", "DOOR1", "000123", "Pin Code Entry  ", "0 Valid Entry"}};
    EXPECT_EQ(AccessViewCellText(local, 3, false), "******");
    EXPECT_EQ(AccessViewCellText(local, 1, false), "01/02/2024");
    TAccessViewRow server{{"date", "time", "card_no", "name", "trans_code"}, {"20240201", "093000", "000123", "Pin Code Entry", "5"}};
    EXPECT_EQ(AccessViewCellText(server, 3, true), "000123");
    EXPECT_EQ(AccessViewCellText(server, 2, true), "09:30");
    EXPECT_EQ(AccessViewCellText(server, 1, true), "01/02/2024");
    EXPECT_EQ(AccessViewRowColour(server, true), QColor(Qt::black));
    for (const char *red : {"1", "2", "3", "4", "6", "7", "8"}) {
        server.Values[4] = red;
        EXPECT_EQ(AccessViewRowColour(server, true), QColor(Qt::red)) << red;
    }
}

TEST(AccessReportListings, TrafficTotalSkipsBlankCounts)
{
    const TLaidReport laid = TrafficFlowListing({{"DOOR1", "3", "", "2"}}, "From").Layout();
    ASSERT_EQ(laid.Lines.size(), 1);
    EXPECT_EQ(laid.Lines[0].last(), "5");
}

class AccessReportKind : public ReportKindTest {
protected:
    void SetUp() override
    {
        ReportKindTest::SetUp();
        TestClock::Set(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
        // The code texts the station really has, as its start loads them.
        if (kind) db.GetTranCodeFromTable();
    }
    void TearDown() override
    {
        TranCodes.count = 0;
        TestClock::Release();
        ReportKindTest::TearDown();
    }
    // One transaction; date "yyyy-mm-dd", time "hh:mm" or "hh:mm:ss".
    void trans(const QString &table, const QString &date, const QString &time, const QString &device, const QString &code,
               const QString &staff = "1", const QString &name = "Holder")
    {
        const QDate d = QDate::fromString(date, "yyyy-MM-dd");
        const QTime t = QTime::fromString(time, time.size() > 5 ? "HH:mm:ss" : "HH:mm");
        if (server()) {
            exec("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code) values (:s,:t,'000123',:d,:v,:n,:st,:c)",
                 {{"s", QString::number(++seq_)}, {"t", t.toString("HHmmss")}, {"d", d.toString("yyyyMMdd")}, {"v", device},
                  {"n", name}, {"st", staff}, {"c", code}});
            return;
        }
        TTransDayTables tables(db);
        if (!tables.TableExists(table)) tables.CreateFromTemplate(table);
        exec("insert into \"" + table + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                                        "values (:s,:v,:d,:t,'000123',:n,:st,:c)",
             {{"s", ++seq_}, {"v", device}, {"d", date}, {"t", t.toString("HH:mm:ss")}, {"n", name}, {"st", staff}, {"c", code}});
    }
    int count(const QString &table)
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, "select count(*) as n from \"" + table + "\"", true)) return -1;
        return q.Fields(0).AsInteger();
    }
    QStringList column(const QString &sql, const QString &field)
    {
        TQuery q(db.Database1.DatabaseName);
        QStringList out;
        if (!db.RunSQL(q, sql, true)) return out;
        for (q.First(); !q.Eof(); q.Next()) out << q.FieldByName(field).AsString().trimmed();
        return out;
    }
    // The staff numbers of the merged file in the data folder, in its stored order.
    static QStringList staffInMergedFile()
    {
        QStringList inFile;
        {
            QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", "mergedfile");
            file.setDatabaseName(QDir(DataFolder()).filePath(TAccessReportTables::MergeTarget()));
            if (file.open()) {
                QSqlQuery q(file);
                if (q.exec("select \"Staff No\" from \"AcReport\" order by rowid"))
                    while (q.next()) inFile << q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase("mergedfile");
        return inFile;
    }
    int seq_ = 0;
};

// 1 to 3 February, 09:00 to 17:00: the server applies the time window to each day, the
// local tables read one continuous window.
TEST_P(AccessReportKind, TimeWindowPerKind)
{
    trans("TR240201", "2024-02-01", "08:00", "DOOR1", "0", "S1");
    trans("TR240201", "2024-02-01", "10:00", "DOOR1", "0", "S2");
    trans("TR240202", "2024-02-02", "08:00", "DOOR1", "0", "S3");
    trans("TR240203", "2024-02-03", "16:59", "DOOR1", "0", "S4");
    trans("TR240203", "2024-02-03", "17:00", "DOOR1", "0", "S5");
    trans("TR240203", "2024-02-03", "18:00", "DOOR1", "0", "S6");
    TAccessCriteria c;
    c.From = QDate(2024, 2, 1);
    c.To = QDate(2024, 2, 3);
    c.Time1 = QTime(9, 0);
    c.Time2 = QTime(17, 0);
    c.SortKeys = {1, 1, 1};
    if (server()) {
        TAccessRows rows(db, AccessReportStatement(c, false), "seqno");
        ASSERT_TRUE(rows.Open());
        QStringList staff;
        for (const TAccessViewRow &r : rows.All()) staff << r.Value("staff_no").trimmed();
        EXPECT_EQ(staff, QStringList({"S2", "S4", "S5"}));
        return;
    }
    TAccessReportTables tables(db, Date());
    ASSERT_TRUE(tables.MergeFilesIfNeeded(c.From, c.To));
    EXPECT_TRUE(tables.HistoryOpen);
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(tables.AddTransReport(c), 4);
    // The days are read where they are; their merged file is whole once the report is.
    EXPECT_TRUE(QFile::exists(QDir(DataFolder()).filePath("AcReport.db")));
    TAccessRows rows(db, {"select * from trview " + ReportSortOrder(c.SortKeys, false, false), {}}, "rowid");
    ASSERT_TRUE(rows.Open());
    QStringList staff;
    for (const TAccessViewRow &r : rows.All()) staff << r.Value("staff no");
    EXPECT_EQ(staff, QStringList({"S2", "S3", "S4", "S5"}));
    EXPECT_EQ(rows.Row(0).Value("trans text"), "Valid Entry");
    EXPECT_EQ(TTransTextCodes().CodeOf("Valid Entry"), QChar('0'));
}

// Codes that differ only by letter case stay apart, although the server's texts compare
// without case.
// The to-time takes in its whole minute: the report and the export of the same window give
// the same rows at every boundary of a day, on both kinds.
TEST_P(AccessReportKind, TheToMinuteIsWholeAndTheReportAndTheExportAgree)
{
    const struct {
        const char *date, *time, *staff;
    } rows[] = {{"2024-01-31", "23:59:59", "BEFORE"}, {"2024-02-01", "00:00:00", "MID1"},  {"2024-02-01", "00:00:59", "MID1S"},
                {"2024-02-01", "12:00:30", "NOON"},   {"2024-02-01", "23:58:59", "E0"},    {"2024-02-01", "23:59:00", "E1"},
                {"2024-02-01", "23:59:59", "E2"},     {"2024-02-02", "00:00:00", "MID2"},  {"2024-02-02", "23:59:59", "F2"},
                {"2024-02-03", "00:00:00", "AFTER"}};
    for (const auto &r : rows) trans("TR" + QDate::fromString(r.date, "yyyy-MM-dd").toString("yyMMdd"), r.date, r.time, "DOOR1", "0", r.staff);
    exec("insert into rdrmain (Tag_Name) values ('DOOR1')", {});
    const struct {
        const char *what;
        QDate to;
        QTime from, until;
        QStringList staff;
    } cases[] = {
        {"a whole day", QDate(2024, 2, 1), QTime(0, 0), QTime(23, 59), {"MID1", "MID1S", "NOON", "E0", "E1", "E2"}},
        {"two whole days", QDate(2024, 2, 2), QTime(0, 0), QTime(23, 59), {"MID1", "MID1S", "NOON", "E0", "E1", "E2", "MID2", "F2"}},
        {"the last minute", QDate(2024, 2, 1), QTime(23, 59), QTime(23, 59), {"E1", "E2"}},
        {"the first minute", QDate(2024, 2, 1), QTime(0, 0), QTime(0, 0), {"MID1", "MID1S"}},
        {"one minute at noon", QDate(2024, 2, 1), QTime(12, 0), QTime(12, 0), {"NOON"}},
        {"up to the minute before the last", QDate(2024, 2, 1), QTime(0, 0), QTime(23, 58), {"MID1", "MID1S", "NOON", "E0"}},
    };
    for (const auto &c : cases) {
        TAccessCriteria crit;
        crit.From = QDate(2024, 2, 1);
        crit.To = c.to;
        crit.Time1 = c.from;
        crit.Time2 = c.until;
        crit.SortKeys = {1, 1, 1};
        QStringList report;
        std::optional<TAccessReportTables> tables;
        std::unique_ptr<TAccessRows> r;
        if (server()) {
            r = std::make_unique<TAccessRows>(db, AccessReportStatement(crit, false), "seqno");
            ASSERT_TRUE(r->Open()) << c.what;
            for (const TAccessViewRow &row : r->All()) report << row.Value("staff_no").trimmed();
        } else {
            tables.emplace(db, Date());
            ASSERT_TRUE(tables->MergeFilesIfNeeded(crit.From, crit.To)) << c.what;
            ASSERT_TRUE(tables->DeleteTransReport()) << c.what;
            tables->AddTransReport(crit);
            r = std::make_unique<TAccessRows>(db, TBoundStatement{"select * from trview " + ReportSortOrder(crit.SortKeys, false, false), {}}, "rowid");
            QString error;
            ASSERT_TRUE(r->Open(&error)) << c.what << error.toStdString();
            for (const TAccessViewRow &row : r->All()) report << row.Value("staff no").trimmed();
        }
        EXPECT_EQ(report, c.staff) << c.what;
        // The transaction listing printed from the viewer, read as its pages are laid out.
        TAccessListingOptions listingOptions;
        listingOptions.Server = server();
        const TBandReport listing = AccessTransactionListing(*r, listingOptions);
        const int staffColumn = int(listing.Data->Columns().indexOf("staff"));
        ASSERT_GE(staffColumn, 0) << c.what;
        QStringList listed;
        listing.Data->Rewind();
        for (QStringList values; listing.Data->Next(values);) listed << values.value(staffColumn).trimmed();
        EXPECT_EQ(listed, c.staff) << c.what;
        // The traffic flow listing of the same window counts the same valid entries.
        ASSERT_GE(CountTraffic(db, server(), {crit.From, crit.To, crit.Time1, crit.Time2}, r->Statement(), server()), 0) << c.what;
        TQuery traffic(db.Database1.DatabaseName);
        const QString entries = db.RunSQL(traffic, "select count1 from traffic where tag_name = 'DOOR1'", true) ? traffic.Fields(0).AsString().trimmed() : "0";
        EXPECT_EQ(entries, QString::number(c.staff.size())) << c.what;
        TExportSelection sel;
        sel.From = crit.From;
        sel.To = crit.To;
        sel.FromTime = c.from;
        sel.ToTime = c.until;
        TExportSource src(db, sel);
        QStringList exported;
        if (src.Open())
            for (TExportRow row; src.Next(row);) exported << row.F[size_t(TExportField::StaffNo)];
        EXPECT_EQ(exported, c.staff) << c.what;
    }
}

TEST_P(AccessReportKind, CodesKeepTheirLetterCase)
{
    const QString today = Date().toString("yyyy-MM-dd");
    trans("Trans", today, "10:00", "DOOR1", "A", "SENSOR");
    trans("Trans", today, "10:01", "DOOR1", "a", "LOGIN");
    TAccessCriteria c;
    c.From = c.To = Date();
    c.TransSelect = only(11);
    const std::unique_ptr<TAccessRows> rows = OpenAccessRows(db, server(), c, 1, false);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->Count(), 1);
    EXPECT_EQ(rows->Row(0).Value(server() ? "staff_no" : "staff no").trimmed(), "SENSOR");
}

// The cases that concern the local edition's tables and files only.
class AccessReportLocal : public AccessReportKind {};

// A day of more rows than one slice takes is filled by stretches of its rows: every row of
// the day once, none of another day, each stretch in time order, with gaps in the row ids
// and the rows stored against their time order.
TEST_P(AccessReportLocal, ADayOfManyRowsFillsEveryRowOnceBySlices)
{
    const QString today = Date().toString("yyyy-MM-dd");
    trans("Trans", Date().addDays(-1).toString("yyyy-MM-dd"), "10:00", "DOOR1", "0"); // another day
    exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 70000) insert into \"Trans\" "
         "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Staff No\", \"Trans Code\") "
         "select i, 'DOOR1', '" + today + "', printf('%02d:%02d:%02d', ((70000 - i) / 3600) % 24, ((70000 - i) / 60) % 60, (70000 - i) % 60), "
         "'S' || i, '0' from g");
    exec("delete from \"Trans\" where \"SeqNo\" % 1000 = 7"); // gaps in the row ids
    const QStringList want = column("select * from \"Trans\" where \"Date\" = '" + today + "' order by \"Staff No\"", "Staff No");
    ASSERT_EQ(want.size(), 69930);
    TAccessCriteria c;
    c.From = c.To = Date();
    TAccessReportTables tables(db, Date());
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(tables.AddTransReport(c), want.size());
    EXPECT_EQ(column("select * from TRVIEW order by \"Staff No\"", "Staff No"), want);
    // Sorted by the report's date and time, the rows come in their time order.
    const QStringList times = column("select * from TRVIEW " + ReportSortOrder({1, 1, 1}, false, false), "Time");
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

// The report table is read in the order the person chose from its first row: for every key
// and the extended table's date, time and sequence, the engine walks an index in that order
// instead of sorting every row before the first comes (the preview's first page waited for
// that sort), and the viewer and the listing give exactly the rows of a plain sort of the
// table, ties in the order the rows were stored.
TEST_P(AccessReportLocal, TheReportIsReadInItsOrderWithoutASortAndAsAPlainSortGivesIt)
{
    TTransDayTables(db).MakeTranFile();
    const QString today = Date().toString("yyyy-MM-dd");
    exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 400) insert into \"Trans\" "
         "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"user1\", \"user2\", \"Trans Code\") "
         "select 1000 - i, 'DOOR' || (i % 4), '" + today + "', printf('%02d:%02d:00', 8 + (i * 7) % 5, (i * 13) % 3), printf('%06d', i % 37), "
         "'Holder ' || (i % 11), printf('S%04d', i), 'Dept' || (i % 3), 'Pos' || (i % 5), case when i % 3 = 0 then '9' else '0' end from g");
    const struct {
        std::array<int, 3> keys;
        bool extended;
    } cases[] = {{{0, 1, 0}, false}, {{1, 1, 1}, false}, {{2, 0, 1}, false}, {{3, 4, 5}, false}, {{4, 6, 7}, false},
                 {{5, 7, 2}, false}, {{6, 3, 0}, false}, {{7, 5, 1}, false}, {{1, 0, 0}, true},   {{0, 1, 2}, true}};
    for (const auto &k : cases) {
        const std::string what = QStringLiteral("keys %1 %2 %3%4").arg(k.keys[0]).arg(k.keys[1]).arg(k.keys[2]).arg(k.extended ? " extended" : "").toStdString();
        IniCfg.AccessReport.ExtendedTRView = k.extended;
        TAccessCriteria c;
        c.From = c.To = Date();
        c.SortKeys = k.keys;
        TAccessReportTables tables(db, Date());
        ASSERT_TRUE(tables.DeleteTransReport()) << what;
        ASSERT_EQ(tables.AddTransReport(c), 400) << what;
        const QString order = ReportSortOrder(k.keys, false, k.extended);
        const QStringList plan = column("explain query plan select * from trview " + order + ", rowid", "detail");
        ASSERT_FALSE(plan.isEmpty()) << what;
        EXPECT_FALSE(plan.join('\n').contains("TEMP B-TREE")) << what << "\n" << plan.join('\n').toStdString();
        const QStringList want = column("select * from trview not indexed " + order + ", rowid", "Staff No");
        ASSERT_EQ(want.size(), 400) << what;
        TAccessRows rows(db, {"select * from trview " + order, {}}, "rowid");
        ASSERT_TRUE(rows.Open()) << what;
        QStringList viewed;
        for (const TAccessViewRow &r : rows.All()) viewed << r.Value("staff no");
        EXPECT_EQ(viewed, want) << what;
        EXPECT_EQ(rows.Row(399).Value("staff no"), want.last()) << what;
        const TBandReport listing = AccessTransactionListing(rows, {});
        const qsizetype staffColumn = listing.Data->Columns().indexOf("staff");
        QStringList listed;
        listing.Data->Rewind();
        for (QStringList values; listing.Data->Next(values);) listed << values.value(staffColumn);
        EXPECT_EQ(listed, want) << what;
    }
}

// Many rows of a day share few times and are stored against their time order: the report
// table takes every row once, in date, time and stored order across the stretches, from
// today's table and from a past day's table read through the merge, whether that table has
// its time key or is a table from before it without any index, and the View builds no index
// over the past day's rows.
TEST_P(AccessReportLocal, RowsOfEqualTimesFillInTimeAndStoredOrderAcrossStretches)
{
    TTransDayTables days(db);
    days.MakeTranFile();
    const auto fill = [&](const QString &table, const QDate &day) {
        if (!days.TableExists(table)) days.CreateFromTemplate(table);
        exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 45000) insert into \"" + table + "\" "
             "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Staff No\", \"Trans Code\") "
             "select i, 'DOOR1', '" + day.toString("yyyy-MM-dd") + "', printf('10:00:%02d', 2 - i % 3), 'S' || i, '0' from g");
    };
    const struct {
        const char *what;
        QDate day;
        bool keyed;
    } cases[] = {{"today", Date(), true}, {"today without the key", Date(), false}, {"a past day", Date().addDays(-3), true},
                 {"a past day from before the key", Date().addDays(-3), false}};
    for (const auto &k : cases) {
        const QString table = TTransDayTables::TableFor(k.day, Date());
        if (days.TableExists(table)) exec("delete from \"" + table + "\"");
        fill(table, k.day);
        if (!k.keyed) {
            days.DropIndexes(table);
            days.DropTimeKey(table);
        }
        const QStringList want = column("select * from \"" + table + "\" order by \"Date\", \"Time\", rowid", "Staff No");
        ASSERT_EQ(want.size(), 45000) << k.what;
        TAccessCriteria c;
        c.From = c.To = k.day;
        TAccessReportTables tables(db, Date());
        if (k.day != Date()) ASSERT_TRUE(tables.MergeFilesIfNeeded(c.From, c.To)) << k.what;
        ASSERT_TRUE(tables.DeleteTransReport()) << k.what;
        EXPECT_EQ(tables.AddTransReport(c), want.size()) << k.what;
        const QStringList got = column("select * from TRVIEW order by rowid", "Staff No");
        if (k.keyed || k.day != Date()) {
            EXPECT_EQ(got, want) << k.what;
        } else {
            // A table without its key goes in by stretches of its row ids, each in time order.
            QStringList a = got, b = want;
            a.sort();
            b.sort();
            EXPECT_EQ(a, b) << k.what;
        }
        if (k.day != Date() && !k.keyed)
            EXPECT_EQ(column("select name from sqlite_master where type = 'index' and tbl_name = '" + table + "'", "name"), QStringList()) << k.what;
        if (k.day == Date() && !k.keyed) days.AddIndexes(table);
    }
}

// Two past days of more rows than a stretch takes, their rows sharing few times and stored
// against their time order: a View over both takes every row once in date, time and stored
// order, each stretch bounded through the time key within its day; a View again over
// another range puts the first's report, merged table and work table away by stretches and
// holds exactly the rows of its own range, in the same order. The report's and the merge's
// own commits do not wait for the disk, but whenever the station's events run between two of
// them (where a record saved meanwhile commits) the connection is outside any transaction and
// its commits wait for the disk again.
TEST_P(AccessReportLocal, ViewsOverLargeDaysKeepEveryRowInOrderAndAgainOverAnotherRange)
{
    TTransDayTables days(db);
    const QDate first = Date().addDays(-5), second = Date().addDays(-4);
    QStringList wantFirst, wantSecond;
    for (const QDate &day : {first, second}) {
        const QString table = TTransDayTables::TableFor(day, Date());
        days.CreateFromTemplate(table);
        exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 25000) insert into \"" + table + "\" "
             "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Staff No\", \"Trans Code\") "
             "select i, 'DOOR1', '" + day.toString("yyyy-MM-dd") + "', printf('%02d:00:%02d', 23 - i % 24, 2 - i % 3), '" + day.toString("dd") + "-' || i, '0' from g");
        (day == first ? wantFirst : wantSecond) = column("select * from \"" + table + "\" order by \"Date\", \"Time\", rowid", "Staff No");
    }
    ASSERT_EQ(wantFirst.size() + wantSecond.size(), 50000);
    TAccessReportTables tables(db, Date());
    int shown = 0;
    const int fullSync = db.Database1.CommitSyncLevel();
    ASSERT_EQ(fullSync, 2);
    QSet<int> syncBetween;
    // The log's checkpoint threshold of the station's connection: the fill leaves its
    // checkpoints to a thread aside, and gives them back.
    const auto autoCheckpoint = [this] { return column("pragma wal_autocheckpoint", "wal_autocheckpoint").value(0); };
    const QString ownCheckpoints = autoCheckpoint();
    ASSERT_EQ(ownCheckpoints, "1000");
    QSet<QString> checkpointsBetween;
    TAccessFillProgress p;
    p.Counts = [&](int, int) {
        ++shown;
        syncBetween.insert(db.Database1.CommitSyncLevel());
        checkpointsBetween.insert(autoCheckpoint());
    };
    const auto view = [&](const QDate &from, const QDate &to) {
        TAccessCriteria c;
        c.From = from;
        c.To = to;
        EXPECT_TRUE(tables.MergeFilesIfNeeded(c.From, c.To, p));
        EXPECT_TRUE(tables.DeleteTransReport(p));
        return tables.AddTransReport(c, p);
    };
    EXPECT_EQ(view(first, second), 50000);
    EXPECT_EQ(column("select * from TRVIEW order by rowid", "Staff No"), wantFirst + wantSecond);
    EXPECT_EQ(view(second, second.addDays(1)), 25000);
    EXPECT_EQ(column("select * from TRVIEW order by rowid", "Staff No"), wantSecond);
    // The second range's rows are all in one day table: they are read where they are (no
    // merged copy of them is left), and the merged file holds exactly them, in stored order.
    EXPECT_EQ(count(TAccessReportTables::ImportName()), -1);
    EXPECT_EQ(staffInMergedFile(), column("select * from \"" + TTransDayTables::TableFor(second, Date()) + "\" order by rowid", "Staff No"));
    EXPECT_GT(shown, 0);
    EXPECT_EQ(syncBetween, QSet<int>{fullSync});
    EXPECT_EQ(db.Database1.CommitSyncLevel(), fullSync);
    EXPECT_TRUE(checkpointsBetween.contains("0"));
    EXPECT_EQ(autoCheckpoint(), ownCheckpoints);
}

// A View over past days read in their own tables writes the merged file meanwhile: a cancel
// of the fill, or a file that cannot take its name, leaves no file and no work copy in the
// data folder, the failure names its cause, the history is closed again, and the next View
// over the same day merges it afresh and writes the whole file.
TEST_P(AccessReportLocal, TheMergedFileWrittenMeanwhileLeavesNothingWhenCancelledOrFailing)
{
    const QDate day = Date().addDays(-2), dayBefore = day.addDays(-1);
    const QString table = TTransDayTables::TableFor(day, Date()), tableBefore = TTransDayTables::TableFor(dayBefore, Date());
    for (const auto &[t, d, n] : {std::tuple{table, day, 120000}, std::tuple{tableBefore, dayBefore, 30000}}) {
        TTransDayTables(db).CreateFromTemplate(t);
        exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < " + QString::number(n) + ") insert into \"" + t + "\" "
             "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Staff No\", \"Trans Code\") "
             "select i, 'DOOR1', '" + d.toString("yyyy-MM-dd") + "', printf('%02d:%02d:%02d', (i / 3600) % 24, (i / 60) % 60, i % 60), 'S' || i, '0' from g", {});
    }
    const QString target = QDir(DataFolder()).filePath(TAccessReportTables::MergeTarget());
    // Whatever the merge left beside the data file: its file, a work copy, a journal.
    const auto left = [] {
        return QDir(DataFolder()).entryList({TAccessReportTables::MergeTarget() + "*"}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    enum class Road { CancelledAtOnce, CancelledWhileFilling, NoName, Whole };
    const struct {
        const char *what;
        Road road;
    } roads[] = {{"cancelled before the fill", Road::CancelledAtOnce},
                 {"cancelled while the report fills", Road::CancelledWhileFilling},
                 {"a folder where the file goes", Road::NoName},
                 {"whole", Road::Whole}};
    TAccessReportTables tables(db, Date());
    // The day alone, and the day with the one before it, each read in its own table.
    for (const bool twoDays : {false, true}) {
        SCOPED_TRACE(twoDays ? "two days" : "one day");
        TAccessCriteria c;
        c.From = twoDays ? dayBefore : day;
        c.To = day;
        const int all = twoDays ? 150000 : 120000;
        const auto fileRows = [&] {
            QStringList rows;
            if (twoDays) rows = column("select * from \"" + tableBefore + "\" order by rowid", "Staff No");
            return rows + column("select * from \"" + table + "\" order by rowid", "Staff No");
        };
        for (const auto &r : roads) {
            SCOPED_TRACE(r.what);
            QFile::remove(target);
            QDir(DataFolder()).rmdir(TAccessReportTables::MergeTarget());
            if (r.road == Road::NoName) ASSERT_TRUE(QDir(DataFolder()).mkdir(TAccessReportTables::MergeTarget()));
            bool filling = false, cancel = false;
            TAccessFillProgress p;
            // The fill's first count comes after its first slice, the file's work a few slices
            // from its end.
            p.Counts = [&](int, int) {
                if (filling && r.road == Road::CancelledWhileFilling) cancel = true;
            };
            p.Stopped = [&] { return cancel; };
            ASSERT_TRUE(tables.MergeFilesIfNeeded(c.From, c.To, p));
            EXPECT_EQ(tables.SourceTable(), twoDays ? tableBefore : table);
            ASSERT_TRUE(tables.DeleteTransReport(p));
            filling = true;
            if (r.road == Road::CancelledAtOnce) cancel = true;
            QString failure;
            int n = -2;
            try {
                n = tables.AddTransReport(c, p);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            if (r.road == Road::Whole) {
                EXPECT_EQ(n, all);
                EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
                EXPECT_EQ(left(), QStringList{TAccessReportTables::MergeTarget()});
                EXPECT_TRUE(tables.HistoryOpen);
                // The file holds the days' rows in their stored order.
                EXPECT_EQ(staffInMergedFile(), fileRows());
                tables.CloseHistory();
                continue;
            }
            if (r.road == Road::NoName) {
                EXPECT_EQ(n, -2);
                EXPECT_TRUE(failure.contains("Is a directory")) << failure.toStdString();
                EXPECT_EQ(tables.LastMessage, failure);
                EXPECT_EQ(left(), QStringList{TAccessReportTables::MergeTarget()}); // the folder alone
                EXPECT_TRUE(QFileInfo(target).isDir());
            } else {
                EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
                // A file that took its name before the cancel came stays whole, with the day it
                // covers; otherwise nothing of it is left.
                if (QFile::exists(target)) {
                    EXPECT_EQ(left(), QStringList{TAccessReportTables::MergeTarget()});
                    EXPECT_EQ(staffInMergedFile().size(), all);
                    EXPECT_TRUE(tables.HistoryOpen);
                    tables.CloseHistory();
                    continue;
                }
                EXPECT_EQ(left(), QStringList()) << left().join(',').toStdString();
            }
            // Nothing is taken as merged: the report reads today's table again until the next
            // View merges the day afresh.
            EXPECT_FALSE(tables.HistoryOpen);
            EXPECT_EQ(tables.SourceTable(), "Trans");
        }
    }
}

// A table file written aside, its rows put in by a fill of the caller's that runs until it is
// stopped: stopped, cancelled through the long work, or failing part-way, it leaves nothing
// beside its name (the failure's own words are told); whole, it takes its name with its rows.
TEST_P(AccessReportLocal, ATableFileWrittenAsideIsWholeOrLeavesNothing)
{
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath("aside.DB");
    const auto beside = [&] { return QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden); };
    enum class End { Stopped, Cancelled, Failing, Whole };
    const struct {
        const char *what;
        End end;
    } ends[] = {{"stopped", End::Stopped}, {"cancelled", End::Cancelled}, {"failing", End::Failing}, {"whole", End::Whole}};
    for (const auto &e : ends) {
        SCOPED_TRACE(e.what);
        QFile::remove(path);
        // One row a transaction, on and on, until the write is stopped; three rows for the
        // whole file; a failure after a few rows.
        const auto fill = [&e](const QString &connection, const QString &target, const std::function<bool(qint64)> &step) {
            TDatabase *on = TDatabase::Find(connection);
            if (!on) throw EDatabaseError("no connection");
            for (qint64 n = 1;; ++n) {
                TQuery ins(connection);
                ins.SetSQL("insert into " + target + " (\"SeqNo\", \"Staff No\") values (:n, :s)");
                ins.SetParams({{"n", n}, {"s", "S" + QString::number(n)}});
                ins.ExecSQL();
                if (e.end == End::Failing && n == 5) throw EDatabaseError("made to fail part-way");
                if (e.end == End::Whole && n == 3) return true;
                if (!step(n)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        TTableFileAside aside(db, TTransDayTables::TemplateName(), path, "aside", fill);
        TLongWork work;
        bool cancel = false;
        work.Cancelled = [&cancel] { return cancel; };
        if (e.end == End::Stopped || e.end == End::Cancelled) {
            // Once rows are going in.
            while (aside.Rows() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (e.end == End::Stopped) {
                EXPECT_FALSE(aside.Stop());
            } else {
                cancel = true;
                EXPECT_FALSE(aside.Finish(&work));
            }
            EXPECT_EQ(beside(), QStringList()) << beside().join(',').toStdString();
            continue;
        }
        if (e.end == End::Failing) {
            QString why;
            try {
                aside.Finish(&work);
            } catch (const std::exception &x) {
                why = QString::fromUtf8(x.what());
            }
            EXPECT_TRUE(why.contains("made to fail part-way")) << why.toStdString();
            EXPECT_EQ(beside(), QStringList()) << beside().join(',').toStdString();
            continue;
        }
        ASSERT_TRUE(aside.Finish(&work));
        EXPECT_EQ(beside(), QStringList{"aside.DB"});
        QStringList staff;
        {
            QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", "asidefile");
            file.setDatabaseName(path);
            ASSERT_TRUE(file.open());
            QSqlQuery q(file);
            ASSERT_TRUE(q.exec("select \"Staff No\" from \"aside\" order by rowid"));
            while (q.next()) staff << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase("asidefile");
        EXPECT_EQ(staff, QStringList({"S1", "S2", "S3"}));
    }
}

// A past day whose rows are all in its own table is read there, one whose late rows went
// into the next day's table is read in both, and gathered first when a table lacks its time
// key: either way the report holds the rows
// the merge takes, with their texts cut as the merge cuts them, in date, time and stored
// order; the merged file is written either way.
TEST_P(AccessReportLocal, ADayReadInItsTableAndADayGatheredGiveTheSameReport)
{
    const QString longName = QString(70, QLatin1Char('N')) + QStringLiteral("tail");
    const struct {
        const char *what;
        bool lateRowsLater; // two of the day's rows stored in the next day's table
        bool keyed;         // the tables with their time key, read where they are
    } cases[] = {{"in its own table", false, true}, {"read in two tables", true, true}, {"gathered from two tables", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QDate day = Date().addDays(-3), next = day.addDays(1);
        const QString dayTable = TTransDayTables::TableFor(day, Date()), nextTable = TTransDayTables::TableFor(next, Date());
        for (const QString &t : {dayTable, nextTable}) exec("drop table if exists \"" + t + "\"", {});
        const QString d = day.toString("yyyy-MM-dd");
        trans(dayTable, d, "10:00:05", "DOOR1", "0", "B", longName);
        trans(dayTable, d, "09:00:00", "DOOR1", "0", "A");
        trans(dayTable, d, "10:00:05", "DOOR1", "0", "C");
        trans(c.lateRowsLater ? nextTable : dayTable, d, "08:00:00", "DOOR1", "0", "LATE1");
        trans(c.lateRowsLater ? nextTable : dayTable, d, "10:00:05", "DOOR1", "0", "LATE2");
        // A row of the next day, which the day's report never takes.
        trans(nextTable, next.toString("yyyy-MM-dd"), "07:00:00", "DOOR1", "0", "NEXT");
        // Texts at the report's width and one character past it (counted in characters, not
        // bytes), and a time longer than the report keeps of it.
        const QString fits = QString(60, QChar(0x00e9)), over = QString(61, QChar(0x00e9));
        trans(dayTable, d, "10:00:06", "DOOR1", "0", "D", fits);
        exec("insert into \"" + dayTable + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
             "values (900, 'DOOR1', :d, '10:00:07.250', '000123', :n, 'E', '0')",
             {{"d", d}, {"n", over}});
        if (!c.keyed) TTransDayTables(db).DropTimeKey(nextTable);
        TAccessReportTables tables(db, Date());
        TAccessCriteria crit;
        crit.From = crit.To = day;
        QFile::remove(QDir(DataFolder()).filePath(TAccessReportTables::MergeTarget()));
        ASSERT_TRUE(tables.MergeFilesIfNeeded(crit.From, crit.To));
        ASSERT_TRUE(tables.DeleteTransReport());
        const int n = tables.AddTransReport(crit);
        // The merged file is whole once the report is filled (read in place, it is written
        // meanwhile).
        EXPECT_TRUE(QFile::exists(QDir(DataFolder()).filePath(TAccessReportTables::MergeTarget())));
        const QStringList staff = column("select * from TRVIEW order by rowid", "Staff No");
        const QStringList names = column("select * from TRVIEW order by rowid", "Name");
        const QStringList dates = column("select * from TRVIEW order by rowid", "Date");
        const QStringList times = column("select * from TRVIEW order by rowid", "Time");
        // Read in place, no copy of the day is made.
        EXPECT_EQ(count(TAccessReportTables::ImportName()) < 0, c.keyed);
        tables.CloseHistory();
        EXPECT_EQ(n, 7);
        EXPECT_EQ(staff, QStringList({"LATE1", "A", "B", "C", "LATE2", "D", "E"}));
        EXPECT_EQ(names.value(2), longName.left(60));
        EXPECT_EQ(names.value(5), fits);
        EXPECT_EQ(names.value(6), over.left(60));
        EXPECT_EQ(dates.value(6), d);
        EXPECT_EQ(times.value(6), "10:00:07");
    }
}

// A View over several days reads their day tables where they are: the report holds exactly
// the rows the database has for the window, in date and time order and, among rows of one
// date and time, in the order of their tables and then as stored; texts cut as the merge
// cuts them. The days cover a day of more rows than a stretch whose late rows lie in a later
// table at the same times, a day without a table of its own (its rows in the next one) and
// today's table; the merged file written meanwhile is the one the gathering merge writes.
TEST_P(AccessReportLocal, AViewOverSeveralDaysHoldsTheRowsOfTheirTablesInOrder)
{
    TTransDayTables days(db);
    const QDate a = Date().addDays(-4), b = Date().addDays(-3), c = Date().addDays(-2), d = Date().addDays(-1), today = Date();
    // b has no table: its rows went into c's.
    const QStringList tables{TTransDayTables::TableFor(a, today), TTransDayTables::TableFor(c, today), TTransDayTables::TableFor(d, today),
                             TTransDayTables::TableFor(today, today)};
    ASSERT_EQ(tables.last(), "Trans");
    ASSERT_FALSE(days.TableExists(TTransDayTables::TableFor(b, today)));
    for (const QString &t : tables)
        if (!days.TableExists(t)) days.CreateFromTemplate(t);
    // Rows of `day` into `table`, `count` of them, their times from few values stored against
    // their order (the hour going back every `perHour` rows), staff numbers `tag` and their index.
    int seq = 0;
    const auto rows = [&](const QString &table, const QDate &day, int count, const QString &tag, int perHour = 1300) {
        seq += 100000;
        exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < " + QString::number(count) + ") insert into \"" + table + "\" "
             "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
             "select " + QString::number(seq) + " + i, 'DOOR' || (i % 4), '" + day.toString("yyyy-MM-dd") + "', printf('%02d:%02d:00', 23 - (i / " + QString::number(perHour) + ") % 24, (i + i / 24) % 3), printf('%06d', i % 97), "
             "'Holder ' || (i % 13), '" + tag + "' || i, '0' from g");
    };
    rows(tables[0], a, 30000, "A");
    // The late rows of the first day share the times of its own rows all day long, across
    // the stretches' ends.
    rows(tables[1], a, 300, "LATEA1-", 1);
    rows(tables[1], b, 40, "B");
    rows(tables[1], c, 21000, "C");
    rows(tables[1], a, 300, "LATEA2-", 1);
    rows(tables[2], d, 50, "D");
    rows(tables[3], d, 5, "LATED");
    rows(tables[3], today, 60, "T");
    // A name longer than the report keeps.
    exec("update \"" + tables[0] + "\" set \"Name\" = '" + QString(70, 'N') + "' where \"Staff No\" = 'A7'");
    const struct {
        const char *what;
        QTime from, to;
        TAccessRange readers;
    } cases[] = {{"whole days", QTime(0, 0), QTime(23, 59), {}},
                 {"a window from the first morning to the last noon", QTime(8, 0), QTime(12, 0), {}},
                 {"two readers", QTime(0, 0), QTime(23, 59), {true, "DOOR1", "DOOR2"}}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        TAccessCriteria crit;
        crit.From = a;
        crit.To = today;
        crit.Time1 = k.from;
        crit.Time2 = k.to;
        crit.Ranges[size_t(TAccessRangeKind::Reader)] = k.readers;
        // The rows the database holds for the window, by one plain statement over the tables.
        QStringList arms;
        for (int t = 0; t < tables.size(); ++t)
            arms << QStringLiteral("select \"Staff No\", substr(\"Name\", 1, 60) as nm, \"Date\" as kd, \"Time\" as kt, %1 as kn, rowid as kr from \"").arg(t) + tables[t]
                        + "\" where substr(\"Date\", 1, 10) || ' ' || substr(\"Time\", 1, 8) between '" + a.toString("yyyy-MM-dd ") + k.from.toString("HH:mm:00")
                        + "' and '" + today.toString("yyyy-MM-dd ") + k.to.toString("HH:mm:59") + "'"
                        + (k.readers.Low.isEmpty() ? QString() : " and \"Device Name\" between '" + k.readers.Low + "' and '" + k.readers.High + "'");
        const QString plain = "select * from (" + arms.join(" union all ") + ") order by kd, kt, kn, kr";
        const QStringList want = column(plain, "Staff No"), wantNames = column(plain, "nm");
        ASSERT_GT(want.size(), 1000);
        QFile::remove(QDir(DataFolder()).filePath(TAccessReportTables::MergeTarget()));
        TAccessReportTables view(db, today);
        ASSERT_TRUE(view.MergeFilesIfNeeded(crit.From, crit.To));
        ASSERT_TRUE(view.DeleteTransReport());
        EXPECT_EQ(view.AddTransReport(crit), want.size());
        EXPECT_EQ(column("select * from TRVIEW order by rowid", "Staff No"), want);
        EXPECT_EQ(column("select * from TRVIEW order by rowid", "Name"), wantNames);
        // Read where they are: no copy of the days was taken in.
        EXPECT_EQ(count(TAccessReportTables::ImportName()), -1);
        view.CloseHistory();
    }
    // The merged file is the gathering merge's, row for row.
    const QStringList inPlaceFile = staffInMergedFile();
    ASSERT_EQ(inPlaceFile.size(), 30000 + 300 + 40 + 21000 + 300 + 50 + 5 + 60);
    TTransMerge gathered(db);
    gathered.SaveFn = QDir(DataFolder()).filePath(TAccessReportTables::MergeTarget());
    ASSERT_EQ(gathered.BkTrans(a, today), inPlaceFile.size());
    EXPECT_EQ(staffInMergedFile(), inPlaceFile);
}

// A View over yesterday and today reads today's rows in "Trans"; after midnight, when those
// rows went to their own day's table and "Trans" holds the new day's, the same View again
// still holds exactly the rows of its two days.
TEST_P(AccessReportLocal, AViewOverTodayAgainAfterMidnightKeepsItsDays)
{
    const QDate yesterday = Date().addDays(-1), today = Date();
    trans(TTransDayTables::TableFor(yesterday, today), yesterday.toString("yyyy-MM-dd"), "10:00", "DOOR1", "0", "Y1");
    trans("Trans", today.toString("yyyy-MM-dd"), "09:00", "DOOR1", "0", "T1");
    trans("Trans", today.toString("yyyy-MM-dd"), "23:00", "DOOR1", "0", "T2");
    TAccessReportTables tables(db, today);
    TAccessCriteria c;
    c.From = yesterday;
    c.To = today;
    const auto view = [&] {
        tables.MergeFilesIfNeeded(c.From, c.To);
        EXPECT_TRUE(tables.DeleteTransReport());
        tables.AddTransReport(c);
        return column("select * from TRVIEW order by rowid", "Staff No");
    };
    EXPECT_EQ(view(), QStringList({"Y1", "T1", "T2"}));
    TestClock::Set(QDateTime(today.addDays(1), QTime(0, 5)));
    TTransDayTables(db).SwitchTrans();
    trans("Trans", today.addDays(1).toString("yyyy-MM-dd"), "00:01", "DOOR1", "0", "N1");
    ASSERT_EQ(column("select * from \"Trans\"", "Staff No"), QStringList{"N1"});
    EXPECT_EQ(view(), QStringList({"Y1", "T1", "T2"}));
}

// Made on one day and still there after midnight: the day before's table is a past day's,
// opened as any other, and today's table is the new day's.
TEST_P(AccessReportLocal, AfterMidnightTheDayBeforeOpensAsAPastDay)
{
    const QDate made = Date(), next = made.addDays(1);
    trans("Trans", made.toString("yyyy-MM-dd"), "09:00", "DOOR1", "0", "T1");
    TAccessReportTables tables(db, made);
    TestClock::Set(QDateTime(next, QTime(0, 5)));
    TTransDayTables(db).SwitchTrans();
    const QString dayBefore = TTransDayTables::DatedName(made);
    ASSERT_EQ(column("select * from \"" + dayBefore + "\"", "Staff No"), QStringList{"T1"});
    EXPECT_EQ(tables.OpenHistory(QDir(DataFolder()).filePath(dayBefore + ".db")), THistoryOutcome::Opened);
    EXPECT_EQ(tables.SourceTable(), dayBefore);
    EXPECT_EQ(tables.TodayTableName, TTransDayTables::DatedName(next));
    tables.CloseHistory();
    EXPECT_EQ(tables.CoveredFrom, next);
    EXPECT_EQ(tables.OpenHistory(QDir(DataFolder()).filePath(TTransDayTables::DatedName(next) + ".db")), THistoryOutcome::Today);
}

TEST_P(AccessReportLocal, NoCodeSelectedListsNothingLocallyUnlessTheAlarmModel)
{
    const QString today = Date().toString("yyyy-MM-dd");
    trans("Trans", today, "10:00", "DOOR1", "0");
    trans("Trans", today, "10:01", "DOOR1", "m");
    TAccessCriteria c;
    c.From = c.To = Date();
    c.TransSelect = QString(30, '0');
    TAccessReportTables tables(db, Date());
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(tables.AddTransReport(c), 0);
    IniCfg.Options.OV9000Support = true;
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(tables.AddTransReport(c), 1);
}

TEST_P(AccessReportLocal, LocalRangesCompareBytesWithDefaultBounds)
{
    const QString today = Date().toString("yyyy-MM-dd");
    trans("Trans", today, "10:00", "DOOR1", "0", "1000", "Anne");
    trans("Trans", today, "10:01", "DOOR1", "0", "2", "bob");
    trans("Trans", today, "10:02", "DOOR1", "h", "150", "Carl");
    trans("Trans", today, "10:03", "DOOR1", "", "160", "Dora");
    TAccessCriteria c;
    c.From = c.To = Date();
    c.Ranges[size_t(TAccessRangeKind::Employee)] = {true, "100", "199"};
    TAccessReportTables tables(db, Date());
    ASSERT_TRUE(tables.DeleteTransReport());
    // "2" sorts after "199"; "h" and empty codes are never selected.
    EXPECT_EQ(tables.AddTransReport(c), 1);
    EXPECT_EQ(column("select * from trview", "Staff No"), QStringList{"1000"});
    // An empty box sets no bound.
    c.Ranges[size_t(TAccessRangeKind::Employee)] = {};
    c.Ranges[size_t(TAccessRangeKind::Name)] = {true, "B", {}};
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(tables.AddTransReport(c), 1);
    EXPECT_EQ(column("select * from trview", "Name"), QStringList{"bob"});
    // Range texts are cut to 25 characters and quotes are plain text.
    c.Ranges[size_t(TAccessRangeKind::Name)] = {true, "A'; drop table trview; --", QString(40, 'z')};
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(tables.AddTransReport(c), 2);
}

// With no range chosen every holder is in, whatever letters the name and department begin
// with; a range still bounds them by their characters.
TEST_P(AccessReportLocal, NoRangeKeepsEveryName)
{
    const QString today = Date().toString("yyyy-MM-dd");
    const struct {
        const char *name, *department;
    } holders[] = {{"Anne", "Sales"}, {"张伟", "研发部"}, {"Østergaard", "Lager"}, {"zzzzzzzzzzzzz", "Émile"}};
    int seq = 0;
    for (const auto &h : holders) {
        trans("Trans", today, "10:00", "DOOR1", "0", QString::number(++seq), QString::fromUtf8(h.name));
        exec("update \"Trans\" set \"user1\" = :u where \"Staff No\" = :s", {{"u", QString::fromUtf8(h.department)}, {"s", QString::number(seq)}});
    }
    TAccessCriteria c;
    c.From = c.To = Date();
    TAccessReportTables tables(db, Date());
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(tables.AddTransReport(c), 4) << folder.logLines().join('\n').toStdString();
    QStringList names = column("select * from trview", "Name");
    names.sort();
    EXPECT_EQ(names, QStringList({"Anne", "zzzzzzzzzzzzz", "Østergaard", "张伟"}));
    c.Ranges[size_t(TAccessRangeKind::User1)] = {true, QString::fromUtf8("研"), {}};
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(tables.AddTransReport(c), 1);
    EXPECT_EQ(column("select * from trview", "Name"), QStringList{QString::fromUtf8("张伟")});
}

TEST_P(AccessReportLocal, ReportTableWithoutTemplateIsEmptiedOrReported)
{
    exec("insert into TRVIEW (\"Name\") values ('old')");
    exec("drop table TRV_TPL");
    TAccessReportTables tables(db, Date());
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(count("TRVIEW"), 0);
    exec("drop table TRVIEW");
    EXPECT_FALSE(tables.DeleteTransReport());
    EXPECT_TRUE(logHas(folder, "Empty Table Exception : TRVIEW - "));
    ASSERT_FALSE(Shown.isEmpty());
    EXPECT_TRUE(Shown.last().startsWith("Empty Table Exception : TRVIEW - "));
}

TEST_P(AccessReportLocal, MergeStopsAtTheFirstLaterRow)
{
    trans("TR240301", "2024-03-01", "10:00", "DOOR1", "0", "A");
    trans("TR240305", "2024-03-03", "10:00", "DOOR1", "0", "LATE");
    trans("TR240305", "2024-03-05", "10:00", "DOOR1", "0", "AFTER");
    TTransMerge merge(db);
    merge.SaveFn = folder.file("merged");
    EXPECT_EQ(merge.BkTrans(QDate(2024, 3, 1), QDate(2024, 3, 3)), 2);
    EXPECT_EQ(merge.SaveFn, folder.file("merged.DB"));
    EXPECT_TRUE(QFile::exists(folder.file("merged.DB")));
    // A later-dated row in the 4 March table ends the merge before the 5 March table.
    trans("TR240304", "2024-03-04", "09:00", "DOOR1", "0", "STOP");
    EXPECT_EQ(merge.BkTrans(QDate(2024, 3, 1), QDate(2024, 3, 3)), 1);
    EXPECT_EQ(column("select * from tran_bkp", "Staff No"), QStringList{"A"});
}

// The merge takes each day's table in turn (a missing day is passed over), each in date
// order whatever the times, a row of the range filed in a later day's table too, every row
// once with its own sequence number, texts cut to 60 characters; the file holds the same
// rows in the same order under its own name.
TEST_P(AccessReportLocal, MergeGathersEveryDayOnceInDateOrder)
{
    const QString longName = QString(70, QLatin1Char('N'));
    trans("TR240301", "2024-03-01", "10:00", "DOOR1", "0", "a");
    trans("TR240301", "2024-03-01", "09:00", "DOOR1", "0", "b", longName);
    // No table for 2 March.
    trans("TR240303", "2024-03-03", "08:00", "DOOR2", "9", "c");
    trans("TR240303", "2024-03-02", "23:59", "DOOR2", "0", "d");
    trans("TR240304", "2024-03-03", "23:59", "DOOR3", "0", "e");
    trans("TR240304", "2024-03-04", "00:01", "DOOR3", "0", "f");
    TTransMerge merge(db);
    merge.SaveFn = folder.file("AcMerged");
    ASSERT_EQ(merge.BkTrans(QDate(2024, 3, 1), QDate(2024, 3, 3)), 5);
    const QStringList order{"a", "b", "d", "c", "e"};
    EXPECT_EQ(column("select * from tran_bkp order by rowid", "Staff No"), order);
    EXPECT_EQ(column("select * from tran_bkp order by rowid", "SeqNo"), QStringList({"1", "2", "4", "3", "5"}));
    EXPECT_EQ(column("select * from tran_bkp order by rowid", "Device Name"), QStringList({"DOOR1", "DOOR1", "DOOR2", "DOOR2", "DOOR3"}));
    EXPECT_EQ(column("select * from tran_bkp where \"Staff No\" = 'b'", "Name"), QStringList{longName.left(60)});
    EXPECT_EQ(count("tran_bkp"), 5);
    {
        const QString name = "merged_file_reader";
        QSqlDatabase file = QSqlDatabase::addDatabase("QSQLITE", name);
        file.setDatabaseName(folder.file("AcMerged.DB"));
        ASSERT_TRUE(file.open());
        QSqlQuery q(file);
        ASSERT_TRUE(q.exec("select \"Staff No\", \"Name\", \"SeqNo\" from \"AcMerged\" order by rowid"));
        QStringList staff;
        while (q.next()) {
            staff << q.value(0).toString();
            if (q.value(0).toString() == "b") {
                EXPECT_EQ(q.value(1).toString(), longName.left(60));
            }
        }
        EXPECT_EQ(staff, order);
        ASSERT_TRUE(q.exec("select count(distinct \"SeqNo\"), count(*) from \"AcMerged\""));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 5);
        EXPECT_EQ(q.value(1).toInt(), 5);
        q = QSqlQuery();
        file.close();
        file = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    // Merged again, the work table and the file hold the rows once, not twice.
    ASSERT_EQ(merge.BkTrans(QDate(2024, 3, 1), QDate(2024, 3, 3)), 5);
    EXPECT_EQ(column("select * from tran_bkp order by rowid", "Staff No"), order);
}

TEST_P(AccessReportLocal, MergeFiltersAndNoData)
{
    trans("TR240301", "2024-03-01", "10:00", "DOOR1", "0", "2");
    trans("TR240301", "2024-03-01", "10:01", "DOOR1", "0", "1000");
    trans("TR240301", "2024-03-01", "10:02", "DOOR1", "0", "150");
    TTransMerge merge(db);
    merge.SaveFn = folder.file("f.db");
    TMergeFilters f;
    f.From[size_t(TMergeFilter::Staff)] = "100";
    f.To[size_t(TMergeFilter::Staff)] = "199";
    EXPECT_EQ(merge.BkTrans(QDate(2024, 3, 1), QDate(2024, 3, 1), f), 2);
    EXPECT_EQ(column("select * from tran_bkp order by \"Staff No\"", "Staff No"), QStringList({"1000", "150"}));
    Shown.clear();
    merge.SaveFn = folder.file("none.db");
    EXPECT_EQ(merge.BkTrans(QDate(2023, 1, 1), QDate(2023, 1, 2)), 0);
    EXPECT_EQ(Shown, QStringList{"No Data"});
    EXPECT_FALSE(QFile::exists(folder.file("none.db")));
}

// The merge's copy of a day table, in its work table and in the file written straight from
// the day tables, holds exactly the rows the plain cut of the table gives: each row whose
// date's first ten characters lie in the range, every text cut to 60 characters (a blob to
// 60 bytes), in date and stored order; whether the table holds one date or several, rows
// without a date, a date before or after the range, a longer stamp or a number for a date.
TEST_P(AccessReportLocal, MergedRowsAreThePlainCutOfTheDayInDateAndStoredOrder)
{
    const struct {
        const char *what;
        QStringList dates; // the rows' dates in stored order, as SQL
    } cases[] = {
        {"one date, every row in the range", {"'2024-03-01'", "'2024-03-01'", "'2024-03-01'", "'2024-03-01'", "'2024-03-01'"}},
        {"one date, rows without one", {"'2024-03-01'", "null", "'2024-03-01'", "null", "'2024-03-01'"}},
        {"one date after the range", {"'2024-03-02'", "'2024-03-02'"}},
        {"one date before the range", {"'2024-02-29'", "'2024-02-29'"}},
        {"one longer stamp", {"'2024-03-01 08:00'", "'2024-03-01 08:00'", "'2024-03-01 08:00'"}},
        {"a number for the date", {"20240301", "20240301"}},
        {"several dates", {"'2024-03-01 09:00'", "'2024-03-01'", "'2024-02-29'", "'2024-03-01'", "'2024-03-01 09:00'", "'2024-03-01'"}},
    };
    // Names at the width and past it (in characters, not bytes), none, a blob past it.
    const QStringList names{"'" + QString(61, QChar(0x00e9)) + "'", "'" + QString(60, QChar(0x00e9)) + "'", "null", "x'" + QString(160, '7') + "'",
                            "'short'"};
    const QString day = "TR240301", from = "2024-03-01";
    QStringList cols;
    for (const QString &c : LocalColumnNames(db, TTransDayTables::TemplateName())) cols << c;
    ASSERT_FALSE(cols.isEmpty());
    const auto quoted = [&cols](bool cut) {
        QStringList out;
        for (const QString &c : cols) {
            const QString col = QuotedTableName(c);
            const bool stamp = c == "SeqNo" || c == "Date" || c == "Time";
            out << QStringLiteral("quote(%1)").arg(cut && !stamp ? QStringLiteral("substr(%1, 1, 60)").arg(col) : col);
        }
        return out.join(" || '|' || ");
    };
    const auto rows = [this](const QString &sql) {
        QSqlQuery q(db.Database1.Handle());
        QStringList out;
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) out << q.value(0).toString();
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        exec("drop table if exists \"" + day + "\"");
        TTransDayTables(db).CreateFromTemplate(day);
        for (int i = 0; i < c.dates.size(); ++i)
            exec(QStringLiteral("insert into \"%1\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\", \"user1\") "
                                "values (%2, 'DOOR%2', %3, '%4:00:00', '%2', %5, 'S%2', '0', '%6')")
                     .arg(day)
                     .arg(i + 1)
                     .arg(c.dates[i])
                     .arg(23 - i, 2, 10, QLatin1Char('0'))
                     .arg(names[i % names.size()], QString(70 + i, QLatin1Char('u'))));
        const QStringList want =
            rows("select " + quoted(true) + " from \"" + day + "\" where \"Date\" >= '" + from + "' and \"Date\" < '2024-03-02' and substr(\"Date\", 1, 10) >= '" + from
                 + "' and substr(\"Date\", 1, 10) <= '" + from + "' order by \"Date\", rowid");
        TTransMerge merge(db);
        merge.SaveFn = folder.file("gathered.DB");
        QFile::remove(merge.SaveFn);
        EXPECT_EQ(merge.BkTrans(QDate(2024, 3, 1), QDate(2024, 3, 1)), want.size());
        EXPECT_EQ(rows("select " + quoted(false) + " from tran_bkp order by rowid"), want);
        merge.SaveFn = folder.file("straight.DB");
        QFile::remove(merge.SaveFn);
        EXPECT_EQ(merge.BkTransToFile(QDate(2024, 3, 1), QDate(2024, 3, 1)), want.size());
        for (const QString &file : {folder.file("gathered.DB"), folder.file("straight.DB")}) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_EQ(QFile::exists(file), !want.isEmpty());
            if (want.isEmpty()) continue;
            QSqlQuery attach(db.Database1.Handle());
            ASSERT_TRUE(attach.exec("attach database '" + file + "' as merged"));
            EXPECT_EQ(rows("select " + quoted(false) + " from merged.\"" + QFileInfo(file).completeBaseName() + "\" order by rowid"), want);
            EXPECT_TRUE(attach.exec("detach database merged"));
        }
    }
}

TEST_P(AccessReportLocal, MergeDecision)
{
    const QDate today = Date(), yesterday = today.addDays(-1);
    trans("Trans", today.toString("yyyy-MM-dd"), "10:00", "DOOR1", "0");
    trans(TTransDayTables::DatedName(yesterday), yesterday.toString("yyyy-MM-dd"), "10:00", "DOOR1", "0");
    TAccessReportTables tables(db, today);
    EXPECT_FALSE(tables.MergeFilesIfNeeded(today, today));
    EXPECT_FALSE(QFile::exists(QDir(DataFolder()).filePath("AcReport.db")));
    EXPECT_TRUE(tables.MergeFilesIfNeeded(yesterday, today));
    QFile::remove(QDir(DataFolder()).filePath("AcReport.db"));
    EXPECT_FALSE(tables.MergeFilesIfNeeded(yesterday, today));
    EXPECT_FALSE(tables.MergeFilesIfNeeded(today, today));
    EXPECT_FALSE(QFile::exists(QDir(DataFolder()).filePath("AcReport.db")));
    tables.CloseHistory();
    EXPECT_EQ(tables.SourceTable(), "Trans");
}

TEST_P(AccessReportLocal, HistoryFromAnotherFolderNeverReplacesADataFolderTable)
{
    trans("TR240201", "2024-02-01", "10:00", "DOOR1", "0", "LIVE");
    // The same day's table file from elsewhere, with other rows.
    trans("Other", "2024-02-01", "11:00", "DOOR2", "0", "FILE1");
    trans("Other", "2024-02-01", "12:00", "DOOR2", "0", "FILE2");
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath("TR240201.db");
    WriteTableFile(db, "Other", file, "TR240201");
    // Polling goes on while a history table is read and after it is closed.
    ScanningOn = true;
    TAccessReportTables tables(db, Date());
    ASSERT_EQ(tables.OpenHistory(file), THistoryOutcome::Opened);
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(tables.SourceTable(), TAccessReportTables::ImportName());
    EXPECT_EQ(count("TR240201"), 1);
    TAccessCriteria c;
    c.IgnoreDateTime = true;
    ASSERT_TRUE(tables.DeleteTransReport());
    EXPECT_EQ(tables.AddTransReport(c), 2);
    tables.CloseHistory();
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(count(TAccessReportTables::ImportName()), -1);
    EXPECT_EQ(column("select * from TR240201", "Staff No"), QStringList{"LIVE"});
    // A day table of the data folder is read in place.
    EXPECT_EQ(tables.OpenHistory(QDir(DataFolder()).filePath("TR240201.db")), THistoryOutcome::Opened);
    EXPECT_EQ(tables.SourceTable(), "TR240201");
    tables.CloseHistory();
    // Today's name, the proposed wildcard and a missing file change nothing.
    EXPECT_EQ(tables.OpenHistory(QDir(DataFolder()).filePath(tables.TodayTableName + ".db")), THistoryOutcome::Today);
    EXPECT_EQ(tables.OpenHistory(QDir(DataFolder()).filePath("tr24*.db")), THistoryOutcome::Wildcard);
    EXPECT_EQ(tables.OpenHistory(elsewhere.filePath("TR990101.db")), THistoryOutcome::NotFound);
    EXPECT_TRUE(Shown.last().endsWith(".db Not Found.")) << Shown.last().toStdString();
    EXPECT_FALSE(tables.HistoryOpen);
}

TEST_P(AccessReportLocal, BadHistoryFilesAreRefused)
{
    QTemporaryDir elsewhere;
    const QString text = elsewhere.filePath("TR1.db");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a table file at all");
    }
    trans("TwoA", "2024-02-01", "10:00", "DOOR1", "0");
    const QString two = elsewhere.filePath("TR2.db");
    WriteTableFile(db, "TwoA", two, "A");
    {
        TQuery q(db.Database1.DatabaseName);
        db.Database1.ForgetStatements();
        exec("attach database '" + two + "' as x");
        exec("create table x.B (a text)");
        exec("detach database x");
    }
    exec("create table Narrow (\"Date\" text)");
    const QString narrow = elsewhere.filePath("TR3.db");
    WriteTableFile(db, "Narrow", narrow, "Narrow");
    TAccessReportTables tables(db, Date());
    for (const QString &f : {text, two, narrow}) {
        EXPECT_EQ(tables.OpenHistory(f), THistoryOutcome::Failed) << f.toStdString();
        EXPECT_FALSE(tables.HistoryOpen);
        EXPECT_EQ(tables.SourceTable(), "Trans");
    }
    EXPECT_EQ(count(TAccessReportTables::ImportName()), -1);
}

// A seeded run of damaged table files: each is refused or read, never a crash, and the
// data folder's own tables stay as they were.
TEST_P(AccessReportLocal, FuzzedHistoryFilesNeverCrash)
{
    trans("Source", "2024-02-01", "10:00", "DOOR1", "0");
    trans("TR240201", "2024-02-01", "10:00", "DOOR1", "0", "KEEP");
    QTemporaryDir elsewhere;
    const QString good = elsewhere.filePath("good.db");
    WriteTableFile(db, "Source", good, "TR240201");
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QByteArray original = g.readAll();
    QRandomGenerator rng(6401);
    for (int round = 0; round < 60; ++round) {
        QByteArray bytes = original;
        const int flips = 1 + int(rng.bounded(40));
        for (int i = 0; i < flips; ++i) bytes[int(rng.bounded(quint32(bytes.size())))] = char(rng.bounded(256));
        if (round % 7 == 0) bytes.truncate(int(rng.bounded(quint32(bytes.size()))));
        const QString path = elsewhere.filePath(QStringLiteral("TR%1.db").arg(round));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        TAccessReportTables tables(db, Date());
        const THistoryOutcome o = tables.OpenHistory(path);
        EXPECT_TRUE(o == THistoryOutcome::Opened || o == THistoryOutcome::Failed) << round;
        tables.CloseHistory();
    }
    EXPECT_EQ(column("select * from TR240201", "Staff No"), QStringList{"KEEP"});
}

// A table file written and read at the long work's pace (in slices, the station's events
// between them) holds every row in its order; cancelled at any moment, it leaves no file
// under its name nor a temporary beside it, and a read keeps nothing of the file. A file
// whose table has no row ids is read in one.
TEST_P(AccessReportLocal, TableFilesAtTheLongWorkPaceAndCancelled)
{
    TTransDayTables(db).CreateFromTemplate("TR240201");
    exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 70000) insert into \"TR240201\" "
         "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Staff No\", \"Trans Code\") "
         "select i, 'DOOR1', '2024-02-01', printf('%02d:%02d:%02d', (i / 3600) % 24, (i / 60) % 60, i % 60), 'S' || ((i * 7919) % 70000), '0' from g");
    exec("delete from \"TR240201\" where \"SeqNo\" % 1000 = 5"); // gaps in the row ids
    const QStringList rows = column("select * from \"TR240201\" order by rowid", "Staff No");
    ASSERT_EQ(rows.size(), 69930);
    QTemporaryDir elsewhere;
    const auto beside = [&] { return QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden); };
    struct Case {
        const char *name;
        bool cancel;
    };
    for (const Case &c : {Case{"whole", false}, Case{"cancelled", true}}) {
        SCOPED_TRACE(c.name);
        TLongWork work;
        work.Cancelled = [&c] { return c.cancel; };
        const QString path = elsewhere.filePath(QString("TR%1.db").arg(c.name));
        EXPECT_EQ(WriteTableFile(db, "TR240201", path, "TR240201", &work), !c.cancel);
        if (c.cancel) {
            EXPECT_EQ(beside(), QStringList{"TRwhole.db"}) << beside().join(',').toStdString();
            // A cancel while reading a whole file.
            WriteTableFile(db, "TR240201", path, "TR240201");
            TLongWork reading;
            reading.Cancelled = [] { return true; };
            EXPECT_FALSE(ImportTableFile(db, path, "Kept", {"Staff No"}, MaxTableFileBytes, &reading));
            EXPECT_EQ(count("Kept"), -1);
            TAccessReportTables tables(db, Date());
            EXPECT_EQ(tables.OpenHistory(path, &reading), THistoryOutcome::Cancelled);
            EXPECT_FALSE(tables.HistoryOpen);
            EXPECT_EQ(tables.SourceTable(), "Trans");
            EXPECT_EQ(count(TAccessReportTables::ImportName()), -1);
            continue;
        }
        EXPECT_EQ(beside(), QStringList{"TRwhole.db"});
        ASSERT_TRUE(ImportTableFile(db, path, "ReadBack", {"Staff No", "SeqNo"}, MaxTableFileBytes, &work));
        EXPECT_EQ(column("select * from ReadBack order by rowid", "Staff No"), rows);
    }
    // The merge of that one day: whole, every row once in the table's order; cancelled, no
    // file under its name nor beside it.
    {
        TTransMerge merge(db);
        merge.SaveFn = elsewhere.filePath("merged.DB");
        ASSERT_EQ(merge.BkTrans(QDate(2024, 2, 1), QDate(2024, 2, 1)), rows.size());
        EXPECT_EQ(column("select * from tran_bkp order by rowid", "Staff No"), rows);
        QFile::remove(merge.SaveFn);
        merge.Work.Cancelled = [] { return true; };
        EXPECT_EQ(merge.BkTrans(QDate(2024, 2, 1), QDate(2024, 2, 1)), -1);
        EXPECT_TRUE(merge.Cancelled);
        // The connection checkpoints its log itself again, whole or cancelled.
        EXPECT_EQ(column("pragma wal_autocheckpoint", "wal_autocheckpoint"), QStringList{"1000"});
        EXPECT_TRUE(beside().filter("merged").isEmpty()) << beside().join(',').toStdString();
    }
    // No row ids: read in one, paced or not.
    const QString bare = elsewhere.filePath("bare.db");
    {
        const QString name = "bare_file_writer";
        {
            QSqlDatabase f = QSqlDatabase::addDatabase("QSQLITE", name);
            f.setDatabaseName(bare);
            ASSERT_TRUE(f.open());
            QSqlQuery q(f);
            ASSERT_TRUE(q.exec("create table T (\"Staff No\" text primary key) without rowid"));
            ASSERT_TRUE(q.exec("insert into T values ('b'), ('a')"));
        }
        QSqlDatabase::removeDatabase(name);
    }
    TLongWork work;
    ASSERT_TRUE(ImportTableFile(db, bare, "Bare", {"Staff No"}, MaxTableFileBytes, &work));
    EXPECT_EQ(column("select * from Bare order by 1", "Staff No"), QStringList({"a", "b"}));
}

TEST_P(AccessReportKind, TrafficCountsPerEdition)
{
    exec("insert into rdrmain (Tag_Name) values ('DOOR1')");
    exec("insert into rdrmain (Tag_Name) values ('SILENT')");
    const QString today = Date().toString("yyyy-MM-dd");
    trans("Trans", today, "09:00", "DOOR1", "0");
    trans("Trans", today, "17:00", "DOOR1", "9");
    trans("Trans", today, "12:00", "DOOR1", "5");
    trans("Trans", today, "12:00", "DOOR1", "4");
    const TTrafficWindow w{Date(), Date(), QTime(9, 0), QTime(17, 0)};
    TAccessCriteria c;
    c.From = c.To = Date();
    c.Time1 = QTime(9, 0);
    c.Time2 = QTime(17, 0);
    if (server()) {
        // The networked edition counts the transaction table; the last minute counts.
        EXPECT_EQ(CountTraffic(db, true, w, {}, true), 2);
        EXPECT_EQ(ReadTraffic(db), (QList<QStringList>{{"DOOR1", "1", "1", "1"}, {"SILENT", "0", "0", "0"}}));
        // The other editions count the report's own rows: readers without any get no row.
        EXPECT_EQ(CountTraffic(db, false, w, AccessReportStatement(c, false), true), 1);
        EXPECT_EQ(ReadTraffic(db), (QList<QStringList>{{"DOOR1", "1", "1", "1"}}));
        return;
    }
    TAccessReportTables tables(db, Date());
    ASSERT_TRUE(tables.DeleteTransReport());
    ASSERT_EQ(tables.AddTransReport(c), 4);
    // The report table holds the codes' texts ("Valid Entry"), counted by their codes.
    EXPECT_EQ(CountTraffic(db, false, w, {"select * from trview", {}}, false), 1);
    EXPECT_EQ(ReadTraffic(db), (QList<QStringList>{{"DOOR1", "1", "1", "1"}}));
}

TEST_P(AccessReportKind, PagesReadTheWholeReportOnce)
{
    const QString today = Date().toString("yyyy-MM-dd");
    const int n = TAccessRows::PageRows + 7;
    for (int i = 0; i < n; ++i) trans("Trans", today, "10:00", "DOOR1", "0", QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')));
    TAccessCriteria c;
    c.From = c.To = Date();
    c.SortKeys = {0, 0, 0};
    const std::unique_ptr<TAccessRows> rows = OpenAccessRows(db, server(), c, n, true);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Count(), n);
    QSet<QString> seen;
    for (const TAccessViewRow &r : rows->All()) seen << r.Value(server() ? "staff_no" : "staff no").trimmed();
    EXPECT_EQ(seen.size(), n);
}

// The printed listing of a fixed report of three pages, every placed item (kind, band, name,
// position, text, font, alignment, picture) pinned: whatever makes the layout faster must
// leave what is printed alone, and both kinds print the same rows alike.
TEST_P(AccessReportKind, TheListingOfAFixedReportKeepsEveryItemInPlace)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath("Misc"));
    QImage logo(80, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(folder.file("Misc/logo.bmp")));
    const QString today = Date().toString("yyyy-MM-dd");
    const char *const codes[] = {"0", "1", "9", "A"};
    for (int i = 0; i < 140; ++i)
        trans("Trans", today, QTime(6, 0).addSecs(i * 397).toString("HH:mm"), QStringLiteral("DOOR%1").arg(i % 7), codes[i % 4],
              QStringLiteral("S%1").arg(i * 37 % 1000), i % 5 ? QStringLiteral("Holder %1").arg(i) : QStringLiteral("Émile Ørsted-%1").arg(i));
    TAccessCriteria c;
    c.From = c.To = Date();
    c.SortKeys = {0, 1, 0};
    const std::unique_ptr<TAccessRows> rows = OpenAccessRows(db, server(), c, 140, true);
    ASSERT_TRUE(rows);
    TAccessListingOptions o;
    o.Server = server();
    o.CompanyName = "Acme Holdings";
    o.Remark = "From 10/03/2024 To 10/03/2024";
    TBandReport listing = AccessTransactionListing(*rows, o);
    listing.PrintedAt = QDateTime(QDate(2024, 3, 10), QTime(12, 0));
    TReportPager pager(listing);
    ASSERT_EQ(pager.PageCount(), 3);
    QStringList dump;
    TLaidPage page;
    for (int n : {0, 1, 2, 1}) {   // the second page again, laid from its own start
        pager.Page(n, page);
        for (const TLaidItem &i : page.Items)
            dump << QStringLiteral("%1|%2|%3|%4|%5|%6,%7,%8,%9|%10|%11|%12x%13")
                        .arg(n)
                        .arg(int(i.Kind))
                        .arg(i.Band, i.Name)
                        .arg(i.Text)
                        .arg(i.Rect.x())
                        .arg(i.Rect.y())
                        .arg(i.Rect.width())
                        .arg(i.Rect.height())
                        .arg(i.Font.toString())
                        .arg(int(i.Align))
                        .arg(i.Picture.width())
                        .arg(i.Picture.height());
    }
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(dump.join('\n').toUtf8(), QCryptographicHash::Sha1).toHex());
    EXPECT_EQ(digest, "0e6cb47847ca6797e2eac4448aac2c283ff47b98") << dump.mid(0, 60).join('\n').toStdString();
    EXPECT_EQ(dump.size(), 1825);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccessReportKind, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, AccessReportLocal, ::testing::Values(DbKind::Local), KindName);

} // namespace
