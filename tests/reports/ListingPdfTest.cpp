// One listing written as a PDF offscreen and read back with poppler's pdftotext.

#include "ReportsFixture.h"

#include "reports/cards/CardReport.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// This uses the shared database fixture under its own suite name, so it can be instantiated for
// the local kind alone.
class ListingPdf : public ReportKindTest {};

TEST_P(ListingPdf, TheCardHoldersListingReadsBackAsText)
{
    // Sixty holders push the listing past one page, which the page check below requires.
    // Zero-padded staff numbers, S000 to S059, sort as text in the same order as by number.
    for (int i = 0; i < 60; ++i)
        holder(QString("S%1").arg(i, 3, 10, QChar('0')), QString("%1").arg(i, 6, 10, QChar('0')), QString("Holder %1").arg(i), "L1", {});
    TCardSelection s;
    s.PrintBy = int(TCardPrintBy::Staff);
    TCardListingOptions o;
    o.CompanyName = "Acme Ltd";
    TBandReport r = CardHolderListing(db, SelectCardHolders(db, s, {}), o);
    r.PrintedAt = QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9));
    // The page count is taken from the layout, so the PDF's text is checked against a figure that
    // does not come from the PDF.
    const int pages = int(r.Layout().Pages.size());
    ASSERT_GE(pages, 2);
    const QString pdf = folder.file("cards.pdf");
    QString error;
    ASSERT_TRUE(r.ExportPdf(pdf, error)) << error.toStdString();

    // The look-up comes after the export, so the export is tested even where pdftotext is missing.
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty()) GTEST_SKIP() << "poppler-utils not installed";
    QProcess p;
    p.start(pdftotext, {"-layout", pdf, "-"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(text.count("Card Holders Listing"), pages);
    EXPECT_TRUE(text.contains("Printed:")) << text.toStdString();
    EXPECT_TRUE(text.contains("06/05/2025 07:08:09"));
    EXPECT_TRUE(text.contains("Acme Ltd"));
    EXPECT_EQ(text.count("Page:"), pages);
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(text.contains(QString("Holder %1").arg(i))) << i;
    EXPECT_EQ(text.count('\f'), pages); // one form feed per page
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListingPdf, ::testing::Values(DbKind::Local), KindName);

} // namespace
