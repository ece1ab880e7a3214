// The report windows at the size of a large site: 1,000,000 transactions over 60 days and
// 20,000 card holders in the server database. Each window is driven as the operator does
// (the window opened, its buttons clicked) while a timer of the event loop keeps ticking, and
// measured against the bare queries that read the same rows: the staff movement week picture
// with its detail list opened on a holder, the staff picker listing every holder, the
// duration report's filter and the holder locator with their look-up lists, and the card
// holder report of every holder with its range picker, the access report viewer's traffic
// counts over every row (both editions' ways of counting), today's statistics and the
// duration report of the area trace over as many recorded stays; the card holder report and
// the duration report also on the local tables. Reports the
// ratio of the medians, the longest stand-still of the event loop and the peak memory.
// STATION_BENCH_SMALL: 20,000 transactions and 2,000 holders.

#include "BenchSupport.h"
#include "WidgetsBenchMain.h"

#include "console/forms/StatsForms.h"
#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/forms/ReportPreview.h"
#include "reports/access/AccessReport.h"
#include "reports/access/AccessRows.h"
#include "reports/analysis/StaffMovement.h"
#include "platform/forms/ModalDialog.h"
#include "reports/forms/AccessReportForms.h"
#include "reports/forms/CardReportForms.h"
#include "reports/forms/LocationForms.h"
#include "reports/forms/MovementForms.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <memory>

namespace {

const int kScaleRows = BenchSize(1000000, 20000);
const int kScaleHolders = BenchSize(20000, 2000);
constexpr int kScaleDays = 60;
const QDate kScaleFirstDay(2023, 1, 1);

struct ScaleSite {
    BenchStationDb base{true};
    ScaleSite()
    {
        QSqlQuery q(base.db->Database1.Handle());
        const QString holders = QString::number(kScaleHolders);
        if (!q.exec(QStringLiteral("insert into cards (staff_number, card_number, name, user1) select 'S' || lpad(g::text, 6, '0'), "
                                   "lpad(g::text, 6, '0'), 'Holder ' || lpad(((g * 7919) % ") +
                    holders + QStringLiteral(")::text, 6, '0'), 'Dept' || (g % 20) from generate_series(1, ") + holders + QStringLiteral(") g")))
            qFatal("filling cards: %s", qPrintable(q.lastError().text()));
        // Each holder passes one door a day on as many of the 60 days as the rows reach; codes 0
        // and 9 most of the time.
        if (!q.exec(QStringLiteral("insert into trans select lpad(g::text, 14, '0'), lpad(((g % 1440) / 60 * 100 + g % 60)::text, 4, '0') || '00', "
                                   "lpad((1 + g % ") +
                    holders +
                    QStringLiteral(")::text, 6, '0'), to_char(date '2023-01-01' + (g / ") +
                    holders + QStringLiteral(") % ") + QString::number(kScaleDays) + QStringLiteral(", 'YYYYMMDD'), 'DOOR' || (g % 40), 'Lobby', "
                                   "'Holder', 'S', 'Dept', '', '', '', case when g % 10 = 0 then '4' when g % 2 = 0 then '0' else '9' end, '', '0' "
                                   "from generate_series(1, ") +
                    QString::number(kScaleRows) + QStringLiteral(") g")))
            qFatal("filling trans: %s", qPrintable(q.lastError().text()));
        // The 40 doors the rows pass, as readers.
        if (!q.exec(QStringLiteral("insert into rdrmain (tag_name) select 'DOOR' || d from generate_series(0, 39) d")))
            qFatal("filling rdrmain: %s", qPrintable(q.lastError().text()));
        q.exec(QStringLiteral("analyze trans"));
        q.exec(QStringLiteral("analyze cards"));
    }
};

std::unique_ptr<ScaleSite> siteHeld;
ScaleSite &site()
{
    if (!siteHeld) siteHeld = std::make_unique<ScaleSite>();
    return *siteHeld;
}
void dropSite();

// A holder in the middle of the list, and the week of the 60 days that holds their passages.
const QString kScaleCard = QStringLiteral("001234");
const QDate kScaleWeek = kScaleFirstDay.addDays(3);

double bareWeek(const QSqlDatabase &h)
{
    double micros = 0;
    for (int i = 0; i < 7; ++i)
        micros += BareSelectMicros(h, QStringLiteral("select * from trans where date='") + kScaleWeek.addDays(i).toString(QStringLiteral("yyyyMMdd")) +
                                          QStringLiteral("' and card_no='") + kScaleCard + QStringLiteral("' and trans_code in ('0','9') order by date,time"));
    micros += BareSelectMicros(h, QStringLiteral("select * from trans where date>='") + kScaleWeek.toString(QStringLiteral("yyyyMMdd")) +
                                      QStringLiteral("' and date<='") + kScaleWeek.addDays(6).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("' and card_no='") +
                                      kScaleCard + QStringLiteral("' and trans_code in ('0','9') order by date,time"));
    return micros;
}

void BM_MovementWeekWindowAtScale(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    ScaleSite &s = site();
    s.base.Use();
    StationDb &db = *s.base.db;
    // The clock stands on the last day, so that "Next Week" stops at the week asked for.
    TestClock::Set(QDateTime(kScaleWeek.addDays(6), QTime(23, 0)));
    double longest = 0, openMs = 0;
    int rows = 0;
    // Opening the window reads the first holder and draws the latest week.
    QElapsedTimer opening;
    opening.start();
    TBADetailForm detail(db);
    TBAnaForm form(db, &detail, {});
    form.show();
    QCoreApplication::processEvents();
    openMs = double(opening.nsecsElapsed()) / 1e6;
    form.StaffCard = kScaleCard;
    // "Next Week" draws the week again and fills the detail list: seven days and the week read.
    ReportAlternating(
        state, 5,
        [&] {
            TLongestPause pause;
            form.Button2->click();
            QCoreApplication::processEvents();
            rows = detail.DBGrid1->rowCount();
            longest = std::max(longest, pause.Ms());
        },
        [&] { benchmark::DoNotOptimize(bareWeek(db.Database1.Handle())); });
    state.counters["open_ms"] = openMs;
    TestClock::Release();
    // The detail list holds each passage of the holder's week, as the database has them.
    QSqlQuery passages(db.Database1.Handle());
    const bool counted = passages.exec(QStringLiteral("select count(*) from trans where date >= '") + kScaleWeek.toString(QStringLiteral("yyyyMMdd")) +
                                       QStringLiteral("' and date <= '") + kScaleWeek.addDays(6).toString(QStringLiteral("yyyyMMdd")) +
                                       QStringLiteral("' and card_no = '") + kScaleCard + QStringLiteral("' and trans_code in ('0','9')")) &&
                         passages.next();
    if (rows == 0) state.SkipWithError("the detail list stayed empty");
    else if (!counted || rows != passages.value(0).toInt()) state.SkipWithError("the detail list differs from the database's passages");
    state.counters["detail_rows"] = rows;
    state.counters["standstill_ms"] = longest;
}

void BM_StaffPickerAtScale(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    ScaleSite &s = site();
    s.base.Use();
    StationDb &db = *s.base.db;
    double longest = 0;
    int rows = 0;
    ReportAlternating(
        state, 3,
        [&] {
            TLongestPause pause;
            TSMStaffListForm picker(db, {});
            picker.show();
            QCoreApplication::processEvents();
            rows = picker.Grid->model()->rowCount();
            longest = std::max(longest, pause.Ms());
        },
        [&] { benchmark::DoNotOptimize(BareSelectMicros(db.Database1.Handle(), QStringLiteral("select * from cards order by name"))); });
    if (rows != kScaleHolders) state.SkipWithError("the picker did not list every holder");
    state.counters["holders"] = rows;
    state.counters["standstill_ms"] = longest;
}

// The duration report's filter lists every area, staff number and department from and to.
void BM_DurationFilterAtScale(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    ScaleSite &s = site();
    s.base.Use();
    StationDb &db = *s.base.db;
    double longest = 0;
    int staff = 0, departments = 0;
    ReportAlternating(
        state, 3,
        [&] {
            TLongestPause pause;
            TFilterForm filter(db);
            filter.show();
            QCoreApplication::processEvents();
            staff = filter.DBLK_Stf1->count();
            departments = filter.DBLK_Dpt1->count();
            longest = std::max(longest, pause.Ms());
        },
        [&] {
            const QSqlDatabase h = db.Database1.Handle();
            double micros = BareSelectMicros(h, QStringLiteral("select * from rdr_area order by tag_name"));
            micros += BareSelectMicros(h, QStringLiteral("select staff_number from cards order by staff_number"));
            micros += BareSelectMicros(h, QStringLiteral("select distinct user1 from cards order by user1"));
            benchmark::DoNotOptimize(micros);
        });
    if (staff != kScaleHolders) state.SkipWithError("the filter did not list every staff number");
    state.counters["staff"] = staff;
    state.counters["departments"] = departments;
    state.counters["standstill_ms"] = longest;
}

// Locating a holder lists every staff number and shows the first holder.
void BM_LocateHolderAtScale(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    ScaleSite &s = site();
    s.base.Use();
    StationDb &db = *s.base.db;
    double longest = 0;
    int listed = 0;
    ReportAlternating(
        state, 3,
        [&] {
            TLongestPause pause;
            TLocateCardHolderForm locate(db, {});
            locate.show();
            QCoreApplication::processEvents();
            listed = locate.DBLookupCombo1->count();
            longest = std::max(longest, pause.Ms());
        },
        [&] { benchmark::DoNotOptimize(BareSelectMicros(db.Database1.Handle(), QStringLiteral("select staff_number from cards order by staff_number"))); });
    if (listed != kScaleHolders) state.SkipWithError("the look-up did not list every holder");
    state.counters["listed"] = listed;
    state.counters["standstill_ms"] = longest;
}

// The card holder report of every holder by staff number or by name: the range picker offered
// every staff number (or name) from and to, then the selection viewed in its grid; its rows
// checked against the database's holders in the same order.
void cardHolderReport(benchmark::State &state, StationDb &db)
{
    const bool byName = state.range(0) == int(TCardPrintBy::Name);
    const QString column = byName ? QStringLiteral("name") : QStringLiteral("staff_number");
    const QString order = byName ? QStringLiteral("name, card_number") : QStringLiteral("staff_number");
    double longest = 0, pickerMs = 0;
    int viewed = 0, offered = 0;
    bool check = false;
    QStringList shown;
    SetModalRunner([&](QDialog &d) {
        if (auto *picker = dynamic_cast<TRangeSelectForm *>(&d)) {
            offered = picker->Box2->count();
            picker->Box1->setCurrentIndex(0);
            picker->Box2->setCurrentIndex(picker->Box2->count() - 1);
            return int(QDialog::Accepted);
        }
        if (auto *viewer = dynamic_cast<TViewCardRepForm *>(&d)) {
            viewed = viewer->DBGrid1->model()->rowCount();
            if (check) {
                // Each row's staff and card number, in the grid's order.
                const QAbstractItemModel *m = viewer->DBGrid1->model();
                for (int r = 0; r < m->rowCount(); ++r) shown << m->index(r, 0).data().toString() + QLatin1Char('/') + m->index(r, 1).data().toString();
            }
        }
        return int(QDialog::Rejected);
    });
    const auto view = [&] {
        TCardRepSelForm form(db);
        form.show();
        form.PrintByComboBox->setCurrentIndex(form.PrintByComboBox->findData(int(state.range(0))));
        QElapsedTimer picking;
        picking.start();
        form.RangeButton->click();
        pickerMs = std::max(pickerMs, double(picking.nsecsElapsed()) / 1e6);
        form.ViewButton->click();
        QCoreApplication::processEvents();
    };
    ReportAlternating(
        state, 3,
        [&] {
            TLongestPause pause;
            view();
            longest = std::max(longest, pause.Ms());
        },
        [&] {
            const QSqlDatabase h = db.Database1.Handle();
            double micros = BareSelectMicros(h, QStringLiteral("select %1 from cards order by %1").arg(column));
            micros += BareSelectMicros(h, QStringLiteral("select staff_number, card_number, name, pin, access_level, user1, user2, expiry_date from cards "
                                                         "where %1 >= '%2' and %1 <= '%3' order by %4")
                                              .arg(column, byName ? QStringLiteral("Holder 000000") : QStringLiteral("S000001"),
                                                   byName ? QStringLiteral("Holder 999999") : QStringLiteral("S999999"), order));
            benchmark::DoNotOptimize(micros);
        });
    // Once more, unmeasured, for the rows shown: every holder, in the order of staff numbers
    // (or of names, equal names by card number), as the database has them.
    check = true;
    view();
    SetModalRunner(nullptr);
    QStringList stored;
    QSqlQuery holders(db.Database1.Handle());
    holders.exec(QStringLiteral("select staff_number, card_number from cards order by ") + order);
    while (holders.next()) stored << holders.value(0).toString().trimmed() + QLatin1Char('/') + holders.value(1).toString().trimmed();
    if (viewed != kScaleHolders || offered != kScaleHolders) state.SkipWithError("the report did not show every holder");
    else if (shown != stored) state.SkipWithError("the report's holders differ from the database's");
    state.counters["holders"] = viewed;
    state.counters["picker_ms"] = pickerMs;
    state.counters["standstill_ms"] = longest;
}
void BM_CardHolderReportAtScale(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    ScaleSite &s = site();
    s.base.Use();
    cardHolderReport(state, *s.base.db);
}

// A whole number the database answers, or -1.
qint64 scaleCount(const QSqlDatabase &h, const QString &sql)
{
    QSqlQuery q(h);
    return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
}

// The access report viewer over every row of the 60 days, its Counts clicked: the counts of
// valid entries, exits and pulse openings per reader read aside and written into Traffic,
// their report previewed. Argument 1: the networked edition, which counts the transaction
// table in the window itself. Against the bare grouped count of the same rows; the Traffic
// rows checked against plain counts of each code.
void BM_TrafficCountsAtScale(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    ScaleSite &s = site();
    s.base.Use();
    StationDb &db = *s.base.db;
    const bool net = state.range(0) != 0;
    const bool wasNet = NetEdition;
    NetEdition = net;
    TAccessCriteria c;
    c.From = kScaleFirstDay;
    c.To = kScaleFirstDay.addDays(kScaleDays - 1);
    auto rows = std::make_unique<TAccessRows>(db, AccessReportStatement(c, false), QStringLiteral("seqno"));
    if (!rows->Open()) {
        NetEdition = wasNet;
        state.SkipWithError("the report did not open");
        return;
    }
    TViewAccRepForm view(db, std::move(rows), true);
    view.CountWindow = {c.From, c.To, c.Time1, c.Time2};
    view.show();
    QCoreApplication::processEvents();
    double longest = 0;
    int previews = 0;
    bool counted = true;
    SetModalRunner([&](QDialog &) {
        ++previews;
        return int(QDialog::Rejected);
    });
    const QString bounds = QStringLiteral("date >= '") + c.From.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("' and date <= '") +
                           c.To.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("' and time >= '000000' and time <= '235959'");
    ReportAlternating(
        state, 3,
        [&] {
            TLongestPause pause;
            counted = view.CountsButtonClick() && counted;
            longest = std::max(longest, pause.Ms());
        },
        [&] {
            benchmark::DoNotOptimize(BareSelectMicros(db.Database1.Handle(), QStringLiteral("select device_name, trans_code, count(*) from trans where ") + bounds +
                                                                                  QStringLiteral(" group by device_name, trans_code")));
        });
    SetModalRunner(nullptr);
    NetEdition = wasNet;
    const QSqlDatabase h = db.Database1.Handle();
    const QString codes[3] = {QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("5")};
    for (int k = 0; k < 3; ++k) {
        const qint64 traffic = scaleCount(h, QStringLiteral("select coalesce(sum(cast(count%1 as integer)), 0) from traffic").arg(k + 1));
        const qint64 plain = scaleCount(h, QStringLiteral("select count(*) from trans where ") + bounds + QStringLiteral(" and trans_code = '") + codes[k] + QLatin1Char('\''));
        if (traffic != plain) state.SkipWithError("the counts differ from the database's");
        if (k == 0) state.counters["entries"] = double(traffic);
    }
    if (!counted || previews == 0) state.SkipWithError("the counts were not shown");
    state.counters["readers"] = double(scaleCount(h, QStringLiteral("select count(*) from traffic")));
    state.counters["standstill_ms"] = longest;
}

// Today's statistics pop-up shown on a day of the site: its four counts against the same four
// counted by one plain statement; each count checked against a plain count of its own.
void BM_TodayStatisticsAtScale(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    ScaleSite &s = site();
    s.base.Use();
    StationDb &db = *s.base.db;
    const QDate day = kScaleFirstDay.addDays(10);
    TestClock::Set(QDateTime(day, QTime(23, 0)));
    const QString ymd = day.toString(QStringLiteral("yyyyMMdd"));
    double longest = 0;
    TPopUpScreenForm popUp(db);
    ReportAlternating(
        state, 5,
        [&] {
            TLongestPause pause;
            popUp.show();
            QCoreApplication::processEvents();
            popUp.hide();
            longest = std::max(longest, pause.Ms());
        },
        [&] {
            benchmark::DoNotOptimize(BareSelectMicros(db.Database1.Handle(), QStringLiteral("select count(distinct nullif(card_no, '')), count(*), count(*) filter (where trans_code = '0'), "
                                                                                            "count(*) filter (where trans_code = '9') from trans where date = '") +
                                                                                 ymd + QLatin1Char('\'')));
        });
    TestClock::Release();
    const QSqlDatabase h = db.Database1.Handle();
    const qint64 rows = scaleCount(h, QStringLiteral("select count(*) from trans where date = '") + ymd + QLatin1Char('\''));
    const qint64 cards = scaleCount(h, QStringLiteral("select count(distinct card_no) from trans where card_no <> '' and date = '") + ymd + QLatin1Char('\''));
    const qint64 entries = scaleCount(h, QStringLiteral("select count(*) from trans where trans_code = '0' and date = '") + ymd + QLatin1Char('\''));
    const qint64 exits = scaleCount(h, QStringLiteral("select count(*) from trans where trans_code = '9' and date = '") + ymd + QLatin1Char('\''));
    if (popUp.TRAN_LB->text() != QString::number(rows) || popUp.Card_LB->text() != QString::number(cards) || popUp.Entry_LB->text() != QString::number(entries) ||
        popUp.Exit_LB->text() != QString::number(exits))
        state.SkipWithError("the counts differ from the database's");
    state.counters["rows"] = double(rows);
    state.counters["standstill_ms"] = longest;
}


// The duration report over 1,000,000 recorded stays of the 20,000 holders in 20 areas over the
// 60 days, from the area trace window: its Duration Report button, the filter offering every
// area, staff number and department from and to, OK on the whole 60 days, the stays looked
// for under the progress window, the preview shown with its first page and every page
// counted. Against the bare
// ordered read of the same stays. The report's rows are checked against the database: their
// count, and the first and last stay in the report's order.
void durationReport(benchmark::State &state, StationDb &db, bool server)
{
    const QSqlDatabase h = db.Database1.Handle();
    QSqlQuery fill(h);
    if (server && scaleCount(h, QStringLiteral("select count(*) from areaT_trans")) != kScaleRows) {
        const QString holders = QString::number(kScaleHolders);
        if (!fill.exec(QStringLiteral("delete from areaT_trans")) || !fill.exec(QStringLiteral("delete from rdr_area")) ||
            !fill.exec(QStringLiteral("insert into rdr_area (tag_name) select 'AREA' || lpad(a::text, 2, '0') from generate_series(0, 19) a")) ||
            !fill.exec(QStringLiteral("insert into areaT_trans (adate, atime, spare1, staff_number, name, card_number, user1, duration_min, area_tag) "
                                      "select to_char(date '2023-01-01' + (g / ") + holders + QStringLiteral(") % ") + QString::number(kScaleDays) +
                                      QStringLiteral(", 'YYYYMMDD'), lpad((1000 + g % 800)::text, 4, '0') || '00', lpad((800 + g % 200)::text, 4, '0') || '00', "
                                      "'S' || lpad((1 + g % ") + holders + QStringLiteral(")::text, 6, '0'), 'Holder ' || (1 + g % ") + holders +
                                      QStringLiteral("), lpad((1 + g % ") + holders + QStringLiteral(")::text, 6, '0'), 'Dept' || (g % 20), "
                                      "(g % 600)::text, 'AREA' || lpad((g % 20)::text, 2, '0') from generate_series(1, ") + QString::number(kScaleRows) +
                                      QStringLiteral(") g")))
            qFatal("filling the stays: %s", qPrintable(fill.lastError().text()));
        fill.exec(QStringLiteral("analyze areaT_trans"));
    }
    // The networked edition offers the filter's look-ups; the local one its dates alone.
    const bool wasNet = NetEdition;
    NetEdition = server;
    const QString from = kScaleFirstDay.toString(QStringLiteral("dd/MM/yyyy")), to = kScaleFirstDay.addDays(kScaleDays - 1).toString(QStringLiteral("dd/MM/yyyy"));
    double longest = 0, firstPageMs = 0;
    int pagesShown = 0, pages = 0;
    std::shared_ptr<TReportData> shown;
    QElapsedTimer sinceClick;
    SetModalRunner([&](QDialog &d) {
        if (auto *filter = dynamic_cast<TFilterForm *>(&d)) {
            filter->MaskEdit1->setText(from);
            filter->MaskEdit2->setText(to);
            filter->Button2->click();
            return filter->result();
        }
        if (auto *preview = dynamic_cast<TReportPreviewForm *>(&d)) {
            preview->show();
            while (preview->Waiting()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            firstPageMs = std::max(firstPageMs, double(sinceClick.nsecsElapsed()) / 1e6);
            if (!preview->PageTexts().isEmpty()) ++pagesShown;
            // The report is whole once every page is counted.
            while (!preview->Counted()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            pages = preview->PagesFound();
            return int(QDialog::Rejected);
        }
        return int(QDialog::Rejected);
    });
    TAreaTraceForm trace(db);
    trace.Preview = [&](const TBandReport &r) {
        shown = r.Data;
        ShowReportPreview(r, &trace);
    };
    trace.show();
    QCoreApplication::processEvents();
    const QString bare = QStringLiteral("select * from areaT_trans where adate >= '") + kScaleFirstDay.toString(QStringLiteral("yyyyMMdd")) +
                         QStringLiteral("' and adate <= '") + kScaleFirstDay.addDays(kScaleDays - 1).toString(QStringLiteral("yyyyMMdd")) +
                         QStringLiteral("' order by staff_number, adate, atime");
    ReportAlternating(
        state, 3,
        [&] {
            shown.reset();
            TLongestPause pause;
            sinceClick.start();
            trace.Button9->click();
            QCoreApplication::processEvents();
            longest = std::max(longest, pause.Ms());
        },
        [&] { benchmark::DoNotOptimize(BareSelectMicros(h, bare)); });
    SetModalRunner(nullptr);
    NetEdition = wasNet;
    if (pagesShown != 3) state.SkipWithError("the preview did not show the report each time");
    const qint64 stays = scaleCount(h, QStringLiteral("select count(*) from areaT_trans"));
    if (shown) {
        // The report's rows: as many as the database's, and the first and last in its order.
        QStringList expected;
        for (const char *order : {"staff_number, adate, atime", "staff_number desc, adate desc, atime desc"}) {
            QSqlQuery end(h);
            if (end.exec(QStringLiteral("select staff_number, adate, atime from areaT_trans order by ") + QLatin1String(order) + QStringLiteral(" limit 1")) && end.next())
                expected << end.value(0).toString() + end.value(1).toString() + end.value(2).toString();
        }
        const QStringList cols = shown->Columns();
        const auto at = [&cols](const QString &name) {
            for (int i = 0; i < cols.size(); ++i)
                if (cols[i].compare(name, Qt::CaseInsensitive) == 0) return i;
            return -1;
        };
        const int staff = at(QStringLiteral("staff_number")), date = at(QStringLiteral("adate")), time = at(QStringLiteral("atime"));
        shown->Rewind();
        QStringList values;
        QStringList got;
        qint64 count = 0;
        QString last;
        while (shown->Next(values)) {
            last = values.value(staff) + values.value(date) + values.value(time);
            if (count++ == 0) got << last;
        }
        got << last;
        if (count != stays || got != expected) state.SkipWithError("the report's stays differ from the database's");
    } else {
        state.SkipWithError("no report was made");
    }
    state.counters["stays"] = double(stays);
    state.counters["pages"] = pages;
    state.counters["first_page_ms"] = firstPageMs;
    state.counters["standstill_ms"] = longest;
}
void BM_DurationReportAtScale(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    ScaleSite &s = site();
    s.base.Use();
    durationReport(state, *s.base.db, true);
}

// The same site's holders and stays in the local tables.
struct LocalScaleSite {
    BenchStationDb base{false};
    LocalScaleSite()
    {
        QSqlQuery q(base.db->Database1.Handle());
        const QString holders = QString::number(kScaleHolders);
        const QString rows = QString::number(kScaleRows);
        if (!q.exec(QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < ") + holders +
                    QStringLiteral(") insert into cards (staff_number, card_number, name, user1) select 'S' || printf('%06d', i), printf('%06d', i), "
                                   "'Holder ' || printf('%06d', (i * 7919) % ") + holders + QStringLiteral("), 'Dept' || (i % 20) from g")))
            qFatal("filling cards: %s", qPrintable(q.lastError().text()));
        if (!q.exec(QStringLiteral("insert into rdr_area (tag_name) values ") + [] {
                QStringList areas;
                for (int a = 0; a < 20; ++a) areas << QStringLiteral("('AREA%1')").arg(a, 2, 10, QLatin1Char('0'));
                return areas.join(QLatin1Char(','));
            }()))
            qFatal("filling rdr_area: %s", qPrintable(q.lastError().text()));
        if (!q.exec(QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < ") + rows +
                    QStringLiteral(") insert into areaT_trans (adate, atime, spare1, staff_number, name, card_number, user1, duration_min, area_tag) "
                                   "select strftime('%Y%m%d', '2023-01-01', '+' || ((i / ") + holders + QStringLiteral(") % ") + QString::number(kScaleDays) +
                    QStringLiteral(") || ' days'), printf('%04d00', 1000 + i % 800), printf('%04d00', 800 + i % 200), 'S' || printf('%06d', 1 + i % ") + holders +
                    QStringLiteral("), 'Holder ' || (1 + i % ") + holders + QStringLiteral("), printf('%06d', 1 + i % ") + holders +
                    QStringLiteral("), 'Dept' || (i % 20), cast(i % 600 as text), 'AREA' || printf('%02d', i % 20) from g")))
            qFatal("filling the stays: %s", qPrintable(q.lastError().text()));
    }
};
std::unique_ptr<LocalScaleSite> localSiteHeld;
LocalScaleSite &localSite()
{
    if (!localSiteHeld) localSiteHeld = std::make_unique<LocalScaleSite>();
    return *localSiteHeld;
}

void BM_CardHolderReportAtScaleLocal(benchmark::State &state)
{
    LocalScaleSite &s = localSite();
    s.base.Use();
    cardHolderReport(state, *s.base.db);
}
void BM_DurationReportAtScaleLocal(benchmark::State &state)
{
    LocalScaleSite &s = localSite();
    s.base.Use();
    durationReport(state, *s.base.db, false);
}

void dropSite()
{
    siteHeld.reset();
    localSiteHeld.reset();
}

} // namespace

BENCHMARK(BM_MovementWeekWindowAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StaffPickerAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DurationFilterAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LocateHolderAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CardHolderReportAtScale)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(int(TCardPrintBy::Staff))->Arg(int(TCardPrintBy::Name));
BENCHMARK(BM_TrafficCountsAtScale)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK(BM_TodayStatisticsAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DurationReportAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CardHolderReportAtScaleLocal)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(int(TCardPrintBy::Staff))->Arg(int(TCardPrintBy::Name));
BENCHMARK(BM_DurationReportAtScaleLocal)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    ReadLocalZoneOnce();
    return RunWidgetsBenchmarks(argc, argv, dropSite);
}
