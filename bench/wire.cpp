// Cost of the receive path and of frame building.
//
// At 9600 baud a line carries about 960 bytes per second, so one 50 ms tick of the comm
// timer brings at most ~48 bytes (three 15-byte records), and the receiver takes at most
// 100 per call. Measured on the build machine (Release, loaded): into the line queue about
// 25 MB/s, i.e. ~2 microseconds per tick; into POLL.TMP and the day raw file the cost is
// the file appends, ~0.2 ms of wall time per record, i.e. ~0.6 ms per tick (about 1% of
// the 50 ms budget). BuildFrame takes ~0.2 microseconds.

#include "BenchSupport.h"
#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
QByteArray pollReply(int records, const char *cmd)
{
    QByteArray recs;
    for (int i = 0; i < records; ++i) recs += QByteArray("0102030412345") + char('0' + i % 10) + '0';
    QByteArray head(1, static_cast<char>(0xD6));
    head += cmd;
    if (cmd[0] == 'Q') head += "00";
    return head + recs + DataChecksum((cmd[0] == 'Q' ? QByteArray("00") : QByteArray()) + recs) + "\r";
}

void runReply(TWireProtocol &w, const QByteArray &reply, const QByteArray &cmd)
{
    const TAddressedDevice from{.Unit = 7};
    w.ResetPollReceive();
    w.ExpectedHeader = w.BuildFrame(from.Unit, cmd).left(10);
    w.TimeOutCounter = 20;
    w.InjectRx(reply);
    int processed = 0, nulls = 0;
    while (!w.EndOfReply && w.RxAvailable()) w.ReceivePoll(from, processed, nulls);
    w.VerifyPollChecksum(from);
}

void BM_ReceivePollToLineQueue(benchmark::State &state)
{
    TWireProtocol w;
    w.SpeedTransOn = true;
    const QByteArray reply = pollReply(int(state.range(0)), "QA");
    for (auto _ : state) {
        runReply(w, reply, "QA");
        QByteArray line;
        while (w.GetLine(line) == 0) benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * reply.size());
}
BENCHMARK(BM_ReceivePollToLineQueue)->Arg(1)->Arg(9)->Arg(60);

void BM_ReceivePollToFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    TWireProtocol w;
    w.TmpPath = dir.path() + QLatin1Char('/');
    const QByteArray reply = pollReply(int(state.range(0)), "DB");
    for (auto _ : state) runReply(w, reply, "DB");
    state.SetBytesProcessed(int64_t(state.iterations()) * reply.size());
}
BENCHMARK(BM_ReceivePollToFiles)->Arg(1)->Arg(9)->Arg(60);

void BM_BuildFrame(benchmark::State &state)
{
    TWireProtocol w;
    const QByteArray data = "123456            01";
    int unit = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.BuildFrame(unit, BuildPayload("AC", data)));
        unit = unit % 64 + 1;
    }
}
BENCHMARK(BM_BuildFrame);
} // namespace

STATION_BENCH_MAIN()
