// How soon a controller that comes back gets the card removals that waited for it: the real
// main window of a single station polls one simulated controller on a pseudo-terminal; the
// controller's line is unplugged until the station marks it down, the removals of N cards it
// holds are queued meanwhile (as a holder deletion does when the send fails), and the line is
// plugged in again. The time runs from the controller's first answer after its return to the
// moment it holds none of the N cards.
//
//   BM_CardQueueReturn/1, /100, /1000   N pending removals
//
// Counters: first_answer_to_last_removal_s (the manual time as well), removals_per_s.
// Each case runs once.
//
// Measured (development build at -O0, 8 cores shared with other builds and tests, one run
// each): 1 removal 0.66 s, 100 in 0.93 s, 1000 in 4.9 s (206 removals a second, each a
// removal frame and its answer): a command placed starts at once and its reply is read as
// it comes. While each command waited for two of the engine's 50 ms ticks (its start, its
// reply): 1 in 0.46 s, 100 in 13.8 s, 1000 in 135 s (7.4 a second). With one job between two
// polls and no run of jobs, as before that: 1 in 0.75 s, 100 in 45 s (2.2 a second). Before
// that, a job that had failed once waited for every twentieth turn of the engine and for its
// reader's back-off while down.

#include "WidgetsBenchMain.h"
#include "BenchPump.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationSleep.h"
#include "platform/MessageBox.h"
#include "readers/CmdQueue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

namespace {

// The controller's line, with the time of the first frame the controller took after a mark.
class ReturnBus : public TSimBus {
public:
    void Feed(const QByteArray &bytes) override
    {
        TSimBus::Feed(bytes);
        if (watching && firstAnswer < 0 && controller && !controller->Faults.unplugged && !controller->ReceivedFrames.isEmpty())
            firstAnswer = clock.nsecsElapsed();
    }
    TSimController *controller = nullptr;
    bool watching = false;
    QElapsedTimer clock;
    qint64 firstAnswer = -1;
};

class ReturnForm : public TKamuWinMain {
public:
    bool ShowLogin(int, const QString &, QString &loginPriority) override
    {
        loginPriority = QStringLiteral("All");
        CurUserID = QString::fromLatin1(DefaultOperatorID);
        return true;
    }
};

QString cardOf(int i) { return QStringLiteral("%1").arg(200000 + i, 6, 10, QLatin1Char('0')); }

void BM_CardQueueReturn(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        ReturnBus bus;
        TSimPty pty{&bus};
        ExeDir = dir.path() + QLatin1Char('/');
        LogFileName = QStringLiteral("bench.log");
        qputenv("STATION_HOME", dir.path().toLocal8Bit());
        const QByteArray ini = "[Options]\r\nDebug=0\r\n[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() +
                               "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n";
        QFile f(ExeDir + QStringLiteral("Zarvwin.ini"));
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no settings file");
            return;
        }
        f.write(ini);
        f.close();
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        auto form = std::make_unique<ReturnForm>();
        if (!form->FormCreate({QStringLiteral("kamuwin")})) {
            state.SkipWithError("the station did not start");
            return;
        }
        form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                    "values ('DOOR1', '1', 'OV5500', 1, '', 'Hall')"),
                     {}, false);
        TSimController &controller = bus.AddController(1, QStringLiteral("OV5500"));
        bus.controller = &controller;
        for (int i = 0; i < n; ++i) controller.InstallCard(cardOf(i).toLatin1(), QByteArray(14, ' ') + "01");
        form->show();
        form->ShowStart();
        form->Comm().BuildScanList();
        ScanningOn = true;
        bus.clock.start();
        // Unplugged until the station marks the controller down; the removals wait meanwhile.
        controller.Faults.unplugged = true;
        TDeviceScanList &scan = form->Comm().CommDrv1().ScanList();
        if (!BenchPumpUntil([&] { return scan.IsDown(QStringLiteral("DOOR1")); }, 300000)) {
            state.SkipWithError("the station never marked the controller down");
            return;
        }
        TCmdQueue &queue = *form->Part<TCmdQueue>();
        for (int i = 0; i < n; ++i)
            if (!queue.QueueResend(cardOf(i), false)) {
                state.SkipWithError("a removal was not queued");
                return;
            }
        controller.ReceivedFrames.clear();
        bus.watching = true;
        controller.Faults.unplugged = false;
        const auto holdsNone = [&] {
            for (int i = 0; i < n; ++i)
                if (controller.Cards().contains(cardOf(i).toLatin1())) return false;
            return true;
        };
        if (!BenchPumpUntil(holdsNone, 3600000) || bus.firstAnswer < 0) {
            state.SkipWithError("the removals did not all reach the controller");
            return;
        }
        const double seconds = double(bus.clock.nsecsElapsed() - bus.firstAnswer) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["first_answer_to_last_removal_s"] = seconds;
        state.counters["removals_per_s"] = seconds > 0 ? n / seconds : 0;
        form->FreeThemUp();
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
}

BENCHMARK(BM_CardQueueReturn)
    ->Apply([](benchmark::internal::Benchmark *b) {
        if (BenchSmall()) b->Arg(1)->Arg(10);
        else b->Arg(1)->Arg(100)->Arg(1000);
    })
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) { return RunWidgetsBenchmarks(argc, argv); }
