// A full verify: a reader's upload of 30,000 card records compared with a database of
// 100,000 card holders on both database kinds, through the comparison the card holder
// control and the station's file path run (expected cards, upload folded in, verify table
// written). The server part runs only when STATION_PG_CONNINFO is set.

#include "BenchSupport.h"

#include "readers/CardVerifyDb.h"

namespace {

const int kHolders = BenchSize(100000, 1000);
const int kUploaded = BenchSize(30000, 300);

void fill(BenchStationDb &b, bool server)
{
    QSqlQuery q(b.db->Database1.Handle());
    q.exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Acc_TZ0, Acc_TZ1) values ('R1', 'OV4800', 'Z1', 'Z2')"));
    q.exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R1', 'Z1')"));
    q.exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Night', 'R1', 'Z2')"));
    // Holders alternate between the two levels; the last fifth has no access at the reader.
    if (server)
        q.exec(QStringLiteral("insert into cards (staff_number, card_number, name, access_level, expiry_date) "
                              "select lpad(i::text, 6, '0'), lpad(i::text, 6, '0'), 'Holder ' || i, "
                              "case when i > %1 then 'None' when i % 2 = 0 then 'Staff' else 'Night' end, '20991231' "
                              "from generate_series(1, %2) i")
                   .arg(kHolders * 4 / 5)
                   .arg(kHolders));
    else
        q.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %2) "
                              "insert into cards (staff_number, card_number, name, access_level, expiry_date) "
                              "select printf('%06d', i), printf('%06d', i), 'Holder ' || i, "
                              "case when i > %1 then 'None' when i % 2 = 0 then 'Staff' else 'Night' end, '2099-12-31' from n")
                   .arg(kHolders * 4 / 5)
                   .arg(kHolders));
}

// Every third holder from the start (some with the wrong slot, some without access),
// plus undefined cards above the holders.
QByteArray upload()
{
    QByteArray bytes;
    for (int k = 0; k < kUploaded; ++k) {
        const int card = k < kUploaded - 1000 ? 1 + 3 * k : 900000 + k;
        bytes += QByteArray::number(card).rightJustified(6, '0') + QByteArray(12, ' ') + (k % 7 == 0 ? "02" : "01") + "\r\n";
    }
    return bytes;
}

void verify(benchmark::State &state, bool server)
{
    BenchStationDb b(server);
    fill(b, server);
    const QString path = ExeDir + QStringLiteral("USER.TMP");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(upload());
    f.close();
    TCardVerifyDb verify(*b.db);
    for (auto _ : state) {
        int count = 0;
        if (!verify.ConvertRawDatatoDatabase(QStringLiteral("R1"), path, {}, count) || count != kUploaded) {
            state.SkipWithError(qPrintable(QStringLiteral("compared %1").arg(count)));
            break;
        }
    }
    state.counters["records"] = kUploaded;
    state.counters["holders"] = kHolders;
}

void BM_LocalVerify30000Against100000(benchmark::State &s) { verify(s, false); }
void BM_ServerVerify30000Against100000(benchmark::State &s)
{
    if (!SkipWithoutServer(s)) verify(s, true);
}

} // namespace

BENCHMARK(BM_LocalVerify30000Against100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ServerVerify30000Against100000)->Unit(benchmark::kMillisecond)->Iterations(3);

STATION_BENCH_MAIN()
