#pragma once
// Holds the station's polling (ScanningOn) off for a job that needs the line to itself and
// gives it back as it was when the job began, however the job ends: a station whose
// operator had polling off keeps it off.

#include "core/Globals.h"

class TPollingHold {
public:
    TPollingHold() : saved_(ScanningOn) { ScanningOn = false; }
    ~TPollingHold() { ScanningOn = saved_; }
    TPollingHold(const TPollingHold &) = delete;
    TPollingHold &operator=(const TPollingHold &) = delete;

private:
    bool saved_;
};
