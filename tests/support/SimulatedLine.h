#pragma once
// The station's wire on a simulated bus behind a pseudo-terminal named COM5: the driver, its
// engine and the user-command layer, with their waits pumping events instead of sleeping.
// Wrap the call in ASSERT_NO_FATAL_FAILURE.

#include "SimTransport.h"
#include "TestSupport.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "platform/SerialPortNames.h"

inline void OpenSimulatedLine(TOVRACommDrv &drv, TCommEngine &engine, TUserCommands &cmds, TSimPty &pty, const QString &tmpPath)
{
    drv.TmpPath = tmpPath;
    drv.TimeOutReload = 8;
    drv.State = psStart;
    engine.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 5)); };
    cmds.Hooks.ProcessMessages = [&engine] {
        engine.CommTimerTimer();
        PumpFor(2);
    };
    ASSERT_TRUE(pty.IsOpen());
    SetComPortPath(5, pty.SlavePath());
    drv.SetPort(4);
    ASSERT_NO_THROW(drv.Open());
    ScanningOn = false;
}
