#pragma once
// The checks the role start and the exit make that need no window: free disk space, the
// auto-restart file, and the program folder's temporary files.

#include <QDateTime>
#include <QString>
#include <QStringList>

// Free space of the volume that holds path, in the station's units of 1,024,000 bytes.
qint64 FreeDiskSpaceUnits(const QString &path);
// The free bytes of a path's volume; tests set their own to play a full disk.
using FreeBytesFn = qint64 (*)(const QString &path);
void SetFreeBytesSource(FreeBytesFn fn);

// Reads the auto-restart file: its first line decoded, from the sixth character on, is the
// operator; the file is deleted. Empty when there is no file or no line.
QString TakeAutoRestartUser(const QString &fileName);

// Appends the name of every file that matches mask (folder and wildcard name), whatever its
// attributes, in the order the file system gives; the list is not cleared.
void ListFiles(const QString &mask, QStringList &list);
// Deletes the database engine's temporary query files "_QSQ*.*" of the program folder,
// logging each name.
void RemoveTempQSQ();
