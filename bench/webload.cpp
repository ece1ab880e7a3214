// The web server under load, beside controller polling on the same event loop.
//
// BM_PollGap/0 and BM_PollGap/1: a poll engine with one unit on an in-memory line, stepped
// by a 50 ms timer as the station's comm timer steps it; the largest gap between two polls
// of the unit (max_gap_ms) over the same number of polls, first without web load, then while
// one connection of the web server pipelines requests (half the web folder's picture, half
// the live feed) and reads the replies: 2,000 more each time fewer than 1,000 wait, so the
// server always has work, until the polls are done and at least 10,000 were served.
//
// BM_PipelinedFloodRss: one connection sends 2,000 pipelined requests for a 1 MiB picture
// and reads nothing; the station's growth of resident memory once the server has stopped
// serving it (rss_growth_mb), and the requests it served meanwhile.
//
// The waits sleep in the event loop until a timer or a socket wakes it, so the benchmark's
// own waiting takes no time from the engine or the server.
//
// Measured on the build machine (Release, load average about 20 from the other builds), two
// runs of 30 polls each (about 12 s, one poll every 400 ms): the largest poll gap is 453 and
// 537 ms without web load and 458 and 602 ms while 102,000 and 92,000 requests are served,
// 1.0 to 1.12 times as long, so web load does not stretch polling; the unloaded run takes
// 0.3 to 0.4 s of processor time in its 12 s, so its waits sleep. The unread flood grows the
// station by about 0.5 to 1.8 MB, with 4 replies sent before the server stops serving it.

#include "BenchSupport.h"

#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"
#include "core/IniSettings.h"
#include "net/web/WebServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Runs the event loop, asleep between events, until done says so (asked every 20 ms).
void loopUntil(const std::function<bool()> &done)
{
    if (done()) return;
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start();
    loop.exec();
}

// A line whose controller answers every poll with one record and echoes every "AD"; it
// notes the time of each poll.
class TimedLine : public TWireProtocol {
public:
    QElapsedTimer clock;
    qint64 lastPoll = -1, maxGap = 0;
    int polls = 0;

protected:
    void WriteSerial(const QByteArray &frame) override
    {
        const QByteArray cmd = frame.mid(1, 2);
        if (cmd == "DB") {
            const qint64 now = clock.elapsed();
            if (lastPoll >= 0) maxGap = qMax(maxGap, now - lastPoll);
            lastPoll = now;
            ++polls;
            const QByteArray rec = "150614301234560";
            InjectRx(frame.left(3) + rec + DataChecksum(rec) + "\r");
        } else if (cmd == "AD") {
            InjectRx(frame);
        }
    }
};

class QuietEngine : public TCommEngine {
public:
    using TCommEngine::TCommEngine;
    bool SaveTrans(int, const QString &, const QByteArray &, int) override { return true; }
};

struct WebLoad {
    BenchStationDb base{false};
    std::unique_ptr<TWebServer> server;

    WebLoad()
    {
        const QString web = ExeDir + QStringLiteral("web/");
        QDir().mkpath(web);
        IniCfg.Folders.WEB = web;
        IniCfg.WebServer.IPPort = 0;
        QFile small(web + QStringLiteral("dot.gif"));
        if (small.open(QIODevice::WriteOnly)) small.write(QByteArray(1024, 'g'));
        small.close();
        QFile big(web + QStringLiteral("big.jpg"));
        if (big.open(QIODevice::WriteOnly)) big.write(QByteArray(1024 * 1024, 'j'));
        big.close();
        server = std::make_unique<TWebServer>(*base.db);
        server->WSControl(QLatin1Char('S'));
    }
    void connectPeer(QTcpSocket &s)
    {
        s.connectToHost(QStringLiteral("127.0.0.1"), server->ListeningPort());
        loopUntil([&s] { return s.state() == QAbstractSocket::ConnectedState; });
    }
};

WebLoad &sharedLoad()
{
    static WebLoad l;
    return l;
}

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4 : 0;
}

void BM_PollGap(benchmark::State &state)
{
    WebLoad &w = sharedLoad();
    const bool webLoad = state.range(0) == 1;
    // Polls of the unit each run spans, and the least the loaded run serves.
    const int pollRounds = BenchSize(30, 5);
    const int leastRequests = BenchSize(10000, 500);
    const int batch = BenchSize(2000, 200);
    qint64 gap = 0, served = 0, elapsed = 0;
    int polls = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        TimedLine line;
        line.TmpPath = dir.path() + QLatin1Char('/');
        QuietEngine engine{line};
        DebugLevel = 0;
        IniCfg.SystemStatus.Query = false;
        ScanningOn = true;
        line.ScanList().AddDevice(QStringLiteral("R1"), QStringLiteral("OV5500"), QString(), 1, 0, "", "", "", "");
        engine.State = TLineState::Start;
        engine.Hooks.Sleep = [](int) {};
        QTimer comm;
        comm.setInterval(50);
        QObject::connect(&comm, &QTimer::timeout, [&] { engine.CommTimerTimer(); });
        const int before = w.server->RequestsServed();
        const auto servedNow = [&] { return w.server->RequestsServed() - before; };
        QTcpSocket client;
        int sent = 0;
        QByteArray ask;
        for (int i = 0; i < batch; ++i)
            ask += i % 2 ? QByteArrayLiteral("GET /dot.gif HTTP/1.1\r\n\r\n") : QByteArrayLiteral("GET /live.xml HTTP/1.1\r\n\r\n");
        const auto pollsDone = [&] { return line.polls >= pollRounds; };
        if (webLoad) {
            w.connectPeer(client);
            // The browser reads every reply and keeps the pipeline full while the polls go on.
            QObject::connect(&client, &QTcpSocket::readyRead, [&] {
                client.readAll();
                if (sent - servedNow() < batch / 2 && !(pollsDone() && servedNow() >= leastRequests)) {
                    client.write(ask);
                    sent += batch;
                }
            });
            client.write(ask);
            sent += batch;
        }
        QElapsedTimer t;
        t.start();
        line.clock.start();
        comm.start();
        loopUntil([&] { return pollsDone() && (!webLoad || servedNow() >= sent); });
        comm.stop();
        elapsed = t.elapsed();
        gap = line.maxGap;
        polls = line.polls;
        served = servedNow();
        ScanningOn = false;
    }
    state.counters["max_gap_ms"] = double(gap);
    state.counters["polls"] = double(polls);
    state.counters["requests"] = double(served);
    state.counters["run_ms"] = double(elapsed);
}
BENCHMARK(BM_PollGap)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PipelinedFloodRss(benchmark::State &state)
{
    WebLoad &w = sharedLoad();
    long growth = 0;
    int served = 0;
    for (auto _ : state) {
        const long before = residentKb();
        const int servedBefore = w.server->RequestsServed();
        QTcpSocket flood;
        flood.setReadBufferSize(4096);
        w.connectPeer(flood);
        flood.write(QByteArrayLiteral("GET /big.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(2000));
        // Until the server has stopped serving the connection for half a second.
        int last = -1;
        QElapsedTimer quiet;
        quiet.start();
        loopUntil([&] {
            if (w.server->RequestsServed() != last) {
                last = w.server->RequestsServed();
                quiet.restart();
            }
            return quiet.elapsed() >= 500;
        });
        growth = residentKb() - before;
        served = last - servedBefore;
        flood.abort();
        QElapsedTimer settle;
        settle.start();
        loopUntil([&] { return settle.elapsed() >= 200; });
    }
    state.counters["rss_growth_mb"] = double(growth) / 1024.0;
    state.counters["served_while_unread"] = double(served);
}
BENCHMARK(BM_PipelinedFloodRss)->Iterations(1)->Unit(benchmark::kMillisecond);

// BM_SlowPeersHugeFile/N: N peers each ask for a 32 MiB picture and read it slowly (64 KiB
// every 100 ms); after 3 s, the station's growth of resident memory (rss_growth_mb), the reply
// bytes it holds unsent over all connections (unsent_mb) and what the peers got (got_mb).
// Measured on the build machine (Release, load average about 30): 40 peers grew the station
// by 18.9 MB with 8 MB unsent (about 200 KB a peer) while they had taken 60 MB; a reply made
// whole would have held 32 MiB a peer, 1.25 GiB for the forty.
void BM_SlowPeersHugeFile(benchmark::State &state)
{
    WebLoad &w = sharedLoad();
    const int peers = int(state.range(0));
    const QString huge = IniCfg.Folders.WEB + QStringLiteral("huge.jpg");
    if (QFileInfo(huge).size() != TWebServer::MaxFileBytes) {
        QFile f(huge);
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(int(TWebServer::MaxFileBytes), 'h'));
    }
    long growth = 0;
    qint64 got = 0, unsent = 0;
    for (auto _ : state) {
        const long before = residentKb();
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < peers; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->setReadBufferSize(64 * 1024);
            w.connectPeer(*sockets.back());
            sockets.back()->write("GET /huge.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        }
        QTimer reader;
        reader.setInterval(100);
        QObject::connect(&reader, &QTimer::timeout, [&] {
            for (auto &s : sockets) got += s->read(64 * 1024).size();
        });
        reader.start();
        QElapsedTimer run;
        run.start();
        loopUntil([&] { return run.elapsed() >= 3000; });
        growth = residentKb() - before;
        unsent = w.server->UnsentBytes();
        reader.stop();
        for (auto &s : sockets) s->abort();
        QElapsedTimer settle;
        settle.start();
        loopUntil([&] { return settle.elapsed() >= 300; });
    }
    state.counters["rss_growth_mb"] = double(growth) / 1024.0;
    state.counters["unsent_mb"] = double(unsent) / (1024.0 * 1024.0);
    state.counters["got_mb"] = double(got) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SlowPeersHugeFile)->Arg(BenchSize(40, 4))->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()
