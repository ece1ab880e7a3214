#pragma once
// What the level editors, the PIN codes dialog and the reader setting dialog ask of the
// reader slot compiler, the reference checks and the PIN entry cache. The routines work on
// one reader by its tag; each call picks the routine of the station's database kind.
// Tests may replace a routine with a recorder; an empty routine does the least and says so.

#include <QString>
#include <functional>
#include <utility>

class StationDb;

struct TSlotRoutines {
    // 2 zone present and timers rebuilt; 0 full or error. level: the access level the zone
    // is placed for (empty for other callers), which may take back a slot it freed itself.
    std::function<int(const QString &reader, const QString &zone, const QString &level)> AddTzToRdr;
    // 3 zone kept; 2 zone slot freed and timers rebuilt; 0 not on the reader or error.
    std::function<int(const QString &reader, const QString &zone, const QString &level)> DelTzfromRdr;
    std::function<bool(const QString &reader)> GenerateTimer;
    // True with the reason text when some card holder has the level.
    std::function<bool(const QString &level, QString &reason)> IsAcclvlInUsed;
    std::function<bool(const QString &level, QString &reason)> IsFlrAcclvlInUsed;
    // The zone is "No Acc" or some access level gives it at the reader.
    std::function<bool(const QString &reader, const QString &zone)> IsTzInAccLvl;
    std::function<void(const QString &oldPin, const QString &newPin)> UpdatePINEntryArray;
    // Why the last of the three slot routines above did not take: its text and whether the
    // operator has already been shown it; empty when it took or found nothing to do.
    std::function<std::pair<QString, bool>()> LastRefusal;
};

// The routines in use; the station's own compiler is installed by InstallSlotCompiler.
TSlotRoutines &SlotRoutines();
// Points every routine at the station's slot compiler, reference checks and PIN entry
// cache on the station's database; the twin of the database kind is chosen at each call.
void InstallSlotCompiler(StationDb &db);

int CallAddTzToRdr(const QString &reader, const QString &zone, const QString &level = {});
int CallDelTzfromRdr(const QString &reader, const QString &zone, const QString &level);
bool CallGenerateTimer(const QString &reader);
// An unanswered check counts as in use, so nothing is deleted on a guess.
bool CallIsAcclvlInUsed(const QString &level, QString &reason);
bool CallIsFlrAcclvlInUsed(const QString &level, QString &reason);
bool CallIsTzInAccLvl(const QString &reader, const QString &zone);
void CallUpdatePINEntryArray(const QString &oldPin, const QString &newPin);

// The slot steps of one operator action, each answering whether the change took. The
// caller runs them inside the transaction that writes its own row (TDbTransaction) and
// rolls everything back when one did not take; the operator has then been told why
// (TellSlotRefusal adds the words the compiler did not show itself).
// The zone is in the reader's zone slots and the timers rebuilt; level as for AddTzToRdr.
bool PlaceZone(const QString &reader, const QString &zone, const QString &level = {});
// The zone left the reader's slots, stays because something else needs it, or was not there.
// freed, when given, tells whether a zone slot was set free.
bool ReleaseZone(const QString &reader, const QString &zone, const QString &level, bool *freed = nullptr);
// The reader's timer slots hold every timer of every zone it uses.
bool RebuildTimers(const QString &reader);
// After a step that did not take: shows "Database Error: " + what + " not saved." unless
// the compiler has already shown its own message.
void TellSlotRefusal(const QString &what);
