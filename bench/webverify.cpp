// The web verify page of one controller: 20,000 card holders compared with an uploaded list
// of 20,000 lines (reader row, levels, holders, comparison, correction list, page) against
// the bare select of the same holders through the station's query routine.

#include "BenchSupport.h"

#include "core/DbTransaction.h"
#include "core/IniSettings.h"
#include "net/web/WebControl.h"
#include "net/web/WebServer.h"

namespace {

constexpr int kHolders = 20000;

// Members are built from top to bottom and destroyed in reverse. The server takes the database and
// the control takes the server, so base must stay first and control after server.
struct WebVerifyBench {
    BenchStationDb base{false};
    std::unique_ptr<TWebServer> server;
    std::unique_ptr<TWebControl> control;
    QString uploadPath;

    WebVerifyBench()
    {
        IniCfg.Folders.WEB = ExeDir;
        server = std::make_unique<TWebServer>(*base.db);
        control = std::make_unique<TWebControl>(*server);
        uploadPath = ExeDir + QStringLiteral("USER.TMP");
        TQuery q(base.db->Database1.DatabaseName);
        base.db->RunSQL(q, QStringLiteral("insert into rdrmain (Tag_Name, Acc_TZ0, Acc_TZ1, Acc_TZ2) values ('Door1', 'TZ-A', 'TZ-B', 'No Acc')"), false);
        base.db->RunSQL(q, QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LA', 'Door1', 'TZ-A')"), false);
        base.db->RunSQL(q, QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LB', 'Door1', 'TZ-B')"), false);
        // One transaction spans all 20,000 inserts, so the cost of a commit is paid once and not
        // per row.
        TDbTransaction tx(*base.db);
        QByteArray upload;
        for (int i = 0; i < kHolders; ++i) {
            const QString card = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
            base.db->RunSQL(q, QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values (:s, :c, :n, :l)"),
                            {{QStringLiteral("s"), QStringLiteral("S") + card}, {QStringLiteral("c"), card},
                             {QStringLiteral("n"), QStringLiteral("Holder %1").arg(i)}, {QStringLiteral("l"), i % 2 ? QStringLiteral("LA") : QStringLiteral("LB")}},
                            false);
            // Most cards match, one in ten has the other slot.
            const int slot = (i % 2 ? 1 : 2) + (i % 10 == 0 ? 1 : 0);
            // A line is six digits of card, twelve zeros and a two-digit slot. Card 000011 has LA
            // and slot 01, card 000012 has LB and 02, while card 000010 has LB but gets 2 + 1 = 03
            // and so differs.
            upload += card.toLatin1() + "000000000000" + QByteArray::number(slot).rightJustified(2, '0') + "\r\n";
        }
        tx.Commit();
        QFile f(uploadPath);
        if (f.open(QIODevice::WriteOnly)) f.write(upload);
    }
};

WebVerifyBench &bench()
{
    // Built on the first call and kept until the program ends. Both benchmarks call it before
    // their loops, so filling the database stays outside the measured time.
    static WebVerifyBench b;
    return b;
}

// Mean time of the bare select in microseconds, left by one benchmark for the other; 0 means that
// it has not run.
double &bareMicros()
{
    static double micros = 0;
    return micros;
}

void BM_BareSelectOfHolders(benchmark::State &state)
{
    WebVerifyBench &b = bench();
    TQuery q(b.base.db->Database1.DatabaseName);
    QElapsedTimer t;
    qint64 nanos = 0;
    int rows = 0;
    for (auto _ : state) {
        t.start();
        b.base.db->RunSQL(q, QStringLiteral("select name, card_number, access_level from cards order by card_number"), true);
        rows = q.RecordCount();
        nanos += t.nsecsElapsed();
    }
    // For example, 40,000,000 ns over 10 iterations gives 4,000 microseconds; qMax keeps the
    // divisor at 1 or more.
    bareMicros() = double(nanos) / 1000.0 / double(qMax<qint64>(1, state.iterations()));
    state.counters["rows"] = rows;
}

void BM_WebVerifyPage(benchmark::State &state)
{
    WebVerifyBench &b = bench();
    QElapsedTimer t;
    qint64 nanos = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        QString page;
        t.start();
        b.control->GetVerifyReply(QStringLiteral("Door1"), QStringLiteral("BENCH"), page);
        nanos += t.nsecsElapsed();
        bytes = page.size();
    }
    state.counters["page_chars"] = double(bytes);
    // If only the page benchmark is selected, the bare mean is still 0 and both counters are left
    // out. A page mean of 12,000 against a bare mean of 4,000 microseconds gives a ratio of 3.
    if (state.iterations() > 0 && bareMicros() > 0) {
        state.counters["bare_select_us"] = bareMicros();
        state.counters["ratio_to_bare"] = double(nanos) / 1000.0 / double(state.iterations()) / bareMicros();
    }
}

// Registered first because the page benchmark reads the mean that this one stores.
BENCHMARK(BM_BareSelectOfHolders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebVerifyPage)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()
