// Loading a built-in skin whole (unpacking the container, reading its description and every
// element picture, building the combo strip and the tool bar gradient) against unpacking the
// same container alone.
#include "GuiBenchMain.h"
#include "skin/container/SkinReader.h"
#include "skin/container/SkinStore.h"
#include "skin/data/SkinData.h"
#include "skin/data/SkinDescription.h"

#include <QtEndian>
#include <benchmark/benchmark.h>

namespace {

const TSkinStore &Store()
{
    static TSkinStore store;
    if (store.Store().Count() == 0) FillBuiltInSkins(store);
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
    const QByteArray &packed = Store().Store().Item(int(state.range(0))).Data();
    QByteArray stored(4, '\0');
    qToLittleEndian<quint32>(quint32(packed.size()), stored.data());
    stored += packed;
    for (auto _ : state) {
        if (!skin.ReadSkinStreamProperty(stored)) state.SkipWithError("skin did not load");
        benchmark::DoNotOptimize(skin.ComboButton.get());
    }
}

// Reading a description of n sections of a few keys each (colour sections, which the
// reader walks all of, and element sections): the time grows with the text, not with its
// square.
void BM_ReadLargeDescription(benchmark::State &state)
{
    QByteArray ini = "[TitlebarSkin]\r\nSkinName=Large\r\n[Personality]\r\nTextShift=26\r\n";
    for (int i = 0; i < int(state.range(0)); ++i)
        ini += "[Colour" + QByteArray::number(i) + "]\r\ncolor=10,20,30\r\nLeftWidth=" + QByteArray::number(i % 50) + "\r\n";
    const TSkinReader noPictures;
    for (auto _ : state) {
        TQuickIni parser;
        parser.LoadFromText(ini);
        TSkinDescription d;
        TSkinSectionReader(parser, noPictures).ReadSkinSections(d);
        benchmark::DoNotOptimize(d.ColourSections.size());
    }
    state.SetComplexityN(ini.size());
    state.counters["text_bytes"] = double(ini.size());
}

} // namespace

// The whole load runs first: its large pictures move the allocator's threshold for mapping
// big blocks, after which the unpacked image is no longer mapped and unmapped on every
// round. Run alone first, unpacking measures those page faults (about three times slower).
BENCHMARK(BM_LoadBuiltInSkin)->DenseRange(0, 9, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnpackBuiltInSkin)->DenseRange(0, 9, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLargeDescription)->RangeMultiplier(2)->Range(1000, 16000)->Complexity()->Unit(benchmark::kMillisecond);

STATION_GUI_BENCH_MAIN()
