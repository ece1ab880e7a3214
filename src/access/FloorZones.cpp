/*
 * Maintains the flrzone table of floor zones, each with a name, four from/to floor ranges and a
 * two-digit number. A new zone starts in Propose, which fills in a free number and default ranges,
 * and is stored by Update with isNew set. Editing goes through Update too, which compares the
 * stored ranges with the new ones and calls SendToLifts when they differ. The facclvl table links
 * zones to levels and lifts: SendToLifts finds its targets there, and Delete refuses a zone that a
 * row there still uses. Numbers 01 and 02 can be neither edited nor deleted here.
 */
#include "access/FloorZones.h"

#include "access/SlotHolds.h"

#include "comm/commands/UserCommands.h"
#include "core/AdminMessages.h"
#include "core/CmsgLayout.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"

#include <QSet>

namespace {
// The order is shared with Ranges and with the parameters :r0 to :r7 in Update: even indexes are a
// From, odd ones its To, so Ranges[2] and Ranges[3] are From2 and To2. Reordering one without the
// others would store floors in the wrong columns.
const char *const kRangeFields[8] = {"From1", "To1", "From2", "To2", "From3", "To3", "From4", "To4"};

// The query must stand on a row. Values are trimmed so that later text comparisons of names,
// ranges and numbers are not upset by padding.
TFloorZone readZone(const TQuery &q)
{
    TFloorZone z;
    z.Name = q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed();
    for (int i = 0; i < 8; ++i) z.Ranges[i] = q.FieldByName(QLatin1String(kRangeFields[i])).AsString().trimmed();
    z.FzNo = q.FieldByName(QStringLiteral("FzNo")).AsString().trimmed();
    return z;
}
} // namespace

TFloorZones::TFloorZones(StationDb &db, bool sqlDatabase) : db_(db), sql_(sqlDatabase) {}

// Zone numbers are compared as text, so the leading zero matters: 3 gives "03", 12 gives "12".
QString TFloorZones::FloorZoneNo(int n) { return n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n); }

bool TFloorZones::Protect2Fz(const QString &fzNo)
{
    const QString n = fzNo.trimmed();
    return n == QLatin1String("01") || n == QLatin1String("02");
}

// An empty list means either no zones or a failed read; the caller cannot tell which.
QList<TFloorZone> TFloorZones::Zones()
{
    QList<TFloorZone> zones;
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from flrzone order by tag_name"), true)) return zones;
    for (q.First(); !q.Eof(); q.Next()) zones << readZone(q);
    return zones;
}

// False covers both a missing zone and a failed read, and then zone is left untouched.
bool TFloorZones::Find(const QString &name, TFloorZone &zone)
{
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from flrzone where tag_name=:n"), {{QStringLiteral("n"), name.trimmed()}}, true))
        return false;
    zone = readZone(q);
    return true;
}

// Only fills in the record; nothing is stored and no number is reserved until Update inserts it.
bool TFloorZones::Propose(TFloorZone &zone)
{
    const QList<TFloorZone> zones = Zones();
    // Per-controller numbering on the server lifts the limit: the zone's own number is
    // then only a default.
    if ((!sql_ || !LocalFZOn) && zones.size() >= 64) {
        TellOperator(QStringLiteral("Maximum 64 Floor Zones Only."), 718);
        return false;
    }
    QSet<QString> taken;
    for (const TFloorZone &z : zones) taken.insert(z.FzNo);
    // A number a lift's cards may still carry, from a zone since deleted, is not given to a
    // new zone: those cards would select its floors.
    if (!(sql_ && LocalFZOn)) {
        // If the held numbers cannot be read, no zone is proposed, since the number picked might
        // be one that cards still carry.
        try {
            taken.unite(HeldSlotsAtAnyReader(db_, TSlotKind::FloorNo));
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<FlrZone.Propose> ") + ExceptionText(e));
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: floor zone numbers not read."), MsgBox::Error);
            return false;
        }
    }
    zone = TFloorZone{};
    // 65 lies just past the searched range and remains when none of 03 to 64 is free. With 01, 02,
    // 03 and 05 taken, the loop stops at 04.
    zone.FzNo = QStringLiteral("65");
    for (int n = 3; n <= 64; ++n)
        if (!taken.contains(FloorZoneNo(n))) {
            zone.FzNo = FloorZoneNo(n);
            break;
        }
    // The name is a suggestion built from the zone count, so it may already exist; Update refuses
    // a duplicate when the zone is new.
    zone.Name = QStringLiteral("Fzone") + QString::number(zones.size() + 1);
    zone.Ranges.fill(QStringLiteral("00"));
    return true;
}

// True means the row was written, even if some lifts could not be reached afterwards. An existing
// zone is found by name and only its ranges change, so neither a rename nor a new number passes
// through here.
bool TFloorZones::Update(const TFloorZone &zone, bool isNew)
{
    try {
        const QString name = zone.Name.trimmed();
        if (name.isEmpty()) {
            if (!sql_) TellOperator(QStringLiteral("Floor Zone Name Is Blank !"), 720, QStringLiteral(" !"), MsgBox::Error);
            return false;
        }
        if (!IsOneLineText(name)) {
            TellOperator(NotOneLineMessage(name), 0, {}, MsgBox::Error);
            return false;
        }
        QVariantMap p{{QStringLiteral("n"), name}};
        for (int i = 0; i < 8; ++i) p.insert(QStringLiteral("r%1").arg(i), zone.Ranges[i].trimmed());
        TQuery q(db_.Database1.DatabaseName);
        if (isNew) {
            TFloorZone existing;
            if (Find(name, existing)) {
                if (IntlMode) CMessageDlg(name + QLatin1Char(' ') + GetIText(845), CmsgOkOnly);
                else MsgBox::Inform(EditionName, name + QStringLiteral(" Already Defined."), MsgBox::Error);
                return false;
            }
            p.insert(QStringLiteral("no"), zone.FzNo);
            QString sql = QStringLiteral("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo");
            sql += sql_ ? QStringLiteral(", Spare) values (:n, :r0, :r1, :r2, :r3, :r4, :r5, :r6, :r7, :no, '')")
                        : QStringLiteral(") values (:n, :r0, :r1, :r2, :r3, :r4, :r5, :r6, :r7, :no)");
            if (db_.RunSQL(q, sql, p, false)) return true;
        } else {
            TFloorZone stored;
            // The old row is read before the update because the comparison below needs the ranges
            // as they were.
            if (!Find(name, stored) || Protect2Fz(stored.FzNo)) return false;
            if (db_.RunSQL(q, QStringLiteral("update flrzone set From1=:r0, To1=:r1, From2=:r2, To2=:r3, From3=:r4, To3=:r5, "
                                             "From4=:r6, To4=:r7 where tag_name=:n"),
                           p, false)) {
                bool changed = false;
                for (int i = 0; i < 8; ++i) changed |= stored.Ranges[i] != zone.Ranges[i].trimmed();
                // Saving unchanged ranges sends nothing to the lifts.
                if (changed) {
                    const QStringList failed = SendToLifts(name);
                    if (!failed.isEmpty())
                        TellOperator(QStringLiteral("Fail to Send : ") + failed.join(QLatin1Char(',')), 549,
                                     QStringLiteral(" : ") + failed.join(QLatin1Char(',')), MsgBox::Error);
                }
                return true;
            }
        }
        // Reached when the insert or the update itself failed; the refusals above have already
        // returned.
        MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + name + QStringLiteral(" not saved."), MsgBox::Error);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FlrZone.Update> ") + ExceptionText(e));
    }
    return false;
}

// Returns the lifts where sending failed; an empty list also results when no level uses the zone.
QStringList TFloorZones::SendToLifts(const QString &zone)
{
    QStringList lifts, failed;
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select distinct reader_tag from facclvl where flr_zone=:z order by reader_tag"),
                   {{QStringLiteral("z"), zone.trimmed()}}, true))
        for (q.First(); !q.Eof(); q.Next()) lifts << q.Fields(0).AsString().trimmed();
    // The names were collected first because q is reused here for the controller type, which would
    // end the walk through the first result.
    for (const QString &lift : std::as_const(lifts)) {
        // A reader missing from rdrmain, or whose type lacks "0L", is skipped and not counted as
        // failed.
        if (!db_.RunSQL(q, QStringLiteral("select controller_type from rdrmain where tag_name=:t"), {{QStringLiteral("t"), lift}}, true) ||
            !q.Fields(0).AsString().contains(QLatin1String("0L")))
            continue;
        const TReaderTarget t = TReaderTarget::One(lift);
        DText(10, QStringLiteral("FlrZone ") + zone + QStringLiteral(" to ") + lift);
        TSendCommandArgs args;
        args.Report = Report;
        if (!Commands || !Commands->Send_Command(26, t, args)) failed << lift;
    }
    return failed;
}

bool TFloorZones::Delete(const QString &name)
{
    try {
        TFloorZone zone;
        if (!Find(name, zone) || Protect2Fz(zone.FzNo)) return false;
        TQuery q(db_.Database1.DatabaseName);
        const bool used = db_.RunSQL(q, QStringLiteral("select * from facclvl where flr_zone=:z"), {{QStringLiteral("z"), zone.Name}}, true);
        // RunSQL returns false for no rows as well as for an error. An inactive query marks the
        // error, and the zone is then kept because its use is unknown.
        if (!used && !q.Active()) {
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + zone.Name + QStringLiteral(" not deleted."), MsgBox::Error);
            return false;
        }
        if (used) {
            // Only the level in the first row found is named, though others may use the zone too.
            const QString level = q.FieldByName(QStringLiteral("Facc_Tag")).AsString().trimmed();
            TellOperator(zone.Name + (sql_ ? QStringLiteral(" is used by ") : QStringLiteral(" Used By ")) + level, 719,
                         QStringLiteral(" : ") + zone.Name);
            return false;
        }
        const QString question = sql_ ? QStringLiteral("Delete ") + zone.Name + QStringLiteral(" ?") : QStringLiteral("Delete Record ?");
        // The operator is asked last, once the zone is known to be unprotected and unused.
        if (!AskOperator(question, GetIText(496) + QStringLiteral(" ?"), MsgBox::Question)) return false;
        if (db_.RunSQL(q, QStringLiteral("delete from flrzone where tag_name=:z"), {{QStringLiteral("z"), zone.Name}}, false)) return true;
        MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + zone.Name + QStringLiteral(" not deleted."), MsgBox::Error);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FlrZone.Del> ") + ExceptionText(e));
    }
    return false;
}
