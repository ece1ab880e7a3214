#include "comm/poll/LinePause.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"

bool RunWithLinePaused(TCommStation &comm, const std::function<void()> &show)
{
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
