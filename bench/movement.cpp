// Staff movement and area trace: the week chart of one card holder built and painted from
// 50,000 passages, against the bare queries reading the same seven days; and one refresh of
// the area trace over 10,000 people in 20 areas, against the bare queries reading the same
// counts and people. The week chart reads the server's transaction table and runs only
// when STATION_PG_CONNINFO is set; the area trace runs on the local tables and the server.

#include "BenchSupport.h"
#include "GuiBenchMain.h"

#include "reports/analysis/StaffMovement.h"
#include "reports/location/AreaTraceModel.h"

#include <QSqlQuery>
#include <memory>

namespace {

const int kPassages = BenchSize(50000, 1000);
const int kPeople = BenchSize(10000, 200);
constexpr int kAreas = 20;
const QDateTime kWeekStart(QDate(2023, 1, 1), QTime(0, 0));
const QDateTime kWeekEnd(QDate(2023, 1, 7), QTime(23, 59));

QString dayStatement(const QDate &d)
{
    return QStringLiteral("select * from trans where date='") + d.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral("' and card_No='000001' and trans_code in ('0','9') order by date,time");
}

struct ServerWeek {
    BenchStationDb base{true};
    ServerWeek()
    {
        // One holder passing eight doors all week; every tenth row is another code.
        QSqlQuery q(base.db->Database1.Handle());
        if (!q.exec(QStringLiteral("insert into trans (seqno, time, card_no, date, device_name, trans_code) select lpad(g::text, 14, '0'), "
                                   "lpad((((g * 7) % 1440) / 60 * 100 + (g * 7) % 60)::text, 4, '0') || '00', '000001', "
                                   "to_char(date '2023-01-01' + (g % 7), 'YYYYMMDD'), 'DOOR' || (g % 8), "
                                   "case when g % 10 = 0 then '4' when g % 2 = 0 then '0' else '9' end from generate_series(1, ") +
                    QString::number(kPassages) + QStringLiteral(") g")))
            qFatal("filling trans: %s", qPrintable(q.lastError().text()));
        q.exec(QStringLiteral("create index if not exists trans_card_key on trans (card_no)"));
        q.exec(QStringLiteral("analyze trans"));
    }
};

// 10,000 people in 20 areas, in the local tables of their own or in the server database
// the week chart already made (one scratch server database per program).
struct AreaPeople {
    std::unique_ptr<BenchStationDb> own;
    StationDb *db = nullptr;
    explicit AreaPeople(StationDb *server)
    {
        if (!server) own = std::make_unique<BenchStationDb>(false);
        db = server ? server : own->db.get();
        QSqlDatabase h = db->Database1.Handle();
        h.transaction();
        BareInsert area(*db, QStringLiteral("insert into rdr_area (tag_name) values (?)"),
                        [](int i) { return QVariantList{QStringLiteral("AREA%1").arg(i, 2, 10, QLatin1Char('0'))}; });
        for (int i = 0; i < kAreas; ++i) area.run(i);
        BareInsert person(*db,
                          QStringLiteral("insert into areaTRC (reader_tag, a_date, a_time, card_number, trancode, name, staff_number, department, "
                                         "area_tag) values (?, ?, ?, ?, '0', ?, ?, 'Dept', ?)"),
                          [](int i) {
                              return QVariantList{QStringLiteral("R%1").arg(i % 64), QStringLiteral("202301%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                                                  QStringLiteral("%1%2").arg(i % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')) +
                                                      QStringLiteral("00"),
                                                  QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Holder %1").arg(i),
                                                  QStringLiteral("S%1").arg(i), QStringLiteral("AREA%1").arg(i % kAreas, 2, 10, QLatin1Char('0'))};
                          });
        for (int i = 0; i < kPeople; ++i) person.run(i);
        h.commit();
    }
};

// The fixtures go while the application object still has its database drivers: the routine
// that drops them is added again after each fixture is made, so that it runs before the
// routines the database drivers added while the fixture connected (the last added runs first).
std::unique_ptr<ServerWeek> weekHeld;
std::unique_ptr<AreaPeople> localPeopleHeld, serverPeopleHeld;
void dropFixtures()
{
    serverPeopleHeld.reset();
    localPeopleHeld.reset();
    weekHeld.reset();
}

ServerWeek &week()
{
    if (!weekHeld) {
        weekHeld = std::make_unique<ServerWeek>();
        qAddPostRoutine(dropFixtures);
    }
    return *weekHeld;
}

AreaPeople &people(bool server)
{
    std::unique_ptr<AreaPeople> &held = server ? serverPeopleHeld : localPeopleHeld;
    if (!held) {
        held = std::make_unique<AreaPeople>(server ? week().base.db.get() : nullptr);
        qAddPostRoutine(dropFixtures);
    }
    return *held;
}

void BM_WeekChartServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *week().base.db;
    const QColor face(212, 208, 200);
    int days = 0;
    for (auto _ : state) {
        const TWeekPicture w = PaintWeek(kWeekStart, kWeekEnd, [&db](const QDate &d) { return movement::ReadDay(db, QStringLiteral("000001"), d); }, face);
        days = w.Days;
        benchmark::DoNotOptimize(w.Image.constBits());
    }
    state.counters["days"] = days;
}

void BM_BareWeekQueryServer(benchmark::State &state)
{
    if (SkipWithoutServer(state)) return;
    StationDb &db = *week().base.db;
    for (auto _ : state) {
        double micros = 0;
        for (int i = 0; i < 7; ++i) micros += BareSelectMicros(db.Database1.Handle(), dayStatement(kWeekStart.date().addDays(i)));
        benchmark::DoNotOptimize(micros);
    }
}

void areaRefresh(benchmark::State &state, bool server)
{
    if (server && SkipWithoutServer(state)) return;
    AreaPeople &p = people(server);
    TAreaTraceModel model(*p.db);
    for (auto _ : state) {
        if (!model.Refresh()) state.SkipWithError("refresh failed");
        benchmark::DoNotOptimize(model.Total);
    }
    state.counters["people"] = model.Total;
}

void bareArea(benchmark::State &state, bool server)
{
    if (server && SkipWithoutServer(state)) return;
    AreaPeople &p = people(server);
    const QSqlDatabase h = p.db->Database1.Handle();
    for (auto _ : state) {
        double micros = BareSelectMicros(h, QStringLiteral("select * from rdr_area order by tag_name"));
        for (int i = 0; i < kAreas; ++i)
            micros += BareSelectMicros(h, QStringLiteral("select count(*) from areaTRC where area_tag='AREA%1'").arg(i, 2, 10, QLatin1Char('0')));
        micros += BareSelectMicros(h, QStringLiteral("select * from areaTRC where area_tag='AREA00' order by a_date,a_time"));
        benchmark::DoNotOptimize(micros);
    }
}

void BM_AreaTraceRefreshLocal(benchmark::State &state) { areaRefresh(state, false); }
void BM_BareAreaQueriesLocal(benchmark::State &state) { bareArea(state, false); }
void BM_AreaTraceRefreshServer(benchmark::State &state) { areaRefresh(state, true); }
void BM_BareAreaQueriesServer(benchmark::State &state) { bareArea(state, true); }

} // namespace

BENCHMARK(BM_WeekChartServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareWeekQueryServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_AreaTraceRefreshLocal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareAreaQueriesLocal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_AreaTraceRefreshServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareAreaQueriesServer)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

STATION_GUI_BENCH_MAIN()
