/*
 * Loads one reader's PIN setup into memory, lets its length change, and stores edited codes and
 * zones together with the reader's time-zone slots. Load fills the lists that later calls rely on:
 * Update takes the number of codes from them and compares the new zones and slots with them to see
 * what to write and whether the timers need a rebuild. Load must therefore have succeeded before
 * Update. Inside Update the order is rows, freed slots, placed zones, timers, commit, then the PIN
 * cache and the lists in memory, so these last two change only after the commit.
 */
#include "readers/PinCodes.h"

#include "core/DbTransaction.h"
#include "access/LevelService.h"
#include "access/LevelSlots.h"
#include "comm/wire/LanCipher.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"


// Works on the trimmed text. At length 4, "12" becomes "0012" and "12345" becomes "2345", so a cut
// drops digits from the front. A length below 1 gives the trimmed code back unchanged.
QString FitPin(const QString &code, int length)
{
    const QString c = code.trimmed();
    if (c.isEmpty() || length < 1) return c;
    if (c.size() >= length) return c.right(length);
    return QString(length - c.size(), QLatin1Char('0')) + c;
}

// The length is held to 1 to 6, so 0 gives "0;_" and 9 gives "000000;_".
QString PinMask(int length) { return QString(qBound(1, length, 6), QLatin1Char('0')) + QStringLiteral(";_"); }

// Outer spaces are ignored, but the two names compared here must match in case.
bool ThreePinModel(const QString &controllerType)
{
    const QString t = controllerType.trimmed();
    return t == QLatin1String("OV4800") || t == QLatin1String("OV4880") || IsCompatModel(t);
}

// Changes the slots in place. With slots A, B, A, C and a new zone D, slot 0 holds A, which stands
// again in slot 2, so D replaces that second A and the result is A, B, D, C. With A, B, C, E no
// zone repeats, so D ends up in Unplaced.
TPinPlacement PlacePinZones(QStringList &slots, const QStringList &zones, const QString &freeWord)
{
    TPinPlacement result;
    // With an empty slot list this is -1, so no slot is scanned and a zone that needs one is
    // reported as unplaced.
    const int last = int(slots.size()) - 1;
    for (const QString &raw : zones) {
        const QString zone = raw.trimmed();
        if (zone.isEmpty() || zone == freeWord || zone == QLatin1String("No Acc")) continue;
        bool held = false;
        // Looks at the slots as they are now, including zones placed earlier in this call, so two
        // codes with the same zone take one slot.
        for (const QString &s : slots) held = held || s.trimmed() == zone;
        if (held) continue;
        int target = -1;
        for (int k = 0; k <= last && target < 0; ++k) {
            const QString s = slots[k].trimmed();
            if (s.isEmpty() || s == freeWord || s == QLatin1String("No Acc")) {
                target = k;
                break;
            }
            if (k == last) break;
            for (int later = k + 1; later <= last; ++later)
                if (slots[later].trimmed() == s) {
                    target = later;
                    break;
                }
        }
        // Scanning goes on with the next zone, because a later one may already be held and need no
        // new slot.
        if (target < 0) {
            result.Unplaced << zone;
            continue;
        }
        slots[target] = zone;
        result.Changed = true;
    }
    return result;
}

TPinCodes::TPinCodes(StationDb &db, bool sqlDatabase) : db_(db), sql_(sqlDatabase) {}

// The twenty-code option is tested first, so it wins over a three-code model. The number offered
// does not limit what is stored: Load reads at least ten codes for a three-code model too, and
// Update writes back as many as were loaded.
int TPinCodes::OfferedCodes() const
{
    if (twenty_) return 20;
    return ThreePinModel(ControllerType) ? 3 : 10;
}

// The members are overwritten as the reading goes on, so after a false answer they may hold a mix
// of old and new values and must not be saved.
bool TPinCodes::Load(const QString &tag)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return false;
        auto f = [&q](const QString &name) { return q.FieldByName(name).AsString().trimmed(); };
        Tag = f(QStringLiteral("Tag_Name"));
        ControllerType = f(QStringLiteral("Controller_Type"));
        AutoLRTz = f(QStringLiteral("Auto_LR_TZ"));
        AutoPinTz = f(QStringLiteral("Auto_Pin_TZ"));
        bool ok = false;
        PinLength = f(QStringLiteral("Pin_Length")).toInt(&ok);
        // A number above 6 is cut to 6, while a blank, non-numeric, zero or negative value falls
        // back to 4. So 8 becomes 6 and 0 becomes 4.
        if (!ok || PinLength < 1 || PinLength > 6) PinLength = ok && PinLength > 6 ? 6 : 4;
        Codes.clear();
        Zones.clear();
        AccTz.clear();
        const QString freeWord = NoAccWord();
        for (int i = 0; i < 10; ++i) {
            Codes << f(QStringLiteral("Pin_Entry%1").arg(i));
            const QString z = f(QStringLiteral("Pin_EntryTZ%1").arg(i));
            // A blank zone is kept as the free word, the form the zones are compared in later. The
            // slots read below stay as stored, since PlacePinZones accepts a blank slot as free.
            Zones << (z.isEmpty() ? freeWord : z);
            AccTz << f(QStringLiteral("Acc_TZ%1").arg(i));
        }
        twenty_ = !sql_ && IniCfg.Options.PinOnly20;
        if (twenty_) {
            TQuery p(db_.Database1.DatabaseName);
            if (!db_.RunSQL(p, QStringLiteral("select * from RdrPin20 where tag_name=:t"), {{QStringLiteral("t"), Tag}}, true)) {
                // A false answer with the query open means the reader has no row yet, and one is
                // added below. With the query closed the read itself failed, and adding a row
                // would be wrong.
                if (!p.Active()) return false;
                QString cols, values;
                QVariantMap params{{QStringLiteral("t"), Tag}, {QStringLiteral("f"), freeWord}};
                for (int i = 10; i < 20; ++i) {
                    cols += QStringLiteral(",pin_entryTZ%1").arg(i);
                    values += QStringLiteral(",:f");
                }
                // The ten zone columns share the one parameter :f. The row is read again after the
                // insert because the loop below takes its fields from this query.
                if (!db_.RunSQL(p, QStringLiteral("insert into RdrPin20(tag_name") + cols + QStringLiteral(") values(:t") + values + QLatin1Char(')'),
                                params, false) ||
                    !db_.RunSQL(p, QStringLiteral("select * from RdrPin20 where tag_name=:t"), {{QStringLiteral("t"), Tag}}, true))
                    return false;
            }
            for (int i = 10; i < 20; ++i) {
                Codes << p.FieldByName(QStringLiteral("pin_entry%1").arg(i)).AsString().trimmed();
                const QString z = p.FieldByName(QStringLiteral("pin_entryTZ%1").arg(i)).AsString().trimmed();
                Zones << (z.isEmpty() ? freeWord : z);
            }
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Pin.Load> ") + ExceptionText(e));
        return false;
    }
}

// The length is clamped to 1 to 6. On the server database PinLength changes only after the row was
// written; on local tables the new length stays in memory until Update stores it.
bool TPinCodes::SetLength(int length)
{
    const int l = qBound(1, length, 6);
    if (sql_) {
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("update rdrmain set pin_length=:l where tag_name=:t"),
                        {{QStringLiteral("l"), l}, {QStringLiteral("t"), Tag}}, false)) {
            DText(999, (l > PinLength ? QStringLiteral("<SpinUp> ") : QStringLiteral("<SpinDown> ")) + Tag);
            return false;
        }
    }
    PinLength = l;
    return true;
}

// Throws when a read fails instead of answering a short list, because Update would then free a
// slot that a point still needs. Zones used by access levels are not collected here; Update asks
// about them separately.
QStringList TPinCodes::zonesOthersUse()
{
    // Zones that the reader's points arm or switch in and its automatic zones: their slots
    // were placed for them, not for a level, and stay.
    QStringList zones{AutoLRTz, AutoPinTz};
    TQuery q(db_.Database1.DatabaseName);
    const QVariantMap p{{QStringLiteral("r"), Tag}};
    if (!db_.RunSQL(q, QStringLiteral("select arming_tz from input where AttachDevice=:r"), p, true) && !q.Active())
        throw EDatabaseError(QStringLiteral("the inputs of ") + Tag + QStringLiteral(" were not read"));
    for (q.First(); q.Active() && !q.Eof(); q.Next()) zones << q.Fields(0).AsString().trimmed();
    if (!db_.RunSQL(q, QStringLiteral("select auto_activation_tz from output where AttachDevice=:r"), p, true) && !q.Active())
        throw EDatabaseError(QStringLiteral("the outputs of ") + Tag + QStringLiteral(" were not read"));
    for (q.First(); q.Active() && !q.Eof(); q.Next()) zones << q.Fields(0).AsString().trimmed();
    // Points without a zone add blank names; left in, they would make a blank slot count as used.
    zones.removeAll(QString());
    return zones;
}

// Leaving before Commit gives up the whole save, so each check that can refuse it stands before
// that call. Zones that found no slot do not refuse it: the answer is still true.
bool TPinCodes::Update(const QStringList &codes, const QStringList &zones)
{
    try {
        // This is 10 or 20 after a successful Load, and the loops below index the passed lists up
        // to it. Shorter lists are refused before anything is written; extra entries are ignored.
        const int n = int(Codes.size());
        if (codes.size() < n || zones.size() < n) return false;
        const QString freeWord = NoAccWord();
        const QString what = Tag + QStringLiteral(" Pin Codes");
        // Codes, zones (and the local row's length), the zone slots and the timer slots go
        // together, so a failure changes nothing.
        TDbTransaction transaction(db_);
        QString sql = QStringLiteral("update rdrmain set  ");
        QVariantMap p{{QStringLiteral("t"), Tag}};
        for (int i = 0; i < 10; ++i) {
            // The number fills each %1, so i = 3 gives "pin_entry3=:c3, pin_entrytz3=:z3, ". The
            // comma and space left at the end are cut off by chop(2).
            sql += QStringLiteral("pin_entry%1=:c%1, pin_entrytz%1=:z%1, ").arg(i);
            p.insert(QStringLiteral("c%1").arg(i), codes[i].trimmed());
            p.insert(QStringLiteral("z%1").arg(i), zones[i].trimmed());
        }
        // On the server database SetLength has already stored the length.
        if (!sql_) {
            sql += QStringLiteral("pin_length=:l, ");
            p.insert(QStringLiteral("l"), PinLength);
        }
        sql.chop(2);
        sql += QStringLiteral(" where tag_name=:t");
        TQuery q(db_.Database1.DatabaseName);
        bool saved = db_.RunSQL(q, sql, p, false);
        if (saved && twenty_) {
            QString more = QStringLiteral("update RdrPin20 set ");
            QVariantMap m{{QStringLiteral("t"), Tag}};
            for (int i = 10; i < 20; ++i) {
                more += QStringLiteral("pin_entry%1=:c%1, pin_entryTZ%1=:z%1, ").arg(i);
                m.insert(QStringLiteral("c%1").arg(i), codes[i].trimmed());
                m.insert(QStringLiteral("z%1").arg(i), zones[i].trimmed());
            }
            more.chop(2);
            saved = db_.RunSQL(q, more + QStringLiteral(" where tag_name=:t"), m, false);
        }
        // Works on a copy, so AccTz still shows the stored slots when the changed ones are picked
        // out below.
        QStringList slots = AccTz;
        bool freed = false;
        if (saved && !sql_) {
            // Slots are freed before the new zones are placed so that those zones can use them.
            // The list does not count PIN zones, so a slot used by a PIN code alone can be freed
            // here; the placement below gives the zone a slot again if it is still wanted.
            const QStringList kept = zonesOthersUse();
            for (QString &s : slots)
                if (s != freeWord && !kept.contains(s) && !CallIsTzInAccLvl(Tag, s)) {
                    s = freeWord;
                    freed = true;
                }
        }
        const TPinPlacement placed = saved ? PlacePinZones(slots, sql_ ? zones.mid(0, 10) : zones.mid(0, n), freeWord) : TPinPlacement{};
        for (int i = 0; i < 10 && saved; ++i) {
            // A slot that was freed and then given the same zone again needs no write.
            if (slots[i] == AccTz[i]) continue;
            saved = db_.RunSQL(q, QStringLiteral("update rdrmain set  Acc_tz%1=:z where tag_name=:t").arg(i),
                               {{QStringLiteral("z"), slots[i]}, {QStringLiteral("t"), Tag}}, false);
        }
        if (!saved) {
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + what + QStringLiteral(" not saved."), MsgBox::Error);
            return false;
        }
        // The rebuild reads the PIN-entry zones as well as the slots: a changed PIN zone
        // needs its timers even when its slot was already there.
        bool zonesChanged = false;
        for (int i = 0; i < 10 && i < n; ++i) zonesChanged = zonesChanged || zones[i].trimmed() != Zones[i];
        // Runs after the rows and slots are written and before the commit, so a refusal by the
        // timers also gives up the codes.
        if ((freed || placed.Changed || zonesChanged) && !RebuildTimers(Tag)) {
            TellSlotRefusal(what);
            return false;
        }
        try {
            transaction.Commit();
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<Pin.Update> ") + ExceptionText(e));
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + what + QStringLiteral(" not saved."), MsgBox::Error);
            return false;
        }
        // The cache follows what is stored.
        for (int i = 0; i < n; ++i) CallUpdatePINEntryArray(Codes[i], codes[i].trimmed());
        for (int i = 0; i < int(placed.Unplaced.size()); ++i)
            MsgBox::Inform(EditionName, QStringLiteral("Access Time Zone DB Full !"), MsgBox::Error);
        // The cache calls above needed the old codes, so the lists are replaced only now. They
        // become the baseline for the next Update.
        for (int i = 0; i < n; ++i) {
            Codes[i] = codes[i].trimmed();
            Zones[i] = zones[i].trimmed();
        }
        AccTz = slots;
        return true;
    } catch (const std::exception &e) {
        // A failed read in zonesOthersUse also ends here, before the commit.
        DText(999, QStringLiteral("<Pin.Update> ") + ExceptionText(e));
        MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + Tag + QStringLiteral(" Pin Codes not saved."), MsgBox::Error);
        return false;
    }
}
