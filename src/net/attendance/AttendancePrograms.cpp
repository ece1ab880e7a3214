#include "net/attendance/AttendancePrograms.h"

#include "comm/trans/AttendanceLinks.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "net/attendance/AttendanceFiles.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>

qint64 StartDetachedProgram(const QString &program, const QStringList &args)
{
    qint64 pid = 0;
    if (!QFileInfo(program).isExecutable() || !QProcess::startDetached(program, args, QFileInfo(program).absolutePath(), &pid)) return 0;
    return pid;
}

bool ProcessRunning(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

TAttendancePrograms::TAttendancePrograms(StationDb &db) : db_(db)
{
    Hooks.Start = StartDetachedProgram;
    Hooks.Running = ProcessRunning;
}

qint64 TAttendancePrograms::start(const QString &program, const QStringList &args)
{
    // The arguments may carry a password: only the program's name is logged.
    const QString path = FindFileNoCase(TAttendanceLinks::PeskarDir() + program);
    DText(10, QStringLiteral("Attend: Run ") + path);
    const qint64 pid = Hooks.Start ? Hooks.Start(path, args) : 0;
    if (!pid) err_log(QStringLiteral("<RunThis>: Failed to run ") + path);
    return pid;
}

bool TAttendancePrograms::NI_TMS_buttonClick(const QString &operatorId, const QDate &today)
{
    try {
        const auto &o = IniCfg.Options;
        QString failure;
        QString password;
        if (o.ZWTMS) {
            if (Hooks.ClearAttendanceView) Hooks.ClearAttendanceView();
            failure = QStringLiteral(" : ZWTMS.EXE");
        } else if (o.Vandrel_Link) {
            // The program already runs with its login window: it is not started twice.
            if (vandrelPid_ && Hooks.Running && Hooks.Running(vandrelPid_)) {
                DText(10, QStringLiteral("Attend: Vandrel already open"));
                return true;
            }
            failure = QStringLiteral(" : Vandrel.");
        } else if (o.ZarvTime_Link) {
            password = ZarvTimePassword();
            const QVariantMap u{{QStringLiteral("u"), operatorId}};
            if (!db_.RunSQL(db_.PZPQuery, QStringLiteral("select * from sys_opr where userID=:u"), u, true) && db_.PZPQuery.Active()) {
                QVariantMap p = u;
                p.insert(QStringLiteral("p"), password);
                db_.RunSQL(db_.PZPQuery, QStringLiteral("insert into sys_opr values (:u,:u,:p,'ADMIN','','','','','','')"), p, false);
            }
            failure = QStringLiteral(" : Zarv.Time.");
        } else {
            if (!WriteKmwMarker()) return false;
            failure = QStringLiteral(" : Peskar");
        }
        const TAttendanceLaunch launch = ButtonLaunch(today, operatorId, password);
        const qint64 pid = start(launch.Program, launch.Args);
        if (!pid) {
            MsgBox::Inform(EditionName, InIntern(611, QStringLiteral("Error Running")) + failure, MsgBox::Error);
            return false;
        }
        if (o.Vandrel_Link && !o.ZWTMS) vandrelPid_ = pid;
        mainPid_ = pid;
        mainProcess_ = IdentifyProcess(pid);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<NI_TMSBtnClk>") + ExceptionText(e));
        return false;
    }
}

bool TAttendancePrograms::TMS1Click(const QString &operatorId, const QDate &today)
{
    bool started = false;
    try {
        DText(10, QStringLiteral("Attend: start"));
        // The attendance program keeps only the station's operators.
        TQuery ops(db_.Query1.DatabaseName);
        if (db_.RunSQL(ops, QStringLiteral("select * from sysopr"), true)) {
            QStringList marks;
            QVariantMap ids;
            for (ops.First(); !ops.Eof(); ops.Next()) {
                const QString key = QStringLiteral("o%1").arg(marks.size());
                marks << QLatin1Char(':') + key;
                ids.insert(key, ops.FieldByName(QStringLiteral("userid")).AsString());
            }
            if (!marks.isEmpty())
                db_.RunSQL(db_.PZPQuery, QStringLiteral("delete from sys_opr where userid not in (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'), ids, false);
        }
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
    if (!mainPid_) return;
    KPro(mainProcess_, waitMs);
    mainPid_ = 0;
    mainProcess_ = {};
}
