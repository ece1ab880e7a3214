/*
 * Stores which floor zone a level gives at a lift controller, and sends the results on. Add, Save,
 * Remove and Delete change the rows of facclvl and note the affected readers and level-reader
 * pairs in PendingReaders and PendingCardChanges. SendChanges, SendRevocations or the function
 * from TakeRevocations later sends the zones first and the cards after them. A zone's number comes
 * from flrzone or, for rows added on an SQL database with LocalFZOn, from the controller's own
 * list in Rdr_FZon. A number that falls free can be held back, because cards on the lift may still
 * carry it.
 */
#include "access/FloorLevels.h"

#include "access/SlotHolds.h"

#include "access/CardSteps.h"
#include "access/LevelSlots.h"
#include "core/AdminMessages.h"
#include "core/DBIniSettings.h"
#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"

#include <QSet>
#include <algorithm>
#include <memory>

TFloorLevels::TFloorLevels(StationDb &db, bool sqlDatabase) : TLevelService(db, sqlDatabase, Floor) {}

QStringList TFloorLevels::Readers()
{
    // Without an SQL database the lift controllers have a table of their own; with one they are
    // picked out of rdrmain by their type.
    if (!sql_) return tags(QStringLiteral("select Tag_name from faccrdr order by Tag_name"));
    return tags(QStringLiteral("select tag_name from rdrmain where controller_type='OV5500L' or controller_type='OV5500L7' "
                               "or controller_type='OV50x0L' order by tag_name"));
}

QStringList TFloorLevels::Zones() { return tags(QStringLiteral("select tag_name from flrzone order by tag_name")); }

// Removing a row of one of these two zones neither frees nor holds a number.
bool TFloorLevels::builtInZone(const QString &zone)
{
    const QString z = zone.trimmed();
    return z == QLatin1String("Free Acc") || z == QLatin1String("No Acc");
}

// fzNo is emptied unless the zone is found, so a caller cannot go on with an old number. A zone
// can be found and still have an empty number.
TLookup TFloorLevels::ZoneNumber(const QString &zone, QString &fzNo)
{
    TQuery q;
    const TLookup found = lookup(q, QStringLiteral("select * from flrzone where tag_name=:z"), {{QStringLiteral("z"), zone}});
    fzNo = found == TLookup::Found ? q.FieldByName(QStringLiteral("FzNo")).AsString().trimmed() : QString();
    return found;
}

bool TFloorLevels::zoneKnown(const QString &zone, QString &fzNo)
{
    // A failed lookup, a missing zone and a zone without a number all end in the same message and
    // the answer false.
    if (ZoneNumber(zone, fzNo) == TLookup::Found && !fzNo.isEmpty()) return true;
    DText(999, QStringLiteral("Failed to locate floor zone: ") + zone);
    // A row without its zone's number would reach the controller as an empty zone.
    TellOperator(QStringLiteral("Floor Zone ") + zone + QStringLiteral(" not found!!"), 691, QStringLiteral(" : ") + zone, MsgBox::Error);
    return false;
}

bool TFloorLevels::Add(const QString &level, const QString &reader, const QString &zone) { return addRow(level, reader, zone, true); }

bool TFloorLevels::StorePair(const QString &level, const QString &reader, const QString &zone)
{
    return addRow(level, reader, zone, false);
}

// Does the work of Add and StorePair. With atStation false the ProtectAcc check and the replace
// question are left out, so a different zone is replaced at once. The answer is false also when
// the row already has this zone, because nothing changed.
bool TFloorLevels::addRow(const QString &level, const QString &reader, const QString &zone, bool atStation)
{
    if (sql_ && LocalFZOn) return LocalFZ_Add(level, reader, zone, atStation);
    try {
        if ((atStation && ProtectAcc(level)) || level.isEmpty() || reader.isEmpty() || zone.isEmpty()) return false;
        QString number;
        if (!zoneKnown(zone, number)) return false;
        const QVariantMap p{{QStringLiteral("l"), level}, {QStringLiteral("r"), reader}, {QStringLiteral("z"), zone},
                            {QStringLiteral("n"), number}};
        TQuery q;
        // A level has one row per reader here, so another zone replaces the stored one. A failed
        // lookup is kept apart from a missing row, or it would lead to a second row for the pair.
        switch (lookup(q, QStringLiteral("select * from facclvl where facc_tag=:l and reader_tag=:r"), p)) {
        case TLookup::Failed:
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + level + QStringLiteral(" - ") + reader + QStringLiteral(" not saved."), MsgBox::Error);
            return false;
        case TLookup::None:
            if (!change(QStringLiteral("insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values (:l, :r, :z, :n)"), p,
                        level + QStringLiteral(" - ") + reader))
                return false;
            cardChange(level, reader, CardChange::Added);
            break;
        case TLookup::Found: {
            const QString old = q.FieldByName(QStringLiteral("Flr_Zone")).AsString().trimmed();
            if (old == zone.trimmed()) return false;
            const QString question = QStringLiteral("Replace floor zone [") + old + QStringLiteral("] with ") + zone +
                                     QStringLiteral(" in controller ") + reader + QStringLiteral(" ?");
            if (atStation && !MsgBox::AskYesNo(EditionName, question, MsgBox::NoByDefault)) return false;
            if (!change(QStringLiteral("update facclvl set  flr_zone=:z, FZNo=:n where facc_tag=:l and reader_tag=:r"), p,
                        level + QStringLiteral(" - ") + reader))
                return false;
            cardChange(level, reader, CardChange::Replaced);
            break;
        }
        }
        // Only a stored insert or update gets this far; the other paths have returned.
        addPending(reader);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FAcc.Add> ") + ExceptionText(e));
        return false;
    }
}

// Answers the zone's number at this controller: the one it already has in Rdr_FZon, or else the
// lowest free one, which is stored there at once. An empty answer means that a query failed or no
// number is free, and the caller must not store a row.
QString TFloorLevels::localNumber(const QString &reader, const QString &zone, const QString &level)
{
    TQuery q;
    switch (lookup(q, QStringLiteral("select * from Rdr_FZon where FZ_Tag=:z and Ctrl_Tag=:r"),
                   {{QStringLiteral("z"), zone}, {QStringLiteral("r"), reader}})) {
    case TLookup::Failed: return {};
    case TLookup::Found: {
        const QString nn = q.FieldByName(QStringLiteral("FZ_No")).AsString().trimmed();
        DText(10, QStringLiteral("LocalFZ: NewFZ=") + nn);
        return nn;
    }
    case TLookup::None: break;
    }
    QSet<QString> taken;
    if (lookup(q, QStringLiteral("select FZ_No from Rdr_FZon where Ctrl_Tag=:r"), {{QStringLiteral("r"), reader}}) == TLookup::Failed)
        return {};
    for (q.First(); !q.Eof(); q.Next()) taken.insert(q.Fields(0).AsString().trimmed());
    // A number whose cards may still be on the lift is not given to another zone.
    const QSet<QString> held = HeldSlots(db_, reader, TSlotKind::FloorNo, level);
    // With 03 and 04 taken and 05 held, the zone gets 06. Numbers below ten are padded to two
    // characters because both sets are compared as text.
    for (int n = 3; n <= 64; ++n) {
        const QString nn = n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
        if (taken.contains(nn) || held.contains(nn)) continue;
        const QString insert = QStringLiteral("insert into Rdr_FZon(Ctrl_Tag,FZ_No,FZ_Tag) values (:r,:n,:z)");
        TQuery i(db_.Database1.DatabaseName);
        if (!db_.RunSQL(i, insert, {{QStringLiteral("r"), reader}, {QStringLiteral("n"), nn}, {QStringLiteral("z"), zone}}, false))
            return {};
        DText(10, QStringLiteral("LocalFZ: Insert=insert into Rdr_FZon(Ctrl_Tag,FZ_No,FZ_Tag) values ('") + reader + QStringLiteral("','") +
                      nn + QStringLiteral("','") + zone + QStringLiteral("')"));
        DText(10, QStringLiteral("LocalFZ: NewFZ=") + nn);
        // The number has an owner again, so a hold still recorded for it is dropped.
        ReleaseHeld(db_, reader, TSlotKind::FloorNo, nn);
        return nn;
    }
    return {};
}

// Gives the zone's number at this controller back once no row there uses the zone. Call it after
// the row was changed or deleted, or that row would itself keep the number in use. A failed lookup
// counts as in use. Without a level the number is freed with no hold, which suits a number that no
// card has received yet.
void TFloorLevels::freeLocalNumber(const QString &reader, const QString &zone, const QString &level)
{
    TQuery q;
    const QVariantMap p{{QStringLiteral("z"), zone}, {QStringLiteral("r"), reader}};
    if (lookup(q, QStringLiteral("select * from FaccLvl where Flr_Zone=:z and Reader_Tag=:r"), p) != TLookup::None) return;
    // Read before the delete, since the hold below needs the number and the row is gone by then.
    QString nn;
    if (lookup(q, QStringLiteral("select FZ_No from Rdr_FZon where FZ_Tag=:z and Ctrl_Tag=:r"), p) == TLookup::Found)
        nn = q.Fields(0).AsString().trimmed();
    if (!change(QStringLiteral("delete from Rdr_FZon  where FZ_Tag=:z and Ctrl_Tag=:r"), p, zone + QStringLiteral(" at ") + reader)) return;
    // The level's cards on the lift carry the number until they are sent again.
    if (!level.isEmpty() && !nn.isEmpty()) HoldFreedSlot(db_, reader, TSlotKind::FloorNo, nn, level);
}

// The variant of addRow for numbers kept per controller. The number is allocated first because the
// facclvl row stores it, so the ways out after that have to consider whether it must be given
// back.
bool TFloorLevels::LocalFZ_Add(const QString &level, const QString &reader, const QString &zone, bool atStation)
{
    try {
        if ((atStation && ProtectAcc(level)) || level.isEmpty() || reader.isEmpty() || zone.isEmpty()) return false;
        QString own;
        // The number in flrzone is only checked to exist; the row stores nn from the controller's
        // own list.
        if (!zoneKnown(zone, own)) return false;
        const QString nn = localNumber(reader, zone, level);
        if (nn.isEmpty()) {
            TellOperator(QStringLiteral("Error Setting Floor Zone!"), 0, {}, MsgBox::Error);
            return false;
        }
        const QVariantMap p{{QStringLiteral("l"), level}, {QStringLiteral("r"), reader}, {QStringLiteral("z"), zone},
                            {QStringLiteral("n"), nn}};
        TQuery q;
        // A failed lookup matches neither branch below, so stored stays false and the number is
        // given back.
        const TLookup row = lookup(q, QStringLiteral("select * from facclvl where facc_tag=:l and reader_tag=:r"), p);
        bool stored = false;
        QString old;
        if (row == TLookup::None) {
            stored = change(QStringLiteral("insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values (:l, :r, :z, :n)"), p,
                            level + QStringLiteral(" - ") + reader);
        } else if (row == TLookup::Found) {
            old = q.FieldByName(QStringLiteral("Flr_Zone")).AsString().trimmed();
            if (old == zone.trimmed()) return false;
            stored = change(QStringLiteral("update facclvl set  flr_zone=:z, fzno=:n where facc_tag=:l and reader_tag=:r"), p,
                            level + QStringLiteral(" - ") + reader);
        }
        if (!stored) {
            // A number allocated for a row that was not stored is given back.
            freeLocalNumber(reader, zone);
            return false;
        }
        // The row already names the new zone here, so the old zone's number is freed unless
        // another level still uses that zone at this reader.
        if (!old.isEmpty()) freeLocalNumber(reader, old, level);
        cardChange(level, reader, old.isEmpty() ? CardChange::Added : CardChange::Replaced);
        addPending(reader);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LocalFZ>") + ExceptionText(e));
        return false;
    }
}

bool TFloorLevels::LocalFZ_Del(const QString &level, const QString &reader, const QString &zone)
{
    try {
        if (!change(QStringLiteral("delete from facclvl where reader_tag=:r and flr_zone=:z and facc_tag=:l"),
                    {{QStringLiteral("l"), level}, {QStringLiteral("r"), reader}, {QStringLiteral("z"), zone}},
                    level + QStringLiteral(" - ") + reader))
            return false;
        // Has to follow the delete: freeLocalNumber looks for rows that still use the zone and
        // would otherwise find this one.
        if (!builtInZone(zone)) freeLocalNumber(reader, zone, level);
        cardChange(level, reader, CardChange::Lost);
        addPending(reader);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<LocalD>") + ExceptionText(e));
        return false;
    }
}

// Stores one detail row. With an oldReader it changes the row found by the old reader and zone,
// without one it inserts. The row and the hold on its old number are committed together, and the
// pending lists are filled only after the commit, so an edit that was rolled back sends nothing.
bool TFloorLevels::Save(const QString &level, const QString &reader, const QString &zone, const QString &oldReader,
                        const QString &oldZone)
{
    try {
        if (!rowChoiceOk(level, reader, zone)) return false;
        QString nn;
        if (!zoneKnown(zone, nn)) return false;
        DText(0, QStringLiteral("FAcc.DetailSaveButtonClick.FzNo=") + nn);
        const bool edited = !oldReader.isEmpty();
        // The old values are cut to 20 characters here and in the comparisons below, so that the
        // where clause and the tests work on the same text.
        const QVariantMap p{{QStringLiteral("l"), level}, {QStringLiteral("r"), reader}, {QStringLiteral("z"), zone},
                            {QStringLiteral("n"), nn}, {QStringLiteral("or"), oldReader.left(20)}, {QStringLiteral("oz"), oldZone.left(20)}};
        TDbTransaction transaction(db_);
        const bool stored =
            edited ? change(QStringLiteral("update facclvl set Reader_Tag=:r, Flr_Zone=:z, FzNo=:n where Facc_Tag=:l and Reader_Tag=:or "
                                           "and Flr_Zone=:oz"),
                            p, level + QStringLiteral(" - ") + reader)
                   : change(QStringLiteral("insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values (:l, :r, :z, :n)"), p,
                            level + QStringLiteral(" - ") + reader);
        if (!stored) return false;
        // Runs after the update but inside the transaction: the old pair must no longer be in the
        // table when it is checked for use, and the hold must vanish with the row if the commit
        // fails.
        if (edited && (oldReader.left(20) != reader || oldZone.left(20) != zone)) holdZoneNumber(level, oldReader.left(20), oldZone.left(20));
        if (!commit(transaction, level + QStringLiteral(" - ") + reader)) return false;
        addPending(reader);
        // The controller the row left has fewer zones now.
        if (edited) addPending(oldReader.left(20));
        // Moving a row from one lift to another counts as lost at the first and added at the
        // second. A new zone at the same lift counts as replaced. An edit that changes neither
        // notes nothing for the cards.
        if (!edited) {
            cardChange(level, reader, CardChange::Added);
        } else if (oldReader.left(20) != reader) {
            cardChange(level, oldReader.left(20), CardChange::Lost);
            cardChange(level, reader, CardChange::Added);
        } else if (oldZone.left(20) != zone) {
            cardChange(level, reader, CardChange::Replaced);
        }
        DText(10, QStringLiteral("detail save"));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FAcc.Save> ") + ExceptionText(e));
        return false;
    }
}

// Holds the zone's flrzone number at the reader for the level's cards, once no row there uses the
// zone. It has to run after the row is gone and before the caller's commit. It does nothing while
// numbers are kept per controller. It opens its queries directly, so an exception from them
// reaches the caller and leaves its transaction uncommitted.
void TFloorLevels::holdZoneNumber(const QString &level, const QString &reader, const QString &zone)
{
    if ((sql_ && LocalFZOn) || builtInZone(zone) || level.trimmed().isEmpty()) return;
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from facclvl where Reader_Tag=:r and Flr_Zone=:z"));
    q.SetParams({{QStringLiteral("r"), reader}, {QStringLiteral("z"), zone}});
    q.Open();
    if (!q.IsEmpty()) return;
    q.SetSQL(QStringLiteral("select FzNo from flrzone where tag_name=:z"));
    q.SetParams({{QStringLiteral("z"), zone}});
    q.Open();
    const QString nn = q.IsEmpty() ? QString() : q.Fields(0).AsString().trimmed();
    if (!nn.isEmpty()) HoldFreedSlot(db_, reader, TSlotKind::FloorNo, nn, level);
}

bool TFloorLevels::Remove(const QString &level, const QString &reader, const QString &zone)
{
    try {
        if (ProtectAcc(level) || level.isEmpty() || reader.isEmpty()) return false;
        if (!AskOperator(QStringLiteral("Delete this reader from the accessibility?"), GetIText(496) + QStringLiteral(" ?"), MsgBox::Question))
            return false;
        // This way the controller's own number for the zone is given back too, if no other level
        // uses it there.
        if (sql_ && LocalFZOn) return LocalFZ_Del(level, reader, zone);
        // The row goes also when its controller is no longer in rdrmain: it could never be
        // removed otherwise.
        TDbTransaction transaction(db_);
        if (!change(QStringLiteral("delete from facclvl where reader_tag=:r and flr_zone=:z and facc_tag=:l"),
                    {{QStringLiteral("l"), level}, {QStringLiteral("r"), reader}, {QStringLiteral("z"), zone}},
                    level + QStringLiteral(" - ") + reader))
            return false;
        holdZoneNumber(level, reader, zone);
        if (!commit(transaction, level + QStringLiteral(" - ") + reader)) return false;
        cardChange(level, reader, CardChange::Lost);
        addPending(reader);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FAcc.Remove> ") + ExceptionText(e));
        return false;
    }
}

// Deletes the level and its rows in one transaction. The statements are gathered in steps first
// and run together, so either all of them take effect or none.
bool TFloorLevels::Delete(const QString &level)
{
    try {
        if (ProtectAcc(level) || level.isEmpty()) return false;
        QString reason;
        if (CallIsFlrAcclvlInUsed(level, reason)) {
            TellOperator(QStringLiteral("Floor Access Level in used ") + reason, 717, QStringLiteral(" : ") + reason, MsgBox::Error);
            return false;
        }
        if (!AskOperator(QStringLiteral("Delete this accessibility category"), GetIText(496) + QStringLiteral(" ?"), MsgBox::Question))
            return false;
        const QVariantMap p{{QStringLiteral("l"), level}};
        QList<std::pair<QString, QVariantMap>> steps;
        // Read before anything is deleted: the holds, the card notes and the list of readers to
        // send to are worked out from these rows after they are gone.
        const QList<TLevelRow> rows = Rows(level);
        if (sql_ && LocalFZOn) {
            for (const TLevelRow &r : rows) {
                if (builtInZone(r.Zone)) continue;
                TQuery q;
                // The level's own rows are still in the table, so they are left out of the search.
                // If levels A and B both give the zone Lobby at one lift, deleting A keeps Lobby's
                // number there.
                const TLookup other = lookup(q, QStringLiteral("select * from facclvl where FAcc_Tag<>:l and Reader_Tag=:r and Flr_Zone=:z"),
                                             {{QStringLiteral("l"), level}, {QStringLiteral("r"), r.Reader}, {QStringLiteral("z"), r.Zone}});
                // Without an answer it is unknown whether the number is still in use, so the
                // deletion is given up before anything is written.
                if (other == TLookup::Failed) {
                    MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + level + QStringLiteral(" not deleted."), MsgBox::Error);
                    return false;
                }
                if (other == TLookup::None)
                    steps.append({QStringLiteral("delete from Rdr_FZon where Ctrl_Tag=:r and FZ_Tag=:z"),
                                  {{QStringLiteral("r"), r.Reader}, {QStringLiteral("z"), r.Zone}}});
            }
        }
        steps.append({QStringLiteral("delete from facclvl where FAcc_Tag=:l"), p});
        steps.append({QStringLiteral("delete from faccmain where tag_name=:l"), p});
        TDbTransaction transaction(db_);
        if (!together(steps)) {
            MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + level + QStringLiteral(" not deleted."), MsgBox::Error);
            return false;
        }
        // Placed after the deletes, because holdZoneNumber holds a number only when no row at the
        // reader uses the zone any more.
        if (!(sql_ && LocalFZOn))
            for (const TLevelRow &r : rows) holdZoneNumber(level, r.Reader, r.Zone);
        if (!commit(transaction, level)) return false;
        // Each lift the level covered gets its zones again at the close (a zone no level
        // holds there any more goes out empty) and whatever card still names the level
        // there loses its floors, as when the rows are removed one by one.
        for (const TLevelRow &r : rows) {
            cardChange(level, r.Reader, CardChange::Lost);
            addPending(r.Reader);
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FAcc.Del> ") + ExceptionText(e));
        return false;
    }
}

// With no reader pending the answer is false and the operator is not asked.
bool TFloorLevels::AskToSend()
{
    return !PendingReaders.isEmpty() &&
           AskOperator(QStringLiteral("Floor Accessibility Changed, Send to Readers ?"), GetIText(715), MsgBox::Question);
}

// The zones go out with command 26 before the cards, so that a card does not reach the lift ahead
// of the zone number it refers to. The card changes are cleared whatever followCards answers.
void TFloorLevels::SendChanges()
{
    try {
        sendPending([this](const QString &r) { return send(26, r); }, QStringLiteral("Fail to Send : "));
        for (const TCardPair &pair : std::as_const(PendingCardChanges)) followCards(pair);
        PendingCardChanges.clear();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FAccClo>") + ExceptionText(e));
    }
}

// Replaced counts as well as Lost, since the new zone may leave out floors that the old one gave.
bool TFloorLevels::HasRevocations() const
{
    return std::any_of(PendingCardChanges.begin(), PendingCardChanges.end(),
                       [](const TCardPair &pair) { return pair.Change != CardChange::Added; });
}

// Sends only what takes access away or changes it. Pairs that were just added are dropped unsent,
// and PendingReaders is cut down to the readers of the remaining pairs before the zones go out. If
// one lift lost a zone and another gained one, only the first is sent to.
void TFloorLevels::SendRevocations()
{
    try {
        QList<TCardPair> pairs;
        QStringList readers;
        for (const TCardPair &pair : std::as_const(PendingCardChanges)) {
            if (pair.Change == CardChange::Added) continue;
            pairs << pair;
            readers << pair.Reader;
        }
        QStringList tables;
        for (const QString &r : std::as_const(PendingReaders))
            if (readers.contains(r)) tables << r;
        PendingReaders = tables;
        sendPending([this](const QString &r) { return send(26, r); }, QStringLiteral("Fail to Send : "));
        for (const TCardPair &pair : std::as_const(pairs)) followCards(pair);
        PendingCardChanges.clear();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FAccClo>") + ExceptionText(e));
    }
}

// Moves the pending work into a copy of this object, so the returned function can run later, even
// when this object is gone. The lists here are emptied so that the same changes do not go out
// twice. The shared pointer keeps one copy alive however often the function object is copied.
std::function<void()> TFloorLevels::TakeRevocations()
{
    auto copy = std::make_shared<TFloorLevels>(*this);
    PendingCardChanges.clear();
    PendingReaders.clear();
    return [copy] { copy->SendRevocations(); };
}

// Keeps one note per level and reader by merging the new change with the earlier one. A pair that
// was added and then removed ends as Lost, so its cards are still followed.
void TFloorLevels::cardChange(const QString &level, const QString &reader, CardChange change)
{
    // Runs from the end so that removing an entry does not shift those still to be visited.
    for (qsizetype i = PendingCardChanges.size() - 1; i >= 0; --i)
        if (PendingCardChanges[i].Level == level && PendingCardChanges[i].Reader == reader) {
            // A pair added and then changed again while the editor is open is still new; one
            // given back after it lost its zone is sent again, as its cards may still carry
            // the number the zone had.
            if (PendingCardChanges[i].Change == CardChange::Added && change == CardChange::Replaced) change = CardChange::Added;
            else if (PendingCardChanges[i].Change != CardChange::Added && change == CardChange::Added) change = CardChange::Replaced;
            PendingCardChanges.removeAt(i);
        }
    PendingCardChanges.append({level, reader, change});
}

// Sends the level's cards to the pair's reader again, each with the holder's current access. True
// means that there was nothing to send or that every card went out.
bool TFloorLevels::followCards(const TCardPair &pair)
{
    // An added pair only gives access, so the setting may leave its cards as they are. Lost and
    // replaced pairs go on whatever the setting, or the cards on the lift would keep their old
    // floors.
    if (pair.Change == CardChange::Added && !IniCfg.Cards.AccLvlUpdateCard) return true;
    try {
        TQuery q;
        const TLookup found = lookup(q, QStringLiteral("select card_number from cards where floor_access=:l"), {{QStringLiteral("l"), pair.Level}});
        // Returns before followed exists: the cards could not be read, so the holds on the pair's
        // numbers must stay.
        if (found == TLookup::Failed) return false;
        // Every card of the level there is sent below or waits in the card queue after it:
        // the numbers the pair freed are held now only while the queue has jobs there.
        const struct Followed {
            StationDb &db;
            const TCardPair &pair;
            // A destructor makes this call on each way out from here on: with no cards, after the
            // sends, or when a send throws.
            ~Followed() { CardsFollowedAt(db, pair.Reader, pair.Level, TSlotKind::FloorNo); }
        } followed{db_, pair};
        if (found == TLookup::None) return true;
        QStringList cards;
        // The numbers are copied out first, so the query is not being walked during the sends.
        for (q.First(); !q.Eof(); q.Next()) cards << q.Fields(0).AsString().trimmed();
        DText(10, QStringLiteral("FAcc cards: ") + pair.Level + QLatin1Char(',') + pair.Reader + QStringLiteral(" ") + QString::number(cards.size()));
        return CallDeleteSendCards(true, cards, pair.Reader, Report);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FAcc.Cards> ") + ExceptionText(e));
        return false;
    }
}

// Sends one pair's change at once, without the pending lists. The zones go first; an exception
// there is caught so that the cards still follow.
bool TFloorLevels::SendPairChange(const QString &level, const QString &reader, CardChange change)
{
    bool ok = false;
    try {
        ok = send(26, reader);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<FAccSend>") + ExceptionText(e));
    }
    // followCards stands first in the expression, so the cards are sent even when the zones
    // failed. The answer is true only when both succeeded.
    return followCards({level, reader, change}) && ok;
}
