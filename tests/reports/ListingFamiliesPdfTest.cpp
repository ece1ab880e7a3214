// One listing of each family written as a PDF offscreen and read back with poppler's
// pdftotext: the complete reader listing, the nine-column configuration listing, the
// sensor listing and the extended card listing.

#include "ReportsFixture.h"

#include "reports/listings/CardFilterListing.h"
#include "reports/listings/ConfigListings.h"
#include "reports/listings/PointListings.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// Lays out a report, exports it to the fixture's folder and hands the file to an external reader,
// so the checks see what really reached the PDF and not only the layout. The page count comes from
// the layout and the text from the file, which lets a test hold one against the other.
class ListingFamiliesPdf : public ReportKindTest {
protected:
    // The PDF's text, or empty with a skip when poppler is missing.
    QString pdfText(TBandReport r, const QString &name, int &pages)
    {
        // The report is passed by value, so fixing the print time here leaves the caller's object
        // alone and keeps the output the same on every run.
        r.PrintedAt = QDateTime(QDate(2026, 12, 13), QTime(6, 0));
        pages = int(r.Layout().Pages.size());
        const QString pdf = folder.file(name);
        QString error;
        EXPECT_TRUE(r.ExportPdf(pdf, error)) << error.toStdString();
        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        if (pdftotext.isEmpty()) return {};
        QProcess p;
        // The -layout option keeps columns side by side as on the page, and the final dash sends
        // the text to standard output.
        p.start(pdftotext, {"-layout", pdf, "-"});
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

TEST_P(ListingFamiliesPdf, EachFamilyReadsBackAsText)
{
    // Checked before anything is written, because pdfText would return empty text without the tool
    // and every search below would fail.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "poppler-utils not installed";
    for (const char *tag : {"Front", "Rear"})
        exec("insert into rdrmain (Tag_Name, Description, Timer0, Acc_TZ9) values (:t, 'Main door', 'Day', 'Office')", {{"t", tag}});
    exec("insert into input (Tag_Name, Description, Operation_Mode) values ('S1', 'Door contact', 'Status')");
    int pages = 0;
    QString text = pdfText(ReaderCompleteListing(db, {"Front", "Rear"}, "From Front To Rear"), "readers.pdf", pages);
    EXPECT_EQ(pages, 2);
    // Title and description are each found twice because each of the two readers has its own page.
    EXPECT_EQ(text.count("Readers Listing"), 2);
    EXPECT_EQ(text.count("Main door"), 2);
    EXPECT_TRUE(text.contains("PIN Mode Entry Settings"));
    EXPECT_TRUE(text.contains("24."));
    // pdftotext ends each page with a form feed, so this counts the pages of the file itself.
    EXPECT_EQ(text.count('\f'), 2);

    text = pdfText(ConfigKindListing(db, 4, {"Free Acc", "No Acc"}, "From Free Acc To No Acc"), "zones.pdf", pages);
    EXPECT_EQ(pages, 1);
    for (const char *t : {"Time Zones Listing", "Sunday", "Holiday", "Free Acc", "No Entry", "From Free Acc To No Acc", "Page:"})
        EXPECT_TRUE(text.contains(t)) << t << "\n" << text.toStdString();

    text = pdfText(SensorListing(db), "sensors.pdf", pages);
    for (const char *t : {"Sensors Listing", "Operating", "Door contact", "Status"}) EXPECT_TRUE(text.contains(t)) << t << "\n" << text.toStdString();

    TExtCardListingOptions o;
    o.UserLabels[0] = "Badge";
    o.CompanyName = "Acme Ltd";
    // The card rows are supplied in memory, not read from a table. The label Badge belongs to the
    // UF1 column, whose value is B-17.
    const auto rows = std::make_shared<TReportRows>(QStringList{"staff_number", "card_number", "name", "UF1"},
                                                    QList<QStringList>{{"S1", "000001", "Ann Holder", "B-17"}});
    text = pdfText(ExtCardListing(db, rows, o), "cards.pdf", pages);
    for (const char *t : {"Card Holders Listing", "Acme Ltd", "Badge", "Ann Holder", "B-17"}) EXPECT_TRUE(text.contains(t)) << t;
}

// Runs on the local tables only.
INSTANTIATE_TEST_SUITE_P(Kinds, ListingFamiliesPdf, ::testing::Values(DbKind::Local), KindName);

} // namespace
