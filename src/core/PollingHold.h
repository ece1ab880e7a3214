#pragma once
// Holds the station's polling (ScanningOn) off for a job that needs the line to itself and
// gives it back as it was when the job began, however the job ends: a station whose
// operator had polling off keeps it off.

#include "core/Globals.h"

class TPollingHold {
public:
    // offNow false: the job switches polling off itself when it takes the line (a device
    // command lets a poll cycle under way end first); it is given back all the same.
    explicit TPollingHold(bool offNow = true) : saved_(ScanningOn)
    {
        if (offNow) ScanningOn = false;
    }
    ~TPollingHold() { ScanningOn = saved_; }
    TPollingHold(const TPollingHold &) = delete;
    TPollingHold &operator=(const TPollingHold &) = delete;

private:
    bool saved_;
};
