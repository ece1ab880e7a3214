#include "comm/poll/LinePause.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"

bool RunWithLinePaused(TCommStation &comm, const std::function<void()> &show)
{
    // A job on the line holds the line now (a bulk card download, with polling off till it
    // ends): it gives polling back itself as it ends. The window's commands are jobs that
    // wait their turn, so the window runs as it is; what it would keep now is the job's off,
    // not the operator's, and given back after the job it would leave polling off for good.
    if (comm.LineJobs().Running()) {
        show();
        return true;
    }
    SavedScanningOn = ScanningOn;
    if (!comm.TimerWork().PauseScanning()) {
        ScanningOn = SavedScanningOn;
        return false;
    }
    show();
    // A command given from the window may still hold the line after it closed (a device's
    // rest between two sends): polling comes back once that command has let go of it.
    comm.LineJobs().WhenFree([&comm, scanning = SavedScanningOn] {
        ScanningOn = scanning;
        comm.CommDrv1().SetAbortFlag(false);
    });
    return true;
}
