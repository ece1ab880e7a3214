/*
 * Copies the program-wide settings when constructed and writes them back when destroyed, so it has
 * to be created before a test changes any of them. Some other state has no saved copy and is put
 * to a fixed value instead.
 */
#pragma once
// The program-wide settings a test of the main form or the whole station changes, given
// back afterwards.

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/SerialPortNames.h"

struct StationGlobalsGuard {
    bool std_ = StdEdition, net = NetEdition, scan = ScanningOn, speed = SpeedTransOn;
    bool cst = CommStationRole, hidden = HiddenLaunch, token = TokenLaunch;
    QString db = DBType, folder = DBFolder, role = StationRole, edition = EditionName, alias = DBAliasName;
    QString user = CurUserID, launchPassword = LaunchPassword, launchIni = LaunchIniName;
    ~StationGlobalsGuard()
    {
        StdEdition = std_; NetEdition = net; ScanningOn = scan; SpeedTransOn = speed; DBType = db; DBFolder = folder;
        StationRole = role; EditionName = edition; DBAliasName = alias;
        CommStationRole = cst; HiddenLaunch = hidden; TokenLaunch = token;
        CurUserID = user; LaunchPassword = launchPassword; LaunchIniName = launchIni;
        // From here on nothing returns to its earlier value: flags, port paths, message-box
        // responder, modal runner and INI settings are reset, even if they were set before the
        // guard was made.
        ClosingFlag = false;
        ForgetStop();
        SqlLinkDown = false;
        ResetComPortPaths();
        MsgBox::SetResponder(nullptr);
        MsgBox::TakeShown();
        SetModalRunner(nullptr);
        IniCfg = TIniSettings{};
        IniWindow = TIniWindowState{};
        TestClock::Release();
    }
};
