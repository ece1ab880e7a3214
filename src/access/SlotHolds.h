#pragma once
// Slots a controller's cards may still carry. A card on a controller names its time zone by
// the slot number the zone had at that reader when the card was installed (and, on a lift
// with per-controller floor numbering, its floor zone by the number there). When a level
// stops giving a zone at a reader, its slot is set free in the station's tables at once, but
// the level's cards leave the controller only when their removal gets through: until then a
// zone placed into the same slot would give those cards its hours. So a freed slot is held
// (table SlotHold, written in the transaction that frees it) and is not handed out again
// until no card can carry it any more:
//   - state "W": the level's cards at the reader have not been sent yet (the editor's close
//     or the web's send is still to come);
//   - state "Q": every card was sent or is waiting in the card queue; the hold ends once no
//     card job for that reader waits in the queue.
// A level may take back a slot held for itself: its own cards follow its new zone.

#include <QSet>
#include <QString>
#include <functional>

class StationDb;

// A zone slot at a reader; a lift's per-controller floor number; a timer slot that the zone
// of a held zone slot names on the controller (held and ended with that zone slot: its cards
// would open under whatever hours another timer put there).
enum class TSlotKind : char { Zone = 'T', FloorNo = 'F', Timer = 'M' };

// Whether card jobs for the reader still wait in the card queue. Set by the card queue's
// installer; unset, no queue is known and nothing waits.
std::function<bool(const QString &reader)> &CardJobsWaitHook();
bool CardJobsWaitFor(const QString &reader);

// Records that slot (0-based zone slot, or the two-digit floor number) at the reader was set
// free on behalf of level (blank: a caller whose change no card follows). Runs inside the
// caller's transaction; throws on a database error so the whole change rolls back.
void HoldFreedSlot(StationDb &db, const QString &reader, TSlotKind kind, const QString &slot, const QString &level);

// The slots of the reader still held against a new zone; the holds that have run their
// course are ended first unless endSpent is off (a hold just made, whose cards are still to
// be sent or queued, is not ended by the step that made it). Slots held for ownLevel are not
// counted (empty: none excepted). Throws on a database error.
QSet<QString> HeldSlots(StationDb &db, const QString &reader, TSlotKind kind, const QString &ownLevel = {}, bool endSpent = true);

// The slots held at any reader (the holds that have run their course ended first): a zone's
// own floor number, the same at every lift, is not free while any lift holds it. Throws on a
// database error.
QSet<QString> HeldSlotsAtAnyReader(StationDb &db, TSlotKind kind);

// The slot was given to a zone again (by its own level): its hold ends. Throws on a database error.
void ReleaseHeld(StationDb &db, const QString &reader, TSlotKind kind, const QString &slot);

// The level's cards at the reader were sent (or queued): its holds of that kind there (for
// a zone slot, with the timer slots it names) now wait only for the card queue. Errors are
// logged.
void CardsFollowedAt(StationDb &db, const QString &reader, const QString &level, TSlotKind kind = TSlotKind::Zone);

// The holds whose level's cards were never sent: the station ended before the editor's close
// or the web's send carried them out. Every card of the level is handed to queue(reader,
// card), to be sent again at that reader as the database now holds it; the holds then wait
// only for the queue. Answers how many cards were handed over; errors are logged.
int RequeueUnsentHolds(StationDb &db, const std::function<bool(const QString &reader, const QString &card)> &queue);

// The text told to the operator when every free slot of the reader is held.
QString HeldSlotsText(const QString &reader);
