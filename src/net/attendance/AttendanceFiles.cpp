#include "net/attendance/AttendanceFiles.h"

#include "comm/trans/AttendanceLinks.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace attendancefiles_detail {
bool replaceFile(const QString &path, const QByteArray &content, const QString &tag)
{
    QString error;
    if (path.isEmpty()) {
        err_log(tag + QStringLiteral(" the attendance program folder \"") + IniCfg.AccessReport.PeskarPath +
                QStringLiteral("\" is not a folder of this computer"));
        return false;
    }
    if (ReplaceDurably(path, content, &error)) return true;
    err_log(tag + QStringLiteral(" ") + path + QStringLiteral(": ") + error);
    return false;
}

// "hh:mm" of a stored time (hhmm or hhmmss), or empty.
QString clockText(const QString &time)
{
    return time.size() < 4 ? QString() : time.left(2) + QLatin1Char(':') + time.mid(2, 2);
}

// The rows of a query for the export; a read that fails throws, so that an unreadable table
// stops the export instead of giving every holder as absent.
void filoRows(TQuery &q, const QString &sql, const QVariantMap &params = {})
{
    q.Close();
    q.SetSQL(sql);
    q.SetParams(params);
    q.Open();
}

bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }
} // namespace attendancefiles_detail

bool WritePZPFlagFile() { return attendancefiles_detail::replaceFile(ExeDir + QStringLiteral("ZWOP1.UPD"), "PZP\r\n", QStringLiteral("<GenPZPFlagFile>")); }

bool WriteRefreshFile(const QString &name)
{
    return attendancefiles_detail::replaceFile(GuardedJoin(TAttendanceLinks::PeskarDir(), name), "aaa\r\n", QStringLiteral("<ReprocessThis>"));
}

bool WriteKmwMarker() { return attendancefiles_detail::replaceFile(GuardedJoin(TAttendanceLinks::PeskarDir(), QStringLiteral("kmw.xxx")), "xxx", QStringLiteral("<NI_TMSBtnClk>")); }

QString FiloExportFile(const QDate &day) { return day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt"); }

bool DumpFILOToThatFolder(StationDb &db, const QString &folder, const QDate &day)
{
    using namespace attendancefiles_detail;
    try {
        const QString date = day.toString(QStringLiteral("yyyyMMdd"));
        TQuery holders(db.Query1.DatabaseName);
        filoRows(holders, QStringLiteral("select * from Cards order by Staff_number"));
        // Only the controllers marked in TMSControllers count, when it marks any reader.
        QString filter;
        QVariantMap params;
        const QString marks = IniCfg.Options.TMSControllers;
        if (!marks.isEmpty()) {
            TQuery readers(db.Query1.DatabaseName);
            filoRows(readers, QStringLiteral("select logical_point,tag_name from RdrMain"));
            QStringList names;
            for (readers.First(); !readers.Eof(); readers.Next()) {
                const int point = readers.Fields(0).AsString().trimmed().toInt();
                if (point < 1 || point > marks.size() || marks[point - 1] != QLatin1Char('1')) continue;
                const QString key = QStringLiteral("r%1").arg(names.size());
                names << QLatin1Char(':') + key;
                params.insert(key, readers.Fields(1).AsString());
            }
            if (!names.isEmpty()) filter = QStringLiteral(" and device_name in (") + names.join(QLatin1Char(',')) + QStringLiteral(") ");
        }
        const QString order = IniCfg.Options.IgnoreInOutCode ? QString() : QStringLiteral("trans_code,");
        const QString sql = QStringLiteral("select * from trans where staff_no=:s and date=:d and trans_code in ('0','9') ") + filter +
                            QStringLiteral(" order by ") + order + QStringLiteral("time");
        QByteArray out;
        TQuery t(db.Query1.DatabaseName);
        for (holders.First(); !holders.Eof(); holders.Next()) {
            const QString staff = holders.FieldByName(QStringLiteral("staff_number")).AsString();
            QVariantMap p = params;
            p.insert(QStringLiteral("s"), staff);
            p.insert(QStringLiteral("d"), date);
            QString first, last;
            filoRows(t, sql, p);
            if (!t.IsEmpty()) {
                t.First();
                first = clockText(t.FieldByName(QStringLiteral("time")).AsString());
                if (t.RecordCount() > 1) {
                    t.Last();
                    last = clockText(t.FieldByName(QStringLiteral("time")).AsString());
                }
            }
            const QStringList fields{date,
                                     staff,
                                     holders.FieldByName(QStringLiteral("name")).AsString(),
                                     holders.FieldByName(QStringLiteral("card_number")).AsString(),
                                     holders.FieldByName(QStringLiteral("user1")).AsString(),
                                     first,
                                     last,
                                     first.isEmpty() && last.isEmpty() ? QStringLiteral("Absent") : QString()};
            out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
        }
        // A folder named without its root (or none at all) lies beside the program.
        QString dir = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (QFileInfo(dir).isRelative()) dir = ExeDir + dir;
        return replaceFile(IncludeTrailingSlash(dir) + FiloExportFile(day), out, QStringLiteral("<DumpFILO>"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DumpFILO>") + ExceptionText(e));
        return false;
    }
}

QString ZarvTimePassword() { return IniKeyText(IniKey::AttendancePassword); }

TAttendanceLaunch ButtonLaunch(const QDate &today, const QString &operatorId, const QString &passwordText)
{
    const auto &o = IniCfg.Options;
    const QString ddmm = FormatDateTime(QStringLiteral("dd-mm"), today);
    if (o.ZWTMS) return {QStringLiteral("zwtms.exe"), {}};
    if (o.Vandrel_Link) return {QStringLiteral("vandrel.exe"), {QStringLiteral("~&~&") + ddmm + QLatin1Char('$')}};
    if (o.ZarvTime_Link)
        return {QStringLiteral("ZarvTime.exe"), {QStringLiteral("%%BLUMTEX") + ddmm + QLatin1Char('$'), Scr(operatorId), Scr(passwordText)}};
    return {QStringLiteral("peskar.exe"), {}};
}

TAttendanceLaunch SulcrinLaunch(const QDate &today, const QString &operatorId, const QString &passwordText)
{
    const QString ddmm = FormatDateTime(QStringLiteral("dd-mm"), today);
    return {QStringLiteral("sulcrin.exe"), {QStringLiteral("%%BLUMTEX") + ddmm + QLatin1Char('$'), Scr(operatorId), Scr(passwordText)}};
}

TStartedProcess IdentifyProcess(qint64 pid)
{
    TStartedProcess p;
    p.Pid = pid;
    if (pid <= 0) return p;
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    p.Exe = QFile::symLinkTarget(proc + QStringLiteral("exe"));
    QFile stat(proc + QStringLiteral("stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        // "pid (name) state ppid ...": the start time is the 22nd field, the 20th after the name.
        const QByteArray line = stat.read(4096);
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : line.mid(close + 2).split(' ');
        bool ok = false;
        const qint64 ticks = fields.size() > 19 ? fields.at(19).toLongLong(&ok) : -1;
        if (ok) p.StartTicks = ticks;
    }
    return p;
}

// Ends the process behind pid: asked first, by force after waitMs.
static bool stopProcess(qint64 pid, int waitMs)
{
    using namespace attendancefiles_detail;
    try {
        if (pid <= 0) return true;
        if (processGone(pid)) return true;
        if (::kill(pid_t(pid), SIGTERM) != 0 && errno == ESRCH) return true;
        // A bounded wait at shutdown: the process gets its time to close its files.
        for (int waited = 0; waited < waitMs; waited += 20) {
            if (processGone(pid)) return true;
            QThread::msleep(20);
        }
        if (processGone(pid)) return true;
        DText(10, QStringLiteral("<KPro> ") + QString::number(pid) + QStringLiteral(" did not close, ended"));
        if (::kill(pid_t(pid), SIGKILL) != 0 && errno != ESRCH) return false;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<KPro>") + ExceptionText(e));
        return false;
    }
}

bool KPro(const TStartedProcess &process, int waitMs)
{
    const qint64 pid = process.Pid;
    if (pid > 0 && !attendancefiles_detail::processGone(pid)) {
        const TStartedProcess now = IdentifyProcess(pid);
        if (process.Exe.isEmpty() || now.Exe != process.Exe || now.StartTicks != process.StartTicks) {
            DText(999, QStringLiteral("<KPro> process ") + QString::number(pid) + QStringLiteral(" is no longer the program started (") + process.Exe +
                           QStringLiteral("): left alone"));
            return true;
        }
    }
    return stopProcess(pid, waitMs);
}

void DelAttendanceHolder(StationDb &db, const QString &staff)
{
    const QVariantMap p{{QStringLiteral("s"), staff}};
    if (IniCfg.Options.Zolun_Link) {
        db.RunSQL(db.PZPQuery, QStringLiteral("delete from Temp_Employee where staff_number=:s"), p, false);
        db.RunSQL(db.PZPQuery, QStringLiteral("insert into Temp_Employee(staff_number,action_flag) values(:s,'D')"), p, false);
        return;
    }
    db.RunSQL(db.PZPQuery, QStringLiteral("delete from cards where staff_number=:s"), p, false);
    db.RunSQL(db.PZPQuery, QStringLiteral("delete from pz_cdext where staff_number=:s"), p, false);
}
