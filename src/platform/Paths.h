#pragma once
// Program folder and file-name lookups.

#include <QString>

// The folder of the program with a trailing "/": STATION_HOME when set, else the
// folder of the executable.
QString ProgramFolder();
// The folder this run uses as its program folder (set at start-up from ProgramFolder(),
// by tests to a temporary folder), with a trailing "/".
inline QString ExeDir;
// Ensures a trailing "/" (an empty text stays empty).
QString IncludeTrailingSlash(const QString &dir);
// Names are spelled in several letter cases ("USER.TMP", "User.TMP"): when a file whose
// name matches case-insensitively already exists in that folder, its real path is
// returned; otherwise the path as given.
QString FindFileNoCase(const QString &path);
bool FileExistsNoCase(const QString &path);
