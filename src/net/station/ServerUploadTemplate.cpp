/*
 * Carries a template job from its request to a terminal window's transfer hook, and separately
 * finds the controller behind an I/O point. Both upload methods check the family's switch, the
 * master tag and the address in that order, log and audit the job, then meet in runTransfer, which
 * picks the family's hooks. The scanning state is shared with the rest of the program, so
 * runTransfer holds a guard object that puts it back on every way out. Exceptions end in the log
 * and a false or empty result.
 */
#include "net/station/ServerUploadTemplate.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/poll/StationLines.h"
#include "comm/trans/ReaderDevice.h"
#include "comm/wire/WireProtocol.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"

namespace svrtemplate_detail {
// Restores polling when a transfer ends, also by an exception.
class TScanningRestore {
public:
    // Takes the current ScanningOn, so the guard must be built before polling is paused; built
    // later, it would save and put back the paused state.
    explicit TScanningRestore(TCommStation *station) : station_(station), saved_(ScanningOn) {}
    ~TScanningRestore()
    {
        // Puts back the saved value rather than true: if the operator had scanning off before the
        // job, it stays off afterwards.
        ScanningOn = saved_;
        if (!station_) return;
        station_->Engine().SetAbortFlag(false);
        station_->Lines().SetAbortFlag(false);
    }
    // A copy would run the destructor a second time and could restore scanning while the transfer
    // is still running.
    TScanningRestore(const TScanningRestore &) = delete;
    TScanningRestore &operator=(const TScanningRestore &) = delete;

private:
    TCommStation *station_;
    bool saved_;
};
} // namespace svrtemplate_detail

bool TServerTemplateJobs::SplitJobAddress(const QString &address, int defaultPort, QString &host, int &port)
{
    const QString a = address.trimmed();
    const qsizetype colon = a.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        host = a;
        port = defaultPort;
        return true;
    }
    // The split is at the first colon: "term:4371" gives "term" and 4371, while "term:1:2" leaves
    // "1:2", which fails the digit check. The host is already written when a bad port returns
    // false, so callers must use the outputs only on true.
    host = a.left(colon);
    const QString digits = a.mid(colon + 1).trimmed();
    // Six characters are refused even with leading zeros, as in "004370". The digit check below
    // also keeps out "+80", which toInt would accept.
    if (digits.isEmpty() || digits.size() > 5) return false;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    port = digits.toInt();
    // Five digits can still exceed a port number: 70000 gets this far and is refused here.
    return port >= 1 && port <= 65535;
}

bool TServerTemplateJobs::ServerUploadTemplate(const QString &mode, const QString &tag, const QString &clientIP, const QString &card,
                                               const QString &number, const QString &address)
{
    try {
        if (!IniCfg.ZKFP.Enable) {
            DText(999, QStringLiteral("<SvrUploadTemp> ZK not enabled."));
            return false;
        }
        const QStringList masters = Hooks.F8MasterList ? Hooks.F8MasterList() : QStringList();
        // Without a master list the single MasterF8 setting decides, and the tag must not be
        // empty, or an empty tag would match an empty setting. With a list, only the list counts
        // and MasterF8 is not consulted.
        const bool master = masters.isEmpty() ? !tag.isEmpty() && tag == IniCfg.ZKFP.MasterF8 : masters.contains(tag);
        if (!master) {
            DText(999, QStringLiteral("Server.UploadTemp - ") + tag + QStringLiteral(" is not Master Unit (") + IniCfg.ZKFP.MasterF8 + QLatin1Char(')'));
            return false;
        }
        QString host;
        int port = 0;
        if (!SplitJobAddress(address, F8DefaultPort, host, port)) {
            DText(999, QStringLiteral("<SvrUploadTemp> bad port in address ") + address.trimmed());
            return false;
        }
        if (address.contains(QLatin1Char(':')))
            DText(10, QStringLiteral("SvrUp: ") + host + QLatin1Char(',') + address.trimmed().section(QLatin1Char(':'), 1).left(5));
        DText(999, QStringLiteral("Server.UploadTemp - ") + tag + QStringLiteral(" Mode=") + mode + QStringLiteral(" C=") + card + QStringLiteral(" U=") + number);
        // Written before the transfer starts, so an entry shows that a job was accepted, not that
        // it succeeded.
        WriteToAuditTrail(db_, QStringLiteral("Svr.Temp Upload"), tag + QStringLiteral(" Mode=") + mode + QLatin1Char(' ') + card);
        return runTransfer(false, mode, tag, clientIP, card, number, host, port);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SvrUploadTemp>") + ExceptionText(e));
        return false;
    }
}

bool TServerTemplateJobs::JW_ServerUploadTemplate(const QString &mode, const QString &tag, const QString &clientIP, const QString &card,
                                                  const QString &number, const QString &address)
{
    try {
        if (!IniCfg.JWFP.Enable) {
            DText(999, QStringLiteral("<JW.SvrUploadT> JWFP not enabled."));
            return false;
        }
        // This family has a single master and no list; the empty test keeps an empty tag from
        // matching an unset MasterJW.
        if (tag.isEmpty() || tag != IniCfg.JWFP.MasterJW) {
            DText(999, QStringLiteral("JW.Server.UploadTemp - ") + tag + QStringLiteral(" is not Master Unit (") + IniCfg.JWFP.MasterJW + QLatin1Char(')'));
            return false;
        }
        QString host;
        int port = 0;
        if (!SplitJobAddress(address, JWDefaultPort, host, port)) {
            DText(999, QStringLiteral("<JW.SvrUploadT> bad port in address ") + address.trimmed());
            return false;
        }
        DText(999, QStringLiteral("JW.Server.UploadTemp - ") + tag + QStringLiteral(" Mode=") + mode + QLatin1Char(' ') + card);
        WriteToAuditTrail(db_, QStringLiteral("JW.Svr.TUpload"), tag + QStringLiteral(" Mode=") + mode + QLatin1Char(' ') + card);
        return runTransfer(true, mode, tag, clientIP, card, number, host, port);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.SvrUploadT>") + ExceptionText(e));
        return false;
    }
}

bool TServerTemplateJobs::runTransfer(bool jw, const QString &mode, const QString &tag, const QString &clientIP, const QString &card,
                                      const QString &number, const QString &host, int port)
{
    const auto &all = jw ? Hooks.JW_DownloadAll : Hooks.UploadAll;
    const auto &one = jw ? Hooks.JW_DownloadOne : Hooks.UploadOne;
    // Only an exact "A" selects all templates; any other mode, "a" included, takes the path for
    // one card.
    const bool allMode = mode == QLatin1String("A");
    // The transfer hook is the one hook a job cannot do without, so it is checked before polling
    // is touched. The other hooks are optional and are skipped when unset.
    if (allMode ? !all : !one) {
        DText(999, (jw ? QStringLiteral("<JW.SvrUploadT>") : QStringLiteral("<SvrUploadTemp>")) + QStringLiteral(" no terminal window for the transfer"));
        return false;
    }
    // The job runs on the line from the engine's start state with the engine resting, so no
    // frame of a poll is in flight: the transfer starts at once, polling kept off while it runs.
    const svrtemplate_detail::TScanningRestore restore(Station);
    if (Station) Station->TimerWork().PauseScanning();
    const auto &setClient = jw ? Hooks.JWSetClient : Hooks.SetClient;
    if (!jw && Hooks.ChooseDevice) Hooks.ChooseDevice(tag);
    // Text that is not a number becomes 0 here, because toInt returns 0 when it fails.
    if (!jw && Hooks.SetUserNumber) Hooks.SetUserNumber(number.trimmed().toInt());
    if (allMode) {
        if (setClient) setClient(clientIP);
        const bool ok = all(host, port);
        // The client is named just for this transfer, so progress lines of a later one do not go
        // to it.
        if (setClient) setClient(QString());
        return ok;
    }
    // A transfer of one card names no client, which also clears one set earlier.
    if (setClient) setClient(QString());
    return one(host, port, card);
}

QString GetIOTagInfo(StationDb &db, const QString &table, const QString &tag)
{
    try {
        // The table name cannot be a parameter: only the point tables are taken.
        static const QStringList pointTables{QStringLiteral("input"), QStringLiteral("output"), QStringLiteral("MDevice")};
        QString name;
        // The match ignores case and outer spaces, but the name put into the SQL is the list's own
        // spelling, not the caller's text. The tag goes in as a parameter.
        for (const QString &t : pointTables)
            if (t.compare(table.trimmed(), Qt::CaseInsensitive) == 0) name = t;
        if (name.isEmpty()) {
            DText(999, QStringLiteral("<GetIOTagInfo> not a point table: ") + table);
            return QString();
        }
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name in (select AttachDevice from ") + name + QStringLiteral(" where tag_name=:t)"),
                       {{QStringLiteral("t"), tag}}, true))
            return QString();
        q.First();
        if (q.Eof()) return QString();
        const TAddressedDevice device = ReaderRowDevice(q, q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed(), 0);
        // Unit 7 with the address "ABCDEFGHIJKLMN" gives "0007ABCDEFGHIJKL". The width only pads,
        // so a unit above 9999 would make the first part longer than four digits.
        return QStringLiteral("%1").arg(device.Unit, 4, 10, QLatin1Char('0')) + device.Address.left(12);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetIOTagInfo>") + ExceptionText(e));
        return QString();
    }
}
