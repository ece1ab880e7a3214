/*
 * Decides which time zones and timers sit in the numbered slots of a reader's rdrmain row, and
 * keeps the timer list in step with the zones. Most operations run as a body handed to onReader,
 * which reads the row, lets the body change a copy, then writes the changed columns and commits. A
 * body answering 0 rolls everything back. The slot rules work on the copy in memory, with zone
 * rows from tzones cached for one operation. Slots held after a removal are neither given to
 * another zone nor cleared by a rebuild. The sql flag selects between two older sets of rules and
 * message texts.
 */
#include "access/SlotCompiler.h"

#include "access/SlotHolds.h"

#include "core/DbTransaction.h"
#include "comm/commands/SlotLookups.h"
#include "core/CmsgLayout.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"
#include "platform/QueryFields.h"

#include <QSet>

namespace {

using query_fields::trimmedField;

QString accCol(int i) { return QStringLiteral("Acc_TZ") + QString::number(i); }
QString timerCol(int i) { return QStringLiteral("Timer") + QString::number(i); }
QString pinTzCol(int i) { return QStringLiteral("Pin_EntryTZ") + QString::number(i); }

// How one of the rebuild's zone fields reports a zone that is missing or a timer that does
// not fit: the two kinds grew different texts over time.
struct ZoneField {
    QString zone;
    enum Kind { AccSlot, PinEntry, AutoPin, AutoLR } kind;
};

// Only the SQL path's PinEntry and AutoLR fields get the text with the blank before its single
// mark. An AccSlot field names its zone on both paths.
QString missingText(const ZoneField &f, bool sql)
{
    if (f.kind == ZoneField::AccSlot) return QStringLiteral("Cannot find Time Zone: ") + f.zone;
    if (!sql || f.kind == ZoneField::AutoPin) return QStringLiteral("Cannot find Time Zone!!");
    return QStringLiteral("Cannot find Time Zone !");
}

// The exception differs from missingText: here PinEntry keeps the common text on the SQL path,
// while AutoPin takes the other one.
QString noRoomText(const ZoneField &f, bool sql)
{
    if (!sql || f.kind == ZoneField::PinEntry) return QStringLiteral("Fail to add timer to reader!!");
    return QStringLiteral("Fail to add timer to reader !");
}

// The level a slot is freed or taken for; the callers that are no level pass a blank or
// the free word.
QString slotOwnerLevel(const QString &accLevel)
{
    // Both the current free word and the literal "No Acc" count as no level, so a caller passing
    // the untranslated word still gets an empty owner.
    const QString l = accLevel.trimmed();
    return l == NoAccWord() || l == QLatin1String("No Acc") ? QString() : l;
}

// Position of a day column in DayTimerColumns, ignoring case and outer blanks: " wednesday_timer"
// gives 3. An unknown name gives -1, which the caller must test before using it as an index.
int dayIndex(const QString &dayColumn)
{
    const QStringList &days = DayTimerColumns();
    for (int i = 0; i < days.size(); ++i)
        if (days[i].compare(dayColumn.trimmed(), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

} // namespace

// The order is a contract: zoneDays fills a zone's eight timers by this index and dayIndex looks
// names up in it, so 0 is Sunday and 7 the holiday. The names are also the tzones columns read.
const QStringList &DayTimerColumns()
{
    static const QStringList days{QStringLiteral("Sunday_Timer"),   QStringLiteral("Monday_Timer"),
                                  QStringLiteral("Tuesday_Timer"),  QStringLiteral("Wednesday_Timer"),
                                  QStringLiteral("Thursday_Timer"), QStringLiteral("Friday_Timer"),
                                  QStringLiteral("Saturday_Timer"), QStringLiteral("Holiday_Timer")};
    return days;
}

// The translated word is used only when the reserved words are translated and it is not empty. An
// empty word would make every startsWith test against it true, and delTz would then leave all
// zones in place.
QString FreeAccWord() { return IIfStr(ReservedWordsTranslated() && !RSFreeAcc.isEmpty(), RSFreeAcc, QStringLiteral("Free Acc")); }

// Limits where a zone may be placed or found, not what is read: ReadSlots loads ten zone columns
// for every type. A type not named here gets ten.
int ZoneSlotCount(const QString &controllerType)
{
    return controllerType == QLatin1String("OV4000") || controllerType == QLatin1String("OV4500") ? 8 : 10;
}

// Not parallel to ZoneSlotCount: OV4500 has the smaller zone count of 8 but the full 24 timers.
// Only OV4000 is cut to 9.
int TimerSlotCount(const QString &controllerType) { return controllerType == QLatin1String("OV4000") ? 9 : 24; }

bool IsPinCapableType(const QString &t)
{
    // The first four types must match exactly, while the last two tests accept the text anywhere
    // in the name. delTz relies on this to decide whether PIN entry zones keep a zone on the
    // reader.
    return t == QLatin1String("OV5400") || t == QLatin1String("OV5500") || t == QLatin1String("OV5506A") ||
           t == QLatin1String("OV5506B") || t.contains(QLatin1String("OV58")) || t.contains(QLatin1String("OV486"));
}

// Picks the first slot that is free, or that is one of two equal neighbours, whichever comes first
// in the scan. With A, B, B, free the pair wins over the free slot behind it: Later gives 2,
// Earlier gives 1. Blank slots are always free; prefix also accepts text that merely begins with
// the free word. The answer is -1 when neither is found.
int FindFreeSlot(const QString *slots, int count, const QString &freeWord, bool prefix, TRepeatSlot repeat)
{
    auto isFree = [&](const QString &s) {
        if (s.trimmed().isEmpty()) return true;
        return prefix ? s.startsWith(freeWord) : s == freeWord;
    };
    for (int n = 0; n < count; ++n) {
        if (isFree(slots[n])) return n;
        // Only neighbours are compared, so A, B, A holds no repeat. The bound on n + 1 keeps the
        // last slot from being compared with one past the count.
        if (n + 1 < count && slots[n] == slots[n + 1]) return repeat == TRepeatSlot::Later ? n + 1 : n;
    }
    return -1;
}

TSlotCompiler::TSlotCompiler(StationDb &db) : db_(db) {}

// Keeps the reason for the caller. shown tells whether the operator has already been given the
// text, so that a caller can avoid reporting it twice.
void TSlotCompiler::refuse(const QString &text, bool shown)
{
    LastRefusal = text;
    RefusalShown = shown;
}

// Each call replaces LastRefusal, so after two messages in a row the second is the one kept.
void TSlotCompiler::show(const QString &text)
{
    refuse(text, true);
    if (ShowError) ShowError(text);
    else MsgBox::Inform(EditionName, text, MsgBox::Error);
}

void TSlotCompiler::showFull(const QString &readerTag, bool zones, bool sql)
{
    if (IntlMode) {
        const QString text = readerTag + QStringLiteral(" : ") + GetIText(zones ? 452 : 451);
        refuse(text, true);
        if (ShowError) ShowError(text);
        else CMessageDlg(text, CmsgOkOnly);
        return;
    }
    show((zones ? QStringLiteral("Time zone in ") : QStringLiteral("Timer in ")) + readerTag +
         (sql ? QStringLiteral(" already full !") : QStringLiteral(" already full!")));
}

// ---- the rules on slots in memory ----

bool TSlotCompiler::TimerIn(const TReaderSlots &r, const QString &timer)
{
    // The free word is never a timer of its own, and a day left blank names none.
    if (timer == NoEntryWord() || timer.trimmed().isEmpty()) return true;
    // All slots of the array are searched, whatever the controller type, unlike AddTimer, which
    // stops at the type's count.
    for (const QString &t : r.Timer)
        if (t == timer) return true;
    return false;
}

// Does not look for the timer first: a caller that wants it listed once asks TimerIn before. On a
// full list it answers false and leaves the slots untouched.
bool TSlotCompiler::AddTimer(TReaderSlots &r, const QString &timer, bool sql)
{
    // The two paths differ only in which of two equal neighbours is overwritten. With the same
    // timer in slots 3 and 4 and nothing free before them, the SQL path reuses 3 and the other
    // path 4.
    const int n = FindFreeSlot(r.Timer.data(), TimerSlotCount(r.ControllerType), NoEntryWord(), true,
                               sql ? TRepeatSlot::Earlier : TRepeatSlot::Later);
    if (n < 0) return false;
    r.Timer[size_t(n)] = timer;
    return true;
}

// The comparison is exact. ReadSlots trims what it loads, so a zone name passed with outer blanks
// is not found.
bool TSlotCompiler::ZoneIn(const TReaderSlots &r, const QString &zone)
{
    const int count = ZoneSlotCount(r.ControllerType);
    for (int i = 0; i < count; ++i)
        if (r.AccTZ[size_t(i)] == zone) return true;
    return false;
}

// Builds the timer list anew from the zones the reader names. A failure leaves r half rebuilt, so
// the caller must throw the copy away, which it does by answering 0 to onReader.
bool TSlotCompiler::Rebuild(TReaderSlots &r, bool sql, const TZoneLookup &zones, QString &failure, const QSet<QString> &heldTimers)
{
    // Slots in heldTimers, given as index texts such as "4", keep their timers. All others are
    // emptied, including those above the type's count, so old timers there do not satisfy TimerIn
    // below.
    for (size_t i = 0; i < r.Timer.size(); ++i)
        if (!heldTimers.contains(QString::number(i))) r.Timer[i] = NoEntryWord();
    // The order of the fields settles the slot numbers: timers of the access zones are placed
    // first, then PIN entry, auto PIN and auto LR. Changing it would move timers to other slots.
    QList<ZoneField> fields;
    for (const QString &z : r.AccTZ) fields << ZoneField{z, ZoneField::AccSlot};
    for (const QString &z : r.PinEntryTZ) fields << ZoneField{z, ZoneField::PinEntry};
    fields << ZoneField{r.AutoPinTz, ZoneField::AutoPin} << ZoneField{r.AutoLRTz, ZoneField::AutoLR};
    for (const ZoneField &f : fields) {
        // A field never filled holds no zone, as the free word does.
        if (f.zone.trimmed().isEmpty()) continue;
        // Every name that is not blank is looked up, the free word included, so a name the lookup
        // does not know fails the whole rebuild.
        const std::optional<TZoneDays> days = zones(f.zone);
        if (!days) {
            failure = missingText(f, sql);
            return false;
        }
        for (const QString &timer : *days) {
            // Zones that share a timer share its slot, and a timer still standing in a held slot
            // is not added again. Free and blank days count as present and use no slot.
            if (TimerIn(r, timer)) continue;
            if (!AddTimer(r, timer, sql)) {
                failure = noRoomText(f, sql);
                return false;
            }
        }
    }
    return true;
}

// ---- the database side ----

std::optional<TReaderSlots> TSlotCompiler::ReadSlots(const QString &readerTag)
{
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from rdrmain where tag_name=:t"));
    q.SetParam(QStringLiteral("t"), readerTag);
    q.Open();
    // No row gives nullopt, which onReader reports as a reader not found.
    if (q.IsEmpty()) return std::nullopt;
    TReaderSlots r;
    r.Tag = trimmedField(q, QStringLiteral("Tag_Name"));
    r.ControllerType = trimmedField(q, QStringLiteral("Controller_Type"));
    // Values are trimmed on loading, so padded columns compare equal to plain names, and padding
    // alone never makes write see a change.
    for (int i = 0; i < 10; ++i) r.AccTZ[size_t(i)] = trimmedField(q, accCol(i));
    for (int i = 0; i < 24; ++i) r.Timer[size_t(i)] = trimmedField(q, timerCol(i));
    for (int i = 0; i < 10; ++i) r.PinEntryTZ[size_t(i)] = trimmedField(q, pinTzCol(i));
    r.AutoPinTz = trimmedField(q, QStringLiteral("Auto_Pin_Tz"));
    r.AutoLRTz = trimmedField(q, QStringLiteral("Auto_LR_Tz"));
    return r;
}

// A zone that does not exist is cached too, as an empty optional, so repeated names in one rebuild
// cost one query. onReader clears the cache at its start, so edits to tzones are seen by the next
// operation.
std::optional<TSlotCompiler::TZoneDays> TSlotCompiler::zoneDays(const QString &zone)
{
    const auto it = zoneCache_.constFind(zone);
    if (it != zoneCache_.constEnd()) return *it;
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from tzones where tag_name=:z"));
    q.SetParam(QStringLiteral("z"), zone);
    q.Open();
    std::optional<TZoneDays> days;
    if (!q.IsEmpty()) {
        days.emplace();
        for (int i = 0; i < 8; ++i) (*days)[size_t(i)] = trimmedField(q, DayTimerColumns()[i]);
    }
    zoneCache_.insert(zone, days);
    return days;
}

// Updates only the zone and timer columns that differ; changes a body makes to the PIN entry or
// auto zones are not stored. If Acc_TZ3 and Timer5 changed, the statement sets Acc_TZ3=:v0,
// Timer5=:v1.
void TSlotCompiler::write(const TReaderSlots &before, const TReaderSlots &after)
{
    QStringList sets;
    QVariantMap params;
    auto change = [&](const QString &col, const QString &was, const QString &now) {
        if (was == now) return;
        // The number of parameters so far names the next one, so the tag must be added only after
        // all the changes or the numbering would shift.
        const QString mark = QStringLiteral("v") + QString::number(params.size());
        sets << col + QStringLiteral("=:") + mark;
        params.insert(mark, now);
    };
    for (int i = 0; i < 10; ++i) change(accCol(i), before.AccTZ[size_t(i)], after.AccTZ[size_t(i)]);
    for (int i = 0; i < 24; ++i) change(timerCol(i), before.Timer[size_t(i)], after.Timer[size_t(i)]);
    // Bodies that only look, or that answer 3, leave the copy unchanged and end here without an
    // update.
    if (sets.isEmpty()) return;
    params.insert(QStringLiteral("tag"), before.Tag);
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("update rdrmain set ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" where tag_name=:tag"));
    q.SetParams(params);
    q.ExecSQL();
    // An update that reaches no row means the reader went away or was renamed since it was read.
    // Throwing keeps the transaction from being committed.
    if (q.RowsAffected() < 1) throw EDatabaseError(QStringLiteral("Reader ") + before.Tag + QStringLiteral(" not updated"));
}

// The frame for one operation on one reader. The body's answer is passed on: 0 discards its work,
// anything else writes and commits it. A missing reader or an exception also gives 0, with the
// text in LastRefusal and RefusalShown false. An empty LastRefusal after 0 therefore means the
// body itself said no without giving a reason.
int TSlotCompiler::onReader(const QString &tag, const QString &readerTag, const std::function<int(TReaderSlots &)> &body)
{
    LastRefusal.clear();
    RefusalShown = false;
    TDbTransaction transaction(db_);
    try {
        zoneCache_.clear();
        const std::optional<TReaderSlots> before = ReadSlots(readerTag);
        if (!before) {
            DText(999, tag + QStringLiteral("Reader not found: ") + readerTag);
            refuse(QStringLiteral("Reader ") + readerTag + QStringLiteral(" not found."), false);
            return 0;
        }
        // The body works on a copy so that write can compare it with the row as read.
        TReaderSlots after = *before;
        const int result = body(after);
        if (result == 0) return 0; // the transaction rolls back
        write(*before, after);
        transaction.Commit();
        return result;
    } catch (const std::exception &e) {
        DText(999, tag + ExceptionText(e));
        refuse(ExceptionText(e), false);
        return 0;
    }
}

// Whether something other than this level still needs the zone on this reader: another access
// level, an output's activation zone or an input's arming zone. The level being changed is left
// out, since its own row may still name the zone.
bool TSlotCompiler::usedElsewhere(const QString &readerTag, const QString &zone, const QString &accLevel)
{
    TQuery q(db_.Database1.DatabaseName);
    const QVariantMap both{{QStringLiteral("z"), zone}, {QStringLiteral("r"), readerTag}};
    q.SetSQL(QStringLiteral("select * from acclvl where acc_tag <> :l and reader_tag=:r and Acc_Tz=:z"));
    QVariantMap withLevel = both;
    withLevel.insert(QStringLiteral("l"), accLevel);
    q.SetParams(withLevel);
    q.Open();
    if (!q.IsEmpty()) return true;
    q.SetSQL(QStringLiteral("select * from output where auto_activation_tz=:z and AttachDevice=:r"));
    q.SetParams(both);
    q.Open();
    if (!q.IsEmpty()) return true;
    q.SetSQL(QStringLiteral("select * from input where arming_tz=:z and AttachDevice=:r"));
    q.SetParams(both);
    q.Open();
    return !q.IsEmpty();
}

// Answers 2 when the zone is on the reader and its timers fit, otherwise 0. A zone already present
// takes no second slot, but the timers are still rebuilt, which picks up changes to the zone's
// days.
int TSlotCompiler::addTz(const QString &readerTag, const QString &zone, const QString &accLevel, bool sql)
{
    return onReader(sql ? QStringLiteral("<SQLAddTztoRdr>") : QStringLiteral("<AddTztoRdr>"), readerTag, [&](TReaderSlots &r) {
        if (!ZoneIn(r, zone)) {
            // A slot whose cards may still be on the controller is not free for another zone:
            // it stands in the search as a slot of its own.
            const QSet<QString> held = HeldSlots(db_, r.Tag, TSlotKind::Zone, slotOwnerLevel(accLevel));
            std::array<QString, 10> search = r.AccTZ;
            // The index makes each text different. Two held neighbours with the same text would
            // count as a repeat in FindFreeSlot, and one of them would be given away.
            for (int i = 0; i < 10; ++i)
                if (held.contains(QString::number(i))) search[size_t(i)] = QStringLiteral("<held slot ") + QString::number(i) + QLatin1Char('>');
            // The SQL path has always taken any slot beginning with the free word as free.
            const int n = FindFreeSlot(search.data(), ZoneSlotCount(r.ControllerType), NoAccWord(), sql, TRepeatSlot::Later);
            if (n < 0) {
                // The search is repeated without the holds to choose the message: if it now finds
                // a slot, only held slots stand in the way; otherwise the reader is really full.
                if (FindFreeSlot(r.AccTZ.data(), ZoneSlotCount(r.ControllerType), NoAccWord(), sql, TRepeatSlot::Later) >= 0)
                    show(HeldSlotsText(r.Tag));
                else
                    showFull(r.Tag, true, sql);
                return 0;
            }
            r.AccTZ[size_t(n)] = zone;
            // Its own level's cards follow the zone the slot now holds.
            ReleaseHeld(db_, r.Tag, TSlotKind::Zone, QString::number(n));
        }
        QString failure;
        // Must follow the zone assignment, since the rebuild reads r.AccTZ. If the timers do not
        // fit, answering 0 also drops the zone just placed.
        if (!Rebuild(r, sql, [this](const QString &z) { return zoneDays(z); }, failure, HeldSlots(db_, r.Tag, TSlotKind::Timer))) {
            show(failure);
            showFull(r.Tag, false, sql);
            return 0;
        }
        return 2;
    });
}

// Answers 2 when the zone was taken off, 3 when it rightly stays because it is a free word or
// still in use, and 0 when it was not found or the work failed.
int TSlotCompiler::delTz(const QString &readerTag, const QString &zone, const QString &accLevel, bool sql)
{
    if (zone.startsWith(NoAccWord()) || zone.startsWith(FreeAccWord())) {
        // This way out does not pass through onReader, so the refusal of an earlier call has to be
        // cleared here.
        LastRefusal.clear();
        RefusalShown = false;
        return 3;
    }
    return onReader(sql ? QStringLiteral("<SQLDelTzFromRdr>") : QStringLiteral("<DelTzFromRdr>"), readerTag, [&](TReaderSlots &r) {
        if (IsPinCapableType(r.ControllerType))
            for (const QString &z : r.PinEntryTZ)
                if (z == zone) return 3;
        // A check that cannot be made throws: the zone then stays where it is.
        if (usedElsewhere(r.Tag, zone, accLevel)) return 3;
        int slot = -1;
        // All ten slots are searched, not just the type's count, and only the first match is
        // freed.
        for (int i = 0; i < 10 && slot < 0; ++i)
            if (r.AccTZ[size_t(i)] == zone) slot = i;
        if (slot < 0) return 0;
        r.AccTZ[size_t(slot)] = NoAccWord();
        const QString owner = slotOwnerLevel(accLevel);
        // The slot is free in the row from now on, but the hold makes addTz treat it as taken
        // while cards may still use it.
        HoldFreedSlot(db_, r.Tag, TSlotKind::Zone, QString::number(slot), owner);
        // The controller's zone slot names the zone's timer slots until its cards are gone:
        // those slots keep their timers meanwhile.
        if (const std::optional<TZoneDays> days = zoneDays(zone)) {
            // The slots must be collected and held before Rebuild, which empties every slot not
            // held. If the zone names timer T1 and T1 stands in Timer4, slot 4 is held and T1
            // stays there. The set keeps a timer used on several days from being held more than
            // once.
            QSet<int> named;
            for (const QString &timer : *days)
                for (size_t i = 0; i < r.Timer.size(); ++i)
                    if (!timer.trimmed().isEmpty() && timer != NoEntryWord() && r.Timer[i] == timer) named.insert(int(i));
            for (const int i : std::as_const(named)) HoldFreedSlot(db_, r.Tag, TSlotKind::Timer, QString::number(i), owner);
        }
        QString failure;
        if (!Rebuild(r, sql, [this](const QString &z) { return zoneDays(z); }, failure, HeldSlots(db_, r.Tag, TSlotKind::Timer, {}, false))) {
            show(failure);
            show(QStringLiteral("Cannot rebuild reader's timer list!"));
            return 0;
        }
        return 2;
    });
}

// Rebuilds the timers without touching the zones. A list that comes out the same causes no update.
bool TSlotCompiler::generate(const QString &readerTag, bool sql)
{
    return onReader(sql ? QStringLiteral("<SQLGenerateTimer>") : QStringLiteral("<GenerateTimer>"), readerTag, [&](TReaderSlots &r) {
        QString failure;
        if (!Rebuild(r, sql, [this](const QString &z) { return zoneDays(z); }, failure, HeldSlots(db_, r.Tag, TSlotKind::Timer))) {
            show(failure);
            return 0;
        }
        return 1;
    }) != 0;
}

// False means either that the zone is absent or that the check could not be made; in the second
// case LastRefusal holds the reason.
bool TSlotCompiler::tzIn(const QString &readerTag, const QString &zone, bool sql)
{
    return onReader(sql ? QStringLiteral("<SQLIsTZinRdr>") : QStringLiteral("<IsTZinRdr>"), readerTag,
                    [&](TReaderSlots &r) { return ZoneIn(r, zone) ? 1 : 0; }) != 0;
}

// Adds the timer of a single day of the zone, without a rebuild. The zone itself need not be on
// the reader.
bool TSlotCompiler::checkNAdd(const QString &dayColumn, const QString &zone, const QString &readerTag, bool sql)
{
    return onReader(sql ? QStringLiteral("<SQLChkAddTmrtoRdr>") : QStringLiteral("<ChkAddTmrtoRdr>"), readerTag, [&](TReaderSlots &r) {
        const int day = dayIndex(dayColumn);
        // Exceptions thrown in the body end in onReader: the text is logged and kept in
        // LastRefusal, and no box is shown.
        if (day < 0) throw EDatabaseError(QStringLiteral("Invalid day column ") + dayColumn);
        const std::optional<TZoneDays> days = zoneDays(zone);
        if (!days) throw EDatabaseError(QStringLiteral("Time Zone ") + zone + QStringLiteral(" Not Found in DB!"));
        const QString timer = (*days)[size_t(day)];
        // AddTimer runs only when the timer is not there yet, so a repeated call changes nothing.
        return TimerIn(r, timer) || AddTimer(r, timer, sql) ? 1 : 0;
    }) != 0;
}

bool TSlotCompiler::tmrIn(const QString &timer, const QString &readerTag, bool sql)
{
    // The free word is present on every reader by definition, so the reader is not read and need
    // not even exist.
    if (timer == NoEntryWord()) return true;
    return onReader(sql ? QStringLiteral("<SQLIsTimerInRdr>") : QStringLiteral("<IsTimerInRdr>"), readerTag,
                    [&](TReaderSlots &r) { return TimerIn(r, timer) ? 1 : 0; }) != 0;
}

bool TSlotCompiler::addTmr(const QString &timer, const QString &readerTag, bool sql)
{
    return onReader(sql ? QStringLiteral("<SQLAddTmrrToRdr>") : QStringLiteral("<AddTmrrToRdr>"), readerTag,
                    [&](TReaderSlots &r) { return AddTimer(r, timer, sql) ? 1 : 0; }) != 0;
}

int TSlotCompiler::AddTzToRdr(const QString &readerTag, const QString &zone, const QString &accLevel)
{
    return addTz(readerTag, zone, accLevel, false);
}
int TSlotCompiler::SQL_AddTzToRdr(const QString &readerTag, const QString &zone, const QString &accLevel)
{
    return addTz(readerTag, zone, accLevel, true);
}
int TSlotCompiler::DelTzfromRdr(const QString &readerTag, const QString &zone, const QString &accLevel)
{
    return delTz(readerTag, zone, accLevel, false);
}
int TSlotCompiler::SQL_DelTzfromRdr(const QString &readerTag, const QString &zone, const QString &accLevel)
{
    return delTz(readerTag, zone, accLevel, true);
}
bool TSlotCompiler::GenerateTimer(const QString &readerTag) { return generate(readerTag, false); }
bool TSlotCompiler::SQL_GenerateTimer(const QString &readerTag) { return generate(readerTag, true); }
bool TSlotCompiler::IsTzinRdr(const QString &readerTag, const QString &zone) { return tzIn(readerTag, zone, false); }
bool TSlotCompiler::SQL_IsTzinRdr(const QString &readerTag, const QString &zone) { return tzIn(readerTag, zone, true); }
bool TSlotCompiler::CheckNAddTzTmrToRdr(const QString &dayColumn, const QString &zone, const QString &readerTag)
{
    return checkNAdd(dayColumn, zone, readerTag, false);
}
bool TSlotCompiler::SQL_CheckNAddTzTmrToRdr(const QString &dayColumn, const QString &zone, const QString &readerTag)
{
    return checkNAdd(dayColumn, zone, readerTag, true);
}
bool TSlotCompiler::IsTimerinRdr(const QString &timer, const QString &readerTag) { return tmrIn(timer, readerTag, false); }
bool TSlotCompiler::SQL_IsTimerinRdr(const QString &timer, const QString &readerTag) { return tmrIn(timer, readerTag, true); }
bool TSlotCompiler::AddTmrToRdr(const QString &timer, const QString &readerTag) { return addTmr(timer, readerTag, false); }
bool TSlotCompiler::SQL_AddTmrToRdr(const QString &timer, const QString &readerTag) { return addTmr(timer, readerTag, true); }

// Chooses the path from the database type: "S" takes the SQL rules, anything else the others.
// DelTz and Generate choose the same way, so one reader is handled by one set of rules throughout.
int TSlotCompiler::AddTz(const QString &readerTag, const QString &zone, const QString &accLevel)
{
    return addTz(readerTag, zone, accLevel, DBType == QLatin1String("S"));
}
int TSlotCompiler::DelTz(const QString &readerTag, const QString &zone, const QString &accLevel)
{
    return delTz(readerTag, zone, accLevel, DBType == QLatin1String("S"));
}
bool TSlotCompiler::Generate(const QString &readerTag) { return generate(readerTag, DBType == QLatin1String("S")); }

// Makes sure each reader's timer list holds the timers of its Auto_LR_TZ zone. It only adds
// missing timers and never rebuilds, and each reader has a transaction of its own, so a failure on
// one does not undo the others.
void TSlotCompiler::VerifyButtonClick()
{
    auto memo = [this](const QString &line) {
        if (MemoLine) MemoLine(line);
        else DText(10, line);
    };
    try {
        // The list is read in full and its query closed before the first reader's transaction
        // begins.
        QList<QPair<QString, QString>> readers;
        {
            TQuery q(db_.Database1.DatabaseName);
            q.SetSQL(QStringLiteral("select * from rdrmain order by tag_name"));
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                readers << qMakePair(trimmedField(q, QStringLiteral("Tag_Name")), trimmedField(q, QStringLiteral("Auto_LR_TZ")));
        }
        for (const auto &reader : readers) {
            const QString &tag = reader.first;
            const QString &zone = reader.second;
            // Messages are collected here and passed on after onReader returns, so the memo is not
            // called inside the transaction.
            QStringList lines;
            onReader(QStringLiteral("<VerifyALRTmr>"), tag, [&](TReaderSlots &r) {
                const std::optional<TZoneDays> days = zoneDays(zone);
                if (!days) {
                    lines << QStringLiteral("Time Zone [") + zone + QStringLiteral("] not found.");
                    return 0;
                }
                for (const QString &timer : *days)
                    if (!TimerIn(r, timer) && !AddTimer(r, timer, true))
                        lines << QStringLiteral("Failed to add timer '") + timer + QStringLiteral("'") +
                                     QStringLiteral(" to controller: ") + tag;
                // Answers 1 even when some timers did not fit, so that those which did are kept.
                return 1;
            });
            for (const QString &line : lines) memo(line);
            memo(tag + QStringLiteral(" Verified."));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<VerifyALRTmr>") + ExceptionText(e));
    }
}
