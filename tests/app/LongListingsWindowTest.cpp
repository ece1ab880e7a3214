// Long listings run from the real main window, on both database kinds: the area trace's
// duration report, the audit trail window and the SQL card holder report read their rows at
// the long work's pace (the
// station's timer keeps firing, a cancel leaves no report and says what the grid holds) and
// take every row of their days, from 00:00:00 of the first to 23:59:59 of the last, the same
// rows as the listing read in one go.
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "PdfPages.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "cards/CardReportFilter.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "core/AuditTrail.h"
#include "core/AuditTrailView.h"
#include "core/forms/AuditTForm.h"
#include "core/IniSettings.h"
#include "platform/BandReport.h"
#include "platform/Workbook.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/PrinterChoice.h"
#include "platform/forms/ReportPreview.h"
#include "reports/forms/COSDialog.h"
#include "reports/forms/CardReportForms.h"
#include "reports/forms/ListingOpenerForms.h"
#include "reports/forms/LocationForms.h"
#include "reports/listings/ConfigListings.h"
#include "reports/location/DurationReport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <iterator>

namespace {

// A timer of the station's kind that fires as often as the event loop lets it: counts the
// ticks that came while `busy` said the work was running, and on the first of those runs
// `cancel` (a person pressing Cancel) when one is given.
struct BusyClock {
    std::function<bool()> busy;
    std::function<void()> cancel;
    int ticksWhileBusy = 0;
    QTimer timer;
    BusyClock()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (!busy || !busy()) return;
            if (++ticksWhileBusy == 1 && cancel) cancel();
        });
        timer.start();
    }
};

class LongListings : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        form->RegisterUserLogin(QStringLiteral("All"));
    }
    void TearDown() override
    {
        TestClock::Release();
        SetModalRunner(nullptr);
        MsgBox::SetResponder(nullptr);
        form.reset();
    }
    bool server() const { return GetParam() == DbKind::Server; }

    // Stays in the Lobby on a day, staff "S1".."Sn", at times spread over the day.
    void manyStays(const QString &ymd, int count)
    {
        const QString time = server() ? QStringLiteral("lpad(cast(i % 240000 as text), 6, '0')") : QStringLiteral("printf('%06d', i % 240000)");
        const QString select = QStringLiteral("select '") + ymd + QStringLiteral("', ") + time
                               + QStringLiteral(", '0800', 'S' || cast(i as text), 'Holder ' || cast(i as text), 'C' || cast(i as text), 'Sales', '60', 'Lobby' ");
        const QString insert = QStringLiteral("insert into AreaT_Trans (ADate, ATime, Spare1, Staff_number, Name, Card_number, user1, duration_min, area_tag) ");
        const QString n = QString::number(count);
        const QString sql = server() ? insert + select + QStringLiteral("from generate_series(1, ") + n + QStringLiteral(") as g(i)")
                                     : QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < ") + n + QStringLiteral(") ") + insert
                                           + select + QStringLiteral("from g");
        ASSERT_TRUE(form->RunSQL(sql, {}, false)) << sql.toStdString();
    }
    void stay(const QString &ymd, const QString &hhmmss, const QString &staff)
    {
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into AreaT_Trans (ADate, ATime, Spare1, Staff_number, Name, Card_number, user1, duration_min, area_tag) "
                                                "values (:d, :t, '0000', :s, 'Holder', 'C1', 'Sales', '5', 'Lobby')"),
                                 {{QStringLiteral("d"), ymd}, {QStringLiteral("t"), hhmmss}, {QStringLiteral("s"), staff}}, false));
    }
    // An audit row of a day: the server's one table, or the local month's own table.
    void audit(const QDate &day, const QString &hhmmss, const QString &code, int count = 1)
    {
        QString table = QStringLiteral("audit_trail");
        if (!server()) {
            table = AuditTableName(day);
            if (!auditTables.contains(table)) {
                ASSERT_TRUE(CreateAuditTable(form->Db(), table));
                auditTables << table;
            }
        }
        const QString ymd = day.toString(QStringLiteral("yyyyMMdd"));
        const QString select = QStringLiteral("select '") + ymd + QStringLiteral("', '") + hhmmss + QStringLiteral("', '") + code
                               + QStringLiteral("', 'Entry ' || cast(i as text), 'OVRA' ");
        const QString n = QString::number(count);
        const QString sql = server() ? QStringLiteral("insert into audit_trail ") + select + QStringLiteral("from generate_series(1, ") + n + QStringLiteral(") as g(i)")
                                     : QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < ") + n + QStringLiteral(") insert into ")
                                           + table + QLatin1Char(' ') + select + QStringLiteral("from g");
        ASSERT_TRUE(form->RunSQL(sql, {}, false)) << sql.toStdString();
    }
    // Utilities -> Audit Trail from the main window's menu on a day of March 2024: the
    // window reads the month as it opens; `play` then works it.
    void openAuditTrail(const std::function<void(TAuditTForm &)> &play)
    {
        TestClock::Set(QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
        SetModalRunner([&](QDialog &d) {
            opened << QString::fromLatin1(d.metaObject()->className());
            if (auto *a = dynamic_cast<TAuditTForm *>(&d); a && play) play(*a);
            return 0;
        });
        QAction *a = form->findChild<QAction *>(QStringLiteral("AuditTrail1"));
        ASSERT_NE(a, nullptr);
        a->trigger();
    }
    // The progress window of a long read, found by its name (it has no meta-object of its own).
    static TStatusProgressForm *progressOf(QWidget &owner)
    {
        return dynamic_cast<TStatusProgressForm *>(owner.findChild<QDialog *>(QStringLiteral("TStatusProgressForm")));
    }
    // Card holders enough that reading them takes a while.
    void manyHolders(int count)
    {
        const QString n = QString::number(count);
        const QString select = QStringLiteral("select 'S' || cast(i as text), 'C' || cast(i as text), 'Holder number ' || cast(i as text), '1234', 'Staff', "
                                              "'No Acc', 'Department', 'Position', ' ' ");
        const QString insert = QStringLiteral("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, user1, user2, spare2) ");
        const QString sql = server() ? insert + select + QStringLiteral("from generate_series(1, ") + n + QStringLiteral(") as g(i)")
                                     : QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < ") + n + QStringLiteral(") ") + insert
                                           + select + QStringLiteral("from g");
        ASSERT_TRUE(form->RunSQL(sql, {}, false)) << sql.toStdString();
    }
    // The SQL card holder window from the main window's menu; its Report button is then
    // played: the filter's OK (the workbook ticked or not), the file dialog's OK on the
    // proposed name (kept in `workbook`), the preview's pages counted.
    TSQL_CardHolderDlg *openSqlHolders(bool excel)
    {
        QAction *action = form->findChild<QAction *>(QStringLiteral("Cardholders1"));
        if (!action) return nullptr;
        action->trigger();
        SetModalRunner([this, excel](QDialog &d) {
            // Named by their type: these windows have no meta-object of their own.
            opened << (dynamic_cast<TSQLCardRepFilterForm *>(&d) ? QStringLiteral("TSQLCardRepFilterForm")
                       : dynamic_cast<TCOSDialog *>(&d)           ? QStringLiteral("TCOSDialog")
                                                                   : QString::fromLatin1(d.metaObject()->className()));
            if (auto *f = dynamic_cast<TSQLCardRepFilterForm *>(&d)) {
                f->Excel_CB->setChecked(excel);
                f->OKButton->click();
                return int(f->result());
            }
            if (auto *c = dynamic_cast<TCOSDialog *>(&d)) {
                c->OKButton->click();
                workbook = c->FileName;
                return int(c->result());
            }
            if (auto *p = dynamic_cast<TReportPreviewForm *>(&d)) previewPages = p->PageCount();
            return int(QDialog::Rejected);
        });
        return form->findChild<TSQL_CardHolderDlg *>();
    }
    // Area Trace from the main window's menu, in its kept window.
    TAreaTraceForm *openAreaTrace()
    {
        IniCfg.Options.ExtendedAreaTrace = true;
        QAction *a = form->findChild<QAction *>(QStringLiteral("AreaTrace1"));
        if (!a) return nullptr;
        a->trigger();
        return form->findChild<TAreaTraceForm *>();
    }
    // The filter is given the dates; the preview is looked at by `look` and closed.
    void playDurationReport(const QString &from, const QString &to, const std::function<void(TReportPreviewForm &)> &look)
    {
        SetModalRunner([this, from, to, look](QDialog &d) {
            opened << QString::fromLatin1(d.metaObject()->className());
            if (auto *f = dynamic_cast<TFilterForm *>(&d)) {
                f->MaskEdit1->setText(from);
                f->MaskEdit2->setText(to);
                f->Button2->click();
                return int(f->result());
            }
            if (auto *p = dynamic_cast<TReportPreviewForm *>(&d); p && look) look(*p);
            return int(QDialog::Rejected);
        });
    }
    // The one-go read of the same filter, laid out as the report the window shows.
    static TDurationFilter filterOf(const QString &fromYmd, const QString &toYmd)
    {
        TDurationFilter f;
        f.DateFrom = fromYmd;
        f.DateTo = toYmd;
        f.Accepted = true;
        return f;
    }
    static QStringList everyText(TReportPreviewForm &p)
    {
        QStringList texts;
        for (int i = 0; i < p.PageCount(); ++i) {
            p.ShowPage(i);
            // A page whose rows are still being read shows once they have come.
            while (p.Waiting()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            texts << p.PageTexts();
        }
        return texts;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    std::unique_ptr<TKamuWinMain> form;
    QStringList shown, opened, auditTables;
    QString workbook;
    int previewPages = -1;
};

} // namespace

// The boundaries of the report's days: a stay at 00:00:00 of the first day, at 23:59:00 and
// 23:59:59 of the last are in; one at 23:59:59 the day before and at midnight after are out.
// The window's paced read gives exactly the rows of the one-go read.
TEST_P(LongListings, TheDurationReportTakesItsWholeDaysAsTheOneGoReadDoes)
{
    struct Boundary {
        const char *ymd, *time, *staff;
        bool in;
    };
    const Boundary table[] = {
        {"20261204", "235959", "EDGE-BEFORE", false}, {"20261205", "000000", "EDGE-FIRST", true}, {"20261206", "235900", "EDGE-LASTMIN", true},
        {"20261206", "235959", "EDGE-LASTSEC", true},  {"20261207", "000000", "EDGE-MIDNIGHT", false},
    };
    for (const Boundary &b : table) stay(QLatin1String(b.ymd), QLatin1String(b.time), QLatin1String(b.staff));

    TAreaTraceForm *trace = openAreaTrace();
    ASSERT_NE(trace, nullptr);
    QStringList texts;
    playDurationReport(QStringLiteral("05/12/2026"), QStringLiteral("06/12/2026"), [&texts](TReportPreviewForm &p) { texts = everyText(p); });
    trace->Button9->click();
    EXPECT_EQ(opened, (QStringList{"TFilterForm", "TReportPreviewForm"}));
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();

    const std::shared_ptr<TReportRows> oneGo = ListingRows(form->Db(), durationreport::Statement(filterOf("20261205", "20261206")));
    ASSERT_NE(oneGo, nullptr);
    QStringList oneGoStaff;
    const qsizetype staffAt = oneGo->Columns().indexOf(QRegularExpression(QStringLiteral("^staff_number$"), QRegularExpression::CaseInsensitiveOption));
    ASSERT_GE(staffAt, 0);
    QStringList values;
    for (oneGo->Rewind(); oneGo->Next(values);) oneGoStaff << values.value(staffAt);
    for (const Boundary &b : table) {
        const QString staff = QLatin1String(b.staff);
        EXPECT_EQ(texts.contains(staff), b.in) << b.staff << " in the window's report";
        EXPECT_EQ(oneGoStaff.contains(staff), b.in) << b.staff << " in the one-go read";
    }
    EXPECT_EQ(oneGoStaff, (QStringList{"EDGE-FIRST", "EDGE-LASTMIN", "EDGE-LASTSEC"}));
    trace->close();
}

// Many stays: the station's timer fires while the window reads them, at the long work's pace
// rather than once a row, and the report has the pages of the one-go read.
TEST_P(LongListings, TheDurationReportStaysLiveAtItsPaceOverManyStays)
{
    manyStays(QStringLiteral("20261205"), 60000);
    TAreaTraceForm *trace = openAreaTrace();
    ASSERT_NE(trace, nullptr);
    int pages = -1;
    playDurationReport(QStringLiteral("05/12/2026"), QStringLiteral("05/12/2026"), [&pages](TReportPreviewForm &p) { pages = p.PageCount(); });
    BusyClock clock;
    clock.busy = [trace] {
        auto *p = progressOf(*trace);
        return p && p->isVisible();
    };
    QElapsedTimer took;
    took.start();
    trace->Button9->click();
    const qint64 ms = took.elapsed();
    EXPECT_GE(clock.ticksWhileBusy, 1) << "the station's events ran during the read, " << ms << " ms";
    EXPECT_LT(clock.ticksWhileBusy, 60000 / 10) << "the events ran at the pace, not once a row";
    EXPECT_TRUE(trace->Button9->isEnabled());

    TBandReport oneGo = DurationListing(ListingRows(form->Db(), durationreport::Statement(filterOf("20261205", "20261205"))));
    EXPECT_EQ(pages, TReportPager(oneGo).PageCount());
    EXPECT_GT(pages, 100);
    trace->close();
}

// Cancel in the progress window while the stays are read: no report, no message, and the
// button works again.
TEST_P(LongListings, TheDurationReportCancelledShowsNoReport)
{
    manyStays(QStringLiteral("20261205"), 60000);
    TAreaTraceForm *trace = openAreaTrace();
    ASSERT_NE(trace, nullptr);
    playDurationReport(QStringLiteral("05/12/2026"), QStringLiteral("05/12/2026"), {});
    BusyClock clock;
    clock.busy = [trace] {
        auto *p = progressOf(*trace);
        return p && p->isVisible();
    };
    clock.cancel = [trace] { progressOf(*trace)->BitBtn1->click(); };
    trace->Button9->click();
    EXPECT_GE(clock.ticksWhileBusy, 1);
    EXPECT_EQ(opened, QStringList{"TFilterForm"}) << "no preview after the cancel";
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    EXPECT_TRUE(trace->Button9->isEnabled());
    trace->close();
}

// The audit trail of March: the rows at 00:00:00 of the first, 23:59:00 and 23:59:59 of the
// last day are listed, those of the day before and of midnight after are not; the window's
// grid and listing hold exactly the rows of the one-go read.
TEST_P(LongListings, TheAuditTrailTakesItsWholeMonthAsTheOneGoReadDoes)
{
    struct Boundary {
        QDate day;
        const char *time, *code;
        bool in;
    };
    const Boundary table[] = {
        {QDate(2024, 2, 29), "235959", "EDGE-BEFORE", false}, {QDate(2024, 3, 1), "000000", "EDGE-FIRST", true},
        {QDate(2024, 3, 31), "235900", "EDGE-LASTMIN", true},  {QDate(2024, 3, 31), "235959", "EDGE-LASTSEC", true},
        {QDate(2024, 4, 1), "000000", "EDGE-MIDNIGHT", false},
    };
    for (const Boundary &b : table) audit(b.day, QLatin1String(b.time), QLatin1String(b.code));
    QStringList gridCodes, listedCodes;
    openAuditTrail([&](TAuditTForm &w) {
        for (int r = 0; r < w.Grid->rowCount(); ++r) gridCodes << w.Grid->item(r, 2)->text();
        TBandReport report;
        w.BuildReport(report);
        for (const QStringList &row : report.Rows) listedCodes << row.value(2);
        EXPECT_TRUE(w.StatusLabel->text().isEmpty()) << w.StatusLabel->text().toStdString();
    });
    EXPECT_EQ(opened, QStringList{"TAuditTForm"});
    TAuditTrailView oneGo(form->Db());
    QString message;
    ASSERT_TRUE(oneGo.Refresh(2024, 3, QStringLiteral("ALL"), 0, message));
    QStringList oneGoCodes;
    for (const TAuditRow &r : oneGo.Rows) oneGoCodes << r.ACode;
    EXPECT_EQ(oneGoCodes, (QStringList{"EDGE-FIRST", "EDGE-LASTMIN", "EDGE-LASTSEC"}));
    EXPECT_EQ(gridCodes, oneGoCodes);
    EXPECT_EQ(listedCodes, oneGoCodes);
    for (const Boundary &b : table) EXPECT_EQ(gridCodes.contains(QLatin1String(b.code)), b.in) << b.code;
}

// A month of many rows: the window opens with the station's timer firing at the long work's
// pace while it reads and fills its grid, and every row is shown.
TEST_P(LongListings, TheAuditTrailStaysLiveAtItsPaceOverManyRows)
{
    audit(QDate(2024, 3, 5), QStringLiteral("101500"), QStringLiteral("Backup"), 40000);
    BusyClock clock;
    clock.busy = [this] {
        auto *w = form->findChild<TAuditTForm *>();
        return w && w->Running();
    };
    int rows = -1;
    QElapsedTimer took;
    took.start();
    qint64 ms = -1;
    openAuditTrail([&](TAuditTForm &w) {
        ms = took.elapsed();
        rows = w.Grid->rowCount();
        EXPECT_TRUE(w.RefreshBtn->isEnabled());
    });
    EXPECT_EQ(rows, 40000);
    EXPECT_GE(clock.ticksWhileBusy, 1) << "the station's events ran during the read, " << ms << " ms";
    EXPECT_LT(clock.ticksWhileBusy, 40000 / 10) << "the events ran at the pace, not once a row";
}

// Close while the month is read: the window stays and says it was cancelled, its grid and
// listing hold the same rows (none, or those put in so far); Refresh then reads them all.
TEST_P(LongListings, TheAuditTrailCancelledSaysWhatItShows)
{
    audit(QDate(2024, 3, 5), QStringLiteral("101500"), QStringLiteral("Backup"), 40000);
    BusyClock clock;
    clock.busy = [this] {
        auto *w = form->findChild<TAuditTForm *>();
        return w && w->Running();
    };
    clock.cancel = [this] { form->findChild<TAuditTForm *>()->CloseBtn->click(); };
    int shownAfterCancel = -1, listedAfterCancel = -1, shownAfterRefresh = -1;
    QString status;
    bool visible = false;
    openAuditTrail([&](TAuditTForm &w) {
        visible = w.isVisible();
        status = w.StatusLabel->text();
        shownAfterCancel = w.Grid->rowCount();
        TBandReport report;
        w.BuildReport(report);
        listedAfterCancel = int(report.Rows.size());
        clock.cancel = nullptr;
        w.RefreshBtn->click();
        shownAfterRefresh = w.Grid->rowCount();
    });
    EXPECT_GE(clock.ticksWhileBusy, 1);
    EXPECT_TRUE(visible) << "Close while reading stops the read, not the window";
    EXPECT_TRUE(status.startsWith(QLatin1String("Cancelled"))) << status.toStdString();
    EXPECT_LT(shownAfterCancel, 40000);
    EXPECT_EQ(listedAfterCancel, shownAfterCancel);
    EXPECT_EQ(shownAfterRefresh, 40000);
}

// The SQL card holder window's Report over many holders: cancelled in its progress window,
// no preview, no file dialog and no workbook; again to a workbook, the station's timer fires
// at the long work's pace while the holders are read and the workbook holds every one; and
// to the preview, which pages every holder.
TEST_P(LongListings, TheSqlCardHolderReportStaysLiveAndCancelsWithoutAFile)
{
    if (!server()) GTEST_SKIP() << "the SQL card holder window is the server's";
    manyHolders(12000);
    TSQL_CardHolderDlg *dlg = openSqlHolders(true);
    ASSERT_NE(dlg, nullptr);
    const auto progressShown = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("TStatusProgressForm") && w->isVisible()) return true;
        return false;
    };
    {
        BusyClock clock;
        clock.busy = progressShown;
        clock.cancel = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = dynamic_cast<TStatusProgressForm *>(w); p && p->isVisible()) p->BitBtn1->click();
        };
        dlg->ReportButton->click();
        EXPECT_GE(clock.ticksWhileBusy, 1);
    }
    EXPECT_EQ(opened, QStringList{"TSQLCardRepFilterForm"}) << "no file dialog after the cancel";
    EXPECT_TRUE(workbook.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.file("CardRep1.xls")));
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    EXPECT_TRUE(dlg->ReportButton->isEnabled());

    opened.clear();
    {
        BusyClock clock;
        clock.busy = progressShown;
        QElapsedTimer took;
        took.start();
        dlg->ReportButton->click();
        const qint64 ms = took.elapsed();
        EXPECT_GE(clock.ticksWhileBusy, 1) << "the station's events ran during the read, " << ms << " ms";
        EXPECT_LT(clock.ticksWhileBusy, 12000 / 10) << "the events ran at the pace, not once a row";
    }
    EXPECT_EQ(opened, (QStringList{"TSQLCardRepFilterForm", "TCOSDialog"}));
    ASSERT_FALSE(workbook.isEmpty());
    QVector<QStringList> rows;
    QString error;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(workbook, rows, &error)) << error.toStdString();
    int holders = 0;
    for (const QStringList &r : rows)
        if (QRegularExpression(QStringLiteral("^S\\d+$")).match(r.value(0)).hasMatch()) ++holders;
    EXPECT_EQ(holders, 12000);

    opened.clear();
    SetModalRunner(nullptr);
    dlg = openSqlHolders(false);
    ASSERT_NE(dlg, nullptr);
    dlg->ReportButton->click();
    EXPECT_EQ(opened, (QStringList{"TSQLCardRepFilterForm", "TReportPreviewForm"}));
    EXPECT_GT(previewPages, 50);
    dlg->close();
}

// The SQL card holder window's Report to the preview, ordered by name, printed to a file: the
// holders are read as the pages are written, the file holds every holder in the order the
// database gives them, with card number and name, and the station's timer went on while the
// pages were written; stopped part-way, nothing is left in the folder.
TEST_P(LongListings, TheSqlCardHolderListingToAFileHoldsEveryHolderInTheDatabasesOrderAndStopsLeavingNothing)
{
    if (!server()) GTEST_SKIP() << "the SQL card holder window is the server's";
    constexpr int kHolders = 3000;
    manyHolders(kHolders);
    QStringList stored;
    {
        QSqlQuery q(form->Db().Database1.Handle());
        ASSERT_TRUE(q.exec(QStringLiteral("select staff_number, card_number, name from cards c") + CardReportOrderClause(2, false)));
        while (q.next()) stored << q.value(0).toString().trimmed() + '/' + q.value(1).toString().trimmed() + '/' + q.value(2).toString().trimmed();
    }
    ASSERT_EQ(stored.size(), kHolders);
    TSQL_CardHolderDlg *dlg = openSqlHolders(false);
    ASSERT_NE(dlg, nullptr);
    const QString out = folder.file(QStringLiteral("listing"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString pdf = QDir(out).filePath(QStringLiteral("holders.pdf"));
    KeepChosenPrinter(QString(), pdf);
    const auto putBack = qScopeGuard([] { KeepChosenPrinter(QString(), QString()); });
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "whole");
        QFile::remove(pdf);
        int ticksWhileWriting = 0, pages = 0;
        QString status;
        QStringList seen;
        SetModalRunner([&](QDialog &d) {
            if (auto *f = dynamic_cast<TSQLCardRepFilterForm *>(&d)) {
                seen << QStringLiteral("filter");
                f->Excel_CB->setChecked(false);
                f->ComboBox1->setCurrentIndex(2);
                f->OKButton->click();
                return int(f->result());
            }
            if (auto *preview = dynamic_cast<TReportPreviewForm *>(&d)) {
                seen << QStringLiteral("preview");
                BusyClock clock;
                clock.busy = [preview] { return preview->StopPrint->isVisible(); };
                if (stop) clock.cancel = [preview] { preview->StopPrint->trigger(); };
                preview->PrintAction->trigger();
                ticksWhileWriting = clock.ticksWhileBusy;
                // The page shown is read again after the printing.
                EXPECT_TRUE(PumpUntil([preview] { return !preview->Waiting(); }));
                pages = preview->PageCount();
                status = preview->CountStatus->text();
                return int(QDialog::Rejected);
            }
            seen << QStringLiteral("print dialog");
            return int(QDialog::Accepted); // the print dialog: the printer chosen
        });
        dlg->ReportButton->click();
        SetModalRunner(nullptr);
        EXPECT_EQ(seen, (QStringList{"filter", "preview", "print dialog"}));
        EXPECT_GE(ticksWhileWriting, 1);
        if (stop) {
            EXPECT_EQ(status, QStringLiteral("Printing stopped."));
            EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
            continue;
        }
        EXPECT_TRUE(status.isEmpty()) << status.toStdString();
        const TPdfPages read = ReadPdfPages(pdf);
        ASSERT_TRUE(read.Read) << read.Why.toStdString();
        EXPECT_EQ(read.PageObjects, pages);
        const QRegularExpression line(QStringLiteral("^\\s*(S\\d+)\\s+(C\\d+)\\s+(Holder number \\d+)\\b"), QRegularExpression::MultilineOption);
        QStringList printed;
        for (const QString &page : read.Texts)
            for (auto it = line.globalMatch(page); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                printed << m.captured(1) + '/' + m.captured(2) + '/' + m.captured(3);
            }
        EXPECT_EQ(printed.size(), stored.size());
        EXPECT_TRUE(printed == stored) << "first difference at "
                                       << std::distance(printed.begin(), std::mismatch(printed.begin(), printed.end(), stored.begin(), stored.end()).first);
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("holders.pdf")});
    }
    dlg->close();
}

// The SQL card holder window's Report to a workbook over many holders, the workbook's
// progress window closed by its close box while the workbook is made: the station's timer
// went on, the workbook already under the chosen name stays as it was, nothing lies beside
// it, the window says so and its Report works again.
TEST_P(LongListings, TheSqlCardHolderWorkbookClosedWhileWrittenLeavesTheOldFile)
{
    if (!server()) GTEST_SKIP() << "the SQL card holder window is the server's";
    manyHolders(12000);
    const QString chosen = folder.file("CardRep1.xls");
    {
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    TSQL_CardHolderDlg *dlg = openSqlHolders(true);
    ASSERT_NE(dlg, nullptr);
    const auto progress = []() -> TStatusProgressForm * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = dynamic_cast<TStatusProgressForm *>(w); p && p->isVisible()) return p;
        return nullptr;
    };
    BusyClock clock;
    // Busy once the file is chosen: the workbook is being made.
    clock.busy = [&] { return !workbook.isEmpty() && progress(); };
    clock.cancel = [&] { progress()->windowHandle()->close(); };
    dlg->ReportButton->click();
    EXPECT_GE(clock.ticksWhileBusy, 1);
    EXPECT_EQ(workbook, chosen);
    EXPECT_EQ(opened, (QStringList{"TSQLCardRepFilterForm", "TCOSDialog"}));
    EXPECT_TRUE(shown.contains(CardWorkbookCancelledText())) << shown.join('|').toStdString();
    QFile kept(chosen);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old content");
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("CardRep1*")}, QDir::Files | QDir::Hidden), QStringList{"CardRep1.xls"});
    EXPECT_TRUE(dlg->ReportButton->isEnabled());
    dlg->close();
}

INSTANTIATE_TEST_SUITE_P(Kinds, LongListings, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const ::testing::TestParamInfo<DbKind> &i) { return i.param == DbKind::Server ? std::string("Server") : std::string("Local"); });
