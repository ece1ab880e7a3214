// How evenly the station keeps polling a healthy controller while other work comes: the real
// main window of a single station (its engine, timers, web server and alert sender) polls one
// simulated controller on a pseudo-terminal, and the benchmark measures the gaps between the
// poll frames the controller receives during a window of POLLGAP_S seconds (10 unless set):
//
//   BM_PollGap/idle        nothing else happens
//   BM_PollGap/smtp_stall  an alert e-mail every 250 ms to a mail server that takes the
//                          connection and never answers (the alert queue fills to its cap)
//   BM_PollGap/web_flood   four browsers on threads of their own ask for the first page
//                          back to back
//   BM_PollGap/commands    an operator's pulse open about every second, as the reader dialog
//                          gives it (a job on the line; the command's own exchange is in the
//                          gap), for twice the window; the intervals are spread over a quarter
//                          second either way, so the pulses fall at every point of the poll
//                          cycle
//   BM_WebDuringUpload     a card upload of 60 cards that the controller answers slowly (20
//                          bytes every 150 ms) holds the line; a browser on its own thread asks
//                          for the first page every 100 ms meanwhile
//
// Counters: max_gap_ms (largest gap between two poll frames), mean_gap_ms, polls; for the
// upload, upload_s, web_gets, web_max_ms (the longest wait for a page) and web_mean_ms.
// Each case runs once (one window); the figures are the window's, not an average of runs.
//
// Measured on the build machine (Release, 8 cores shared with other builds and tests, load 12
// to 20, 10 s windows, one run): idle largest gap 214 ms (mean 150 ms); a stalled mail server
// 212 ms (150); a web flood of 12,400 pages 227 ms (150); a pulse open every second 356 ms
// (169), the gap that holds a pulse's own exchange. A web page during a 9.3 s upload: 91
// pages, the longest wait 18 ms, mean 1.9 ms. Before the engine's and the commands' waits
// became states and jobs the figures were not taken (this program needs the line's queue).
// Those pulses came every 1000 ms, a whole number of poll cycles, so each fell at the same
// point of the cycle; spread over the cycle (load 12 to 16), the largest gap was 355 ms
// against an idle 206 ms: a pulse that came after the cycle's start had switched the bus
// waited for the cycle to be broken off, and the cycle then started again from its start.
// (The frames counted are every frame to the controller but the commands' own: the status
// query and the poll, a cycle being six engine steps of 50 ms.)
//
// A command now lets a healthy cycle under way end (six steps at most, then it is broken off
// as before) and takes the line between two cycles; its frame goes out in the step that
// starts it, and the next cycle starts in the step after its end. The gap that holds a pulse
// is then five steps against an idle four (the poll's end, the command's send, its reply, the
// start, the status query); what is above that is the loaded machine's late timers. Measured
// (Release, 8 cores shared with other builds and test runs, 10 s windows, one run each),
// largest gap idle / with a pulse every second, and the ratio:
//   before, load 41 and 46: 338 / 790 ms, 266 / 655 ms (2.3x, 2.5x); load 23 and 25:
//     213 / 507 ms, 297 / 528 ms (2.4x, 1.8x); mean gap with pulses 183 to 252 ms
//   after, load 22 to 28: 231 / 333 ms, 227 / 341 ms, 277 / 300 ms, 219 / 309 ms (1.44x,
//     1.50x, 1.08x, 1.41x); mean gap with pulses 158 to 160 ms, the idle mean 150 ms
// A web page during the upload, after (load 22 to 26): 81 to 90 pages in 9.5 to 9.9 s, the
// longest wait 50 to 121 ms, mean 6 to 19 ms (before, load 23 to 46: 74 to 89 pages, longest
// 44 to 627 ms); the upload's own exchange is as it was.
//
// That five-step gap held only for a pulse that came before the engine's rest between two
// cycles (the step after the poll's end), which the command's send then took. A pulse that
// came after the rest went out at the start's step instead, and its gap was six steps: the
// poll's end, the rest, the command's send, its reply, the start, the status query. The start
// after a command now sends the status query in its own step when the bus is switched at once
// (as a command's frame goes out in the step that switches to it): a pulse's gap is four steps
// before the rest and five after it, the idle gap four. Traced, every gap with a pulse in it
// was 200 or 250 ms (before: 250 or 300 ms); the figures above that are ticks of the loaded
// machine that came 85 to 145 ms late, pulse or no pulse. The waits of this program sleep
// between the station's events (they spun before, and the CPU column showed the whole window),
// so the CPU column is the station's work and, for the web cases, the browsers' threads.
// Measured (Release, 8 cores shared with other builds and test runs, 10 s windows, one
// run each; idle / stalled mail / web flood / a pulse every second, largest gap in ms, then
// the longest and mean wait of a web page during the upload):
//   before, spinning waits, load 5 to 10: 202 / 202 / 206 / 301, 7.6 / 1.4 ms; load 10 to 30:
//     247 / 206 / 213 / 313, 6.5 / 1.1 ms; load 30 to 36: 256 / 208 / 209 / 307, 73.9 / 1.9 ms
//   before, these waits, load 23 to 16: 363 / 280 / 298 / 300, 13.3 / 1.5 ms; load 9:
//     224 / 214 / 206 / 301, 7.3 / 1.5 ms; load 14 to 11: 212 / 207 / 206 / 302, 6.4 / 1.5 ms
//   after, load 16 to 9: 207 / 203 / 202 / 252 (1.22x idle), 11.4 / 1.6 ms; load 9 to 14:
//     205 / 204 / 204 / 285 (1.39x), 3.4 / 1.2 ms; load 11 to 8: 205 / 211 / 303 / 284
//     (1.39x), 6.4 / 1.1 ms
// The mean gap with pulses went from 158 to 161 ms to 151 to 152 ms (idle 150 ms).

#include "WidgetsBenchMain.h"
#include "BenchPump.h"
#include "net/notify/Notifier.h"
#include "SimBus.h"
#include "SimTransport.h"

#include "app/KamuWinMain.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationSleep.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int windowMs() { return qEnvironmentVariableIntValue("POLLGAP_S") > 0 ? qEnvironmentVariableIntValue("POLLGAP_S") * 1000 : BenchSize(10000, 1000); }

// The station's events are served as they come; between them the thread sleeps (a
// processEvents with a time limit returns at once when nothing is there, and the loop
// would spin), so the CPU column is the station's own work.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) WaitForEvents(int(qMin<qint64>(20, ms - t.elapsed())));
}

// The controller's line, with the time each poll frame came.
class TimedBus : public TSimBus {
public:
    void Feed(const QByteArray &bytes) override
    {
        const qsizetype before = AllFrames.size();
        TSimBus::Feed(bytes);
        const qint64 now = clock.nsecsElapsed();
        for (qsizetype i = before; i < AllFrames.size(); ++i) {
            const QByteArray code = AllFrames.at(i).mid(1, 2);
            if (code != "PR" && code != "RC") polls.push_back(now);
        }
    }
    QElapsedTimer clock;
    std::vector<qint64> polls;
};

class BenchForm : public TKamuWinMain {
public:
    bool ShowLogin(int, const QString &, QString &loginPriority) override
    {
        loginPriority = QStringLiteral("All");
        CurUserID = QString::fromLatin1(DefaultOperatorID);
        return true;
    }
};

// One page asked on a fresh connection and read to its end; its time in milliseconds, or -1.
double getPage(quint16 port)
{
    QElapsedTimer t;
    t.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    double result = -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        static const char request[] = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) > 0) {
            char buf[4096];
            qint64 got = 0;
            while (true) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                got += n;
            }
            if (got > 0) result = double(t.nsecsElapsed()) / 1e6;
        }
    }
    ::close(fd);
    return result;
}

struct Station {
    QTemporaryDir dir;
    TimedBus bus;
    TSimPty pty{&bus};
    std::unique_ptr<BenchForm> form;
    TSimController *controller = nullptr;

    Station()
    {
        ExeDir = dir.path() + QLatin1Char('/');
        LogFileName = QStringLiteral("bench.log");
        qputenv("STATION_HOME", dir.path().toLocal8Bit());
        const QByteArray ini = "[Options]\r\nDebug=0\r\n[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n[Comm Ports]\r\nCOM5=" +
                               pty.SlavePath().toLocal8Bit() + "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n";
        QFile f(ExeDir + QStringLiteral("Zarvwin.ini"));
        if (!f.open(QIODevice::WriteOnly)) qFatal("no ini");
        f.write(ini);
        f.close();
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        form = std::make_unique<BenchForm>();
        if (!form->FormCreate({QStringLiteral("kamuwin")})) qFatal("the station did not start");
        form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                    "values ('DOOR1', '1', 'OV5500', 1, '', 'Hall')"),
                     {}, false);
        controller = &bus.AddController(1, QStringLiteral("OV5500"));
        form->show();
        form->ShowStart();
        form->Comm().BuildScanList();
        ScanningOn = true;
        bus.clock.start();
        if (!BenchPumpUntil([this] { return bus.polls.size() > 5; }, 30000)) qFatal("the station does not poll");
    }
    ~Station()
    {
        form->FreeThemUp();
        form.reset();
    }
    quint16 webPort() const { return form->Part<TWebServer>() ? form->Part<TWebServer>()->ListeningPort() : 0; }
    // Runs the window and gives the gaps between the polls of its span.
    void measure(benchmark::State &state, int ms)
    {
        const qint64 from = bus.clock.nsecsElapsed();
        pump(ms);
        const qint64 to = bus.clock.nsecsElapsed();
        qint64 last = -1, maxGap = 0, sum = 0;
        int n = 0;
        for (qint64 t : bus.polls) {
            if (t < from || t > to) continue;
            if (last >= 0) {
                maxGap = std::max(maxGap, t - last);
                sum += t - last;
                ++n;
            }
            last = t;
        }
        state.counters["max_gap_ms"] = double(maxGap) / 1e6;
        state.counters["mean_gap_ms"] = n ? double(sum) / n / 1e6 : 0;
        state.counters["polls"] = n + 1;
    }
    bool pulse()
    {
        form->Comm().LineJobs().Submit(QStringLiteral("pulse open"), [this] {
            TReaderTarget t = TReaderTarget::One(QStringLiteral("DOOR1"));
            return form->Commands().Send_Command(13, t);
        });
        return true;
    }
};

Station &station()
{
    static Station *s = new Station;
    return *s;
}

enum Load { Idle, SmtpStall, WebFlood, Commands };

void BM_PollGap(benchmark::State &state)
{
    Station &s = station();
    const Load load = Load(state.range(0));
    for (auto _ : state) {
        QTcpServer stalled;
        std::vector<QTcpSocket *> held;
        QTimer every;
        std::atomic<bool> stop{false};
        std::vector<std::thread> browsers;
        std::atomic<int> pages{0}, browsersDone{0};
        if (load == SmtpStall) {
            stalled.listen(QHostAddress::LocalHost, 0);
            QObject::connect(&stalled, &QTcpServer::newConnection, [&] { held.push_back(stalled.nextPendingConnection()); });
            IniCfg.Email.Host = QStringLiteral("127.0.0.1:%1").arg(stalled.serverPort());
            IniCfg.Email.FromAddr = QStringLiteral("station@site.example");
            every.setInterval(250);
            QObject::connect(&every, &QTimer::timeout, [&] {
                s.form->Part<TNotifier>()->PostEMail(QStringLiteral("ann@x.org"), QStringLiteral("Alert"), QStringLiteral("Door 1 forced"), {});
            });
            every.start();
        } else if (load == WebFlood) {
            const quint16 port = s.webPort();
            for (int i = 0; i < 4; ++i)
                browsers.emplace_back([&, port] {
                    while (!stop)
                        if (getPage(port) >= 0) ++pages;
                    ++browsersDone;
                });
        } else if (load == Commands) {
            // About one a second, but never locked to the poll cycle: the intervals step
            // through a quarter second either way, so the pulses fall at every point of the
            // cycle (a cycle of a few 50 ms ticks would otherwise see each pulse at the same
            // point, and the figure would depend on where the first one fell).
            every.setSingleShot(true);
            QObject::connect(&every, &QTimer::timeout, [&s, &every, k = 1]() mutable {
                s.pulse();
                every.start(1000 + (k++ * 37) % 250 - 125);
            });
            every.start(875);
        }
        s.measure(state, load == Commands ? 2 * windowMs() : windowMs());
        every.stop();
        stop = true;
        // The browsers' last pages are served by this thread's event loop: it runs until they
        // are back, or their joins would wait out their time-outs.
        BenchPumpUntil([&] { return browsersDone.load() == int(browsers.size()); }, 60000);
        for (std::thread &t : browsers) t.join();
        if (load == WebFlood) state.counters["pages"] = double(pages.load());
        if (load == Commands) {
            int pulses = 0;
            for (const QByteArray &f : s.bus.AllFrames)
                if (f.mid(1, 2) == "PR") ++pulses;
            state.counters["pulses"] = pulses;
        }
        for (QTcpSocket *h : held) h->abort();
        IniCfg.Email.Host.clear();
        pump(300);
    }
}
BENCHMARK(BM_PollGap)->Arg(Idle)->Arg(SmtpStall)->Arg(WebFlood)->Arg(Commands)->ArgName("load")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_WebDuringUpload(benchmark::State &state)
{
    Station &s = station();
    for (auto _ : state) {
        for (int i = 0; i < BenchSize(60, 6); ++i) s.controller->InstallCard(QByteArray::number(100000 + i), QByteArray::number(100000 + i) + "1234");
        s.bus.SplitChunk = 20;
        s.bus.SplitDelayMs = 150;
        std::atomic<bool> stop{false};
        std::vector<double> waits;
        const quint16 port = s.webPort();
        std::atomic<bool> browserDone{false};
        std::thread browser([&] {
            while (!stop) {
                const double ms = getPage(port);
                if (ms >= 0) waits.push_back(ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            browserDone = true;
        });
        QElapsedTimer upload;
        bool done = false;
        QTimer::singleShot(0, [&] {
            upload.start();
            s.form->Comm().LineJobs().Submit(QStringLiteral("upload"), [&] {
                TReaderTarget t = TReaderTarget::One(QStringLiteral("DOOR1"));
                const bool ok = s.form->Commands().Send_Command(19, t);
                done = true;
                return ok;
            });
        });
        BenchPumpUntil([&] { return done; }, 120000);
        const double uploadS = double(upload.nsecsElapsed()) / 1e9;
        stop = true;
        BenchPumpUntil([&] { return browserDone.load(); }, 60000);
        browser.join();
        s.bus.SplitChunk = 0;
        s.bus.SplitDelayMs = 1;
        double maxMs = 0, sum = 0;
        for (double w : waits) {
            maxMs = std::max(maxMs, w);
            sum += w;
        }
        state.counters["upload_s"] = uploadS;
        state.counters["web_gets"] = double(waits.size());
        state.counters["web_max_ms"] = maxMs;
        state.counters["web_mean_ms"] = waits.empty() ? 0 : sum / double(waits.size());
        pump(300);
    }
}
BENCHMARK(BM_WebDuringUpload)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv); }
