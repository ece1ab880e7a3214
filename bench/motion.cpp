// Motion marking of one 640 x 480 snapshot (seven neighbour comparisons per pixel, then the
// lightened box and its border) against a plain per-pixel red difference of the same two
// frames.

#include "BenchSupport.h"

#include "net/web/WebCamera.h"

#include <QImage>

namespace {

// The two frames differ only in the block x 200 to 419, y 120 to 299, which is 220 x 180 = 39600
// of the 307200 pixels. Red there rises from at most 39 to 220, a difference of at least 181, so
// the whole block passes the plain loop's threshold of 60; elsewhere the difference is 0.
struct MotionFrames {
    QImage previous{640, 480, QImage::Format_RGB32};
    QImage current;
    MotionFrames()
    {
        // A fixed seed gives the same noise in each run, so timings can be compared between runs.
        QRandomGenerator rng(4572);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) previous.setPixel(x, y, qRgb(int(rng.bounded(40)), 90, 90));
        current = previous.copy();
        for (int y = 120; y < 300; ++y)
            for (int x = 200; x < 420; ++x) current.setPixel(x, y, qRgb(220, 60, 60));
    }
};

MotionFrames &frames()
{
    // Built on the first call, which both benchmarks make before their timed loop.
    static MotionFrames f;
    return f;
}

void BM_MotionDetect(benchmark::State &state)
{
    const MotionFrames &f = frames();
    for (auto _ : state) {
        // A fresh image each time, so no iteration starts from the previous one's result.
        QImage out;
        MotionDetect(f.previous, f.current, out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlainRedDifference(benchmark::State &state)
{
    const MotionFrames &f = frames();
    for (auto _ : state) {
        int changed = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (std::abs(qRed(f.current.pixel(x, y)) - qRed(f.previous.pixel(x, y))) > 60) ++changed;
        benchmark::DoNotOptimize(changed);
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MotionDetect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRedDifference)->Unit(benchmark::kMillisecond);

} // namespace

STATION_BENCH_MAIN()
