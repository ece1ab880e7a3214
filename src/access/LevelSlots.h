#pragma once
// What the level editors, the PIN codes dialog and the reader setting dialog ask of the
// reader slot compiler, the reference checks and the PIN entry cache. The routines work on
// one reader by its tag; each call picks the routine of the station's database kind.
// Tests may replace a routine with a recorder; an empty routine does the least and says so.

#include <QString>
#include <functional>

class StationDb;

struct TSlotRoutines {
    // 2 zone present and timers rebuilt; 0 full or error.
    std::function<int(const QString &reader, const QString &zone)> AddTzToRdr;
    // 3 zone kept; 2 zone slot freed and timers rebuilt; 0 not on the reader or error.
    std::function<int(const QString &reader, const QString &zone, const QString &level)> DelTzfromRdr;
    std::function<bool(const QString &reader)> GenerateTimer;
    // True with the reason text when some card holder has the level.
    std::function<bool(const QString &level, QString &reason)> IsAcclvlInUsed;
    std::function<bool(const QString &level, QString &reason)> IsFlrAcclvlInUsed;
    // The zone is "No Acc" or some access level gives it at the reader.
    std::function<bool(const QString &reader, const QString &zone)> IsTzInAccLvl;
    std::function<void(const QString &oldPin, const QString &newPin)> UpdatePINEntryArray;
};

// The routines in use; the station's own compiler is installed by InstallSlotCompiler.
TSlotRoutines &SlotRoutines();
// Points every routine at the station's slot compiler, reference checks and PIN entry
// cache on the station's database; the twin of the database kind is chosen at each call.
void InstallSlotCompiler(StationDb &db);

int CallAddTzToRdr(const QString &reader, const QString &zone);
int CallDelTzfromRdr(const QString &reader, const QString &zone, const QString &level);
bool CallGenerateTimer(const QString &reader);
// An unanswered check counts as in use, so nothing is deleted on a guess.
bool CallIsAcclvlInUsed(const QString &level, QString &reason);
bool CallIsFlrAcclvlInUsed(const QString &level, QString &reason);
bool CallIsTzInAccLvl(const QString &reader, const QString &zone);
void CallUpdatePINEntryArray(const QString &oldPin, const QString &newPin);
