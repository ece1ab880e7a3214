// A master read of 3,000 users with two templates each from the simulated terminal into the
// template store (F8.Dat and 6,000 .tpl files, each written durably), against copying the
// same bytes to files directly. The ratio shows what the line protocol, the store's
// records and the durable writes cost over the bare copy.

#include "BenchSupport.h"

#include "SimFpTerm.h"
#include "core/IniSettings.h"
#include "core/TextScramblers.h"
#include "devices/fpterm/FpTerminals.h"
#include "platform/DurableFile.h"

#include <QDir>

namespace {
const int kUsers = BenchSize(3000, 100);

struct MasterFixture {
    BenchStationDb base{false};
    SimFpTerms sims;
    SimFpServer server{sims};
    std::unique_ptr<TFpTerminals> terms;
    QString address;
    int port = 0;

    MasterFixture()
    {
        IniCfg.ZKFP.Enable = true;
        port = server.Listen('A');
        auto t = sims.FindA(QStringLiteral("127.0.0.1:") + QString::number(port));
        for (int u = 1; u <= kUsers; ++u) {
            SimUserA user;
            user.Card = quint32(100000 + u);
            user.Templates[0] = QByteArray(1200, char('a' + u % 26));
            user.Templates[1] = QByteArray(1200, char('A' + u % 26));
            t->Users[u] = user;
        }
        address = QStringLiteral("127000000001:") + QString::number(port);
        TQuery q(base.db->Query1.DatabaseName);
        base.db->RunSQL(q, QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('M1','YBF7','1',:s)"),
                        {{QStringLiteral("s"), address}}, false);
        terms = std::make_unique<TFpTerminals>(*base.db, ExeDir + QStringLiteral("templates/"));
        terms->FormCreate();
    }
};

void BM_DirectCopy(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray tmpl(2048, 'x');
    for (auto _ : state) {
        QByteArray list = "[Cards]\r\n";
        for (int u = 1; u <= kUsers; ++u) {
            const QString key = QString::asprintf("%06d", u);
            list += key.toUtf8() + '=' + EncID(QString::asprintf("%010dM%d", 100000 + u, 1000 + u)).toUtf8() + "\r\n";
            ReplaceDurably(dir.filePath(QStringLiteral("Users_") + key + QStringLiteral(".tpl")), tmpl);
            ReplaceDurably(dir.filePath(QStringLiteral("Users_") + key + QStringLiteral("_1.tpl")), tmpl);
        }
        ReplaceDurably(dir.filePath(QStringLiteral("F8.Dat")), list);
    }
    state.SetItemsProcessed(state.iterations() * kUsers);
}

void BM_MasterReadAllUsers(benchmark::State &state)
{
    MasterFixture f;
    for (auto _ : state)
        if (!f.terms->UploadAll(f.address, f.port)) state.SkipWithError("master read failed");
    state.SetItemsProcessed(state.iterations() * kUsers);
}

BENCHMARK(BM_DirectCopy)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1));
BENCHMARK(BM_MasterReadAllUsers)->Unit(benchmark::kMillisecond)->Iterations(BenchSize(3, 1));
} // namespace

STATION_BENCH_MAIN()
