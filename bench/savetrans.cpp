// SaveTrans per poll record of a known card holder, on both database kinds, with 100,000
// card holders and 1,000,000 stored transactions. Run with --benchmark_repetitions=5 for the
// median. The server part runs only when STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "comm/trans/IORunList.h"
#include "comm/trans/TransJournal.h"
#include "comm/trans/TransLookup.h"
#include "comm/trans/TransSaver.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <memory>

namespace {

const int kHolders = BenchSize(100000, 1000);
const int kStored = BenchSize(1000000, 3000);

struct SaveFixture {
    BenchStationDb base;
    StationDb *db;
    TIORunList io;
    std::unique_ptr<TTransSaver> saver;
    bool server;

    explicit SaveFixture(bool onServer) : base(onServer), db(base.db.get()), server(onServer)
    {
        saver = std::make_unique<TTransSaver>(*db, &io);
        saver->DayTables().MakeTranFile();
        fill();
    }

    // Bulk rows in one transaction each, made by the engine itself.
    void fill()
    {
        QSqlDatabase h = db->Database1.Handle();
        QSqlQuery q(h);
        h.transaction();
        // The reader stores every code: its row is read for each record, as at the station.
        q.exec(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Location, InArea, OutArea, Sbar_Trans, Photo_Trans, Log_Trans, "
                              "Alarm_Trans) values ('DOOR1', '1', 'Lobby', 'In', 'Out', '%1', '%1', '%1', '%1')")
                   .arg(QString(30, QLatin1Char('1'))));
        const QString holders = QString::number(kHolders), lastHolder = QString::number(kHolders - 1), stored = QString::number(kStored);
        if (server) {
            q.exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) "
                                  "select 'S' || g, lpad(g::text, 6, '0'), 'Holder ' || g, 'Staff' from generate_series(0, ") + lastHolder + QStringLiteral(") g"));
            q.exec(QStringLiteral("insert into trans select lpad(g::text, 14, '0'), '100000', lpad((g % ") + holders
                   + QStringLiteral(")::text, 6, '0'), to_char(current_date - (g % 365), 'YYYYMMDD'), 'DOOR1', 'Lobby', 'Holder', 'S', '', '', '', '', '0', '', '0' "
                                    "from generate_series(1, ") + stored + QStringLiteral(") g"));
        } else {
            q.exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) "
                                  "with recursive c(x) as (select 0 union all select x + 1 from c where x < ") + lastHolder
                   + QStringLiteral(") select 'S' || x, printf('%06d', x), 'Holder ' || x, 'Staff' from c"));
            q.exec(QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Location\", \"Card No\", \"Name\", \"Trans Code\", \"Type\") "
                                  "with recursive c(x) as (select 1 union all select x + 1 from c where x < ") + stored
                   + QStringLiteral(") select x, 'DOOR1', date('now'), '10:00:00', 'Lobby', printf('%06d', x % ") + holders + QStringLiteral("), 'Holder', '0', '0' from c"));
        }
        h.commit();
        q.exec(QStringLiteral("analyze"));
        q.exec(server ? QStringLiteral("select count(*) from trans") : QStringLiteral("select count(*) from \"Trans\""));
        if (!q.next() || q.value(0).toInt() != kStored) qFatal("the stored transactions could not be made");
        q.exec(QStringLiteral("select count(*) from cards"));
        if (!q.next() || q.value(0).toInt() != kHolders) qFatal("the card holders could not be made");
    }
};

std::unique_ptr<SaveFixture> localFixture, serverFixture;

// Dropped while the application still stands: the connections close and the server's
// scratch database goes before the SQL layer is torn down.
void dropFixtures()
{
    SetTransLookupStores(nullptr, nullptr);
    localFixture.reset();
    serverFixture.reset();
}

SaveFixture &fixture(bool server)
{
    static bool added = false;
    if (!added) BenchEndRoutines().push_back(dropFixtures);
    added = true;
    auto &f = server ? serverFixture : localFixture;
    if (!f) f = std::make_unique<SaveFixture>(server);
    // The look-ups read the readers' rows of the database in use.
    SetTransLookupStores(f->db, nullptr);
    return *f;
}

// The row SaveTrans writes for record i, inserted bare through the same driver: the day
// table locally, the transaction table on the server.
BareInsert bareTransRow(SaveFixture &f)
{
    const bool server = f.server;
    const QString sql = server
        ? QStringLiteral("insert into trans values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
        : QStringLiteral("insert into \"Trans\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Location\", \"Card No\", \"Name\", "
                         "\"user1\", \"user2\", \"user3\", \"Staff No\", \"Trans Code\", \"Type\") values (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    return BareInsert(*f.db, sql, [server](int i) {
        const QString card = Format(QStringLiteral("%6.6d"), int((qint64(i) * 7919) % kHolders));
        const QString code = i % 2 ? QStringLiteral("9") : QStringLiteral("0");
        if (server)
            return QVariantList{QStringLiteral("B%1").arg(i, 13, 10, QLatin1Char('0')), Format(QStringLiteral("%2.2d%2.2d00"), (i / 60) % 24, i % 60),
                                card, FormatDateTime(QStringLiteral("yyyymmdd"), Date()), QStringLiteral("DOOR1"), QStringLiteral("Lobby"),
                                QStringLiteral("Holder"), QStringLiteral("S"), QString(), QString(), QString(), QString(), code, QString(),
                                QStringLiteral("0")};
        return QVariantList{double(2000000 + i), QStringLiteral("DOOR1"), Date().toString(QStringLiteral("yyyy-MM-dd")),
                            Format(QStringLiteral("%2.2d:%2.2d:00"), (i / 60) % 24, i % 60), QStringLiteral("Lobby"), card,
                            QStringLiteral("Holder"), QString(), QString(), QString(), QStringLiteral("S"), code, QStringLiteral("0")};
    });
}

// SaveTrans per record, with the bare insert of the same row through the same driver
// measured in the same run: after each record (outside the timed part) one bare insert, so
// both meet the same state of the database and the machine (ratio_to_bare).
void saveRecords(benchmark::State &state, bool server)
{
    SaveFixture &f = fixture(server);
    static int bareRow = 0;
    BareInsert bare = bareTransRow(f);
    const QString ddmm = FormatDateTime(QStringLiteral("ddmm"), Date());
    int i = 0;
    qint64 saveNs = 0, bareNs = 0;
    QElapsedTimer t;
    for (auto _ : state) {
        const QString record = ddmm + Format(QStringLiteral("%2.2d%2.2d"), (i / 60) % 24, i % 60)
                             + Format(QStringLiteral("%6.6d"), int((qint64(i) * 7919) % kHolders)) + QLatin1Char(i % 2 ? '9' : '0');
        t.start();
        benchmark::DoNotOptimize(f.saver->SaveTrans(1, QStringLiteral("DOOR1"), record, false, 0));
        saveNs += t.nsecsElapsed();
        state.PauseTiming();
        t.start();
        bare.run(bareRow++);
        bareNs += t.nsecsElapsed();
        state.ResumeTiming();
        ++i;
    }
    ReportRatio(state, saveNs, double(bareNs) / 1000.0 / double(std::max<qint64>(state.iterations(), 1)));
    state.SetItemsProcessed(state.iterations());
}

void bareRows(benchmark::State &state, bool server)
{
    SaveFixture &f = fixture(server);
    static int row = 1000000;
    BareInsert bare = bareTransRow(f);
    for (auto _ : state) bare.run(row++);
    state.SetItemsProcessed(state.iterations());
}

// The local store syncs every commit (synchronous=FULL), so a record's journal mark never
// outlives its row in a power cut. The same loop with the connection at the setting it had
// before (NORMAL: a commit is synced only at the next checkpoint) gives the cost of that.
void setLocalSync(const char *mode)
{
    QSqlQuery q(fixture(false).db->Database1.Handle());
    if (!q.exec(QStringLiteral("PRAGMA synchronous=") + QLatin1String(mode))) qFatal("the sync setting could not be changed");
}
void BM_SaveTransLocal(benchmark::State &s) { saveRecords(s, false); }
void BM_SaveTransLocalSyncNormal(benchmark::State &s)
{
    setLocalSync("NORMAL");
    saveRecords(s, false);
    setLocalSync("FULL");
}
void BM_BareInsertLocalSyncNormal(benchmark::State &s)
{
    setLocalSync("NORMAL");
    bareRows(s, false);
    setLocalSync("FULL");
}
void BM_SaveTransServer(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) saveRecords(s, true);
}
void BM_BareInsertLocal(benchmark::State &s) { bareRows(s, false); }
void BM_BareInsertServer(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) bareRows(s, true);
}
BENCHMARK(BM_SaveTransLocal)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareInsertLocal)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveTransLocalSyncNormal)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareInsertLocalSyncNormal)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveTransServer)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What keeping acknowledged records adds to the poll path, on the disk of the program
// folder: one synced journal write of a batch of nine before the acknowledgement goes out,
// and one synced mark per record as the hand-over stores it (one record per 50 ms tick).
struct JournalFixture {
    QTemporaryDir dir{QDir::currentPath() + QStringLiteral("/bench-journal-XXXXXX")};
    TTransJournal journal{dir.path() + QStringLiteral("/TRANS.JNL")};
    QList<TJournalRecord> batch;
    JournalFixture()
    {
        for (int i = 0; i < 9; ++i)
            batch.append({1, QStringLiteral("DOOR1"), QByteArray("15031030") + QByteArray::number(100000 + i) + '0',
                          QString::number(45000.5 + i * 1e-8, 'g', 17)});
    }
};

void BM_JournalBatchOfNine(benchmark::State &state)
{
    JournalFixture f;
    f.journal.Append(f.batch.mid(0, 1)); // the journal stays between batches
    for (auto _ : state) benchmark::DoNotOptimize(f.journal.Append(f.batch));
    state.SetItemsProcessed(state.iterations());
}

void BM_JournalMarkOneRecord(benchmark::State &state)
{
    JournalFixture f;
    f.journal.Append(f.batch);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(f.journal.MarkDone({f.batch[i++ % 9].key}));
    state.SetItemsProcessed(state.iterations());
}

// A whole hand-over tick of an acknowledged record: SaveTrans with its key, then its mark.
void BM_SaveAcknowledgedLocal(benchmark::State &state)
{
    SaveFixture &f = fixture(false);
    JournalFixture j;
    j.journal.Append(j.batch);
    const QString ddmm = FormatDateTime(QStringLiteral("ddmm"), Date());
    int i = 0;
    for (auto _ : state) {
        const QString record = ddmm + Format(QStringLiteral("%2.2d%2.2d"), (i / 60) % 24, i % 60)
                             + Format(QStringLiteral("%6.6d"), int((qint64(i) * 7919) % kHolders)) + QLatin1Char(i % 2 ? '9' : '0');
        const QString key = f.saver->NewRecordKey();
        benchmark::DoNotOptimize(f.saver->SaveTrans(1, QStringLiteral("DOOR1"), record, false, 0, key));
        benchmark::DoNotOptimize(j.journal.MarkDone({key}));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JournalBatchOfNine)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_JournalMarkOneRecord)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveAcknowledgedLocal)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareInsertServer)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

STATION_BENCH_MAIN()
