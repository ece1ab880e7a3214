// The station message channel: frames sent over loopback to a client's listener, split,
// acted on and shown in a hidden "Status" window, against the bare frame splitter over the
// same bytes in memory.

#include "LoopbackBench.h"
#include "WidgetsBenchMain.h"

#include "net/forms/PopMsgForm.h"
#include "net/station/CommandLog.h"
#include "net/station/MessageChannel.h"

#include <QTcpSocket>

namespace {

constexpr int kFrames = 1000;

QByteArray frames()
{
    QByteArray bytes;
    for (int i = 0; i < kFrames; ++i)
        bytes += i % 2 ? "\x04W4" + QByteArray::number(i % 100) + '\r' : "\x04MG> R1: Ins " + QByteArray::number(100000 + i) + " - OK\r";
    return bytes;
}

struct ChannelBench {
    TCommandLog log;
    TMessageChannel channel{&log};
    TPopMsgForm form{&log, nullptr};
    QTcpSocket client;
    QByteArray bytes = frames();

    ChannelBench()
    {
        channel.Hooks.ServerAddress = [] { return QStringLiteral("127.0.0.1"); };
        channel.Listen(0);
        BenchConnect(client, channel.Port());
    }
    void sendAll()
    {
        const int target = channel.MessagesHandled() + kFrames;
        client.write(bytes);
        while (channel.MessagesHandled() < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
};

// Made on first use and freed while the application still exists (the window needs it).
ChannelBench *benchState = nullptr;
ChannelBench &bench()
{
    if (!benchState) benchState = new ChannelBench;
    return *benchState;
}
void freeBench()
{
    delete benchState;
    benchState = nullptr;
}

void BM_ChannelIntoStatusWindow(benchmark::State &state)
{
    ChannelBench &b = bench();
    for (auto _ : state) b.sendAll();
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_BareSplitterSameBytes(benchmark::State &state)
{
    const QByteArray bytes = frames();
    for (auto _ : state) {
        TMessageFrameSplitter splitter;
        benchmark::DoNotOptimize(splitter.Feed(bytes).size());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_ChannelIntoStatusWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSplitterSameBytes)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv, freeBench); }
