// The banded report model: the layout pass places the page header, the detail bands and
// the page footer on pages; the renderer and the exports work from that layout.

#include "PdfPages.h"
#include "ReportListing.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include "platform/BandReport.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/PrinterChoice.h"
#include "platform/forms/ReportPreview.h"
#include "platform/Mnemonics.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPageRanges>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <functional>

namespace {

TReportElement textElement(TReportElementKind kind, const QString &name, const QRectF &r, const QString &textOrField = {})
{
    TReportElement e = MakeReportElement(kind, name, r, kind == TReportElementKind::Field ? QString() : textOrField);
    if (kind == TReportElementKind::Field) e.Field = textOrField;
    return e;
}

// A header of 100 px, detail bands of 20 px and a footer of 30 px on a page whose bands
// have 1000 - 40 - 40 = 920 px: 790 px for details, so 39 records a page.
TBandReport smallReport(int rows)
{
    TBandReport r;
    r.PageSize = QSizeF(700, 1000);
    r.Margins = QMarginsF(48, 40, 40, 40);
    r.PrintedAt = QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6));
    TReportBand head{TReportBandKind::PageHeader, QStringLiteral("Head"), 100, {}};
    head.Elements << textElement(TReportElementKind::Label, QStringLiteral("Title"), QRectF(200, 10, 200, 20), QStringLiteral("Listing"));
    TReportElement at = textElement(TReportElementKind::System, QStringLiteral("At"), QRectF(400, 40, 200, 20), QStringLiteral("Printed: "));
    at.System = TReportSystemText::PrintedAt;
    head.Elements << at;
    TReportBand detail{TReportBandKind::Detail, QStringLiteral("Detail"), 20, {}};
    detail.Elements << textElement(TReportElementKind::Field, QStringLiteral("Key"), QRectF(0, 0, 100, 20), QStringLiteral("key"));
    detail.Elements << textElement(TReportElementKind::Field, QStringLiteral("Missing"), QRectF(110, 0, 100, 20), QStringLiteral("nosuch"));
    TReportElement sum = textElement(TReportElementKind::Computed, QStringLiteral("Sum"), QRectF(220, 0, 100, 20));
    sum.Compute = [](const TReportRecord &rec) { return rec.Value(QStringLiteral("KEY")) + QLatin1Char('/') + rec.Value(QStringLiteral("Name")); };
    detail.Elements << sum;
    TReportBand foot{TReportBandKind::PageFooter, QStringLiteral("Foot"), 30, {}};
    TReportElement page = textElement(TReportElementKind::System, QStringLiteral("Page"), QRectF(500, 5, 100, 20), QStringLiteral("Page: "));
    foot.Elements << page;
    r.Bands = {head, detail, foot};
    QList<QStringList> data;
    for (int i = 0; i < rows; ++i) data << QStringList{QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("N%1").arg(i)};
    r.Data = std::make_shared<TReportRows>(QStringList{QStringLiteral("key"), QStringLiteral("name")}, data);
    return r;
}

QList<const TLaidItem *> itemsNamed(const TLaidPage &page, const QString &name)
{
    QList<const TLaidItem *> out;
    for (const TLaidItem &i : page.Items)
        if (i.Name == name) out << &i;
    return out;
}

TEST(BandReportLayout, ThreeRowsMakeOnePageWithHeaderDetailsAndFooter)
{
    const TLaidReport laid = smallReport(3).Layout();
    ASSERT_EQ(laid.Pages.size(), 1);
    const TLaidPage &p = laid.Pages[0];
    ASSERT_NE(p.Find(QStringLiteral("Title")), nullptr);
    EXPECT_EQ(p.Find(QStringLiteral("Title"))->Rect, QRectF(248, 50, 200, 20)); // band origin at the margins
    EXPECT_EQ(p.Find(QStringLiteral("At"))->Text, QStringLiteral("Printed: 03/02/2025 04:05:06"));
    const auto keys = itemsNamed(p, QStringLiteral("Key"));
    ASSERT_EQ(keys.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(keys[i]->Text, QStringLiteral("K00%1").arg(i));
        EXPECT_DOUBLE_EQ(keys[i]->Rect.top(), 140 + 20 * i);
        EXPECT_DOUBLE_EQ(keys[i]->Rect.left(), 48);
    }
    // A column the data does not have prints empty; a computed field sees the record.
    EXPECT_TRUE(itemsNamed(p, QStringLiteral("Missing"))[0]->Text.isEmpty());
    EXPECT_EQ(itemsNamed(p, QStringLiteral("Sum"))[2]->Text, QStringLiteral("K002/N2"));
    // The footer sits at the foot of the page.
    ASSERT_NE(p.Find(QStringLiteral("Page")), nullptr);
    EXPECT_EQ(p.Find(QStringLiteral("Page"))->Text, QStringLiteral("Page: 1"));
    EXPECT_DOUBLE_EQ(p.Find(QStringLiteral("Page"))->Rect.top(), 1000 - 40 - 30 + 5);
    EXPECT_EQ(laid.Lines.size(), 3);
    EXPECT_EQ(laid.Lines[1], (QStringList{QStringLiteral("K001"), QString(), QStringLiteral("K001/N1")}));
}

TEST(BandReportLayout, PageBreaksKeepDetailsAboveTheFooterAndRepeatTheBands)
{
    const TLaidReport laid = smallReport(80).Layout();
    ASSERT_EQ(laid.Pages.size(), 3); // 39 + 39 + 2
    int details = 0;
    for (int n = 0; n < laid.Pages.size(); ++n) {
        const TLaidPage &p = laid.Pages[n];
        ASSERT_NE(p.Find(QStringLiteral("Title")), nullptr) << n;
        EXPECT_EQ(p.Find(QStringLiteral("Page"))->Text, QStringLiteral("Page: %1").arg(n + 1));
        const double footerTop = 1000 - 40 - 30;
        for (const TLaidItem *k : itemsNamed(p, QStringLiteral("Key"))) {
            EXPECT_LE(k->Rect.bottom(), footerTop) << n;
            ++details;
        }
    }
    EXPECT_EQ(itemsNamed(laid.Pages[0], QStringLiteral("Key")).size(), 39);
    EXPECT_EQ(itemsNamed(laid.Pages[2], QStringLiteral("Key")).last()->Text, QStringLiteral("K079"));
    EXPECT_EQ(details, 80);
}

TEST(BandReportLayout, AnEmptySetOrAFilterThatTakesNothingPrintsNoPage)
{
    EXPECT_TRUE(smallReport(0).Layout().Pages.isEmpty());
    TBandReport r = smallReport(5);
    r.PrintFilter = [](const TReportRecord &) { return false; };
    const TLaidReport laid = r.Layout();
    EXPECT_TRUE(laid.Pages.isEmpty());
    EXPECT_EQ(laid.RecordsRead, 5);
    EXPECT_EQ(laid.RecordsPrinted, 0);
}

TEST(BandReportLayout, TheFilterAndTheRewritesActPerRecord)
{
    TBandReport r = smallReport(6);
    r.PrintFilter = [](const TReportRecord &rec) { return rec.Value(QStringLiteral("key")).back().digitValue() % 2 == 0; };
    r.Find(QStringLiteral("Key"))->Rewrite = [](const TReportRecord &rec, const QString &t) { return t + QLatin1Char('-') + rec.Value(QStringLiteral("name")); };
    const TLaidReport laid = r.Layout();
    ASSERT_EQ(laid.Lines.size(), 3);
    EXPECT_EQ(laid.Lines[0][0], QStringLiteral("K000-N0"));
    EXPECT_EQ(laid.Lines[2][0], QStringLiteral("K004-N4"));
    // The pages are laid out again with the same result (the cursor is rewound).
    EXPECT_EQ(r.Layout().Lines, laid.Lines);
}

TEST(BandReportLayout, AQtQueryIsACursorToo)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bandreport_cursor"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("create table t (key text, name text)")));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into t values ('A', 'x'), ('B', NULL)")));
        ASSERT_TRUE(q.exec(QStringLiteral("select key, name from t order by key")));
        TBandReport r = smallReport(0);
        r.Data = std::make_shared<TReportSqlData>(q);
        const TLaidReport laid = r.Layout();
        ASSERT_EQ(laid.Lines.size(), 2);
        EXPECT_EQ(laid.Lines[1][2], QStringLiteral("B/"));
        EXPECT_EQ(r.Layout().Lines.size(), 2);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bandreport_cursor"));
}


// Records made as they are read, counting what the pager reads and steps over: a report of
// any size without holding its rows.
class MadeRows : public TReportData {
public:
    explicit MadeRows(qint64 count, bool counted = true) : count_(count), counted_(counted) {}
    QStringList Columns() const override { return {QStringLiteral("key"), QStringLiteral("name")}; }
    void Rewind() override
    {
        pos_ = 0;
        ++rewinds;
    }
    bool Next(QStringList &values) override
    {
        if (pos_ >= count_) return false;
        values = QStringList{QStringLiteral("K%1").arg(pos_, 3, 10, QLatin1Char('0')), QStringLiteral("N%1").arg(pos_)};
        ++pos_;
        ++read;
        return true;
    }
    bool Skip() override
    {
        if (pos_ >= count_) return false;
        ++pos_;
        ++skipped;
        return true;
    }
    qint64 Count() const override { return counted_ ? count_ : -1; }
    qint64 read = 0, skipped = 0;
    int rewinds = 0;

private:
    qint64 count_;
    bool counted_;
    qint64 pos_ = 0;
};

QList<QStringList> pageItems(const TLaidPage &page)
{
    QList<QStringList> out;
    for (const TLaidItem &i : page.Items)
        out << QStringList{i.Name, i.Text, QStringLiteral("%1,%2,%3,%4").arg(i.Rect.x()).arg(i.Rect.y()).arg(i.Rect.width()).arg(i.Rect.height())};
    return out;
}

// Pages asked for one at a time, in any order, are the pages of the whole layout: with
// every record printed (their number known or not), with a filter, with "page n / total"
// and with the frame printed when nothing is.
TEST(BandReportPager, PagesAskedForInAnyOrderAreThePagesOfTheWholeLayout)
{
    const struct {
        const char *name;
        int rows;
        bool counted;
        bool filtered;
        bool frame;
    } cases[] = {
        {"counted", 80, true, false, false},   {"uncounted", 80, false, false, false}, {"a page exactly", 78, true, false, false},
        {"filtered", 200, true, true, false}, {"nothing printed, framed", 7, true, true, true}, {"one row", 1, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TBandReport r = smallReport(0);
        r.FindBand(QStringLiteral("Foot"))->Elements[0].System = TReportSystemText::PageOfPages;
        r.Data = std::make_shared<MadeRows>(c.rows, c.counted);
        if (c.filtered)
            r.PrintFilter = [frame = c.frame](const TReportRecord &rec) { return !frame && rec.Value(QStringLiteral("key")).back() != QLatin1Char('1'); };
        r.FrameWhenNothingPrinted = c.frame;
        const TLaidReport whole = r.Layout();
        TReportPager pager(r);
        ASSERT_EQ(pager.PageCount(), whole.Pages.size());
        ASSERT_FALSE(whole.Pages.isEmpty());
        const int last = int(whole.Pages.size()) - 1;
        // Printing lays every page into one page of its own, which keeps nothing of the last.
        TLaidPage reused;
        for (int n : {last, 0, qMin(1, last), last, qMin(1, last), 0, qMin(2, last)}) {
            EXPECT_EQ(pageItems(pager.Page(n)), pageItems(whole.Pages[n])) << "page " << n;
            pager.Page(n, reused);
            EXPECT_EQ(pageItems(reused), pageItems(whole.Pages[n])) << "page " << n << " laid into a used page";
        }
        EXPECT_TRUE(pager.Page(last + 1).Items.isEmpty());
        EXPECT_TRUE(pager.Page(-1).Items.isEmpty());
        pager.Page(last + 1, reused);
        EXPECT_TRUE(reused.Items.isEmpty());
    }
}

// A million records: their pages are counted without reading one, the first page reads its
// own records only, the next page reads on from there, and the last steps over the rest.
TEST(BandReportPager, AMillionRecordsArePagedThroughReadingOnlyThePagesShown)
{
    TBandReport r = smallReport(0);
    auto rows = std::make_shared<MadeRows>(1000000);
    r.Data = rows;
    TReportPager pager(r);
    EXPECT_EQ(pager.PageCount(), (1000000 + 38) / 39);
    EXPECT_EQ(rows->read + rows->skipped, 0);
    EXPECT_EQ(itemsNamed(pager.Page(0), QStringLiteral("Key")).last()->Text, QStringLiteral("K038"));
    EXPECT_EQ(rows->read, 40);   // the 40th opens the next page
    EXPECT_EQ(itemsNamed(pager.Page(1), QStringLiteral("Key")).first()->Text, QStringLiteral("K039"));
    EXPECT_EQ(rows->read, 79);
    EXPECT_EQ(rows->rewinds, 1);
    const TLaidPage last = pager.Page(pager.PageCount() - 1);
    EXPECT_EQ(itemsNamed(last, QStringLiteral("Key")).last()->Text, QStringLiteral("K999999"));
    EXPECT_EQ(last.Find(QStringLiteral("Page"))->Text, QStringLiteral("Page: %1").arg(pager.PageCount()));
    EXPECT_LT(rows->read, 200);
    // Going back starts again from the first record.
    EXPECT_EQ(itemsNamed(pager.Page(2), QStringLiteral("Key")).first()->Text, QStringLiteral("K078"));
    EXPECT_EQ(rows->rewinds, 2);
}

// The preview opens on the first page of a long report, pages to the last and back by its
// tool bar and page number, and holds the page it shows.
TEST(BandReportPager, ThePreviewPagesThroughALongReport)
{
    TBandReport r = smallReport(0);
    auto rows = std::make_shared<MadeRows>(200000);
    r.Data = rows;
    QStringList seen;
    int pages = 0;
    SetModalRunner([&](QDialog &d) {
        auto *preview = qobject_cast<TReportPreviewForm *>(&d);
        if (!preview) return 0;
        pages = preview->PageCount();
        static const QRegularExpression key(QStringLiteral("^K\\d+$"));
        auto action = [&](const char *text) {
            for (QAction *a : preview->findChildren<QAction *>())
                if (QString(a->text()).remove(QLatin1Char('&')) == QLatin1String(text)) return a;
            return static_cast<QAction *>(nullptr);
        };
        seen << preview->PageTexts().filter(key).first();
        action("Last page")->trigger();
        seen << preview->PageTexts().filter(key).last() << QString::number(preview->PageNumber->value());
        action("Previous page")->trigger();
        seen << QString::number(preview->CurrentPage());
        preview->PageNumber->setValue(3);
        seen << preview->PageTexts().filter(key).first();
        action("First page")->trigger();
        action("Next page")->trigger();
        seen << QString::number(preview->CurrentPage());
        return 0;
    });
    ShowReportPreview(r, nullptr);
    SetModalRunner(nullptr);
    EXPECT_EQ(pages, 5129);
    EXPECT_EQ(seen, (QStringList{"K000", "K199999", "5129", "5127", "K078", "1"}));
    EXPECT_LT(rows->read, 1000);
}

// The preview is walked by keyboard: each button of its bar has an Alt letter of its own, shown
// on the button, and Alt and that letter do what a click does.
TEST(BandReportPager, ThePreviewsButtonsAnswerTheirAltLetters)
{
    TBandReport r = smallReport(0);
    r.Data = std::make_shared<MadeRows>(2000);
    TReportPreviewForm preview(r);
    preview.show();
    ASSERT_TRUE(ActivateWindow(&preview));
    QMap<QChar, QString> letters;
    QStringList wrong;
    for (QToolButton *b : preview.findChildren<QToolButton *>()) {
        if (!b->defaultAction() || !b->defaultAction()->isVisible()) continue;
        const QChar c = MnemonicOf(b->text()).toUpper();
        if (c.isNull()) wrong << QStringLiteral("no letter: ") + b->text();
        else if (letters.contains(c)) wrong << b->text() + QStringLiteral(" shares ") + QString(c) + QStringLiteral(" with ") + letters[c];
        else letters.insert(c, b->text());
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(" | ").toStdString();
    ASSERT_GT(preview.PageCount(), 2);
    // A button's letter clicks it as the mouse does, the release a moment after the press.
    const auto alt = [&preview](Qt::Key key, int page) {
        QTest::keyClick(&preview, key, Qt::AltModifier);
        return PumpUntil([&preview, page] { return preview.CurrentPage() == page; }, 2000);
    };
    EXPECT_TRUE(alt(Qt::Key_L, preview.PageCount() - 1)) << "Alt+L: the last page";
    EXPECT_TRUE(alt(Qt::Key_V, preview.PageCount() - 2)) << "Alt+V: the previous page";
    EXPECT_TRUE(alt(Qt::Key_S, 0)) << "Alt+S: the first page";
    EXPECT_TRUE(alt(Qt::Key_N, 1)) << "Alt+N: the next page";
}

// A page the preview shows again (paged away from and back to, or repainted) looks as it did
// the first time, whatever texts it kept meanwhile from the pages between.
TEST(BandReportPager, ThePreviewDrawsAPageAlikeEveryTimeItIsShown)
{
    TBandReport r = smallReport(400);
    TReportPreviewForm preview(r);
    preview.resize(700, 600);
    preview.show();
    ASSERT_TRUE(ActivateWindow(&preview));
    ASSERT_GT(preview.PageCount(), 4);
    QWidget *view = preview.findChild<QScrollArea *>()->widget();
    ASSERT_TRUE(view);
    const auto shown = [&](int page) {
        preview.ShowPage(page);
        return view->grab().toImage();
    };
    const QImage first = shown(0), second = shown(1), third = shown(2);
    EXPECT_FALSE(first == second);
    for (const int page : {1, 0, 3, 2, 0, 0}) {
        SCOPED_TRACE(page);
        const QImage again = shown(page);
        if (page == 0) EXPECT_TRUE(again == first);
        if (page == 1) EXPECT_TRUE(again == second);
        if (page == 2) EXPECT_TRUE(again == third);
    }
}

// Records of unknown number read aside that have not come when the preview opens: the
// preview opens at once, and shows the first page as soon as its count finds it.
TEST(BandReportPager, ThePreviewShowsTheFirstPageOnceRowsReadAsideCome)
{
    class LateRows : public MadeRows {
    public:
        using MadeRows::MadeRows;
        bool Ready(qint64) const override { return come; }
        bool come = false;
    };
    TBandReport r = smallReport(0);
    auto rows = std::make_shared<LateRows>(100, false);
    r.Data = rows;
    TReportPreviewForm preview(r);
    preview.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.CurrentPage(), -1);
    EXPECT_TRUE(preview.PageTexts().isEmpty());
    rows->come = true;
    EXPECT_TRUE(PumpUntil([&preview] { return preview.Counted() && preview.CurrentPage() == 0; }, 5000)) << "page " << preview.CurrentPage();
    static const QRegularExpression key(QStringLiteral("^K\\d+$"));
    EXPECT_EQ(preview.PageTexts().filter(key).value(0), QStringLiteral("K000"));
    EXPECT_EQ(preview.PagesFound(), (100 + 38) / 39);
}

// A long report whose records are not counted beforehand: the preview shows its first page
// at once and counts the pages a stretch at a time while the event loop goes on (a timer
// keeps firing), the total growing until it is whole; the page shown then takes the total.
// A stopped count keeps the pages found, and the whole count is still there on asking.
TEST(BandReportPager, ThePreviewCountsThePagesWhileTheStationGoesOn)
{
    TBandReport r = smallReport(0);
    // Long enough that the count takes many stretches, short enough for a loaded machine
    // running the sanitizers.
    constexpr int count = 400000;
    auto rows = std::make_shared<MadeRows>(count, false);
    r.Data = rows;
    const int whole = (count + 38) / 39;
    const auto until = [](const std::function<bool()> &done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    };
    static const QRegularExpression key(QStringLiteral("^K\\d+$"));
    {
        TReportPreviewForm preview(r);
        EXPECT_FALSE(preview.Counted());
        EXPECT_EQ(preview.PageTexts().filter(key).value(0), QStringLiteral("K000"));
        EXPECT_LT(preview.PagesFound(), whole);
        EXPECT_TRUE(preview.PageTotal->text().endsWith(QStringLiteral("+ ")));
        EXPECT_TRUE(preview.CountStatus->text().startsWith(QStringLiteral("Counting pages: ")));
        int ticks = 0, ticksWhileCounting = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            ++ticks;
            if (!preview.Counted()) ++ticksWhileCounting;
        });
        beat.start(5);
        ASSERT_TRUE(until([&] { return preview.Counted(); }));
        EXPECT_GE(ticksWhileCounting, 5);
        EXPECT_EQ(preview.PagesFound(), whole);
        EXPECT_EQ(preview.PageTotal->text(), QStringLiteral(" / %1 ").arg(whole));
        EXPECT_TRUE(preview.CountStatus->isHidden());
        EXPECT_EQ(preview.CurrentPage(), 0);
        EXPECT_EQ(preview.PageTexts().filter(key).value(0), QStringLiteral("K000"));
        preview.ShowPage(whole - 1);
        EXPECT_EQ(preview.PageTexts().filter(key).last(), QStringLiteral("K%1").arg(count - 1));
    }
    {
        TReportPreviewForm preview(r);
        ASSERT_FALSE(preview.Counted());
        preview.StopCount->trigger();
        const int found = preview.PagesFound();
        EXPECT_EQ(preview.CountStatus->text(), QStringLiteral("Page count stopped."));
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(300);
        ASSERT_TRUE(until([&] { return !pause.isActive(); }));
        EXPECT_EQ(preview.PagesFound(), found);
        EXPECT_FALSE(preview.Counted());
        // The pages found are read as ever; the whole count comes on asking.
        preview.ShowPage(found - 1);
        EXPECT_EQ(preview.CurrentPage(), found - 1);
        EXPECT_EQ(preview.PageCount(), whole);
        EXPECT_EQ(preview.PageTotal->text(), QStringLiteral(" / %1 ").arg(whole));
    }
}

TEST(BandReportExport, TextCsvAndHtmlCarryThePrintedLinesWithTheirSpecialCharactersKept)
{
    TBandReport r = smallReport(0);
    r.Data = std::make_shared<TReportRows>(QStringList{QStringLiteral("key"), QStringLiteral("name")},
                                           QList<QStringList>{{QStringLiteral("O\"Neil, <b>"), QStringLiteral("é")}});
    EXPECT_EQ(r.Export(TBandReport::ExportKind::Csv), QStringLiteral("\"O\"\"Neil, <b>\",\"\",\"O\"\"Neil, <b>/é\"\n"));
    const QString html = r.Export(TBandReport::ExportKind::Html);
    EXPECT_TRUE(html.contains(QStringLiteral("<td>O&quot;Neil, &lt;b&gt;</td>"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(r.Export(TBandReport::ExportKind::Text).startsWith(QStringLiteral("O\"Neil, <b>  ")));
}

class BandReportFiles : public ProgramFolderTest {};

// Printing from the preview goes on the preview's own count while the station goes on: the
// whole report is printed (and counted on the way), and a print stopped while it counts or
// draws says so and leaves the preview as it was, its count going on.
TEST_F(BandReportFiles, PrintingFromThePreviewIsPacedAndCanBeStopped)
{
    TBandReport r = smallReport(0);
    r.Data = std::make_shared<MadeRows>(40000, false);
    KeepChosenPrinter(QString(), folder.file(QStringLiteral("printed.pdf")));
    SetModalRunner([](QDialog &) { return int(QDialog::Accepted); });
    const auto putBack = qScopeGuard([] {
        SetModalRunner(nullptr);
        KeepChosenPrinter(QString(), QString());
    });
    {
        const int whole = (40000 + 38) / 39;
        TReportPreviewForm preview(r);
        int beats = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
        beat.start(5);
        preview.PrintAction->trigger();
        EXPECT_GT(beats, 2);
        EXPECT_TRUE(preview.Counted());
        EXPECT_EQ(preview.PageTotal->text(), QStringLiteral(" / %1 ").arg(whole));
        EXPECT_TRUE(folder.read(QStringLiteral("printed.pdf")).startsWith("%PDF"));
        EXPECT_TRUE(preview.PrintAction->isEnabled());
    }
    {
        r.Data = std::make_shared<MadeRows>(400000, false);
        const int whole = (400000 + 38) / 39;
        TReportPreviewForm preview(r);
        ASSERT_FALSE(preview.Counted());
        // Stopped from the station's events while it prints.
        QTimer stop;
        QObject::connect(&stop, &QTimer::timeout, [&] { preview.StopPrint->trigger(); });
        stop.start(20);
        const QByteArray before = folder.read(QStringLiteral("printed.pdf"));
        preview.PrintAction->trigger();
        stop.stop();
        EXPECT_EQ(preview.CountStatus->text(), QStringLiteral("Printing stopped."));
        // The file printed to before stays as it was, and nothing else is left beside it.
        EXPECT_EQ(folder.read(QStringLiteral("printed.pdf")), before);
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("printed*")}, QDir::Files), QStringList{QStringLiteral("printed.pdf")});
        EXPECT_FALSE(preview.StopPrint->isVisible());
        EXPECT_EQ(preview.CurrentPage(), 0);
        EXPECT_EQ(preview.PageCount(), whole);
    }
}

TEST_F(BandReportFiles, APdfIsWrittenWholeOrTheOldFileStays)
{
    const QString pdf = folder.file(QStringLiteral("list.pdf"));
    QString error;
    ASSERT_TRUE(smallReport(50).ExportPdf(pdf, error)) << error.toStdString();
    EXPECT_TRUE(folder.read(QStringLiteral("list.pdf")).startsWith("%PDF"));

    // Nothing to print: a message, and the file written before stays as it was.
    folder.write(QStringLiteral("keep.pdf"), "old");
    EXPECT_FALSE(smallReport(0).ExportPdf(folder.file(QStringLiteral("keep.pdf")), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(folder.read(QStringLiteral("keep.pdf")), QByteArray("old"));

    // A folder that does not exist: a message, no file.
    error.clear();
    EXPECT_FALSE(smallReport(3).ExportPdf(folder.file(QStringLiteral("no/such/dir/x.pdf")), error));
    EXPECT_TRUE(error.contains(QStringLiteral("Cannot write"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("no/such/dir/x.pdf"))));
    EXPECT_FALSE(smallReport(3).ExportFile(TBandReport::ExportKind::Csv, folder.file(QStringLiteral("no/such/x.csv")), error));
}

// Every file a listing writes, on a disk that fills up part-way: the earlier file under the
// name stays whole, nothing else is left in the folder, and the reason is the system's.
TEST_F(BandReportFiles, AFullDiskLeavesTheOldFileAndNamesTheCause)
{
    TSmallDisk disk(4 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    const TBandReport report = smallReport(3000);
    const struct {
        const char *file;
        std::function<bool(const QString &, QString &)> write;
    } writers[] = {
        {"list.pdf", [&](const QString &path, QString &error) { return report.ExportPdf(path, error); }},
        {"list.txt", [&](const QString &path, QString &error) { return report.ExportFile(TBandReport::ExportKind::Text, path, error); }},
        {"list.csv", [&](const QString &path, QString &error) { return report.ExportFile(TBandReport::ExportKind::Csv, path, error); }},
        {"list.htm", [&](const QString &path, QString &error) { return report.ExportFile(TBandReport::ExportKind::Html, path, error); }},
        // Printed to a file from the preview: the operator is told why.
        {"printed.pdf",
         [&](const QString &path, QString &error) {
             KeepChosenPrinter(QString(), path);
             SetModalRunner([](QDialog &) { return int(QDialog::Accepted); });
             const auto putBack = qScopeGuard([] {
                 SetModalRunner(nullptr);
                 KeepChosenPrinter(QString(), QString());
             });
             MsgBox::TakeShown();
             TReportPreviewForm preview(report);
             preview.PrintAction->trigger();
             const QList<MsgBox::Request> shown = MsgBox::TakeShown();
             if (shown.isEmpty()) return true;
             error = shown.last().text;
             return false;
         }},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.file);
        disk.Clear();
        QFile old(disk.File(QLatin1String(w.file)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        ASSERT_TRUE(disk.LeaveRoom(8192));
        QString error;
        EXPECT_FALSE(w.write(disk.File(QLatin1String(w.file)), error));
        EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
        EXPECT_EQ(disk.Entries(), QStringList{QLatin1String(w.file)});
        QFile kept(disk.File(QLatin1String(w.file)));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "old");
    }
}

// The pages chosen in the print dialog, printed to a file from the preview or on a printer
// writing a file: the pages of the choice only, in order, each the page of the report under
// its own number (its first record and its footer). A choice beyond the report prints nothing
// and says so, the file there before staying as it was.
TEST_F(BandReportFiles, ThePagesChosenInThePrintDialogAreThePagesPrinted)
{
    constexpr int kPerPage = 39;
    const TBandReport report = smallReport(5 * kPerPage);
    const QString pdf = folder.file(QStringLiteral("chosen.pdf"));
    const auto fromTo = [](int from, int to) {
        return [from, to](QPrinter &p) {
            p.setPrintRange(QPrinter::PageRange);
            p.setFromTo(from, to);
        };
    };
    const struct {
        const char *what;
        std::function<void(QPrinter &)> choose;
        int shown; // the preview's page (from 0)
        QList<int> pages;
        bool onPrinter = false; // the printer itself writes the file
    } cases[] = {
        {"every page", [](QPrinter &p) { p.setPrintRange(QPrinter::AllPages); }, 0, {1, 2, 3, 4, 5}},
        {"pages 2 to 3", fromTo(2, 3), 0, {2, 3}},
        {"the last page alone", fromTo(5, 5), 0, {5}},
        {"pages 4 to 99", fromTo(4, 99), 0, {4, 5}},
        {"pages 1 and 3 to 4",
         [](QPrinter &p) {
             QPageRanges r;
             r.addPage(1);
             r.addRange(3, 4);
             p.setPrintRange(QPrinter::PageRange);
             p.setPageRanges(r);
         },
         0, {1, 3, 4}},
        {"the page shown", [](QPrinter &p) { p.setPrintRange(QPrinter::CurrentPage); }, 2, {3}},
        {"pages 7 to 9 of five", fromTo(7, 9), 0, {}},
        {"on a printer, pages 2 to 3", fromTo(2, 3), 0, {2, 3}, true},
        {"on a printer, the page shown", [](QPrinter &p) { p.setPrintRange(QPrinter::CurrentPage); }, 3, {4}, true},
        {"on a printer, pages 6 to 7 of five", fromTo(6, 7), 0, {}, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        folder.write(QStringLiteral("chosen.pdf"), "old");
        QString error;
        if (k.onPrinter) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            k.choose(printer);
            const int printed = report.Print(printer, &error, {}, nullptr, ChosenPages(printer, k.shown + 1));
            EXPECT_EQ(printed, int(k.pages.size())) << error.toStdString();
        } else {
            KeepChosenPrinter(QString(), pdf);
            int dialogs = 0;
            SetModalRunner([&](QDialog &d) {
                // The choice made in the dialog is the one its printer carries.
                if (auto *dialog = qobject_cast<QPrintDialog *>(&d)) {
                    ++dialogs;
                    k.choose(*dialog->printer());
                }
                return int(QDialog::Accepted);
            });
            const auto putBack = qScopeGuard([] {
                SetModalRunner(nullptr);
                KeepChosenPrinter(QString(), QString());
            });
            TReportPreviewForm preview(report);
            preview.ShowPage(k.shown);
            ASSERT_EQ(preview.CurrentPage(), k.shown);
            MsgBox::TakeShown();
            preview.PrintAction->trigger();
            EXPECT_EQ(dialogs, 1);
            for (const MsgBox::Request &m : MsgBox::TakeShown()) error += m.text;
            EXPECT_EQ(error.isEmpty(), !k.pages.isEmpty()) << error.toStdString();
            // The preview stays where it was.
            EXPECT_EQ(preview.CurrentPage(), k.shown);
        }
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("chosen*")}, QDir::Files), QStringList{QStringLiteral("chosen.pdf")});
        if (k.pages.isEmpty()) {
            EXPECT_TRUE(error.contains(QStringLiteral("None of the pages chosen is in the report: it has 5 pages."))) << error.toStdString();
            EXPECT_EQ(folder.read(QStringLiteral("chosen.pdf")), QByteArray("old"));
            continue;
        }
        // Each page's first record and its own number in the footer.
        QStringList records, numbers;
        for (const int page : k.pages) {
            records << QStringLiteral("K%1").arg((page - 1) * kPerPage, 3, 10, QLatin1Char('0'));
            numbers << QString::number(page);
        }
        QString why;
        EXPECT_EQ(FirstFoundOnEachPage(pdf, QRegularExpression(QStringLiteral("\\bK\\d{3}\\b")), &why), records) << why.toStdString();
        EXPECT_EQ(FirstFoundOnEachPage(pdf, QRegularExpression(QStringLiteral("Page: *(\\d+)")), &why), numbers) << why.toStdString();
    }
}

TEST(BandReportRender, EveryLaidPageIsDrawnOnThePagedDevice)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    const TLaidReport laid = smallReport(45).Layout();
    ASSERT_EQ(laid.Pages.size(), 2);
    for (int n = 0; n < laid.Pages.size(); ++n) {
        if (n) {
            ASSERT_TRUE(writer.newPage());
        }
        TBandReport::RenderPage(p, laid.Pages[n]);
    }
    EXPECT_TRUE(p.end());
    EXPECT_TRUE(buffer.data().startsWith("%PDF"));
}

// Texts about as wide as their boxes, in two fonts, drawn on white: a text that fits is drawn
// as the text cut to its box is, one a little wider is set smaller, and the widths kept from
// one page for the next are those of each text's own font.
TEST(BandReportRender, TextsAtTheEdgeOfTheirBoxesDrawAlikeWithTheirWidthsKept)
{
    const QFont plain = ReportFont(QStringLiteral("Arial"), 10);
    const QFont bold = ReportFont(QStringLiteral("Arial"), 14, true);
    const QString text = QStringLiteral("Accounts and Sales");
    QImage probe(10, 10, QImage::Format_RGB32);
    QPainter measure(&probe);
    measure.setFont(plain);
    const int wide = measure.fontMetrics().horizontalAdvance(text);
    measure.end();
    ASSERT_GT(wide, 20);
    const QString variants = QStringLiteral("A much longer first variant of the text") + QChar(0x9c) + QStringLiteral("Short");
    const struct {
        QString text;
        double room;
    } cases[] = {{text, wide + 5.0}, {text, wide + 1.0}, {text, wide + 0.5}, {text, double(wide)}, {text, wide - 0.5},
                 {text, wide - 3.0}, {text, wide * 0.5}, {text, 0.0}, {variants, wide + 2.0}};
    const auto pageIn = [&](const QFont &font) {
        TLaidPage page;
        double y = 4;
        for (const auto &c : cases) {
            page.Items << TLaidItem{TReportElementKind::Label, {}, {}, QRectF(4, y, c.room, 24), c.text, font, Qt::AlignLeft | Qt::AlignVCenter, {}};
            y += 26;
        }
        return page;
    };
    const auto drawn = [](const TLaidPage &page, TReportTextCache *widths, QImage &on) {
        on.fill(Qt::white);
        QPainter p(&on);
        p.setPen(Qt::black);
        TBandReport::RenderPage(p, page, widths);
    };
    // Each text as cut to its box: how every text was drawn before a fitting one was spared the cut.
    const auto cutToBox = [](const TLaidPage &page, QImage &on) {
        on.fill(Qt::white);
        QPainter p(&on);
        p.setPen(Qt::black);
        for (const TLaidItem &i : page.Items) {
            p.setFont(i.Font);
            p.drawText(i.Rect, int(i.Align) | Qt::TextSingleLine, p.fontMetrics().elidedText(i.Text, Qt::ElideRight, qMax(1, int(i.Rect.width()))));
        }
    };
    QImage first(700, 260, QImage::Format_RGB32), kept(first.size(), first.format()), fresh(first.size(), first.format()),
        cut(first.size(), first.format());
    TReportTextCache widths;
    drawn(pageIn(plain), &widths, first);
    drawn(pageIn(plain), nullptr, fresh);
    EXPECT_TRUE(first == fresh);
    // Those that fit draw exactly as cut to their boxes; the wider ones are set smaller.
    const TLaidPage fitting = [&] {
        TLaidPage page = pageIn(plain);
        page.Items.resize(3);
        return page;
    }();
    drawn(fitting, nullptr, fresh);
    cutToBox(fitting, cut);
    EXPECT_TRUE(fresh == cut);
    cutToBox(pageIn(plain), cut);
    drawn(pageIn(plain), nullptr, fresh);
    EXPECT_FALSE(fresh == cut);
    // The same texts in a larger font, after the first page's widths were kept.
    drawn(pageIn(bold), &widths, kept);
    drawn(pageIn(bold), nullptr, fresh);
    EXPECT_TRUE(kept == fresh);
    EXPECT_FALSE(kept == first);
}

// The preview keeps the texts' shapes from page to page and from paint to paint while the
// operator pages and zooms: a page drawn with the kept texts, at any zoom and however often,
// is the page drawn with every text measured afresh, in each alignment.
TEST(BandReportRender, TextsKeptOverPagesAndZoomsDrawAsTextsMeasuredAfresh)
{
    TBandReport r = smallReport(200);
    TReportBand &detail = r.Bands[1];
    TReportElement centred = textElement(TReportElementKind::Label, QStringLiteral("Centred"), QRectF(330, 0, 120, 20), QStringLiteral("Sales dept"));
    centred.Align = Qt::AlignHCenter | Qt::AlignVCenter;
    TReportElement right = textElement(TReportElementKind::Label, QStringLiteral("Right"), QRectF(460, 0, 150, 20), QStringLiteral("Accounts"));
    right.Align = Qt::AlignRight | Qt::AlignVCenter;
    detail.Elements << centred << right;
    TReportPager pager(r);
    const auto drawn = [&](int n, double zoom, TReportTextCache *texts) {
        TLaidPage page;
        pager.Page(n, page);
        QImage on((r.PageSize * zoom).toSize(), QImage::Format_ARGB32_Premultiplied);
        on.fill(Qt::white);
        QPainter p(&on);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(zoom, zoom);
        p.setPen(Qt::black);
        TBandReport::RenderPage(p, page, texts);
        return on;
    };
    TReportTextCache kept;
    for (const double zoom : {1.0, 0.6, 1.37, 2.2, 1.0})
        for (const int n : {0, 1, 2, 1, 0, 4}) {
            SCOPED_TRACE(QStringLiteral("zoom %1, page %2").arg(zoom).arg(n).toStdString());
            EXPECT_TRUE(drawn(n, zoom, &kept) == drawn(n, zoom, nullptr));
        }
}

// A listing of texts in many scripts, each in a left, a centred and a right column in two
// fonts and over a page break, written as a PDF: every word stands where the painter's own
// drawText of each item puts it (that file drawn a page at a time from the same layout), the
// texts read back alike, and those too wide for their boxes are set smaller or cut as before.
TEST_F(BandReportFiles, TheWrittenPdfPlacesEveryWordWhereThePaintersOwnTextDrawingDoes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "poppler-utils not installed";
    const QStringList texts = {
        QStringLiteral("Holder 00017"),
        QStringLiteral("AV Wa Ty To"),                          // kerned pairs
        QStringLiteral("Ελληνικό κείμενο"),
        QStringLiteral("Кириллица и цифры 42"),
        QStringLiteral("עברית טקסט"),
        QStringLiteral("مرحبا بالعالم"),
        QStringLiteral("Mixed עברית 123 text"),
        QStringLiteral("漢字かな交じり文"),
        QStringLiteral("ภาษาไทย"),
        QStringLiteral("हिन्दी पाठ"),
        QStringLiteral("trailing   "),
        QStringLiteral("   leading"),
        QStringLiteral("tab\there"),
        QStringLiteral("Tom & Jerry"),
        QStringLiteral("A name far too long for the box it is printed in, cut at its end"),
        QStringLiteral("Slightly wider text"),                   // set smaller in the narrow column
        QStringLiteral("A much longer first variant") + QChar(0x9c) + QStringLiteral("Short"),
    };
    const QFont plain = ReportFont(QStringLiteral("Arial"), 9);
    const QFont bold = ReportFont(QStringLiteral("Arial"), 9, true);
    const TBandReport r = TextColumnsListing(texts, {{0, 200, Qt::AlignLeft | Qt::AlignVCenter, plain},
                                                     {205, 110, Qt::AlignHCenter | Qt::AlignVCenter, plain},
                                                     {320, 150, Qt::AlignRight | Qt::AlignVCenter, bold},
                                                     {475, 130, Qt::AlignLeft | Qt::AlignBottom, bold}});

    const QString written = folder.file(QStringLiteral("written.pdf"));
    QString error;
    ASSERT_TRUE(r.ExportPdf(written, error)) << error.toStdString();
    // The same pages, each item drawn by the painter on its own.
    const TLaidReport laid = r.Layout();
    ASSERT_GE(laid.Pages.size(), 2);
    const QString drawn = folder.file(QStringLiteral("drawn.pdf"));
    ASSERT_TRUE(DrawnByQtsWriter(r, laid, drawn));
    const TPdfPages writtenPages = ReadPdfPages(written), drawnPages = ReadPdfPages(drawn);
    ASSERT_TRUE(writtenPages.Read) << writtenPages.Why.toStdString();
    ASSERT_EQ(writtenPages.Texts.size(), laid.Pages.size());
    EXPECT_EQ(writtenPages.Texts, drawnPages.Texts);
    ExpectWordsAlike(written, drawn, false);
    // The texts wider than their boxes were cut or set smaller, the rest read whole.
    const QString all = writtenPages.Texts.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Holder 00017")));
    EXPECT_TRUE(all.contains(QStringLiteral("Page: 2 / %1").arg(laid.Pages.size())));
    EXPECT_TRUE(all.contains(QChar(0x2026))) << all.toStdString();
}

} // namespace
