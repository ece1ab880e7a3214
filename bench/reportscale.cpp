// The report windows at the size of a large site: 1,000,000 transactions over 60 days and
// 20,000 card holders in the server database. Each window is driven as the operator does
// (the window opened, its buttons clicked) while a timer of the event loop keeps ticking, and
// measured against the bare queries that read the same rows: the staff movement week picture
// with its detail list opened on a holder, the staff picker listing every holder, the
// duration report's filter and the holder locator with their look-up lists, and the card
// holder report of every holder with its range picker. Reports the
// ratio of the medians, the longest stand-still of the event loop and the peak memory.
// STATION_BENCH_SMALL: 20,000 transactions and 2,000 holders.

#include "BenchSupport.h"
#include "WidgetsBenchMain.h"

#include "platform/Clock.h"
#include "reports/analysis/StaffMovement.h"
#include "platform/forms/ModalDialog.h"
#include "reports/forms/CardReportForms.h"
#include "reports/forms/LocationForms.h"
#include "reports/forms/MovementForms.h"

#include <QComboBox>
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
void dropSite() { siteHeld.reset(); }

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
    if (rows == 0) state.SkipWithError("the detail list stayed empty");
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

// The card holder report of every holder by staff number: the range picker offered every
// staff number from and to, then the selection viewed in its grid.
void BM_CardHolderReportAtScale(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    ScaleSite &s = site();
    s.base.Use();
    StationDb &db = *s.base.db;
    double longest = 0, pickerMs = 0;
    int viewed = 0, offered = 0;
    SetModalRunner([&](QDialog &d) {
        if (auto *picker = dynamic_cast<TRangeSelectForm *>(&d)) {
            offered = picker->Box2->count();
            picker->Box1->setCurrentIndex(0);
            picker->Box2->setCurrentIndex(picker->Box2->count() - 1);
            return int(QDialog::Accepted);
        }
        if (auto *viewer = dynamic_cast<TViewCardRepForm *>(&d)) viewed = viewer->DBGrid1->model()->rowCount();
        return int(QDialog::Rejected);
    });
    ReportAlternating(
        state, 3,
        [&] {
            TLongestPause pause;
            TCardRepSelForm form(db);
            form.show();
            form.PrintByComboBox->setCurrentIndex(form.PrintByComboBox->findData(int(TCardPrintBy::Staff)));
            QElapsedTimer picking;
            picking.start();
            form.RangeButton->click();
            pickerMs = std::max(pickerMs, double(picking.nsecsElapsed()) / 1e6);
            form.ViewButton->click();
            QCoreApplication::processEvents();
            longest = std::max(longest, pause.Ms());
        },
        [&] {
            const QSqlDatabase h = db.Database1.Handle();
            double micros = BareSelectMicros(h, QStringLiteral("select staff_number from cards order by staff_number"));
            micros += BareSelectMicros(h, QStringLiteral("select * from cards where staff_number >= 'S000001' and staff_number <= 'S999999' order by staff_number"));
            benchmark::DoNotOptimize(micros);
        });
    SetModalRunner(nullptr);
    if (viewed != kScaleHolders || offered != kScaleHolders) state.SkipWithError("the report did not show every holder");
    state.counters["holders"] = viewed;
    state.counters["picker_ms"] = pickerMs;
    state.counters["standstill_ms"] = longest;
}

} // namespace

BENCHMARK(BM_MovementWeekWindowAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StaffPickerAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DurationFilterAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LocateHolderAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CardHolderReportAtScale)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    ReadLocalZoneOnce();
    return RunWidgetsBenchmarks(argc, argv, dropSite);
}
