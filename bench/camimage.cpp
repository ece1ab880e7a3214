// A camera controller's picture: the largest reply the picture buffer takes (100,000 hex
// digits in lines of 64) read from the reply file, decoded and written twice (the last
// picture and its archive copy), against Qt's own hex decoding and one plain write of the
// same bytes.

#include "BenchSupport.h"

#include "console/map/CamImage.h"

#include <QDir>

namespace {

struct CamBench {
    QTemporaryDir dir;
    QString folder = dir.path() + QLatin1Char('/');
    QByteArray reply;

    CamBench()
    {
        ExeDir = folder;
        LogFileName = QStringLiteral("bench.log");
        QByteArray hex;
        for (int i = 0; i < camimage::MaxPictureBytes; ++i) hex += QByteArray::number(i % 256, 16).rightJustified(2, '0').toUpper();
        for (qsizetype at = 0; at < hex.size(); at += 64) reply += hex.mid(at, 64) + "\r\n";
        QFile f(folder + QStringLiteral("USER.TMP"));
        f.open(QIODevice::WriteOnly);
        f.write(reply);
    }
};

void BM_DecodeAndArchive(benchmark::State &state)
{
    CamBench b;
    camimage::TControllerPicture job{b.folder + QStringLiteral("USER.TMP"), b.folder, QStringLiteral("CAM1"),
                                     QStringLiteral("26030405060701"), QDateTime::currentDateTime(), {}};
    for (auto _ : state) {
        if (!camimage::StoreControllerPicture(job)) state.SkipWithError("not stored");
    }
    state.SetBytesProcessed(state.iterations() * b.reply.size());
}
BENCHMARK(BM_DecodeAndArchive)->Unit(benchmark::kMicrosecond);

void BM_FromHexAndOneWrite(benchmark::State &state)
{
    CamBench b;
    for (auto _ : state) {
        QFile in(b.folder + QStringLiteral("USER.TMP"));
        in.open(QIODevice::ReadOnly);
        QByteArray text = in.readAll();
        text.replace("\r\n", "");
        const QByteArray bytes = QByteArray::fromHex(text);
        QFile out(b.folder + QStringLiteral("plain.jpg"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * b.reply.size());
}
BENCHMARK(BM_FromHexAndOneWrite)->Unit(benchmark::kMicrosecond);

// The decode alone, both ways.
void BM_DecodeOnly(benchmark::State &state)
{
    CamBench b;
    for (auto _ : state) benchmark::DoNotOptimize(camimage::DecodeHexPicture(b.reply).Bytes.size());
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMicrosecond);

void BM_FromHexOnly(benchmark::State &state)
{
    CamBench b;
    for (auto _ : state) benchmark::DoNotOptimize(QByteArray::fromHex(b.reply).size());
}
BENCHMARK(BM_FromHexOnly)->Unit(benchmark::kMicrosecond);

} // namespace

STATION_BENCH_MAIN()
