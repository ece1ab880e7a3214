// Skin loading and drawing costs: unpacking a 1 MB skin container against zlib inflating
// the same bytes, and composing a nine-part element per frame against one plain image draw
// of the same size.
#include "GuiBenchMain.h"
#include "LzhEncode.h"
#include "SkinTheme.h"
#include "skin/container/Lzh.h"
#include "skin/draw/SkinElements.h"

#include <QPainter>
#include <benchmark/benchmark.h>
#include <zlib.h>

namespace {

// About 1 MB of skin bitmaps and descriptions, as a container image.
const QByteArray &ContainerImage()
{
    // Built once, at the first call, so both unpacking benchmarks work on identical bytes and
    // later calls cost nothing but the return.
    static const QByteArray image = [] {
        QList<TSkinPackEntry> entries;
        qsizetype total = 0;
        // The total is tested between themes, so the last theme is added whole and may carry it
        // past the limit.
        for (int i = 0; total < 1024 * 1024; ++i) {
            TSkinTheme theme;
            theme.name = QStringLiteral("Bench%1").arg(i);
            theme.caption = QColor((i * 37) % 256, (i * 91) % 256, (i * 53) % 256);
            // The largest values are 249 for each channel, so the sums stay within the 0 to 255
            // that QColor accepts.
            theme.face = QColor(200 + i % 50, 190 + i % 60, 180 + i % 70);
            for (TSkinPackEntry e : RenderSkinTheme(theme)) {
                // The theme's number in front keeps entry names of different themes apart; e is a
                // copy, so it can be changed.
                e.first = QString::number(i) + e.first;
                total += e.second.size();
                entries.append(e);
            }
        }
        // Keeps at most the first 1001 entries; a shorter list passes through whole.
        return SkinContainerImage(entries.mid(0, 1001));
    }();
    return image;
}

void BM_UnpackSkinContainer(benchmark::State &state)
{
    const QByteArray packed = LzhPack(ContainerImage());
    for (auto _ : state) {
        QByteArray out;
        QString error;
        if (!SkinLzh::UnpackContainer(packed, out, error) || out.size() != ContainerImage().size()) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts unpacked bytes, as the zlib run does, so the two throughputs compare directly
    // although the packed sizes differ.
    state.SetBytesProcessed(state.iterations() * ContainerImage().size());
    state.counters["packed_bytes"] = double(packed.size());
    state.counters["unpacked_bytes"] = double(ContainerImage().size());
}

void BM_ZlibInflateSameData(benchmark::State &state)
{
    const QByteArray &plain = ContainerImage();
    // The worst-case size serves as the buffer's capacity; compress2 overwrites it with the real
    // length, to which the buffer is then cut.
    uLongf packedSize = compressBound(uLong(plain.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(plain.constData()), uLong(plain.size()), 9);
    packed.truncate(qsizetype(packedSize));
    QByteArray out(plain.size(), '\0');
    for (auto _ : state) {
        // Reset on each round because uncompress reads it as the room available and writes back
        // the length produced.
        uLongf outSize = uLong(out.size());
        if (uncompress(reinterpret_cast<Bytef *>(out.data()), &outSize, reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size())) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
    state.counters["packed_bytes"] = double(packed.size());
}

QImage BenchPicture()
{
    // Three frames of 40 x 40 side by side. The colour terms peak at 119 * 2 = 238 and 39 * 5 =
    // 195, so neither overflows its channel.
    QImage pic(3 * 40, 40, QImage::Format_RGB32);
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) pic.setPixel(x, y, (x % 13 == 0) ? 0xFF00FF : qRgb(x * 2, y * 5, 90));
    return pic;
}

void BM_NinePartFrame(benchmark::State &state)
{
    const QImage pic = BenchPicture();
    QImage canvas(400, 300, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    for (auto _ : state) DrawSkinImage(p, QRect(0, 0, 400, 300), pic, QMargins(6, 6, 6, 6), 2, 3, state.range(0) != 0, false, false);
}

void BM_PlainDrawImage(benchmark::State &state)
{
    // Same size and pixel format as the canvas, so the draw needs neither scaling nor conversion.
    QImage src(400, 300, QImage::Format_RGB32);
    src.fill(qRgb(10, 20, 30));
    QImage canvas(400, 300, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    for (auto _ : state) p.drawImage(QPoint(0, 0), src);
}

} // namespace

BENCHMARK(BM_UnpackSkinContainer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateSameData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NinePartFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainDrawImage)->Unit(benchmark::kMicrosecond);

STATION_GUI_BENCH_MAIN()
