// What a station at 640 idle units costs with its main window present: the real main window of
// a single station (its start, its status line, clock and LED panels) polls 640 simulated
// controllers behind 10 LAN converters with bus switchers on 127.0.0.1 (64 units each, the
// simulator on a thread of its own), and the benchmark takes the CPU of a window of
// IDLEWIN_S seconds (30 unless set) after a warm-up of 5 s. Reported per 50 ms comm tick:
//   thread_us_per_tick  the station's thread (the main window's and the engine's work)
//   station_us_per_tick the whole program less the simulator's thread: the station's thread
//                       with Qt's and the database's own
//   core_percent        station_us_per_tick as a share of one core
//   led_pictures_per_tick  new pictures the LED panel handed its label
//   paints_per_tick     paint events the main window's widgets got
//   units_polled        units that got at least one poll frame in the window (none fails)
// The first round is under way in the window (each unit met for the first time is asked
// what it is): that is what a station started at a site of 640 units does in its first
// minutes, and the per-tick work of its panels is the same afterwards.
//
// stderr lists the paint events per tick by widget.
//
// Measured on the build machine (unoptimised build, offscreen platform, each program on one
// core of 8 shared with builds, one 30 s window each, 35 units reached), the build before and
// this one side by side: before, the LED panel drawn whole and handed to its label at every
// call, every new picture repainting the bar beneath it, and the clock's second laying the
// whole status line out again: 338 us a tick, 0.68% of a core, 0.95 paint events a tick (the
// bar and its panel 0.2 each, every status panel once a second). Now the LED panel draws the
// LEDs and caption that changed and hands on a picture only when one did, the pictures cover
// their places so the bar beneath is not repainted, and the clock's panel is of a fixed size:
// 294 us, 0.59%, 0.30 paint events a tick (the LED picture 0.15: a unit polled changes the
// caption at its steps; the clock's picture and panel once a second). With scanning off the
// engine tells the panel at every step; the label keeps its picture instead of 20 a second.

#include "WidgetsBenchMain.h"
#include "SimBus.h"
#include "SimTransport.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/CommTimers.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

const int kIdleConverters = BenchSize(10, 2);
const int kIdleUnitsPerConverter = BenchSize(64, 16);

double idleClockUs(clockid_t clock)
{
    timespec c{};
    clock_gettime(clock, &c);
    return double(c.tv_sec) * 1e6 + double(c.tv_nsec) / 1e3;
}

// The converters and their controllers, on the simulator's thread.
class IdleSite : public QObject {
public:
    void build()
    {
        for (int c = 0; c < kIdleConverters; ++c) {
            auto *bus = new TSimBus(this);
            bus->BusSwitcher = true;
            for (int u = 1; u <= kIdleUnitsPerConverter; ++u) bus->AddController(u, QStringLiteral("OV5500"));
            auto *tcp = new TSimTcp(bus, 0, this);
            buses_.push_back(bus);
            ports.push_back(tcp->Port());
        }
    }
    // Units that got a frame so far.
    int unitsSeen()
    {
        int n = 0;
        for (TSimBus *bus : buses_)
            for (int u = 1; u <= kIdleUnitsPerConverter; ++u)
                if (!bus->Controller(u)->ReceivedFrames.isEmpty()) ++n;
        return n;
    }
    std::vector<quint16> ports;

private:
    std::vector<TSimBus *> buses_;
};

// The station's own event loop for a while, with nothing of the benchmark's in it but one
// timer that ends it (a pump that wakes every few ms would bill its own wake-ups here).
void runStationFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class IdleForm : public TKamuWinMain {
public:
    bool ShowLogin(int, const QString &, QString &loginPriority) override
    {
        loginPriority = QStringLiteral("All");
        CurUserID = QString::fromLatin1(DefaultOperatorID);
        return true;
    }
};

// Paint events of the main window's widgets, in all and by widget (listed on stderr).
class PaintCounter : public QObject {
public:
    long long paints = 0;
    bool counting = false;
    std::map<QString, long long> byWidget;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Paint) return false;
        ++paints;
        if (counting)
            ++byWidget[QLatin1String(o->metaObject()->className()) + QLatin1Char(' ') +
                       (o->objectName().isEmpty() ? QStringLiteral("(no name)") : o->objectName())];
        return false;
    }
};

void BM_IdleStationWithMainWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        ExeDir = dir.path() + QLatin1Char('/');
        LogFileName = QStringLiteral("bench.log");
        qputenv("STATION_HOME", dir.path().toLocal8Bit());
        {
            QFile f(ExeDir + QStringLiteral("Zarvwin.ini"));
            if (!f.open(QIODevice::WriteOnly)) {
                state.SkipWithError("the settings file could not be written");
                return;
            }
            f.write("[Options]\r\nDebug=0\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=0\r\n");
        }
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });

        QThread simThread;
        simThread.start();
        auto *site = new IdleSite;
        site->moveToThread(&simThread);
        QMetaObject::invokeMethod(site, [site] { site->build(); }, Qt::BlockingQueuedConnection);

        auto form = std::make_unique<IdleForm>();
        if (!form->FormCreate({QStringLiteral("kamuwin")})) {
            state.SkipWithError("the station did not start");
            return;
        }
        {
            QSqlDatabase h = form->Db().Database1.Handle();
            QSqlQuery q(h);
            h.transaction();
            q.prepare(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, log_trans, "
                                     "sbar_trans, photo_trans, alarm_trans, Location) values (?, ?, 'OV5500', 1, ?, ?, ?, ?, ?, 'Hall')"));
            for (int c = 0; c < kIdleConverters; ++c)
                for (int u = 1; u <= kIdleUnitsPerConverter; ++u) {
                    q.addBindValue(QStringLiteral("C%1U%2").arg(c, 2, 10, QLatin1Char('0')).arg(u, 2, 10, QLatin1Char('0')));
                    q.addBindValue(QString::number(u));
                    q.addBindValue(QStringLiteral("127000000001:%1").arg(site->ports[size_t(c)]));
                    q.addBindValue(QString(30, QLatin1Char('1')));
                    q.addBindValue(QString(30, QLatin1Char('1')));
                    q.addBindValue(QString(30, QLatin1Char('0')));
                    q.addBindValue(QString(30, QLatin1Char('0')));
                    if (!q.exec()) {
                        state.SkipWithError("the reader rows could not be made");
                        return;
                    }
                }
            h.commit();
        }
        form->show();
        form->ShowStart();
        // The driver as the settings make it for converters with bus switchers.
        TOVRACommDrv &drv = form->Comm().CommDrv1();
        drv.Communicator_Type = QStringLiteral("OV62");
        for (int bus = 1; bus <= kIdleUnitsPerConverter / 16; ++bus) drv.SetBusRange((bus - 1) * 16 + 1, bus * 16, bus);
        form->Comm().BuildScanList();
        ScanningOn = true;

        auto *bar = form->findChild<QToolBar *>(QStringLiteral("Panel1Bar"));
        QLabel *leds = bar ? bar->findChild<QLabel *>(QStringLiteral("Image3")) : nullptr;
        if (!leds) {
            state.SkipWithError("the main window has no LED panel");
            return;
        }
        long long ticks = 0, ledPictures = 0;
        qint64 ledKey = leds->pixmap().cacheKey();
        QObject::connect(form->Comm().Timers().CommTimer, &QTimer::timeout, form.get(), [&] {
            ++ticks;
            const qint64 key = leds->pixmap().cacheKey();
            if (key != ledKey) ++ledPictures;
            ledKey = key;
        });
        PaintCounter painted;
        for (QWidget *w : form->findChildren<QWidget *>()) w->installEventFilter(&painted);

        runStationFor(BenchSize(5000, 1000));
        const auto simCpu = [&] {
            double us = 0;
            QMetaObject::invokeMethod(site, [&us] { us = idleClockUs(CLOCK_THREAD_CPUTIME_ID); }, Qt::BlockingQueuedConnection);
            return us;
        };
        const double thread0 = idleClockUs(CLOCK_THREAD_CPUTIME_ID), proc0 = idleClockUs(CLOCK_PROCESS_CPUTIME_ID), sim0 = simCpu();
        const long long ticks0 = ticks, led0 = ledPictures, paints0 = painted.paints;
        painted.counting = true;
        const int windowMs = qEnvironmentVariableIntValue("IDLEWIN_S") > 0 ? qEnvironmentVariableIntValue("IDLEWIN_S") * 1000
                                                                            : BenchSize(30000, 3000);
        runStationFor(windowMs);
        const double thread1 = idleClockUs(CLOCK_THREAD_CPUTIME_ID), proc1 = idleClockUs(CLOCK_PROCESS_CPUTIME_ID), sim1 = simCpu();
        const double n = double(std::max(1LL, ticks - ticks0));
        int seen = 0;
        QMetaObject::invokeMethod(site, [site, &seen] { seen = site->unitsSeen(); }, Qt::BlockingQueuedConnection);
        painted.counting = false;
        fprintf(stderr, "paint events per tick by widget:\n");
        for (const auto &[what, count] : painted.byWidget) fprintf(stderr, "  %8.3f  %s\n", double(count) / n, qPrintable(what));
        state.counters["thread_us_per_tick"] = (thread1 - thread0) / n;
        const double station = ((proc1 - proc0) - (sim1 - sim0)) / n;
        state.counters["station_us_per_tick"] = station;
        state.counters["core_percent"] = station / 50000.0 * 100.0;
        state.counters["led_pictures_per_tick"] = double(ledPictures - led0) / n;
        state.counters["paints_per_tick"] = double(painted.paints - paints0) / n;
        state.counters["ticks"] = double(ticks - ticks0);
        state.counters["units_polled"] = seen;
        if (seen == 0) state.SkipWithError("no unit was polled");
        if (ticks == ticks0) state.SkipWithError("the comm timer did not tick");

        for (QWidget *w : form->findChildren<QWidget *>()) w->removeEventFilter(&painted);
        ScanningOn = false;
        form->FreeThemUp();
        form.reset();
        QMetaObject::invokeMethod(site, [site] { delete site; }, Qt::BlockingQueuedConnection);
        simThread.quit();
        simThread.wait();
    }
}
BENCHMARK(BM_IdleStationWithMainWindow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv); }
