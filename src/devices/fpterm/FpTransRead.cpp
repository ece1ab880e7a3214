// Reading a terminal's attendance log into the station's transactions.
#include "devices/fpterm/FpTerminals.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "devices/fpterm/FpTermClient.h"

#include <QDate>
#include <stdexcept>

bool TFpTerminals::BuildTransRecord(const TFpLogRecord &r, int userId, int logicalPoint, QString &record)
{
    record.clear();
    if (userId < 0 || userId > 999999 || !QDate::isValid(r.Year, r.Month, r.Day) || r.Hour < 0 || r.Hour > 23 ||
        r.Minute < 0 || r.Minute > 59)
        return false;
    QChar code = QLatin1Char('0');
    if (r.Mode2 == 7) code = QLatin1Char('7');
    else if (IniCfg.ZKFP.F18Ext && r.Mode1 == 101) code = QLatin1Char('9');
    else if (!IniCfg.ZKFP.F18Ext && r.Mode2 == 255) code = QLatin1Char('7');
    else if (IniCfg.ZKFP.EvenUnitAsExit && logicalPoint % 2 == 0) code = QLatin1Char('9');
    record = QString::asprintf("%2.2d%2.2d%2.2d%2.2d%6.6d", r.Day, r.Month, r.Hour, r.Minute, userId) + code;
    return true;
}

bool TFpTerminals::GetTransactions(int logicalPoint, const QString &tag, const QString &addressText)
{
    try {
        QString address, why;
        int port = 4370;
        if (!ParseFpAddress(addressText, IPByDomainName, address, port, &why)) {
            DText(999, QStringLiteral("No such IP address defined: ") + addressText + QStringLiteral(" (") + why + QLatin1Char(')'));
            return false;
        }
        DText(20, QStringLiteral("ZKF7.GetTrans: ") + address + QStringLiteral(" unit_no=") + QString::number(logicalPoint));
        bool connected = false;
        if (!SwitchToCurrentF8(tag, address, port, connected)) {
            DText(999, QStringLiteral("No such IP address defined: ") + address + QStringLiteral(", P=") + QString::number(port));
            return false;
        }
        IFpTermA *c = curControl_;
        if (!c) return false;
        MachineNo = logicalPoint % 16;
        const QDateTime start = now();
        if (IniCfg.ZKFP.BlockIfPoll) c->TermEnable(MachineNo, false);
        DText(30, QStringLiteral("F8.ReadAll.Start"));
        if (c->TermReadLog(MachineNo)) {
            DText(30, QStringLiteral("F8.ReadAll.End"));
            // The whole log is taken first and saved only once it was read to its end: a
            // read cut short saves nothing, and the terminal, not told the read ended,
            // hands the same records over again on the next poll.
            QStringList records;
            for (;;) {
                TFpLogRecord r;
                int id = 0;
                if (IsF18) {
                    QString text;
                    if (!c->TermNextLog(MachineNo, text, r)) break;
                    bool ok = false;
                    id = text.toInt(&ok);
                    if (!ok) {
                        DText(999, QStringLiteral("<YBF7.GetTR>'") + text + QStringLiteral("' is not a valid user ID, record skipped"));
                        continue;
                    }
                } else if (!c->TermNextLog(MachineNo, id, r)) {
                    break;
                }
                DText(30, QStringLiteral("F8.RAW: ") +
                              QString::asprintf("%5d %d %d %4d-%2d-%2d %2d:%2d %d", id, r.Mode1, r.Mode2, r.Year, r.Month, r.Day,
                                                r.Hour, r.Minute, IsF18 ? r.Last : 0));
                QString record;
                if (!BuildTransRecord(r, id, logicalPoint, record)) {
                    DText(999, QStringLiteral("ZK.Bad record of ") + tag + QStringLiteral(" skipped"));
                    continue;
                }
                DText(20, QStringLiteral("ZK.Data=") + record);
                records << record;
            }
            if (!FpTermLineOpen(c)) {
                if (FPTerminalUnit *u = findUnit(address, port)) u->Connected = false;
                CurConnected = false;
                DText(0, QStringLiteral("TR.Line lost during read, ") + address + QStringLiteral(", ") +
                             QString::number(records.size()) + QStringLiteral(" records left on the terminal"));
                return false;
            }
            for (const QString &record : records) {
                WriteRaw(QString::asprintf("%3d", logicalPoint) + record + QLatin1Char(' ') + address);
                if (Hooks.SaveTrans) Hooks.SaveTrans(logicalPoint, tag, record);
                if (station_role::serverStation() && Hooks.CountServerTran) Hooks.CountServerTran();
            }
            c->TermEndLog(MachineNo);
            DText(30, QStringLiteral("No More."));
        } else {
            const double days = double(start.msecsTo(now())) / 86400000.0;
            if (days <= 0.00018) {
                DText(20, QStringLiteral("ZK.NoData "));
            } else {
                if (FPTerminalUnit *u = findUnit(address, port)) {
                    u->Connected = false;
                    u->Retry = IniCfg.ZKFP.RetryWaitSec;
                }
                CurConnected = false;
                DText(0, QStringLiteral("TR.Failed to ReadGeneral, ") + address + QStringLiteral(" Retry in ") +
                             QString::number(IniCfg.ZKFP.RetryWaitSec) + QStringLiteral(" sec. [") + QString::asprintf("%12.6f", days) +
                             QLatin1Char(']'));
            }
        }
        if (IniCfg.ZKFP.BlockIfPoll) c->TermEnable(MachineNo, true);
        const QString ok = tag + QStringLiteral(" - OK");
        if (StdEdition) {
            if (Hooks.SetLED) Hooks.SetLED(MachineNo, 1, ok);
        } else if (Hooks.ServerPollPanel) {
            Hooks.ServerPollPanel(ok);
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<YBF7.GetTR>") + QString::fromUtf8(e.what()));
        return false;
    }
}
