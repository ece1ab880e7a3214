#include "comm/poll/ReaderScanBuild.h"

#include "comm/trans/ReaderDevice.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/PollState.h"
#include "core/CmsgLayout.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/QueryFields.h"

#include <QHash>

namespace {


bool localKind() { return DBType != QLatin1String("S"); }

void fillCommStationList(StationDb &db)
{
    CommStationList.clear();
    TQuery q(db.Query1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select * from comm_station order by Device_name"), true)) return;
    for (q.First(); !q.Eof(); q.Next())
        CommStationList << Format(QStringLiteral("%12s%15s"), q.FieldByName(QStringLiteral("Device_name")).AsString().trimmed(),
                                  q.FieldByName(QStringLiteral("IPAddr")).AsString().trimmed());
}

void loadPriorityList(TDeviceScanList &list)
{
    const QString vip = IniCfg.Options.VIPList;
    if (vip.isEmpty()) return;
    if (!vip.startsWith(QLatin1Char('M'))) {
        DText(10, QStringLiteral("VIPList=") + vip);
    } else {
        const int count = int(vip.size() - 1) / 15;
        DText(10, QStringLiteral("Total VIP: ") + QString::number(count));
        for (int i = 1; i <= count; ++i) {
            const QString entry = vip.mid(1 + (i - 1) * 15, 15);
            QString dotted;
            try {
                dotted = DigitsToIP(entry.mid(3, 12));
            } catch (const std::exception &) {
                // An entry that is no address is shown as written; it simply matches no device.
                dotted = entry.mid(3, 12);
            }
            DText(10, Format(QStringLiteral("%3d"), i) + QStringLiteral(". #") + entry.left(3).trimmed() + QStringLiteral("  ") + dotted);
        }
    }
    list.SetPriorityList(vip);
}

void tellNoReaderActive()
{
    if (IntlMode) CMessageDlg(GetIText(450), CmsgOkOnly);
    else MsgBox::Inform(EditionName, QStringLiteral("No Reader is Active !"));
}

} // namespace

void BuildReaderScanList(StationDb &db, TDeviceScanList &list)
{
    try {
        NoReaderActive = true;
        // Built again while the scan runs: the round and what was learned go on.
        list.BeginRebuild();
        struct Resume {
            TDeviceScanList &list;
            ~Resume() { list.EndRebuild(); }
        } resume{list};
        HasOV8000 = false;

        QString clause;
        QVariantMap params;
        const QString stationId = IniCfg.Server.StationID;
        if (!stationId.isEmpty()) {
            clause = QStringLiteral(" where tag_name in (select device_name from comm_station where station_id=:station)");
            params.insert(QStringLiteral("station"), stationId);
            const QString line = QStringLiteral("Filtered by StationID: ") + stationId;
            if (ServerMemoLineHook) ServerMemoLineHook(line);
            DText(10, line);
        }
        if (IniCfg.Server.CommStationClient) fillCommStationList(db);

        TQuery readers(db.Query1.DatabaseName);
        if (db.RunSQL(readers, QStringLiteral("select * from rdrmain ") + clause + QStringLiteral(" order by logical_point "), params, true)) {
            DText(10, QStringLiteral("  Total Controller = ") + QString::number(readers.RecordCount()));
            TQuery side(db.Query1.DatabaseName);
            // Every row is read: inactive rows must not use up the places of active readers
            // further on. The list itself refuses (and the log names) what it cannot hold.
            int row = 1;
            // Units above 16 share the sixteen addresses of one line: only a bus switcher, or a
            // port of its own per bus for readers on the serial line, tells them apart. Without
            // one such a reader cannot be reached as it is set up: polled, it would be addressed
            // as another unit, whose records would be stored under its name. It is left out of
            // the list, and the log names it, the unit it would take and the setting.
            const bool busSwitcher = CommInterfaceType == QLatin1String("OV62") || CommInterfaceType == QLatin1String("OV65");
            QHash<QString, QString> owners; // address + unit of 1 to 16 -> its reader
            QList<std::pair<QString, int>> aliased; // reader and unit, with the address below
            QStringList aliasedAddress;
            for (readers.First(); !readers.Eof(); readers.Next(), ++row) {
                const QString tag = readers.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed();
                const TAddressedDevice device = ReaderRowDevice(readers, tag, 0);
                const QString &type = device.Model, &address = device.Address;
                // The log shows the unit as the row writes it, so a row whose unit is no
                // number shows what it holds.
                const QString point = query_fields::trimmedField(readers, QStringLiteral("Logical_Point"));
                DText(10, QStringLiteral("  ") + QString::number(row) + QStringLiteral(". ") +
                              Format(QStringLiteral("%-12s %-9s "), tag, type) + QStringLiteral("  [") + point +
                              QStringLiteral("]  ") + address);

                // Floor-access rows of a reader are rebuilt from its lift controller; only
                // lift controllers ("0L") keep theirs in the local tables.
                if (localKind() && !type.contains(QLatin1String("0L")))
                    db.RunSQL(side, QStringLiteral("delete from facclvl where reader_tag=:tag"), {{QStringLiteral("tag"), tag}}, false);
                if (type == QLatin1String("OV8000")) HasOV8000 = true;

                const bool modemLinked =
                    db.RunSQL(side, QStringLiteral("select * from mod_rdr where reader_tag=:tag"), {{QStringLiteral("tag"), tag}}, true);
                if (modemLinked) {
                    try {
                        err_log(QStringLiteral("Modem linked reader:[") + tag + QStringLiteral("],") + point);
                    } catch (...) {
                    }
                }

                if (!readers.FieldByName(QStringLiteral("Active")).AsBoolean()) continue;
                const int unit = device.Unit;
                if (unit > 16 && !busSwitcher && !(address.isEmpty() && MultiCommOn)) {
                    aliased.append({tag, unit});
                    aliasedAddress.append(address);
                    continue;
                }
                if (!list.AddDevice(tag, type, address, unit, modemLinked ? 1 : 0,
                                    readers.FieldByName(QStringLiteral("sbar_trans")).AsString(),
                                    readers.FieldByName(QStringLiteral("photo_trans")).AsString(),
                                    readers.FieldByName(QStringLiteral("log_trans")).AsString(),
                                    readers.FieldByName(QStringLiteral("alarm_trans")).AsString())) {
                    DText(999, QStringLiteral("M.BuildR.Add - Failed ") + tag);
                } else if (unit >= 1 && unit <= 16) {
                    owners.insert(address + QLatin1Char('#') + QString::number(unit), tag);
                }
                NoReaderActive = false;
                const QString state = readers.FieldByName(QStringLiteral("State")).AsString().trimmed();
                if (state.compare(QLatin1String("DOWN"), Qt::CaseInsensitive) == 0 ||
                    db.RunSQL(side, QStringLiteral("select * from flrdet where state='DOWN' and point_tag=:tag"),
                              {{QStringLiteral("tag"), tag}}, true))
                    list.SetDown(tag);
            }
            for (qsizetype i = 0; i < aliased.size(); ++i) {
                const auto &[tag, unit] = aliased[i];
                const QString &address = aliasedAddress[i];
                const int addressed = unit >= 1 ? (unit - 1) % 16 + 1 : unit;
                const QString owner = owners.value(address + QLatin1Char('#') + QString::number(addressed));
                const QString line = QStringLiteral("M.BuildR: reader ") + tag + QStringLiteral(" unit ") + QString::number(unit) +
                                     QStringLiteral(" is left out of the scan: it would be addressed as unit ") + QString::number(addressed) +
                                     (address.isEmpty() ? QStringLiteral(" of the serial line") : QStringLiteral(" of ") + address) +
                                     (owner.isEmpty() ? QString() : QStringLiteral(", the unit of reader ") + owner) +
                                     QStringLiteral(", there being no bus switcher ([Comm Setting] InterfaceType OV62 or OV65") +
                                     (address.isEmpty() ? QStringLiteral(", or MultiCommSupport with a port for its bus)") : QStringLiteral(")"));
                DText(999, line);
                if (ServerMemoLineHook) ServerMemoLineHook(line);
            }
            if (NoReaderActive) tellNoReaderActive();
            readers.Close();
        }
        loadPriorityList(list);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<BuildRdrList>") + ExceptionText(e));
    }
}

void GetAutoDialList(StationDb &db)
{
    try {
        AutoDialCount = 0;
        TQuery q(db.Query1.DatabaseName);
        if (db.RunSQL(q, QStringLiteral("select * from modmain"), true)) {
            for (q.First(); !q.Eof() && AutoDialCount < 16; q.Next()) {
                const TField autoField = q.FieldByName(QStringLiteral("Auto"));
                const bool autoDial = localKind() ? autoField.AsBoolean() : autoField.AsString().trimmed() == QLatin1String("Y");
                if (!autoDial) continue;
                AutoDialEntry e;
                e.Tag = q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed().left(12);
                e.TelNo = q.FieldByName(QStringLiteral("Tel_no")).AsString().trimmed().left(20);
                e.Interval = e.IntervalCountdown = q.FieldByName(QStringLiteral("Auto_Interval")).AsInteger();
                e.OnlineSeconds = q.FieldByName(QStringLiteral("Online_time")).AsInteger() * 60;
                e.OnlineStay = q.FieldByName(QStringLiteral("Online_stay")).AsString().left(1);
                e.OnlineCountdown = e.OnlineSeconds;
                AutoDialList[size_t(AutoDialCount + 1)] = e;
                ++AutoDialCount;
            }
            q.Close();
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetAutoDialList>") + ExceptionText(e));
    }
}

QString CommStationAddress(const QString &deviceName)
{
    for (const QString &line : CommStationList)
        if (line.left(12).trimmed() == deviceName) return line.mid(12, 15).trimmed();
    return {};
}
