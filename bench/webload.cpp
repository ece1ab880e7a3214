// The web server under load, beside controller polling on the same event loop.
//
// BM_PollGap/0 and BM_PollGap/1: a poll engine with one unit on an in-memory line, stepped
// by a 50 ms timer as the station's comm timer steps it; the largest gap between two polls
// of the unit (max_gap_ms), first without web load for a fixed time, then while one
// connection of the web server pipelines 10,000 requests (half the web folder's picture,
// half the live feed) and reads the replies.
//
// BM_PipelinedFloodRss: one connection sends 2,000 pipelined requests for a 1 MiB picture
// and reads nothing; the station's growth of resident memory once the server has stopped
// serving it (rss_growth_mb), and the requests it served meanwhile.
//
// Measured on the build machine (Release, load average about 35 from the other builds):
// the largest poll gap is 414 ms without web load and 404 ms while the 10,000 requests are
// served (in 1.2 s), so web load does not stretch polling; the unread flood grows the
// station by about 0.5 to 1.3 MB, with 4 replies sent before the server stops serving it.

#include "BenchSupport.h"

#include "comm/poll/CommEngine.h"
#include "comm/wire/PollState.h"
#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"
#include "core/IniSettings.h"
#include "net/web/WebServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

namespace {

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
    void connect(QTcpSocket &s)
    {
        s.connectToHost(QStringLiteral("127.0.0.1"), server->ListeningPort());
        while (s.state() != QAbstractSocket::ConnectedState) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
};

WebLoad &load()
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
    WebLoad &w = load();
    const bool webLoad = state.range(0) == 1;
    constexpr int requests = 10000;
    qint64 gap = 0, served = 0, elapsed = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        TimedLine line;
        line.TmpPath = dir.path() + QLatin1Char('/');
        QuietEngine engine{line};
        DebugLevel = 0;
        IniCfg.SystemStatus.Query = false;
        ScanningOn = true;
        CommLinkOwner = 0;
        BatchPos = 0;
        line.ScanList().AddDevice(QStringLiteral("R1"), QStringLiteral("OV5500"), QString(), 1, 0, "", "", "", "");
        line.State = psStart;
        engine.Hooks.Sleep = [](int) {};
        QTimer comm;
        comm.setInterval(50);
        QObject::connect(&comm, &QTimer::timeout, [&] { engine.CommTimerTimer(); });
        line.clock.start();
        comm.start();
        QElapsedTimer t;
        t.start();
        const int before = w.server->RequestsServed();
        if (webLoad) {
            QTcpSocket client;
            w.connect(client);
            QByteArray ask;
            for (int i = 0; i < requests; ++i)
                ask += i % 2 ? QByteArrayLiteral("GET /dot.gif HTTP/1.1\r\n\r\n") : QByteArrayLiteral("GET /live.xml HTTP/1.1\r\n\r\n");
            client.write(ask);
            while (w.server->RequestsServed() - before < requests) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                client.readAll();
            }
        } else {
            // As long as the loaded run takes on the build machine, and at least two seconds.
            while (t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        comm.stop();
        elapsed = t.elapsed();
        gap = line.maxGap;
        served = w.server->RequestsServed() - before;
        ScanningOn = false;
    }
    state.counters["max_gap_ms"] = double(gap);
    state.counters["requests"] = double(served);
    state.counters["run_ms"] = double(elapsed);
}
BENCHMARK(BM_PollGap)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PipelinedFloodRss(benchmark::State &state)
{
    WebLoad &w = load();
    long growth = 0;
    int served = 0;
    for (auto _ : state) {
        const long before = residentKb();
        const int servedBefore = w.server->RequestsServed();
        QTcpSocket flood;
        flood.setReadBufferSize(4096);
        w.connect(flood);
        flood.write(QByteArrayLiteral("GET /big.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(2000));
        // Until the server has stopped serving the connection for half a second.
        int last = -1;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (w.server->RequestsServed() != last) {
                last = w.server->RequestsServed();
                quiet.restart();
            }
        }
        growth = residentKb() - before;
        served = last - servedBefore;
        flood.abort();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    state.counters["rss_growth_mb"] = double(growth) / 1024.0;
    state.counters["served_while_unread"] = double(served);
}
BENCHMARK(BM_PipelinedFloodRss)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

STATION_BENCH_MAIN()
