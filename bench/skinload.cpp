// Loading a built-in skin whole (unpacking the container, reading its description and every
// element picture, building the combo strip and the tool bar gradient) against unpacking the
// same container alone.
#include "GuiBenchMain.h"
#include "skin/container/SkinReader.h"
#include "skin/container/SkinStore.h"
#include "skin/data/SkinData.h"

#include <benchmark/benchmark.h>

namespace {

const TSkinStore &Store()
{
    static const TSkinStore store = [] {
        TSkinStore s;
        FillBuiltInSkins(s);
        return s;
    }();
    return store;
}

void BM_UnpackBuiltInSkin(benchmark::State &state)
{
    const QByteArray &packed = Store().Store().Item(int(state.range(0))).Data();
    for (auto _ : state) {
        TSkinReader reader;
        if (!reader.LoadContainer(packed)) state.SkipWithError("container refused");
        benchmark::DoNotOptimize(reader.Data().constData());
    }
    state.counters["packed_bytes"] = double(packed.size());
}

void BM_LoadBuiltInSkin(benchmark::State &state)
{
    TSkinData skin;
    for (auto _ : state) {
        skin.LoadSkinFromStore(Store(), int(state.range(0)));
        if (skin.Empty()) state.SkipWithError("skin did not load");
        benchmark::DoNotOptimize(skin.ComboButton.get());
    }
}

} // namespace

BENCHMARK(BM_UnpackBuiltInSkin)->DenseRange(0, 9, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBuiltInSkin)->DenseRange(0, 9, 3)->Unit(benchmark::kMicrosecond);

STATION_GUI_BENCH_MAIN()
