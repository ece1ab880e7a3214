// The online lines under load: 10,000 lines appended to the full buffer (each moving the 49
// lines up), each followed by the extract a client station is sent; against a bare list of
// texts appended and joined the same way.

#include "BenchSupport.h"

#include "comm/trans/OnlineLines.h"

#include <QStringList>

namespace {

constexpr int kAppends = 10000;

TOnlineLines fullBuffer()
{
    TOnlineLines lines;
    for (int i = 0; i < TOnlineLines::MaxLines; ++i)
        lines.AppendOneLine(QStringLiteral("DOOR%1").arg(i % 16), QStringLiteral("05/03/2024"), QStringLiteral("08:00"), QStringLiteral("S1"),
                            QStringLiteral("000123"), QStringLiteral("Ann Lee"), QStringLiteral("Access Granted"), QStringLiteral("0"),
                            QString::number(i));
    return lines;
}

void BM_AppendAndExtract(benchmark::State &state)
{
    TOnlineLines lines = fullBuffer();
    for (auto _ : state) {
        for (int i = 0; i < kAppends; ++i) {
            lines.AppendOneLine(QStringLiteral("DOOR1"), QStringLiteral("05/03/2024"), QStringLiteral("08:00"), QStringLiteral("S1"),
                                QStringLiteral("000123"), QStringLiteral("Ann Lee"), QStringLiteral("Access Granted"), QStringLiteral("0"),
                                QString::number(i));
            const QString text = lines.ExtractAllOnline();
            benchmark::DoNotOptimize(text.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}

// The same work on a plain list of line texts: the oldest dropped, the new one appended,
// all joined.
void BM_BareListAppendAndJoin(benchmark::State &state)
{
    const QString line = QStringLiteral("     DOOR1,05/03/2024,08:00,S1,000123,Ann Lee,Access Granted                   ,0,");
    QStringList list;
    for (int i = 0; i < TOnlineLines::MaxLines; ++i) list << line + QString::number(i) + QLatin1Char(';');
    for (auto _ : state) {
        for (int i = 0; i < kAppends; ++i) {
            list.removeFirst();
            list << line + QString::number(i) + QLatin1Char(';');
            const QString text = list.join(QString());
            benchmark::DoNotOptimize(text.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}

BENCHMARK(BM_AppendAndExtract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareListAppendAndJoin)->Unit(benchmark::kMillisecond);
}

STATION_BENCH_MAIN()
