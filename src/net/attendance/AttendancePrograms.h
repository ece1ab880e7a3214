#pragma once
// Starting and closing the attendance programs from the main window: the Attendance button
// (the program of the link that is on), the Attendance menu (the Sulcrin program, signed in
// as the current operator) and the close at shutdown or from the network status window.

#include "net/attendance/AttendanceFiles.h"
#include "platform/SingleInstance.h"

#include <QDate>
#include <QString>
#include <functional>

class StationDb;

struct TAttendanceProgramHooks {
    // Empties the attendance view before its program starts.
    std::function<void()> ClearAttendanceView;
    // Starts a program; the process id, or 0 when it did not start.
    std::function<qint64(const QString &program, const QStringList &args)> Start;
    // Whether a process still runs.
    std::function<bool(qint64 pid)> Running;
};

class TAttendancePrograms {
public:
    explicit TAttendancePrograms(StationDb &db);

    TAttendanceProgramHooks Hooks;

    // The Attendance button. False when no program was started (an open Vandrel program
    // counts as shown, and gives true).
    bool NI_TMS_buttonClick(const QString &operatorId, const QDate &today);
    // The Attendance menu (Sulcrin link).
    bool TMS1Click(const QString &operatorId, const QDate &today);
    // Closes the attendance program the station started, by force after waitMs.
    void CloseAttendanceProgram(int waitMs = 5000);

    qint64 MainProgramPid() const { return mainPid_; }

private:
    qint64 start(const QString &program, const QStringList &args);
    // The program's file in the attendance folder, or empty when it is not there.
    static QString programFile(const QString &program);
    // Whether the program is there to start, and whether the attendance database it signs the
    // operator into is connected; when not, the operator is told why after failure.
    bool ready(const QString &program, bool needsDatabase, const QString &failure);
    StationDb &db_;
    qint64 mainPid_ = 0;
    TStartedProcess mainProcess_; // what mainPid_ was when started, so only that is closed
    qint64 vandrelPid_ = 0;
};

// Starts a program detached from the station; the process id, or 0.
qint64 StartDetachedProgram(const QString &program, const QStringList &args);
