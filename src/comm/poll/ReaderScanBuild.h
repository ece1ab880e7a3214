#pragma once
// Fills the wire driver's scan list from the reader table, with the lists the poll engine
// reads beside it: the communication-station addresses, the priority (VIP) list and the
// modem sites the station dials by itself. The main form calls these at start-up, after a
// preferences change or a restore, and when a client station asks for it.

#include <QString>
#include <QStringList>
#include <functional>

class StationDb;
class TDeviceScanList;

// One line per row of comm_station: device name in characters 1-12, address in 13-27.
inline QStringList CommStationList;
// No active reader has been listed (the preferences window's scan check box reads it).
inline bool NoReaderActive = true;
// At least one listed reader row is an "OV8000".
inline bool HasOV8000 = false;

// The line "Filtered by StationID: ..." also goes to the server's memo.
inline std::function<void(const QString &)> ServerMemoLineHook;

// Rebuilds the scan list and the lists above from rdrmain (errors are logged, never raised).
void BuildReaderScanList(StationDb &db, TDeviceScanList &list);
// Reloads AutoDialList and AutoDialCount from modmain.
void GetAutoDialList(StationDb &db);
// The address CommStationList gives for a device name; empty when none.
QString CommStationAddress(const QString &deviceName);
