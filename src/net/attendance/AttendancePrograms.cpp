/*
 * Finds, checks and launches the attendance programs as detached processes, and remembers the last
 * one started so that it can be closed later. Both entry points call ready() before any writing,
 * so a missing folder, program or database is reported with nothing changed. They then prepare
 * what the program needs, build its arguments and pass them to start(), which goes through
 * Hooks.Start. A successful start stores the process number and identity in mainPid_ and
 * mainProcess_, which CloseAttendanceProgram uses and clears.
 */
#include "net/attendance/AttendancePrograms.h"

#include "comm/trans/AttendanceLinks.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "net/attendance/AttendanceFiles.h"
#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>

qint64 StartDetachedProgram(const QString &program, const QStringList &args)
{
    qint64 pid = 0;
    // The program's own folder becomes its working directory. A file that is not executable gives
    // 0 without an attempt to start it, and callers treat 0 as not started.
    if (!QFileInfo(program).isExecutable() || !QProcess::startDetached(program, args, QFileInfo(program).absolutePath(), &pid)) return 0;
    return pid;
}

TAttendancePrograms::TAttendancePrograms(StationDb &db) : db_(db)
{
    // These defaults can be replaced through the public Hooks. ClearAttendanceView has no default,
    // so it is tested before it is called.
    Hooks.Start = StartDetachedProgram;
    Hooks.Running = ProcessRunning;
}

QString TAttendancePrograms::programFile(const QString &program)
{
    // An empty join result ends the search. The name is matched without regard to case, so
    // sulcrin.exe also finds SULCRIN.EXE, and a folder of that name does not count.
    const QString path = GuardedJoin(TAttendanceLinks::PeskarDir(), program);
    const QString found = path.isEmpty() ? QString() : FindFileNoCase(path);
    return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

bool TAttendancePrograms::ready(const QString &program, bool needsDatabase, const QString &failure)
{
    QString why;
    const QString folder = TAttendanceLinks::PeskarDir();
    // Where the folder is named: the operator is told which setting to change.
    const QString setting = QStringLiteral("\nThe folder is [Access Report] PeskarPath in ") + QFileInfo(ZWIniFileName()).fileName() + QLatin1Char('.');
    // The checks run from folder to program to database, and the first that fails supplies the
    // reason. The database is looked at just for callers that sign an operator in through it.
    if (folder.isEmpty())
        why = QStringLiteral("The attendance program folder \"") + IniCfg.AccessReport.PeskarPath +
              QStringLiteral("\" is not a folder of this computer.") + setting;
    else if (programFile(program).isEmpty())
        why = QStringLiteral("The attendance program \"") + program + QStringLiteral("\" is not in ") + folder + QLatin1Char('.') + setting;
    else if (needsDatabase && !db_.Database2.Connected())
        why = QStringLiteral("The attendance database is not connected.");
    if (why.isEmpty()) return true;
    err_log(QStringLiteral("Attend: ") + why);
    MsgBox::Inform(EditionName, failure + QLatin1Char('\n') + why, MsgBox::Error);
    return false;
}

qint64 TAttendancePrograms::start(const QString &program, const QStringList &args)
{
    // The arguments may carry a password: only the program's name is logged.
    const QString path = programFile(program);
    DText(10, QStringLiteral("Attend: Run ") + path);
    const qint64 pid = Hooks.Start ? Hooks.Start(path, args) : 0;
    if (!pid) err_log(QStringLiteral("<RunThis>: Failed to run ") + path);
    return pid;
}

bool TAttendancePrograms::NI_TMS_buttonClick(const QString &operatorId, const QDate &today)
{
    try {
        const auto &o = IniCfg.Options;
        const QString error = InIntern(611, QStringLiteral("Error Running"));
        // The password is left empty here because just the program's name is needed for the
        // checks. The launch is built again with the real password further down.
        const QString program = ButtonLaunch(today, operatorId, QString()).Program;
        // The order of these tests sets the precedence when several links are on: ZWTMS, then
        // Vandrel, then ZarvTime, then the rest. The preparation below follows the same order, so
        // the name in a message matches the program.
        const QString named = o.ZWTMS ? QStringLiteral(" : ZWTMS.EXE")
                              : o.Vandrel_Link ? QStringLiteral(" : Vandrel.")
                              : o.ZarvTime_Link ? QStringLiteral(" : Zarv.Time.") : QStringLiteral(" : Peskar");
        // The program already runs with its login window: it is not started twice.
        if (o.Vandrel_Link && !o.ZWTMS && vandrelPid_ && Hooks.Running && Hooks.Running(vandrelPid_)) {
            DText(10, QStringLiteral("Attend: Vandrel already open"));
            return true;
        }
        // Nothing is written or signed in for a program that cannot be started.
        if (!ready(program, o.ZarvTime_Link && !o.ZWTMS && !o.Vandrel_Link, error + named)) return false;
        QString password;
        if (o.ZWTMS) {
            if (Hooks.ClearAttendanceView) Hooks.ClearAttendanceView();
        } else if (o.Vandrel_Link) {
            // Vandrel reads its parameter only.
        } else if (o.ZarvTime_Link) {
            password = ZarvTimePassword();
            const QVariantMap u{{QStringLiteral("u"), operatorId}};
            // False with the query still active means that it ran and found no such operator, so
            // one is added. A query that did not open adds nothing, and an operator already there
            // keeps the stored row.
            if (!db_.RunSQL(db_.PZPQuery, QStringLiteral("select * from sys_opr where userID=:u"), u, true) && db_.PZPQuery.Active()) {
                QVariantMap p = u;
                p.insert(QStringLiteral("p"), password);
                db_.RunSQL(db_.PZPQuery, QStringLiteral("insert into sys_opr values (:u,:u,:p,'ADMIN','','','','','','')"), p, false);
            }
        } else if (!WriteKmwMarker()) {
            MsgBox::Inform(EditionName, error + named + QStringLiteral("\nThe file \"kmw.xxx\" could not be written in ") + TAttendanceLinks::PeskarDir() + QLatin1Char('.'),
                           MsgBox::Error);
            return false;
        }
        const TAttendanceLaunch launch = ButtonLaunch(today, operatorId, password);
        const qint64 pid = start(launch.Program, launch.Args);
        if (!pid) {
            MsgBox::Inform(EditionName, error + named, MsgBox::Error);
            return false;
        }
        // Vandrel's number is kept apart from mainPid_, because a later menu start replaces
        // mainPid_ and closing resets it, while the already-open test above must still find
        // Vandrel.
        if (o.Vandrel_Link && !o.ZWTMS) vandrelPid_ = pid;
        mainPid_ = pid;
        mainProcess_ = IdentifyProcess(pid);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<NI_TMSBtnClk>") + ExceptionText(e));
        return false;
    }
}

// Signs the operator in with the password stored in sys_opr, so an operator without a row there
// starts nothing and gets false. Unlike the button, it needs the attendance database every time.
bool TAttendancePrograms::TMS1Click(const QString &operatorId, const QDate &today)
{
    bool started = false;
    try {
        DText(10, QStringLiteral("Attend: start"));
        if (!ready(QStringLiteral("sulcrin.exe"), true, QStringLiteral("Error Running QuiVas.TMS"))) {
            DText(10, QStringLiteral("Attend: End"));
            return false;
        }
        // The attendance program keeps only the station's operators.
        TQuery ops(db_.Query1.DatabaseName);
        // When sysopr cannot be read or has no rows, nothing is deleted, as an empty list must not
        // clear the attendance program's operators.
        if (db_.RunSQL(ops, QStringLiteral("select * from sysopr"), true)) {
            QStringList marks;
            QVariantMap ids;
            for (ops.First(); !ops.Eof(); ops.Next()) {
                // The key takes the list's size before the mark is added, so three operators give
                // :o0,:o1,:o2, with the user numbers bound under o0, o1 and o2.
                const QString key = QStringLiteral("o%1").arg(marks.size());
                marks << QLatin1Char(':') + key;
                ids.insert(key, ops.FieldByName(QStringLiteral("userid")).AsString());
            }
            if (!marks.isEmpty())
                db_.RunSQL(db_.PZPQuery, QStringLiteral("delete from sys_opr where userid not in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'), ids, false);
        }
        // This runs after the delete because both use PZPQuery, and the password is read from the
        // row it leaves open.
        if (db_.RunSQL(db_.PZPQuery, QStringLiteral("select * from sys_opr where userid=:u"), {{QStringLiteral("u"), operatorId}}, true)) {
            const TAttendanceLaunch launch = SulcrinLaunch(today, operatorId, db_.PZPQuery.FieldByName(QStringLiteral("Password")).AsString());
            const qint64 pid = start(launch.Program, launch.Args);
            if (pid) {
                mainPid_ = pid;
                mainProcess_ = IdentifyProcess(pid);
                started = true;
            } else {
                MsgBox::Inform(EditionName, QStringLiteral("Error Running QuiVas.TMS"), MsgBox::Error);
            }
        }
        DText(10, QStringLiteral("Attend: End"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TMS:>") + ExceptionText(e));
    }
    return started;
}

void TAttendancePrograms::CloseAttendanceProgram(int waitMs)
{
    // With nothing started, or after an earlier close, this does nothing. vandrelPid_ is left
    // alone, since the button asks whether that process still runs before relying on it.
    if (!mainPid_) return;
    KPro(mainProcess_, waitMs);
    mainPid_ = 0;
    mainProcess_ = {};
}
