/*
 * Edits door access levels in the database and then carries the result to readers and cards. Add,
 * Save, Remove and Delete change the acclvl rows and the readers' slots in one transaction; only
 * after the commit do they write the audit trail and queue the affected readers and level/reader
 * pairs. Those queues wait for SendChanges or SendRevocations, which send a reader's tables before
 * its cards, because a card refers to a slot the reader must already know. SendPairChange sends
 * one pair directly and leaves the queues alone.
 */
#include "access/AccessLevels.h"

#include "access/CardSteps.h"
#include "core/DbTransaction.h"
#include "access/LevelSlots.h"
#include "access/SlotHolds.h"
#include "core/AdminMessages.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"

#include <algorithm>
#include <memory>

namespace {
// The free word gives a level's cards no access at the reader.
bool noAccess(const QString &zone) { return zone.trimmed() == NoAccWord() || zone.trimmed() == QLatin1String("No Acc"); }
} // namespace

TAccessLevels::TAccessLevels(StationDb &db, bool sqlDatabase) : TLevelService(db, sqlDatabase, Door) {}

QStringList TAccessLevels::Readers() { return tags(QStringLiteral("select tag_name from rdrmain order by tag_name")); }
QStringList TAccessLevels::Zones() { return tags(QStringLiteral("select tag_name from tzones order by tag_name")); }

// Fixed columns: the level right-aligned in 0 to 11, the reader in 12 to 23, the kind in 24 to 26.
// LA losing Door1 becomes ten blanks, LA, seven blanks, Door1, DEL. The code that splits an entry
// uses these positions and trims the names, so both sides must change together.
QString TAccessLevels::CardChangeEntry(const QString &level, const QString &reader, CardChange change)
{
    const char *kind = change == CardChange::Added ? "NEW" : change == CardChange::Replaced ? "CHG" : "DEL";
    return Format(QStringLiteral("%12s%12s"), level, reader) + QLatin1String(kind);
}

void TAccessLevels::cardChange(const QString &level, const QString &reader, CardChange change)
{
    // Every pair is followed on both kinds of database, as the web pages and the imports do: one
    // that takes access away always (its cards would otherwise keep the slot and, once the
    // slot is reused, another zone's hours), a new one with [Cards] AccLvlUpdateCard.
    const QString pair = Format(QStringLiteral("%12s%12s"), level, reader);
    // Older entries of the pair are dropped, so the last change wins and its cards are followed
    // once. DEL followed by Added becomes CHG; NEW followed by Lost becomes DEL. Walking backwards
    // keeps the remaining indexes valid after removeAt.
    for (qsizetype i = PendingCardChanges.size() - 1; i >= 0; --i) {
        if (PendingCardChanges[i].left(24) != pair) continue;
        // A pair given back after it lost its zone: its cards may still carry the slot the
        // zone had, so they are sent again whatever the option says.
        if (change == CardChange::Added && PendingCardChanges[i].mid(24, 3) != QLatin1String("NEW")) change = CardChange::Replaced;
        PendingCardChanges.removeAt(i);
    }
    PendingCardChanges << CardChangeEntry(level, reader, change);
}

// Looks the pair up first: none means insert, found means replace after a question, and a failed
// lookup stops before anything is written. False also covers a protected level, an empty argument,
// an unchanged zone and the operator's no, so it need not mean an error.
bool TAccessLevels::Add(const QString &level, const QString &reader, const QString &zone)
{
    try {
        if (ProtectAcc(level) || level.isEmpty() || reader.isEmpty() || zone.isEmpty()) return false;
        const QString what = level + QStringLiteral(" - ") + reader;
        const QVariantMap pair{{QStringLiteral("l"), level}, {QStringLiteral("r"), reader}};
        TQuery q;
        const TLookup row = lookup(q, QStringLiteral("select * from acclvl where acc_tag=:l and reader_tag=:r"), pair);
        if (row == TLookup::Failed) {
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + what + QStringLiteral(" not saved."), MsgBox::Error);
            return false;
        }
        QString old;
        if (row == TLookup::Found) {
            old = q.FieldByName(QStringLiteral("Acc_Tz")).AsString().trimmed();
            if (old == zone.trimmed()) return false;
            const QString question = QStringLiteral("Replace time zone [") + old + QStringLiteral("] with ") + zone +
                                     QStringLiteral(" in controller ") + reader + QStringLiteral(" ?");
            if (!MsgBox::AskYesNo(EditionName, question, MsgBox::NoByDefault)) return false;
        }
        // The row and the reader's slots change together or not at all.
        TDbTransaction transaction(db_);
        const QVariantMap p{{QStringLiteral("l"), level}, {QStringLiteral("r"), reader}, {QStringLiteral("z"), zone}};
        if (!change(row == TLookup::None ? QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) values (:l, :r, :z)")
                                         : QStringLiteral("update acclvl set  acc_tz=:z where acc_tag=:l and reader_tag=:r"),
                    p, what))
            return false;
        // A reader that does not exist has no slots to update, so the row is stored alone. A
        // failed lookup cannot tell, so it ends the change before the commit.
        const TLookup there = ReaderExists(reader);
        if (there == TLookup::Failed) {
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + what + QStringLiteral(" not saved."), MsgBox::Error);
            return false;
        }
        if (there == TLookup::Found) {
            // On a replacement the old zone is released before the new one is placed, and a failed
            // release skips the placing. Either refusal returns before the commit, so the row
            // change is given up too.
            if ((row == TLookup::Found && !ReleaseZone(reader, old, level)) || !PlaceZone(reader, zone, level)) {
                TellSlotRefusal(what);
                return false;
            }
        }
        if (!commit(transaction, what)) return false;
        // From here on the name change means this local and hides the function called above, so
        // further statements have to run before this point.
        CardChange change = CardChange::Added;
        if (row == TLookup::None) {
            WriteToAuditTrail(db_, QStringLiteral("Acc.Level: Add"), what + QLatin1Char(',') + zone);
        } else {
            WriteToAuditTrail(db_, QStringLiteral("Acc.Level: Change"), level + QStringLiteral(": TZ to ") + zone);
            // Replacing a zone with the no-access word counts as Lost: the cards are then removed
            // at the reader, not sent again with a new slot.
            change = noAccess(zone) ? CardChange::Lost : CardChange::Replaced;
        }
        DText(10, level + QLatin1Char(',') + reader + QStringLiteral(" Chg TZ: ") + zone);
        cardChange(level, reader, change);
        addPending(reader);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Acclvl.Add> ") + ExceptionText(e));
        return false;
    }
}

// An empty oldReader means an insert. Otherwise the row is found by level, old reader and old
// zone, and may move to another reader, another zone or both; the old reader releases and the new
// one places within the same transaction.
bool TAccessLevels::Save(const QString &level, const QString &reader, const QString &zone, const QString &oldReader,
                         const QString &oldZone)
{
    try {
        if (!rowChoiceOk(level, reader, zone)) return false;
        const bool edited = !oldReader.isEmpty();
        const QString oldR = oldReader.left(20), oldZ = oldZone.left(20);
        const QString what = level + QStringLiteral(" - ") + reader;
        const QVariantMap p{{QStringLiteral("l"), level}, {QStringLiteral("r"), reader}, {QStringLiteral("z"), zone},
                            {QStringLiteral("or"), oldR}, {QStringLiteral("oz"), oldZ}};
        TDbTransaction transaction(db_);
        const bool stored =
            edited ? change(QStringLiteral("update acclvl set reader_tag=:r, acc_tz=:z where acc_tag=:l and reader_tag=:or and acc_tz=:oz"), p, what)
                   : change(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) values (:l, :r, :z)"), p, what);
        if (!stored) return false;
        bool oldFreed = false;
        bool slotsOk = true;
        if (edited) {
            const TLookup oldThere = ReaderExists(oldR);
            slotsOk = oldThere != TLookup::Failed && (oldThere == TLookup::None || ReleaseZone(oldR, oldZ, level, &oldFreed));
        }
        if (slotsOk) {
            const TLookup there = ReaderExists(reader);
            slotsOk = there != TLookup::Failed && (there == TLookup::None || PlaceZone(reader, zone, level));
        }
        if (!slotsOk) {
            TellSlotRefusal(what);
            return false;
        }
        if (!commit(transaction, what)) return false;
        WriteToAuditTrail(db_, QStringLiteral("Acc.Level: Save"), level + QStringLiteral(": ") + reader + QLatin1Char(',') + zone);
        if (!edited) {
            cardChange(level, reader, CardChange::Added);
        } else if (oldR != reader) {
            // Moving LA from Door1 to Door2 leaves two entries: DEL for Door1, so the cards are
            // removed there, and NEW for Door2. An edit that changes neither reader nor zone
            // queues no cards, though the reader is still queued for its tables.
            cardChange(level, oldR, CardChange::Lost);
            cardChange(level, reader, noAccess(zone) ? CardChange::Lost : CardChange::Added);
        } else if (oldZ != zone) {
            cardChange(level, reader, noAccess(zone) ? CardChange::Lost : CardChange::Replaced);
        }
        addPending(reader);
        // A reader that lost the zone has new tables too.
        if (oldFreed) addPending(oldR);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Acclvl.Save> ") + ExceptionText(e));
        return false;
    }
}

// The row must match in zone as well as in level and reader. The reader is queued for its tables
// whether or not a slot was freed, and the pair is queued as DEL so that the level's cards leave
// that reader.
bool TAccessLevels::Remove(const QString &level, const QString &reader, const QString &zone)
{
    try {
        if (ProtectAcc(level) || level.isEmpty() || reader.isEmpty()) return false;
        if (!AskOperator(QStringLiteral("Delete this reader from the accessibility ?"), GetIText(705) + QStringLiteral(" ?"),
                         MsgBox::Question))
            return false;
        const QString what = level + QStringLiteral(" - ") + reader;
        TDbTransaction transaction(db_);
        if (!change(QStringLiteral("delete from acclvl where reader_tag=:r and acc_tz=:z and acc_tag=:l"),
                    {{QStringLiteral("l"), level}, {QStringLiteral("r"), reader}, {QStringLiteral("z"), zone}}, what))
            return false;
        const TLookup there = ReaderExists(reader);
        if (there == TLookup::Failed || (there == TLookup::Found && !ReleaseZone(reader, zone, level))) {
            TellSlotRefusal(what);
            return false;
        }
        if (!commit(transaction, what)) return false;
        addPending(reader);
        cardChange(level, reader, CardChange::Lost);
        WriteToAuditTrail(db_, QStringLiteral("Acc.Level: Remove"), what + QLatin1Char(',') + zone);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Acclvl.Remove> ") + ExceptionText(e));
        return false;
    }
}

// Reads the pairs, deletes the rows and the level, then releases each pair's zone. What has to be
// sent is collected in local lists until the commit, because a refusal at the last reader also
// undoes the releases at the earlier ones.
bool TAccessLevels::Delete(const QString &level)
{
    try {
        if (ProtectAcc(level) || level.isEmpty()) return false;
        QString reason;
        if (CallIsAcclvlInUsed(level, reason)) {
            TellOperator(QStringLiteral("Access Level in used ") + reason, 704, QStringLiteral(" : ") + reason, MsgBox::Error);
            return false;
        }
        if (!AskOperator(QStringLiteral("Delete this accessibility category"), GetIText(496) + QStringLiteral(" ?"), MsgBox::Question))
            return false;
        TQuery q;
        // Finding no row is accepted: a level without readers has nothing to release but is still
        // deleted.
        if (lookup(q, QStringLiteral("select * from acclvl where acc_tag=:l"), {{QStringLiteral("l"), level}}) == TLookup::Failed) {
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + level + QStringLiteral(" not deleted."), MsgBox::Error);
            return false;
        }
        // Copied before the delete, since the rows name the readers and zones whose slots must be
        // released.
        QList<TLevelRow> rows;
        for (q.First(); !q.Eof(); q.Next())
            rows << TLevelRow{q.FieldByName(QStringLiteral("Reader_Tag")).AsString().trimmed(),
                              q.FieldByName(QStringLiteral("Acc_Tz")).AsString().trimmed(), {}};
        const QVariantMap p{{QStringLiteral("l"), level}};
        // The rows, the level and every reader's slots change together or not at all.
        TDbTransaction transaction(db_);
        if (!together({{QStringLiteral("delete from acclvl where acc_tag=:l"), p}, {QStringLiteral("delete from accmain where tag_name=:l"), p}})) {
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + level + QStringLiteral(" not deleted."), MsgBox::Error);
            return false;
        }
        QStringList freedReaders, pairs;
        for (const TLevelRow &r : rows) {
            const TLookup there = ReaderExists(r.Reader);
            bool freed = false;
            // A reader joins freedReaders only when a slot became free, as its tables are
            // unchanged otherwise, but it joins pairs either way, because the level's cards must
            // leave it in both cases.
            if (there == TLookup::Found && ReleaseZone(r.Reader, r.Zone, level, &freed)) {
                if (freed) freedReaders << r.Reader;
                pairs << r.Reader;
                continue;
            }
            // A pair whose reader is gone does not block the deletion and gets no card entry. A
            // reader that exists but whose release failed passes this test and ends the whole
            // deletion below.
            if (there == TLookup::None) {
                if (sql_) DText(999, QStringLiteral("<Acclvl.Del> ") + r.Reader + QStringLiteral(" Not Found in Reader DB."));
                else TellOperator(r.Reader + QStringLiteral(" : Not Found in Reader DB."), 673, QString(), MsgBox::Error);
                continue;
            }
            TellSlotRefusal(level + QStringLiteral(" - ") + r.Reader);
            return false;
        }
        if (!commit(transaction, level)) return false;
        WriteToAuditTrail(db_, QStringLiteral("Acc.Level: Del"), level);
        for (const QString &r : freedReaders) addPending(r);
        for (const QString &r : pairs) cardChange(level, r, CardChange::Lost);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Acclvl.Del> ") + ExceptionText(e));
        return false;
    }
}

// Stores the new level first and copies rows only if that succeeded. Nothing is queued for readers
// or cards. The new name is trimmed, so one made of blanks returns false.
bool TAccessLevels::Duplicate(const QString &source, const QString &newName)
{
    const QString n = newName.trimmed();
    if (n.isEmpty()) return false;
    try {
        // A copy into an existing level would mix two levels' rows.
        if (NewLevel(n) != TNewLevel::Stored) return false;
        for (const TLevelRow &r : Rows(source))
            if (!change(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) values (:l, :r, :z)"),
                        {{QStringLiteral("l"), n}, {QStringLiteral("r"), r.Reader}, {QStringLiteral("z"), r.Zone}},
                        n + QStringLiteral(" - ") + r.Reader))
                return false;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DupAcc>") + ExceptionText(e));
        return false;
    }
}

// The second send is tried only after the first succeeded. A failed type lookup falls through to
// it, as for an ordinary reader.
bool TAccessLevels::sendReader(const QString &reader)
{
    if (!send(7, reader)) return false;
    TQuery q;
    // A JW764 fingerprint terminal takes the timers only.
    if (lookup(q, QStringLiteral("select * from rdrmain where tag_name=:r and controller_type='JW764'"), {{QStringLiteral("r"), reader}}) ==
        TLookup::Found)
        return true;
    return send(8, reader);
}

// Without a pending reader the operator is not asked and the answer is false. Delete can queue
// cards without a reader, when no slot was freed; HasRevocations reports those.
bool TAccessLevels::AskToSend()
{
    return !PendingReaders.isEmpty() &&
           AskOperator(QStringLiteral("Door Accessibility Changed, Send to Readers ?"), GetIText(702) + QStringLiteral(" ?"), MsgBox::Question);
}

void TAccessLevels::SendChanges()
{
    try {
        sendPending([this](const QString &r) { return sendReader(r); }, QStringLiteral("Fail to Send: "));
        // Cards come after the tables, so that the slot a card carries is already defined at the
        // reader. The result is not used, since unsent cards wait in the card queue. An exception
        // skips the clear and the entries stay pending.
        for (const QString &entry : PendingCardChanges) followCards(entry.left(12).trimmed(), entry.mid(12, 12).trimmed(), entry.mid(24, 3));
        PendingCardChanges.clear();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<AccClo>") + ExceptionText(e));
    }
}

// CHG counts as well as DEL, because replacing a zone also takes the old one away.
bool TAccessLevels::HasRevocations() const
{
    return std::any_of(PendingCardChanges.begin(), PendingCardChanges.end(),
                       [](const QString &entry) { return entry.mid(24, 3) != QLatin1String("NEW"); });
}

// Sends what takes access away and forgets the rest. With DEL for Door1, NEW for Door2 and both
// readers pending, Door1 gets its tables and loses the level's cards, while Door2 gets neither and
// both entries are cleared.
void TAccessLevels::SendRevocations()
{
    try {
        QStringList entries, readers;
        for (const QString &entry : std::as_const(PendingCardChanges)) {
            if (entry.mid(24, 3) == QLatin1String("NEW")) continue;
            entries << entry;
            readers << entry.mid(12, 12).trimmed();
        }
        // Only the readers where access was taken away get their tables: a freed slot no
        // longer grants the zone it held.
        QStringList tables;
        for (const QString &r : std::as_const(PendingReaders))
            if (readers.contains(r)) tables << r;
        PendingReaders = tables;
        sendPending([this](const QString &r) { return sendReader(r); }, QStringLiteral("Fail to Send: "));
        for (const QString &entry : std::as_const(entries)) followCards(entry.left(12).trimmed(), entry.mid(12, 12).trimmed(), entry.mid(24, 3));
        PendingCardChanges.clear();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<AccClo>") + ExceptionText(e));
    }
}

// Hands the pending work to a function that can run later, even after this object is gone. The
// copy is taken before the lists are cleared, and the shared pointer keeps it alive as long as the
// function exists. The station database is not copied and must outlive it.
std::function<void()> TAccessLevels::TakeRevocations()
{
    auto copy = std::make_shared<TAccessLevels>(*this);
    PendingCardChanges.clear();
    PendingReaders.clear();
    return [copy] { copy->SendRevocations(); };
}

// DEL removes the level's cards at the reader; CHG and NEW install them. The cards are chosen by
// the level they have when this runs, not when the change was made. A NEW that the option
// suppresses counts as success.
bool TAccessLevels::followCards(const QString &level, const QString &reader, const QString &kind)
{
    // Access taken away always follows; a new pair installs only when the option asks.
    if (kind == QLatin1String("NEW") && !IniCfg.Cards.AccLvlUpdateCard) return true;
    DText(10, QStringLiteral("NewnDel: ") + level + QLatin1Char(',') + reader + QLatin1Char(',') + kind.left(1));
    const bool sent = UpdCardsOneCtrl(reader, QStringLiteral("select * from cards where access_level=:l"), {{QStringLiteral("l"), level}},
                                      kind != QLatin1String("DEL"));
    // Every card of the level there was sent or waits in the card queue: the slot the pair
    // freed is held now only while the queue has jobs for the reader.
    CardsFollowedAt(db_, reader, level);
    return sent;
}

bool TAccessLevels::SendPairChange(const QString &level, const QString &reader, CardChange change)
{
    bool ok = false;
    try {
        ok = sendReader(reader);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<AccSend>") + ExceptionText(e));
    }
    const QString entry = CardChangeEntry(level, reader, change);
    // The card step stands left of && so that it runs even when sending the tables failed or
    // threw; ok then only turns the result to false.
    return followCards(level, reader, entry.mid(24, 3)) && ok;
}

bool TAccessLevels::UpdCardsOneCtrl(const QString &reader, const QString &statement, const QVariantMap &params, bool install)
{
    try {
        TQuery q;
        const TLookup found = lookup(q, statement, params);
        // No matching card is a success, since there is nothing to send; a failed query is not.
        if (found != TLookup::Found) {
            DText(10, QStringLiteral("No Card"));
            return found == TLookup::None;
        }
        QStringList cards;
        for (q.First(); !q.Eof(); q.Next()) cards << q.FieldByName(QStringLiteral("card_number")).AsString().trimmed();
        DText(10, QStringLiteral("Total Crd: ") + QString::number(cards.size()));
        return CallDeleteSendCards(install, cards, reader, Report);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdCOne>") + ExceptionText(e));
        return false;
    }
}
