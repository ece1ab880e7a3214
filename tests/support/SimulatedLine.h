#pragma once
// The station's wire on a simulated bus behind a pseudo-terminal named COM5: the driver, its
// engine and the user-command layer, with their waits pumping events instead of sleeping.
// Wrap the call in ASSERT_NO_FATAL_FAILURE.

#include "SimBus.h"
#include "SimTransport.h"
#include "TestSupport.h"

#include "core/StationRole.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "platform/SerialPortNames.h"

inline void OpenSimulatedLine(TOVRACommDrv &drv, TCommEngine &engine, TUserCommands &cmds, TSimPty &pty, const QString &tmpPath)
{
    drv.TmpPath = tmpPath;
    drv.TimeOutReload = 8;
    engine.State = TLineState::Start;
    engine.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 5)); };
    // The station's role as its edition names it: a server's database makes a server.
    cmds.Role = SettingsStationRole();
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

// Replies that count however slowly the machine runs: the simulated controllers answer in
// this process, only when it gets its turn, so on a loaded machine a healthy controller's
// reply can come after a short reply wait. The wait is made far longer than any such delay,
// and a frame the bus leaves unanswered ends the station's wait as soon as it is handled, as
// its time-out would later: whether a controller failed depends on what it answered, not on
// the machine's speed.
inline void RepliesIndependentOfLoad(TOVRACommDrv &drv, TSimBus &bus)
{
    drv.TimeOutReload = 1000;
    bus.Unanswered = [&drv](const QByteArray &) { drv.TimeOutCounter = 0; };
}

// The line above with the bus behind its pseudo-terminal answering independently of load.
inline void OpenSimulatedLine(TOVRACommDrv &drv, TCommEngine &engine, TUserCommands &cmds, TSimPty &pty, TSimBus &bus,
                              const QString &tmpPath)
{
    OpenSimulatedLine(drv, engine, cmds, pty, tmpPath);
    RepliesIndependentOfLoad(drv, bus);
}
