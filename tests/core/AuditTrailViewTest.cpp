/*
 * Checks how the audit trail is listed: texts and table names first, then a view refreshed from a
 * local or a server database, then the printed report. The same fixture rows serve both kinds: ten
 * in March 2024 by two operators and one on the last day of February. Refresh picks month, user
 * and sort column and fills Rows, which FillReport then passes to a TBandReport for export as PDF.
 * The local fixture creates its month tables by hand; the server fixture gets its database through
 * KindDb.
 */
#include "KindDb.h"

#include "core/AuditTrailView.h"
#include "core/Globals.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/BandReport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

namespace {

TEST(AuditTexts, SortColumnsDatesAndMonthTables)
{
    // The number of a sort choice indexes both the columns and the names shown, so 3 must mean the
    // user in each.
    EXPECT_EQ(AuditSortColumn(0), QStringLiteral("adate,atime"));
    EXPECT_EQ(AuditSortColumn(3), QStringLiteral("AUser"));
    EXPECT_EQ(AuditSortNames().value(3), QStringLiteral("UserID"));
    EXPECT_EQ(AuditDateText(QStringLiteral("20240305"), true), QStringLiteral("2024/03/05"));
    EXPECT_EQ(AuditDateText(QStringLiteral("20240305"), false), QStringLiteral("05/03/2024"));
    EXPECT_EQ(AuditTimeText(QStringLiteral("071509")), QStringLiteral("07:15:09"));
    // The table name takes the last two digits of the year and a two-digit month: February 2007
    // gives AUD0702.
    EXPECT_EQ(AuditMonthTable(2007, 2), QStringLiteral("AUD0702"));
    EXPECT_EQ(AuditMonthTable(2050, 12), QStringLiteral("AUD5012"));
}

// The row must hold its five texts in the order of the columns, because they are taken by index.
// Binding them lets the apostrophe in O'Neil through.
void addRow(StationDb &db, const QString &table, const QStringList &row)
{
    TQuery q(db.Query1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("insert into ") + table + QStringLiteral(" (ADate, ATime, ACode, ADesc, AUser) values (:a, :b, :c, :d, :e)"),
                          {{QStringLiteral("a"), row[0]}, {QStringLiteral("b"), row[1]}, {QStringLiteral("c"), row[2]},
                           {QStringLiteral("d"), row[3]}, {QStringLiteral("e"), row[4]}},
                          false));
}

// Ten rows of one month, two operators, and one row of the month before.
void addFixture(StationDb &db, const QString &table, const QString &previous)
{
    const char *codes[] = {"User Login", "Add Card", "Edit Card", "Delete Card", "Pulse Door Open",
                           "Send Parameter", "Web Enable", "Backup", "Restore", "User Logout"};
    // The days run backwards, from 20240310 for i = 0 to 20240301 for i = 9, so a listing by date
    // must reverse the order of insertion. ANNA gets i = 0, 3, 6 and 9, four rows, and OVRA the
    // other six.
    for (int i = 0; i < 10; ++i)
        addRow(db, table, {QStringLiteral("202403%1").arg(10 - i, 2, 10, QLatin1Char('0')), QStringLiteral("0815%1").arg(i, 2, 10, QLatin1Char('0')),
                           QLatin1String(codes[i]), QStringLiteral("Target O'Neil %1").arg(i), i % 3 ? QStringLiteral("OVRA") : QStringLiteral("ANNA")});
    addRow(db, previous, {QStringLiteral("20240229"), QStringLiteral("235959"), QStringLiteral("Backup"), QStringLiteral("old"), QStringLiteral("OVRA")});
}

class AuditViewLocal : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        // These globals are put in place before ConnectLocal is called.
        DBType = QStringLiteral("P");
        DBFolder.clear();
        db.ConnectLocal();
        TQuery q(db.Query1.DatabaseName);
        // The rows below go in by plain inserts, which make no table, so both months need theirs
        // first.
        for (const char *t : {"AUD2403", "AUD2402"})
            ASSERT_TRUE(db.RunSQL(q, QStringLiteral("create table ") + QLatin1String(t) +
                                         QStringLiteral(" (ADate varchar(8), ATime varchar(6), ACode varchar(20), ADesc varchar(50), AUser varchar(12))"),
                                  false));
        addFixture(db, QStringLiteral("AUD2403"), QStringLiteral("AUD2402"));
    }
    StationDb db;
};

TEST_F(AuditViewLocal, MonthUserAndSortAndMissingMonth)
{
    TAuditTrailView view(db);
    QString message;
    ASSERT_TRUE(view.Refresh(2024, 3, QStringLiteral("ALL"), 0, message));
    ASSERT_EQ(view.Rows.size(), 10);
    EXPECT_EQ(view.Rows.first().ADate, QStringLiteral("20240301"));
    ASSERT_TRUE(view.Refresh(2024, 3, QStringLiteral("ANNA"), 1, message));
    ASSERT_EQ(view.Rows.size(), 4);
    // ANNA's actions are User Login, Delete Card, Web Enable and User Logout; sorted by action,
    // Delete Card leads.
    EXPECT_EQ(view.Rows.first().ACode, QStringLiteral("Delete Card"));

    // May 2007 has no table. That counts as no records, with a message that writes the month
    // without a leading zero.
    EXPECT_FALSE(view.Refresh(2007, 5, QStringLiteral("ALL"), 0, message));
    EXPECT_EQ(message, QStringLiteral("No Record Found for : 5/2007"));
    EXPECT_EQ(view.Rows.size(), 4); // the previous rows stay shown
}

// The listing of ten rows as a PDF. With poppler's tools at hand the PDF is read back as
// text and rendered as a picture; build-test/audit_listing.png is kept for a look.
TEST_F(AuditViewLocal, ListingOfTenRowsAsPdf)
{
    TAuditTrailView view(db);
    QString message;
    ASSERT_TRUE(view.Refresh(2024, 3, QStringLiteral("ALL"), 0, message));
    TBandReport report;
    report.ProductLabel = QStringLiteral("KamuWIN");
    // A fixed print time, so that the line with it can be checked word for word below.
    report.PrintedAt = QDateTime(QDate(2024, 3, 31), QTime(9, 5, 7));
    // Given false, the report writes dates day first, as the 01/03/2024 looked for below shows.
    view.FillReport(report, false);
    const QString pdf = folder.file(QStringLiteral("audit.pdf"));
    QString error;
    ASSERT_TRUE(report.ExportPdf(pdf, error)) << error.toStdString();
    EXPECT_TRUE(folder.read(QStringLiteral("audit.pdf")).startsWith("%PDF"));

    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // The export has been checked by now, so without the tools just the reading back is left out.
    if (pdftotext.isEmpty() || pdftoppm.isEmpty()) GTEST_SKIP() << "poppler-utils not installed";
    QProcess p;
    // The option -layout keeps the columns of a row together on a line, and "-" as the target
    // sends the text to standard output.
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Audit Trail Listing")));
    EXPECT_TRUE(text.contains(QStringLiteral("Printed: 31/03/2024 09:05:07")));
    EXPECT_TRUE(text.contains(QStringLiteral("Page: 1 / 1")));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(text.contains(QStringLiteral("Target O'Neil %1").arg(i))) << i;
    EXPECT_TRUE(text.contains(QStringLiteral("01/03/2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("08:15:09")));
    // This is the description of the February row, which must not slip into the listing for March.
    EXPECT_FALSE(text.contains(QStringLiteral("old")));

    // Run from a build folder (as CTest does), the picture stays there for a look.
    const bool inBuild = QFile::exists(QStringLiteral("CMakeCache.txt"));
    const QString png = inBuild ? QDir::currentPath() + QStringLiteral("/audit_listing") : folder.file(QStringLiteral("audit_listing"));
    QProcess r;
    // With -singlefile the tool adds no page number, so the result is the given name plus ".png",
    // which is what gets loaded below.
    r.start(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-singlefile"), pdf, png});
    ASSERT_TRUE(r.waitForFinished(30000));
    EXPECT_EQ(r.exitCode(), 0);
    // Printed, not blank: the page carries dark pixels in its listing area.
    const QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // Counts pixels darker than middle grey between an eighth and a third of the page height,
    // across the full width. The limit of 500 asks for text there without tying the test to fonts
    // or exact places.
    int dark = 0;
    for (int y = page.height() / 8; y < page.height() / 3; ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 500);
}

class AuditViewServer : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        // Stands first, so that no server database is set up where there is no server to reach.
        SKIP_WITHOUT_POSTGRES();
        kind_ = std::make_unique<KindDb>(folder, DbKind::Server, db);
        ASSERT_TRUE(kind_->ok()) << folder.logLines().join('\n').toStdString();
        // Both months go into the one server table, eleven rows in all, so the view has to narrow
        // by date where the local one picks a table.
        addFixture(db, QStringLiteral("audit_trail"), QStringLiteral("audit_trail"));
    }
    StationDb db;
    std::unique_ptr<KindDb> kind_;
};

TEST_F(AuditViewServer, TheChosenUserNarrowsTheSqlListToo)
{
    TAuditTrailView view(db);
    // ANNA has written rows but is not offered, so the choices do not come from the audit rows.
    EXPECT_EQ(view.UserIDs(), (QStringList{QStringLiteral("ALL"), QStringLiteral("OVRA")}));
    QString message;
    ASSERT_TRUE(view.Refresh(2024, 3, QStringLiteral("ALL"), 3, message));
    EXPECT_EQ(view.Rows.size(), 10);
    EXPECT_EQ(view.Rows.first().AUser, QStringLiteral("ANNA"));
    ASSERT_TRUE(view.Refresh(2024, 3, QStringLiteral("OVRA"), 0, message));
    // OVRA also wrote the February row; six and not seven shows that user and month are applied
    // together.
    EXPECT_EQ(view.Rows.size(), 6);
    // February: days "01" to "31" as text cover the whole month, and only it.
    ASSERT_TRUE(view.Refresh(2024, 2, QStringLiteral("ALL"), 0, message));
    ASSERT_EQ(view.Rows.size(), 1);
    EXPECT_EQ(view.Rows.first().ADate, QStringLiteral("20240229"));
}

} // namespace
