// The engine as one of the station's lines: which device it takes next, the start of a line
// beside the first, and its rest with polling off.

#include "comm/poll/CommEngine.h"

#include "comm/wire/DeviceScanList.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

bool TCommEngine::AtRestOff() const
{
    return !CommBusy && !Command.Pending && !Command.Running && Line.Owner == TLineOwner::None && !CycleUnderWay() &&
           ScanMsgText == ScanOffText() && (StationWide || !socketActive());
}

void TCommEngine::nextDevice()
{
    if (!Serves) {
        Drv.ScanList().GetNextDevice(CurrentReader);
        return;
    }
    TDeviceScanList &list = Drv.ScanList();
    if (!StationWide) {
        list.GetNextDeviceOf(CurrentReader, lineCursor_, Serves);
        return;
    }
    // The first line keeps the list's own round and its priority turns, passing over the
    // devices another line polls.
    for (int n = 2 * list.GetCount() + 2; n > 0; --n) {
        list.GetNextDevice(CurrentReader);
        if (CurrentReader.Name.isEmpty() || Serves(CurrentReader.Address)) return;
    }
    CurrentReader = TScanReaderInfo{};
}

void TCommEngine::lineOnlyStart()
{
    if (!pollingOn() || IniCfg.CommSetting.AutoDetectCtrl) {
        // The converter is given up whole: a command reaches it through the first line.
        if (socketActive()) socketClose();
        closeKeptLinks();
        ShowErrorScanMessage(ScanOffText());
        State = TLineState::Idle;
        return;
    }
    pollNextDevice();
}
