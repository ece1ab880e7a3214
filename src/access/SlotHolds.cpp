/*
 * Each hold is a SlotHold row keyed by reader, kind letter and slot text, and its State column
 * drives it. HoldFreedSlot writes the row, CardsFollowedAt moves it from W to Q, and HeldSlots
 * deletes Q rows before it lists what is left. RequeueUnsentHolds starts from the rows still in W
 * and ends in CardsFollowedAt. Functions that work within a caller's change let database errors
 * through, while the two that follow up on cards log them and go on.
 */
#include "access/SlotHolds.h"

#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"

#include <QList>
#include <QVariantMap>

namespace {

// The enumerator's own character is the stored value, so Zone is written as "T". Changing an
// enumerator would leave the rows already stored unmatched.
QString slotHoldKindText(TSlotKind kind) { return QString(QLatin1Char(char(kind))); }

// Runs a change; a statement that fails throws, so the caller's whole change rolls back.
void slotHoldChange(TQuery &q, const QString &sql, const QVariantMap &params)
{
    q.SetSQL(sql);
    q.SetParams(params);
    q.ExecSQL();
}

} // namespace

std::function<bool(const QString &reader)> &CardJobsWaitHook()
{
    // A local static exists from the first call on, so the installer can set the hook whatever the
    // start-up order of the other units.
    static std::function<bool(const QString &reader)> hook;
    return hook;
}

bool CardJobsWaitFor(const QString &reader)
{
    const auto &hook = CardJobsWaitHook();
    // The hook is tested first because calling an empty std::function throws.
    return hook && hook(reader);
}

void HoldFreedSlot(StationDb &db, const QString &reader, TSlotKind kind, const QString &slot, const QString &level)
{
    const QString l = level.trimmed();
    TQuery q(db.Database1.DatabaseName);
    const QVariantMap key{{QStringLiteral("r"), reader.trimmed()}, {QStringLiteral("k"), slotHoldKindText(kind)}, {QStringLiteral("n"), slot}};
    // The old row goes first, so a slot freed again keeps one row, carrying the latest level and
    // state.
    slotHoldChange(q, QStringLiteral("delete from SlotHold where Reader_Tag=:r and Slot_Kind=:k and Slot_No=:n"), key);
    QVariantMap row = key;
    row.insert(QStringLiteral("l"), query_fields::text(l));
    // Nothing follows a change made for no level: only the queue's jobs can still carry the slot.
    row.insert(QStringLiteral("s"), l.isEmpty() ? QStringLiteral("Q") : QStringLiteral("W"));
    slotHoldChange(q, QStringLiteral("insert into SlotHold (Reader_Tag, Slot_Kind, Slot_No, Acc_Tag, State) values (:r, :k, :n, :l, :s)"), row);
    DText(10, QStringLiteral("SlotHold: ") + reader + QLatin1Char(',') + slotHoldKindText(kind) + slot + QLatin1Char(',') + l);
}

QSet<QString> HeldSlots(StationDb &db, const QString &reader, TSlotKind kind, const QString &ownLevel, bool endSpent)
{
    TQuery q(db.Database1.DatabaseName);
    const QVariantMap r{{QStringLiteral("r"), reader.trimmed()}};
    // Only Q rows end here; a W row stays even when the queue is empty. The delete covers every
    // kind at the reader, since the queue is asked per reader and not per slot.
    if (endSpent && !CardJobsWaitFor(reader))
        slotHoldChange(q, QStringLiteral("delete from SlotHold where Reader_Tag=:r and State='Q'"), r);
    QSet<QString> held;
    QVariantMap p = r;
    p.insert(QStringLiteral("k"), slotHoldKindText(kind));
    q.SetSQL(QStringLiteral("select * from SlotHold where Reader_Tag=:r and Slot_Kind=:k"));
    q.SetParams(p);
    q.Open();
    const QString own = ownLevel.trimmed();
    for (q.First(); !q.Eof(); q.Next()) {
        // The skip needs a non-blank level: without that test a blank ownLevel would match the
        // rows stored with no level and hide them.
        if (!own.isEmpty() && query_fields::trimmedField(q, QStringLiteral("Acc_Tag")).compare(own, Qt::CaseInsensitive) == 0) continue;
        held.insert(query_fields::trimmedField(q, QStringLiteral("Slot_No")));
    }
    return held;
}

QSet<QString> HeldSlotsAtAnyReader(StationDb &db, TSlotKind kind)
{
    QStringList readers;
    {
        // The reader names are collected and this query is gone before HeldSlots runs, because
        // HeldSlots may delete from the same table.
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select distinct Reader_Tag from SlotHold where Slot_Kind=:k"));
        q.SetParam(QStringLiteral("k"), slotHoldKindText(kind));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) readers << query_fields::trimmedField(q, QStringLiteral("Reader_Tag"));
    }
    QSet<QString> held;
    for (const QString &reader : std::as_const(readers)) held.unite(HeldSlots(db, reader, kind));
    return held;
}

void ReleaseHeld(StationDb &db, const QString &reader, TSlotKind kind, const QString &slot)
{
    TQuery q(db.Database1.DatabaseName);
    slotHoldChange(q, QStringLiteral("delete from SlotHold where Reader_Tag=:r and Slot_Kind=:k and Slot_No=:n"),
               {{QStringLiteral("r"), reader.trimmed()}, {QStringLiteral("k"), slotHoldKindText(kind)}, {QStringLiteral("n"), slot}});
}

void CardsFollowedAt(StationDb &db, const QString &reader, const QString &level, TSlotKind kind)
{
    try {
        TQuery q(db.Database1.DatabaseName);
        // A zone slot's timer slots go with it.
        const TSlotKind also = kind == TSlotKind::Zone ? TSlotKind::Timer : kind;
        // For kinds other than Zone both parameters carry the same letter, so the list matches
        // that kind alone.
        slotHoldChange(q, QStringLiteral("update SlotHold set State='Q' where Reader_Tag=:r and Acc_Tag=:l and Slot_Kind in (:k, :m) and State='W'"),
                   {{QStringLiteral("r"), reader.trimmed()}, {QStringLiteral("l"), query_fields::text(level.trimmed())},
                    {QStringLiteral("k"), slotHoldKindText(kind)}, {QStringLiteral("m"), slotHoldKindText(also)}});
    } catch (const std::exception &e) {
        // After a failed update the rows are still W, so the slots stay held and
        // RequeueUnsentHolds can find them.
        DText(999, QStringLiteral("<SlotHold> ") + ExceptionText(e));
    }
}

int RequeueUnsentHolds(StationDb &db, const std::function<bool(const QString &reader, const QString &card)> &queue)
{
    int handed = 0;
    try {
        struct Unsent {
            QString Reader, Level;
            TSlotKind Kind;
            bool operator==(const Unsent &) const = default;
        };
        // The pairs are complete before any card is queued, as CardsFollowedAt below updates the
        // table they are read from.
        QList<Unsent> pairs;
        {
            TQuery q(db.Database1.DatabaseName);
            q.SetSQL(QStringLiteral("select * from SlotHold where State='W'"));
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                // Timer rows are folded into Zone, because following a zone also releases its
                // timer rows. A level with zone slot 2 and timer slots 5 and 6 held at one reader
                // gives three rows but one pair, so its cards are queued once.
                const bool floor = query_fields::trimmedField(q, QStringLiteral("Slot_Kind")) == slotHoldKindText(TSlotKind::FloorNo);
                const Unsent pair{query_fields::trimmedField(q, QStringLiteral("Reader_Tag")),
                                  query_fields::trimmedField(q, QStringLiteral("Acc_Tag")), floor ? TSlotKind::FloorNo : TSlotKind::Zone};
                if (!pair.Level.isEmpty() && !pairs.contains(pair)) pairs << pair;
            }
        }
        for (const auto &[reader, level, kind] : std::as_const(pairs)) {
            TQuery q(db.Database1.DatabaseName);
            // Floor holds concern the cards that carry the level as their floor access, the others
            // those that carry it as access level.
            q.SetSQL(kind == TSlotKind::FloorNo ? QStringLiteral("select card_number from cards where floor_access=:l")
                                                : QStringLiteral("select card_number from cards where access_level=:l"));
            q.SetParam(QStringLiteral("l"), level);
            q.Open();
            bool all = true;
            for (q.First(); !q.Eof(); q.Next()) {
                // One card that is not taken keeps the whole pair in W, and the next run hands
                // over all its cards again. A level without cards leaves all true and goes
                // straight to Q. The count is of handovers: a card with holds at two readers
                // counts twice.
                if (queue(reader, q.Fields(0).AsString().trimmed())) ++handed;
                else all = false;
            }
            DText(10, QStringLiteral("SlotHold: cards of ") + level + QStringLiteral(" at ") + reader + QStringLiteral(" sent again") +
                          (all ? QString() : QStringLiteral(" - not all stored")));
            if (all) CardsFollowedAt(db, reader, level, kind);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SlotHold> ") + ExceptionText(e));
    }
    return handed;
}

QString HeldSlotsText(const QString &reader)
{
    return QStringLiteral("Time zone in ") + reader +
           QStringLiteral(": every free slot still waits for the cards that used it to leave the controller; try again once the card queue has sent them.");
}
