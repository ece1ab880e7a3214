/*
 * Makes the two sides of a PDF comparison: a report with known content, and a plain reference
 * drawing of its laid pages. The caller lays the report out and has it written by the code under
 * test, then passes both files to the word check. That check relies on ReadPdfWords giving the
 * words of both in the same order, since it pairs them by index.
 */
#include "ReportListing.h"

#include "PdfPages.h"

#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

TBandReport TextColumnsListing(const QStringList &texts, const QList<TListingColumn> &columns)
{
    TBandReport r;
    r.PageSize = QSizeF(700, 600);
    r.Margins = QMarginsF(48, 40, 40, 40);
    // A fixed time, so that the report's print time does not change from run to run.
    r.PrintedAt = QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6));
    TReportBand head{TReportBandKind::PageHeader, QStringLiteral("Head"), 40, {}};
    head.Elements << MakeReportElement(TReportElementKind::Label, QStringLiteral("Title"), QRectF(200, 5, 200, 20), QStringLiteral("Scripts"),
                                       ReportFont(QStringLiteral("Arial"), 12, true), Qt::AlignCenter);
    TReportBand detail{TReportBandKind::Detail, QStringLiteral("Detail"), 17, {}};
    // The columns differ in place, font and alignment but read the same field, so one row shows
    // its text once per column.
    for (qsizetype c = 0; c < columns.size(); ++c) {
        TReportElement f = MakeReportElement(TReportElementKind::Field, QStringLiteral("F%1").arg(c), QRectF(columns[c].Left, 0, columns[c].Width, 17),
                                             QString(), columns[c].Font, columns[c].Align);
        f.Field = QStringLiteral("text");
        detail.Elements << f;
    }
    TReportBand foot{TReportBandKind::PageFooter, QStringLiteral("Foot"), 30, {}};
    TReportElement page = MakeReportElement(TReportElementKind::System, QStringLiteral("Page"), QRectF(500, 5, 100, 20), QStringLiteral("Page: "));
    page.System = TReportSystemText::PageOfPages;
    foot.Elements << page;
    r.Bands = {head, detail, foot};
    QList<QStringList> rows;
    // The whole list is repeated, not each text in turn: a, b becomes a, b, a, b, a, b.
    for (int round = 0; round < 3; ++round)
        for (const QString &t : texts) rows << QStringList{t};
    r.Data = std::make_shared<TReportRows>(QStringList{QStringLiteral("text")}, rows);
    return r;
}

bool DrawnByQtsWriter(const TBandReport &report, const TLaidReport &laid, const QString &file)
{
    QPdfWriter writer(file);
    writer.setResolution(300);
    // Resolution and page layout are set before the painter begins, because beginning it opens the
    // first page with them.
    writer.setPageLayout(report.PageLayout());
    QPainter p(&writer);
    for (int n = 0; n < laid.Pages.size(); ++n) {
        // The first page is already open, so a new one is asked for from the second on.
        if (n && !writer.newPage()) return false;
        p.save();
        // Laid pages are in design units: ReportDesignDpi of them become 300 device dots, one
        // inch. The save and restore around it keep the scale from multiplying page by page.
        p.scale(300 / ReportDesignDpi, 300 / ReportDesignDpi);
        TBandReport::RenderPage(p, laid.Pages[n]);
        p.restore();
    }
    return p.end();
}

void ExpectWordsAlike(const QString &file, const QString &reference, bool heightsToo)
{
    QString why;
    const QList<TPdfWord> words = ReadPdfWords(file, &why), wanted = ReadPdfWords(reference, &why);
    // An empty reference would match an empty file, so it fails first. The size check then makes
    // indexing both lists by w valid.
    ASSERT_FALSE(wanted.isEmpty()) << why.toStdString();
    ASSERT_EQ(words.size(), wanted.size());
    for (qsizetype w = 0; w < wanted.size(); ++w) {
        const TPdfWord &a = words[w], &b = wanted[w];
        EXPECT_EQ(a.Page, b.Page);
        EXPECT_EQ(a.Text, b.Text);
        const QPointF off = a.Box.topLeft() - b.Box.topLeft();
        const double taller = a.Box.height() - b.Box.height();
        // The limits are strict and in points: a shift of 0.01 passes, one of 0.02 fails. Without
        // heightsToo a height difference is still printed in the message but does not fail.
        EXPECT_TRUE(qAbs(off.x()) < 0.02 && qAbs(off.y()) < 0.02 && qAbs(a.Box.width() - b.Box.width()) < 0.02 && (!heightsToo || qAbs(taller) < 0.02))
            << a.Text.toStdString() << " on page " << a.Page << " moved by " << off.x() << ", " << off.y() << ", wider by "
            << a.Box.width() - b.Box.width() << ", taller by " << taller;
    }
}
