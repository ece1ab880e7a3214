#pragma once
// The files and programs through which the station meets the time-attendance programs:
// the card-data flag file, the marker and refresh files, the daily first-in/last-out
// export, and the start and close of the attendance programs.

#include <QDate>
#include <QString>
#include <QStringList>

class StationDb;

// "ZWOP1.UPD" in the program folder, one line "PZP": card data changed. False when it could
// not be written (logged).
bool WritePZPFlagFile();
// A refresh file ("zarvtime.rfh", "vandrel.rfh") in the attendance program's folder.
bool WriteRefreshFile(const QString &name);
// "kmw.xxx" in the attendance program's folder.
bool WriteKmwMarker();

// The day's first-in/last-out export file name: yyyymmdd + ".txt".
QString FiloExportFile(const QDate &day);
// Writes the first and last in/out times of every card holder on day into folder's
// export file; false when the file could not be written (logged).
bool DumpFILOToThatFolder(StationDb &db, const QString &folder, const QDate &day);

// One attendance program to start: its file name in the attendance folder and its
// arguments.
struct TAttendanceLaunch {
    QString Program;
    QStringList Args;
};
// The program of the attendance link that is on (ZWTMS, Vandrel, ZarvTime, else the default
// program) for the Attendance button; sulcrin for the Attendance menu. passwordText is the
// password handed to the program, scrambled with the operator's ID.
TAttendanceLaunch ButtonLaunch(const QDate &today, const QString &operatorId, const QString &passwordText);
TAttendanceLaunch SulcrinLaunch(const QDate &today, const QString &operatorId, const QString &passwordText);

// The password the ZarvTime program's operators are given ([Options] ZarvTimePassword).
QString ZarvTimePassword();

// A process the station started, as it was just after its start: its id, the program its
// image is and when it began. A process id alone can be another program by the time it is
// used (ids are reused once a process is gone).
struct TStartedProcess {
    qint64 Pid = 0;
    QString Exe;           // the executable behind the id
    qint64 StartTicks = -1; // the process's start, in clock ticks since boot
};
// The process now behind pid (an empty Exe when there is none or it cannot be read).
TStartedProcess IdentifyProcess(qint64 pid);

// Asks the process the station started to end (SIGTERM), waits up to waitMs for it to go and
// ends it by force (SIGKILL) when it is still there. A process behind that id that is no
// longer the one started (another executable, another start) is left alone with a log line.
// True when the process started is gone.
bool KPro(const TStartedProcess &process, int waitMs = 5000);

// Deletes a card holder from the attendance database: its cards and pz_cdext rows, or, with
// the Zolun link, its staging row, replaced by a delete request.
void DelAttendanceHolder(StationDb &db, const QString &staff);
