/*
 * Stores door settings in the rdrmain rows of a target and then sends the matching commands; a
 * failed write stops the send. Send and ResetAntiPB share Save, the audit row and the private
 * send, which records its codes in Sent. The anti-passback reset is two rounds of store and send,
 * the second run at once or from a timer after a rest. Erase and pulse open change no reader rows:
 * they go to the command layer or, for a pulse to all readers with the mini-server option, to the
 * server station.
 */
#include "readers/RdrControl.h"

#include "comm/wire/LanCipher.h"
#include "core/AdminMessages.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/PollingHold.h"
#include "core/StatusWindow.h"
#include "core/TypedServices.h"
#include "platform/Query.h"

#include <QTimer>
#include <memory>

namespace {

QString onOff(bool on, bool intl)
{
    if (intl) return GetIText(on ? 288 : 289);
    return on ? QStringLiteral("On") : QStringLiteral("Off");
}

// The logical columns as the kind names them.
QString col(const char *local, const char *server)
{
    // The local names contain blanks and so need the double quotes; the server names have
    // underscores and go in bare.
    return SqlDatabaseKind() ? QLatin1String(server) : QLatin1Char('"') + QLatin1String(local) + QLatin1Char('"');
}

// The where clause of a target's readers and its parameters.
QString targetWhere(const TTargetChoice &choice, QVariantMap &params)
{
    // AllReaders is tested first and wins over SelectedOnly. Its empty clause makes the caller's
    // update reach every row of rdrmain.
    if (choice.AllReaders) return {};
    if (choice.SelectedOnly) {
        params.insert(QStringLiteral("y"), ReaderYesNo(true));
        return QStringLiteral(" where selected=:y");
    }
    params.insert(QStringLiteral("t"), choice.Tag);
    return QStringLiteral(" where tag_name=:t");
}

} // namespace

QString ControlSignalText(const TDoorSettings &s, bool intl)
{
    // The bound keeps the index inside both four-entry tables, whatever number the settings carry.
    const int apb = qBound(0, s.AntiPB, 3);
    if (intl) {
        static const int apbText[4] = {289, 84, 24, 793};
        return GetIText(831) + QLatin1Char('=') + onOff(s.LockRelease, true) + QStringLiteral(", ") + GetIText(833) +
               QLatin1Char('=') + onOff(s.Inhibit, true) + QStringLiteral(", ") + GetIText(832) + QLatin1Char('=') +
               onOff(s.PinMode, true) + QStringLiteral(", ") + GetIText(834) + QLatin1Char('=') + GetIText(apbText[apb]);
    }
    // The mode texts end in a blank of their own. Lock release on and AntiPB 2 give "PL=On IA=Off
    // PM=Off AP=Tmr " with that blank at the end.
    static const char *const apbText[4] = {"AP=Off ", "AP=Rdr ", "AP=Tmr ", "AP=4Rdr "};
    return QStringLiteral("PL=") + onOff(s.LockRelease, false) + QStringLiteral(" IA=") + onOff(s.Inhibit, false) +
           QStringLiteral(" PM=") + onOff(s.PinMode, false) + QLatin1Char(' ') + QLatin1String(apbText[apb]);
}

TRdrControl::TRdrControl(StationDb &db) : db_(db) {}

TDoorSettings TRdrControl::Load(const QString &tag)
{
    TDoorSettings s;
    // An exception halfway keeps the settings read so far and leaves the rest Off, so the caller
    // still gets a usable value.
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return s;
        const bool sql = SqlDatabaseKind();
        auto on = [&](const char *local, const char *server) { return q.FieldByName(QLatin1String(sql ? server : local)).AsBoolean(); };
        s.LockRelease = on("Permanent Lock Release", "Permanent_Lock_Release");
        s.Inhibit = on("Inhibit Access", "Inhibit_Access");
        s.PinMode = on("Pin Mode", "Pin_Mode");
        const QString apb = q.FieldByName(QLatin1String(sql ? "Anti_PB" : "Anti PB")).AsString().trimmed();
        // Anything but "1", "2" or "3" counts as Off, an empty field included.
        s.AntiPB = apb == QLatin1String("1") ? 1 : apb == QLatin1String("2") ? 2 : apb == QLatin1String("3") ? 3 : 0;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RdrCtrl.Show> ") + ExceptionText(e));
    }
    return s;
}

bool TRdrControl::Save(const TDoorSettings &s, const TTargetChoice &choice)
{
    QVariantMap p{{QStringLiteral("pl"), ReaderYesNo(s.LockRelease)},
                  {QStringLiteral("ia"), ReaderYesNo(s.Inhibit)},
                  {QStringLiteral("pm"), ReaderYesNo(s.PinMode)},
                  {QStringLiteral("ap"), QString::number(qBound(0, s.AntiPB, 3))}};
    // targetWhere adds the target's own parameter to p while this text is built, so p is complete
    // only after this statement and must not be handed on earlier.
    const QString sql = QStringLiteral("update rdrmain set ") + col("Permanent Lock Release", "permanent_lock_release") +
                        QStringLiteral("=:pl, ") + col("Inhibit Access", "inhibit_access") + QStringLiteral("=:ia, ") +
                        col("Pin Mode", "pin_mode") + QStringLiteral("=:pm, ") + col("Anti PB", "anti_pb") + QStringLiteral("=:ap") +
                        targetWhere(choice, p);
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, sql, p, false)) return true;
    DText(999, QStringLiteral("<RdrCtrl.Save> the reader settings were not stored; nothing sent"));
    MsgBox::Inform(EditionName, QStringLiteral("Reader settings not saved, nothing sent."), MsgBox::Error);
    return false;
}

// Writes the anti-passback column alone, so the reset can put a passing mode over the one Save has
// just stored without touching the other three settings.
bool TRdrControl::storeAntiPB(const QString &mode, const TTargetChoice &choice)
{
    QVariantMap p{{QStringLiteral("ap"), mode}};
    const QString sql = QStringLiteral("update rdrmain set ") + col("Anti PB", "anti_pb") + QStringLiteral("=:ap") + targetWhere(choice, p);
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, sql, p, false)) return true;
    DText(999, QStringLiteral("<RdrCtrl.ResetAPB> the anti-passback mode was not stored; nothing sent"));
    MsgBox::Inform(EditionName, QStringLiteral("Reader settings not saved, nothing sent."), MsgBox::Error);
    return false;
}

bool TRdrControl::send(quint8 code, const TTargetChoice &choice)
{
    // Noted before the command layer is looked at, so Sent also holds a code that could not go
    // out.
    Sent << code;
    if (!Commands) {
        DText(999, QStringLiteral("<RdrCtrl> no command layer for ") + QString::number(code));
        return false;
    }
    return Commands->Send_Command(code, choice.Target(), {});
}

bool TRdrControl::Send(const TDoorSettings &s, const TTargetChoice &choice)
{
    Sent.clear();
    const QString cs = ControlSignalText(s, IntlMode);
    // Without stored rows there is neither an audit row nor a command.
    if (!Save(s, choice)) return false;
    // The audit row follows the save it describes.
    AuditReaderCommand(db_, InIntern(286, QStringLiteral("Send Ctrl Signal")), cs, choice, cs + QStringLiteral(" to selected: "));
    // 12 follows only when 14 went through and PIN mode is on, so a full send with PIN mode leaves
    // 14 and 12 in Sent.
    bool ok = send(14, choice);
    if (ok && s.PinMode) ok = send(12, choice);
    if (ok) ShowSuccess();
    return ok;
}

bool TRdrControl::ResetAntiPB(const TDoorSettings &s, const TTargetChoice &choice,
                              const std::function<TLineJobs::TKeptLine()> &keepLine)
{
    Sent.clear();
    const QString cs = ControlSignalText(s, IntlMode);
    // Save stores the chosen mode and storeAntiPB at once overwrites it with 0, so the rows hold 0
    // when the first 25 goes out. If either write fails, nothing is audited or sent.
    if (!Save(s, choice) || !storeAntiPB(QStringLiteral("0"), choice)) return false;
    AuditReaderCommand(db_, InIntern(286, QStringLiteral("Reset APB")), cs, choice, cs + QStringLiteral(" to selected: "));
    const bool first = send(25, choice);
    // CurrentDeviceVersion may be unset, and calling an empty std::function throws, so it is
    // tested before the call. The rest is taken even when the first send failed.
    if (LanLoginMode == 1 && CurrentDeviceVersion && IsLanCipherModel(CurrentDeviceVersion().left(10))) {
        // The rest is a state: the station is served meanwhile, no poll frame reaches the
        // controller, and the line stays this command's until the second send.
        const TLineJobs::TKeptLine finished = keepLine ? keepLine() : TLineJobs::TKeptLine{};
        // Shared because this call returns before the rest is over: its own reference goes then,
        // and the timer's copy keeps the hold alive.
        auto pollingOff = std::make_shared<TPollingHold>();
        // The timer works on a copy of this object, so the dialog's instance may be gone by then,
        // but the database and the command layer behind the copy must still exist. The second 25
        // is recorded in the copy's Sent, not in the caller's.
        QTimer::singleShot(RestMs, [self = *this, s, choice, first, finished, pollingOff]() mutable {
            DText(20, QStringLiteral("APB - Rest"));
            // Without keepLine there is no hold to ask, and the second half goes on unchecked.
            if (finished && !finished.Held()) {
                // The line went down during the rest and the reset was reported failed: polling
                // is given back as it was, for the line's return.
                DText(999, QStringLiteral("<RdrCtrl.ResetAPB> the line went down during the rest; the second send is not made"));
                pollingOff.reset();
                return;
            }
            // Stays false when the second half throws, so the code below still gives polling back
            // and reports a failure to the waiting job.
            bool both = false;
            try {
                both = self.resetSecondHalf(s, choice, first);
            } catch (const std::exception &e) {
                DText(999, QStringLiteral("<RdrCtrl.ResetAPB> ") + ExceptionText(e));
            }
            // Polling is given back before the outcome is reported, so whoever hears it no longer
            // runs under this hold.
            pollingOff.reset();
            if (finished) finished(both);
        });
        return first;
    }
    return resetSecondHalf(s, choice, first);
}

// Stores the settings with the second mode, then sends 25 again. The rows are written even when
// the first send failed, so they do not stay at the 0 of the first half; the second send and the
// success box need both halves to go well.
bool TRdrControl::resetSecondHalf(const TDoorSettings &s, const TTargetChoice &choice, bool first)
{
    // The second mode is 1 unless the SQL database is used and the type contains OV55 or OV58.
    // With AntiPB 3, an OV5506A there gets "3", while on a local database it gets "1".
    QString second = QStringLiteral("1");
    if (SqlDatabaseKind()) {
        const QString type = GetControllerType(db_, choice.Tag);
        if (type.contains(QLatin1String("OV55")) || type.contains(QLatin1String("OV58"))) second = QString::number(qBound(0, s.AntiPB, 3));
    }
    if (!Save(s, choice) || !storeAntiPB(second, choice)) return false;
    const bool both = first && send(25, choice);
    if (both) ShowSuccess();
    return both;
}

bool EraseReaderDB(StationDb &db, TCommandSender *commands, bool transactions, TTargetChoice choice)
{
    // Changes only this function's own copy. A caller who passed all readers gets the selected
    // ones if that flag is set, else the one reader in Tag.
    choice.AllReaders = false;
    AuditReaderCommand(db, InIntern(316, QStringLiteral("Erase DB")), QString(), choice, QStringLiteral("to selected: "));
    bool ok = true;
    if (transactions) {
        ok = commands && commands->Send_Command(18, choice.Target(), {});
    }
    if (ok) ShowSuccess();
    return ok;
}

bool PulseDoorOpen(StationDb &db, TCommandSender *commands, const TTargetChoice &choice)
{
    // This way out writes no audit row and sends no command from here; true means the job was
    // handed over, not that doors opened.
    if (MiniSvrOn && choice.AllReaders) {
        // The server station carries the job out, so this station polls again.
        ScanningOn = true;
        IStatusWindow *status = Service<IStatusWindow>();
        if (status) status->Show();
        QStringList down;
        TQuery q(db.Database1.DatabaseName);
        if (db.RunSQL(q, QStringLiteral("select point_tag from flrdet where point_type='Reader' and state='DOWN'"), true))
            for (q.First(); !q.Eof(); q.Next()) down << q.FieldByName(QStringLiteral("point_tag")).AsString().trimmed();
        if (status) status->AddLine(QStringLiteral("> Pulse Open to All Controllers:"));
        if (IStationLink *link = Service<IStationLink>()) link->SendToServer(QStringLiteral("$7"), QString());
        if (status && !down.isEmpty())
            status->AddLine(QStringLiteral("> ") + QStringLiteral("> Failed to connect: ") + down.join(QStringLiteral(", ")));
        return true;
    }
    AuditReaderCommand(db, InIntern(330, QStringLiteral("Pulse Door Open")), QString(), choice, QStringLiteral("to selectd: "));
    // Without a command layer the result is false and no success box comes, though the audit row
    // is already written.
    const bool ok = commands && commands->Send_Command(13, choice.Target(), {});
    if (ok) ShowSuccess();
    return ok;
}
