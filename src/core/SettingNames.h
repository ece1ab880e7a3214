#pragma once
// The names the configuration windows use for settings loaded at start-up.

#include "core/IniSettings.h"

inline bool HolidayAnyYear() { return IniCfg.Options.HolidayIgnoreYear; } // [Options] HolidayIgnoreYear
inline bool MapsInDB() { return IniCfg.MapSetting.MapFromDB; }            // [Map Setting] MapFromDB
inline bool TimeClockOn() { return IniCfg.AccessReport.TimeClock; }       // [Access Report] TimeClock
