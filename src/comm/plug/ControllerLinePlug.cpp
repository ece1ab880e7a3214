#include "comm/plug/ControllerLinePlug.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/AlarmSound.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "host/PlugContext.h"

#include <memory>

namespace {

// What the line carries from one stage to the next.
struct TLineRun {
    bool PollingTaken = false;      // another part polls the controllers (the mini servers)
    bool ScanningAfterStart = true; // the polling switch the start holds while it goes on
    bool StateKept = false;         // the exit stopped the engine and kept the controllers' state
};

// A controller reached over the serial line (no network address; a null address is none too).
bool serialControllersListed(StationDb &db)
{
    TQuery q(db.Database1.DatabaseName);
    return db.RunSQL(q, QStringLiteral("select tag_name from rdrmain where coalesce(spare3, '')=''"), true);
}

void startLine(TCommStation &comm, StationDb &db, TLineRun &run, const TStartStep &step)
{
    switch (step.Stage) {
    case TStartStage::ServerWindow:
        run.PollingTaken = false;
        // The serial port stays open only for controllers on a serial line.
        comm.CommDrv1().Close();
        if (serialControllersListed(db)) {
            const QString failure = comm.OpenCommPort();
            if (failure.isEmpty()) step.Did(QStringLiteral("serial port opened"));
            else err_log(QStringLiteral("<CommPort> ") + failure);
        }
        break;
    case TStartStage::ServerPolling:
        // The server always polls unless its mini servers do.
        comm.BuildScanList();
        step.Did(QStringLiteral("scan list built"));
        ScanningOn = !run.PollingTaken;
        comm.Start();
        step.Did(ScanningOn ? QStringLiteral("engine started, polling") : QStringLiteral("engine started, polling taken over"));
        break;
    case TStartStage::StationScanned:
        comm.BuildScanList();
        step.Did(QStringLiteral("scan list built"));
        break;
    case TStartStage::StationEngine:
        // Polling waits for the rest of the start; the timers run from here.
        run.ScanningAfterStart = ScanningOn;
        ScanningOn = false;
        comm.Start();
        step.Did(QStringLiteral("engine started, polling held"));
        break;
    case TStartStage::StationPolling:
        if (!serialControllersListed(db)) {
            DText(10, QStringLiteral("No serial Ctrl - Off"));
            comm.CommDrv1().Close();
            step.Did(QStringLiteral("serial port closed: no controller on it"));
        }
        ScanningOn = run.ScanningAfterStart || IniCfg.Options.OnStartSendDTSec > 0;
        break;
    default:
        break;
    }
}

void stopLine(TCommStation &comm, StationDb &db, TLineRun &run, const std::function<void(const QString &)> &label, const TStopStep &step)
{
    switch (step.Stage) {
    case TStopStage::Stopping:
        // Nothing more is sent: the jobs still waiting for the line are answered now as not
        // carried out, while their peers' connections are open.
        comm.LineJobs().LineDown();
        step.Did(QStringLiteral("waiting jobs answered"));
        break;
    case TStopStage::SettingsSaved:
        comm.OnlineLines().SaveRetained();
        break;
    case TStopStage::BeforeEngine:
        // The engine finishes the batch in hand (acknowledged and handed on) and each timer
        // handler leaves; every wait is bounded in time.
        if (label) label(QStringLiteral("Closing Comm ..."));
        comm.StopInOrder(15000, 1500, [](const QString &marker) { DText(20, marker); });
        step.Did(QStringLiteral("engine stopped"));
        break;
    case TStopStage::DevicesEnd:
        if (label) label(QString());
        if (comm.AlarmSound().SpeakerOff) comm.AlarmSound().SpeakerOff();
        for (int i = 1; i <= comm.CommDrv1().ScanList().GetCount(); ++i) TryErrLog(comm.CommDrv1().ScanList().DeviceLine(i));
        break;
    case TStopStage::Closing:
        comm.TimerWork().SaveCSState(db);
        run.StateKept = true;
        step.Did(QStringLiteral("controller state kept"));
        break;
    case TStopStage::Unwinding:
        // Ended without the exit's steps (a failed start, the end of the event loop): the
        // engine still finishes the batch in hand before the tables go.
        if (run.StateKept) break;
        comm.StopInOrder();
        comm.TimerWork().SaveCSState(db);
        run.StateKept = true;
        step.Did(QStringLiteral("engine stopped and controller state kept"));
        break;
    case TStopStage::FreeingLinks:
        comm.CommDrv1().Close();
        step.Did(QStringLiteral("serial port closed"));
        break;
    default:
        break;
    }
}

} // namespace

void InstallControllerLine(TPlugContext &ctx)
{
    TCommStation &comm = ctx.Comm;
    StationDb &db = ctx.Db;
    auto run = std::make_shared<TLineRun>();
    ctx.Main.PollingTakenOver = [run] { run->PollingTaken = true; };
    ctx.OnStart([&comm, &db, run](const TStartStep &step) { startLine(comm, db, *run, step); });
    ctx.OnStop([&comm, &db, run, label = ctx.Main.SetUserLabel](const TStopStep &step) { stopLine(comm, db, *run, label, step); });
}
