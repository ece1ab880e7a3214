// Round trips through the shared query routine on both database kinds: a single-row select
// by key and a single-row insert. The server part runs only when STATION_PG_CONNINFO is set.

#include "core/Globals.h"
#include "core/Schema.h"
#include "core/StationDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct BenchDb {
    QTemporaryDir dir;
    std::unique_ptr<StationDb> db;
    std::unique_ptr<TDatabase> admin;
    QString scratch;

    explicit BenchDb(bool server)
    {
        ExeDir = dir.path() + QLatin1Char('/');
        LogFileName = QStringLiteral("bench.log");
        if (server) {
            const QString info = qEnvironmentVariable("STATION_PG_CONNINFO");
            scratch = QStringLiteral("st_bench_%1").arg(QRandomGenerator::global()->generate(), 0, 16);
            writeFile(QStringLiteral("BenchAdmin.dbc"), QStringLiteral("ConnInfo=") + info);
            admin = std::make_unique<TDatabase>(QStringLiteral("BenchAdmin"));
            admin->AliasName = QStringLiteral("BenchAdmin");
            admin->Open();
            exec(QStringLiteral("create database ") + scratch);
            QString own = info;
            own.replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QString());
            writeFile(QStringLiteral("ZarvPro.dbc"), QStringLiteral("ConnInfo=") + own + QStringLiteral(" dbname=") + scratch);
            NetEdition = true;
            StdEdition = false;
            DBType = QStringLiteral("S");
            db = std::make_unique<StationDb>();
            db->SQLDB_Connect(false);
        } else {
            NetEdition = false;
            StdEdition = true;
            DBType = QStringLiteral("P");
            DBFolder.clear();
            db = std::make_unique<StationDb>();
            db->ConnectLocal();
        }
        CreateStationSchema(*db);
        for (int i = 0; i < 1000; ++i)
            db->RunSQL(db->Query1, QStringLiteral("insert into cards (staff_number, card_number, name) values (:s, :c, :n)"),
                       {{"s", QStringLiteral("S%1").arg(i)}, {"c", QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))}, {"n", QStringLiteral("Holder %1").arg(i)}},
                       false);
    }
    ~BenchDb()
    {
        db.reset();
        if (admin) exec(QStringLiteral("drop database if exists ") + scratch + QStringLiteral(" with (force)"));
    }
    void writeFile(const QString &name, const QString &text)
    {
        QFile f(ExeDir + name);
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
    }
    void exec(const QString &sql)
    {
        TQuery q(admin->DatabaseName);
        q.SetSQL(sql);
        q.ExecSQL();
    }
};

void selectByKey(benchmark::State &state, bool server)
{
    BenchDb b(server);
    int i = 0;
    for (auto _ : state) {
        const bool found = b.db->RunSQL(b.db->Query1, QStringLiteral("select * from cards where staff_number=:s"),
                                        {{"s", QStringLiteral("S%1").arg(i++ % 1000)}}, true);
        benchmark::DoNotOptimize(found);
    }
}

void insertRow(benchmark::State &state, bool server)
{
    BenchDb b(server);
    int i = 0;
    for (auto _ : state) {
        const bool ok = b.db->RunSQL(b.db->Query1, QStringLiteral("insert into zw_ini values(:u, :g, :e, :v)"),
                                     {{"u", QStringLiteral("-")}, {"g", QStringLiteral("Bench")}, {"e", QString::number(i++)}, {"v", QStringLiteral("1")}},
                                     false);
        benchmark::DoNotOptimize(ok);
    }
}

void BM_LocalSelectByKey(benchmark::State &s) { selectByKey(s, false); }
void BM_LocalInsert(benchmark::State &s) { insertRow(s, false); }
void BM_ServerSelectByKey(benchmark::State &s)
{
    if (qEnvironmentVariableIsEmpty("STATION_PG_CONNINFO")) { s.SkipWithError("STATION_PG_CONNINFO not set"); return; }
    selectByKey(s, true);
}
void BM_ServerInsert(benchmark::State &s)
{
    if (qEnvironmentVariableIsEmpty("STATION_PG_CONNINFO")) { s.SkipWithError("STATION_PG_CONNINFO not set"); return; }
    insertRow(s, true);
}
BENCHMARK(BM_LocalSelectByKey);
BENCHMARK(BM_LocalInsert);
BENCHMARK(BM_ServerSelectByKey);
BENCHMARK(BM_ServerInsert);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
