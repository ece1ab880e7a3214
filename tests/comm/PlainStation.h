#pragma once
// Resets the program-wide settings and poll state the engine reads to a plain single station.

#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

inline void PlainStation()
{
    IniCfg = TIniSettings{};
    StdEdition = true;
    NetEdition = false;
    StationRole = QStringLiteral("S");
    ScanningOn = true;
    SpeedTransOn = false;
    MultiCommOn = false;
    IndiCommOn = false;
    LanLoginMode = 0;
    ResetPollState();
    PollDelayCountdown = 0;
    ClosingFlag = false;
}
