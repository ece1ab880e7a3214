#include "comm/poll/LinePause.h"

#include "comm/poll/CommStation.h"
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
    ScanningOn = SavedScanningOn;
    comm.CommDrv1().SetAbortFlag(false);
    return true;
}
