#pragma once
// Shared pieces of the database benchmarks: a station database of either kind in a
// temporary program folder (on the server, a scratch database dropped afterwards), and the
// benchmark program's entry with the Qt application object the database layer needs.

#include "core/Globals.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/LocalZone.h"

#include "BenchRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <ctime>
#include <vector>

struct BenchStationDb {
    QTemporaryDir dir;
    std::unique_ptr<TDatabase> admin;
    QString scratch;
    std::unique_ptr<StationDb> db;

    bool server = false;

    explicit BenchStationDb(bool onServer) : server(onServer)
    {
        ExeDir = dir.path() + QLatin1Char('/');
        LogFileName = QStringLiteral("bench.log");
        db = std::make_unique<StationDb>();
        if (server) {
            const QString info = qEnvironmentVariable("STATION_PG_CONNINFO");
            scratch = QStringLiteral("st_bench_%1").arg(QRandomGenerator::global()->generate(), 0, 16);
            writeFile(QStringLiteral("BenchAdmin.dbc"), QStringLiteral("ConnInfo=") + info);
            admin = std::make_unique<TDatabase>(QStringLiteral("BenchAdmin"));
            admin->AliasName = QStringLiteral("BenchAdmin");
            admin->Open();
            adminExec(QStringLiteral("create database ") + scratch);
            QString own = info;
            own.replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QString());
            writeFile(QStringLiteral("ZarvPro.dbc"), QStringLiteral("ConnInfo=") + own + QStringLiteral(" dbname=") + scratch);
            Use();
            db->SQLDB_Connect(false);
        } else {
            Use();
            DBFolder.clear();
            db->ConnectLocal();
        }
        CreateStationSchema(*db);
    }
    ~BenchStationDb()
    {
        db.reset();
        // A destructor must not throw: a failed drop leaves the scratch database on the shared
        // server, said on stderr, and ends the program with status 1 like any other error.
        if (admin) try {
                if (!admin->Connected() || !admin->Handle().isOpen()) admin->Open();
                adminExec(QStringLiteral("drop database if exists ") + scratch + QStringLiteral(" with (force)"));
            } catch (const std::exception &e) {
                fprintf(stderr, "ERROR: scratch database %s not dropped: %s\n", qPrintable(scratch), e.what());
                fflush(nullptr);
                std::_Exit(1);
            }
    }
    BenchStationDb(const BenchStationDb &) = delete;
    // The edition and database kind of this database made the station's own again, for a
    // program that keeps databases of both kinds and works on one after the other.
    void Use() const
    {
        NetEdition = server;
        StdEdition = !server;
        DBType = server ? QStringLiteral("S") : QStringLiteral("P");
    }
    BenchStationDb &operator=(const BenchStationDb &) = delete;

    void writeFile(const QString &name, const QString &text)
    {
        QFile f(ExeDir + name);
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    }
    void adminExec(const QString &sql)
    {
        TQuery q(admin->DatabaseName);
        q.SetSQL(sql);
        q.ExecSQL();
    }
};

// A prepared INSERT straight through the engine driver of a station database, without the
// station's query layer: the floor the shared query routine and SaveTrans are measured
// against. run() binds the values of row i and executes it.
struct BareInsert {
    QSqlQuery q;
    std::function<QVariantList(int)> values;
    BareInsert(StationDb &db, const QString &sql, std::function<QVariantList(int)> rowValues)
        : q(db.Database1.Handle()), values(std::move(rowValues))
    {
        if (!q.prepare(sql)) qFatal("bare insert: %s", qPrintable(q.lastError().text()));
    }
    void run(int i)
    {
        const QVariantList v = values(i);
        for (int k = 0; k < v.size(); ++k) q.bindValue(k, v[k]);
        if (!q.exec()) qFatal("bare insert: %s", qPrintable(q.lastError().text()));
    }
};

// Reports a routine's mean time per iteration (from its summed time) against the bare
// insert of the same row.
inline void ReportRatio(benchmark::State &state, qint64 loopNanos, double bareMicros)
{
    if (state.iterations() == 0 || bareMicros <= 0) return;
    const double perIteration = double(loopNanos) / 1000.0 / double(state.iterations());
    state.counters["bare_insert_us"] = bareMicros;
    state.counters["ratio_to_bare"] = perIteration / bareMicros;
}

// The bare query a listing is measured against: every column of every row of the
// statement read once as text; its time in microseconds.
inline double BareSelectMicros(const QSqlDatabase &db, const QString &sql)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.exec(sql);
    qint64 chars = 0;
    const int columns = q.record().count();
    while (q.next())
        for (int c = 0; c < columns; ++c) chars += q.value(c).toString().size();
    benchmark::DoNotOptimize(chars);
    return double(t.nsecsElapsed()) / 1000.0;
}

// The server's transaction table filled with count transactions spread over 2023: 40 doors,
// 50,000 cards, the codes 0-9, every minute of the day.
inline void FillServerYearOfTrans(StationDb &db, int count)
{
    QSqlQuery q(db.Database1.Handle());
    if (!q.exec(QStringLiteral("insert into trans select lpad(g::text, 14, '0'), lpad(((g % 1440) / 60 * 100 + g % 60)::text, 4, '0') || '00', "
                               "lpad((g % 50000)::text, 6, '0'), to_char(date '2023-01-01' + (g % 365), 'YYYYMMDD'), 'DOOR' || (g % 40), 'Lobby', "
                               "'Holder ' || g, 'S' || g, 'Dept', 'Job', '', '', (g % 10)::text, '', '0' from generate_series(1, ")
                + QString::number(count) + QStringLiteral(") g")))
        qFatal("filling trans: %s", qPrintable(q.lastError().text()));
    q.exec(QStringLiteral("analyze trans"));
}

// The process's peak resident memory so far, in megabytes.
inline double PeakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// A memory figure of /proc/self/status ("VmHWM", "VmRSS") in megabytes.
inline double StatusMegabytes(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key + ':')) return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}
// Starts the process's peak resident memory ("VmHWM") again from the memory held now.
inline void ResetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The station's path and the bare statement it is measured against, run in turn `rounds`
// times within one benchmark, so a busy spell of a shared machine falls on both alike.
// Reports each one's median in milliseconds, the ratio of the medians and the peak memory.
inline void ReportAlternating(benchmark::State &state, int rounds, const std::function<void()> &station, const std::function<void()> &bare)
{
    std::vector<double> stationMs, bareMs, stationCpu, bareCpu;
    // The wall time, and the process's own processor time beside it: on the server kind the
    // difference is the time spent waiting for the server.
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const auto timed = [&cpuMs](const std::function<void()> &f, std::vector<double> &cpu) {
        QElapsedTimer t;
        const double c0 = cpuMs();
        t.start();
        f();
        cpu.push_back(cpuMs() - c0);
        return double(t.nsecsElapsed()) / 1e6;
    };
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            bareMs.push_back(timed(bare, bareCpu));
            stationMs.push_back(timed(station, stationCpu));
        }
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double s = median(stationMs), b = median(bareMs);
    state.counters["station_ms"] = s;
    state.counters["bare_ms"] = b;
    state.counters["ratio"] = b > 0 ? s / b : 0;
    state.counters["station_cpu_ms"] = median(stationCpu);
    state.counters["bare_cpu_ms"] = median(bareCpu);
    state.counters["peak_MB"] = PeakMegabytes();
}

// The longest the station's event loop stood still while a work ran: a timer of interval 0
// fires at every turn of the loop, and the largest time between two of its ticks (or from
// the start to the first) is kept, in milliseconds.
class TLongestPause {
public:
    TLongestPause()
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    double Ms()
    {
        tick();
        return double(longest_) / 1e6;
    }

private:
    void tick()
    {
        longest_ = std::max(longest_, clock_.nsecsElapsed());
        clock_.restart();
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// True (and the benchmark left out, not failed) when no server is configured.
inline bool SkipWithoutServer(benchmark::State &state)
{
    if (!qEnvironmentVariableIsEmpty("STATION_PG_CONNINFO")) return false;
    state.SkipWithError((std::string(BenchLeftOutMark) + "STATION_PG_CONNINFO not set").c_str());
    return true;
}

// What fixtures leave to do once every benchmark has run, while the application and its
// database drivers still stand (a server fixture closes and drops its scratch database).
inline std::vector<std::function<void()>> &BenchEndRoutines()
{
    static std::vector<std::function<void()>> routines;
    return routines;
}

#define STATION_BENCH_MAIN() STATION_BENCH_MAIN_WITH(QCoreApplication)
// The same with an application class of the benchmark's own (one that watches its events).
#define STATION_BENCH_MAIN_WITH(AppClass)         \
    int main(int argc, char **argv)               \
    {                                             \
        ReadLocalZoneOnce();                      \
        AppClass app(argc, argv);                 \
        benchmark::Initialize(&argc, argv);       \
        const int status = RunBenchmarksFailingOnError(); \
        benchmark::Shutdown();                    \
        for (auto &end : BenchEndRoutines()) end(); \
        return status;                            \
    }
