/*
 * Member initialisers take the snapshot and the destructor writes it back, so a guard must exist
 * before the test changes any of these settings.
 */
#pragma once
// The program-wide settings a whole-station test changes, given back afterwards.

#include "core/Globals.h"
#include "comm/wire/PollState.h"
#include "core/IniSettings.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

struct StationGlobalsGuard {
    bool std_ = StdEdition, net = NetEdition, scan = ScanningOn, speed = SpeedTransOn;
    QString db = DBType, folder = DBFolder, role = StationRole, edition = EditionName, alias = DBAliasName;
    ~StationGlobalsGuard()
    {
        StdEdition = std_; NetEdition = net; ScanningOn = scan; SpeedTransOn = speed; DBType = db; DBFolder = folder;
        StationRole = role; EditionName = edition; DBAliasName = alias;
        // From here on nothing was saved: this state is reset outright, whatever it held when the
        // guard was made.
        ClosingFlag = false;
        SqlLinkDown = false;
        ResetComPortPaths();
        IPLinkConnected = false;
        MsgBox::SetResponder(nullptr);
    }
};
