// Each report written as a PDF on its own paper and read back with poppler: the page size
// and orientation (pdfinfo), and every column heading, the title lines and the page footer
// (pdftotext), on both kinds where the report reads the database.

#include "ReportsFixture.h"

#include "comm/trans/TransDayTables.h"
#include "core/TranCodes.h"
#include "platform/Clock.h"
#include "reports/access/AccessReport.h"
#include "reports/access/AccessReportTables.h"
#include "reports/access/AccessRows.h"
#include "reports/listings/CardFilterListing.h"
#include "reports/listings/ConfigListings.h"
#include "reports/location/DurationReport.h"
#include "reports/location/AreaTraceModel.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

class ReportPagesPdf : public ReportKindTest {
protected:
    void SetUp() override
    {
        ReportKindTest::SetUp();
        if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdfinfo").isEmpty())
            GTEST_SKIP() << "poppler-utils not installed";
        TestClock::Set(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));
        if (kind) db.GetTranCodeFromTable();
    }
    void TearDown() override
    {
        TranCodes.count = 0;
        TestClock::Release();
        ReportKindTest::TearDown();
    }
    QString run(const QString &tool, const QStringList &args)
    {
        QProcess p;
        p.start(QStandardPaths::findExecutable(tool), args);
        EXPECT_TRUE(p.waitForFinished(60000)) << tool.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    struct Printed {
        QString text;     // pdftotext -layout
        QString paper;    // pdfinfo's "Page size" in points, "w x h"
        int pages = 0;
        int pictures = 0;
    };
    Printed print(TBandReport r, const QString &name)
    {
        r.PrintedAt = QDateTime(QDate(2024, 3, 10), QTime(12, 0));
        const QString pdf = folder.file(name);
        QString error;
        EXPECT_TRUE(r.ExportPdf(pdf, error)) << error.toStdString();
        Printed out;
        out.text = run("pdftotext", {"-layout", pdf, "-"});
        const QString info = run("pdfinfo", {pdf});
        const auto size = QRegularExpression(R"(Page size:\s+([\d.]+) x ([\d.]+))").match(info);
        out.paper = size.hasMatch() ? QString::number(qRound(size.captured(1).toDouble())) + " x " + QString::number(qRound(size.captured(2).toDouble()))
                                    : info;
        out.pages = QRegularExpression(R"(Pages:\s+(\d+))").match(info).captured(1).toInt();
        // pdfimages lists one line per picture after its two heading lines.
        out.pictures = int(run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts).size()) - 2;
        // Kept for a person to look at when STATION_KEEP_PDF names a folder.
        if (const QString keep = qEnvironmentVariable("STATION_KEEP_PDF"); !keep.isEmpty())
            QFile::copy(pdf, keep + "/" + (server() ? "server-" : "local-") + name);
        return out;
    }
    void expectTexts(const Printed &p, const QStringList &texts)
    {
        // The layout's spacing is pdftotext's guess: runs of blanks compare as one.
        const QString flat = p.text.simplified();
        for (const QString &t : texts) EXPECT_TRUE(flat.contains(t.simplified())) << t.toStdString() << "\n" << p.text.toStdString();
        // No heading or value is cut short with an ellipsis.
        EXPECT_FALSE(p.text.contains(QChar(0x2026))) << p.text.toStdString();
    }
};

// The transaction listing of the access report: A4 portrait, the company line, the title,
// the period, nine headings, dates as the grid shows them and the codes' texts.
TEST_P(ReportPagesPdf, TransactionListing)
{
    const QString today = Date().toString("yyyy-MM-dd");
    // The station's logo goes on the listing.
    ASSERT_TRUE(QDir(folder.path()).mkpath("Misc"));
    QImage logo(80, 40, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(folder.file("Misc/logo.bmp")));
    if (!server()) TTransDayTables(db).MakeTranFile();
    if (server())
        exec("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, User1, User2, Trans_Code) "
             "values ('1', '093000', '000123', '20240310', 'DOOR1', 'Ann Lee', 'S1', 'Sales', 'Clerk', '0')");
    else
        exec("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"user1\", \"user2\", "
             "\"Trans Code\") values (1, 'DOOR1', :d, '09:30:00', '000123', 'Ann Lee', 'S1', 'Sales', 'Clerk', '0')",
             {{"d", today}});
    TAccessCriteria c;
    c.From = c.To = Date();
    const std::unique_ptr<TAccessRows> rows = OpenAccessRows(db, server(), c, 1, false);
    ASSERT_TRUE(rows);
    TAccessListingOptions o;
    o.Server = server();
    o.CompanyName = "Acme Holdings";
    o.Remark = "From 10/03/2024 To 10/03/2024";
    const Printed p = print(AccessTransactionListing(*rows, o), "transactions.pdf");
    EXPECT_EQ(p.paper, "595 x 842");
    EXPECT_EQ(p.pages, 1);
    EXPECT_EQ(p.pictures, 1);
    expectTexts(p, {"Acme Holdings", "Transaction Listing", "From 10/03/2024 To 10/03/2024", "Printed:", "10/03/2024 12:00:00", "Device", "Date",
                    "Time", "Card #", "Name", "Staff #", "Department", "Position", "Transaction", "DOOR1", "09:30", "000123", "Ann Lee",
                    "Sales", "Clerk", "Valid Entry", "Page:"});
    // The row's date as the grid shows it, never as stored.
    EXPECT_FALSE(p.text.contains("2024-03-10")) << p.text.toStdString();
    EXPECT_FALSE(p.text.contains("20240310")) << p.text.toStdString();
}

// Printed from rows given in memory: the database kind does not matter.
class ReportPagesPdfLocal : public ReportPagesPdf {};

TEST_P(ReportPagesPdfLocal, TrafficFlowReport)
{
    const Printed p = print(TrafficFlowListing({{"DOOR1", "3", "2", "1"}}, "From 10/03/2024 00:00  to  10/03/2024 23:59"), "traffic.pdf");
    EXPECT_EQ(p.paper, "595 x 842");
    expectTexts(p, {"Controller Traffic Flow Report", "From 10/03/2024 00:00  to  10/03/2024 23:59", "Controller", "Valid Entry", "Valid Exit",
                    "Pulse.Open", "Total", "DOOR1", "6", "Page:"});
}

// The extended card listing is landscape: its four extra columns and its footer are on the
// page.
TEST_P(ReportPagesPdfLocal, ExtendedCardListingIsLandscape)
{
    TExtCardListingOptions o;
    o.CompanyName = "Acme Holdings";
    o.UserLabels[0] = "Badge";
    o.UserLabels[1] = "Locker";
    o.UserLabels[2] = "Vehicle";
    o.UserLabels[3] = "Parking";
    const auto rows = std::make_shared<TReportRows>(QStringList{"staff_number", "card_number", "name", "pin", "access_level", "user1", "user2", "UF1",
                                                                "UF2", "UF3", "UF4"},
                                                    QList<QStringList>{{"S1", "000001", "Ann Lee", "1234", "All", "Sales", "Clerk", "B-17", "L-4",
                                                                        "AB-123", "P-9"}});
    const Printed p = print(ExtCardListing(db, rows, o), "cards.pdf");
    EXPECT_EQ(p.paper, "842 x 595");
    expectTexts(p, {"Acme Holdings", "Card Holders Listing", "Printed:", "Staff #", "Card #", "Name", "PIN #", "Access Level", "Department",
                    "Position", "Badge", "Locker", "Vehicle", "Parking", "B-17", "L-4", "AB-123", "P-9", "Page:"});
}

// The area trace's Print All: the output listing's Letter page, titled for the area trace.
TEST_P(ReportPagesPdf, AreaTracePrintAll)
{
    exec("insert into areaTRC (reader_tag, a_date, a_time, card_number, trancode, name, staff_number, department, area_tag) "
         "values ('DOOR1', '20240310', '0805', '000123', '0', 'Ann Lee', 'S1', 'Sales', 'LOBBY')");
    TAreaTraceModel model(db);
    TBandReport r = model.Listing(true, QDateTime(QDate(2024, 3, 10), QTime(10, 7)));
    EXPECT_EQ(r.Title, "Area Trace: ALL");
    const Printed p = print(r, "areatrace.pdf");
    EXPECT_EQ(p.paper, "612 x 792");
    expectTexts(p, {"Area Trace: ALL", "Date", "Time", "Card Number", "Name", "Staff Number", "Department", "Duration", "10/03/2024", "08:05",
                    "000123", "Ann Lee", "S1", "Sales", "02:02 (LOBBY)", "Page:"});
    EXPECT_FALSE(p.text.contains("Output Points Listing"));
}


// The duration report and the readers' summary: the last headings ("Duration",
// "Location") and a long location are printed whole.
// The rows are given in memory and the reader listing reads the same table on both kinds, so
// the local kind alone runs it.
TEST_P(ReportPagesPdfLocal, DurationAndReaderListingsKeepTheirLastColumnsWhole)
{
    const auto rows = std::make_shared<TReportRows>(QStringList{"area_tag", "ADate", "Spare1", "ATime", "Card_number", "Name", "Staff_number", "User1",
                                                                "Duration_min"},
                                                    QList<QStringList>{{"LOBBY", "20240310", "0805", "1007", "000123", "Ann Lee", "S1", "Sales", "122"}});
    const Printed d = print(DurationListing(rows), "duration.pdf");
    EXPECT_EQ(d.paper, "595 x 842");
    expectTexts(d, {"Area Trace - Duration Report", "Area", "Date", "From", "To", "Card #", "Name", "Staff #", "Department", "Duration", "LOBBY",
                    "Ann Lee", "02:02", "Page:"});
    exec("insert into rdrmain (tag_name, description, logical_point, controller_type, floor_plan, location) "
         "values ('DOOR1', 'Main door', '1', 'OV', 'Ground', 'LAB, 2ND FLOOR')");
    const Printed r = print(ReaderSummaryListing(db, TListingRange::Printable(), QString()), "readers.pdf");
    expectTexts(r, {"Readers Listing (Summary)", "Tag Name", "Description", "Logical Point", "Controller Type", "Floor Plan", "Location", "DOOR1",
                    "LAB, 2ND FLOOR", "Page:"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReportPagesPdf, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, ReportPagesPdfLocal, ::testing::Values(DbKind::Local), KindName);

} // namespace
