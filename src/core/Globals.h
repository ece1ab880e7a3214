#pragma once
// State of the main unit that every part of the station reads: the program folder,
// the edition and role, the database kind and the switches set at start-up.

#include "platform/Paths.h"

#include <QString>

inline QString LogFileName;        // "TRC_" + yymm + ".Log"
inline int DebugLevel = 0;         // [Options] Debug
inline bool DebugOn = false;

inline bool StdEdition = true;     // single-station edition
inline bool NetEdition = false;    // networked edition (server, client, communication station)
inline bool CommStationRole = false;
inline bool HiddenLaunch = false;
inline bool TokenLaunch = false;
inline QString StationRole = QStringLiteral("S"); // "S" server (also the communication station), "C" client

inline QString CurUserID;
inline QString LaunchPassword;
inline QString EditionName;
inline bool AutoUpdateOn = false;

inline QString DBAliasName = QStringLiteral("ZarvPro");
inline QString DBType = QStringLiteral("P");       // "P" local tables, "S" SQL server
inline QString NetFileDir;
inline QString DBFolder;                            // empty means ExeDir

inline bool SqlLinkDown = false;
inline bool AltLangText = false;
inline QString IPSecurityCode = QStringLiteral("00000000");
inline bool ScanningOn = true;
inline bool SavedScanningOn = true; // ScanningOn kept by a window that pauses polling while it is open
inline bool ClosingFlag = false;

inline int CommPortNo = 1;
inline int CommBaudRate = 2400;
inline QString CommInterfaceType = QStringLiteral("OV60");

inline const char *const StationVersion = "2.1.2.10";

// The folder that holds the local tables: DBFolder, else the program folder.
inline QString DataFolder() { return DBFolder.isEmpty() ? ExeDir : DBFolder; }
