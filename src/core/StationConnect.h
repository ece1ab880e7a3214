#pragma once
// The station's own connections to its databases, as the start and a reconnection after a
// read failure make them: the settings read so far decide where they go.

#include <QString>

class StationDb;

// The server database (SQL editions) under the launch token's settings name, then the
// station's tables made where missing. A database prepared by an administrator may refuse
// this login the right to make tables: what could not be made is logged, and the station goes
// on with the tables there are. False when the connection failed.
bool ConnectServerDatabase(StationDb &db, bool showError);
// The attendance program's database, by the links the settings switch on.
bool ConnectAttendanceDatabase(StationDb &db, bool showError);
// The attendance program's local tables in folder (the second database); false, logged,
// when they cannot be opened.
bool ConnectAttendanceTables(StationDb &db, const QString &folder);
// The local tables of the data folder, made where missing; throws when the folder or a file
// cannot be opened or the tables cannot be made, StartFileFault when the data file is there
// but empty, damaged or read-only (kept aside, see StartFiles).
void ConnectLocalDatabase(StationDb &db);
// How the messages about the local data file name it.
QString LocalStoreWhat();
